#include "common/settings_store.h"

#include <algorithm>
#include <new>

#include "common/disk_file.h"
#include "common/paths.h"
#include "common/product_folders.h"
#include "common/text.h"
#include "common/win_handles.h"

namespace {

constexpr wchar_t kSettingsFileName[] = L"KalQOX.ini";
constexpr wchar_t kAppDataFlag[] = L"Global\\AppData";
constexpr wchar_t kIntegrationFlag[] = L"Global\\Integration";
constexpr wchar_t kSaveSettingsFlag[] = L"Global\\SaveSettings";
constexpr wchar_t kBinaryPrefix[] = L"bin:";

// ---- Decoding -------------------------------------------------------------------

int LeadingOneBits(unsigned char byte) {
  int count = 0;
  while (count < 8 && (byte & (0x80 >> count)) != 0) ++count;
  return count;
}

bool IsWellFormedUtf8(const std::string& bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size();) {
    const int ones = LeadingOneBits(static_cast<unsigned char>(bytes[i]));
    if (ones == 1 || ones > 6) return false;
    const std::size_t followers = ones == 0 ? 0 : ones - 1;
    for (std::size_t k = 1; k <= followers; ++k) {
      if (i + k >= bytes.size() || LeadingOneBits(static_cast<unsigned char>(bytes[i + k])) != 1) return false;
    }
    i += followers + 1;
  }
  return true;
}

void AppendCodePoint(std::wstring& text, char32_t codePoint) {
  if (codePoint > 0x10FFFF) return;
  if (codePoint > 0xFFFF) {
    codePoint -= 0x10000;
    text += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    text += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
    return;
  }
  text += static_cast<wchar_t>(codePoint);
}

// Decodes well-formed UTF-8; a NUL byte or a five- or six-byte sequence ends the text.
std::wstring DecodeUtf8(const std::string& bytes, std::size_t from) {
  std::wstring text;
  text.reserve(bytes.size() - from);
  for (std::size_t i = from; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int ones = LeadingOneBits(lead);
    if (lead == 0 || ones >= 5) break;
    if (ones == 0) {
      text += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    char32_t codePoint = lead & (0x7F >> ones);
    for (int k = 1; k < ones; ++k) codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    AppendCodePoint(text, codePoint);
    i += ones;
  }
  return text;
}

enum class ByteOrder { LittleEndian, BigEndian };

wchar_t Utf16Unit(const std::string& bytes, std::size_t at, ByteOrder order) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  return order == ByteOrder::LittleEndian ? static_cast<wchar_t>(first | (second << 8))
                                          : static_cast<wchar_t>((first << 8) | second);
}

// Text in UTF-16 has characters whose high byte is a control value; binary data that
// merely starts with the mark bytes usually has none.
bool LooksLikeUtf16(const std::string& bytes, ByteOrder order) {
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    const unsigned high = Utf16Unit(bytes, at, order) >> 8;
    if (high <= 0x1F && high != 0x0A && high != 0x0D) return true;
  }
  return false;
}

std::wstring DecodeUtf16(const std::string& bytes, ByteOrder order) {
  std::wstring text;
  text.reserve(bytes.size() / 2);
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) text += Utf16Unit(bytes, at, order);
  return text;
}

std::optional<ByteOrder> Utf16Mark(const std::string& bytes) {
  if (bytes.size() < 3) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b0 == 0xFF && b1 == 0xFE) return ByteOrder::LittleEndian;
  if (b0 == 0xFE && b1 == 0xFF) return ByteOrder::BigEndian;
  return std::nullopt;
}

// ---- Entries --------------------------------------------------------------------

std::optional<SettingsEntry> ParseEntryLine(const std::wstring& line) {
  if (line.empty() || !IsAsciiLetter(line[0])) return std::nullopt;
  const std::size_t equals = line.find(L'=');
  if (equals == std::wstring::npos) return std::nullopt;
  SettingsEntry entry;
  entry.name = line.substr(0, equals);
  std::wstring value = line.substr(equals + 1);
  if (!value.empty() && value[0] == L'"') {
    entry.kind = SettingsKind::Quoted;
    value.erase(0, 1);
    if (!value.empty() && value.back() == L'"') value.pop_back();
  } else if (value.rfind(kBinaryPrefix, 0) == 0) {
    entry.kind = SettingsKind::Binary;
    value.erase(0, 4);
  }
  entry.value = std::move(value);
  return entry;
}

std::wstring EntryLine(const SettingsEntry& entry) {
  switch (entry.kind) {
    case SettingsKind::Quoted: return entry.name + L"=\"" + entry.value + L"\"\r\n";
    case SettingsKind::Binary: return entry.name + L"=" + kBinaryPrefix + entry.value + L"\r\n";
    case SettingsKind::Plain: break;
  }
  return entry.name + L"=" + entry.value + L"\r\n";
}

