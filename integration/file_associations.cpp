#include "integration/file_associations.h"

#include <shlobj.h>

#include "common/disk_file.h"
#include "common/find_file.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/product_paths.h"
#include "common/run_status.h"
#include "common/text.h"
#include "resources/resource_ids.h"

const std::array<ProgIdRegistration, 3> ProductFileTypes{{
    {nullptr, kArchiveProgId, IDS_KALQOXARC, L",0"},
    {nullptr, kZipProgId, IDS_KALQOXZIPARC, L",0"},
    {L".rev", L"KalQOX.REV", IDS_QOXRECVOL, L",1"},
}};

namespace {

constexpr RegistryView kView = RegistryView::Default;

struct TemplateFile {
  const wchar_t* fileName;
  const std::uint8_t* bytes;
  std::size_t size;
  const wchar_t* menuItem;  // the context-menu item value that switches it off
};

TemplateFile TemplateFor(TemplateGroup group) {
  if (group == TemplateGroup::Qox) {
    return {L"qoxnew.dat", kEmptyQoxArchive.data(), kEmptyQoxArchive.size(), L"NewQOX"};
  }
  return {L"zipnew.dat", kEmptyZipArchive.data(), kEmptyZipArchive.size(), L"NewZIP"};
}

std::wstring ReadText(SettingsStore& store, HKEY root, const std::wstring& key, const std::wstring& name) {
  return store.TryReadString(root, kView, key, name).value.value_or(L"");
}

// Keeps what the extension was registered to before the product took it over.
bool RememberRegistration(SettingsStore& store, const std::wstring& extension, const std::wstring& memory,
                          const std::wstring& shellNewKey) {
  const std::wstring type = ReadText(store, HKEY_CLASSES_ROOT, extension, L"");
  const std::wstring fileName = ReadText(store, HKEY_CLASSES_ROOT, shellNewKey, L"FileName");
  const bool nullFile = store.TryReadString(HKEY_CLASSES_ROOT, kView, shellNewKey, L"NullFile").value.has_value();
  bool ok = Record(store.WriteDword(memory, L"Exist", store.KeyExists(extension) ? 1 : 0));
  ok &= Record(store.WriteString(memory, L"Type", type));
  ok &= Record(store.WriteString(memory, L"ShellNew", fileName.empty() && nullFile ? L"*" : fileName));
  return ok;
}

// Writes the whole template or nothing: a file cut short by a full disk is removed.
bool WriteTemplateFile(const TemplateFile& file, const std::wstring& path) {
  DiskFile out;
  if (out.Create(path) && out.Write(file.bytes, static_cast<std::uint32_t>(file.size)) && out.Close()) return true;
  RunStatus.Fail(path, static_cast<LONG>(GetLastError()));
  return false;
}

// The template file beside the program, rewritten when missing or of another size. The
// "New" menu is pointed only at a complete template.
bool InstallTemplate(SettingsStore& store, const TemplateFile& file, const std::wstring& shellNewKey) {
  const std::wstring path = GetModuleSibling(file.fileName);
  FindData found;
  if ((!FindFile::FindOne(path, found) || found.Size != file.size) && !WriteTemplateFile(file, path)) return false;
  return Record(store.WriteString(HKEY_CLASSES_ROOT, kView, shellNewKey, L"FileName", path));
}

bool RestoreTemplate(SettingsStore& store, bool existed, const std::wstring& memory, const std::wstring& shellNewKey) {
  if (!existed) return Record(store.DeleteKey(HKEY_CLASSES_ROOT, kView, shellNewKey));
  const std::wstring remembered = ReadText(store, HKEY_CURRENT_USER, memory, L"ShellNew");
  bool ok = Record(store.DeleteValue(HKEY_CLASSES_ROOT, kView, shellNewKey, L"FileName"));
  if (remembered.empty()) return ok;
  if (remembered[0] == L'*') {
    ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, shellNewKey, L"NullFile", L""));
  } else {
    ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, shellNewKey, L"FileName", remembered));
  }
  return ok;
}

bool IsDefaultValueEmpty(SettingsStore& store, const std::wstring& key) {
  return ReadText(store, HKEY_CLASSES_ROOT, key, L"").empty();
}

}  // namespace

std::wstring OpenCommand() { return L"\"" + GetModuleSibling(kMainProgramFile) + L"\" \"%1\""; }

