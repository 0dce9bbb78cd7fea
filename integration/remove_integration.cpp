#include "integration/remove_integration.h"

#include <shlobj.h>

#include "common/settings_store.h"
#include "integration/app_registration.h"
#include "integration/file_associations.h"
#include "integration/integration_options.h"
#include "integration/shortcuts.h"

void RemoveIntegration() {
  // Every routine takes its removal path for an all-off record.
  const IntegrationOptions nothing{};
  AssociateAllExtensions(nothing);
  // The shell must have processed the returned associations before the file types go.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
  RegisterApplication(RegistrationAction::Remove, nothing);
  UpdateShortcuts(nothing, L"");

  SettingsStore& store = Settings();
  for (const ProgIdRegistration& type : ProductFileTypes) store.DeleteTree(HKEY_CLASSES_ROOT, type.progId);
  for (const ProgIdRegistration& type : ProductFileTypes) {
    if (type.extension != nullptr) store.DeleteTree(HKEY_CLASSES_ROOT, type.extension);
  }
  // Read by the extension release above; removed only now.
  store.DeleteTree(HKEY_CURRENT_USER, L"");
  store.DeleteKey(HKEY_LOCAL_MACHINE, kUninstallKey);
  store.DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey);
  // Setup wrote App Paths for 32-bit programs too.
  store.SetRegistryView(RegistryView::Bits32);
  store.DeleteKey(HKEY_LOCAL_MACHINE, kAppPathsKey);
  store.SetRegistryView(RegistryView::Default);
}
