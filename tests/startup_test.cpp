#include "uninstall/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dialog_common.h"
#include "common/paths.h"
#include "common/product_folders.h"
#include "common/system.h"
#include "tests/support/registry_override.h"
#include "tests/support/test_support.h"
#include "uninstall/app_state.h"

TEST(ReadEnvironmentVariable, ReadsValuesOfAnyLength) {
  for (std::size_t length : {1u, 259u, 260u, 261u, 5000u}) {
    const std::wstring text(length, L'v');
    ScopedEnvironmentVariable variable(L"QOXTESTVAR", text.c_str());
    std::wstring value;
    EXPECT_TRUE(ReadEnvironmentVariable(L"QOXTESTVAR", value)) << length;
    EXPECT_EQ(value, text) << length;
  }
  std::wstring untouched = L"before";
  ScopedEnvironmentVariable empty(L"QOXTESTEMPTY", L"");
  EXPECT_FALSE(ReadEnvironmentVariable(L"QOXTESTEMPTY", untouched));
  EXPECT_FALSE(ReadEnvironmentVariable(L"QOX_TEST_NOT_SET", untouched));
  EXPECT_EQ(untouched, L"before");
}

TEST(LoadSystemLibrary, LoadsFromTheSystemFolderOnly) {
  const UniqueModule richEdit = LoadSystemLibrary(L"riched20.dll");
  ASSERT_TRUE(richEdit.IsValid());
  wchar_t loadedFrom[MAX_PATH] = {};
  GetModuleFileNameW(richEdit.Get(), loadedFrom, MAX_PATH);
  wchar_t systemFolder[MAX_PATH] = {};
  GetSystemDirectoryW(systemFolder, MAX_PATH);
  EXPECT_EQ(CompareStringOrdinal(GetFolderPart(loadedFrom).c_str(), -1, (std::wstring(systemFolder) + L"\\").c_str(),
                                 -1, TRUE),
            CSTR_EQUAL)
      << loadedFrom;
  EXPECT_FALSE(LoadSystemLibrary(L"qox-no-such-library.dll").IsValid());
}

TEST(DialogFontHeight, ScalesTwelvePointsWithTheScreen) {
  struct Case {
    int dpi;
    int height;
  };
  for (const Case& c : std::vector<Case>{{96, -12}, {120, -15}, {144, -18}, {168, -21}, {100, -12}}) {
    EXPECT_EQ(DialogFontHeightForDpi(c.dpi), c.height) << c.dpi;
  }
}

class CopyFromSetupSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateFolder(install.Path() + L"\\KalQOX"));
    installFolder = install.Path() + L"\\KalQOX";
    ASSERT_TRUE(GetCurrentFolder(previousFolder));
    ASSERT_TRUE(SetCurrentFolder(installFolder));
    ASSERT_TRUE(WriteWholeFile(download / L"kalqox.ini", "portable"));
  }
  void TearDown() override { SetCurrentFolder(previousFolder); }

  void PointSettingsFolderAt(const std::wstring& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KalQOX\\Paths", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  RegistryOverride registry;
  ScratchFolder install{L"install"};
  ScratchFolder download{L"download"};
  std::wstring installFolder;
  std::wstring previousFolder;
};

TEST_F(CopyFromSetupSourceTest, CopiesTheFileBesideTheArchiveIntoTheWorkingFolder) {
  ScopedEnvironmentVariable sfxname(L"sfxname", (download / L"kalqox-setup.exe").c_str());
  EXPECT_TRUE(CopyFromSetupSource(L"kalqox.ini"));
  EXPECT_EQ(ReadWholeFile(installFolder + L"\\kalqox.ini"), "portable");
}

TEST_F(CopyFromSetupSourceTest, NothingToDoWithoutTheVariable) {
  ScopedEnvironmentVariable sfxname(L"sfxname", nullptr);
  EXPECT_TRUE(CopyFromSetupSource(L"kalqox.ini"));
  EXPECT_FALSE(FileExists(installFolder + L"\\kalqox.ini"));
}

