#include "uninstall/option_boxes.h"

#include "common/dialog_common.h"
#include "integration/win_version.h"
#include "resources/resource_ids.h"

void OptionsToDialog(SettingsStore& store, HWND dialog, const IntegrationOptions& in) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    CheckDlgButton(dialog, ArchiveExtensionGroups[group].checkBoxId, in.Associate[group] ? BST_CHECKED : BST_UNCHECKED);
  }
  for (const OptionSetting& setting : OptionSettings) {
    CheckDlgButton(dialog, setting.checkBoxId, in.*setting.field ? BST_CHECKED : BST_UNCHECKED);
  }
  const auto state = [](bool enabled) { return enabled ? ItemState::Enabled : ItemState::Disabled; };
  EnableDlgItem(dialog, IDC_SHELLEXT, state(store.IntegrationSwitch()));
  EnableDlgItem(dialog, IDC_SHELLCASCADED, state(in.ShellExt));
  EnableDlgItem(dialog, IDC_SHELLICONS, state(in.ShellExt));
  EnableDlgItem(dialog, IDC_SHELLLEGACYMENU, state(in.ShellExt && IsWindows11OrLater()));
}

void OptionsFromDialog(HWND dialog, IntegrationOptions& out) {
  for (std::size_t group = 0; group < kGroupCount; ++group) {
    out.Associate[group] = IsDlgButtonChecked(dialog, ArchiveExtensionGroups[group].checkBoxId) == BST_CHECKED;
  }
  for (const OptionSetting& setting : OptionSettings) {
    out.*setting.field = IsDlgButtonChecked(dialog, setting.checkBoxId) == BST_CHECKED;
  }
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
