// The uninstall path: confirmation, removal of the integration, deletion of the files
// named in "Uninstall.lst" (files in use at the next restart; nothing through a link),
// and a batch script that removes the program file and the installation folder once the
// program has ended. The list itself goes last, once the script is written; a later run
// that finds neither the list nor anything else of the product finishes the removal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Asks, removes the product and starts the self-removal script.
void RunUninstall();

// The entries of the list file: one per line (CR LF or LF, any length), cut at a NUL,
// converted from the ANSI code page, trailing blanks and line ends removed, "/" made
// "\", empty lines skipped. The list keeps the file's own bytes and converts an entry
// when it is asked for, so that a list of many thousand files costs little more than
// its size.
class UninstallList {
 public:
  explicit UninstallList(std::string bytes);

  [[nodiscard]] std::size_t Size() const { return starts_.size(); }
  [[nodiscard]] std::wstring Entry(std::size_t index) const;

 private:
  std::string_view LineFrom(std::size_t start) const;
  static std::wstring EntryOf(std::string_view line);

  std::string bytes_;
  std::vector<std::size_t> starts_;  // where each entry's line starts
};

// Whether an entry names something inside the installation folder. The list decides
// what an elevated program deletes: absolute paths, drive or stream colons, ".."
// segments and wildcards never pass.
bool IsSafeListEntry(const std::wstring& entry);
