// The shipped language files on the real dialogs. ctest runs this program once per
// language, each time loading that language's file (QOX_DIALOG_LANGUAGE_FILE) as the
// process's language file; QOX_EXPECT_RTL says whether the language is written from
// right to left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/dialog_common.h"
#include "common/known_keys.h"
#include "common/language.h"
#include "common/language_table.h"
#include "common/text.h"
#include "resources/resource_ids.h"
#include "tests/dialogs/dialog_checks.h"
#include "tests/support/registry_override.h"
#include "tests/support/test_support.h"
#include "uninstall/context_items_dialog.h"
#include "uninstall/done_dialog.h"
#include "uninstall/setup_dialog.h"

namespace {

bool ExpectRightToLeft() {
  const char* value = std::getenv("QOX_EXPECT_RTL");
  return value != nullptr && std::string(value) == "1";
}

std::wstring LanguageFile() { return BuildFileFromEnvironment("QOX_DIALOG_LANGUAGE_FILE"); }

class LanguageEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(LanguageFile().empty()) << "QOX_DIALOG_LANGUAGE_FILE is not set";
    LoadLanguageFile(LanguageFile());
    ASSERT_TRUE(HasLanguageEntries());
    ASSERT_EQ(IsRightToLeft(), ExpectRightToLeft());
  }
};

const testing::Environment* const languageEnvironment = testing::AddGlobalTestEnvironment(new LanguageEnvironment);

struct RealDialog {
  const wchar_t* name;
  DLGPROC procedure;
  LPARAM parameter;
};

const std::vector<RealDialog> kDialogs = {
    {L"SETUPDLG", SetupDialogProc, 0},
    {L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1},
    {L"DONEDLG", DoneDialogProc, 0},
};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class ShippedLanguage : public testing::Test {
 protected:
  DialogPrerequisites prerequisites;
  RegistryOverride registry{{HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}};
};

// Every text the file holds for a dialog is what its control shows, and every control
// that has a key is in the file: nothing is left in English by accident.
TEST_F(ShippedLanguage, EveryDialogTextComesFromTheFile) {
  const LanguageTable file = LanguageTable::FromFile(LanguageFile());
  for (const RealDialog& d : kDialogs) {
    const OpenDialog dialog(d.name, d.procedure, d.parameter);
    ASSERT_NE(dialog.Get(), nullptr) << Narrow(d.name);
    wchar_t prefix[80] = {};
    FormatToBuffer(prefix, 80, L"$%s:", d.name);
    const std::string group = Narrow(prefix);
    for (const KnownKey& row : KnownKeys()) {
      const std::string key = row.key;
      if (key.rfind(group, 0) != 0 || key.ends_with(":SIZE")) continue;
      const std::wstring* value = file.FindValue(key);
      ASSERT_NE(value, nullptr) << key << " is missing from the file";
      const std::wstring shown = key.ends_with(":CAPTION") ? WindowText(dialog.Get())
                                                           : ItemText(dialog.Get(), static_cast<int>(row.id));
      EXPECT_EQ(shown, *value) << key;
    }
  }
}

TEST_F(ShippedLanguage, DialogsAndMessageBoxesFollowTheWritingDirection) {
  for (const RealDialog& d : kDialogs) {
    const OpenDialog dialog(d.name, d.procedure, d.parameter);
    EXPECT_EQ((ExtendedStyle(dialog.Get()) & WS_EX_LAYOUTRTL) != 0, ExpectRightToLeft()) << Narrow(d.name);
  }
  MessageBoxSpy spy;
  ShowMessage(nullptr, LocalText(IDS_SINGLETOPITEM), LocalText(IDS_UNINSTTITLE), MB_ICONINFORMATION);
  ASSERT_EQ(spy.Boxes().size(), 1u);
  const UINT rightToLeft = MB_RIGHT | MB_RTLREADING;
  EXPECT_EQ(spy.Boxes()[0].style, MB_ICONINFORMATION | (ExpectRightToLeft() ? rightToLeft : 0u));
  EXPECT_EQ(spy.Boxes()[0].caption, LocalText(IDS_UNINSTTITLE));
}

// File masks read left to right in every language, in a dialog that is mirrored or not.
TEST_F(ShippedLanguage, TheMaskBoxReadsLeftToRight) {
  const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
  const HWND masks = GetDlgItem(dialog.Get(), IDC_CONTEXTALWAYSARC);
  EXPECT_EQ(ExtendedStyle(masks) & (WS_EX_RTLREADING | WS_EX_LAYOUTRTL), 0);
  const HWND items = GetDlgItem(dialog.Get(), IDC_CONTEXTTEST);
  EXPECT_EQ((ExtendedStyle(items) & WS_EX_LAYOUTRTL) != 0, ExpectRightToLeft())
      << "the other controls follow the dialog";
  // A box that reads right to left is turned back only for a right-to-left language.
  SetWindowLongW(masks, GWL_EXSTYLE, ExtendedStyle(masks) | WS_EX_RTLREADING);
  KeepLeftToRightReading(masks);
  EXPECT_EQ((ExtendedStyle(masks) & WS_EX_RTLREADING) == 0, ExpectRightToLeft());
}

}  // namespace
