// The context-menu items dialog, with the settings in a portable settings file beside
// the program (its own folder), so that what OK flushes and what Cancel leaves alone can
// be read from the file. ctest runs it in a Windows 10 prefix and in one answering
// Windows 11; the two runs take turns, as they share the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/settings_store.h"
#include "integration/win_version.h"
#include "resources/resource_ids.h"
#include "tests/dialogs/dialog_checks.h"
#include "tests/support/test_support.h"
#include "uninstall/context_items_dialog.h"

namespace {

bool ExpectWindows11() {
  const char* value = std::getenv("QOX_EXPECT_WINDOWS11");
  return value != nullptr && std::string(value) == "1";
}

std::wstring SettingsFile() { return GetModuleSibling(L"KalQOX.ini"); }

// The store looks for its file once, at its first use: the file is laid out before.
class PortableEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(IsWindows11OrLater(), ExpectWindows11()) << "the prefix is not what ctest said";
    ASSERT_TRUE(WriteWholeFile(SettingsFile(), "[KalQOX]\r\nHKCU\\Setup\\ShellExt=1\r\n"));
    ASSERT_TRUE(Settings().IsPortable());
  }
};

const testing::Environment* const portableEnvironment = testing::AddGlobalTestEnvironment(new PortableEnvironment);

constexpr DWORD kMissing = 4242;

DWORD Item(const wchar_t* name) { return Settings().ReadDword(kMenuItemsKey, name, kMissing); }
DWORD TopItem(const wchar_t* name) { return Settings().ReadDword(kTopMenuItemsKey, name, kMissing); }

std::wstring AlwaysArc() {
  std::wstring masks;
  Settings().ReadString(kMenuItemsKey, kAlwaysArcValue, masks, L"<missing>");
  return masks;
}

// The file as the shell extension would read it.
std::wstring FileText() {
  const std::optional<std::string> bytes = ReadWholeFile(SettingsFile());
  return bytes ? DecodeSettingsText(*bytes) : std::wstring();
}

// Nothing stored for either table, in memory and in the file.
void ForgetMenuItems() {
  EXPECT_TRUE(Settings().DeleteTree(HKEY_CURRENT_USER, RegistryView::Default, kMenuItemsKey).Ok());
  EXPECT_TRUE(Settings().DeleteTree(HKEY_CURRENT_USER, RegistryView::Default, kTopMenuItemsKey).Ok());
  ASSERT_TRUE(Settings().Flush().Succeeded());
}

class ContextItems : public testing::Test {
 protected:
  void SetUp() override { ForgetMenuItems(); }

  DialogPrerequisites prerequisites;
};

// The classic form: every item, no top-level box, and the top-level values untouched.
TEST_F(ContextItems, TheClassicFormShowsTheItemsOnly) {
  std::vector<LPARAM> classicRequests = {1};
  if (!ExpectWindows11()) classicRequests.push_back(0);  // older systems have no other form
  for (const LPARAM request : classicRequests) {
    ForgetMenuItems();
    EXPECT_TRUE(Settings().WriteDword(kTopMenuItemsKey, L"ExtrHere", 1).Ok());
    EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"Test", 1).Ok());
    EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"EmailArc", 1).Ok());
    EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"ExtrTo", 0).Ok());
    EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"SFXNetwork", 0).Ok());

    const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, request);
    ASSERT_NE(dialog.Get(), nullptr);
    for (const TopMenuItem& row : TopMenuItems) EXPECT_FALSE(IsItemShown(dialog.Get(), row.checkBoxId));
    for (const ContextMenuItem& row : ContextMenuItems) EXPECT_TRUE(IsItemShown(dialog.Get(), row.checkBoxId));
    EXPECT_TRUE(IsTicked(dialog.Get(), IDC_CONTEXTTEST));
    EXPECT_TRUE(IsTicked(dialog.Get(), IDC_CONTEXTEMAILARC));
    EXPECT_FALSE(IsTicked(dialog.Get(), IDC_CONTEXTEXTRACTTO));
    EXPECT_TRUE(IsTicked(dialog.Get(), IDC_CONTEXTNEWQOX)) << "the New menu templates are on by default";
    EXPECT_TRUE(IsTicked(dialog.Get(), IDC_CONTEXTNEWZIP));

    dialog.Click(IDC_CONTEXTTEST);
    dialog.Click(IDC_CONTEXTSFXNETWORK);
    dialog.Command(IDOK);

    EXPECT_EQ(Item(L"Test"), 0u);
    EXPECT_EQ(Item(L"SFXNetwork"), 1u);
    EXPECT_EQ(Item(L"EmailArc"), 1u);
    for (const ContextMenuItem& row : ContextMenuItems) EXPECT_NE(Item(row.valueName), kMissing) << "all are stored";
    EXPECT_EQ(TopItem(L"ExtrHere"), 1u);
    for (const TopMenuItem& row : TopMenuItems) {
      if (std::wstring(row.valueName) != L"ExtrHere") {
        EXPECT_EQ(TopItem(row.valueName), kMissing);
      }
    }
    EXPECT_NE(FileText().find(L"HKCU\\Setup\\MenuItems\\Test=0\r\n"), std::wstring::npos) << "OK flushes the file";
  }
}

