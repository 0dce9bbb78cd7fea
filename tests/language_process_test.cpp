// The process-wide language layer as the program uses it: beside this test lie the
// fixture "uninstall.lng" (a few strings, direction LTR) and a right-to-left language
// module "qoxlng.dll" (a Hebrew string table without the home page address, and the
// "RTL" dialog resource). The file is loaded once for the whole program, and the tests
// run in the order written: the last one frees the language module.
#include <gtest/gtest.h>

#include <string>

#include "common/language.h"
#include "common/paths.h"
#include "resources/resource_ids.h"

namespace {

std::wstring OwnString(int id) {
  wchar_t buffer[1024] = {};
  LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, 1024);
  return buffer;
}

class ProcessLanguage : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FileExists(GetModuleSibling(L"qoxlng.dll")));
    ASSERT_TRUE(FileExists(GetModuleSibling(L"uninstall.lng")));
    LoadLanguageModule(GetModuleHandleW(nullptr));
    LoadLanguageFile(L"uninstall.lng");
  }
};

TEST_F(ProcessLanguage, TextsComeFromTheFileThenTheModuleThenTheProgram) {
  ASSERT_NE(ResourceModule(), ProgramModule());
  EXPECT_TRUE(HasLanguageEntries());
  // In the file (and in the module, which must not win).
  EXPECT_STREQ(LocalText(IDS_UNINSTALLQOX), L"Uninstall KalQOX (language file)");
  // Only in the module.
  EXPECT_STREQ(LocalText(IDS_UNINSTALLCOMPLETED),
               L"KalQOX \x05D4\x05D5\x05E1\x05E8\x05D4 \x05DE\x05D4\x05DE\x05D7\x05E9\x05D1 \x05E9\x05DC\x05DA.");
  // In neither: the program's own.
  EXPECT_EQ(LocalText(IDS_HOMEURL), OwnString(IDS_HOMEURL));
  EXPECT_STREQ(LocalText(4242), L"");
}

TEST_F(ProcessLanguage, TranslatedMessageFormatsAreCheckedBeforeUse) {
  EXPECT_EQ(FormatLocalText(IDS_CANNOTOPENLIST, L"Uninstall.lst"),
            L"The list Uninstall.lst is missing (language file).");
  // The file's format asks for two texts: the program's own format is used instead.
  const std::wstring message = FormatLocalText(IDS_UNINSTALLSHOULDDELETE, L"C:\\KalQOX\\uninstall.exe");
  EXPECT_EQ(message.rfind(L"The program file C:\\KalQOX\\uninstall.exe could not be deleted.", 0), 0u) << message;
}

TEST_F(ProcessLanguage, DialogEntriesAreFoundByTheirFullKeys) {
  wchar_t text[64] = {};
  EXPECT_TRUE(FindLanguageText("$DONEDLG:CAPTION", text, std::size(text)));
  EXPECT_STREQ(text, L"Setup complete (language file)");
  EXPECT_TRUE(FindLanguageText("$DONEDLG:CAPTION", text, 6));
  EXPECT_STREQ(text, L"Setup");
  EXPECT_FALSE(FindLanguageText("$SETUPDLG:CAPTION", text, std::size(text)));
  EXPECT_STREQ(text, L"");
  EXPECT_STREQ(StringKey(IDS_CANNOTOPENLIST), "s:IDS_CANNOTOPENLIST");
}

TEST_F(ProcessLanguage, TheModulesRtlDialogForcesRightToLeftLayout) {
  // The file's last direction line says LTR; the module's "RTL" dialog overrides it.
  EXPECT_TRUE(IsRightToLeft());
  DWORD layout = 0;
  ASSERT_TRUE(GetProcessDefaultLayout(&layout));
  EXPECT_EQ(layout, static_cast<DWORD>(LAYOUT_RTL));
  // Windows created from now on are mirrored without asking for it.
  HWND window = CreateWindowExW(0, L"STATIC", L"mirrored", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  DestroyWindow(window);
}

// Keep this test last: it frees the language module for the rest of the program.
TEST_F(ProcessLanguage, AfterFreeingTheModuleTheProgramsOwnStringsServe) {
  FreeLanguageModule();
  EXPECT_EQ(ResourceModule(), ProgramModule());
  EXPECT_EQ(LocalText(IDS_UNINSTALLCOMPLETED), OwnString(IDS_UNINSTALLCOMPLETED));
  EXPECT_STREQ(LocalText(IDS_UNINSTALLQOX), L"Uninstall KalQOX (language file)");
  FreeLanguageModule();
  EXPECT_EQ(ResourceModule(), ProgramModule());
}

}  // namespace
