#include "common/paths.h"

#include <share.h>

#include <vector>

#include "common/text.h"

namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";

// Runs `call` on the path and, when it fails and a long form exists, on the long form.
template <typename Call>
bool WithLongPathRetry(const std::wstring& path, Call call) {
  if (call(path.c_str())) return true;
  const auto longPath = MakeLongPath(path);
  return longPath && call(longPath->c_str());
}

}  // namespace

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetterPath(const std::wstring& path) {
  return path.size() >= 2 && UpperAscii(path[0]) >= L'A' && UpperAscii(path[0]) <= L'Z' && path[1] == L':';
}

bool IsAbsolutePath(const std::wstring& path) {
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;
  return IsDriveLetterPath(path) && path.size() >= 3 && IsPathSeparator(path[2]);
}

std::size_t NameStart(const std::wstring& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return IsDriveLetterPath(path) ? 2 : 0;
}

std::wstring GetNamePart(const std::wstring& path) { return path.substr(NameStart(path)); }

void SetNamePart(std::wstring& path, const std::wstring& name) {
  path.replace(NameStart(path), std::wstring::npos, name);
}

std::wstring GetFolderPart(const std::wstring& path) { return path.substr(0, NameStart(path)); }

void RemoveNamePart(std::wstring& path) {
  const std::size_t nameStart = NameStart(path);
  // Keep the separator that is the root of a drive: C:\file gives C:\, not C:.
  const bool keepSeparator = nameStart < 2 || (path[1] == L':' && nameStart < 4);
  path.resize(keepSeparator ? nameStart : nameStart - 1);
}

void AddSeparator(std::wstring& path) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
}

wchar_t LastCharOf(const std::wstring& path) { return path.empty() ? L'\0' : path.back(); }

std::wstring CombinePath(const std::wstring& folder, const std::wstring& name) {
  std::wstring out = folder;
  const bool bareDrive = out.size() <= 2 && IsDriveLetterPath(out);
  if (!bareDrive) AddSeparator(out);
  out += name;
  return out;
}

bool HasWildcards(const std::wstring& path) {
  const std::size_t from = path.rfind(kLongPrefix, 0) == 0 ? 4 : 0;
  return path.find_first_of(L"*?", from) != std::wstring::npos;
}

std::optional<std::wstring> MakeLongPath(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  if (!IsAbsolutePath(path)) {
    std::wstring current;
    if (!GetCurrentFolder(current) || current.empty()) return std::nullopt;
    if (IsPathSeparator(path[0])) {  // rooted on the current drive
      return kLongPrefix + current.substr(0, 1) + L":" + path;
    }
    std::wstring out = kLongPrefix + current;
    AddSeparator(out);
    const bool dotPrefix = path.size() >= 2 && path[0] == L'.' && IsPathSeparator(path[1]);
    out += dotPrefix ? path.substr(2) : path;
    return out;
  }
  if (IsDriveLetterPath(path)) return kLongPrefix + path;
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
    return kLongPrefix + std::wstring(L"UNC") + path.substr(1);
  }
  return std::nullopt;
}

std::wstring GetModulePath() {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length < buffer.size() || buffer.size() >= 65536) break;
    buffer.assign(buffer.size() * 4, L'\0');
  }
  buffer.back() = L'\0';
  return buffer.data();
}

std::wstring GetModuleSibling(const std::wstring& name) {
  std::wstring path = GetModulePath();
  SetNamePart(path, name);
  return path;
}

bool GetCurrentFolder(std::wstring& folder) {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed);
  const DWORD written = GetCurrentDirectoryW(needed, buffer.data());
  if (written == 0 || written >= needed) return false;
  folder.assign(buffer.data(), written);
  return true;
}

bool SetCurrentFolder(const std::wstring& path) { return SetCurrentDirectoryW(path.c_str()) != FALSE; }

DWORD GetAttributes(const std::wstring& path) {
  DWORD attributes = kNoAttributes;
  WithLongPathRetry(path, [&](const wchar_t* p) {
    attributes = GetFileAttributesW(p);
    return attributes != kNoAttributes;
  });
  return attributes;
}

bool FileExists(const std::wstring& path) { return GetAttributes(path) != kNoAttributes; }

bool IsDirectoryAttr(DWORD attributes) {
  return attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReparseAttr(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool ResetAttributes(const std::wstring& path) {
  return WithLongPathRetry(path, [](const wchar_t* p) { return SetFileAttributesW(p, 0) != FALSE; });
}

bool RemoveFile(const std::wstring& path) {
  return WithLongPathRetry(path, [](const wchar_t* p) { return DeleteFileW(p) != FALSE; });
}

bool RemoveFolder(const std::wstring& path) {
  return WithLongPathRetry(path, [](const wchar_t* p) { return RemoveDirectoryW(p) != FALSE; });
}

bool CreateFolder(const std::wstring& path) {
  // The plain path would lose a trailing dot or blank to the platform's name trimming.
  const wchar_t last = LastCharOf(path);
  if (last != L'.' && last != L' ' && CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (FileExists(path)) return false;
  const auto longPath = MakeLongPath(path);
  return longPath && CreateDirectoryW(longPath->c_str(), nullptr);
}

std::uint64_t GetFreeSpace(const std::wstring& path) {
  const std::wstring folder = GetFolderPart(path);
  ULARGE_INTEGER available{}, total{}, totalFree{};
  if (!GetDiskFreeSpaceExW(folder.empty() ? nullptr : folder.c_str(), &available, &total, &totalFree)) {
    return 0;
  }
  // A figure for the caller above the volume's own free space is not believable.
  if (available.HighPart > totalFree.HighPart) return 0;
  return available.QuadPart;
}

UniqueStream OpenStream(const std::wstring& path, const wchar_t* mode) {
  return UniqueStream(_wfsopen(path.c_str(), mode, _SH_DENYNO));
}
