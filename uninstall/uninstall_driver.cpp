#include "uninstall/uninstall_driver.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/dialog_common.h"
#include "common/disk_file.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/product_folders.h"
#include "common/product_paths.h"
#include "common/run_status.h"
#include "common/settings_store.h"
#include "common/system.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "integration/remove_integration.h"
#include "integration/shortcuts.h"
#include "resources/resource_ids.h"
#include "uninstall/app_state.h"

namespace {

constexpr wchar_t kListName[] = L"Uninstall.lst";
constexpr wchar_t kScriptName[] = L"Uninstall_Qox.Bat";
constexpr int kAttemptsToRemoveProgram = 5;

bool Confirmed() {
  std::wstring text = LocalText(IDS_SETTINGSWARN);
  text += L"\r\n\r\n";
  text += LocalText(IDS_CONTINUEUNINSTALL);
  return ShowMessage(nullptr, text.c_str(), LocalText(IDS_UNINSTALLQOX),
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

std::optional<std::string> ReadListFile() {
  const UniqueStream list = OpenStream(kListName, L"rb");
  if (!list) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), list.get())) > 0;) bytes.append(chunk, got);
  return bytes;
}

bool SameName(const std::wstring& a, const std::wstring& b) { return CompareNoCase(a, b) == 0; }

// The first free "<name>.<i>.tmp" beside the file, the last one when none is free.
std::wstring TemporaryNameFor(const std::wstring& full) {
  std::wstring candidate;
  for (int i = 0; i < 1000; ++i) {
    wchar_t number[kIntTextCapacity];
    IntToText(i, number);
    candidate = full + L"." + number + L".tmp";
    if (GetAttributes(candidate) == kNoAttributes) break;
  }
  return candidate;
}

// A file in use is moved out of the way (so that a reinstall can write the name again)
// and deleted at the next restart.
// Counts only when the system took the deletion: a file whose scheduling was refused
// (no rights to the restart list) gets its own name back and is a failure of the run.
bool ScheduleForRestart(const std::wstring& full) {
  const std::wstring candidate = TemporaryNameFor(full);
  const bool renamed = MoveFileW(full.c_str(), candidate.c_str()) != FALSE;
  const std::wstring& scheduled = renamed ? candidate : full;
  if (MoveFileExW(scheduled.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
  RunStatus.Fail(full, static_cast<LONG>(GetLastError()));
  if (renamed) MoveFileW(candidate.c_str(), full.c_str());
  return false;
}

enum class EntryOutcome { Deleted, Missing, Kept, Scheduled, Failed };

EntryOutcome DeleteEntry(const std::wstring& full, const std::wstring& programName) {
  const DWORD attributes = GetAttributes(full);
  // Read-only, hidden and system marks would stop the deletion; other files need no
  // second call.
  constexpr DWORD kProtective = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attributes != kNoAttributes && (attributes & kProtective) != 0) ResetAttributes(full);
  const bool deleted = IsDirectoryAttr(attributes) ? RemoveFolder(full) : RemoveFile(full);
  if (deleted) return EntryOutcome::Deleted;
  if (attributes == kNoAttributes) return EntryOutcome::Missing;
  // A folder that still has content waits for a later pass.
  if (IsDirectoryAttr(attributes)) return EntryOutcome::Kept;
  // The list goes after the passes and the program file with the script.
  const std::wstring name = GetNamePart(full);
  if (SameName(name, programName) || SameName(name, kListName)) return EntryOutcome::Kept;
  return ScheduleForRestart(full) ? EntryOutcome::Scheduled : EntryOutcome::Failed;
}

// Passes over the list until one deletes nothing, so that folders listed before their
// contents go in a later pass. An entry that was deleted, found missing or scheduled
// would only fail quietly in later passes, so only the others are tried again.
bool DeleteListedEntries(const std::wstring& folder, const std::vector<std::wstring>& entries,
                         const std::wstring& programName) {
  bool anyScheduled = false;
  std::vector<std::wstring> pending;
  for (const std::wstring& entry : entries) {
    if (IsSafeListEntry(entry)) pending.push_back(folder + entry);
  }
  for (int deleted = 1; deleted > 0;) {
    deleted = 0;
    std::vector<std::wstring> again;
    for (const std::wstring& full : pending) {
      switch (DeleteEntry(full, programName)) {
        case EntryOutcome::Deleted: ++deleted; break;
        case EntryOutcome::Scheduled: anyScheduled = true; break;
        case EntryOutcome::Kept: again.push_back(full); break;
        case EntryOutcome::Missing:
        case EntryOutcome::Failed: break;
      }
    }
    pending = std::move(again);
  }
  // What is left is a folder that kept content; the program and the list go later.
  for (const std::wstring& full : pending) {
    const std::wstring name = GetNamePart(full);
    if (!SameName(name, programName) && !SameName(name, kListName)) RunStatus.Fail(full, ERROR_DIR_NOT_EMPTY);
  }
  return anyScheduled;
}

// cmd expands %NAME% in a batch file; a doubled percent sign stands for itself.
std::wstring ForBatch(const std::wstring& path) {
  std::wstring escaped;
  for (wchar_t c : path) {
    escaped += c;
    if (c == L'%') escaped += L'%';
  }
  return escaped;
}

std::wstring ScriptPath() {
  std::wstring folder;
  SystemTempFolder(folder);
  return folder + kScriptName;
}

// A script whose writing failed is deleted again by its file object, never started.
bool WriteScript(const std::wstring& path, const std::wstring& text) {
  DiskFile file;
  if (!file.Create(path)) return false;
  file.SetReportErrors(false);
  std::string bytes;
  WideToAnsi(text, bytes);
  return file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) && file.Close();
}

