// The whole product as its users meet it: the real uninstall.exe set up and removed in
// a fake installation folder. ctest runs each test in a prefix of its own.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/language_table.h"
#include "common/paths.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/test_registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

const std::wstring kFolder = L"C:\\Program Files\\KalQOX";
const std::wstring kProgram = kFolder + L"\\uninstall.exe";

std::wstring Narrow(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? Narrow(value) : L"";
}

const wchar_t* const kUninstallEntry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KalQOX archiver";

// Parent keys that the product creates and Windows itself would already have, so a
// fresh prefix keeps them, empty, after the removal.
const std::set<std::wstring> kEmptyParentsAllowed = {
    L"HKLM\\Software\\Classes\\Drive\\shellex\\DragDropHandlers",
    L"HKLM\\Software\\Classes\\exefile\\shellex\\PropertySheetHandlers",
    L"HKLM\\Software\\Classes\\folder\\shellex\\DragDropHandlers",
    L"HKLM\\Software\\RegisteredApplications",
};

}  // namespace

// The product's shortcut on the user's desktop or on the all-users one.
std::wstring DesktopShortcut(int folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) return L"";
  return std::wstring(path) + L"\\KalQOX.lnk";
}

class Product : public ::testing::Test {
 protected:
  void SetUp() override { Install(); }

