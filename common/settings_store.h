// The one storage layer for settings and registrations: the registry, or the portable
// settings file "KalQOX.ini" when one exists beside the program or in the per-user
// product folder. In portable mode the product's own keys (per user and per machine)
// live in the file; everything else still goes to the registry unless the file's
// Global\Integration switch is off, in which case it is dropped.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// How an entry of the settings file stores its value.
enum class SettingsKind { Plain = 0, Quoted = 1, Binary = 2 };

struct SettingsEntry {
  std::wstring name;
  std::wstring value;
  SettingsKind kind = SettingsKind::Plain;

  bool operator==(const SettingsEntry&) const = default;
};

// The root the store uses for its own Global\ entries: no registry root at all.
inline const HKEY kNoRoot = nullptr;

// Which registry view the writes, reads and key deletions use.
enum class RegistryView : REGSAM { Default = 0, Bits32 = KEY_WOW64_32KEY };

// Where one operation goes.
enum class SettingsRoute { File, Registry, Dropped };

// Decodes the bytes of a settings file: UTF-8 with a mark (when well-formed), UTF-16
// LE or BE with a mark (when it looks like text), else the ANSI code page.
std::wstring DecodeSettingsText(const std::string& bytes);
// Splits decoded text into entries, in file order; other lines are dropped.
std::vector<SettingsEntry> ParseSettingsEntries(const std::wstring& text);
// The file image Flush writes: UTF-16 LE with a mark, sorted by name, CR LF lines.
std::string SerializeSettings(std::vector<SettingsEntry> entries);

class SettingsStore {
 public:
  // Looks for the settings file beside the program, then in the per-user folder.
  SettingsStore();
  // A store whose settings file, if it exists, is exactly `filePath`.
  static SettingsStore ForFile(const std::wstring& filePath);
  // Writes the file back (when it was loaded) as the process ends.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Registry results are the Win32 error codes (ERROR_SUCCESS, ERROR_ACCESS_DENIED...).
  LONG WriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text);
  LONG WriteDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value);
  bool ReadString(HKEY root, const std::wstring& key, const std::wstring& name, wchar_t* buffer,
                  const wchar_t* defaultText, std::size_t capacity);
  bool ReadString(HKEY root, const std::wstring& key, const std::wstring& name, std::wstring& text,
                  const std::wstring& defaultText);
  DWORD ReadDword(const std::wstring& key, const std::wstring& name, DWORD defaultValue);
  std::size_t ValueLength(HKEY root, const std::wstring& key, const std::wstring& name);
  void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name);
  // Removes the key; in the registry only when it has no subkeys left.
  void DeleteKey(HKEY root, const std::wstring& key);
  // Removes the key with everything below it.
  void DeleteTree(HKEY root, const std::wstring& key);
  // Whether a key below HKEY_CLASSES_ROOT exists.
  bool KeyExists(const std::wstring& classesKey);

  // The per-user shorthands.
  LONG WriteString(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    return WriteString(HKEY_CURRENT_USER, key, name, text);
  }
  LONG WriteDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    return WriteDword(HKEY_CURRENT_USER, key, name, value);
  }
  bool ReadString(const std::wstring& key, const std::wstring& name, std::wstring& text,
                  const std::wstring& defaultText) {
    return ReadString(HKEY_CURRENT_USER, key, name, text, defaultText);
  }
  void DeleteValue(const std::wstring& key, const std::wstring& name) { DeleteValue(HKEY_CURRENT_USER, key, name); }

  // Rewrites the settings file; false when there is none, saving is off or it failed.
  bool Flush();
  bool IntegrationSwitch();
  void SetRegistryView(RegistryView view) { registryView_ = view; }

  // For inspection.
  bool IsPortable();
  const std::wstring& FilePath();
  const std::vector<SettingsEntry>& Entries();
  SettingsRoute RouteFor(HKEY root, const std::wstring& key);

 private:
  explicit SettingsStore(std::optional<std::wstring> filePath);

  void LoadOnce();
  std::optional<std::wstring> FileValue(const std::wstring& name) const;
  void SetFileValue(const std::wstring& name, const std::wstring& value, SettingsKind kind);
  void RemoveFileEntriesNamed(const std::wstring& name);
  void RemoveFileEntriesBelow(const std::wstring& keyName);
  REGSAM View() const { return static_cast<REGSAM>(registryView_); }

  std::optional<std::wstring> fixedPath_;
  std::wstring filePath_;
  std::vector<SettingsEntry> entries_;
  bool loaded_ = false;
  bool searched_ = false;
  bool appDataFlag_ = true;
  bool integrationSwitch_ = true;
  bool saveSettings_ = true;
  RegistryView registryView_ = RegistryView::Default;
};

// The process-wide store.
SettingsStore& Settings();