bool AssociateExtension(SettingsStore& store, const std::wstring& extension, Ownership ownership,
                        ShellExtension shellExt, TemplateGroup templateGroup) {
  const bool associate = ownership == Ownership::TakeOver;
  const std::wstring progId = templateGroup == TemplateGroup::Zip ? kZipProgId : kArchiveProgId;
  const std::wstring memory = L"Setup\\" + extension;
  const std::wstring shellNewKey = extension + L"\\ShellNew";
  const bool hasTemplate = templateGroup != TemplateGroup::None;
  const bool wantTemplate =
      shellExt == ShellExtension::On &&
      (!hasTemplate || store.ReadDword(kMenuItemsKey, TemplateFor(templateGroup).menuItem, kNewMenuItemDefault) != 0);

  bool ok = true;
  if (associate) {
    // Only a registration that is not ours yet is remembered: the memory always tells
    // what the extension was before the first take-over. Without that memory the
    // extension is not taken, or a release could not give it back.
    if (!IsOwnAssociation(store, extension) && !RememberRegistration(store, extension, memory, shellNewKey)) {
      return false;
    }
    ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, extension, L"", progId));
    if (wantTemplate && hasTemplate) {
      ok &= Record(store.DeleteKey(HKEY_CLASSES_ROOT, kView, shellNewKey));
      ok &= InstallTemplate(store, TemplateFor(templateGroup), shellNewKey);
    }
  }

  // An extension that another program has taken since is never touched.
  if (!IsOwnAssociation(store, extension) || (associate && wantTemplate)) return ok;
  const bool existed = store.ReadDword(memory, L"Exist", 1) != 0;
  if (!associate && existed) {
    std::wstring type = ReadText(store, HKEY_CURRENT_USER, memory, L"Type");
    if (IsProductFileType(type)) type.clear();
    // An empty type is given back as no type at all: the memory cannot tell an empty
    // value from a missing one, and the shell reads both alike.
    if (type.empty()) {
      ok &= Record(store.DeleteValue(HKEY_CLASSES_ROOT, kView, extension, L""));
    } else {
      ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, extension, L"", type));
    }
  }
  if (hasTemplate) ok &= RestoreTemplate(store, existed, memory, shellNewKey);
  if (!associate && !existed) {
    ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, extension, L"", L""));
    ok &= Record(store.DeleteKey(HKEY_CLASSES_ROOT, kView, extension));
  }
  return ok;
}

bool AssociateAllExtensions(SettingsStore& store, const IntegrationOptions& options) {
  const ShellExtension shellExt = options.ShellExt ? ShellExtension::On : ShellExtension::Off;
  bool ok = true;
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    const TemplateGroup templateGroup = group == kQoxGroup   ? TemplateGroup::Qox
                                        : group == kZipGroup ? TemplateGroup::Zip
                                                             : TemplateGroup::None;
    const Ownership ownership = options.Associate[group] ? Ownership::TakeOver : Ownership::Release;
    for (const std::wstring& extension : SplitExtensions(ArchiveExtensionGroups[group].longForm)) {
      ok &= AssociateExtension(store, extension, ownership, shellExt, templateGroup);
    }
  }
  return ok;
}

StepResult RegisterProgIds(SettingsStore& store) {
  const std::wstring program = GetModuleSibling(kMainProgramFile);
  bool ok = true;
  bool first = true;
  for (const ProgIdRegistration& type : ProductFileTypes) {
    if (type.extension != nullptr) {
      ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, type.extension, L"", type.progId));
    }
    const StoreResult result = store.WriteString(HKEY_CLASSES_ROOT, kView, type.progId, L"",
                                                 LocalText(type.descriptionId));
    // Without rights to the classes the rest would fail too; the caller stops setup.
    if (first && result.code == ERROR_ACCESS_DENIED) {
      Record(result);
      return StepResult::NoRights;
    }
    ok &= Record(result);
    first = false;
    const std::wstring progKey = type.progId;
    ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, progKey + L"\\shell\\open\\command", L"", OpenCommand()));
    const std::wstring iconKey = progKey + L"\\DefaultIcon";
    // An icon that is already set (by the user or another tool) is kept.
    if (IsDefaultValueEmpty(store, iconKey)) {
      ok &= Record(store.WriteString(HKEY_CLASSES_ROOT, kView, iconKey, L"", program + type.iconIndex));
    }
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return ok ? StepResult::Done : StepResult::Incomplete;
}