  void Install() {
    CreateDirectoryW(kFolder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(BuiltProgramPath().c_str(), kProgram.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(BuildFileFromEnvironment("QOX_FAKE_INSTALLER").c_str(),
                          (kFolder + L"\\QoxExtInstaller.exe").c_str(), FALSE));
    for (const wchar_t* stub : {L"KalQOX.exe", L"qoxext.dll", L"qoxext32.dll", L"QoxExtPackage.msix", L"KalQOX.chm",
                                L"Qox.txt", L"WhatsNew.txt"}) {
      ASSERT_TRUE(WriteWholeFile(kFolder + L"\\" + stub, "stub"));
    }
    ASSERT_TRUE(
        WriteWholeFile(kFolder + L"\\Uninstall.lst",
                       "KalQOX.exe\r\nqoxext.dll\r\nqoxext32.dll\r\nQoxExtPackage.msix\r\nQoxExtInstaller.exe\r\n"
                       "QoxExtInstaller.log\r\nKalQOX.chm\r\nQox.txt\r\nWhatsNew.txt\r\nqoxnew.dat\r\nzipnew.dat\r\n"
                       "uninstall.lng\r\nKalQOX.ini\r\nuninstall.exe\r\nUninstall.lst\r\n"));
  }

  ProgramRun Run(const std::wstring& arguments) {
    ChildProgram child(kProgram, arguments, kFolder);
    return child.Wait(120s);
  }

  std::vector<std::string> InstallerRuns() {
    std::vector<std::string> lines;
    const auto log = ReadWholeFile(kFolder + L"\\QoxExtInstaller.log");
    std::size_t start = 0;
    for (std::size_t end; log && (end = log->find("\r\n", start)) != std::string::npos; start = end + 2) {
      if (log->compare(start, 6, "start ") == 0) lines.push_back(log->substr(start + 6, end - start - 6));
    }
    return lines;
  }
};

TEST_F(Product, SetupThenUninstallLeavesTheMachineAsItWas) {
  const RegistrySnapshot before = TakeRegistrySnapshot();
  const ProgramRun setup = Run(L"/setup /s /initA1111111111111111111D1M1P1S1");
  ASSERT_TRUE(setup.finished);
  ASSERT_EQ(setup.exitCode, 0u);
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, L".zip", L""), L"KalQOX.ZIP");
  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, L".tgz", L""), L"KalQOX");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallEntry, L"UninstallString"), kProgram);
  EXPECT_TRUE(FileExists(L"C:\\users\\Public\\Desktop\\KalQOX.lnk"));

  const ProgramRun removal = Run(L"/s");
  ASSERT_TRUE(removal.finished);
  EXPECT_EQ(removal.exitCode, 0u);
  EXPECT_TRUE(WaitUntilGone(kFolder)) << "the self-removal script takes the folder";
  EXPECT_FALSE(FileExists(L"C:\\users\\Public\\Desktop\\KalQOX.lnk"));
  EXPECT_FALSE(FileExists(L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\KalQOX.lnk"));

  const RegistryDifference difference = CompareRegistrySnapshots(before, TakeRegistrySnapshot());
  for (const std::wstring& change : difference.changes) ADD_FAILURE() << std::string(change.begin(), change.end());
  for (const std::wstring& key : difference.addedEmptyKeys) {
    std::printf("empty parent key left: %s\n", std::string(key.begin(), key.end()).c_str());
    EXPECT_EQ(kEmptyParentsAllowed.count(key), 1u) << std::string(key.begin(), key.end());
  }
}

// Other programs' and other accounts' registrations come back exactly: for each
// starting state, setup with every option and then uninstall leave both registry views
// as they were, but for what another program added in between, which stays; and no
// shortcut of the product stays on either desktop.
TEST_F(Product, OtherRegistrationsComeBackExactly) {
  const auto setClass = [](const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + key, name, value));
  };
  const std::wstring memory = L"Software\\KalQOX\\Setup\\";
  struct StartingState {
    const char* name;
    std::function<void()> beforeSetup;
    std::function<void()> betweenRuns;  // another program or account, after setup
    std::vector<std::wstring> staying;  // what that left, as the snapshots name it
  };
  const std::vector<StartingState> states = {
      {"a stock .zip without a template",
       [&] {
         setClass(L"CompressedFolder", L"", L"Compressed (zipped) Folder");
         setClass(L".zip", L"", L"CompressedFolder");
       },
       [] {},
       {}},
      {"a .zip template with Data and ItemName",
       [&] {
         const BYTE data[] = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zip\\ShellNew", L"Data", REG_BINARY, data,
                                   sizeof(data)),
                   ERROR_SUCCESS);
         const wchar_t item[] = L"@%SystemRoot%\\system32\\zipfldr.dll,-10194";
         ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zip\\ShellNew", L"ItemName", REG_EXPAND_SZ,
                                   item, sizeof(item)),
                   ERROR_SUCCESS);
       },
       [] {},
       {}},
      {".7z, .tgz and .rev owned by another program",
       [&] {
         for (const wchar_t* type : {L"Other.7z", L"Other.Tgz", L"Other.Rev"}) setClass(type, L"", L"another type");
         setClass(L".7z", L"", L"Other.7z");
         setClass(L".tgz", L"", L"Other.Tgz");
         setClass(L".rev", L"", L"Other.Rev");
       },
       [] {},
       {}},
      {".zst given values by another program after setup",
       [] {},
       [&] {
         setClass(L".zst", L"PerceivedType", L"compressed");
         setClass(L".zst\\OpenWithProgids", L"Other.Zst", L"");
       },
       {L"Software\\Classes\\.zst : PerceivedType", L"Software\\Classes\\.zst\\OpenWithProgids : Other.Zst"}},
      {"the user's own .zip class",
       [] { ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\Classes\\.zip", L"", L"Users.Zip")); },
       [] {
         EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zip", L""), L"KalQOX.ZIP");
         EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, L"Software\\Classes\\.zip", L""), L"Users.Zip");
       },
       {}},
      {"the product's shortcut on both desktops",
       [] {},
       [] {
         const std::wstring user = DesktopShortcut(CSIDL_DESKTOPDIRECTORY);
         const std::wstring common = DesktopShortcut(CSIDL_COMMON_DESKTOPDIRECTORY);
         const bool onUsers = GetFileAttributesW(user.c_str()) != INVALID_FILE_ATTRIBUTES;
         ASSERT_TRUE(CopyFileW((onUsers ? user : common).c_str(), (onUsers ? common : user).c_str(), FALSE));
       },
       {}},
      {"another account uninstalls", [] {}, [] { DeleteRegTree(HKEY_CURRENT_USER, L"Software\\KalQOX"); }, {}},
      {"a per-user memory rewritten to exefile",
       [] {},
       [&] {
         ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, memory + L".tgz", L"Type", L"exefile"));
         ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, memory + L".7z", L"Type", L"exefile"));
       },
       {}},
  };
  bool first = true;
  for (const StartingState& state : states) {
    SCOPED_TRACE(state.name);
    if (!first) Install();
    first = false;
    state.beforeSetup();
    const RegistrySnapshot before = TakeRegistrySnapshot();
    const ProgramRun setup = Run(L"/setup /s /initA1111111111111111111D1M1P1S1");
    ASSERT_EQ(setup.exitCode, 0u);
    state.betweenRuns();
    const ProgramRun removal = Run(L"/s");
    EXPECT_EQ(removal.exitCode, 0u);
    EXPECT_TRUE(WaitUntilGone(kFolder));
    for (const int desktop : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
      EXPECT_EQ(GetFileAttributesW(DesktopShortcut(desktop).c_str()), INVALID_FILE_ATTRIBUTES) << desktop;
    }
    EXPECT_NE(ReadRegString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.7z", L""), L"exefile");
    const RegistryDifference difference = CompareRegistrySnapshots(before, TakeRegistrySnapshot());
    for (const std::wstring& change : difference.changes) {
      const bool stays = std::any_of(state.staying.begin(), state.staying.end(), [&](const std::wstring& value) {
        return change.find(value) != std::wstring::npos && change.rfind(L"added ", 0) == 0;
      });
      if (!stays) ADD_FAILURE() << std::string(change.begin(), change.end());
    }
    for (const std::wstring& key : difference.addedEmptyKeys) {
      EXPECT_EQ(kEmptyParentsAllowed.count(key), 1u) << std::string(key.begin(), key.end());
    }
  }
}

