// Fake installations of the product for the uninstall benchmarks: a tree of generated
// files beside the program, its stubs and the "Uninstall.lst" an installer would write.
#pragma once

#include <string>
#include <vector>

enum class TreeShape {
  Flat,  // folders of 100 files each side by side
  Deep,  // one chain of 10 nested folders, an equal share of the files at each level
};

struct InstallationTree {
  std::vector<std::wstring> folders;  // relative to the installation folder, outermost first
  std::vector<std::wstring> files;    // relative to the installation folder
};

InstallationTree PlanTree(TreeShape shape, int fileCount);
const char* ShapeName(TreeShape shape);

// The product's own files beside the generated ones: the stubs, the program itself and
// what setup writes there. Each is listed; those that exist are created by Install.
const std::vector<std::wstring>& ProductFiles();

// Makes `folder` hold exactly the tree, the stubs, a copy of `program` and the list. The
// list names every folder before the files, so that an uninstall needs several passes.
// False, after reporting why, when some part could not be written.
bool Install(const std::wstring& folder, const InstallationTree& tree, const std::wstring& program);

// The same entries for the floor program: full paths, files first, then the folders
// innermost first (each with a trailing backslash), UTF-16LE, one a line.
std::wstring FloorListText(const std::wstring& folder, const InstallationTree& tree);

// Writes `bytes` to `path`, replacing it.
bool WriteBytes(const std::wstring& path, const void* bytes, std::size_t size);
