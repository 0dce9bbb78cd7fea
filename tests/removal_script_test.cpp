// The self-removal script's text, its paths as cmd reads them, and its folder.
#include "uninstall/removal_script.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/run_status.h"
#include "common/system.h"
#include "common/win_handles.h"
#include "tests/support/test_support.h"

namespace {

constexpr UINT kUsOem = 437;
constexpr UINT kCyrillicOem = 866;

std::string Hex(const std::optional<std::string>& bytes) {
  if (!bytes) return "(none)";
  std::string text;
  for (const unsigned char c : *bytes) {
    text += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
  }
  return text;
}

// The script's lines between the wait and the end, for one program and folder.
std::string Attempts(const std::string& program, const std::string& folder, const std::string& ping) {
  std::string lines;
  for (int attempt = 1; attempt <= 20; ++attempt) {
    lines += "del \"" + program + "\"\r\nrd \"" + folder + "\"\r\nif not exist \"" + program + "\" goto done\r\n";
    if (attempt < 20) lines += "\"" + ping + "\" -n 2 127.0.0.1 >nul\r\n";
  }
  return lines;
}

}  // namespace

// Each character that cmd treats as its own inside a line either keeps its meaning as
// part of the quoted path (only "%" needs doubling there), or, where a look-alike would
// be turned into it by a best-fit mapping, makes the path unwritable.
TEST(ScriptPath, NoCharacterChangesWhatALineDoes) {
  struct Case {
    std::wstring path;
    UINT codePage;
    std::optional<std::string> written;
  };
  const std::vector<Case> cases = {
      {L"C:\\Program Files\\KalQOX", kUsOem, "C:\\Program Files\\KalQOX"},
      {L"C:\\100%x\\%PATH%", kUsOem, "C:\\100%%x\\%%PATH%%"},
      {L"C:\\R&D (x) ^a !b! <c> |d", kUsOem, "C:\\R&D (x) ^a !b! <c> |d"},
      {L"C:\\T\u00EBmp", kUsOem, "C:\\T\x89mp"},
      {L"C:\\Pr\u00F6gram Files", kUsOem, "C:\\Pr\x94gram Files"},
      // Fullwidth look-alikes of " % & < > | ^ ( ): best fit would give the real ones.
      {L"C:\\q\uFF02x", kUsOem, std::nullopt},
      {L"C:\\50\uFF05", kUsOem, std::nullopt},
      {L"C:\\a\uFF06b", kUsOem, std::nullopt},
      {L"C:\\a\uFF1C\uFF1E", kUsOem, std::nullopt},
      {L"C:\\a\uFF5Cb", kUsOem, std::nullopt},
      {L"C:\\a\uFF3Eb", kUsOem, std::nullopt},
      {L"C:\\a\uFF08b\uFF09", kUsOem, std::nullopt},
      // Outside the code page: no "?" in its place.
      {L"C:\\\u041F\u0440\u043E\u0433", kUsOem, std::nullopt},
      {L"C:\\\u041F\u0440\u043E\u0433", kCyrillicOem, "C:\\\x8F\xE0\xAE\xA3"},
      {L"C:\\a\u0301", kUsOem, std::nullopt},  // a combining accent
      {L"C:\\line\r\nend", kUsOem, std::nullopt},
      {L"C:\\T\u00EBmp\\%", CP_UTF8, "C:\\T\xC3\xABmp\\%%"},
      {std::wstring(L"C:\\half") + wchar_t{0xD800}, CP_UTF8, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(PathForScript(c.path, c.codePage)), Hex(c.written))
        << std::string(c.path.begin(), c.path.end()) << " in " << c.codePage;
  }
}

// A folder whose name has no exact form is written in its short form, which names the
// same folder.
TEST(ScriptPath, AnUnwritableNameTakesItsShortForm) {
  const ScratchFolder scratch(L"script-path");
  for (const std::wstring name : {L"50\uFF05", L"\u041F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B"}) {
    const std::wstring folder = scratch.Path() + L"\\" + name;
    ASSERT_TRUE(CreateFolder(folder));
    const std::optional<std::string> written = WritablePathForScript(folder, kUsOem);
    ASSERT_TRUE(written.has_value()) << Hex(written);
    const std::wstring back(written->begin(), written->end());  // ASCII, as checked by the conversion
    EXPECT_EQ(GetAttributes(back) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY) << *written;
    wchar_t longForm[MAX_PATH] = {};
    ASSERT_NE(GetLongPathNameW(back.c_str(), longForm, MAX_PATH), 0u);
    EXPECT_EQ(CompareStringOrdinal(longForm, -1, folder.c_str(), -1, TRUE), CSTR_EQUAL) << *written;
  }
  EXPECT_FALSE(WritablePathForScript(L"C:\\no-such-folder-\uFF05", kUsOem).has_value()) << "no short form either";
}

