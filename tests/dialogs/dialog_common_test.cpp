// Dialog translation, the size rule, the help key and the help addresses, in a
// left-to-right language. The process-wide language file is read once, so this program
// loads its own fixture first; its sections name the real dialogs and the two plain
// dialogs of size_fixtures.rc.
#include <windows.h>
#include <htmlhelp.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/dialog_common.h"
#include "common/help.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/text.h"
#include "resources/resource_ids.h"
#include "tests/dialogs/dialog_checks.h"
#include "tests/support/test_support.h"
#include "uninstall/context_items_dialog.h"
#include "uninstall/done_dialog.h"

namespace {

const std::wstring kLongText(2000, L'x');

std::string LanguageFixture() {
  std::string text =
      "***messages***\r\n"
      ":DIALOG SETUPCONTEXTITEMS\r\n"
      "CAPTION Kontextmen\xFC\r\n"
      "IDC_CONTEXTTEST Archive testen\r\n"
      "IDCANCEL \"  Abbrechen  \"\r\n"
      "IDC_CONTEXTCONVERT " +
      std::string(kLongText.begin(), kLongText.end()) +
      "\r\n"
      // Control 5110 of another dialog: it must not reach this one's control 5110.
      ":DIALOG DONEDLG\r\n"
      "IDC_HOMEPAGE Webseite\r\n"
      ":DIALOG WIDER\r\nSIZE 120*100\r\nCAPTION Wider\r\n"
      ":DIALOG TALLER\r\nSIZE 100*150\r\n"
      ":DIALOG HUGE\r\nSIZE 400*400\r\n"
      ":DIALOG UNCHANGED\r\nSIZE 100*100\r\n"
      ":DIALOG NOASTERISK\r\nSIZE 120\r\n"
      ":DIALOG BLANKAFTER\r\nSIZE 120* 100\r\n"
      ":DIALOG ZEROWIDTH\r\nSIZE 0*100\r\n"
      ":DIALOG NEGATIVE\r\nSIZE -120*100\r\n"
      ":DIALOG WORDS\r\nSIZE wide*100\r\n"
      ":DIALOG HEIGHTONLY\r\nSIZE 100*120\r\n"
      ":DIALOG TRAILING\r\nSIZE 120%*90 percent\r\n";
  return text;
}

class LanguageFixtureEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(WriteWholeFile(folder_ / L"uninstall.lng", LanguageFixture()));
    LoadLanguageFile(folder_ / L"uninstall.lng");
    ASSERT_TRUE(HasLanguageEntries());
    ASSERT_FALSE(IsRightToLeft());
  }

 private:
  ScratchFolder folder_{L"dialog-language"};
};

const testing::Environment* const languageFixture = testing::AddGlobalTestEnvironment(new LanguageFixtureEnvironment);

struct Geometry {
  RECT window{};
  RECT client{};
  std::vector<RECT> children;  // in the client area, in window order
};

Geometry Measure(HWND dialog) {
  Geometry geometry;
  GetWindowRect(dialog, &geometry.window);
  GetClientRect(dialog, &geometry.client);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    geometry.children.push_back(RectInClient(child, dialog));
  }
  return geometry;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
int CentreX(const RECT& r) { return (r.left + r.right) / 2; }
int CentreY(const RECT& r) { return (r.top + r.bottom) / 2; }

