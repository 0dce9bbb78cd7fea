// The one storage layer for settings and registrations: the registry, or the portable
// settings file "KalQOX.ini" when one exists beside the program or in the per-user
// product folder. In portable mode the product's own keys (per user and per machine)
// live in the file; everything else still goes to the registry unless the file's
// Global\Integration switch is off, in which case it is dropped.
//
// Every write and deletion returns a result the caller must look at; reads tell a
// missing value from a failed read. The registry view is an argument of each operation.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/win_handles.h"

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

// Which registry view an operation uses: the program's own (64-bit) one, or the one
// 32-bit programs see.
enum class RegistryView : REGSAM { Default = 0, Bits32 = KEY_WOW64_32KEY };

// Where one operation goes.
enum class SettingsRoute { File, Registry, Dropped };

enum class Outcome {
  Done,
  WasAbsent,    // a deletion found nothing to delete
  KeptSubkeys,  // a key deletion left a key that still has subkeys, as asked
  Failed,
};

// The result of one write or deletion. On failure it names what was acted on, so that a
// record of the run can say what went wrong where.
struct [[nodiscard]] StoreResult {
  Outcome outcome = Outcome::Done;
  LONG code = ERROR_SUCCESS;
  std::wstring target;

  [[nodiscard]] bool Ok() const { return outcome != Outcome::Failed; }
  [[nodiscard]] bool Succeeded() const { return outcome == Outcome::Done; }
};

// A read that tells a missing value from a read that failed.
struct [[nodiscard]] TextRead {
  std::optional<std::wstring> value;  // the text, when it was found
  LONG code = ERROR_SUCCESS;          // ERROR_FILE_NOT_FOUND when missing

  [[nodiscard]] bool Missing() const { return !value && code == ERROR_FILE_NOT_FOUND; }
  [[nodiscard]] bool Failed() const { return !value && code != ERROR_FILE_NOT_FOUND; }
};

// One registry value as it is stored: its type and its bytes.
struct StoredValue {
  std::wstring name;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;

  bool operator==(const StoredValue&) const = default;
};

// The text of a string value (REG_SZ, REG_EXPAND_SZ), up to its first NUL; empty for
// other types.
std::wstring TextOf(const StoredValue& value);

// Every value of a key; `values` is empty when the key is missing, and none when it
// could not be read (code).
struct ValuesRead {
  std::optional<std::vector<StoredValue>> values;
  LONG code = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND when the key is missing
};

// Adds a failed result to the run's record of failures; true when it did not fail.
bool Record(const StoreResult& result);

// The longest text the store's ReadString gives whole.
inline constexpr std::size_t kLongestStoredText = 65535;

// The largest settings file the store reads; a bigger one is not a settings file.
inline constexpr std::int64_t kMaxSettingsFileSize = std::int64_t{16} * 1024 * 1024;

class DiskFile;

// The whole content of an open settings file, or why there is none: ERROR_FILE_TOO_LARGE
// beyond kMaxSettingsFileSize, ERROR_READ_FAULT when a read failed partway. A file is
// loaded whole or not at all, so that a flush can never replace it with a part of it.
struct SettingsFileBytes {
  std::optional<std::string> bytes;
  LONG code = ERROR_SUCCESS;
};
SettingsFileBytes ReadSettingsBytes(DiskFile& file);

// Decodes the bytes of a settings file: UTF-8 with a mark (when well-formed), UTF-16
// LE or BE with a mark (when it looks like text), else the ANSI code page.
std::wstring DecodeSettingsText(const std::string& bytes);
// Splits decoded text into entries, in file order; other lines are dropped.
std::vector<SettingsEntry> ParseSettingsEntries(const std::wstring& text);
// The file image Flush writes: UTF-16 LE with a mark, sorted by name, CR LF lines.
std::string SerializeSettings(std::vector<SettingsEntry> entries);

class SettingsStore {
 public:
  // While one lives, the store keeps the last few keys whose values it set or deleted
  // open, so that a job that changes several values of one key, or goes back and forth
  // between a few keys, opens each of them once. A key deletion closes them all, as a
  // kept handle would write into a deleted key. Held for one job only: a key's rights
  // may change between jobs, and a kept handle would still carry the old ones.
  class HeldWriteKeys {
   public:
    explicit HeldWriteKeys(SettingsStore& store) : store_(store) { ++store_.holders_; }
    ~HeldWriteKeys() {
      if (--store_.holders_ == 0) store_.ReleaseHeldKeys();
    }
    HeldWriteKeys(const HeldWriteKeys&) = delete;
    HeldWriteKeys& operator=(const HeldWriteKeys&) = delete;

   private:
    SettingsStore& store_;
  };

  // Looks for the settings file beside the program, then in the per-user folder.
  SettingsStore();
  // A store whose settings file, if it exists, is exactly `filePath`.
  static SettingsStore ForFile(const std::wstring& filePath);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  SettingsStore(SettingsStore&&) = default;
  SettingsStore& operator=(SettingsStore&&) = default;

