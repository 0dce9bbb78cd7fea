#include "integration/integration_options.h"

#include "common/settings_store.h"
#include "common/text.h"
#include "integration/win_version.h"
#include "resources/resource_ids.h"

const std::array<ArchiveExtensionGroup, kGroupCount> ArchiveExtensionGroups{{
    {L".qox", L".qox", IDC_ASSOCQOX},
    {L".zip", L".zip", IDC_ASSOCZIP},
    {L".cab", L".cab", IDC_ASSOCCAB},
    {L".arj", L".arj", IDC_ASSOCARJ},
    {L".lz", L".lz.tlz", IDC_ASSOCLZ},
    {L".lzh", L".lzh.lha", IDC_ASSOCLZH},
    {L".7z", L".7z", IDC_ASSOC7Z},
    {L".tar", L".tar", IDC_ASSOCTAR},
    {L".gz", L".gz.tgz", IDC_ASSOCGZ},
    {L".uue", L".uue.xxe.uu", IDC_ASSOCUUE},
    {L".bz2", L".bz2.tbz2.bz.tbz", IDC_ASSOCBZ2},
    {L".jar", L".jar", IDC_ASSOCJAR},
    {L".iso", L".iso", IDC_ASSOCISO},
    {L".z", L".z.taz", IDC_ASSOCZ},
    {L".xz", L".xz.txz", IDC_ASSOCXZ},
    {L".zipx", L".zipx", IDC_ASSOCZIPX},
    {L".zst", L".zst.tzst", IDC_ASSOCZST},
    {L".001", L".001", IDC_ASSOC001},
}};

namespace {

constexpr wchar_t kLinksKey[] = L"Setup\\Links";
constexpr wchar_t kSetupKey[] = L"Setup";
constexpr std::size_t kTypeCapacity = 80;

// A check box of the dialog and the record field it shows, for the non-group choices.
struct OptionBox {
  int id;
  const wchar_t* key;
  const wchar_t* value;
  bool IntegrationOptions::*field;
};

constexpr std::array<OptionBox, 7> kOptionBoxes{{
    {IDC_LINKDESKTOP, kLinksKey, L"Desktop", &IntegrationOptions::Desktop},
    {IDC_LINKSTARTMENU, kLinksKey, L"StartMenu", &IntegrationOptions::StartMenu},
    {IDC_LINKPROGRAMS, kLinksKey, L"Programs", &IntegrationOptions::Programs},
    {IDC_SHELLEXT, kSetupKey, L"ShellExt", &IntegrationOptions::ShellExt},
    {IDC_SHELLCASCADED, kSetupKey, L"CascadedMenu", &IntegrationOptions::CascadedMenu},
    {IDC_SHELLICONS, kSetupKey, L"MenuIcons", &IntegrationOptions::MenuIcons},
    {IDC_SHELLLEGACYMENU, kSetupKey, L"LegacyMenu", &IntegrationOptions::LegacyMenu},
}};

std::wstring GroupKey(std::size_t group) { return std::wstring(L"Setup\\") + ArchiveExtensionGroups[group].shortForm; }

bool ReadFlag(const wchar_t* key, const wchar_t* value, bool defaultValue) {
  return Settings().ReadDword(key, value, defaultValue ? 1 : 0) != 0;
}

// The registered type of an extension: empty when missing or longer than a type can be.
std::wstring RegisteredType(const std::wstring& extension) {
  wchar_t type[kTypeCapacity];
  Settings().ReadString(HKEY_CLASSES_ROOT, extension, L"", type, L"", kTypeCapacity);
  return type;
}

// ".jar" is offered only while the product owns it; ".iso" while the product or nobody
// does, so that another program's disc image handling is not taken by default.
void ApplyOwnerRule(std::size_t group, IntegrationOptions& out) {
  const std::wstring extension = ArchiveExtensionGroups[group].shortForm;
  if (IsOwnAssociation(extension)) return;
  if (!RegisteredType(extension).empty() || group == kJarGroup) out.Associate[group] = false;
}

void SetChoice(wchar_t letter, wchar_t value, IntegrationOptions& io) {
  const bool on = value == L'1';
  switch (letter) {
    case L'C': io.CascadedMenu = on; break;
    case L'D': io.Desktop = on; break;
    case L'I': io.MenuIcons = on; break;
    case L'M': io.StartMenu = on; break;
    case L'P': io.Programs = on; break;
    case L'S': io.ShellExt = on; break;
    default: break;  // unknown letters are skipped with their character
  }
}

}  // namespace

