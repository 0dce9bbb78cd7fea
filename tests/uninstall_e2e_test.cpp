// The real uninstall.exe removing a fake installation folder in this test's prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/win_handles.h"
#include "tests/support/log_checks.h"
#include "tests/support/registry_override.h"
#include "tests/support/registry_snapshot.h"
#include "tests/support/test_registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, buffer);
  return buffer;
}

const std::wstring kScript = TempFolder() + L"Uninstall_Qox.Bat";

std::wstring PendingRenames() {
  wchar_t buffer[16384] = {};
  DWORD size = sizeof(buffer);
  RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
               L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, buffer, &size);
  // Pairs of source and target; a deletion has an empty target.
  std::wstring all;
  for (std::size_t at = 0; at < size / sizeof(wchar_t); at += wcslen(buffer + at) + 1) {
    if (buffer[at] != 0) all += std::wstring(buffer + at) + L"|";
  }
  return all;
}

}  // namespace

class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override { Install(L"KalQOX"); }

  void TearDown() override {
    WaitUntilGone(kScript, 40s);  // the script of one test must not meet the next one's
    RemoveFile(kScript);
  }

  void Install(const std::wstring& folderName) {
    static int counter = 0;
    parent = L"C:\\uninstall-test-" + std::to_wstring(++counter);
    CreateFolder(parent);
    folder = parent + L"\\" + folderName;
    ASSERT_TRUE(CreateFolder(folder));
    program = folder + L"\\uninstall.exe";
    ASSERT_TRUE(CopyFileW(BuiltProgramPath().c_str(), program.c_str(), FALSE));
  }

  void Files(const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
      const std::wstring path = folder + L"\\" + name;
      if (LastCharOf(name) == L'\\') {
        ASSERT_TRUE(CreateFolder(path.substr(0, path.size() - 1)));
      } else {
        ASSERT_TRUE(WriteWholeFile(path, "content"));
      }
    }
  }

  void List(const std::string& text) { ASSERT_TRUE(WriteWholeFile(folder + L"\\Uninstall.lst", text)); }

  ProgramRun RunSilently(const std::wstring& arguments = L"/s") {
    ChildProgram child(program, arguments, folder);
    return child.Wait(60s);
  }

  std::wstring parent, folder, program;
};

TEST_F(Uninstall, AnsweringNoChangesNothing) {
  Files({L"KalQOX.exe"});
  List("KalQOX.exe\r\nuninstall.exe\r\nUninstall.lst\r\n");
  ChildProgram child(program, L"", folder);
  MessageBoxAnswerer answerer(IDNO, child.ProcessId());
  const auto seen = answerer.Result();
  ASSERT_TRUE(seen.has_value()) << "uninstall asks first";
  EXPECT_EQ(seen->caption, L"Uninstall KalQOX");
  EXPECT_NE(seen->text.find(L"\r\n\r\nDo you want to uninstall KalQOX?"), std::wstring::npos);
  EXPECT_EQ(child.Wait(60s).exitCode, 1u) << "cancelled by the user";
  for (const wchar_t* name : {L"KalQOX.exe", L"uninstall.exe", L"Uninstall.lst"}) {
    EXPECT_TRUE(FileExists(folder + L"\\" + name));
  }
  EXPECT_FALSE(FileExists(kScript));
}

