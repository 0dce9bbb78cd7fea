// Where the product keeps its data: the settings folder and the temporary folders.
// Nothing is cached: every call computes its result afresh.
#pragma once

#include <string>

#include "common/product_paths.h"
#include "common/settings_store.h"

// The folder that holds the portable settings file: the "AppData" value of
// "Software\KalQOX\Paths" when it names an existing folder, else the per-user product
// folder when it exists, else the program's own folder.
void SettingsFolder(std::wstring& folder);

// The system's temporary folder with its trailing backslash, or "\qoxtemp\".
void SystemTempFolder(std::wstring& folder);

// The "Paths\TempFolder" setting (environment references expanded) when it names an
// existing folder, else the system's temporary folder; always with a trailing backslash.
void ProductTempFolder(SettingsStore& store, std::wstring& folder);

// The data folder of the embedded web view inside the product's temporary folder.
void WebViewDataFolder(SettingsStore& store, std::wstring& folder);
