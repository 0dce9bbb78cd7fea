#include "integration/app_registration.h"

#include <shlobj.h>

#include "common/language.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "integration/shell_extension.h"
#include "integration/win_version.h"
#include "resources/resource_ids.h"

namespace {

constexpr wchar_t kCapabilitiesKey[] = L"Capabilities";
constexpr wchar_t kFileAssociationsKey[] = L"Capabilities\\FileAssociations";

bool IsVistaOrLater() { return GetWinVersion() >= 0x0600; }

void WriteCapabilities() {
  SettingsStore& store = Settings();
  store.WriteString(HKEY_LOCAL_MACHINE, kRegisteredApplicationsKey, L"KalQOX", L"Software\\KalQOX\\Capabilities");
  store.WriteString(HKEY_LOCAL_MACHINE, kCapabilitiesKey, L"ApplicationDescription", L"KalQOX");
  // Every extension is declared, chosen or not: the user may pick the product for any
  // of them later in the default-programs settings.
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    const wchar_t* progId = group == kZipGroup ? L"KalQOX.ZIP" : L"KalQOX";
    for (const std::wstring& extension : SplitExtensions(ArchiveExtensionGroups[group].longForm)) {
      store.WriteString(HKEY_LOCAL_MACHINE, kFileAssociationsKey, extension, progId);
    }
  }
}

void RemoveCapabilities() {
  if (IsVistaOrLater()) Settings().DeleteValue(HKEY_LOCAL_MACHINE, kRegisteredApplicationsKey, L"KalQOX");
  Settings().DeleteTree(HKEY_LOCAL_MACHINE, L"");
}

}  // namespace

std::wstring VersionText() {
  return FormatText(L"%d.%02d", kVersionMajor, kVersionMinor) + FormatText(L" %s %d", LocalText(IDS_BETA), kPreRelease) +
         FormatText(L" %s", LocalText(IDS_64BIT));
}

std::wstring MainProgramPath() { return GetModuleSibling(L"KalQOX.exe"); }

std::wstring ProgramFolder() {
  std::wstring folder = MainProgramPath();
  RemoveNamePart(folder);
  return folder;
}

bool WriteAppPaths() {
  SettingsStore& store = Settings();
  const std::wstring program = MainProgramPath();
  const std::wstring folder = ProgramFolder();
  if (store.WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, L"", program) == ERROR_ACCESS_DENIED) return false;
  store.WriteString(HKEY_LOCAL_MACHINE, L"", L"exe64", program);
  store.WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, L"Path", folder);
  // 32-bit programs look the product up in their own view.
  store.SetRegistryView(RegistryView::Bits32);
  store.WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, L"", program);
  store.WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, L"Path", folder);
  store.SetRegistryView(RegistryView::Default);
  return true;
}

void RegisterApplication(RegistrationAction action, const IntegrationOptions& options) {
  for (const ShellExtensionModule& module : ShellExtensionModules) RegisterShellExtension(options, module);
  if (action == RegistrationAction::Remove) {
    RemoveCapabilities();
  } else if (IsVistaOrLater()) {
    WriteCapabilities();
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void WriteUninstallEntry() {
  SettingsStore& store = Settings();
  const std::wstring program = MainProgramPath();
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName", L"KalQOX " + VersionText());
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion",
                    FormatText(L"%d.%02d.%d", kVersionMajor, kVersionMinor, kPreRelease));
  store.WriteDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"VersionMajor", kVersionMajor);
  store.WriteDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"VersionMinor", kVersionMinor);
  const std::wstring self = GetModulePath();
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", self);
  // Deployment tools remove products without questions through this command.
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString", L"\"" + self + L"\" /s");
  std::wstring icon;
  store.ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon", icon, L"");
  // An icon chosen by a packager is kept while its file exists.
  if (icon.empty() || !FileExists(icon)) store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon", program);
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation", ProgramFolder());
  store.WriteDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"NoModify", 1);
  store.WriteDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"NoRepair", 1);
  store.WriteDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"Language", 0);
  store.WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, L"Publisher", L"Merivale Ltd");
}