// ---- Registry -------------------------------------------------------------------

const wchar_t* RootPrefix(HKEY root) {
  if (root == HKEY_CURRENT_USER) return L"HKCU\\";
  if (root == HKEY_LOCAL_MACHINE) return L"HKLM\\";
  return L"";
}

std::wstring EntryName(HKEY root, const std::wstring& key, const std::wstring& name) {
  return CombinePath(RootPrefix(root) + key, name);
}

UniqueRegKey OpenKey(HKEY root, const std::wstring& path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return UniqueRegKey();
  return UniqueRegKey(key);
}

constexpr REGSAM kReadAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

LONG SetRegistryValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type,
                      const void* data, DWORD size) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG created = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | view,
                                       nullptr, &key, &disposition);
  if (created != ERROR_SUCCESS) return created;
  const UniqueRegKey owner(key);
  return RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

// One pass of the tree deletion; returns how many keys it deleted. Deleting under a
// growing enumeration index skips some subkeys, which the next pass picks up.
int DeleteTreePass(HKEY root, const wchar_t* path) {
  if (path[0] == L'\0') return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  int deleted = 0;
  {
    const UniqueRegKey owner(key);
    wchar_t subkeyName[200];
    for (DWORD index = 0;; ++index) {
      DWORD length = 200;
      if (RegEnumKeyExW(key, index, subkeyName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      wchar_t subkeyPath[kRegistryPathCapacity];
      FormatToBuffer(subkeyPath, kRegistryPathCapacity, L"%s\\%s", path, subkeyName);
      deleted += DeleteTreePass(root, subkeyPath);
    }
  }
  if (RegDeleteKeyW(root, path) == ERROR_SUCCESS) ++deleted;
  return deleted;
}

}  // namespace

std::wstring DecodeSettingsText(const std::string& bytes) {
  if (bytes.size() >= 4 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 && IsWellFormedUtf8(bytes, 3)) {
    return DecodeUtf8(bytes, 3);
  }
  if (const auto order = Utf16Mark(bytes); order && LooksLikeUtf16(bytes, *order)) return DecodeUtf16(bytes, *order);
  std::wstring text;
  AnsiToWide(bytes, text);
  return text;
}

std::vector<SettingsEntry> ParseSettingsEntries(const std::wstring& text) {
  std::vector<SettingsEntry> entries;
  const std::size_t end = std::min(text.find(L'\0'), text.size());
  std::size_t lineStart = 0;
  while (lineStart < end) {
    std::size_t lineEnd = text.find_first_of(L"\r\n", lineStart);
    if (lineEnd == std::wstring::npos || lineEnd > end) lineEnd = end;
    std::wstring line = text.substr(lineStart, lineEnd - lineStart);
    while (!line.empty() && IsBlankChar(line.back())) line.pop_back();
    if (auto entry = ParseEntryLine(line)) entries.push_back(std::move(*entry));
    lineStart = lineEnd + 1;
  }
  return entries;
}

std::string SerializeSettings(std::vector<SettingsEntry> entries) {
  try {
    // Code unit order (wchar_t is unsigned here); equal names keep their file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SettingsEntry& a, const SettingsEntry& b) { return a.name < b.name; });
  } catch (const std::bad_alloc&) {
    RunStatus.MemoryError();
  }
  std::wstring text = L"\xFEFF";
  for (const SettingsEntry& entry : entries) text += EntryLine(entry);
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

SettingsStore::SettingsStore() = default;

SettingsStore::SettingsStore(std::optional<std::wstring> filePath) : fixedPath_(std::move(filePath)) {}

SettingsStore SettingsStore::ForFile(const std::wstring& filePath) { return SettingsStore(filePath); }

SettingsStore::~SettingsStore() {
  try {
    Flush();
  } catch (const RunStatusError&) {
    // Out of memory while the process ends: the file on disk stays as it was.
  }
}

void SettingsStore::LoadOnce() {
  if (searched_) return;
  searched_ = true;
  if (fixedPath_) {
    filePath_ = *fixedPath_;
  } else {
    filePath_ = GetModuleSibling(kSettingsFileName);
    std::wstring userFolder;
    if (!FileExists(filePath_) && UserProductFolder(userFolder)) filePath_ = CombinePath(userFolder, kSettingsFileName);
  }
  if (!FileExists(filePath_)) return;

  DiskFile file;
  if (!file.Open(filePath_, OtherWriters::Denied)) return;
  std::string bytes;
  char chunk[4096];
  for (std::int32_t got; (got = file.Read(chunk, sizeof(chunk))) > 0;) bytes.append(chunk, got);
  entries_ = ParseSettingsEntries(DecodeSettingsText(bytes));
  loaded_ = true;

  auto flag = [this](const wchar_t* name) {
    const auto value = FileValue(name);
    return !value || static_cast<std::int32_t>(TextToInt(*value)) != 0;
  };
  appDataFlag_ = flag(kAppDataFlag);
  integrationSwitch_ = flag(kIntegrationFlag);
  saveSettings_ = flag(kSaveSettingsFlag);
  // Written back so that all three exist, normalised, in the next flush.
  SetFileValue(kAppDataFlag, appDataFlag_ ? L"1" : L"0", SettingsKind::Plain);
  SetFileValue(kIntegrationFlag, integrationSwitch_ ? L"1" : L"0", SettingsKind::Plain);
  SetFileValue(kSaveSettingsFlag, saveSettings_ ? L"1" : L"0", SettingsKind::Plain);
}

SettingsRoute SettingsStore::RouteFor(HKEY root, const std::wstring& key) {
  LoadOnce();
  const bool productRoot = root == kNoRoot || root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE;
  if (loaded_ && productRoot && (key.empty() || key[0] != L'\\')) return SettingsRoute::File;
  if (!integrationSwitch_) return SettingsRoute::Dropped;
  return SettingsRoute::Registry;
}

std::optional<std::wstring> SettingsStore::FileValue(const std::wstring& name) const {
  for (const SettingsEntry& entry : entries_) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

void SettingsStore::SetFileValue(const std::wstring& name, const std::wstring& value, SettingsKind kind) {
  for (SettingsEntry& entry : entries_) {
    if (entry.name == name) {
      entry.value = value;
      entry.kind = kind;
      return;
    }
  }
  entries_.push_back({name, value, kind});
}

void SettingsStore::RemoveFileEntriesNamed(const std::wstring& name) {
  std::erase_if(entries_, [&](const SettingsEntry& entry) { return entry.name == name; });
}

void SettingsStore::RemoveFileEntriesBelow(const std::wstring& keyName) {
  std::erase_if(entries_, [&](const SettingsEntry& entry) { return entry.name.rfind(keyName, 0) == 0; });
}

LONG SettingsStore::WriteString(HKEY root, const std::wstring& key, const std::wstring& name,
                                const std::wstring& text) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File:
      SetFileValue(EntryName(root, key, name), text, SettingsKind::Quoted);
      return ERROR_SUCCESS;
    case SettingsRoute::Dropped: return ERROR_SUCCESS;
    case SettingsRoute::Registry: break;
  }
  return SetRegistryValue(root, ProductKeyPath(root, key), View(), name, REG_SZ, text.c_str(),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG SettingsStore::WriteDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: {
      wchar_t digits[kIntTextCapacity];
      IntToText(value, digits);
      SetFileValue(EntryName(root, key, name), digits, SettingsKind::Plain);
      return ERROR_SUCCESS;
    }
    case SettingsRoute::Dropped: return ERROR_SUCCESS;
    case SettingsRoute::Registry: break;
  }
  return SetRegistryValue(root, ProductKeyPath(root, key), View(), name, REG_DWORD, &value, sizeof(value));
}

bool SettingsStore::ReadString(HKEY root, const std::wstring& key, const std::wstring& name, wchar_t* buffer,
                               const wchar_t* defaultText, std::size_t capacity) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: {
      const auto value = FileValue(EntryName(root, key, name));
      CopyBounded(buffer, value ? value->c_str() : defaultText, capacity);
      return true;
    }
    case SettingsRoute::Dropped:
      CopyBounded(buffer, defaultText, capacity);
      return true;
    case SettingsRoute::Registry: break;
  }
  const UniqueRegKey opened = OpenKey(root, ProductKeyPath(root, key), kReadAccess | View());
  DWORD bytes = static_cast<DWORD>(capacity * sizeof(wchar_t));
  if (!opened || capacity == 0 ||
      RegQueryValueExW(opened.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &bytes) !=
          ERROR_SUCCESS) {
    CopyBounded(buffer, defaultText, capacity);
    return false;
  }
  buffer[std::min<std::size_t>(bytes / sizeof(wchar_t), capacity - 1)] = L'\0';
  return true;
}

