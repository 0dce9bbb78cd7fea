/*
 * Compares two registry snapshots, maps from key paths to their values, in three ways: counting
 * the changes, writing a .reg text that replays them, and applying the reverse through the
 * registry API. Paths start with a root name; any root but HKLM is treated as HKCU, and writes go
 * to the 64-bit view. The map's ordering puts a key before its subkeys, which the export and the
 * undo rely on to create parents first.
 */
#include "bench/registry_export.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

struct KeyPath {
  HKEY root = nullptr;
  std::wstring subkey;   // below the root
  std::wstring regName;  // as a .reg file names it
};

// Snapshot paths start with "HKLM\" or "HKCU\".
KeyPath SplitPath(const std::wstring& path) {
  const std::size_t separator = path.find(L'\\');
  const std::wstring root = path.substr(0, separator);
  KeyPath key;
  // A path without a backslash is a root itself, with an empty subkey.
  key.subkey = separator == std::wstring::npos ? L"" : path.substr(separator + 1);
  const bool machine = root == L"HKLM";
  // Any root other than "HKLM" is mapped to HKEY_CURRENT_USER.
  key.root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  key.regName = (machine ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\") + key.subkey;
  return key;
}

std::wstring ParentOf(const std::wstring& path) {
  const std::size_t separator = path.rfind(L'\\');
  return separator == std::wstring::npos ? L"" : path.substr(0, separator);
}

// A key whose parent was there before: deleting it removes everything added below.
bool IsTopmostNewKey(const std::wstring& path, const RegistrySnapshot& before) {
  // "HKCU\A\B", new under an existing "HKCU\A", qualifies; its new subkey "HKCU\A\B\C" does not,
  // since that one's parent was absent too.
  return before.count(path) == 0 && before.count(ParentOf(path)) != 0;
}

std::wstring Quoted(const std::wstring& text) {
  std::wstring quoted = L"\"";
  for (wchar_t c : text) {
    // Backslashes and quotes are escaped, so a\b is written as "a\\b".
    if (c == L'\\' || c == L'"') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}

// The unnamed default value is written as @ in a .reg file.
std::wstring ValueName(const std::wstring& name) { return name.empty() ? L"@" : Quoted(name); }

std::wstring StringData(const std::vector<BYTE>& data) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring HexData(DWORD type, const std::vector<BYTE>& data) {
  wchar_t byte[8];
  // REG_BINARY is written as "hex:", any other type with its number, so type 7 gives "hex(7):".
  std::wstring text = type == REG_BINARY ? L"hex:" : L"hex(" + std::to_wstring(type) + L"):";
  for (std::size_t i = 0; i < data.size(); ++i) {
    // A comma precedes every byte after the first: {0x01, 0xab} gives "hex:01,ab".
    std::swprintf(byte, std::size(byte), i == 0 ? L"%02x" : L",%02x", data[i]);
    text += byte;
  }
  return text;
}

std::wstring ValueLine(const std::wstring& name, const RegistryValue& value) {
  std::wstring line = ValueName(name) + L"=";
  if (value.type == REG_SZ) {
    line += Quoted(StringData(value.data));
  } else if (value.type == REG_DWORD && value.data.size() == sizeof(DWORD)) {
    DWORD number = 0;
    std::memcpy(&number, value.data.data(), sizeof(number));
    wchar_t text[16];
    // 42 is written as dword:0000002a.
    std::swprintf(text, std::size(text), L"dword:%08lx", number);
    line += text;
  } else {
    line += HexData(value.type, value.data);
  }
  return line + L"\r\n";
}

// The lines that bring one key from its old values (none when it is new) to its new ones.
std::wstring ValueLines(const RegistryKeySnapshot* old, const RegistryKeySnapshot& now) {
  std::wstring lines;
  for (const auto& [name, value] : now.values) {
    // Only values that are new or whose type or data differ get a line.
    const bool same = old != nullptr && old->values.count(name) != 0 && old->values.at(name) == value;
    if (!same) lines += ValueLine(name, value);
  }
  if (old == nullptr) return lines;
  for (const auto& [name, value] : old->values) {
    // A value that was there and is gone gets "name"=-, which deletes it on import.
    if (now.values.count(name) == 0) lines += ValueName(name) + L"=-\r\n";
  }
  return lines;
}

void SetValue(const KeyPath& key, const std::wstring& name, const RegistryValue& value) {
  HKEY handle = nullptr;
  // The key is created when missing so that the value can be set; if that fails, the value is
  // skipped without notice.
  if (RegCreateKeyExW(key.root, key.subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // A null name addresses the key's default value.
  RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, value.type, value.data.data(),
                 static_cast<DWORD>(value.data.size()));
  RegCloseKey(handle);
}

void DeleteValue(const KeyPath& key, const std::wstring& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(key.root, key.subkey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueW(handle, name.empty() ? nullptr : name.c_str());
  RegCloseKey(handle);
}

void RestoreKeyValues(const KeyPath& key, const RegistryKeySnapshot& old, const RegistryKeySnapshot& now) {
  for (const auto& [name, value] : now.values) {
    // Values added since `before` are deleted first, then missing or changed old values are
    // written back.
    if (old.values.count(name) == 0) DeleteValue(key, name);
  }
  for (const auto& [name, value] : old.values) {
    const auto current = now.values.find(name);
    if (current == now.values.end() || !(current->second == value)) SetValue(key, name, value);
  }
}

// A removed key comes back with its values (the map gives parents first).
void RecreateKey(const KeyPath& key, const RegistryKeySnapshot& old) {
  HKEY handle = nullptr;
  // Creating the key restores it even when it had no values; each SetValue opens it again.
  if (RegCreateKeyExW(key.root, key.subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &handle,
                      nullptr) == ERROR_SUCCESS) {
    RegCloseKey(handle);
  }
  for (const auto& [name, value] : old.values) SetValue(key, name, value);
}

}  // namespace

RegistryChangeCount CountRegistryChanges(const RegistrySnapshot& before, const RegistrySnapshot& after) {
  RegistryChangeCount count;
  for (const auto& [path, key] : after) {
    const auto old = before.find(path);
    // A new key counts once as a key, and each of its values also counts as added.
    if (old == before.end()) ++count.keys;
    for (const auto& [name, value] : key.values) {
      const bool same = old != before.end() && old->second.values.count(name) != 0 &&
                        old->second.values.at(name) == value;
      if (!same) ++count.values;
    }
    if (old == before.end()) continue;
    // A value that existed and is gone counts as removed; a removed key counts once in the loop
    // below, without its values.
    for (const auto& [name, value] : old->second.values) count.removed += key.values.count(name) == 0 ? 1 : 0;
  }
  for (const auto& [path, key] : before) count.removed += after.count(path) == 0 ? 1 : 0;
  return count;
}

std::wstring RegFileText(const RegistrySnapshot& before, const RegistrySnapshot& after) {
  std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
  for (const auto& [path, key] : before) {
    // Only the topmost removed key gets a deletion line, because [-...] deletes the whole subtree
    // on import.
    if (after.count(path) == 0 && after.count(ParentOf(path)) != 0)
      text += L"[-" + SplitPath(path).regName + L"]\r\n\r\n";
  }
  // The map's order puts every key before its subkeys.
  for (const auto& [path, key] : after) {
    const auto old = before.find(path);
    const std::wstring lines = ValueLines(old == before.end() ? nullptr : &old->second, key);
    // Existing keys with no value changes are left out; new keys are written even without values
    // so that the import creates them.
    if (old != before.end() && lines.empty()) continue;
    text += L"[" + SplitPath(path).regName + L"]\r\n" + lines + L"\r\n";
  }
  return text;
}

void UndoRegistryChanges(const RegistrySnapshot& before, const RegistrySnapshot& after) {
  for (const auto& [path, key] : after) {
    // A later subkey of a deleted key is neither topmost nor in `before`, so it gets no further
    // step.
    if (IsTopmostNewKey(path, before)) {
      const KeyPath split = SplitPath(path);
      RegDeleteTreeW(split.root, split.subkey.c_str());
      continue;
    }
    const auto old = before.find(path);
    if (old != before.end()) RestoreKeyValues(SplitPath(path), old->second, key);
  }
  const RegistryKeySnapshot nothing;
  for (const auto& [path, key] : before) {
    // Removed keys come back in map order, so a parent is recreated before its subkeys.
    if (after.count(path) == 0) RecreateKey(SplitPath(path), key);
  }
}