std::vector<std::wstring> SplitExtensions(const std::wstring& longForm) {
  std::vector<std::wstring> extensions;
  std::size_t start = 0;
  while (start < longForm.size()) {
    std::size_t next = longForm.find(L'.', start + 1);
    if (next == std::wstring::npos) next = longForm.size();
    extensions.push_back(longForm.substr(start, next - start));
    start = next;
  }
  return extensions;
}

void LoadIntegrationOptions(IntegrationOptions& out) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    out.Associate[group] = Settings().ReadDword(GroupKey(group), L"Set", 1) != 0;
    if (group == kJarGroup || group == kIsoGroup) ApplyOwnerRule(group, out);
  }
  out.Desktop = ReadFlag(kLinksKey, L"Desktop", false);
  out.StartMenu = ReadFlag(kLinksKey, L"StartMenu", false);
  out.Programs = ReadFlag(kLinksKey, L"Programs", true);
  out.ShellExt = ReadFlag(kSetupKey, L"ShellExt", true);
  out.CascadedMenu = ReadFlag(kSetupKey, L"CascadedMenu", IsWindows11OrLater());
  out.MenuIcons = ReadFlag(kSetupKey, L"MenuIcons", true);
  out.LegacyMenu = ReadFlag(kSetupKey, L"LegacyMenu", false);
  out.ExtAll = false;
  // Without the new-style menu package, Windows 11 shows only a cascaded menu well.
  if (IsWindows11OrLater() && !ReadFlag(kSetupKey, L"NewContextMenu", false)) out.CascadedMenu = true;
}

void SaveIntegrationOptions(const IntegrationOptions& in) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    Settings().WriteDword(GroupKey(group), L"Set", in.Associate[group] ? 1 : 0);
  }
  for (const OptionBox& box : kOptionBoxes) Settings().WriteDword(box.key, box.value, in.*box.field ? 1 : 0);
}

void ApplyInitString(const std::wstring& init, IntegrationOptions& io) {
  constexpr std::size_t kMaxDigits = 20;  // digits 19 and 20 are read but have no group
  std::size_t i = 0;
  while (i + 1 < init.size()) {  // a letter without a value ends the string
    const wchar_t letter = UpperAscii(init[i]);
    if (letter == L'A') {
      ++i;
      for (std::size_t k = 0; k < kMaxDigits && i < init.size() && IsDigitChar(init[i]); ++k, ++i) {
        if (k < kGroupCount) io.Associate[k] = init[i] == L'1';
      }
      continue;
    }
    SetChoice(letter, init[i + 1], io);
    i += 2;
  }
}

void OptionsToDialog(HWND dialog, const IntegrationOptions& in) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    CheckDlgButton(dialog, ArchiveExtensionGroups[group].checkBoxId, in.Associate[group] ? BST_CHECKED : BST_UNCHECKED);
  }
  for (const OptionBox& box : kOptionBoxes) CheckDlgButton(dialog, box.id, in.*box.field ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(dialog, IDC_SHELLEXT), Settings().IntegrationSwitch());
  EnableWindow(GetDlgItem(dialog, IDC_SHELLCASCADED), in.ShellExt);
  EnableWindow(GetDlgItem(dialog, IDC_SHELLICONS), in.ShellExt);
  EnableWindow(GetDlgItem(dialog, IDC_SHELLLEGACYMENU), in.ShellExt && IsWindows11OrLater());
}

void OptionsFromDialog(HWND dialog, IntegrationOptions& out) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    out.Associate[group] = IsDlgButtonChecked(dialog, ArchiveExtensionGroups[group].checkBoxId) == BST_CHECKED;
  }
  for (const OptionBox& box : kOptionBoxes) out.*box.field = IsDlgButtonChecked(dialog, box.id) == BST_CHECKED;
  out.ExtAll = false;
}

void ToggleAllAssociations(HWND dialog) {
  bool anyClear = false;
  for (const ArchiveExtensionGroup& group : ArchiveExtensionGroups) {
    const HWND box = GetDlgItem(dialog, group.checkBoxId);
    if (box != nullptr && IsDlgButtonChecked(dialog, group.checkBoxId) != BST_CHECKED) anyClear = true;
  }
  for (const ArchiveExtensionGroup& group : ArchiveExtensionGroups) {
    CheckDlgButton(dialog, group.checkBoxId, anyClear ? BST_CHECKED : BST_UNCHECKED);
  }
}

bool IsProductFileType(const std::wstring& type) {
  return CompareNoCase(type, L"KalQOX") == 0 || CompareNoCase(type, L"KalQOX.ZIP") == 0;
}

bool IsOwnAssociation(const std::wstring& extension) { return IsProductFileType(RegisteredType(extension)); }