bool SettingsStore::ReadString(HKEY root, const std::wstring& key, const std::wstring& name, std::wstring& text,
                               const std::wstring& defaultText) {
  const std::size_t capacity = std::min<std::size_t>(
      std::max(ValueLength(root, key, name), defaultText.size()) + 1, 65536);
  std::wstring buffer(capacity, L'\0');
  const bool result = ReadString(root, key, name, buffer.data(), defaultText.c_str(), capacity);
  text.assign(buffer.c_str());
  return result;
}

DWORD SettingsStore::ReadDword(const std::wstring& key, const std::wstring& name, DWORD defaultValue) {
  switch (RouteFor(HKEY_CURRENT_USER, key)) {
    case SettingsRoute::File: {
      const auto value = FileValue(EntryName(HKEY_CURRENT_USER, key, name));
      return value ? static_cast<DWORD>(TextToInt(*value)) : defaultValue;
    }
    case SettingsRoute::Dropped: return defaultValue;
    case SettingsRoute::Registry: break;
  }
  const UniqueRegKey opened = OpenKey(HKEY_CURRENT_USER, ProductKeyPath(HKEY_CURRENT_USER, key), kReadAccess | View());
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (!opened ||
      RegQueryValueExW(opened.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return defaultValue;
  }
  return value;
}

std::size_t SettingsStore::ValueLength(HKEY root, const std::wstring& key, const std::wstring& name) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: {
      const auto value = FileValue(EntryName(root, key, name));
      return value ? value->size() + 1 : 0;
    }
    case SettingsRoute::Dropped: return 0;
    case SettingsRoute::Registry: break;
  }
  const UniqueRegKey opened = OpenKey(root, ProductKeyPath(root, key), kReadAccess | View());
  DWORD bytes = 0;
  if (!opened || RegQueryValueExW(opened.Get(), name.c_str(), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return 0;
  }
  return bytes / sizeof(wchar_t);
}

