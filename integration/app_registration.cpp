#include "integration/app_registration.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "common/find_file.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/product_paths.h"
#include "common/run_log.h"
#include "common/text.h"
#include "integration/shell_extension.h"
#include "resources/resource_ids.h"

namespace {

constexpr RegistryView k64 = RegistryView::Default;
constexpr RegistryView k32 = RegistryView::Bits32;

// What a row of the tables below writes; computed when the rows are made.
enum class AppValue {
  MainProgram,
  ProgramFolder,
  DisplayName,
  DisplayVersion,
  Self,
  QuietUninstall,
  DisplayIcon,
  Publisher,
  CapabilitiesKey,
  ProductName,
  VersionMajor,
  VersionMinor,
  One,
  Zero,
  EstimatedSize,
  InstallDate,
  HomePage,
};

// A machine-wide row as a constant: its key, value name and what it holds.
struct AppRow {
  RegistryView view;
  const wchar_t* key;
  const wchar_t* name;
  AppValue value;
  RowKey owner = RowKey::Owned;
};

constexpr AppRow kAppPathsRows[] = {
    {k64, kAppPathsKey, L"", AppValue::MainProgram},
    {k64, L"", L"exe64", AppValue::MainProgram},
    {k64, kAppPathsKey, L"Path", AppValue::ProgramFolder},
    // 32-bit programs look the product up in their own view.
    {k32, kAppPathsKey, L"", AppValue::MainProgram},
    {k32, kAppPathsKey, L"Path", AppValue::ProgramFolder},
};

constexpr AppRow kUninstallRows[] = {
    {k64, kUninstallKey, L"DisplayName", AppValue::DisplayName},
    {k64, kUninstallKey, L"DisplayVersion", AppValue::DisplayVersion},
    {k64, kUninstallKey, L"VersionMajor", AppValue::VersionMajor},
    {k64, kUninstallKey, L"VersionMinor", AppValue::VersionMinor},
    {k64, kUninstallKey, L"UninstallString", AppValue::Self},
    // Deployment tools remove products without questions through this command.
    {k64, kUninstallKey, L"QuietUninstallString", AppValue::QuietUninstall},
    {k64, kUninstallKey, L"DisplayIcon", AppValue::DisplayIcon},
    {k64, kUninstallKey, L"InstallLocation", AppValue::ProgramFolder},
    {k64, kUninstallKey, L"NoModify", AppValue::One},
    {k64, kUninstallKey, L"NoRepair", AppValue::One},
    {k64, kUninstallKey, L"Language", AppValue::Zero},
    {k64, kUninstallKey, L"Publisher", AppValue::Publisher},
    // What Settings > Apps and deployment tools show of other installers too.
    {k64, kUninstallKey, L"EstimatedSize", AppValue::EstimatedSize},
    {k64, kUninstallKey, L"InstallDate", AppValue::InstallDate},
    {k64, kUninstallKey, L"URLInfoAbout", AppValue::HomePage},
    {k64, kUninstallKey, L"HelpLink", AppValue::HomePage},
};

constexpr AppRow kCapabilityRows[] = {
    {k64, kRegisteredApplicationsKey, kProductName, AppValue::CapabilitiesKey, RowKey::Shared},
    {k64, L"Capabilities", L"ApplicationDescription", AppValue::ProductName},
};

// An icon a packager chose is kept while its file exists.
std::wstring UninstallIcon(SettingsStore& store) {
  const std::wstring icon =
      store.TryReadString(HKEY_LOCAL_MACHINE, k64, kUninstallKey, L"DisplayIcon").value.value_or(L"");
  return icon.empty() || !FileExists(icon) ? MainProgramPath() : icon;
}

// The installation folder's size in KiB, as the uninstall entry states it. Links are
// not followed: what they lead to is not the product's.
DWORD FolderSizeKiB(const std::wstring& folder) {
  std::uint64_t bytes = 0;
  VisitTree(folder, [&bytes](const FindData& entry) {
    if (!entry.IsDir && !entry.IsReparse) bytes += entry.Size;
    return true;
  });
  return static_cast<DWORD>(std::min<std::uint64_t>((bytes + 1023) / 1024, MAXDWORD));
}

std::wstring TodayText() {
  SYSTEMTIME today{};
  GetLocalTime(&today);
  return FormatText(L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
}

RowData ValueOf(AppValue value, SettingsStore& store) {
  switch (value) {
    case AppValue::MainProgram: return MainProgramPath();
    case AppValue::ProgramFolder: return ProgramFolder();
    case AppValue::DisplayName: return std::wstring(kProductName) + L" " + VersionText();
    case AppValue::DisplayVersion: return FormatText(L"%d.%02d.%d", kVersionMajor, kVersionMinor, kPreRelease);
    case AppValue::Self: return GetModulePath();
    case AppValue::QuietUninstall: return L"\"" + GetModulePath() + L"\" /s";
    case AppValue::DisplayIcon: return UninstallIcon(store);
    case AppValue::Publisher: return L"Merivale Ltd";
    case AppValue::CapabilitiesKey: return std::wstring(kProductKey) + L"\\Capabilities";
    case AppValue::ProductName: return kProductName;
    case AppValue::VersionMajor: return DWORD{kVersionMajor};
    case AppValue::VersionMinor: return DWORD{kVersionMinor};
    case AppValue::One: return DWORD{1};
    case AppValue::EstimatedSize: return FolderSizeKiB(ProgramFolder());
    case AppValue::InstallDate: return TodayText();
    case AppValue::HomePage: return HomePageAddress(LocalText(IDS_HOMEURL));
    case AppValue::Zero: break;
  }
  return DWORD{0};
}

// A removal needs only where each row lies; its values would cost it, among others, a
// walk over the whole installation folder for the estimated size.
enum class RowValues { Computed, Omitted };

std::vector<RegistryRow> RowsOf(std::span<const AppRow> table, SettingsStore& store,
                                RowValues values = RowValues::Computed) {
  std::vector<RegistryRow> rows;
  rows.reserve(table.size());
  for (const AppRow& row : table) {
    RowData data = values == RowValues::Computed ? ValueOf(row.value, store) : RowData(std::wstring());
    rows.push_back({HKEY_LOCAL_MACHINE, row.view, row.key, row.name, std::move(data), row.owner});
  }
  return rows;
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

std::vector<RegistryRow> AppPathsRows(SettingsStore& store) { return RowsOf(kAppPathsRows, store); }

std::vector<RegistryRow> UninstallEntryRows(SettingsStore& store) { return RowsOf(kUninstallRows, store); }

std::vector<RegistryRow> CapabilityRows(SettingsStore& store) {
  std::vector<RegistryRow> rows = RowsOf(kCapabilityRows, store);
  // Every extension is declared, chosen or not: the user may pick the product for any
  // of them later in the default-programs settings.
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    const wchar_t* progId = group == kZipGroup ? kZipProgId : kArchiveProgId;
    for (const std::wstring& extension : SplitExtensions(ArchiveExtensionGroups[group].longForm)) {
      rows.push_back({HKEY_LOCAL_MACHINE, k64, L"Capabilities\\FileAssociations", extension, progId});
    }
  }
  return rows;
}

StepResult WriteAppPaths(SettingsStore& store) { return WriteRows(store, AppPathsRows(store)); }

bool RegisterApplication(SettingsStore& store, RegistrationAction action, const IntegrationOptions& options) {
  bool ok = true;
  for (const ShellExtensionModule& module : ShellExtensionModules) ok &= RegisterShellExtension(store, options, module);
  if (action == RegistrationAction::Remove) {
    ok &= RemoveRows(store, CapabilityRows(store));
    ok &= Record(store.DeleteTree(HKEY_LOCAL_MACHINE, k64, L"Capabilities"));
    // The product key stays while it holds the memory of extensions not yet given back.
    ok &= Record(store.DeleteKey(HKEY_LOCAL_MACHINE, k64, L""));
  } else {
    ok &= WriteRows(store, CapabilityRows(store)) == StepResult::Done;
  }
  return ok;
}

bool WriteUninstallEntry(SettingsStore& store) {
  return WriteRows(store, UninstallEntryRows(store)) == StepResult::Done;
}

bool RemoveApplicationEntries(SettingsStore& store) {
  bool ok = RemoveRows(store, RowsOf(kUninstallRows, store, RowValues::Omitted));
  ok &= RemoveRows(store, RowsOf(kAppPathsRows, store, RowValues::Omitted));
  return ok;
}
