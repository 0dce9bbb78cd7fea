// What the shortcut test programs share: where a Windows 10 prefix keeps its special
// folders (taken from the environment, not from the code under test), reading and
// writing shortcut files through the shell's link object, and the stub files beside the
// test program that the shortcuts point at.
#pragma once

#include <windows.h>

#include <optional>
#include <set>
#include <string>

struct SpecialFolders {
  std::wstring userDesktop;
  std::wstring commonDesktop;
  std::wstring userStartMenu;
  std::wstring commonStartMenu;
  std::wstring userPrograms;
  std::wstring commonPrograms;
};
SpecialFolders ExpectedFolders();

// Everything a shortcut file says that the product sets or must keep.
struct Shortcut {
  std::wstring target{};
  std::wstring arguments{};
  std::wstring workingFolder{};
  std::wstring description{};
  std::wstring iconFile{};
  int iconIndex = 0;
  WORD hotkey = 0;

  bool operator==(const Shortcut&) const = default;
};
void PrintTo(const Shortcut& shortcut, std::ostream* out);

// Needs COM on the calling thread.
std::optional<Shortcut> ReadShortcut(const std::wstring& linkFile);
bool WriteShortcut(const std::wstring& linkFile, const Shortcut& shortcut);

// Names of the entries of a folder (files and sub-folders); empty when it is missing.
std::set<std::wstring> FolderEntries(const std::wstring& folder);

// A file's path beside the test program, where the product's own files would lie.
std::wstring ProgramFile(const std::wstring& name);

// Creates the files the program group points at beside the test program, and removes
// them again.
class ProgramFileStubs {
 public:
  explicit ProgramFileStubs(std::set<std::wstring> names);
  ~ProgramFileStubs();
  ProgramFileStubs(const ProgramFileStubs&) = delete;
  ProgramFileStubs& operator=(const ProgramFileStubs&) = delete;

 private:
  std::set<std::wstring> names_;
};

// Removes every shortcut and program group the product could have made in the prefix.
void RemoveAllProductShortcuts();

// The program's own string-table text of an id.
std::wstring OwnString(int id);
