// Thousands of damaged and random language files, generated from a fixed seed: none may
// crash or hang the reader, every table they give must be consistent, and the ANSI and
// UTF-16 forms of one text must give the same table.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/known_keys.h"
#include "common/language_table.h"
#include "common/paths.h"
#include "tests/support/test_support.h"

namespace {

constexpr unsigned kSeed = 20240611;

std::string ShippedFileBytes(const wchar_t* relativePath) {
  const std::wstring path = CombinePath(BuildFileFromEnvironment("QOX_LANG_FOLDER"), relativePath);
  return ReadWholeFile(path).value_or(std::string());
}

// Bytes in the ANSI code page as UTF-16 LE bytes; NULs are kept.
std::string AnsiToUtf16Bytes(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

class FileMutator {
 public:
  explicit FileMutator(unsigned seed) : random_(seed) {}

  std::size_t Below(std::size_t limit) { return limit == 0 ? 0 : random_() % limit; }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

  std::string RandomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  // Characters that matter to the parser turn up far more often than in random bytes.
  char InterestingByte() {
    static constexpr char kBytes[] = {'\r', '\n', '\0', '\\', '"', ':', ' ', '\t', ',', '*', 'A', 'n'};
    return kBytes[Below(sizeof(kBytes))];
  }

  std::string HugeLine() {
    std::string line = "IDS_BETA ";
    // Long enough to be cut, short enough that eight of them before the marker keep its
    // UTF-16 form within the searched blocks.
    const std::size_t size = 20'000 + Below(100'000);
    for (std::size_t i = 0; i < size; ++i) line += OneIn(50) ? '\\' : static_cast<char>('a' + Below(26));
    return line;
  }

  void Mutate(std::string& bytes) {
    const std::size_t count = 1 + Below(8);
    for (std::size_t i = 0; i < count; ++i) MutateOnce(bytes);
  }

 private:
  void MutateOnce(std::string& bytes) {
    const std::size_t at = Below(bytes.size() + 1);
    switch (Below(9)) {
      case 0:
        if (!bytes.empty()) bytes[Below(bytes.size())] = static_cast<char>(Below(256));
        break;
      case 1: bytes.insert(at, 1, InterestingByte()); break;
      case 2: bytes.insert(at, RandomBytes(1 + Below(64))); break;
      case 3: bytes.erase(at, Below(200)); break;
      case 4: bytes.insert(at, bytes.substr(Below(bytes.size() + 1), Below(2000))); break;
      case 5: std::erase_if(bytes, [](char c) { return c == '\r' || c == '\n'; }); break;
      case 6: bytes.insert(at, HugeLine()); break;
      case 7: bytes.resize(Below(bytes.size() + 1)); break;
      default: bytes.insert(at, std::string(":DIRECTION RTL\r\n:DIALOG ") + RandomBytes(Below(120)) + "\r\n"); break;
    }
  }

  std::mt19937 random_;
};

// What every table must satisfy, whatever file it came from.
void ExpectConsistentTable(const LanguageTable& table, const std::string& what) {
  std::map<std::string, const std::wstring*> firstValues;
  for (const LanguageEntry& entry : table.Entries()) {
    ASSERT_LE(entry.key.size(), kMaxStoredKeyLength) << what;
    ASSERT_LE(entry.value.size(), kMaxValueLength) << what;
    ASSERT_EQ(entry.value.find(L'\0'), std::wstring::npos) << what;
    firstValues.try_emplace(entry.key, &entry.value);
  }
  for (const auto& [key, value] : firstValues) {
    const std::wstring* found = table.FindValue(key);
    ASSERT_NE(found, nullptr) << what << ": " << key;
    ASSERT_EQ(found, value) << what << ": " << key;
  }
}

void ExpectSameTables(const LanguageTable& a, const LanguageTable& b, const std::string& what) {
  ASSERT_EQ(a.Entries().size(), b.Entries().size()) << what;
  ASSERT_EQ(a.Direction(), b.Direction()) << what;
  for (std::size_t i = 0; i < a.Entries().size(); ++i) {
    ASSERT_EQ(a.Entries()[i].key, b.Entries()[i].key) << what << ", entry " << i;
    ASSERT_EQ(a.Entries()[i].value, b.Entries()[i].value) << what << ", entry " << i;
  }
}

class LanguageRobustness : public testing::Test {
 protected:
  LanguageTable Load(const std::string& bytes, const wchar_t* name) {
    const std::wstring path = folder_ / name;
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return LanguageTable::FromFile(path);
  }

  ScratchFolder folder_{L"language-robustness"};
  FileMutator mutator_{kSeed};
};

TEST_F(LanguageRobustness, MutatedTemplatesReadAlikeInBothEncodings) {
  const std::vector<std::string> seeds = {ShippedFileBytes(L"uninstall.lng"),
                                          ShippedFileBytes(L"german\\uninstall.lng")};
  for (const std::string& seed : seeds) ASSERT_FALSE(seed.empty());
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = seeds[round % seeds.size()];
    mutator_.Mutate(bytes);
    const std::string what = std::string("mutation ") + std::to_string(round);
    const LanguageTable ansi = Load(bytes, L"ansi.lng");
    const LanguageTable utf16 = Load(AnsiToUtf16Bytes(bytes), L"utf16.lng");
    ExpectConsistentTable(ansi, what);
    ExpectSameTables(ansi, utf16, what);
    if (HasFatalFailure()) return;
  }
}

TEST_F(LanguageRobustness, MutatedUtf16FilesAndRandomBytesAreReadSafely) {
  const std::string hebrew = ShippedFileBytes(L"hebrew\\uninstall.lng");
  ASSERT_FALSE(hebrew.empty());
  const std::string utf16Marker = AnsiToUtf16Bytes("***messages***\r\n");
  for (int round = 0; round < 1500; ++round) {
    std::string bytes;
    switch (round % 3) {
      case 0:
        bytes = hebrew;
        mutator_.Mutate(bytes);
        break;
      case 1:
        bytes = mutator_.RandomBytes(mutator_.Below(20'000));
        bytes.insert(mutator_.Below(bytes.size() + 1), "***messages***\n");
        break;
      default:
        bytes = mutator_.RandomBytes(mutator_.Below(20'000));
        bytes.insert(mutator_.Below(bytes.size() + 1), utf16Marker);
        break;
    }
    ExpectConsistentTable(Load(bytes, L"random.lng"), std::string("round ") + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

TEST_F(LanguageRobustness, FilesBeyondTheReadLimitAreReadSafely) {
  for (int round = 0; round < 6; ++round) {
    std::string bytes = std::string("***messages***\r\n") + mutator_.RandomBytes(2'500'000);
    if (round % 2 == 1) bytes = AnsiToUtf16Bytes(bytes);
    ExpectConsistentTable(Load(bytes, L"large.lng"), std::string("large file ") + std::to_string(round));
  }
}

}  // namespace
