#include "common/product_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "common/paths.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace {

// Item lists from the shell are released through the shell's own allocator.
void FreeItemList(LPITEMIDLIST list) {
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
    allocator->Free(list);
    allocator->Release();
  }
}

// The text of "AppData" below "Software\KalQOX\Paths", read from the registry itself even
// in portable mode; empty when it is missing.
std::wstring StoredSettingsFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\KalQOX\\Paths", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  const UniqueRegKey owner(key);
  DWORD size = 0;
  if (RegQueryValueExW(key, L"AppData", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return {};
  }
  // One character more than the value, so that a value stored without its terminator
  // still reads as a terminated text.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
  if (RegQueryValueExW(key, L"AppData", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return buffer.data();
}

bool IsPerUserOrMachine(HKEY root) { return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE; }

}  // namespace

std::wstring ProductKeyPath(HKEY root, const std::wstring& key) {
  if (!IsPerUserOrMachine(root)) return key;
  if (!key.empty() && key[0] == L'\\') return key.substr(1);
  if (key.empty()) return kProductKey;
  return std::wstring(kProductKey) + L"\\" + key;
}

void ProductKeyPath(HKEY root, const std::wstring& key, wchar_t (&path)[kRegistryPathCapacity]) {
  if (!IsPerUserOrMachine(root) || (!key.empty() && key[0] == L'\\')) {
    const std::wstring given = IsPerUserOrMachine(root) ? key.substr(1) : key;
    CopyBounded(path, given.c_str(), kRegistryPathCapacity);
    return;
  }
  FormatToBuffer(path, kRegistryPathCapacity, L"Software\\KalQOX%s%s", key.empty() ? L"" : L"\\", key.c_str());
}

bool UserProductFolder(std::wstring& folder) {
  folder.clear();
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &list)) || list == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  const BOOL ok = SHGetPathFromIDListW(list, path);
  FreeItemList(list);
  if (!ok || path[0] == L'\0') return false;
  folder = CombinePath(path, L"KalQOX");
  return FileExists(folder);
}

void SettingsFolder(std::wstring& folder) {
  folder = StoredSettingsFolder();
  if (!folder.empty() && FileExists(folder)) return;
  if (UserProductFolder(folder)) return;
  folder = GetModulePath();
  RemoveNamePart(folder);
}

void SystemTempFolder(std::wstring& folder) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length != 0 && length <= MAX_PATH + 1 && buffer[0] != L'\0') {
    folder = buffer;
  } else {
    folder = L"\\qoxtemp\\";
  }
}

void ProductTempFolder(std::wstring& folder) {
  Settings().ReadString(L"Paths", L"TempFolder", folder, L"");
  ExpandEnvVars(folder);
  if (folder.empty() || GetAttributes(folder) == kNoAttributes) SystemTempFolder(folder);
  AddSeparator(folder);
}

void WebViewDataFolder(std::wstring& folder) {
  ProductTempFolder(folder);
  folder = CombinePath(folder, L"KalQOX.exe.WebView2");
}