TEST_F(Product, PortableWithoutIntegrationTouchesNothingOutsideItsFile) {
  ASSERT_TRUE(WriteWholeFile(kFolder + L"\\KalQOX.ini", "[KalQOX]\r\nGlobal\\Integration=0\r\n; a comment\r\n"));
  const RegistrySnapshot before = TakeRegistrySnapshot();
  const ProgramRun setup = Run(L"/setup /s /initD1");
  ASSERT_TRUE(setup.finished);
  EXPECT_EQ(setup.exitCode, 0u);
  const RegistryDifference difference = CompareRegistrySnapshots(before, TakeRegistrySnapshot());
  for (const std::wstring& change : difference.changes) ADD_FAILURE() << std::string(change.begin(), change.end());
  EXPECT_TRUE(difference.addedEmptyKeys.empty());
  EXPECT_FALSE(FileExists(L"C:\\users\\Public\\Desktop\\KalQOX.lnk"));
  EXPECT_TRUE(InstallerRuns().empty());

  // Rewritten as UTF-16 with a mark, sorted, CR LF, the comment and section gone.
  const auto bytes = ReadWholeFile(kFolder + L"\\KalQOX.ini");
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GE(bytes->size(), 2u);
  EXPECT_EQ(bytes->substr(0, 2), "\xFF\xFE");
  std::wstring text((bytes->size() - 2) / 2, L'\0');
  std::memcpy(text.data(), bytes->data() + 2, text.size() * 2);
  EXPECT_EQ(text.rfind(L"Global\\AppData=1\r\nGlobal\\Integration=0\r\nGlobal\\SaveSettings=1\r\nHKCU\\Setup\\", 0), 0u)
      << std::string(text.begin(), text.end());
  EXPECT_NE(text.find(L"HKCU\\Setup\\Links\\Desktop=1\r\n"), std::wstring::npos);
  EXPECT_EQ(text.find(L"comment"), std::wstring::npos);
  EXPECT_EQ(text.back(), L'\n');
}

