/* Returns at once like empty_program.c, but imports the same system libraries as
   uninstall.exe, so that a start-up comparison can tell the cost of loading them from
   the program's own work. Nothing is called; the references only create the imports. */
#include <windows.h>
#include <oleauto.h>
#include <shlobj.h>

static const void* volatile kImports[] = {
    (const void*)RegCloseKey,   (const void*)DeleteObject,   (const void*)CoInitialize,
    (const void*)SysFreeString, (const void*)SHChangeNotify, (const void*)GetDC,
};

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  return kImports[0] == NULL;
}
