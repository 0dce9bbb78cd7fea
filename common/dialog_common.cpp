#include "common/dialog_common.h"

#include "common/language.h"

bool CommonDialogMessage(HWND /*dialog*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                         const wchar_t* /*dialogName*/, const wchar_t* /*helpTopic*/) {
  // Dialog translation and help are not part of the program yet.
  return false;
}

int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  if (IsRightToLeft()) style |= MB_RIGHT | MB_RTLREADING;
  return MessageBoxW(owner, text, caption, style);
}
