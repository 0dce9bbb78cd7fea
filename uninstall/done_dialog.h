// The completion dialog "DONEDLG" that ends a setup run.
#pragma once

#include <windows.h>

INT_PTR CALLBACK DoneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
