#include "integration/apply_integration.h"

#include "common/paths.h"
#include "common/run_log.h"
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
    const LoggedStepTime time(L"context menu package");
    ok &= RunContextMenuPackage(store,
                                options.ExtAll ? PackageAction::InstallForAllExtensions : PackageAction::Install);
  }
  // App Paths is the first machine-wide write: without the rights for it, stop.
  LoggedStepTime appPathsTime(L"application paths");
  const StepResult appPaths = WriteAppPaths(store);
  appPathsTime.End();
  if (appPaths == StepResult::NoRights) return StepResult::NoRights;
  ok &= appPaths == StepResult::Done;
  {
    const LoggedStepTime time(L"application and shell extensions");
    ok &= RegisterApplication(store, RegistrationAction::Register, options);
  }
  {
    const LoggedStepTime time(L"associations and templates");
    ok &= AssociateAllExtensions(store, options);
  }
  LoggedStepTime fileTypesTime(L"file types");
  const StepResult progIds = RegisterProgIds(store);
  fileTypesTime.End();
  if (progIds == StepResult::NoRights) {
    NotifyAssociationsChanged();  // the application's registration may have changed
    return StepResult::NoRights;
  }
  ok &= progIds == StepResult::Done;
  {
    const LoggedStepTime time(L"shortcuts");
    ok &= UpdateShortcuts(store, options, ShortcutIcon(store));
  }
  NotifyAssociationsChanged();
  return ok ? StepResult::Done : StepResult::Incomplete;
}
