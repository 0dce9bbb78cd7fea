// The user's integration choices: which archive extension groups open with the product,
// which shortcuts exist and how the shell extension's context menu behaves.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct ArchiveExtensionGroup {
  const wchar_t* shortForm;  // names the group's settings key, "Setup\" + short form
  const wchar_t* longForm;   // every extension of the group, each with its '.'
  int checkBoxId;            // the setup dialog's box for the group
};

inline constexpr std::size_t kGroupCount = 18;
inline constexpr std::size_t kQoxGroup = 0;  // the product's own archive format
inline constexpr std::size_t kZipGroup = 1;
inline constexpr std::size_t kJarGroup = 11;
inline constexpr std::size_t kIsoGroup = 12;

// The order of this table is the order of the association flags and of every loop.
extern const std::array<ArchiveExtensionGroup, kGroupCount> ArchiveExtensionGroups;

// ".bz2.tbz2" gives ".bz2" and ".tbz2".
std::vector<std::wstring> SplitExtensions(const std::wstring& longForm);

struct IntegrationOptions {
  std::array<bool, kGroupCount> Associate{};
  bool Desktop = false;
  bool StartMenu = false;
  bool Programs = false;
  bool ShellExt = false;
  bool CascadedMenu = false;
  bool MenuIcons = false;
  bool LegacyMenu = false;
  bool ExtAll = false;  // never stored; copied from the "extall" switch before applying

  bool operator==(const IntegrationOptions&) const = default;
};

// Loads the stored choices with their defaults (a first run gets sensible ones).
void LoadIntegrationOptions(IntegrationOptions& out);
// Stores the 25 choices; neither ExtAll nor the context-menu package state.
void SaveIntegrationOptions(const IntegrationOptions& in);
// Overlays the "init" switch's option string, e.g. "A1101D1s0".
void ApplyInitString(const std::wstring& init, IntegrationOptions& io);

void OptionsToDialog(HWND dialog, const IntegrationOptions& in);
void OptionsFromDialog(HWND dialog, IntegrationOptions& out);
// Ticks all association boxes, or clears them all when every one is ticked.
void ToggleAllAssociations(HWND dialog);

// Whether a registered type is one of the product's own (any letter case).
bool IsProductFileType(const std::wstring& type);
// Whether the extension's registered type is one of the product's own.
bool IsOwnAssociation(const std::wstring& extension);

// The key of the context-menu item flags; "NewQOX" and "NewZIP" also switch the "New"
// menu templates.
inline constexpr wchar_t kMenuItemsKey[] = L"Setup\\MenuItems";