void StartScript(const std::wstring& script) {
  std::wstring comspec;
  if (!ReadEnvironmentVariable(L"COMSPEC", comspec)) return;
  // Out of the installation folder, so that the script can remove it.
  SetCurrentFolder(L"..");
  std::wstring commandLine = FormatText(L"%s /c \"%s\"", comspec.c_str(), script.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    const UniqueKernelHandle processHandle(process.hProcess);
    const UniqueKernelHandle threadHandle(process.hThread);
  }
}

void RemoveWebViewData() {
  std::wstring folder;
  WebViewDataFolder(Settings(), folder);
  if (FileExists(folder) && DeleteFolderTree(folder) == TreeRemoval::Failed) {
    RunStatus.Fail(folder, ERROR_DIR_NOT_EMPTY);
  }
}

}  // namespace

std::vector<std::wstring> ParseUninstallList(const std::string& bytes) {
  std::vector<std::wstring> entries;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    line.resize(std::min(line.find('\0'), line.size()));
    std::wstring entry;
    AnsiToWide(line, entry);
    while (!entry.empty() && (entry.back() == L'\r' || entry.back() == L'\n' || IsBlankChar(entry.back()))) {
      entry.pop_back();
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = end + 1;
  }
  return entries;
}

bool IsSafeListEntry(const std::wstring& entry) {
  if (entry.empty() || IsPathSeparator(entry[0])) return false;
  if (entry.find_first_of(L":*?") != std::wstring::npos) return false;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t end = entry.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = entry.size();
    const std::wstring segment = entry.substr(start, end - start);
    // Windows trims trailing dots and blanks from a name, so ". ." or "..." can act as
    // "..": a segment of dots and blanks alone never passes.
    if (!segment.empty() && segment.find_first_not_of(L". ") == std::wstring::npos) return false;
    start = end + 1;
  }
  return true;
}

std::wstring UninstallScriptText(const std::wstring& program, const std::wstring& folder, const std::wstring& script,
                                 ScriptWarning warning) {
  const std::wstring exe = ForBatch(program);
  const std::wstring dir = ForBatch(folder);
  // The first line waits for this process to end: "wait" pauses two seconds.
  std::wstring text = FormatText(L"\"%s\" /wait\r\n", exe.c_str());
  for (int attempt = 0; attempt < kAttemptsToRemoveProgram; ++attempt) {
    text += FormatText(L"del \"%s\"\r\nrd \"%s\"\r\nif not exist \"%s\" goto done\r\n", exe.c_str(), dir.c_str(),
                       exe.c_str());
  }
  text += L":done\r\n";
  if (warning == ScriptWarning::Included) {
    text += FormatText(L"if exist \"%s\" \"%s\" /warning\r\n", exe.c_str(), exe.c_str());
  }
  text += FormatText(L"del \"%s\"\r\n", ForBatch(script).c_str());
  return text;
}

void RunUninstall() {
  const std::wstring program = GetModulePath();
  std::wstring folder = program;
  RemoveNamePart(folder);
  if (folder.empty()) return;
  SetCurrentFolder(folder);
  AddSeparator(folder);

  if (!AppState.silent && !Confirmed()) {
    AppState.exitCode = kExitCancelled;
    return;
  }
  const std::optional<std::string> list = ReadListFile();
  if (!list) {
    AppState.exitCode = kExitListMissing;
    // A silent run may have nobody to read a message (a deployment service): its exit
    // code says it.
    if (AppState.silent) return;
    const std::wstring message = FormatLocalText(IDS_CANNOTOPENLIST, kListName);
    ShowMessage(nullptr, message.c_str(), LocalText(IDS_UNINSTALLQOX), MB_ICONERROR | MB_SETFOREGROUND);
    return;
  }
  // Fetched while the language module is still loaded.
  const std::wstring restartText = LocalText(IDS_REBOOTREQUIRED);
  const std::wstring caption = LocalText(IDS_UNINSTALLQOX);

  // What could not be removed is in the run's status; the files still go.
  static_cast<void>(RemoveIntegration(Settings()));
  FreeLanguageModule();  // so that its file can be deleted
  const bool anyScheduled = DeleteListedEntries(folder, ParseUninstallList(*list), GetNamePart(program));
  AppState.restartNeeded = anyScheduled;
  // The list may have been in itself and gone with the passes.
  if (FileExists(kListName) && !RemoveFile(kListName)) RunStatus.Fail(kListName, static_cast<LONG>(GetLastError()));
  RemoveWebViewData();

  std::wstring installFolder;
  GetCurrentFolder(installFolder);
  if (anyScheduled && !AppState.silent) {
    ShowMessage(nullptr, restartText.c_str(), caption.c_str(), MB_ICONINFORMATION | MB_SETFOREGROUND);
    // Only a folder of the product's own name may go at restart: never a folder the
    // user chose for more than this product.
    if (SameName(GetNamePart(installFolder), kProductName) &&
        !MoveFileExW(installFolder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      RunStatus.Fail(installFolder, static_cast<LONG>(GetLastError()));
    }
  }

  const std::wstring script = ScriptPath();
  const ScriptWarning warning = AppState.silent ? ScriptWarning::Omitted : ScriptWarning::Included;
  if (!WriteScript(script, UninstallScriptText(program, installFolder, script, warning))) return;
  StartScript(script);
}
