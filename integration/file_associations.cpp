#include "integration/file_associations.h"

#include <shlobj.h>

#include "common/find_file.h"
#include "common/language.h"
#include "common/paths.h"
#include "common/settings_store.h"
#include "common/text.h"
#include "resources/resource_ids.h"

const std::array<ProgIdRegistration, 3> ProductFileTypes{{
    {nullptr, L"KalQOX", IDS_KALQOXARC, L",0"},
    {nullptr, L"KalQOX.ZIP", IDS_KALQOXZIPARC, L",0"},
    {L".rev", L"KalQOX.REV", IDS_QOXRECVOL, L",1"},
}};

namespace {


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

std::wstring ReadText(HKEY root, const std::wstring& key, const std::wstring& name) {
  std::wstring text;
  Settings().ReadString(root, key, name, text, L"");
  return text;
}

// Keeps what the extension was registered to before the product took it over.
void RememberRegistration(const std::wstring& extension, const std::wstring& memory, const std::wstring& shellNewKey) {
  SettingsStore& store = Settings();
  const std::wstring type = ReadText(HKEY_CLASSES_ROOT, extension, L"");
  const std::wstring fileName = ReadText(HKEY_CLASSES_ROOT, shellNewKey, L"FileName");
  std::wstring ignored;
  const bool nullFile = store.ReadString(HKEY_CLASSES_ROOT, shellNewKey, L"NullFile", ignored, L"");
  store.WriteDword(memory, L"Exist", store.KeyExists(extension) ? 1 : 0);
  store.WriteString(memory, L"Type", type);
  store.WriteString(memory, L"ShellNew", fileName.empty() && nullFile ? L"*" : fileName);
}

// The template file beside the program, rewritten when missing or of another size.
void InstallTemplate(const TemplateFile& file, const std::wstring& shellNewKey) {
  const std::wstring path = GetModuleSibling(file.fileName);
  FindData found;
  if (!FindFile::FindOne(path, found) || found.Size != file.size) {
    if (UniqueStream stream = OpenStream(path, L"wb")) std::fwrite(file.bytes, 1, file.size, stream.get());
  }
  Settings().WriteString(HKEY_CLASSES_ROOT, shellNewKey, L"FileName", path);
}

void RestoreTemplate(bool existed, const std::wstring& memory, const std::wstring& shellNewKey) {
  SettingsStore& store = Settings();
  if (!existed) {
    store.DeleteKey(HKEY_CLASSES_ROOT, shellNewKey);
    return;
  }
  const std::wstring remembered = ReadText(HKEY_CURRENT_USER, memory, L"ShellNew");
  store.DeleteValue(HKEY_CLASSES_ROOT, shellNewKey, L"FileName");
  if (remembered.empty()) return;
  if (remembered[0] == L'*') {
    store.WriteString(HKEY_CLASSES_ROOT, shellNewKey, L"NullFile", L"");
  } else {
    store.WriteString(HKEY_CLASSES_ROOT, shellNewKey, L"FileName", remembered);
  }
}

bool IsDefaultValueEmpty(const std::wstring& key) { return ReadText(HKEY_CLASSES_ROOT, key, L"").empty(); }

}  // namespace

std::wstring OpenCommand() { return L"\"" + GetModuleSibling(L"KalQOX.exe") + L"\" \"%1\""; }

void AssociateExtension(const std::wstring& extension, Ownership ownership, ShellExtension shellExt,
                        TemplateGroup templateGroup) {
  SettingsStore& store = Settings();
  const bool associate = ownership == Ownership::TakeOver;
  const std::wstring progId = templateGroup == TemplateGroup::Zip ? L"KalQOX.ZIP" : L"KalQOX";
  const std::wstring memory = L"Setup\\" + extension;
  const std::wstring shellNewKey = extension + L"\\ShellNew";
  const bool hasTemplate = templateGroup != TemplateGroup::None;
  const bool wantTemplate = shellExt == ShellExtension::On &&
                            (!hasTemplate || store.ReadDword(kMenuItemsKey, TemplateFor(templateGroup).menuItem, 1) != 0);

  if (associate) {
    // Only a registration that is not ours yet is remembered: the memory always tells
    // what the extension was before the first take-over.
    if (!IsOwnAssociation(extension)) RememberRegistration(extension, memory, shellNewKey);
    store.WriteString(HKEY_CLASSES_ROOT, extension, L"", progId);
    if (wantTemplate && hasTemplate) {
      store.DeleteKey(HKEY_CLASSES_ROOT, shellNewKey);
      InstallTemplate(TemplateFor(templateGroup), shellNewKey);
    }
  }

  // An extension that another program has taken since is never touched.
  if (!IsOwnAssociation(extension) || (associate && wantTemplate)) return;
  const bool existed = store.ReadDword(memory, L"Exist", 1) != 0;
  if (!associate && existed) {
    std::wstring type = ReadText(HKEY_CURRENT_USER, memory, L"Type");
    if (IsProductFileType(type)) type.clear();
    // An empty type is given back as no type at all: the memory cannot tell an empty
    // value from a missing one, and the shell reads both alike.
    if (type.empty()) {
      store.DeleteValue(HKEY_CLASSES_ROOT, extension, L"");
    } else {
      store.WriteString(HKEY_CLASSES_ROOT, extension, L"", type);
    }
  }
  if (hasTemplate) RestoreTemplate(existed, memory, shellNewKey);
  if (!associate && !existed) {
    store.WriteString(HKEY_CLASSES_ROOT, extension, L"", L"");
    store.DeleteKey(HKEY_CLASSES_ROOT, extension);
  }
}

void AssociateAllExtensions(const IntegrationOptions& options) {
  const ShellExtension shellExt = options.ShellExt ? ShellExtension::On : ShellExtension::Off;
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    const TemplateGroup templateGroup =
        group == kQoxGroup ? TemplateGroup::Qox : group == kZipGroup ? TemplateGroup::Zip : TemplateGroup::None;
    const Ownership ownership = options.Associate[group] ? Ownership::TakeOver : Ownership::Release;
    for (const std::wstring& extension : SplitExtensions(ArchiveExtensionGroups[group].longForm)) {
      AssociateExtension(extension, ownership, shellExt, templateGroup);
    }
  }
}

bool RegisterProgIds() {
  SettingsStore& store = Settings();
  const std::wstring program = GetModuleSibling(L"KalQOX.exe");
  bool first = true;
  for (const ProgIdRegistration& type : ProductFileTypes) {
    if (type.extension != nullptr) store.WriteString(HKEY_CLASSES_ROOT, type.extension, L"", type.progId);
    const LONG result = store.WriteString(HKEY_CLASSES_ROOT, type.progId, L"", LocalText(type.descriptionId));
    // Without rights to the classes the rest would fail too; the caller stops setup.
    if (first && result == ERROR_ACCESS_DENIED) return false;
    first = false;
    const std::wstring progKey = type.progId;
    store.WriteString(HKEY_CLASSES_ROOT, progKey + L"\\shell\\open\\command", L"", OpenCommand());
    const std::wstring iconKey = progKey + L"\\DefaultIcon";
    // An icon that is already set (by the user or another tool) is kept.
    if (IsDefaultValueEmpty(iconKey)) store.WriteString(HKEY_CLASSES_ROOT, iconKey, L"", program + type.iconIndex);
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  return true;
}
