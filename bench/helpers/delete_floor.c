/* The least a program can do to remove an installation: one DeleteFileW per file and one
   RemoveDirectoryW per folder, in an order that needs no second try.

     delete_floor.exe list-file

   The list is UTF-16LE text, one full path a line, files first, then folders innermost
   first; a folder's line ends with a backslash. The exit code is the number of entries
   that could not be removed (at most 255), so that a caller sees an incomplete job. */
#include <windows.h>

static wchar_t* ReadList(const wchar_t* path, DWORD* characters) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD size = GetFileSize(file, NULL);
  wchar_t* text = NULL;
  DWORD got = 0;
  if (size != INVALID_FILE_SIZE) text = HeapAlloc(GetProcessHeap(), 0, size + sizeof(wchar_t));
  if (text != NULL && ReadFile(file, text, size, &got, NULL) && got == size) {
    *characters = size / sizeof(wchar_t);
    text[*characters] = L'\0';
  } else if (text != NULL) {
    HeapFree(GetProcessHeap(), 0, text);
    text = NULL;
  }
  CloseHandle(file);
  return text;
}

/* Removes the entry of one line (cut off in place) and tells whether that worked. */
static BOOL RemoveEntry(wchar_t* line, DWORD length) {
  if (length > 0 && line[length - 1] == L'\r') line[--length] = L'\0';
  if (length == 0) return TRUE;
  if (line[length - 1] == L'\\') {
    line[length - 1] = L'\0';
    return RemoveDirectoryW(line);
  }
  return DeleteFileW(line);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  if (commandLine == NULL || commandLine[0] == L'\0') return 255;
  if (commandLine[0] == L'"') { /* a quoted path: the part between the quotes */
    ++commandLine;
    wchar_t* end = commandLine;
    while (*end != L'\0' && *end != L'"') ++end;
    *end = L'\0';
  }
  DWORD characters = 0;
  wchar_t* text = ReadList(commandLine, &characters);
  if (text == NULL) return 255;
  int failures = 0;
  DWORD start = 0;
  for (DWORD at = 0; at <= characters; ++at) {
    if (at < characters && text[at] != L'\n') continue;
    text[at] = L'\0';
    if (!RemoveEntry(text + start, at - start)) ++failures;
    start = at + 1;
  }
  HeapFree(GetProcessHeap(), 0, text);
  return failures > 255 ? 255 : failures;
}
