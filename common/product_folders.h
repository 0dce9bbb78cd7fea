// Where the product keeps its data: the registry path of the product key, the per-user
// product folder, the settings folder and the temporary folders. Nothing is cached:
// every call computes its result afresh.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The product key below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kProductKey[] = L"Software\\KalQOX";

// The registry path the settings store opens for `key`: below the product key for the
// per-user and per-machine roots unless the key begins with a backslash (then it is
// absolute and used without it); the key as given for every other root.
std::wstring ProductKeyPath(HKEY root, const std::wstring& key);

// The same rule in a fixed buffer of kRegistryPathCapacity characters, as the
// recursive key deletion uses it; a longer path is cut.
inline constexpr std::size_t kRegistryPathCapacity = 512;
void ProductKeyPath(HKEY root, const std::wstring& key, wchar_t (&path)[kRegistryPathCapacity]);

// The roaming application-data folder plus "KalQOX"; true when that folder exists.
bool UserProductFolder(std::wstring& folder);

// The folder that holds the portable settings file: the "AppData" value of
// "Software\KalQOX\Paths" when it names an existing folder, else the per-user product
// folder when it exists, else the program's own folder.
void SettingsFolder(std::wstring& folder);

// The system's temporary folder with its trailing backslash, or "\qoxtemp\".
void SystemTempFolder(std::wstring& folder);

// The "Paths\TempFolder" setting (environment references expanded) when it names an
// existing folder, else the system's temporary folder; always with a trailing backslash.
void ProductTempFolder(std::wstring& folder);

// The data folder of the embedded web view inside the product's temporary folder.
void WebViewDataFolder(std::wstring& folder);
