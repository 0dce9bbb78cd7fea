// The completion dialog, and the values its buttons hand to the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dialog_common.h"
#include "common/paths.h"
#include "common/win_handles.h"
#include "resources/resource_ids.h"
#include "tests/dialogs/dialog_checks.h"
#include "tests/support/test_support.h"
#include "uninstall/app_state.h"
#include "uninstall/done_dialog.h"

namespace {

LOGFONTW HeadingFont(HWND dialog) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_THANKS, WM_GETFONT, 0, 0)), sizeof(font), &font);
  return font;
}

class DoneDialog : public testing::Test {
 protected:
  void SetUp() override {
    AppState = AppStateRecord{};
    AppState.programIcon = LoadIconW(nullptr, IDI_APPLICATION);
    GetCurrentFolder(previousFolder);
  }
  void TearDown() override {
    SetCurrentFolder(previousFolder);
    AppState = AppStateRecord{};
  }

  DialogPrerequisites prerequisites;
  std::wstring previousFolder;
};

// The folder of this program, found without the product's path helpers.
std::wstring OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return path.substr(0, path.rfind(L'\\'));
}

// The dialog names the folder the program lives in, whatever folder setup was started
// in; an ampersand in a folder name would be shown as it is.
TEST_F(DoneDialog, NamesTheProgramsFolderAndThanksInBold) {
  const ScratchFolder elsewhere(L"working folder");
  ASSERT_TRUE(SetCurrentFolder(elsewhere.Path()));
  const OpenDialog dialog(L"DONEDLG", DoneDialogProc);
  ASSERT_NE(dialog.Get(), nullptr);
  EXPECT_EQ(ItemText(dialog.Get(), IDC_INSTFOLDER), OwnFolder());
  EXPECT_NE(GetWindowLongW(GetDlgItem(dialog.Get(), IDC_INSTFOLDER), GWL_STYLE) & SS_NOPREFIX, 0);
  const LOGFONTW heading = HeadingFont(dialog.Get());
  EXPECT_EQ(heading.lfWeight, FW_BOLD);
  EXPECT_EQ(heading.lfHeight, DialogFontHeightForDpi(static_cast<int>(GetDpiForWindow(dialog.Get()))));
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog.Get(), WM_GETICON, ICON_BIG, 0)), AppState.programIcon);
}

// Moved to a screen of another scale (Wine cannot move a window between monitors, so
// the message is sent as Windows sends it): the dialog takes the suggested rectangle
// and its heading is made again for the new DPI.
TEST_F(DoneDialog, AChangeOfScaleResizesItAndRemakesTheHeading) {
  const OpenDialog dialog(L"DONEDLG", DoneDialogProc);
  ASSERT_NE(dialog.Get(), nullptr);
  for (const UINT dpi : {144u, 192u, 96u}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    GetWindowRect(dialog.Get(), &suggested);
    suggested.right = suggested.left + static_cast<LONG>(300 * dpi / 96);
    suggested.bottom = suggested.top + static_cast<LONG>(200 * dpi / 96);
    SendMessageW(dialog.Get(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT window{};
    GetWindowRect(dialog.Get(), &window);
    EXPECT_TRUE(EqualRect(&window, &suggested));
    EXPECT_EQ(HeadingFont(dialog.Get()).lfHeight, DialogFontHeightForDpi(static_cast<int>(dpi)));
    EXPECT_EQ(HeadingFont(dialog.Get()).lfWeight, FW_BOLD);
  }
}

// The focus starts on OK, not on the first of the buttons that open programs and
// documents, so that Enter closes the dialog.
TEST_F(DoneDialog, TheFocusStartsOnOk) {
  int focused = 0;
  const ModalWatcher user(ModalWatcher::Kind::Dialogs, [&](HWND dialog) {
    focused = GetDlgCtrlID(GetFocus());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), L"DONEDLG", nullptr, DoneDialogProc, 0), 1);
  EXPECT_EQ(user.Shown(), 1);
  EXPECT_EQ(focused, IDOK);
}

TEST_F(DoneDialog, TheCloseBoxClosesItWithOne) {
  const ModalWatcher user(ModalWatcher::Kind::Dialogs,
                          [](HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), L"DONEDLG", nullptr, DoneDialogProc, 0), 1);
  EXPECT_EQ(user.Shown(), 1);
}

TEST(DoneDialogButtons, TheHomePageIsAWebAddressOrTheProgramsOwn) {
  const std::wstring own = L"https://www.kalqox.com/";
  struct Case {
    const wchar_t* localized;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {L"https://www.kalqox.de/", L"https://www.kalqox.de/"},
      {L"HTTP://www.kalqox.co.il/he/", L"HTTP://www.kalqox.co.il/he/"},
      {L"https://", own},
      {L"ftp://www.kalqox.com/", own},
      {L"file:///C:/Windows/System32/calc.exe", own},
      {L"C:\\Windows\\System32\\calc.exe", own},
      {L"https://www.kalqox.com/\" --new-window \"https://elsewhere", own},
      {L"https://www.kalqox.com/ x", own},
      {L"", own},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HomePageAddress(c.localized), c.expected) << std::wstring(c.localized).size();
  }
}

TEST(DoneDialogButtons, TheWhatsNewDocumentIsAPlainFileNameOrTheProgramsOwn) {
  const std::wstring own = L"WhatsNew.txt";
  struct Case {
    const wchar_t* localized;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {L"Neuigkeiten.txt", L"Neuigkeiten.txt"},
      {L"..\\outside.txt", own},
      {L"C:\\Windows\\System32\\calc.exe", own},
      {L"docs/WhatsNew.txt", own},
      {L"NUL", own},
      {L"..", own},
      {L"", own},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhatsNewFileName(c.localized), c.expected) << std::wstring(c.localized).size();
  }
}

TEST(DoneDialogButtons, AMissingDocumentOpensNothingAndSaysSo) {
  const MessageBoxSpy spy;
  EXPECT_FALSE(OpenProgramFile(L"no-such-document.txt", FileLanguage::Localized));
  EXPECT_FALSE(OpenProgramFile(L"no-such-program.exe", FileLanguage::Independent));
  EXPECT_TRUE(spy.Boxes().empty()) << "no message";
}

}  // namespace
