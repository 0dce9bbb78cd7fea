// The uninstall path: confirmation, removal of the integration, deletion of the files
// named in "Uninstall.lst" (files in use at the next restart; nothing through a link),
// and a batch script that removes the program file and the installation folder once the
// program has ended. The list itself goes last, once the script is written; a later run
// that finds neither the list nor anything else of the product finishes the removal.
#pragma once

#include <string>
#include <vector>

// Asks, removes the product and starts the self-removal script.
void RunUninstall();

// The entries of the list file: one per line (CR LF or LF, any length), cut at a NUL,
// converted from the ANSI code page, trailing blanks and line ends removed, empty
// lines skipped.
std::vector<std::wstring> ParseUninstallList(const std::string& bytes);

// Whether an entry names something inside the installation folder. The list decides
// what an elevated program deletes: absolute paths, drive or stream colons, ".."
// segments and wildcards never pass.
bool IsSafeListEntry(const std::wstring& entry);
