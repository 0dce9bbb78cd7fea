// The setup dialog "SETUPDLG": the integration choices, saved and applied on OK. Its
// result is 1 after OK and 0 after Cancel, which also makes the exit code 1.
#pragma once

#include <windows.h>

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
