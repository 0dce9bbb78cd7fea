#include "tests/support/registry_override.h"

RegistryOverride::RegistryOverride(std::vector<HKEY> roots)
    : scratchPath_(L"Software\\QoxTestScratch\\" + std::to_wstring(GetTickCount64())), roots_(std::move(roots)) {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    HKEY key = nullptr;
    const std::wstring path = scratchPath_ + L"\\" + std::to_wstring(i);
    RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    scratchKeys_.push_back(key);
  }
  // Only after every scratch key exists: creating them goes through the real HKCU.
  for (std::size_t i = 0; i < roots_.size(); ++i) RegOverridePredefKey(roots_[i], scratchKeys_[i]);
}

RegistryOverride::~RegistryOverride() {
  for (HKEY root : roots_) RegOverridePredefKey(root, nullptr);
  for (HKEY key : scratchKeys_) RegCloseKey(key);
  RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath_.c_str());
}