  [[nodiscard]] StoreResult WriteString(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name,
                                        const std::wstring& text);
  [[nodiscard]] StoreResult WriteDword(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name,
                                       DWORD value);
  TextRead TryReadString(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name);
  // The forms the product has always read with: in the file (and when dropped) the text
  // or `defaultText`, cut to the buffer, and true; in the registry the text, or
  // `defaultText` and false when it is missing, unreadable or does not fit the buffer.
  // TryReadString is the form that tells missing from failed on every route.
  bool ReadString(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name, wchar_t* buffer,
                  const wchar_t* defaultText, std::size_t capacity);
  // The same with a buffer of the text's length (at most kLongestStoredText characters
  // and the terminator).
  bool ReadString(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name, std::wstring& text,
                  const std::wstring& defaultText);
  DWORD ReadDword(const std::wstring& key, const std::wstring& name, DWORD defaultValue);
  // The length of the stored text plus one; 0 when it is missing or unreadable.
  std::size_t ValueLength(HKEY root, RegistryView view, const std::wstring& key, const std::wstring& name);
  [[nodiscard]] StoreResult DeleteValue(HKEY root, RegistryView view, const std::wstring& key,
                                        const std::wstring& name);
  // Removes the key; in the registry only when it has no subkeys left (KeptSubkeys).
  [[nodiscard]] StoreResult DeleteKey(HKEY root, RegistryView view, const std::wstring& key);
  // Removes the key with everything below it. A registry link below it is removed as a
  // link: what it points to is never touched.
  [[nodiscard]] StoreResult DeleteTree(HKEY root, RegistryView view, const std::wstring& key);
  // Whether a key below HKEY_CLASSES_ROOT exists.
  bool KeyExists(const std::wstring& classesKey);
  // Every value of a key, with its type, and writing one back exactly. In the settings
  // file a value other than text or a number is kept as "hex(<type>):<bytes>".
  ValuesRead ReadValues(HKEY root, RegistryView view, const std::wstring& key);
  [[nodiscard]] StoreResult WriteValue(HKEY root, RegistryView view, const std::wstring& key, const StoredValue& value);
  // Whether a key has subkeys, or values other than the default one.
  bool HoldsMoreThanItsDefault(HKEY root, RegistryView view, const std::wstring& key);

  // The per-user shorthands: the product key below HKEY_CURRENT_USER, which has one view.
  [[nodiscard]] StoreResult WriteString(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    return WriteString(HKEY_CURRENT_USER, RegistryView::Default, key, name, text);
  }
  [[nodiscard]] StoreResult WriteDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    return WriteDword(HKEY_CURRENT_USER, RegistryView::Default, key, name, value);
  }
  bool ReadString(const std::wstring& key, const std::wstring& name, std::wstring& text,
                  const std::wstring& defaultText) {
    return ReadString(HKEY_CURRENT_USER, RegistryView::Default, key, name, text, defaultText);
  }
  [[nodiscard]] StoreResult DeleteValue(const std::wstring& key, const std::wstring& name) {
    return DeleteValue(HKEY_CURRENT_USER, RegistryView::Default, key, name);
  }

  // Rewrites the settings file. WasAbsent when there is nothing to write: no file was
  // loaded, saving is off, the file is read-only, or the run deleted the file.
  [[nodiscard]] StoreResult Flush();
  bool IntegrationSwitch();

  // For inspection.
  bool IsPortable();
  const std::wstring& FilePath();
  const std::vector<SettingsEntry>& Entries();
  SettingsRoute RouteFor(HKEY root, const std::wstring& key);

 private:
  explicit SettingsStore(std::optional<std::wstring> filePath);

  void LoadOnce();
  bool LoadFile();
  std::optional<std::wstring> FileValue(const std::wstring& name) const;
  void SetFileValue(const std::wstring& name, const std::wstring& value, SettingsKind kind);
  void RemoveFileEntriesNamed(const std::wstring& name);
  void RemoveFileEntriesBelow(const std::wstring& keyName);
  [[nodiscard]] StoreResult SetRegistryValue(HKEY root, RegistryView view, const std::wstring& path,
                                             const std::wstring& name, DWORD type, const void* data, DWORD size,
                                             const std::wstring& shown);
  // A value is set in a key made when missing, and deleted from a key only opened.
  enum class KeyUse { SetValue, DeleteValue };
  // The key to change values in: a held one, or one made or opened now, which is held
  // while a HeldWriteKeys lives and otherwise owned by `opened`.
  HKEY KeyForValues(HKEY root, RegistryView view, const std::wstring& path, KeyUse use, UniqueRegKey& opened,
                    LONG& code);

  void ReleaseHeldKeys();

  struct HeldKey {
    HKEY root = nullptr;
    RegistryView view = RegistryView::Default;
    std::wstring path;
    UniqueRegKey key;
  };
  // How many keys a HeldWriteKeys keeps open, the oldest making room for a new one: the
  // memory of an extension in both places and the extension itself, with room to spare.
  static constexpr std::size_t kHeldKeyCount = 4;

  std::optional<std::wstring> fixedPath_;
  std::wstring filePath_;
  std::vector<SettingsEntry> entries_;
  bool loaded_ = false;
  bool searched_ = false;
  bool appDataFlag_ = true;
  bool integrationSwitch_ = true;
  bool saveSettings_ = true;
  int holders_ = 0;
  std::array<HeldKey, kHeldKeyCount> heldKeys_;
  std::size_t nextHeldKey_ = 0;  // the slot the next key takes
};

// The process-wide store; the program flushes it explicitly at the end of the run.
SettingsStore& Settings();
