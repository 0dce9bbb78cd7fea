// The context-menu items dialog "SETUPCONTEXTITEMS": which commands the product's shell
// extension offers, which of them sit at the top of the Windows 11 context menu, and
// for which file masks the archive commands are always offered. It only stores these
// choices under "Setup\MenuItems" and "Setup\TopMenuItems"; the shell extension reads
// them.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

#include "integration/integration_options.h"

// One context-menu command: a number value under "Setup\MenuItems" (1 shown, 0 not).
struct ContextMenuItem {
  const wchar_t* valueName;
  int checkBoxId;
  DWORD defaultValue;
  bool hiddenInWindows11Form;  // the new context menu does not offer it
};

// A command at the top level of the Windows 11 context menu, a number value under
// "Setup\TopMenuItems". The rows of a group follow each other in the table and exclude
// each other: the menu shows at most one command of each group at its top level.
struct TopMenuItem {
  const wchar_t* valueName;
  int checkBoxId;
  DWORD defaultValue;
  int group;
};

inline constexpr std::size_t kContextMenuItemCount = 19;
inline constexpr std::size_t kTopMenuItemCount = 6;
extern const std::array<ContextMenuItem, kContextMenuItemCount> ContextMenuItems;
extern const std::array<TopMenuItem, kTopMenuItemCount> TopMenuItems;

inline constexpr wchar_t kTopMenuItemsKey[] = L"Setup\\TopMenuItems";
inline constexpr wchar_t kAlwaysArcValue[] = L"AlwaysArc";
inline constexpr wchar_t kAlwaysArcDefault[] = L"*.iso";

// Which form the caller asks for. The Windows 11 form, with the top-level boxes, exists
// only on Windows 11 or later; every other system gets the classic form.
enum class ContextItemsForm { Windows11WhereAvailable, Classic };

// Runs the dialog modal over `owner`; 1 after OK, 0 after Cancel.
INT_PTR ShowContextItemsDialog(HWND owner, ContextItemsForm requested);

// The creation parameter is 1 for the classic form, 0 for the Windows 11 form where
// the system has it.
INT_PTR CALLBACK ContextItemsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
