// The completion dialog "DONEDLG" that ends a setup run: where the product now lives,
// and buttons for the main program, its documents, its help and its home page.
#pragma once

#include <windows.h>

#include <string>

#include "common/language.h"

INT_PTR CALLBACK DoneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a document has translated copies in the language folder.
enum class FileLanguage { Localized, Independent };

// Opens a file of the program's folder (a localized file preferably from the language
// folder) with its associated application; true when the shell reports success.
bool OpenProgramFile(const std::wstring& fileName, FileLanguage language);

// The what's-new document a translation names, when it is a plain name of a file in the
// program's folder; the program's own name otherwise.
std::wstring WhatsNewFileName(const std::wstring& localized);
