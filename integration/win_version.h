// Which Windows runs the program: the version number, and whether it is Windows 11 or
// later (where the new-style context menu applies). Each is asked once per process.
#pragma once

#include <windows.h>


// major * 256 + minor on the NT family, else 0x0501; never 0. Below 0x0600 is pre-Vista.
unsigned GetWinVersion();

bool IsWindows11OrLater();

// Whether WMI's product name of the system contains "Windows 10"; false whenever WMI
// cannot be asked.
bool OsNameSaysWindows10();

// The version number from a platform id and version.
unsigned WinVersionNumber(DWORD platformId, DWORD major, DWORD minor);

// The Windows 11 decision. Windows 11 still reports major version 10, with builds from
// 22,000 on; a product name saying "Windows 10" there overrides the build. The name is
// asked for (by calling osNameSaysWindows10) only when the build leaves it open.
template <typename AskName>
bool DecideWindows11(DWORD major, DWORD build, AskName&& osNameSaysWindows10) {
  if (major > 10) return true;
  return major == 10 && build >= 22000 && !osNameSaysWindows10();
}
