// Localized text: the language file "uninstall.lng", the optional resource-only language
// module "qoxlng.dll" and the program's own string table, consulted in that order.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// Loads "qoxlng.dll" beside the program (or from the language folder) as a data file
// and makes it the resource module; otherwise the program's own module is.
void LoadLanguageModule(HMODULE programModule);
// Frees the language module; the program's own module becomes the resource module.
void FreeLanguageModule();
HMODULE ResourceModule();
HMODULE ProgramModule();

// The path under which a language-dependent file is opened.
std::wstring ResolveLanguagePath(const std::wstring& path);

// Reads and parses the language file into the language table (once, at start-up).
void LoadLanguageFile(const std::wstring& name);
bool FindLanguageText(const char* key, wchar_t* out, std::size_t capacity);
bool HasLanguageEntries();
bool IsRightToLeft();

// The localized text of a string id; never null, empty when no source has it. The text
// stays valid until eight further calls.
const wchar_t* LocalText(int id);

// A localized message that takes one text argument. A translated text whose
// conversions are anything but one %s (and %% pairs) is not used as a format: the
// program's own text is used instead, so a broken translation cannot misread arguments.
std::wstring FormatLocalText(int id, const std::wstring& argument);