// Byte for byte, for an ASCII path and for one that the OEM code page writes in bytes
// above 127 (the ANSI code page would have given other bytes).
TEST(ScriptText, ExactBytes) {
  const std::string ping = "C:\\windows\\system32\\ping.exe";
  struct Case {
    ScriptTargets targets;
    ScriptWarning warning;
    std::string warningLine;
  };
  const std::string program = "C:\\Program Files\\KalQOX\\uninstall.exe";
  const std::string oemProgram = "C:\\Pr\x94gram Files\\KalQOX\\uninstall.exe";
  const std::vector<Case> cases = {
      {{program, "C:\\Program Files\\KalQOX", ping}, ScriptWarning::Omitted, ""},
      {{program, "C:\\Program Files\\KalQOX", ping},
       ScriptWarning::Included,
       "if exist \"" + program + "\" \"" + program + "\" /warning\r\n"},
      {{oemProgram, "C:\\Pr\x94gram Files\\KalQOX", ping}, ScriptWarning::Omitted, ""},
  };
  for (const Case& c : cases) {
    const std::string expected = "setlocal EnableExtensions DisableDelayedExpansion\r\n\"" + c.targets.program +
                                 "\" /wait=4242\r\n" + Attempts(c.targets.program, c.targets.folder, ping) +
                                 ":done\r\n" + c.warningLine + "del \"%~f0\"\r\n";
    EXPECT_EQ(UninstallScriptBytes(c.targets, 4242, c.warning), expected);
  }
  const std::optional<ScriptTargets> targets = ScriptTargetsFor(L"C:\\Pr\u00F6gram Files\\KalQOX\\uninstall.exe",
                                                                L"C:\\Pr\u00F6gram Files\\KalQOX");
  ASSERT_TRUE(targets.has_value());
  EXPECT_EQ(targets->program, oemProgram) << "the OEM code page, not the ANSI one (0xF6)";
}

// Elevated: a new file below the Windows temporary folder, under a new name each time.
// Otherwise a new file in the user's temporary folder.
TEST(ScriptFile, ANewNameEachTime) {
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  struct Case {
    Elevation elevation;
    std::wstring folder;
  };
  for (const Case& c :
       {Case{Elevation::Elevated, std::wstring(windows) + L"\\Temp\\"}, Case{Elevation::Standard, temp}}) {
    const std::optional<std::wstring> first = WriteScript(c.elevation, "rem 1\r\n");
    const std::optional<std::wstring> second = WriteScript(c.elevation, "rem 2\r\n");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(CompareStringOrdinal(GetFolderPart(*first).c_str(), -1, c.folder.c_str(), -1, TRUE), CSTR_EQUAL)
        << std::string(first->begin(), first->end());
    const std::wstring name = GetNamePart(*first);
    EXPECT_EQ(name.substr(0, 14), L"Uninstall_Qox-");
    EXPECT_EQ(name.size(), std::wstring(L"Uninstall_Qox-.Bat").size() + 16);
    EXPECT_EQ(ReadWholeFile(*first), "rem 1\r\n");
    EXPECT_EQ(ReadWholeFile(*second), "rem 2\r\n");
    RemoveFile(*first);
    RemoveFile(*second);
  }
}

// Only Administrators and SYSTEM may change an elevated run's script. Wine makes a
// file's access list from the host's file modes and keeps no other, so the list is
// checked as the system reads it rather than on the file.
TEST(ScriptFile, OnlyAdministratorsAndSystemMayChangeIt) {
  const UniqueLocalMemory owner = SecurityDescriptorFromText(kScriptAccess);
  ASSERT_TRUE(owner);
  const PSECURITY_DESCRIPTOR descriptor = owner.Get();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the folder";
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl != nullptr) << "a missing list would allow everyone";
  std::vector<WELL_KNOWN_SID_TYPE> allowed;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&ace)));
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
      if (IsWellKnownSid(&ace->SidStart, type)) allowed.push_back(type);
    }
  }
  EXPECT_EQ(allowed, (std::vector<WELL_KNOWN_SID_TYPE>{WinLocalSystemSid, WinBuiltinAdministratorsSid}));
  EXPECT_EQ(acl->AceCount, 2);
}

// The script is a new file: one already there under its name (planted by somebody who
// guessed it) is neither written over nor deleted, and the run's failure says so.
TEST(ScriptFile, AScriptIsNeverWrittenOverAFileThatIsThere) {
  const ScratchFolder scratch(L"script-file");
  const std::wstring path = scratch / L"Uninstall_Qox-0000000000000000.Bat";
  ASSERT_TRUE(WriteWholeFile(path, "planted"));
  for (const Elevation elevation : {Elevation::Standard, Elevation::Elevated}) {
    EXPECT_FALSE(WriteNewScriptFile(path, elevation, "del C:\\x\r\n"));
    EXPECT_EQ(ReadWholeFile(path), "planted");
    ASSERT_FALSE(RunStatus.failures.empty());
    EXPECT_EQ(RunStatus.failures.back(), (FailedOperation{path, ERROR_FILE_EXISTS}));
  }
}
