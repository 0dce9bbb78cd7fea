// The fixed table of every language-file key the program can use, with its numeric id:
// the string id for "s:" keys, the control id for dialog keys ("$DIALOG:IDC_NAME"), and 0
// for the dialog-level keys SIZE and CAPTION, which are not controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Longest key the language table stores, prefix included.
inline constexpr std::size_t kMaxStoredKeyLength = 49;

struct KnownKey {
  const char* key;
  std::uint32_t id;
};

// Every row, in table order (dialog translation walks them in this order).
std::span<const KnownKey> KnownKeys();

// The part of a key before its first colon: "s" for strings, "$SETUPDLG" for a dialog.
std::string_view KeyGroup(std::string_view key);

// The row of `group` with this id, by binary search over an index built on first use;
// null when there is none.
const KnownKey* FindKnownKey(std::string_view group, std::uint32_t id);
