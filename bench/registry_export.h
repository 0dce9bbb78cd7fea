// What a run changed in the registry, as a .reg file that regedit imports and as the
// steps that put the registry back the way it was.
#pragma once

#include <string>

#include "tests/support/registry_snapshot.h"

struct RegistryChangeCount {
  int keys = 0;     // keys added
  int values = 0;   // values added or changed
  int removed = 0;  // keys and values removed

  int Total() const { return keys + values + removed; }
};

RegistryChangeCount CountRegistryChanges(const RegistrySnapshot& before, const RegistrySnapshot& after);

// A "Windows Registry Editor Version 5.00" file (to be written as UTF-16LE with a byte
// order mark) that turns `before` into `after`: added keys, added and changed values
// (REG_SZ and REG_DWORD as text, any other type as hex), removed values and keys.
std::wstring RegFileText(const RegistrySnapshot& before, const RegistrySnapshot& after);

// Turns the registry from `after` back into `before`: deletes added keys and values,
// restores changed and removed ones.
void UndoRegistryChanges(const RegistrySnapshot& before, const RegistrySnapshot& after);
