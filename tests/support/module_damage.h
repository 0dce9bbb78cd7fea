// Damaged copies of a sound language module, made from its file bytes: the ways a
// module's resource section can be broken on disk.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class ModuleDamage {
  // The first used string of the first string-table block claims 0xFFFF characters.
  StringLengthPastBlock,
  // The first string block's data entry points far outside the resource section.
  DataEntryOutsideSection,
  // The first string block's data entry claims nearly 4 GiB.
  DataEntrySizeHuge,
  // The root directory's first entry leads to a directory far outside the section.
  DirectoryEntryOutside,
  // The root directory claims 0xFFFF numbered entries.
  DirectoryCountHuge,
  // The file ends 32 bytes into the resource section.
  TruncatedInResources,
  // The optional header's resource directory lies beyond every section.
  ResourceDirectoryOutsideSections,
  // The first dialog's name claims 0xFFFF characters (the module must have a named dialog).
  DialogNamePastDirectory,
  // The first dialog template claims 0x7FFF items (the module must have a dialog).
  DialogItemsPastTemplate,
};

const char* ModuleDamageName(ModuleDamage damage);

// A copy of the module file's bytes with `damage` done; none when the module lacks what
// the damage needs (a dialog, a string table).
std::optional<std::string> DamageModule(std::string bytes, ModuleDamage damage);

// The first resource of a numbered type (its first name, its first language): its size,
// and the bytes from its start to the end of its section's data in the file.
struct ResourceBounds {
  std::uint32_t size;
  std::uint32_t room;
};
std::optional<ResourceBounds> FirstResourceBounds(std::string bytes, WORD type);
// A copy of the module file's bytes in which that resource's data entry claims `size`.
std::string WithFirstResourceSize(std::string bytes, WORD type, std::uint32_t size);
