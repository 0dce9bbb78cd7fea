#include "tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Closes a key handle at the end of a scope.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string Printable(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

LONG QueryValue(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view, DWORD& type,
                std::vector<BYTE>& data) {
  OpenedKey key;
  LONG result = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive());
  if (result != ERROR_SUCCESS) return result;
  DWORD size = 0;
  do {
    data.resize(size);
    result = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
  } while (result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && size > data.size()));
  data.resize(size);
  return result;
}

bool SetValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data, DWORD size,
              REGSAM view) {
  OpenedKey key;
  LONG result = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr,
                                key.Receive(), nullptr);
  if (result == ERROR_SUCCESS) {
    result = RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  }
  if (result != ERROR_SUCCESS) {
    ADD_FAILURE() << "could not set \"" << Printable(name) << "\" of " << Printable(path) << ": error " << result;
  }
  return result == ERROR_SUCCESS;
}

bool Gone(LONG result, const char* what, const std::wstring& path) {
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return true;
  ADD_FAILURE() << what << " " << Printable(path) << ": error " << result;
  return false;
}

}  // namespace

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  OpenedKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive()) == ERROR_SUCCESS;
}

bool RegValueExists(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view) {
  OpenedKey key;
  return RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) == ERROR_SUCCESS &&
         RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadRegString(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (QueryValue(root, path, name, view, type, data) != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  std::wstring text(data.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
  if (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<DWORD> ReadRegDword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (QueryValue(root, path, name, view, type, data) != ERROR_SUCCESS || type != REG_DWORD ||
      data.size() != sizeof(DWORD)) {
    return std::nullopt;
  }
  DWORD value = 0;
  memcpy(&value, data.data(), sizeof(value));
  return value;
}

bool SetRegString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                  REGSAM view) {
  return SetValue(root, path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                  view);
}

bool SetRegDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value, REGSAM view) {
  return SetValue(root, path, name, REG_DWORD, &value, sizeof(value), view);
}

bool DeleteRegKey(HKEY root, const std::wstring& path, REGSAM view) {
  return Gone(RegDeleteKeyExW(root, path.c_str(), view, 0), "could not delete the key", path);
}

bool DeleteRegTree(HKEY root, const std::wstring& path, REGSAM view) {
  {
    OpenedKey key;
    const LONG opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, key.Receive());
    if (opened != ERROR_SUCCESS) return Gone(opened, "could not open the tree", path);
    const LONG emptied = RegDeleteTreeW(key.Get(), nullptr);
    if (emptied != ERROR_SUCCESS) return Gone(emptied, "could not empty the tree", path);
  }
  return Gone(RegDeleteKeyExW(root, path.c_str(), view, 0), "could not delete the tree", path);
}
