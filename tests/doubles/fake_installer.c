/* Stand-in for the context-menu package installer: appends "start <arguments>" to
   QoxExtInstaller.log beside itself, waits QOX_INSTALLER_SLEEP_MS milliseconds when that
   variable is set, then appends "end <arguments>". */
#include <windows.h>
#include <stdlib.h>
#include <wchar.h>

static void AppendLine(const wchar_t* logPath, const wchar_t* word, const wchar_t* arguments) {
  HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[2048];
  int length = WideCharToMultiByte(CP_UTF8, 0, word, -1, line, 1000, NULL, NULL) - 1;
  line[length++] = ' ';
  length += WideCharToMultiByte(CP_UTF8, 0, arguments, -1, line + length, 1000, NULL, NULL) - 1;
  line[length++] = '\r';
  line[length++] = '\n';
  DWORD written = 0;
  WriteFile(file, line, (DWORD)length, &written, NULL);
  CloseHandle(file);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  wchar_t logPath[32768];
  DWORD length = GetModuleFileNameW(NULL, logPath, 32768);
  while (length > 0 && logPath[length - 1] != L'\\') --length;
  wcscpy(logPath + length, L"QoxExtInstaller.log");
  AppendLine(logPath, L"start", arguments);
  wchar_t sleep[32];
  if (GetEnvironmentVariableW(L"QOX_INSTALLER_SLEEP_MS", sleep, 32) > 0) Sleep((DWORD)_wtoi(sleep));
  AppendLine(logPath, L"end", arguments);
  return 0;
}