TEST_F(CopyFromSetupSourceTest, AMissingSourceIsReported) {
  ScopedEnvironmentVariable sfxname(L"sfxname", (install / L"elsewhere\\kalqox-setup.exe").c_str());
  EXPECT_FALSE(CopyFromSetupSource(L"kalqox.ini"));
  EXPECT_FALSE(FileExists(installFolder + L"\\kalqox.ini"));
}

TEST_F(CopyFromSetupSourceTest, AnInstalledSettingsFileIsKept) {
  ScratchFolder settings(L"settings");
  ASSERT_TRUE(WriteWholeFile(settings / L"kalqox.ini", "installed"));
  PointSettingsFolderAt(settings.Path());
  ScopedEnvironmentVariable sfxname(L"sfxname", (download / L"kalqox-setup.exe").c_str());
  EXPECT_TRUE(CopyFromSetupSource(L"kalqox.ini"));
  EXPECT_FALSE(FileExists(installFolder + L"\\kalqox.ini"));
  EXPECT_EQ(ReadWholeFile(settings / L"kalqox.ini"), "installed");
}

TEST_F(CopyFromSetupSourceTest, AnExistingFileInTheWorkingFolderIsNotOverwritten) {
  // The settings folder is elsewhere, so the test in the settings folder does not see it.
  ScratchFolder settings(L"settings-empty");
  PointSettingsFolderAt(settings.Path());
  ASSERT_TRUE(WriteWholeFile(installFolder + L"\\kalqox.ini", "local"));
  ScopedEnvironmentVariable sfxname(L"sfxname", (download / L"kalqox-setup.exe").c_str());
  EXPECT_TRUE(CopyFromSetupSource(L"kalqox.ini"));
  EXPECT_EQ(ReadWholeFile(installFolder + L"\\kalqox.ini"), "local");
}

TEST_F(CopyFromSetupSourceTest, SettingsFolderPrefersTheStoredThenTheUserFolder) {
  std::wstring programFolder = GetModulePath();
  RemoveNamePart(programFolder);
  std::wstring userFolder;
  const bool userFolderExisted = UserProductFolder(userFolder);
  ASSERT_FALSE(userFolder.empty());
  ASSERT_FALSE(userFolderExisted) << "a fresh prefix has no product folder";

  std::wstring folder;
  PointSettingsFolderAt(install / L"missing");
  SettingsFolder(folder);
  EXPECT_EQ(folder, programFolder) << "a stored folder that does not exist is passed over";

  ASSERT_TRUE(CreateFolder(userFolder));
  SettingsFolder(folder);
  EXPECT_EQ(folder, userFolder);

  PointSettingsFolderAt(installFolder);
  SettingsFolder(folder);
  EXPECT_EQ(folder, installFolder);
  RemoveFolder(userFolder);
}

// Last in this program: it changes how the process loads libraries.
TEST(HardenDllSearch, ALibraryPlantedInTheCurrentFolderIsNotLoaded) {
  const std::wstring planted = BuildFileFromEnvironment("QOX_PLANT_DLL");
  ASSERT_FALSE(planted.empty()) << "QOX_PLANT_DLL is not set";

  ScratchFolder downloads(L"downloads");
  ASSERT_TRUE(CopyFileW(planted.c_str(), (downloads / L"qoxplant.dll").c_str(), FALSE));
  std::wstring previous;
  ASSERT_TRUE(GetCurrentFolder(previous));
  ASSERT_TRUE(SetCurrentFolder(downloads.Path()));
  {
    UniqueModule before(LoadLibraryW(L"qoxplant.dll"));
    ASSERT_TRUE(before.IsValid()) << "the plain search order reaches the current folder";
  }
  HardenDllSearch();
  UniqueModule after(LoadLibraryW(L"qoxplant.dll"));
  EXPECT_FALSE(after.IsValid());
  EXPECT_TRUE(LoadSystemLibrary(L"riched20.dll").IsValid());
  SetCurrentFolder(previous);
}
