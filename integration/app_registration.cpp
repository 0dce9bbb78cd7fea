#include "integration/app_registration.h"

#include <shlobj.h>

#include "common/language.h"
#include "common/paths.h"
#include "common/product_paths.h"
#include "common/text.h"
#include "integration/shell_extension.h"
#include "resources/resource_ids.h"

namespace {

const HKEY kMachine = HKEY_LOCAL_MACHINE;
constexpr RegistryView k64 = RegistryView::Default;
constexpr RegistryView k32 = RegistryView::Bits32;

RegistryRow Uninstall(const wchar_t* name, std::variant<std::wstring, DWORD> data) {
  return {kMachine, k64, kUninstallKey, name, std::move(data)};
}

std::wstring UninstallIcon(SettingsStore& store) {
  const std::wstring icon = store.TryReadString(kMachine, k64, kUninstallKey, L"DisplayIcon").value.value_or(L"");
  return icon.empty() || !FileExists(icon) ? MainProgramPath() : icon;
}

}  // namespace

std::wstring VersionText() {
  return FormatText(L"%d.%02d", kVersionMajor, kVersionMinor) +
         FormatText(L" %s %d", LocalText(IDS_BETA), kPreRelease) + FormatText(L" %s", LocalText(IDS_64BIT));
}

std::wstring MainProgramPath() { return GetModuleSibling(kMainProgramFile); }

std::wstring ProgramFolder() {
  std::wstring folder = MainProgramPath();
  RemoveNamePart(folder);
  return folder;
}

std::vector<RegistryRow> AppPathsRows() {
  const std::wstring program = MainProgramPath();
  const std::wstring folder = ProgramFolder();
  return {
      {kMachine, k64, kAppPathsKey, L"", program},
      {kMachine, k64, L"", L"exe64", program},
      {kMachine, k64, kAppPathsKey, L"Path", folder},
      // 32-bit programs look the product up in their own view.
      {kMachine, k32, kAppPathsKey, L"", program},
      {kMachine, k32, kAppPathsKey, L"Path", folder},
  };
}

std::vector<RegistryRow> UninstallEntryRows(SettingsStore& store) {
  const std::wstring self = GetModulePath();
  return {
      Uninstall(L"DisplayName", std::wstring(kProductName) + L" " + VersionText()),
      Uninstall(L"DisplayVersion", FormatText(L"%d.%02d.%d", kVersionMajor, kVersionMinor, kPreRelease)),
      Uninstall(L"VersionMajor", DWORD{kVersionMajor}),
      Uninstall(L"VersionMinor", DWORD{kVersionMinor}),
      Uninstall(L"UninstallString", self),
      // Deployment tools remove products without questions through this command.
      Uninstall(L"QuietUninstallString", L"\"" + self + L"\" /s"),
      Uninstall(L"DisplayIcon", UninstallIcon(store)),
      Uninstall(L"InstallLocation", ProgramFolder()),
      Uninstall(L"NoModify", DWORD{1}),
      Uninstall(L"NoRepair", DWORD{1}),
      Uninstall(L"Language", DWORD{0}),
      Uninstall(L"Publisher", std::wstring(L"Merivale Ltd")),
  };
}

std::vector<RegistryRow> CapabilityRows() {
  std::vector<RegistryRow> rows = {
      {kMachine, k64, kRegisteredApplicationsKey, kProductName, std::wstring(kProductKey) + L"\\Capabilities",
       RowKey::Shared},
      {kMachine, k64, L"Capabilities", L"ApplicationDescription", std::wstring(kProductName)},
  };
  // Every extension is declared, chosen or not: the user may pick the product for any
  // of them later in the default-programs settings.
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    const std::wstring progId = group == kZipGroup ? kZipProgId : kArchiveProgId;
    for (const std::wstring& extension : SplitExtensions(ArchiveExtensionGroups[group].longForm)) {
      rows.push_back({kMachine, k64, L"Capabilities\\FileAssociations", extension, progId});
    }
  }
  return rows;
}

StepResult WriteAppPaths(SettingsStore& store) { return WriteRows(store, AppPathsRows()); }

bool RegisterApplication(SettingsStore& store, RegistrationAction action, const IntegrationOptions& options) {
  bool ok = true;
  for (const ShellExtensionModule& module : ShellExtensionModules) ok &= RegisterShellExtension(store, options, module);
  if (action == RegistrationAction::Remove) {
    ok &= RemoveRows(store, CapabilityRows());
    ok &= Record(store.DeleteTree(kMachine, k64, L""));
  } else {
    ok &= WriteRows(store, CapabilityRows()) == StepResult::Done;
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return ok;
}

bool WriteUninstallEntry(SettingsStore& store) {
  return WriteRows(store, UninstallEntryRows(store)) == StepResult::Done;
}

bool RemoveApplicationEntries(SettingsStore& store) {
  bool ok = RemoveRows(store, UninstallEntryRows(store));
  ok &= RemoveRows(store, AppPathsRows());
  return ok;
}
