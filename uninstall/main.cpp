// uninstall.exe: KalQOX setup integration and removal.
#include <windows.h>

#include <cstdlib>

#include "uninstall/startup.h"

// Without this, the runtime's default handler for an unhandled exception prints a
// demangled type name to a console this program does not have, and brings 45 KB of
// demangler into the executable.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  return RunProgram(instance);
}
