/*
 * Plans and writes fake installations: a flat or deep tree of empty files, product stubs, a copy
 * of the uninstall program and an ANSI Uninstall.lst naming the folders, the generated files and
 * the product files. It also builds the UTF-16 list the floor program reads, files before folders
 * and folders innermost first. Install must run before FloorListText, which lists only the product
 * files that exist by then.
 */
#include "bench/install_tree.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "bench/bench_process.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "tests/support/test_support.h"

namespace {

constexpr int kFilesPerFlatFolder = 100;
constexpr int kDeepLevels = 10;
constexpr char kStubContent[] = "KalQOX benchmark stub\r\n";

// The generated files are empty: data would leave the kernel writing it back to disk at
// moments the benchmark does not choose, and freeing its blocks costs the floor and the
// program alike, which only hides the difference between them.
bool CreateEmptyFile(const std::wstring& path) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  return file.IsValid();
}

std::wstring Numbered(const wchar_t* pattern, int number) {
  wchar_t text[64];
  std::swprintf(text, std::size(text), pattern, number);
  return text;
}

InstallationTree FlatTree(int fileCount) {
  InstallationTree tree;
  for (int file = 0; file < fileCount; ++file) {
    // Every 100th file opens a new folder: 250 files give folder0000 to folder0002, the last
    // holding files 200 to 249.
    if (file % kFilesPerFlatFolder == 0) tree.folders.push_back(Numbered(L"folder%04d", file / kFilesPerFlatFolder));
    tree.files.push_back(tree.folders.back() + L"\\" + Numbered(L"file%06d.dat", file));
  }
  return tree;
}

InstallationTree DeepTree(int fileCount) {
  InstallationTree tree;
  std::wstring chain;
  for (int level = 1; level <= kDeepLevels; ++level) {
    // Each level extends the chain, giving d1, d1\d2, and so on to ten levels.
    chain += (level == 1 ? L"" : L"\\") + Numbered(L"d%d", level);
    tree.folders.push_back(chain);
  }
  for (int file = 0; file < fileCount; ++file) {
    // With 25 files, files 0 to 2 land in d1 and files 3 and 4 in d1\d2; file < fileCount keeps
    // the level below 10.
    const int level = file * kDeepLevels / fileCount;
    tree.files.push_back(tree.folders[level] + L"\\" + Numbered(L"file%06d.dat", file));
  }
  return tree;
}

std::string ListText(const InstallationTree& tree) {
  std::string text;
  auto add = [&text](const std::wstring& entry) {
    std::string ansi;
    WideToAnsi(entry, ansi);
    text += ansi + "\r\n";
  };
  for (const std::wstring& folder : tree.folders) add(folder);
  for (const std::wstring& file : tree.files) add(file);
  for (const std::wstring& file : ProductFiles()) add(file);
  return text;
}

bool CreateFiles(const std::wstring& folder, const InstallationTree& tree) {
  for (const std::wstring& name : tree.folders) {
    // CreateDirectoryW fails on a missing parent or an existing folder, so the folders are made in
    // the plan's outermost-first order into a freshly emptied root.
    if (!CreateDirectoryW((folder + name).c_str(), nullptr)) return false;
  }
  return std::all_of(tree.files.begin(), tree.files.end(),
                     [&folder](const std::wstring& name) { return CreateEmptyFile(folder + name); });
}

bool CreateProductFiles(const std::wstring& folder, const std::wstring& program) {
  for (const wchar_t* stub : {L"KalQOX.exe", L"qoxext.dll", L"qoxext32.dll"}) {
    // The size leaves out the string's terminating zero.
    if (!WriteBytes(folder + stub, kStubContent, sizeof(kStubContent) - 1)) return false;
  }
  // FALSE lets the copy replace an existing uninstall.exe.
  return CopyFileW(program.c_str(), (folder + L"uninstall.exe").c_str(), FALSE) != FALSE;
}

}  // namespace

InstallationTree PlanTree(TreeShape shape, int fileCount) {
  return shape == TreeShape::Flat ? FlatTree(fileCount) : DeepTree(fileCount);
}

const char* ShapeName(TreeShape shape) { return shape == TreeShape::Flat ? "flat" : "deep"; }

const std::vector<std::wstring>& ProductFiles() {
  static const std::vector<std::wstring> files = {L"KalQOX.exe", L"qoxext.dll",    L"qoxext32.dll", L"qoxnew.dat",
                                                  L"zipnew.dat", L"uninstall.exe", L"Uninstall.lst"};
  return files;
}

bool Install(const std::wstring& folder, const InstallationTree& tree, const std::wstring& program) {
  std::wstring root = folder;
  AddSeparator(root);
  // Any earlier installation is removed first; the parent's creation result is ignored because it
  // may already exist.
  RemoveTree(folder);
  std::wstring parent = folder;
  RemoveNamePart(parent);
  CreateDirectoryW(parent.c_str(), nullptr);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    Report("  cannot create %s\n", Narrow(folder).c_str());
    return false;
  }
  if (!CreateFiles(root, tree) || !CreateProductFiles(root, program)) {
    Report("  cannot create the files of %s (error %lu)\n", Narrow(folder).c_str(), GetLastError());
    return false;
  }
  const std::string list = ListText(tree);
  // The list is written last, so its own name appears in ProductFiles without CreateProductFiles
  // making it.
  return WriteBytes(root + L"Uninstall.lst", list.data(), list.size());
}

std::wstring FloorListText(const std::wstring& folder, const InstallationTree& tree) {
  std::wstring root = folder;
  AddSeparator(root);
  std::wstring text;
  for (const std::wstring& file : tree.files) text += root + file + L"\r\n";
  for (const std::wstring& file : ProductFiles()) {
    // Product files that Install did not create, such as qoxnew.dat and zipnew.dat, are left out
    // unless they exist.
    if (FileExists(root + file)) text += root + file + L"\r\n";
  }
  // Walking the outermost-first plan backwards puts every folder after all its subfolders, so each
  // is empty when its line is reached.
  for (auto it = tree.folders.rbegin(); it != tree.folders.rend(); ++it) text += root + *it + L"\\\r\n";
  return text;
}

bool WriteBytes(const std::wstring& path, const void* bytes, std::size_t size) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}
