#include "uninstall/done_dialog.h"

#include "common/dialog_common.h"
#include "uninstall/app_state.h"

INT_PTR CALLBACK DoneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CommonDialogMessage(dialog, message, wParam, lParam, L"DONEDLG", nullptr)) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      // The links to the product, its documents and home page are not part of it yet.
      if (AppState.silent) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}
