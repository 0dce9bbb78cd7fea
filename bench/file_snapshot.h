// The names of every file and folder below a few roots, to undo what a run created
// there (shortcuts, program groups, templates).
#pragma once

#include <set>
#include <string>
#include <vector>

// Full paths; a folder's path ends with a backslash.
using FileSnapshot = std::set<std::wstring>;

FileSnapshot TakeFileSnapshot(const std::vector<std::wstring>& roots);

// Removes what `after` holds and `before` does not: the files, then the folders, the
// innermost first. The number of entries that could not be removed.
int RemoveAddedFiles(const FileSnapshot& before, const FileSnapshot& after);