void SettingsStore::DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: RemoveFileEntriesNamed(EntryName(root, key, name)); return;
    case SettingsRoute::Dropped: return;
    case SettingsRoute::Registry: break;
  }
  // Without the view, as the values of both views are reached through their own keys.
  if (const UniqueRegKey opened = OpenKey(root, ProductKeyPath(root, key), KEY_WRITE)) {
    RegDeleteValueW(opened.Get(), name.c_str());
  }
}

void SettingsStore::DeleteKey(HKEY root, const std::wstring& key) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: RemoveFileEntriesBelow(EntryName(root, key, L"")); return;
    case SettingsRoute::Dropped: return;
    case SettingsRoute::Registry: break;
  }
  const std::wstring path = ProductKeyPath(root, key);
  if (registryView_ != RegistryView::Default) {
    RegDeleteKeyExW(root, path.c_str(), View(), 0);
  } else {
    RegDeleteKeyW(root, path.c_str());
  }
}

void SettingsStore::DeleteTree(HKEY root, const std::wstring& key) {
  switch (RouteFor(root, key)) {
    case SettingsRoute::File: RemoveFileEntriesBelow(EntryName(root, key, L"")); return;
    case SettingsRoute::Dropped: return;
    case SettingsRoute::Registry: break;
  }
  wchar_t path[kRegistryPathCapacity];
  ProductKeyPath(root, key, path);
  while (DeleteTreePass(root, path) > 0) {
  }
}

bool SettingsStore::KeyExists(const std::wstring& classesKey) {
  LoadOnce();
  if (!integrationSwitch_) return false;
  return OpenKey(HKEY_CLASSES_ROOT, classesKey, KEY_QUERY_VALUE).IsValid();
}

bool SettingsStore::Flush() {
  // A store that was never used has nothing to write back.
  if (!loaded_ || !saveSettings_) return false;
  // A read-only settings file is one the user does not want rewritten; replacing it by
  // a rename would get past the mark on some systems.
  const DWORD attributes = GetAttributes(filePath_);
  if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  const std::string bytes = SerializeSettings(entries_);
  // The new text goes to a temporary file beside the settings file, which is replaced
  // only once that file is complete: a failed write never costs the user the old file.
  const std::wstring temporary = filePath_ + L".new";
  bool written = false;
  {
    DiskFile file;
    if (!file.Create(temporary)) return false;
    written = file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) && file.Close();
  }
  if (written &&
      MoveFileExW(temporary.c_str(), filePath_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  RemoveFile(temporary);
  return false;
}

bool SettingsStore::IntegrationSwitch() {
  LoadOnce();
  return integrationSwitch_;
}

bool SettingsStore::IsPortable() {
  LoadOnce();
  return loaded_;
}

const std::wstring& SettingsStore::FilePath() {
  LoadOnce();
  return filePath_;
}

const std::vector<SettingsEntry>& SettingsStore::Entries() {
  LoadOnce();
  return entries_;
}

SettingsStore& Settings() {
  // Created on first use, after the language module holder, so that at process exit it
  // is flushed before the language module is freed.
  static SettingsStore store;
  return store;
}
