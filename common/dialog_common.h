// Behaviour shared by every dialog of the program, and its one message-box function.
#pragma once

#include <windows.h>

// Handles what all dialogs share (right-to-left layout, translation, help). True when
// the message has been fully handled and the dialog procedure must return TRUE at once.
bool CommonDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                         const wchar_t* dialogName, const wchar_t* helpTopic);

// MessageBoxW, mirrored for right-to-left languages. Every message box goes through it.
int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);
