#include "integration/remove_integration.h"

#include <shlobj.h>

#include "common/run_log.h"
#include "integration/app_registration.h"
#include "integration/file_associations.h"
#include "integration/integration_options.h"
#include "integration/shortcuts.h"

bool RemoveIntegration(SettingsStore& store) {
  // Every routine takes its removal path for an all-off record.
  const IntegrationOptions nothing{};
  bool released = AssociateAllExtensions(store, nothing);
  // The shell must have processed the returned associations before the file types go.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
  bool ok = true;
  for (const ProgIdRegistration& type : ProductFileTypes) {
    ok &= Record(store.DeleteTree(HKEY_CLASSES_ROOT, RegistryView::Default, type.progId));
  }
  released &= ReleaseFileTypeExtensions(store);
  ok &= RegisterApplication(store, RegistrationAction::Remove, nothing);
  ok &= UpdateShortcuts(store, nothing, L"");
  ok &= RemoveApplicationEntries(store);
  NotifyAssociationsChanged();
  if (released) {
    // Both product keys, with what remains of the memories: those of extensions that
    // another program has taken since.
    ok &= Record(store.DeleteTree(HKEY_LOCAL_MACHINE, RegistryView::Default, L""));
    ok &= Record(store.DeleteTree(HKEY_CURRENT_USER, RegistryView::Default, L""));
  } else {
    LogLine(L"Extensions that could not be given back keep their memory for another run");
  }
  return ok && released;
}
