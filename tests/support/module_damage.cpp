#include "tests/support/module_damage.h"

#include <cstring>

namespace {

// The test modules are sound, so this walk of them checks little: it only finds where
// the bytes to damage lie in the file.
class ModuleFile {
 public:
  explicit ModuleFile(std::string& bytes) : bytes_(bytes) {
    const auto dos = Get<IMAGE_DOS_HEADER>(0);
    nt_ = static_cast<std::size_t>(dos.e_lfanew);
    const auto file = Get<IMAGE_FILE_HEADER>(nt_ + 4);
    const std::size_t optional = nt_ + 4 + sizeof(IMAGE_FILE_HEADER);
    resourceDirectoryField_ = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) +
                              IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof(IMAGE_DATA_DIRECTORY);
    sectionTable_ = optional + file.SizeOfOptionalHeader;
    sectionCount_ = file.NumberOfSections;
    const auto directory = Get<IMAGE_DATA_DIRECTORY>(resourceDirectoryField_);
    root_ = FileOffset(directory.VirtualAddress);
  }

  template <typename T>
  T Get(std::size_t offset) const {
    T value{};
    std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Put(std::size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }

  std::optional<IMAGE_SECTION_HEADER> SectionOf(DWORD rva) const {
    for (WORD i = 0; i < sectionCount_; ++i) {
      const auto section = Get<IMAGE_SECTION_HEADER>(sectionTable_ + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData) return section;
    }
    return std::nullopt;
  }
  std::size_t FileOffset(DWORD rva) const {
    const std::optional<IMAGE_SECTION_HEADER> section = SectionOf(rva);
    return section ? section->PointerToRawData + (rva - section->VirtualAddress) : 0;
  }

  std::size_t Root() const { return root_; }
  std::size_t ResourceDirectoryField() const { return resourceDirectoryField_; }

  // The file offset of the i-th entry of the directory at `directory` (a file offset).
  static std::size_t Entry(std::size_t directory, std::size_t i) {
    return directory + sizeof(IMAGE_RESOURCE_DIRECTORY) + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
  }
  std::size_t Target(std::size_t entry) const { return root_ + (Get<DWORD>(entry + 4) & 0x7FFFFFFF); }

  // The root entry of a numbered type; none when the module has no such resources.
  std::optional<std::size_t> TypeEntry(WORD type) const {
    const auto root = Get<IMAGE_RESOURCE_DIRECTORY>(root_);
    for (std::size_t i = 0; i < std::size_t{root.NumberOfNamedEntries} + root.NumberOfIdEntries; ++i) {
      if (Get<DWORD>(Entry(root_, i)) == type) return Entry(root_, i);
    }
    return std::nullopt;
  }

  // The first resource of a type: its name entry and its first language's data entry.
  struct FirstResource {
    std::size_t nameEntry;
    std::size_t dataEntry;
    std::size_t data;
  };
  std::optional<FirstResource> First(WORD type) const {
    const std::optional<std::size_t> typeEntry = TypeEntry(type);
    if (!typeEntry) return std::nullopt;
    const std::size_t nameEntry = Entry(Target(*typeEntry), 0);
    const std::size_t dataEntry = Target(Entry(Target(nameEntry), 0));
    return FirstResource{nameEntry, dataEntry, FileOffset(Get<IMAGE_RESOURCE_DATA_ENTRY>(dataEntry).OffsetToData)};
  }

 private:
  std::string& bytes_;
  std::size_t nt_ = 0;
  std::size_t resourceDirectoryField_ = 0;
  std::size_t sectionTable_ = 0;
  WORD sectionCount_ = 0;
  std::size_t root_ = 0;
};

constexpr WORD kDialogType = 5;
constexpr WORD kStringType = 6;

}  // namespace

