// uninstall.exe: KalQOX setup integration and removal.
#include <windows.h>

#include "uninstall/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  return RunProgram(instance);
}
