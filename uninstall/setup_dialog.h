// The setup dialog "SETUPDLG": the integration choices, saved and applied on OK. Its
// result is 1 after OK and 0 after Cancel, which also makes the exit code 1.
#pragma once

#include <windows.h>

// How the setup dialog ends: Cancel, OK with everything applied, or OK with a problem
// that has been reported.
inline constexpr INT_PTR kSetupCancelled = 0;
inline constexpr INT_PTR kSetupApplied = 1;
inline constexpr INT_PTR kSetupFailed = 2;

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
