// Program start-up and shut-down.
#pragma once

#include <windows.h>

// Runs the whole program: start-up, the chosen job, shut-down. Returns the exit code.
int RunProgram(HINSTANCE instance);

// Keeps the current folder (an installer's download folder, say) out of the library
// search order.
void HardenDllSearch();

// Carries a portable settings file placed beside the setup archive ("sfxname") into
// the working folder, unless the settings folder already holds one.
bool CopyFromSetupSource(const wchar_t* fileName);
