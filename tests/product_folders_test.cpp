#include "common/product_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paths.h"
#include "tests/support/registry_override.h"
#include "tests/support/test_registry.h"
#include "tests/support/test_support.h"

TEST(ProductKeyPath, PlacesKeysBelowTheProductKey) {
  struct Case {
    HKEY root;
    std::wstring key;
    std::wstring path;
  };
  const std::vector<Case> cases = {
      {HKEY_CURRENT_USER, L"", L"Software\\KalQOX"},
      {HKEY_CURRENT_USER, L"Setup\\Links", L"Software\\KalQOX\\Setup\\Links"},
      {HKEY_LOCAL_MACHINE, L"Setup", L"Software\\KalQOX\\Setup"},
      {HKEY_LOCAL_MACHINE, L"\\Software\\Classes\\.qox", L"Software\\Classes\\.qox"},
      {HKEY_CLASSES_ROOT, L"Setup", L"Setup"},
      {HKEY_CLASSES_ROOT, L"\\odd", L"\\odd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProductKeyPath(c.root, c.key), c.path);
  }
  const std::wstring longKey(600, L'k');
  EXPECT_EQ(ProductKeyPath(HKEY_CURRENT_USER, longKey), L"Software\\KalQOX\\" + longKey) << "no length limit";
}

class TempFolders : public ::testing::Test {
 protected:
  void SetTempFolderSetting(const std::wstring& value) {
    ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\KalQOX\\Paths", L"TempFolder", value));
  }

  RegistryOverride registry;
};

TEST_F(TempFolders, ProductTempFolderFollowsAnExistingSetting) {
  std::wstring system;
  SystemTempFolder(system);
  ASSERT_FALSE(system.empty());
  EXPECT_EQ(LastCharOf(system), L'\\');
  ASSERT_TRUE(IsDirectoryAttr(GetAttributes(system)));

  std::wstring folder;
  ProductTempFolder(Settings(), folder);
  EXPECT_EQ(folder, system) << "no setting";

  ASSERT_TRUE(CreateFolder(system + L"qoxwork"));
  SetTempFolderSetting(L"%TEMP%\\qoxwork");
  ProductTempFolder(Settings(), folder);
  EXPECT_EQ(folder, system + L"qoxwork\\");

  SetTempFolderSetting(L"%TEMP%\\qox-missing");
  ProductTempFolder(Settings(), folder);
  EXPECT_EQ(folder, system);

  SetTempFolderSetting(L"%TEMP%\\qoxwork\\");
  WebViewDataFolder(Settings(), folder);
  EXPECT_EQ(folder, system + L"qoxwork\\KalQOX.exe.WebView2");
  RemoveFolder(system + L"qoxwork");
}
