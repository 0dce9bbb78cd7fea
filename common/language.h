// Localized text: the language file "uninstall.lng", the optional resource-only language
// module "qoxlng.dll" and the program's own string table, consulted in that order.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Loads "qoxlng.dll" beside the program (or from the language folder) as a data file
// and makes it the resource module when its resources are sound; otherwise (no module,
// or a damaged one, which is freed at once) the program's own module is.
void LoadLanguageModule(HMODULE programModule);
// Frees the language module; the program's own module becomes the resource module.
void FreeLanguageModule();
HMODULE ResourceModule();
HMODULE ProgramModule();

// The path under which a language-dependent file is opened.
std::wstring ResolveLanguagePath(const std::wstring& path);

// Reads and parses the language file into the process's language table; a name without
// a folder is taken from the program's folder. Only the first call reads a file. Then a
// language module with a dialog resource named "RTL" forces right-to-left layout, and
// with right-to-left layout every window created afterwards is mirrored.
void LoadLanguageFile(const std::wstring& name);
// Copies the value of the entry with exactly this key (cut to capacity - 1 characters);
// false when the language file has no such entry.
bool FindLanguageText(const char* key, wchar_t* out, std::size_t capacity);
// The language-file key of a string id ("s:IDS_..."), or null for an unknown id.
const char* StringKey(int id);
bool HasLanguageEntries();
bool IsRightToLeft();

// The localized text of a string id from the language file, else the resource module's
// string table, else the program's own; never null, empty when no source has it. The
// text lives in one of eight rotating buffers and stays valid until eight further calls.
const wchar_t* LocalText(int id);

// The program's own string-table text of a string id, whole, whatever the language
// resources say; empty when the program has none.
std::wstring ProgramOwnText(int id);

// The home page a translation names, when it is a web address in one piece (http or
// https, no blank or quotation mark that could hand the browser arguments); the
// program's own otherwise, so that a language file cannot make the product start a
// program.
std::wstring HomePageAddress(const std::wstring& localized);

// A localized message that takes one text argument. A translated text whose
// conversions are anything but one %s (and %% pairs) is not used as a format: the
// program's own text is used instead, so a broken translation cannot misread arguments.
std::wstring FormatLocalText(int id, const std::wstring& argument);
