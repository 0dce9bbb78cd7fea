// Whether this process may change what setup and uninstall change for every user.
#pragma once

#include <string>

// Asks the system rather than group membership: the keys setup writes below (the
// uninstall entries, the machine's classes, App Paths) and the installation folder are
// opened for writing. False as soon as one of them refuses.
bool MayChangeMachineWide(const std::wstring& installFolder);
