#include "integration/remove_integration.h"

#include <shlobj.h>

#include "integration/app_registration.h"
#include "integration/file_associations.h"
#include "integration/integration_options.h"
#include "integration/shortcuts.h"

bool RemoveIntegration(SettingsStore& store) {
  // Every routine takes its removal path for an all-off record.
  const IntegrationOptions nothing{};
  bool ok = AssociateAllExtensions(store, nothing);
  // The shell must have processed the returned associations before the file types go.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
  ok &= RegisterApplication(store, RegistrationAction::Remove, nothing);
  ok &= UpdateShortcuts(store, nothing, L"");

  for (const ProgIdRegistration& type : ProductFileTypes) {
    ok &= Record(store.DeleteTree(HKEY_CLASSES_ROOT, RegistryView::Default, type.progId));
  }
  ok &= ReleaseFileTypeExtensions(store);
  // Read by the extension releases above; removed only now: the memories of extensions
  // another program has taken since, with the machine-wide ones' key.
  ok &= Record(store.DeleteTree(HKEY_LOCAL_MACHINE, RegistryView::Default, L"Setup"));
  ok &= Record(store.DeleteTree(HKEY_CURRENT_USER, RegistryView::Default, L""));
  ok &= RemoveApplicationEntries(store);
  return ok;
}
