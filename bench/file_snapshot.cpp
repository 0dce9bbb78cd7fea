/*
 * Records every file and folder path below a set of roots, folders marked by a trailing backslash,
 * and later deletes whatever a second snapshot holds that the first does not.
 */
#include "bench/file_snapshot.h"

#include <windows.h>

#include <algorithm>

#include "common/find_file.h"
#include "common/paths.h"

namespace {

void AddFolder(const std::wstring& folder, FileSnapshot& snapshot) {
  FindFile search;
  search.SetMask(CombinePath(folder, L"*"));
  FindData entry;
  while (search.Next(entry)) {
    if (entry.IsDir) {
      snapshot.insert(entry.Name + L"\\");
      // Reparse points are recorded but not entered, so a junction does not lead the walk
      // elsewhere or round in a loop.
      if (!entry.IsReparse) AddFolder(entry.Name, snapshot);
    } else {
      snapshot.insert(entry.Name);
    }
  }
}

bool IsFolderEntry(const std::wstring& path) { return !path.empty() && path.back() == L'\\'; }

}  // namespace

FileSnapshot TakeFileSnapshot(const std::vector<std::wstring>& roots) {
  FileSnapshot snapshot;
  for (const std::wstring& root : roots) AddFolder(root, snapshot);
  return snapshot;
}

int RemoveAddedFiles(const FileSnapshot& before, const FileSnapshot& after) {
  std::vector<std::wstring> files, folders;
  for (const std::wstring& path : after) {
    if (before.count(path) != 0) continue;
    (IsFolderEntry(path) ? folders : files).push_back(path);
  }
  int failures = 0;
  for (const std::wstring& file : files) {
    // Clearing the attributes first lets a read-only file be deleted.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(file.c_str())) ++failures;
  }
  // A longer path is never the parent of a shorter one.
  std::sort(folders.begin(), folders.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  for (const std::wstring& folder : folders) {
    // The marking backslash is cut off before RemoveDirectoryW.
    if (!RemoveDirectoryW(folder.substr(0, folder.size() - 1).c_str())) ++failures;
  }
  return failures;
}
