#include "integration/apply_integration.h"

#include "common/paths.h"
#include "common/settings_store.h"
#include "integration/app_registration.h"
#include "integration/file_associations.h"
#include "integration/shell_extension.h"
#include "integration/shortcuts.h"
#include "integration/win_version.h"

namespace {

// The icon for the product's shortcuts from the user's theme, when its file exists.
std::wstring ShortcutIcon() {
  std::wstring icon;
  Settings().ReadString(L"Interface\\Themes", L"ShellExtIcon", icon, L"");
  if (!icon.empty() && !FileExists(icon)) icon.clear();
  return icon;
}

}  // namespace

bool ApplyIntegration(const IntegrationOptions& options) {
  if (options.ShellExt && IsWindows11OrLater()) {
    RunContextMenuPackage(options.ExtAll ? PackageAction::InstallForAllExtensions : PackageAction::Install);
  }
  // App Paths is the first machine-wide write: without the rights for it, stop.
  if (!WriteAppPaths()) return false;
  RegisterApplication(RegistrationAction::Register, options);
  AssociateAllExtensions(options);
  if (!RegisterProgIds()) return false;
  UpdateShortcuts(options, ShortcutIcon());
  return true;
}