TEST_F(Uninstall, AnsweringYesRemovesRegistrationsFilesAndItself) {
  // What setup leaves behind, in brief: a taken-over extension with its memory, the
  // file type, the machine-wide entries and per-user settings.
  ASSERT_TRUE(SetRegString(HKEY_CLASSES_ROOT, L".tgz", L"", L"KalQOX"));
  ASSERT_TRUE(SetRegDword(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup\\.tgz", L"Exist", 1));
  ASSERT_TRUE(SetRegString(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup\\.tgz", L"Type", L"Other.Archive"));
  ASSERT_TRUE(SetRegString(HKEY_CLASSES_ROOT, L"KalQOX\\shell\\open\\command", L"", L"x"));
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KalQOX.exe",
                           L"", L"x"));
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE,
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KalQOX archiver", L"DisplayName",
                           L"KalQOX"));
  ASSERT_TRUE(SetRegDword(HKEY_CURRENT_USER, L"Software\\KalQOX\\Interface", L"Unrelated", 1));

  Files({L"Help\\", L"Help\\kalqox.chm", L"KalQOX.exe", L"readme.txt"});
  ASSERT_TRUE(SetFileAttributesW((folder + L"\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Folders before their files; the list and the program name themselves.
  List("Help\r\nHelp\\kalqox.chm\r\nKalQOX.exe\r\nreadme.txt\r\nuninstall.exe\r\nUninstall.lst\r\nnot-there.txt\r\n");

  ChildProgram child(program, L"", folder);
  MessageBoxAnswerer answerer(IDYES, child.ProcessId());
  ASSERT_TRUE(answerer.Result().has_value());
  EXPECT_EQ(child.Wait(60s).exitCode, 0u);

  EXPECT_EQ(ReadRegString(HKEY_CLASSES_ROOT, L".tgz", L""), L"Other.Archive");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"KalQOX"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KalQOX.exe"));
  EXPECT_FALSE(
      KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KalQOX archiver"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\KalQOX"));
  for (const wchar_t* name : {L"Help", L"KalQOX.exe", L"readme.txt", L"Uninstall.lst"}) {
    EXPECT_FALSE(FileExists(folder + L"\\" + name)) << std::string(name, name + wcslen(name));
  }
  EXPECT_TRUE(WaitUntilGone(folder)) << "the script removes the program and the folder";
  EXPECT_TRUE(WaitUntilGone(kScript)) << "and then itself";
  EXPECT_TRUE(FileExists(parent));
  EXPECT_EQ(PendingRenames().find(folder), std::wstring::npos) << "nothing was in use";
}

TEST_F(Uninstall, SilentAsksNothing) {
  Files({L"KalQOX.exe"});
  List("KalQOX.exe\r\nuninstall.exe\r\nUninstall.lst\r\n");
  ChildProgram child(program, L"/s", folder);
  MessageBoxAnswerer answerer(IDNO, child.ProcessId());
  const ProgramRun run = child.Wait(60s);
  ASSERT_TRUE(run.finished);
  EXPECT_FALSE(answerer.Result(1s).has_value()) << "no question in silent mode";
  EXPECT_FALSE(FileExists(folder + L"\\KalQOX.exe"));
  EXPECT_TRUE(WaitUntilGone(folder));
}

// In portable mode the settings file lives beside the program and is in the list: the
// run that deletes it must not write it back at its end, or the folder could never go.
TEST_F(Uninstall, APortableSettingsFileGoesWithTheFolder) {
  Files({L"KalQOX.exe"});
  ASSERT_TRUE(WriteWholeFile(folder + L"\\KalQOX.ini", "HKCU\\Setup\\ShellExt=1\r\nHKCU\\Setup\\.tgz\\Exist=0\r\n"));
  List("KalQOX.exe\r\nKalQOX.ini\r\nuninstall.exe\r\nUninstall.lst\r\n");
  const ProgramRun run = RunSilently();
  ASSERT_TRUE(run.finished);
  EXPECT_FALSE(FileExists(folder + L"\\KalQOX.ini")) << "not written back";
  EXPECT_FALSE(FileExists(folder + L"\\KalQOX.ini.new"));
  EXPECT_TRUE(WaitUntilGone(folder)) << "nothing is left to keep the folder";
}

TEST_F(Uninstall, AMissingListIsReportedAndNothingRemoved) {
  Files({L"KalQOX.exe"});
  ASSERT_TRUE(SetRegDword(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup", L"ShellExt", 1));
  {
    ChildProgram child(program, L"", folder);
    MessageBoxAnswerer confirm(IDYES, child.ProcessId());
    ASSERT_TRUE(confirm.Result().has_value());
    MessageBoxAnswerer report(IDOK, child.ProcessId());
    const auto seen = report.Result();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text, L"Cannot open the list of installed files Uninstall.lst. Nothing has been removed.");
    EXPECT_EQ(child.Wait(60s).exitCode, 2u);
  }
  {
    // Silent: no window at all, the exit code says it.
    ChildProgram child(program, L"/s", folder);
    MessageBoxAnswerer none(IDOK, child.ProcessId());
    EXPECT_EQ(child.Wait(60s).exitCode, 2u);
    EXPECT_FALSE(none.Result(1s).has_value());
  }
  EXPECT_TRUE(FileExists(folder + L"\\KalQOX.exe"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\KalQOX\\Setup"));
  EXPECT_FALSE(FileExists(kScript));
}

TEST_F(Uninstall, WithoutComspecTheScriptStays) {
  Files({L"KalQOX.exe"});
  List("KalQOX.exe\r\nUninstall.lst\r\n");
  {
    ScopedEnvironmentVariable noShell(L"COMSPEC", nullptr);
    ASSERT_TRUE(RunSilently().finished);
  }
  EXPECT_FALSE(FileExists(folder + L"\\KalQOX.exe"));
  EXPECT_TRUE(FileExists(program));
  const std::string exe(program.begin(), program.end()), dir(folder.begin(), folder.end());
  const std::string script(kScript.begin(), kScript.end());
  std::string expected;
  expected.append("\"").append(exe).append("\" /wait\r\n");
  for (int i = 0; i < 5; ++i) {
    expected.append("del \"").append(exe).append("\"\r\nrd \"").append(dir).append("\"\r\nif not exist \"");
    expected.append(exe).append("\" goto done\r\n");
  }
  expected.append(":done\r\ndel \"").append(script).append("\"\r\n");
  EXPECT_EQ(ReadWholeFile(kScript), expected) << "silent: no warning line";
  RemoveFile(kScript);
}

TEST_F(Uninstall, AFileInUseIsRenamedAndDeletedAtRestart) {
  // A running program can be renamed but not deleted.
  const std::wstring holder = folder + L"\\holder.exe";
  ASSERT_TRUE(CopyFileW(BuildFileFromEnvironment("QOX_FAKE_INSTALLER").c_str(), holder.c_str(), FALSE));
  Files({L"holder.exe.0.tmp", L"KalQOX.exe"});
  List("holder.exe\r\nKalQOX.exe\r\nuninstall.exe\r\nUninstall.lst\r\n");
  std::optional<ChildProgram> running;
  {
    ScopedEnvironmentVariable longRun(L"QOX_INSTALLER_SLEEP_MS", L"60000");
    running.emplace(holder, L"", folder);
  }
  ASSERT_TRUE(running->Started());
  Sleep(500);

  ChildProgram child(program, L"", folder);
  MessageBoxAnswerer confirm(IDYES, child.ProcessId());
  ASSERT_TRUE(confirm.Result().has_value());
  MessageBoxAnswerer restart(IDOK, child.ProcessId());
  const auto seen = restart.Result();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->text, L"Some files are in use. They will be deleted when Windows restarts.");
  MessageBoxAnswerer noMore(IDOK, child.ProcessId());
  EXPECT_EQ(child.Wait(60s).exitCode, 3010u) << "done, with files left for the restart";
  EXPECT_FALSE(noMore.Result(1s).has_value()) << "the restart message comes once";

  EXPECT_FALSE(FileExists(holder));
  EXPECT_TRUE(FileExists(holder + L".1.tmp")) << "the first free number";
  const std::wstring pending = PendingRenames();
  EXPECT_NE(pending.find(holder + L".1.tmp|"), std::wstring::npos) << std::string(pending.begin(), pending.end());
  EXPECT_NE(pending.find(folder + L"|"), std::wstring::npos)
      << "a folder named KalQOX goes at restart too: " << std::string(pending.begin(), pending.end());
  EXPECT_EQ(pending.find(program), std::wstring::npos) << "the program file is the script's";

  running.reset();  // the holder ends
  WaitUntilGone(kScript);
  RemoveFile(folder + L"\\holder.exe.0.tmp");
  RemoveFile(folder + L"\\QoxExtInstaller.log");  // the holder's own trace
  ChildProgram restartWindows(L"C:\\windows\\system32\\wineboot.exe", L"-r", L"C:\\");
  ASSERT_TRUE(restartWindows.Wait(60s).finished);
  EXPECT_FALSE(FileExists(holder + L".1.tmp"));
  EXPECT_FALSE(FileExists(folder)) << "the folder went at restart after its last file";
}

// Without rights to the restart list (a standard user), nothing can be scheduled: the
// file keeps its name, no restart is promised, and the run ends with an error.
TEST_F(Uninstall, AFileInUseThatCannotBeScheduledIsAnError) {
  const std::wstring holder = folder + L"\\holder.exe";
  ASSERT_TRUE(CopyFileW(BuildFileFromEnvironment("QOX_FAKE_INSTALLER").c_str(), holder.c_str(), FALSE));
  Files({L"KalQOX.exe"});
  List("holder.exe\r\nKalQOX.exe\r\nuninstall.exe\r\nUninstall.lst\r\n");
  std::optional<ChildProgram> running;
  {
    ScopedEnvironmentVariable longRun(L"QOX_INSTALLER_SLEEP_MS", L"60000");
    running.emplace(holder, L"", folder);
  }
  ASSERT_TRUE(running->Started());
  Sleep(500);
  const std::wstring sessionManager = L"System\\CurrentControlSet\\Control\\Session Manager";
  ASSERT_TRUE(DenyRegistryWrites(HKEY_LOCAL_MACHINE, sessionManager));
  struct Restore {
    std::wstring key;
    ~Restore() { AllowRegistryAccess(HKEY_LOCAL_MACHINE, key); }
  } restore{sessionManager};

  ChildProgram child(program, L"/s", folder);
  MessageBoxAnswerer none(IDOK, child.ProcessId());
  EXPECT_EQ(child.Wait(60s).exitCode, 1603u);
  EXPECT_FALSE(none.Result(1s).has_value()) << "no restart message, and no window in silent mode";
  EXPECT_TRUE(FileExists(holder)) << "the file keeps its name";
  EXPECT_FALSE(FileExists(holder + L".0.tmp"));
  EXPECT_EQ(PendingRenames().find(holder), std::wstring::npos);
  EXPECT_FALSE(FileExists(folder + L"\\KalQOX.exe")) << "the rest still goes";
  running.reset();
}

TEST_F(Uninstall, AFolderOfAnotherNameIsNeverScheduled) {
  Install(L"Archiver");
  const std::wstring holder = folder + L"\\holder.exe";
  ASSERT_TRUE(CopyFileW(BuildFileFromEnvironment("QOX_FAKE_INSTALLER").c_str(), holder.c_str(), FALSE));
  List("holder.exe\r\nUninstall.lst\r\n");
  std::optional<ChildProgram> running;
  {
    ScopedEnvironmentVariable longRun(L"QOX_INSTALLER_SLEEP_MS", L"60000");
    running.emplace(holder, L"", folder);
  }
  Sleep(500);
  ASSERT_TRUE(RunSilently().finished);
  const std::wstring pending = PendingRenames();
  EXPECT_NE(pending.find(holder + L".0.tmp|"), std::wstring::npos);
  EXPECT_EQ(pending.find(folder + L"|"), std::wstring::npos);
  running.reset();
}

TEST_F(Uninstall, EntriesOutsideTheFolderAreNeverDeleted) {
  const std::wstring outside = parent + L"\\outside.txt";
  ASSERT_TRUE(WriteWholeFile(outside, "keep"));
  ASSERT_TRUE(WriteWholeFile(L"C:\\uninstall-victim.txt", "keep"));
  const std::string parentText(parent.begin(), parent.end());
  // A long line is one entry; cut at 259 bytes it would name the decoys.
  const std::string longName = std::string(200, 'a') + "\\" + std::string(95, 'b');
  Files({L"sub\\", L"sub\\" + std::wstring(200, L'a') + L"\\",
         L"sub\\" + std::wstring(longName.begin(), longName.end()),
         L"sub\\" + std::wstring(200, L'a') + L"\\" + std::wstring(54, L'b'), std::wstring(41, L'b'), L"100%x\\",
         L"100%x\\data.txt"});
  List("..\\outside.txt\r\n" + parentText +
       "\\outside.txt\r\n\\uninstall-victim.txt\r\nC:uninstall-victim.txt\r\n"
       "sub\\..\\..\\outside.txt\r\n*.txt\r\nsub\\" +
       longName + "\r\n100%x\r\n100%x\\data.txt\r\n");
  ASSERT_TRUE(RunSilently().finished);
  EXPECT_EQ(ReadWholeFile(outside), "keep");
  EXPECT_EQ(ReadWholeFile(L"C:\\uninstall-victim.txt"), "keep");
  EXPECT_FALSE(FileExists(folder + L"\\sub\\" + std::wstring(longName.begin(), longName.end())));
  EXPECT_TRUE(FileExists(folder + L"\\sub\\" + std::wstring(200, L'a') + L"\\" + std::wstring(54, L'b')));
  EXPECT_TRUE(FileExists(folder + L"\\" + std::wstring(41, L'b')));
  EXPECT_FALSE(FileExists(folder + L"\\100%x"));
  RemoveFile(L"C:\\uninstall-victim.txt");
}

// cmd reads "%x\KalQOX" as a variable unless the script doubles the sign.
TEST_F(Uninstall, AFolderWithAPercentSignIsRemovedByTheScript) {
  parent = L"C:\\percent 100%x";
  CreateFolder(parent);
  folder = parent + L"\\KalQOX";
  ASSERT_TRUE(CreateFolder(folder));
  program = folder + L"\\uninstall.exe";
  ASSERT_TRUE(CopyFileW(BuiltProgramPath().c_str(), program.c_str(), FALSE));
  List("uninstall.exe\r\nUninstall.lst\r\n");
  ASSERT_TRUE(RunSilently().finished);
  EXPECT_TRUE(WaitUntilGone(folder));
}

// "/log": the log of an uninstall after a whole setup names every registry change a
// snapshot sees, and nothing the snapshot does not see.
TEST_F(Uninstall, TheLogNamesEveryChange) {
  Files({L"KalQOX.exe"});
  // Setup writes the "New" menu templates beside the program; the list names them.
  List("KalQOX.exe\r\nqoxnew.dat\r\nzipnew.dat\r\nuninstall.exe\r\nUninstall.lst\r\n");
  ASSERT_EQ(RunSilently(L"/setup /s").exitCode, 0u);
  const std::wstring log = L"C:\\uninstall.log";
  const RegistrySnapshot before = TakeRegistrySnapshot();
  const ProgramRun run = RunSilently(L"/s /log=" + log);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  const LoggedChanges logged = ReadLoggedChanges(log);
  ASSERT_FALSE(logged.deletedKeys.empty()) << "the log was written";
  EXPECT_TRUE(logged.failures.empty());
  for (const std::wstring& mismatch :
       CompareLogWithRegistry(logged, CompareRegistrySnapshots(before, TakeRegistrySnapshot()))) {
    ADD_FAILURE() << std::string(mismatch.begin(), mismatch.end());
  }
  EXPECT_TRUE(WaitUntilGone(folder));
}
