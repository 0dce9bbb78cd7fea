// The uninstall path: confirmation, removal of the integration, the file list and the
// self-removal script.
#pragma once

void RunUninstall();
