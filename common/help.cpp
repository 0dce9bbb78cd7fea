#include "common/help.h"

#include <htmlhelp.h>

#include <vector>

#include "common/language.h"
#include "common/paths.h"
#include "common/system.h"
#include "common/text.h"

namespace {

using HtmlHelpFunction = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);

// Filled on the first request and kept until the process ends. The library is never
// freed: a help window may still be open when the program finishes.
struct HelpState {
  HMODULE library = nullptr;
  HtmlHelpFunction entry = nullptr;
  std::wstring helpFile;
  bool retryUsed = false;
  HWND window = nullptr;  // of the last successful request; nothing else reads it
};

HelpState& Help() {
  static HelpState state;
  return state;
}

// False while the help control cannot be had; the next request tries again.
bool PrepareHelp(HelpState& help) {
  if (help.library == nullptr) help.library = LoadSystemLibrary(L"hhctrl.ocx").Release();
  if (help.entry != nullptr) return true;
  if (help.library == nullptr) return false;
  help.entry = reinterpret_cast<HtmlHelpFunction>(reinterpret_cast<void*>(GetProcAddress(help.library, "HtmlHelpW")));
  help.helpFile = ResolveLanguagePath(GetModuleSibling(L"kalqox.chm"));
  return help.entry != nullptr;
}

std::optional<std::wstring> ShortPath(const std::wstring& path) {
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::vector<wchar_t> buffer(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  return std::wstring(buffer.data(), length);
}

}  // namespace

HelpRequest MakeHelpRequest(const std::wstring& helpFile, const std::wstring& topic) {
  if (topic.empty()) return {helpFile, HH_DISPLAY_TOC};
  const std::size_t hash = topic.rfind(L'#');
  const std::wstring page = topic.substr(0, hash);
  const std::wstring anchor = hash == std::wstring::npos ? std::wstring() : topic.substr(hash);
  return {helpFile + L"::/html/" + page + L".htm" + anchor, HH_DISPLAY_TOPIC};
}

std::optional<std::wstring> HelpFileRetryPath(const std::wstring& helpFile) {
  std::string ansi;
  std::wstring roundTrip;
  WideToAnsi(helpFile, ansi);
  AnsiToWide(ansi, roundTrip);
  if (roundTrip == helpFile) return std::nullopt;
  std::optional<std::wstring> shortForm = ShortPath(helpFile);
  if (!shortForm || shortForm->empty() || *shortForm == helpFile) return std::nullopt;
  return shortForm;
}

void ShowHelpTopic(const std::wstring& topic) {
  HelpState& help = Help();
  if (!PrepareHelp(help)) return;
  const HelpRequest request = MakeHelpRequest(help.helpFile, topic);
  if (HWND window = help.entry(GetDesktopWindow(), request.address.c_str(), request.command, 0)) {
    help.window = window;
    return;
  }
  if (help.retryUsed) return;
  help.retryUsed = true;
  if (const std::optional<std::wstring> retryPath = HelpFileRetryPath(help.helpFile)) {
    help.helpFile = *retryPath;
    ShowHelpTopic(topic);
  }
}
