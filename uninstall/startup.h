// Program start-up and shut-down, and the small helpers that other parts share.
#pragma once

#include <windows.h>

#include <string>

#include "common/win_handles.h"

// Runs the whole program: start-up, the chosen job, shut-down. Returns the exit code.
int RunProgram(HINSTANCE instance);

// Keeps the current folder (an installer's download folder, say) out of the library
// search order.
void HardenDllSearch();

// Loads a library by its full path in the system folder; empty on failure.
UniqueModule LoadSystemLibrary(const wchar_t* fileName);

// True and `value` set when the variable exists and is not empty.
bool ReadEnvironmentVariable(const wchar_t* name, std::wstring& value);

// Height of the dialog font in logical units for the screen's DPI (-12 at 96 dpi);
// 0 when the screen cannot be asked.
int DialogFontHeight();

// Carries a portable settings file placed beside the setup archive ("sfxname") into
// the working folder, unless the settings folder already holds one.
bool CopyFromSetupSource(const wchar_t* fileName);
