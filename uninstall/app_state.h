// The process-wide run state: what the switches asked for and what start-up prepared.
#pragma once

#include <windows.h>

#include <cstddef>

inline constexpr std::size_t kInitOptionsCapacity = 40;

struct AppStateRecord {
  bool silent = false;                             // no questions; dialogs confirm themselves
  bool msiMode = false;                            // a package installer owns the uninstall entry and the end
  bool extAll = false;                             // passed on to the context-menu package registration
  wchar_t initOptions[kInitOptionsCapacity] = {};  // overrides the stored choices
  int exitCode = 0;                                // 1 after a cancelled setup dialog
  HICON programIcon = nullptr;
  HFONT boldDialogFont = nullptr;
};

extern AppStateRecord AppState;
