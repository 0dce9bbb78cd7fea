// The tests' own registry access: fixtures are laid out and results read through these,
// never through the product's settings store, so that a fault of the store cannot hide
// itself. Paths are used as given: the product's per-user and per-machine keys are
// "Software\KalQOX\..." below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
//
// `view` is 0 (the 64-bit view of this 64-bit process), KEY_WOW64_64KEY or
// KEY_WOW64_32KEY.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0);
// Whether the value exists, whatever its type.
bool RegValueExists(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view = 0);

// A REG_SZ value without its terminating NUL (only one is dropped, so a value written
// with too large a size shows); none when the key or value is missing or of another
// type. The empty name is the key's default value.
std::optional<std::wstring> ReadRegString(HKEY root, const std::wstring& path, const std::wstring& name,
                                          REGSAM view = 0);
// A REG_DWORD value; none when the key or value is missing or of another type.
std::optional<DWORD> ReadRegDword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view = 0);

// Create the key when needed and set the value (REG_SZ with its NUL, or REG_DWORD). A
// failure is a test failure naming the key and the error; the result says whether the
// value was set.
bool SetRegString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text,
                  REGSAM view = 0);
bool SetRegDword(HKEY root, const std::wstring& path, const std::wstring& name, DWORD value, REGSAM view = 0);

// Delete a key that has no subkeys, or a key with everything below it. A key that is not
// there is no failure; any other error is a test failure. True when the key is gone.
bool DeleteRegKey(HKEY root, const std::wstring& path, REGSAM view = 0);
bool DeleteRegTree(HKEY root, const std::wstring& path, REGSAM view = 0);