TEST_F(Product, SwitchesOnWindows10And11) {
  const bool windows11 = Env("QOX_EXPECT_WINDOWS11") == L"1";
  struct Case {
    const wchar_t* arguments;
    bool uninstallEntry;
    const char* installerArguments;  // on Windows 11
  };
  const std::vector<Case> cases = {
      {L"/setup /s /msi", false, "-install"},
      {L"/setup /s /extall /initA0S1", true, "-install -extall"},
      {L"/setup /s /initS0", true, nullptr},
  };
  for (const Case& c : cases) {
    DeleteRegTree(HKEY_LOCAL_MACHINE, kUninstallEntry);
    DeleteFileW((kFolder + L"\\QoxExtInstaller.log").c_str());
    const ProgramRun run = Run(c.arguments);
    const std::string label(c.arguments, c.arguments + wcslen(c.arguments));
    ASSERT_TRUE(run.finished) << label;
    EXPECT_EQ(run.exitCode, 0u) << label;
    EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallEntry, L"DisplayName").has_value(), c.uninstallEntry)
        << label;
    Sleep(1000);  // the package installer is not waited for
    std::vector<std::string> expected;
    if (windows11 && c.installerArguments) expected.push_back(c.installerArguments);
    if (windows11 && !c.installerArguments) expected.push_back("-Uninstall");
    EXPECT_EQ(InstallerRuns(), expected) << label;
  }
  // The last run switched the shell extension off; "A0" above gave ".qox" back.
  EXPECT_FALSE(ReadRegString(HKEY_CLASSES_ROOT, L".qox", L"").has_value());
  EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup", L"ShellExt"), 0u);
  if (windows11) {
    EXPECT_EQ(ReadRegDword(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup", L"NewContextMenu"), 0u);
  }
}

TEST_F(Product, ASetupArchiveCarriesItsSettingsFile) {
  CreateDirectoryW(L"C:\\Downloads", nullptr);
  ASSERT_TRUE(WriteWholeFile(L"C:\\Downloads\\kalqox.ini", "HKCU\\Setup\\Links\\Desktop=1\r\n"));
  ScopedEnvironmentVariable sfxcmd(L"sfxcmd", L"-s -setup");
  ScopedEnvironmentVariable sfxname(L"sfxname", L"C:\\Downloads\\kalqox-setup.exe");
  const ProgramRun run = Run(L"/setup");
  ASSERT_TRUE(run.finished) << "silent from sfxcmd; its -setup alone would not have started setup";
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(ReadWholeFile(kFolder + L"\\kalqox.ini"), "HKCU\\Setup\\Links\\Desktop=1\r\n");
}

TEST_F(Product, MessagesComeInTheInstalledLanguage) {
  const std::wstring language = Env("QOX_LANGUAGE");
  const std::wstring file = BuildFileFromEnvironment("QOX_LANGUAGE_FILE");
  ASSERT_TRUE(CopyFileW(file.c_str(), (kFolder + L"\\uninstall.lng").c_str(), FALSE));
  const LanguageTable table = LanguageTable::FromFile(file);
  const std::wstring* question = table.FindValue("s:IDS_CONTINUEUNINSTALL");
  const std::wstring* caption = table.FindValue("s:IDS_UNINSTALLQOX");
  ASSERT_TRUE(question && caption);

  ChildProgram child(kProgram, L"", kFolder);
  MessageBoxAnswerer answerer(IDNO, child.ProcessId());
  const auto seen = answerer.Result();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->caption, *caption);
  EXPECT_NE(seen->text.find(*question), std::wstring::npos);
  EXPECT_EQ((seen->extendedStyle & WS_EX_LAYOUTRTL) != 0, language == L"hebrew") << "right-to-left layout";
  EXPECT_EQ(child.Wait(60s).exitCode, 1u) << "answered no: cancelled";
  EXPECT_TRUE(FileExists(kFolder + L"\\KalQOX.exe")) << "answered no";
}