const char* ModuleDamageName(ModuleDamage damage) {
  switch (damage) {
    case ModuleDamage::StringLengthPastBlock: return "a string longer than its block";
    case ModuleDamage::DataEntryOutsideSection: return "a data entry outside the section";
    case ModuleDamage::DataEntrySizeHuge: return "a data entry of nearly 4 GiB";
    case ModuleDamage::DirectoryEntryOutside: return "a directory entry leading outside";
    case ModuleDamage::DirectoryCountHuge: return "a directory of 0xFFFF entries";
    case ModuleDamage::TruncatedInResources: return "a file cut inside its resources";
    case ModuleDamage::ResourceDirectoryOutsideSections: return "a resource directory beyond the sections";
    case ModuleDamage::DialogNamePastDirectory: return "a dialog name longer than the directory";
    case ModuleDamage::DialogItemsPastTemplate: return "a dialog with more items than its template";
  }
  return "?";
}

std::optional<std::string> DamageModule(std::string bytes, ModuleDamage damage) {
  ModuleFile module(bytes);
  const std::optional<ModuleFile::FirstResource> strings = module.First(kStringType);
  const std::optional<ModuleFile::FirstResource> dialog = module.First(kDialogType);
  switch (damage) {
    case ModuleDamage::StringLengthPastBlock: {
      if (!strings) return std::nullopt;
      // Past the empty strings to the first one that LoadStringW would step over.
      std::size_t at = strings->data;
      while (module.Get<WORD>(at) == 0) at += 2;
      module.Put<WORD>(at, 0xFFFF);
      break;
    }
    case ModuleDamage::DataEntryOutsideSection:
      if (!strings) return std::nullopt;
      module.Put<DWORD>(strings->dataEntry, module.Get<DWORD>(strings->dataEntry) + 0x10000000);
      break;
    case ModuleDamage::DataEntrySizeHuge:
      if (!strings) return std::nullopt;
      module.Put<DWORD>(strings->dataEntry + 4, 0xFFFFFFF0);
      break;
    case ModuleDamage::DirectoryEntryOutside:
      module.Put<DWORD>(ModuleFile::Entry(module.Root(), 0) + 4, 0x8FFFFFF0);
      break;
    case ModuleDamage::DirectoryCountHuge:
      module.Put<WORD>(module.Root() + offsetof(IMAGE_RESOURCE_DIRECTORY, NumberOfIdEntries), 0xFFFF);
      break;
    case ModuleDamage::TruncatedInResources: bytes.resize(module.Root() + 32); break;
    case ModuleDamage::ResourceDirectoryOutsideSections:
      module.Put<DWORD>(module.ResourceDirectoryField(), 0x7FFF0000);
      break;
    case ModuleDamage::DialogNamePastDirectory: {
      if (!dialog) return std::nullopt;
      const DWORD name = module.Get<DWORD>(dialog->nameEntry);
      if ((name & IMAGE_RESOURCE_NAME_IS_STRING) == 0) return std::nullopt;
      module.Put<WORD>(module.Root() + (name & ~IMAGE_RESOURCE_NAME_IS_STRING), 0xFFFF);
      break;
    }
    case ModuleDamage::DialogItemsPastTemplate: {
      if (!dialog) return std::nullopt;
      // The item count follows the style and extended style of a plain template, and the
      // help id, extended style and style of an extended one.
      const bool extended = module.Get<DWORD>(dialog->data) == 0xFFFF0001;
      module.Put<WORD>(dialog->data + (extended ? 16 : 8), 0x7FFF);
      break;
    }
  }
  return bytes;
}

std::optional<ResourceBounds> FirstResourceBounds(std::string bytes, WORD type) {
  const ModuleFile module(bytes);
  const std::optional<ModuleFile::FirstResource> first = module.First(type);
  if (!first) return std::nullopt;
  const auto entry = module.Get<IMAGE_RESOURCE_DATA_ENTRY>(first->dataEntry);
  const std::optional<IMAGE_SECTION_HEADER> section = module.SectionOf(entry.OffsetToData);
  if (!section) return std::nullopt;
  return ResourceBounds{entry.Size, section->VirtualAddress + section->SizeOfRawData - entry.OffsetToData};
}

std::string WithFirstResourceSize(std::string bytes, WORD type, std::uint32_t size) {
  ModuleFile module(bytes);
  const std::optional<ModuleFile::FirstResource> first = module.First(type);
  if (first) module.Put<DWORD>(first->dataEntry + offsetof(IMAGE_RESOURCE_DATA_ENTRY, Size), size);
  return bytes;
}
