// Directory listing through a search pattern, and the facts of one named file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/win_handles.h"

struct FindData {
  std::wstring Name;  // the pattern's folder as written, then the entry's name
  std::uint64_t Size = 0;
  DWORD Attributes = 0;
  bool IsDir = false;
  bool IsReparse = false;
  std::uint64_t ModTimeNs = 0;  // nanoseconds since 1601-01-01 UTC
  std::uint64_t CreateTimeNs = 0;
  std::uint64_t AccessTimeNs = 0;
  FILETIME CreateTime{};
  FILETIME AccessTime{};
  FILETIME WriteTime{};
  bool Error = false;               // the last step failed for another reason than "nothing (more) found"
  DWORD ErrorCode = ERROR_SUCCESS;  // that failure's error, when Error is set
};

// Visits every entry below `folder`, depth first by a list rather than recursion (the
// depth of a tree is the user's, not ours), going into folders but never into links or
// junctions. Stops when `visit` returns false, and then returns false.
bool VisitTree(const std::wstring& folder, const std::function<bool(const FindData&)>& visit);

class FindFile {
 public:
  FindFile() = default;

  // Called once, before the first Next.
  void SetMask(const std::wstring& pattern);
  // The next entry other than "." and ".."; false when there is none or the search failed.
  bool Next(FindData& out);
  // The facts of the one file or folder `path` names; wildcards are refused.
  static bool FindOne(const std::wstring& path, FindData& out);

 private:
  std::wstring mask_;
  bool first_ = true;
  UniqueFindHandle handle_;
};
