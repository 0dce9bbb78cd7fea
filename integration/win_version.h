// Whether Windows 11 or later runs the program (where the new-style context menu
// applies). Asked once per process.
#pragma once

#include <windows.h>

bool IsWindows11OrLater();

// Whether WMI's product name of the system contains "Windows 10"; false whenever WMI
// cannot be asked.
bool OsNameSaysWindows10();

// The Windows 11 decision. Windows 11 still reports major version 10, with builds from
// 22,000 on; a product name saying "Windows 10" there overrides the build. The name is
// asked for (by calling osNameSaysWindows10) only when the build leaves it open.
template <typename AskName>
bool DecideWindows11(DWORD major, DWORD build, AskName&& osNameSaysWindows10) {
  if (major > 10) return true;
  return major == 10 && build >= 22000 && !osNameSaysWindows10();
}
