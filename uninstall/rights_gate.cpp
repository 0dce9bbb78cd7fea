#include "uninstall/rights_gate.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "common/dialog_common.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/run_log.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "common/win_handles.h"
#include "integration/rights.h"
#include "resources/resource_ids.h"
#include "uninstall/app_state.h"

namespace {

// The arguments of this run, without the program's own name.
std::wstring OwnArguments() {
  const std::wstring commandLine = GetCommandLineW();
  std::size_t position = 0;
  std::wstring word;
  NextCommandWord(commandLine, position, word);
  return position < commandLine.size() ? commandLine.substr(position) : std::wstring();
}

// Starts this program again with the "runas" verb and the same arguments plus the
// marker that keeps the new instance from asking again; its exit code when it ran.
std::optional<int> RunElevated() {
  const std::wstring program = GetModulePath();
  const std::wstring arguments = OwnArguments() + L" " + kRelaunchMarker;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&info) != FALSE;
  LogResult(L"start " + program + L" " + arguments + L" (runas)",
            started ? ERROR_SUCCESS : static_cast<LONG>(GetLastError()));
  if (!started || info.hProcess == nullptr) return std::nullopt;  // declined, or not possible
  const UniqueKernelHandle process(info.hProcess);
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.Get(), &exitCode)) return std::nullopt;
  return static_cast<int>(exitCode);
}

std::wstring InstallFolder() {
  std::wstring folder = GetModulePath();
  RemoveNamePart(folder);
  return folder;
}

}  // namespace

bool PassRightsGate(const SwitchRequests& requests) {
  if (!requests.setupRequested && !requests.uninstallRequested) return true;
  // A portable installation kept out of the registry changes nothing machine-wide.
  if (!Settings().IntegrationSwitch() || MayChangeMachineWide(InstallFolder())) return true;
  LogLine(L"no rights for the machine-wide part");
  if (!AppState.silent && !AppState.relaunched) {
    if (const std::optional<int> exitCode = RunElevated()) {
      AppState.exitCode = *exitCode;
      return false;
    }
  }
  if (!AppState.silent) {
    ShowMessage(nullptr, LocalText(IDS_NORIGHTS),
                LocalText(requests.setupRequested ? IDS_UNINSTTITLE : IDS_UNINSTALLQOX),
                MB_ICONERROR | MB_SETFOREGROUND);
  }
  AppState.exitCode = kExitNoRights;
  return false;
}
