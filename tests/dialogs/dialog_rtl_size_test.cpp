// The size rule in a right-to-left language: the language is loaded before any window
// exists, as the program does, so every dialog is created mirrored, and its controls
// count x from the right edge.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "common/dialog_common.h"
#include "common/language.h"
#include "tests/dialogs/dialog_checks.h"
#include "tests/support/test_support.h"

namespace {

class RightToLeftLanguage : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(WriteWholeFile(folder_ / L"uninstall.lng",
                               "***messages***\r\n:DIRECTION RTL\r\n"
                               ":DIALOG WIDER\r\nSIZE 130*100\r\n"
                               ":DIALOG SMALLER\r\nSIZE 80*90\r\n"));
    LoadLanguageFile(folder_ / L"uninstall.lng");
    ASSERT_TRUE(IsRightToLeft());
  }

 private:
  ScratchFolder folder_{L"dialog-rtl"};
};

const testing::Environment* const language = testing::AddGlobalTestEnvironment(new RightToLeftLanguage);

struct Placed {
  int id;
  RECT screen;  // as the user sees it
  RECT client;  // as SetWindowPos counts it
};

std::vector<Placed> Controls(HWND dialog) {
  std::vector<Placed> controls;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT screen{};
    GetWindowRect(child, &screen);
    controls.push_back({GetDlgCtrlID(child), screen, RectInClient(child, dialog)});
  }
  return controls;
}

RECT ClientOnScreen(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  MapWindowPoints(dialog, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

int Width(const RECT& rect) { return rect.right - rect.left; }

// Widened, narrowed or shortened, a mirrored dialog keeps every control inside its
// client area, each at its own place scaled from the right edge: the label stays at
// the right, OK at the left, and nothing changes sides.
TEST(RightToLeftSize, EveryControlStaysInsideAndOnItsSide) {
  DialogPrerequisites prerequisites;
  for (const wchar_t* sizeName : {L"WIDER", L"SMALLER"}) {
    for (const wchar_t* templateName : {L"PLAINDLG", L"CENTREDDLG"}) {
      SCOPED_TRACE(std::string(sizeName, sizeName + wcslen(sizeName)) + " " +
                   std::string(templateName, templateName + wcslen(templateName)));
      const OpenDialog dialog = UntranslatedDialog(templateName);
      ASSERT_NE(dialog.Get(), nullptr);
      ASSERT_NE(GetWindowLongW(dialog.Get(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0) << "created mirrored";
      const std::vector<Placed> before = Controls(dialog.Get());
      RECT clientBefore{};
      GetClientRect(dialog.Get(), &clientBefore);
      TranslateDialog(dialog.Get(), sizeName);
      const std::optional<SizePercent> size = ReadDialogSize(sizeName);
      ASSERT_TRUE(size);

      RECT clientAfter{};
      GetClientRect(dialog.Get(), &clientAfter);
      EXPECT_EQ(Width(clientAfter), Width(clientBefore) * size->width / 100) << "not a pixel more";
      const RECT inside = ClientOnScreen(dialog.Get());
      const std::vector<Placed> after = Controls(dialog.Get());
      ASSERT_EQ(after.size(), before.size());
      for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].id);
        const RECT& screen = after[i].screen;
        EXPECT_GE(screen.left, inside.left);
        EXPECT_LE(screen.right, inside.right);
        EXPECT_EQ(after[i].client.left, before[i].client.left * size->width / 100);
        EXPECT_EQ(Width(after[i].client), Width(before[i].client) * size->width / 100);
        EXPECT_EQ(inside.right - screen.right, after[i].client.left) << "counted from the right edge";
      }
      const auto find = [&](int id) {
        for (const Placed& control : after) {
          if (control.id == id) return control.screen;
        }
        return RECT{};
      };
      EXPECT_GT(find(101).right, find(IDOK).right) << "the label reads first, at the right";
    }
  }
}

}  // namespace
