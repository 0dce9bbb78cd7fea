// Shortcuts with the integration switch off. The process-wide settings store reads the
// portable "KalQOX.ini" beside the program once, on first use, so this program writes
// the file before anything asks the store and removes it at the end. The file also
// turns saving off, so that the store does not write it back as the process ends.
#include <gtest/gtest.h>

#include <string>

#include "common/paths.h"
#include "common/settings_store.h"
#include "common/win_handles.h"
#include "integration/shortcuts.h"
#include "resources/resource_ids.h"
#include "tests/shortcut_checks.h"
#include "tests/support/test_support.h"

namespace {

std::wstring SettingsFile() { return ProgramFile(L"KalQOX.ini"); }

}  // namespace

class IntegrationSwitchOff : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(WriteWholeFile(SettingsFile(), "Global\\Integration=0\r\nGlobal\\SaveSettings=0\r\n"));
  }
  static void TearDownTestSuite() { DeleteFileW(SettingsFile().c_str()); }

  void SetUp() override { ASSERT_FALSE(Settings().IntegrationSwitch()) << "the settings file was not read"; }
  void TearDown() override { RemoveAllProductShortcuts(); }

  ComApartment com;
  ProgramFileStubs stubs{{L"KalQOX.exe", L"KalQOX.chm", L"Qox.txt", OwnString(IDS_WHATSNEWNAME)}};
  const SpecialFolders folders = ExpectedFolders();
};

TEST_F(IntegrationSwitchOff, NoShortcutIsCreatedOrDeleted) {
  const Shortcut users{.target = ProgramFile(L"Qox.txt"), .description = L"the user's own"};
  const std::wstring userLink = folders.userDesktop + L"\\KalQOX.lnk";
  const std::wstring startLink = folders.commonStartMenu + L"\\KalQOX.lnk";
  const std::wstring userGroup = folders.userPrograms + L"\\KalQOX";
  ASSERT_TRUE(WriteShortcut(userLink, users));
  ASSERT_TRUE(WriteShortcut(startLink, users));
  ASSERT_TRUE(CreateDirectoryW(userGroup.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(userGroup + L"\\stray.txt", "stray"));

  IntegrationOptions everything;
  everything.Desktop = everything.StartMenu = everything.Programs = true;
  EXPECT_TRUE(UpdateShortcuts(Settings(), everything, L""));
  EXPECT_EQ(ReadShortcut(userLink), users);
  EXPECT_EQ(ReadShortcut(startLink), users);
  EXPECT_EQ(FolderEntries(userGroup), std::set<std::wstring>{L"stray.txt"});
  EXPECT_FALSE(PathExists(folders.commonPrograms + L"\\KalQOX"));

  EXPECT_TRUE(UpdateShortcuts(Settings(), IntegrationOptions{}, L""));
  EXPECT_TRUE(PathExists(userLink));
  EXPECT_TRUE(PathExists(startLink));
  EXPECT_EQ(FolderEntries(userGroup), std::set<std::wstring>{L"stray.txt"});
}
