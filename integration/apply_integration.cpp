#include "integration/apply_integration.h"

#include "common/paths.h"
#include "integration/app_registration.h"
#include "integration/file_associations.h"
#include "integration/shell_extension.h"
#include "integration/shortcuts.h"
#include "integration/win_version.h"

namespace {

// The icon for the product's shortcuts from the user's theme, when its file exists.
std::wstring ShortcutIcon(SettingsStore& store) {
  std::wstring icon;
  store.ReadString(L"Interface\\Themes", L"ShellExtIcon", icon, L"");
  if (!icon.empty() && !FileExists(icon)) icon.clear();
  return icon;
}

}  // namespace

StepResult ApplyIntegration(SettingsStore& store, const IntegrationOptions& options) {
  bool ok = true;
  if (options.ShellExt && IsWindows11OrLater()) {
    ok &= RunContextMenuPackage(store,
                                options.ExtAll ? PackageAction::InstallForAllExtensions : PackageAction::Install);
  }
  // App Paths is the first machine-wide write: without the rights for it, stop.
  const StepResult appPaths = WriteAppPaths(store);
  if (appPaths == StepResult::NoRights) return StepResult::NoRights;
  ok &= appPaths == StepResult::Done;
  ok &= RegisterApplication(store, RegistrationAction::Register, options);
  ok &= AssociateAllExtensions(store, options);
  const StepResult progIds = RegisterProgIds(store);
  if (progIds == StepResult::NoRights) return StepResult::NoRights;
  ok &= progIds == StepResult::Done;
  ok &= UpdateShortcuts(store, options, ShortcutIcon(store));
  return ok ? StepResult::Done : StepResult::Incomplete;
}
