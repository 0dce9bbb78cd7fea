// The setup dialog "SETUPDLG": the integration choices, saved and applied on OK. Its
// result is 1 after OK and 0 after Cancel, which also makes the exit code 1.
#pragma once

#include <windows.h>

// How the setup dialog ends: Cancel, OK with everything applied, or OK with a problem
// that has been reported.
inline constexpr INT_PTR kSetupCancelled = 0;
inline constexpr INT_PTR kSetupApplied = 1;
inline constexpr INT_PTR kSetupFailed = 2;

// Silent setup: the stored choices, with the "init" string over them, applied without
// any window; the result is the dialog's after OK. Nobody is there to read a message,
// so the exit code and the log tell of a problem.
INT_PTR RunSilentSetup();

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
