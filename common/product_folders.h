// Where the product keeps its data: the per-user product folder and the settings folder.
#pragma once

#include <string>

// The roaming application-data folder plus "KalQOX"; true when that folder exists.
bool UserProductFolder(std::wstring& folder);

// The folder that holds the portable settings file: the "AppData" value of
// "Software\KalQOX\Paths" when it names an existing folder, else the per-user product
// folder when it exists, else the program's own folder.
void SettingsFolder(std::wstring& folder);