RECT DroppedRect(HWND dialog, int id) {
  RECT rect{};
  SendDlgItemMessageW(dialog, id, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

class DialogTranslation : public testing::Test {
 protected:
  DialogPrerequisites prerequisites;
};

TEST_F(DialogTranslation, ControlTextsAndCaptionComeFromTheDialogsOwnSection) {
  const OpenDialog untranslated = UntranslatedDialog(L"SETUPCONTEXTITEMS");
  const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
  ASSERT_NE(dialog.Get(), nullptr);
  EXPECT_EQ(WindowText(dialog.Get()), L"Kontextmen\x00FC");
  EXPECT_EQ(ItemText(dialog.Get(), IDC_CONTEXTTEST), L"Archive testen");
  EXPECT_EQ(ItemText(dialog.Get(), IDCANCEL), L"  Abbrechen  ");
  EXPECT_EQ(ItemText(dialog.Get(), IDC_CONTEXTCONVERT), kLongText.substr(0, 1023)) << "cut to 1,023 characters";
  // Controls without an entry keep the template's text, including the one whose id
  // another dialog's section names.
  for (const int id : {IDC_CONTEXTEMAILARCOPT, IDC_CONTEXTEXTRACT, IDOK, IDHELP, IDC_CONTEXTMENUITEMS}) {
    EXPECT_EQ(ItemText(dialog.Get(), id), ItemText(untranslated.Get(), id)) << id;
  }
}

TEST_F(DialogTranslation, ALanguageFileWithoutTheDialogLeavesItsTemplateAlone) {
  const OpenDialog untranslated = UntranslatedDialog(L"CENTREDDLG");
  const Geometry before = Measure(untranslated.Get());
  const std::wstring caption = WindowText(untranslated.Get());
  TranslateDialog(untranslated.Get(), L"NOSUCHDIALOG");
  const Geometry after = Measure(untranslated.Get());
  EXPECT_EQ(WindowText(untranslated.Get()), caption);
  EXPECT_TRUE(SameRect(after.window, before.window));
}

// Which "SIZE" values ask for a change, and which leave the dialog exactly as it is.
TEST_F(DialogTranslation, OnlyAPositiveSizeOtherThanHundredByHundredResizes) {
  struct Case {
    const wchar_t* section;
    std::optional<std::pair<int, int>> expected;
  };
  const std::vector<Case> cases = {
      {L"WIDER", std::pair{120, 100}},      {L"HEIGHTONLY", std::pair{100, 120}}, {L"TRAILING", std::pair{120, 90}},
      {L"UNCHANGED", std::nullopt},         {L"NOASTERISK", std::nullopt},        {L"BLANKAFTER", std::nullopt},
      {L"ZEROWIDTH", std::nullopt},         {L"NEGATIVE", std::nullopt},          {L"WORDS", std::nullopt},
      {L"SETUPCONTEXTITEMS", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string name(c.section, c.section + wcslen(c.section));
    const std::optional<SizePercent> size = ReadDialogSize(c.section);
    ASSERT_EQ(size.has_value(), c.expected.has_value()) << name;
    if (size) {
      EXPECT_EQ(size->width, c.expected->first) << name;
      EXPECT_EQ(size->height, c.expected->second) << name;
      continue;
    }
    const OpenDialog dialog = UntranslatedDialog(L"PLAINDLG");
    const Geometry before = Measure(dialog.Get());
    TranslateDialog(dialog.Get(), c.section);
    const Geometry after = Measure(dialog.Get());
    EXPECT_TRUE(SameRect(after.window, before.window)) << name;
    ASSERT_EQ(after.children.size(), before.children.size());
    for (std::size_t i = 0; i < before.children.size(); ++i) {
      EXPECT_TRUE(SameRect(after.children[i], before.children[i])) << name << " child " << i;
    }
  }
}

// 120*100 on the centred and the plain dialog: a fifth wider, every control's position
// and width scaled alike, heights and rows as they were.
TEST_F(DialogTranslation, AWiderSizeScalesTheClientAreaAndEveryControl) {
  for (const bool centred : {false, true}) {
    const wchar_t* name = centred ? L"CENTREDDLG" : L"PLAINDLG";
    SCOPED_TRACE(centred ? "centred" : "plain");
    const OpenDialog dialog = UntranslatedDialog(name);
    const Geometry before = Measure(dialog.Get());
    TranslateDialog(dialog.Get(), L"WIDER");
    const Geometry after = Measure(dialog.Get());

    EXPECT_EQ(WindowText(dialog.Get()), L"Wider") << "the caption of a resized dialog is set too";
    // Sizes are measured with both edges, which may add a pixel.
    EXPECT_NEAR(Width(after.client), Width(before.client) * 120 / 100, 1);
    EXPECT_NEAR(Height(after.client), Height(before.client), 1);
    if (centred) {
      EXPECT_NEAR(CentreX(after.window), CentreX(before.window), 1) << "a centred dialog keeps its centre";
      EXPECT_NEAR(CentreY(after.window), CentreY(before.window), 1);
    } else {
      EXPECT_EQ(after.window.left, before.window.left) << "any other keeps its top-left corner";
      EXPECT_EQ(after.window.top, before.window.top);
    }
    ASSERT_EQ(after.children.size(), before.children.size());
    for (std::size_t i = 0; i < before.children.size(); ++i) {
      const RECT& was = before.children[i];
      const RECT& is = after.children[i];
      EXPECT_NEAR(is.left, was.left * 120 / 100, 1) << "child " << i;
      EXPECT_NEAR(Width(is), Width(was) * 120 / 100, 2) << "child " << i;
      EXPECT_NEAR(is.top, was.top, 1) << "child " << i;
    }
  }
}

TEST_F(DialogTranslation, ADropDownComboKeepsItsListInProportionASimpleOneGetsNoMore) {
  const OpenDialog dialog = UntranslatedDialog(L"PLAINDLG");
  const RECT listBefore = DroppedRect(dialog.Get(), 104);
  const RECT simpleBefore = RectInClient(GetDlgItem(dialog.Get(), 105), dialog.Get());
  TranslateDialog(dialog.Get(), L"TALLER");
  const RECT listAfter = DroppedRect(dialog.Get(), 104);
  const RECT simpleAfter = RectInClient(GetDlgItem(dialog.Get(), 105), dialog.Get());
  ASSERT_GT(Height(listBefore), 40) << "the template gives the list room";
  EXPECT_GE(Height(listAfter), Height(listBefore) * 150 / 100 - 2) << "the list grows with the dialog";
  EXPECT_NEAR(Height(simpleAfter), Height(simpleBefore) * 150 / 100, 3) << "a simple combo box is sized as it is";
}

TEST_F(DialogTranslation, ACentredDialogTooLargeForTheScreenStartsAtTheTopLeft) {
  const OpenDialog centred = UntranslatedDialog(L"CENTREDDLG");
  ASSERT_LT(Width(Measure(centred.Get()).window) * 4, GetSystemMetrics(SM_CXSCREEN) * 3)
      << "four times the dialog must leave its centre position off the screen";
  TranslateDialog(centred.Get(), L"HUGE");
  const Geometry after = Measure(centred.Get());
  EXPECT_EQ(after.window.left, 0);
  EXPECT_EQ(after.window.top, 0);

  const OpenDialog plain = UntranslatedDialog(L"PLAINDLG");
  const RECT before = Measure(plain.Get()).window;
  TranslateDialog(plain.Get(), L"HUGE");
  EXPECT_EQ(Measure(plain.Get()).window.left, before.left) << "a dialog that is not centred does not move";
  EXPECT_EQ(Measure(plain.Get()).window.top, before.top);
}

// The help key is always the common handling's: with a topic it opens the help, without
// one it does nothing; the Help button's command still reaches the dialog.
TEST_F(DialogTranslation, TheHelpKeyIsHandledTheHelpButtonPassesOn) {
  const OpenDialog dialog = UntranslatedDialog(L"PLAINDLG");
  HELPINFO help{};
  help.cbSize = sizeof(help);
  const auto helpKey = reinterpret_cast<LPARAM>(&help);
  EXPECT_TRUE(CommonDialogMessage(dialog.Get(), WM_HELP, 0, helpKey, L"PLAINDLG", nullptr));
  EXPECT_TRUE(CommonDialogMessage(dialog.Get(), WM_HELP, 0, helpKey, L"PLAINDLG", L"HELPContextItems"))
      << "a help file that cannot be opened is no reason to hang or fail";
  EXPECT_FALSE(CommonDialogMessage(dialog.Get(), WM_COMMAND, IDHELP, 0, L"PLAINDLG", L"HELPContextItems"));
  EXPECT_FALSE(CommonDialogMessage(dialog.Get(), WM_COMMAND, IDOK, 0, L"PLAINDLG", nullptr));

  const OpenDialog done(L"DONEDLG", DoneDialogProc);
  EXPECT_EQ(DoneDialogProc(done.Get(), WM_HELP, 0, helpKey), TRUE) << "the completion dialog has no topic";
}

TEST(HelpAddress, PageAnchorAndTableOfContents) {
  const std::wstring file = L"C:\\Program Files\\KalQOX\\kalqox.chm";
  struct Case {
    const wchar_t* topic;
    std::wstring address;
    UINT command;
  };
  const std::vector<Case> cases = {
      {L"", file, HH_DISPLAY_TOC},
      {L"HELPIntegrationSettings", file + L"::/html/HELPIntegrationSettings.htm", HH_DISPLAY_TOPIC},
      {L"HELPContextItems#masks", file + L"::/html/HELPContextItems.htm#masks", HH_DISPLAY_TOPIC},
      {L"HELPpage#part#masks", file + L"::/html/HELPpage#part.htm#masks", HH_DISPLAY_TOPIC},
  };
  for (const Case& c : cases) {
    const HelpRequest request = MakeHelpRequest(file, c.topic);
    EXPECT_EQ(request.address, c.address) << std::wstring(c.topic).size();
    EXPECT_EQ(request.command, c.command);
  }
}

// The short path stands in only for a path the ANSI code page cannot spell, and only
// when the volume has a short name for it. (Wine gives none for such names, so the
// retry itself cannot be shown here.)
TEST(HelpAddress, OnlyAPathBeyondTheAnsiCodePageIsRetriedShort) {
  ScratchFolder folder(L"help");
  const std::wstring plain = folder / L"a folder with a long name";
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(plain + L"\\kalqox.chm", "ITSF"));
  wchar_t shortForm[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW((plain + L"\\kalqox.chm").c_str(), shortForm, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(shortForm), plain + L"\\kalqox.chm") << "the volume gives short names";
  EXPECT_EQ(HelpFileRetryPath(plain + L"\\kalqox.chm"), std::nullopt);

  const std::wstring unspellable = folder / L"\x05E2\x05D6\x05E8\x05D4\\kalqox.chm";
  EXPECT_EQ(GetShortPathNameW(unspellable.c_str(), shortForm, MAX_PATH), 0u);
  EXPECT_EQ(HelpFileRetryPath(unspellable), std::nullopt) << "without a short name there is nothing to retry with";
}

TEST_F(DialogTranslation, LeftToRightLanguagesKeepTheStylesAsTheyAre) {
  const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
  EXPECT_EQ(ExtendedStyle(dialog.Get()) & WS_EX_LAYOUTRTL, 0);
  const HWND masks = GetDlgItem(dialog.Get(), IDC_CONTEXTALWAYSARC);
  SetWindowLongW(masks, GWL_EXSTYLE, ExtendedStyle(masks) | WS_EX_RTLREADING);
  KeepLeftToRightReading(masks);
  EXPECT_NE(ExtendedStyle(masks) & WS_EX_RTLREADING, 0) << "only a right-to-left language removes it";

  MessageBoxSpy spy;
  ShowMessage(dialog.Get(), L"text", L"caption", MB_ICONINFORMATION | MB_YESNO);
  ASSERT_EQ(spy.Boxes().size(), 1u);
  EXPECT_EQ(spy.Boxes()[0].style, static_cast<UINT>(MB_ICONINFORMATION | MB_YESNO));
  EXPECT_EQ(spy.Boxes()[0].owner, dialog.Get());
}

}  // namespace
