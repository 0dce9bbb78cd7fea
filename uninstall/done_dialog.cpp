#include "uninstall/done_dialog.h"

#include <shellapi.h>

#include <array>

#include "common/dialog_common.h"
#include "common/help.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/product_paths.h"
#include "common/text.h"
#include "integration/app_registration.h"
#include "integration/shortcuts.h"
#include "resources/resource_ids.h"
#include "uninstall/app_state.h"

namespace {

constexpr wchar_t kDialogName[] = L"DONEDLG";
bool ShellOpen(const std::wstring& address) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, L"", SW_SHOWNORMAL));
  return result > 32;
}

void InitDoneDialog(HWND dialog) {
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(AppState.programIcon));
  SetHeadingFont(dialog, IDC_THANKS);
  // The program lives in the installation folder; the working folder is whatever the
  // shortcut or prompt that started setup gave it.
  SetDlgItemString(dialog, IDC_INSTFOLDER, ProgramFolder());
  // The system focuses the first button, which would make Enter start the program;
  // once the dialog is up, the focus moves to OK.
  PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
}

// The buttons open things in other processes; none of them is waited for or reported.
void HandleCommand(HWND dialog, int command) {
  switch (command) {
    case IDOK:
    case IDCANCEL: EndDialog(dialog, 1); break;
    case IDC_WHATSNEW: OpenProgramFile(WhatsNewFileName(LocalText(IDS_WHATSNEWNAME)), FileLanguage::Localized); break;
    case IDC_RUNKALQOX: OpenProgramFile(kMainProgramFile, FileLanguage::Independent); break;
    case IDC_VIEWHELP: ShowHelpTopic(L""); break;
    case IDC_VIEWLICENSE: OpenProgramFile(L"License.txt", FileLanguage::Localized); break;
    case IDC_HOMEPAGE: ShellOpen(HomePageAddress(LocalText(IDS_HOMEURL))); break;
    default: break;
  }
}

}  // namespace

std::wstring WhatsNewFileName(const std::wstring& localized) {
  return IsPlainFileName(localized) ? localized : ProgramOwnText(IDS_WHATSNEWNAME);
}

bool OpenProgramFile(const std::wstring& fileName, FileLanguage language) {
  std::wstring path = GetModuleSibling(fileName);
  if (language == FileLanguage::Localized) path = ResolveLanguagePath(path);
  return ShellOpen(path);
}

INT_PTR CALLBACK DoneDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CommonDialogMessage(dialog, message, wParam, lParam, kDialogName, nullptr)) return TRUE;
  switch (message) {
    case WM_INITDIALOG: InitDoneDialog(dialog); return TRUE;
    case WM_COMMAND: HandleCommand(dialog, LOWORD(wParam)); return TRUE;
    default: return FALSE;
  }
}
