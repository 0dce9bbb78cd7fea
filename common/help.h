// The product's HTML help file "kalqox.chm", shown through the system's HTML Help
// control, which is loaded on the first request and kept for the life of the process.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Opens the help file at a page ("HELPContextItems", optionally "#anchor"), or at its
// table of contents for an empty topic. Nothing waits for the viewer and nothing is
// reported when it cannot be shown.
void ShowHelpTopic(const std::wstring& topic);

// What one request asks of the HTML Help control.
struct HelpRequest {
  std::wstring address;  // the help file, or its page "<file>::/html/<page>.htm#anchor"
  UINT command;          // HH_DISPLAY_TOC or HH_DISPLAY_TOPIC
};

// The page is the topic up to its last "#"; what follows from there is the anchor.
HelpRequest MakeHelpRequest(const std::wstring& helpFile, const std::wstring& topic);

// The help viewer cannot open a path that the ANSI code page cannot spell: the short
// form of such a path, when the volume has one that differs. None for any other path.
std::optional<std::wstring> HelpFileRetryPath(const std::wstring& helpFile);
