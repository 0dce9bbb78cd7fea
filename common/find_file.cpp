#include "common/find_file.h"

#include <vector>

#include "common/paths.h"

namespace {

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void FillRecord(const std::wstring& pattern, const WIN32_FIND_DATAW& found, FindData& out) {
  out.Name = pattern;
  SetNamePart(out.Name, found.cFileName);
  out.Size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  out.Attributes = found.dwFileAttributes;
  out.CreateTime = found.ftCreationTime;
  out.AccessTime = found.ftLastAccessTime;
  out.WriteTime = found.ftLastWriteTime;
  out.ModTimeNs = FileTimeValue(found.ftLastWriteTime) * 100;
  out.CreateTimeNs = FileTimeValue(found.ftCreationTime) * 100;
  out.AccessTimeNs = FileTimeValue(found.ftLastAccessTime) * 100;
}

// Starts a search (with the long-form retry); the handle is empty when nothing was found.
UniqueFindHandle FirstStep(const std::wstring& pattern, FindData& out) {
  WIN32_FIND_DATAW found{};
  HANDLE handle = FindFirstFileW(pattern.c_str(), &found);
  if (handle == INVALID_HANDLE_VALUE) {
    if (const auto longPattern = MakeLongPath(pattern)) handle = FindFirstFileW(longPattern->c_str(), &found);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    out.Error = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES;
    out.ErrorCode = out.Error ? error : ERROR_SUCCESS;
    return UniqueFindHandle();
  }
  FillRecord(pattern, found, out);
  return UniqueFindHandle(handle);
}

bool NextStep(HANDLE handle, const std::wstring& pattern, FindData& out) {
  WIN32_FIND_DATAW found{};
  if (!FindNextFileW(handle, &found)) {
    const DWORD error = GetLastError();
    out.Error = error != ERROR_NO_MORE_FILES;
    out.ErrorCode = out.Error ? error : ERROR_SUCCESS;
    return false;
  }
  FillRecord(pattern, found, out);
  return true;
}

void SetKinds(FindData& out) {
  out.IsDir = IsDirectoryAttr(out.Attributes);
  out.IsReparse = IsReparseAttr(out.Attributes);
}

bool IsSelfReference(const std::wstring& path) {
  const std::wstring name = GetNamePart(path);
  return name == L"." || name == L"..";
}

}  // namespace

void FindFile::SetMask(const std::wstring& pattern) {
  mask_ = pattern;
  first_ = true;
}

bool FindFile::Next(FindData& out) {
  for (;;) {
    out.Error = false;
    out.ErrorCode = ERROR_SUCCESS;
    if (mask_.empty()) return false;
    if (first_) {
      handle_ = FirstStep(mask_, out);
      if (!handle_) return false;  // stays "first": a later call starts over
    } else if (!handle_ || !NextStep(handle_.Get(), mask_, out)) {
      return false;
    }
    SetKinds(out);
    first_ = false;
    if (!IsSelfReference(out.Name)) return true;
  }
}

bool FindFile::FindOne(const std::wstring& path, FindData& out) {
  out.Error = false;
  out.ErrorCode = ERROR_SUCCESS;
  if (HasWildcards(path)) return false;
  const UniqueFindHandle handle = FirstStep(path, out);
  if (!handle) return false;
  SetKinds(out);
  return true;
}

bool VisitTree(const std::wstring& folder, const std::function<bool(const FindData&)>& visit) {
  std::vector<std::wstring> pending = {folder};
  while (!pending.empty()) {
    FindFile scanner;
    scanner.SetMask(CombinePath(pending.back(), L"*"));
    pending.pop_back();
    for (FindData entry; scanner.Next(entry);) {
      if (!visit(entry)) return false;
      if (entry.IsDir && !entry.IsReparse) pending.push_back(entry.Name);
    }
  }
  return true;
}
