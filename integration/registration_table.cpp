#include "integration/registration_table.h"

namespace {

StoreResult WriteRow(SettingsStore& store, const RegistryRow& row) {
  if (row.data.isNumber) return store.WriteDword(row.root, row.view, row.key, row.name, row.data.number);
  return store.WriteString(row.root, row.view, row.key, row.name, row.data.text);
}

bool SameKey(const RegistryRow& a, const RegistryRow& b) {
  return a.root == b.root && a.view == b.view && a.key == b.key;
}

}  // namespace

StepResult WriteRows(SettingsStore& store, const std::vector<RegistryRow>& rows) {
  bool ok = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoreResult result = WriteRow(store, rows[i]);
    if (i == 0 && result.code == ERROR_ACCESS_DENIED) {
      Record(result);
      return StepResult::NoRights;
    }
    ok &= Record(result);
  }
  return ok ? StepResult::Done : StepResult::Incomplete;
}

bool RemoveRows(SettingsStore& store, const std::vector<RegistryRow>& rows) {
  bool ok = true;
  const RegistryRow* deletedKey = nullptr;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->owner == RowKey::Shared) {
      ok &= Record(store.DeleteValue(row->root, row->view, row->key, row->name));
    } else if (deletedKey == nullptr || !SameKey(*deletedKey, *row)) {
      ok &= Record(store.DeleteKey(row->root, row->view, row->key));
      deletedKey = &*row;
    }
  }
  return ok;
}
