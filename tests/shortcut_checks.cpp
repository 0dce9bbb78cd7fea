/*
 * Test helpers for Windows shortcut files. They derive the desktop and Start Menu folders from
 * environment variables, read and write .lnk files through the shell link COM object, and list
 * folder contents. They also create and delete placeholder files next to the running module and
 * load strings from its resources. ReadShortcut and WriteShortcut both start from NewLinkObject,
 * which pairs IShellLinkW with the IPersistFile view used for Load and Save. COM must already be
 * initialized on the calling thread, or both return empty or false.
 */
#include "tests/shortcut_checks.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <ostream>
#include <vector>

#include "common/com_handles.h"
#include "common/paths.h"
#include "common/win_handles.h"
#include "tests/support/test_support.h"

namespace {

std::wstring EnvironmentText(const wchar_t* name) {
  // The size query counts the terminator, so a 5-character value gives needed 6; it returns 0 when
  // the variable is unset, which yields an empty string.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::vector<wchar_t> value(needed, L'\0');
  GetEnvironmentVariableW(name, value.data(), needed);
  return value.data();
}

struct LinkObject {
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;
};

// Yields nullopt if the shell link cannot be created or does not expose IPersistFile.
std::optional<LinkObject> NewLinkObject() {
  LinkObject object;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, object.link.PutVoid())) ||
      FAILED(object.link->QueryInterface(IID_IPersistFile, object.file.PutVoid()))) {
    return std::nullopt;
  }
  return object;
}

}  // namespace

SpecialFolders ExpectedFolders() {
  // Paths come from plain concatenation rather than a shell folder query, so an unset variable
  // leaves a path such as \Desktop.
  const std::wstring userStartMenu = EnvironmentText(L"APPDATA") + L"\\Microsoft\\Windows\\Start Menu";
  const std::wstring commonStartMenu = EnvironmentText(L"ProgramData") + L"\\Microsoft\\Windows\\Start Menu";
  return {.userDesktop = EnvironmentText(L"USERPROFILE") + L"\\Desktop",
          .commonDesktop = EnvironmentText(L"PUBLIC") + L"\\Desktop",
          .userStartMenu = userStartMenu,
          .commonStartMenu = commonStartMenu,
          .userPrograms = userStartMenu + L"\\Programs",
          .commonPrograms = commonStartMenu + L"\\Programs"};
}

void PrintTo(const Shortcut& s, std::ostream* out) {
  // Each wchar_t is cast to char, so only ASCII text prints faithfully.
  auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
  *out << "{target " << narrow(s.target) << ", arguments " << narrow(s.arguments) << ", working folder "
       << narrow(s.workingFolder) << ", description " << narrow(s.description) << ", icon " << narrow(s.iconFile) << ","
       << s.iconIndex << ", hotkey " << s.hotkey << "}";
}

std::optional<Shortcut> ReadShortcut(const std::wstring& linkFile) {
  std::optional<LinkObject> object = NewLinkObject();
  // Only creation or load failure gives nullopt; a getter that fails just leaves its field empty.
  if (!object || FAILED(object->file->Load(linkFile.c_str(), STGM_READ))) return std::nullopt;
  IShellLinkW& link = *object->link.Get();
  std::vector<wchar_t> text(INFOTIPSIZE, L'\0');
  const int capacity = static_cast<int>(text.size());
  Shortcut shortcut;
  // The buffer is zeroed after each copy so a getter that writes nothing cannot repeat the
  // previous field's text.
  auto take = [&text](std::wstring& into) {
    into = text.data();
    text.assign(text.size(), L'\0');
  };
  // SLGP_RAWPATH returns the stored path without expanding environment strings.
  link.GetPath(text.data(), capacity, nullptr, SLGP_RAWPATH);
  take(shortcut.target);
  link.GetArguments(text.data(), capacity);
  take(shortcut.arguments);
  link.GetWorkingDirectory(text.data(), capacity);
  take(shortcut.workingFolder);
  link.GetDescription(text.data(), capacity);
  take(shortcut.description);
  link.GetIconLocation(text.data(), capacity, &shortcut.iconIndex);
  take(shortcut.iconFile);
  link.GetHotkey(&shortcut.hotkey);
  return shortcut;
}

bool WriteShortcut(const std::wstring& linkFile, const Shortcut& s) {
  std::optional<LinkObject> object = NewLinkObject();
  if (!object) return false;
  IShellLinkW& link = *object->link.Get();
  // Evaluation stops at the first failing setter, so Save runs only if every field was accepted.
  return SUCCEEDED(link.SetPath(s.target.c_str())) && SUCCEEDED(link.SetArguments(s.arguments.c_str())) &&
         SUCCEEDED(link.SetWorkingDirectory(s.workingFolder.c_str())) &&
         SUCCEEDED(link.SetDescription(s.description.c_str())) &&
         SUCCEEDED(link.SetIconLocation(s.iconFile.c_str(), s.iconIndex)) && SUCCEEDED(link.SetHotkey(s.hotkey)) &&
         SUCCEEDED(object->file->Save(linkFile.c_str(), TRUE));
}

std::set<std::wstring> FolderEntries(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found{};
  // A folder that cannot be searched yields an empty set; names are returned without the folder
  // prefix.
  const UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!search) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(search.Get(), &found));
  return names;
}

std::wstring ProgramFile(const std::wstring& name) { return GetModuleSibling(name); }

ProgramFileStubs::ProgramFileStubs(std::set<std::wstring> names) : names_(std::move(names)) {
  // The destructor deletes the same paths, so names_ must not change in between.
  for (const std::wstring& name : names_) WriteWholeFile(ProgramFile(name), "stub");
}

ProgramFileStubs::~ProgramFileStubs() {
  for (const std::wstring& name : names_) DeleteFileW(ProgramFile(name).c_str());
}

void RemoveAllProductShortcuts() {
  const SpecialFolders folders = ExpectedFolders();
  for (const std::wstring* folder :
       {&folders.userDesktop, &folders.commonDesktop, &folders.userStartMenu, &folders.commonStartMenu}) {
    // Results are not checked, so links that are already absent are skipped silently.
    DeleteFileW((*folder + L"\\KalQOX.lnk").c_str());
  }
  RemoveTree(folders.userPrograms + L"\\KalQOX");
  RemoveTree(folders.commonPrograms + L"\\KalQOX");
}

std::wstring OwnString(int id) {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the read-only resource text, which is
  // not null-terminated, so the returned length bounds the copy; a missing id gives an empty
  // string.
  const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<wchar_t*>(&text),
                                 0);
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}
