// Shortcut names from a translation. The process-wide language file "uninstall.lng" is
// read once, from beside the program, so this program writes one there, loads it and
// removes it again. Its names try to leave the program group and the program folder;
// the program's own names must stand in for them, while a plain translated name and
// the translated description are used.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/language.h"
#include "common/paths.h"
#include "common/win_handles.h"
#include "integration/shortcuts.h"
#include "resources/resource_ids.h"
#include "tests/shortcut_checks.h"
#include "tests/support/test_support.h"

namespace {

// Backslashes are doubled: the language file reads "\\" as one.
constexpr char kLanguageFile[] =
    "A translation that reaches for other folders.\r\n"
    "***messages***\r\n"
    ":STRINGS\r\n"
    "IDS_KALQOXHELP ..\\\\..\\\\Help outside\r\n"
    "IDS_QOXHELP Konsolen-Handbuch\r\n"
    "IDS_WHATSNEW C:\\\\users\\\\Public\\\\Desktop\\\\Neu\r\n"
    "IDS_WHATSNEWNAME ../outside.txt\r\n"
    "IDS_KALQOXDESC Archive anlegen und entpacken\r\n";

// Beside the folder of this program.
std::wstring OutsideFile() {
  std::wstring programFolder = GetModulePath();
  RemoveNamePart(programFolder);
  SetNamePart(programFolder, L"outside.txt");
  return programFolder;
}

}  // namespace

class TranslatedShortcutNames : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring file = ProgramFile(L"uninstall.lng");
    ASSERT_TRUE(WriteWholeFile(file, kLanguageFile));
    LoadLanguageFile(L"uninstall.lng");
    DeleteFileW(file.c_str());
  }

  void SetUp() override { RemoveAllProductShortcuts(); }
  void TearDown() override {
    RemoveAllProductShortcuts();
    DeleteFileW(OutsideFile().c_str());
  }

  ComApartment com;
  ProgramFileStubs stubs{{L"KalQOX.exe", L"KalQOX.chm", L"Qox.txt", OwnString(IDS_WHATSNEWNAME)}};
  const SpecialFolders folders = ExpectedFolders();
};

TEST_F(TranslatedShortcutNames, NamesThatAreNotPlainFallBackToTheProgramsOwn) {
  ASSERT_STREQ(LocalText(IDS_QOXHELP), L"Konsolen-Handbuch") << "the language file was not read";
  // Were the translated target name used, this file would be found and linked.
  ASSERT_TRUE(WriteWholeFile(OutsideFile(), "outside"));

  EXPECT_TRUE(UpdateShortcuts(Settings(), IntegrationOptions{.Programs = true}, L""));

  const std::wstring group = folders.userPrograms + L"\\KalQOX";
  const std::wstring help = OwnString(IDS_KALQOXHELP) + L".lnk";
  const std::wstring whatsNew = OwnString(IDS_WHATSNEW) + L".lnk";
  EXPECT_EQ(FolderEntries(group), (std::set<std::wstring>{L"KalQOX.lnk", help, L"Konsolen-Handbuch.lnk", whatsNew}));
  const std::optional<Shortcut> whatsNewShortcut = ReadShortcut(group + L"\\" + whatsNew);
  ASSERT_TRUE(whatsNewShortcut);
  EXPECT_EQ(whatsNewShortcut->target, ProgramFile(OwnString(IDS_WHATSNEWNAME)));
  EXPECT_EQ(whatsNewShortcut->description, L"Archive anlegen und entpacken");
  EXPECT_FALSE(PathExists(folders.userStartMenu + L"\\Help outside.lnk"));
  EXPECT_FALSE(PathExists(folders.commonDesktop + L"\\Neu.lnk"));
}
