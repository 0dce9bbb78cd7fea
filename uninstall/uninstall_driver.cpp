#include "uninstall/uninstall_driver.h"

void RunUninstall() {
  // Removal is not part of the program yet: an uninstall run changes nothing.
}
