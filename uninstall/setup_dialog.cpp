#include "uninstall/setup_dialog.h"

#include "common/dialog_common.h"
#include "uninstall/app_state.h"

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CommonDialogMessage(dialog, message, wParam, lParam, L"SETUPDLG", L"HELPIntegrationSettings")) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      // The choices and their registrations are not part of the program yet.
      if (AppState.silent) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
      if (LOWORD(wParam) == IDCANCEL) {
        AppState.exitCode = 1;
        EndDialog(dialog, 0);
      }
      return TRUE;
    default:
      return FALSE;
  }
}
