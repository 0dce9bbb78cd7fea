#include "common/product_folders.h"

#include <windows.h>

#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace {

// The text of "AppData" below "Software\KalQOX\Paths", read from the registry itself even
// in portable mode; empty when it is missing.
std::wstring StoredSettingsFolder() {
  HKEY key = nullptr;
  const std::wstring path = ProductKeyPath(HKEY_CURRENT_USER, L"Paths");
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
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

}  // namespace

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

void ProductTempFolder(SettingsStore& store, std::wstring& folder) {
  folder = store.TryReadString(HKEY_CURRENT_USER, RegistryView::Default, L"Paths", L"TempFolder").value.value_or(L"");
  ExpandEnvVars(folder);
  if (folder.empty() || GetAttributes(folder) == kNoAttributes) SystemTempFolder(folder);
  AddSeparator(folder);
}

void WebViewDataFolder(SettingsStore& store, std::wstring& folder) {
  ProductTempFolder(store, folder);
  folder = CombinePath(folder, std::wstring(kMainProgramFile) + L".WebView2");
}