// Of consecutive top items of one group only the first stored as ticked is shown
// ticked, and OK stores the others as clear. Items that the Windows 11 menu lacks are
// hidden but keep their values.
TEST_F(ContextItems, TheWindows11FormShowsOneTopItemPerGroup) {
  if (!ExpectWindows11()) GTEST_SKIP() << "the Windows 11 form needs Windows 11";
  for (const wchar_t* name : {L"ExtrTo", L"ExtrHere", L"ExtrSep", L"AddArc", L"AddTo"}) {
    EXPECT_TRUE(Settings().WriteDword(kTopMenuItemsKey, name, 1).Ok());
  }
  EXPECT_TRUE(Settings().WriteDword(kTopMenuItemsKey, L"Extr", 0).Ok());
  EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"EmailArc", 1).Ok());
  EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"EmailOpt", 0).Ok());

  const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 0);
  ASSERT_NE(dialog.Get(), nullptr);
  for (const TopMenuItem& row : TopMenuItems) EXPECT_TRUE(IsItemShown(dialog.Get(), row.checkBoxId));
  std::vector<int> hidden;
  for (const ContextMenuItem& row : ContextMenuItems) {
    if (!IsItemShown(dialog.Get(), row.checkBoxId)) hidden.push_back(row.checkBoxId);
  }
  EXPECT_EQ(hidden, (std::vector<int>{IDC_CONTEXTEMAILARC, IDC_CONTEXTEMAILARCOPT}));

  const std::vector<std::pair<int, bool>> shown = {
      {IDC_CONTEXTTOPEXTRACT, false},         {IDC_CONTEXTTOPEXTRACTTO, true}, {IDC_CONTEXTTOPEXTRACTHERE, false},
      {IDC_CONTEXTTOPEXTRACTSEPARATE, false}, {IDC_CONTEXTTOPADDARC, true},    {IDC_CONTEXTTOPADD, false}};
  for (const auto& [id, ticked] : shown) EXPECT_EQ(IsTicked(dialog.Get(), id), ticked) << id;

  dialog.Command(IDOK);
  for (const auto& [name, value] : {std::pair{L"Extr", 0u}, std::pair{L"ExtrTo", 1u}, std::pair{L"ExtrHere", 0u},
                                    std::pair{L"ExtrSep", 0u}, std::pair{L"AddArc", 1u}, std::pair{L"AddTo", 0u}}) {
    EXPECT_EQ(TopItem(name), value) << std::string(name, name + wcslen(name));
  }
  EXPECT_EQ(Item(L"EmailArc"), 1u) << "a hidden item keeps its value";
  EXPECT_EQ(Item(L"EmailOpt"), 0u);
}

TEST_F(ContextItems, TheMasksDefaultOnlyWhenNoneAreStored) {
  {
    const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
    EXPECT_EQ(ItemText(dialog.Get(), IDC_CONTEXTALWAYSARC), L"*.iso");
    SetDlgItemTextW(dialog.Get(), IDC_CONTEXTALWAYSARC, L"");
    dialog.Command(IDOK);
  }
  EXPECT_EQ(AlwaysArc(), L"") << "a cleared box stores an empty text";
  {
    const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
    EXPECT_EQ(ItemText(dialog.Get(), IDC_CONTEXTALWAYSARC), L"") << "an empty text is not missing";
  }
  // What the box can hold is what OK can store.
  EXPECT_TRUE(Settings().WriteString(kMenuItemsKey, kAlwaysArcValue, std::wstring(1500, L'm')).Ok());
  const OpenDialog dialog(L"SETUPCONTEXTITEMS", ContextItemsDialogProc, 1);
  EXPECT_EQ(ItemText(dialog.Get(), IDC_CONTEXTALWAYSARC), std::wstring(1023, L'm'));
  EXPECT_EQ(SendDlgItemMessageW(dialog.Get(), IDC_CONTEXTALWAYSARC, EM_GETLIMITTEXT, 0, 0), 1023);
}

// Through the setup dialog's way of running it: Cancel ends with 0 and writes nothing,
// not even to the portable file; OK ends with 1.
TEST_F(ContextItems, CancelLeavesTheSettingsFileAsItWas) {
  EXPECT_TRUE(Settings().WriteDword(kMenuItemsKey, L"Test", 1).Ok());
  ASSERT_TRUE(Settings().Flush().Succeeded());
  const std::optional<std::string> before = ReadWholeFile(SettingsFile());
  ASSERT_TRUE(before.has_value());
  const auto changeEverything = [](HWND dialog) {
    for (const ContextMenuItem& row : ContextMenuItems) SendDlgItemMessageW(dialog, row.checkBoxId, BM_CLICK, 0, 0);
    SetDlgItemTextW(dialog, IDC_CONTEXTALWAYSARC, L"*.img");
  };
  {
    const ModalWatcher user(ModalWatcher::Kind::Dialogs, [&](HWND dialog) {
      changeEverything(dialog);
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(ShowContextItemsDialog(nullptr, ContextItemsForm::Classic), 0);
    EXPECT_EQ(user.Shown(), 1);
  }
  EXPECT_EQ(ReadWholeFile(SettingsFile()), before);
  EXPECT_EQ(Item(L"Test"), 1u);
  EXPECT_EQ(Item(L"ExtrTo"), kMissing);
  EXPECT_EQ(AlwaysArc(), L"<missing>");

  const ModalWatcher user(ModalWatcher::Kind::Dialogs, [&](HWND dialog) {
    changeEverything(dialog);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(ShowContextItemsDialog(nullptr, ContextItemsForm::Classic), 1);
  EXPECT_EQ(Item(L"Test"), 0u);
  EXPECT_EQ(AlwaysArc(), L"*.img");
  EXPECT_NE(ReadWholeFile(SettingsFile()), before);
}

}  // namespace
