#include "common/find_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/paths.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::wstring> ListNames(const std::wstring& pattern, bool* error = nullptr) {
  FindFile scanner;
  scanner.SetMask(pattern);
  std::vector<std::wstring> names;
  FindData entry;
  while (scanner.Next(entry)) names.push_back(entry.Name);
  if (error != nullptr) *error = entry.Error;
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

class FindFileTest : public ::testing::Test {
 protected:
  ScratchFolder scratch{L"find"};
};

TEST_F(FindFileTest, AnEmptyFolderListsNothingWithoutError) {
  bool error = true;
  EXPECT_TRUE(ListNames(scratch / L"*", &error).empty());
  EXPECT_FALSE(error);
  EXPECT_TRUE(ListNames(scratch / L"no-such-folder\\*", &error).empty());
  EXPECT_FALSE(error);
  EXPECT_TRUE(ListNames(L"").empty());
}

TEST_F(FindFileTest, ListsEntriesButNeverTheSelfReferences) {
  ASSERT_TRUE(WriteWholeFile(scratch / L"a.lnk", "12345"));
  ASSERT_TRUE(WriteWholeFile(scratch / L"b.txt", ""));
  ASSERT_TRUE(CreateFolder(scratch / L"sub"));

  std::wstring forward = scratch.Path();
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  const std::vector<std::wstring> expected = {forward + L"/a.lnk", forward + L"/b.txt", forward + L"/sub"};
  EXPECT_EQ(ListNames(forward + L"/*"), expected) << "names keep the pattern's folder as written";
  EXPECT_EQ(ListNames(scratch / L"*.lnk"), std::vector<std::wstring>{scratch / L"a.lnk"});

  FindFile scanner;
  scanner.SetMask(scratch / L"*");
  FindData entry;
  int seen = 0;
  while (scanner.Next(entry)) {
    ++seen;
    const std::wstring name = GetNamePart(entry.Name);
    EXPECT_EQ(entry.IsDir, name == L"sub") << name;
    EXPECT_FALSE(entry.IsReparse);
    if (name == L"a.lnk") {
      EXPECT_EQ(entry.Size, 5u);
      EXPECT_EQ(entry.ModTimeNs, FileTimeValue(entry.WriteTime) * 100);
      EXPECT_EQ(entry.CreateTimeNs, FileTimeValue(entry.CreateTime) * 100);
      EXPECT_GT(entry.ModTimeNs, 0u);
    }
  }
  EXPECT_EQ(seen, 3);
  EXPECT_FALSE(scanner.Next(entry)) << "an ended listing stays ended";
  EXPECT_FALSE(entry.Error);
}

TEST_F(FindFileTest, AFailedListingKeepsItsError) {
  FindFile scanner;
  scanner.SetMask(scratch / L"bad|name\\*");
  FindData entry;
  EXPECT_FALSE(scanner.Next(entry));
  EXPECT_TRUE(entry.Error);
  EXPECT_EQ(entry.ErrorCode, static_cast<DWORD>(ERROR_INVALID_NAME));
  scanner.SetMask(scratch / L"*");
  EXPECT_FALSE(scanner.Next(entry)) << "an empty folder";
  EXPECT_FALSE(entry.Error);
  EXPECT_EQ(entry.ErrorCode, static_cast<DWORD>(ERROR_SUCCESS)) << "no error left over from the failed listing";
}

TEST_F(FindFileTest, FindOneRefusesWildcardsAndFindsFolders) {
  ASSERT_TRUE(WriteWholeFile(scratch / L"template.dat", "abc"));
  FindData entry;
  EXPECT_FALSE(FindFile::FindOne(scratch / L"*.dat", entry)) << "a wildcard is never searched";
  EXPECT_FALSE(FindFile::FindOne(scratch / L"template.da?", entry));
  ASSERT_TRUE(FindFile::FindOne(scratch / L"template.dat", entry));
  EXPECT_EQ(entry.Size, 3u);
  EXPECT_FALSE(entry.IsDir);
  ASSERT_TRUE(FindFile::FindOne(scratch.Path(), entry));
  EXPECT_TRUE(entry.IsDir);
  EXPECT_FALSE(FindFile::FindOne(scratch / L"missing.dat", entry));
  EXPECT_FALSE(entry.Error);
}

TEST_F(FindFileTest, ReachesFoldersBeyondTheClassicLimit) {
  std::wstring folder = scratch.Path();
  while (folder.size() < 280) {
    folder = CombinePath(folder, std::wstring(50, L'f'));
    ASSERT_TRUE(CreateFolder(folder));
  }
  ASSERT_TRUE(WriteWholeFile(CombinePath(folder, L"deep.lnk"), "x"));
  EXPECT_EQ(ListNames(CombinePath(folder, L"*")), std::vector<std::wstring>{CombinePath(folder, L"deep.lnk")});
  FindData entry;
  EXPECT_TRUE(FindFile::FindOne(CombinePath(folder, L"deep.lnk"), entry));
  EXPECT_EQ(entry.Name, CombinePath(folder, L"deep.lnk"));
}

TEST_F(FindFileTest, NamesEndingInADotAreListedAndFound) {
  ASSERT_TRUE(CreateFolder(scratch / L"dotted."));
  FindData entry;
  ASSERT_TRUE(FindFile::FindOne(scratch / L"dotted.", entry));
  EXPECT_TRUE(entry.IsDir);
  EXPECT_EQ(ListNames(scratch / L"*"), std::vector<std::wstring>{scratch / L"dotted."});
}
