#include "common/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/win_handles.h"
#include "tests/support/test_support.h"

TEST(PathText, SplitsFolderAndName) {
  struct Case {
    std::wstring path;
    std::size_t nameStart;
    std::wstring name;
    std::wstring folder;
  };
  const std::vector<Case> cases = {
      {L"C:\\dir\\file.txt", 7, L"file.txt", L"C:\\dir\\"},
      {L"file.txt", 0, L"file.txt", L""},
      {L"C:file.txt", 2, L"file.txt", L"C:"},
      {L"dir/file", 4, L"file", L"dir/"},
      {L"\\\\server\\share", 9, L"share", L"\\\\server\\"},
      {L"C:\\dir\\", 7, L"", L"C:\\dir\\"},
      {L"X:", 2, L"", L"X:"},
      {L"", 0, L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameStart(c.path), c.nameStart) << c.path;
    EXPECT_EQ(GetNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(GetFolderPart(c.path), c.folder) << c.path;
  }
}

TEST(PathText, RemoveNamePartKeepsADriveRoot) {
  struct Case {
    std::wstring path;
    std::wstring result;
  };
  for (const Case& c : std::vector<Case>{{L"C:\\dir\\file", L"C:\\dir"},
                                         {L"C:\\file", L"C:\\"},
                                         {L"C:file", L"C:"},
                                         {L"\\file", L"\\"},
                                         {L"file", L""},
                                         {L"C:\\dir\\", L"C:\\dir"},
                                         {L"C:/dir/file", L"C:/dir"},
                                         {L"\\\\server\\share\\x", L"\\\\server\\share"}}) {
    std::wstring path = c.path;
    RemoveNamePart(path);
    EXPECT_EQ(path, c.result) << c.path;
  }
}

TEST(PathText, SetNamePartAndCombine) {
  struct SetCase {
    std::wstring path;
    std::wstring name;
    std::wstring result;
  };
  for (const SetCase& c :
       std::vector<SetCase>{{L"C:\\KalQOX\\uninstall.exe", L"uninstall.lng", L"C:\\KalQOX\\uninstall.lng"},
                            {L"setup.exe", L"kalqox.ini", L"kalqox.ini"},
                            {L"D:setup.exe", L"kalqox.ini", L"D:kalqox.ini"},
                            {L"C:\\dir\\", L"x", L"C:\\dir\\x"}}) {
    std::wstring path = c.path;
    SetNamePart(path, c.name);
    EXPECT_EQ(path, c.result) << c.path;
  }

  struct CombineCase {
    std::wstring folder;
    std::wstring result;
  };
  for (const CombineCase& c : std::vector<CombineCase>{{L"C:", L"C:x"},
                                                       {L"C:\\", L"C:\\x"},
                                                       {L"", L"x"},
                                                       {L"C:\\dir", L"C:\\dir\\x"},
                                                       {L"C:\\dir\\", L"C:\\dir\\x"},
                                                       {L"C:/dir/", L"C:/dir/\\x"}}) {
    EXPECT_EQ(CombinePath(c.folder, L"x"), c.result) << c.folder;
  }
  std::wstring folder = L"C:\\dir";
  folder = CombinePath(folder, L"sub");
  EXPECT_EQ(folder, L"C:\\dir\\sub");
}

TEST(PathText, ClassifiesPaths) {
  struct Case {
    std::wstring path;
    bool driveLetter;
    bool absolute;
    bool wildcards;
  };
  const std::vector<Case> cases = {
      {L"C:\\a", true, true, false},
      {L"c:/a", true, true, false},
      {L"C:a", true, false, false},
      {L"1:\\a", false, false, false},
      {L"\\\\?\\C:\\a", false, true, false},
      {L"\\\\server\\share", false, true, false},
      {L"//server/share", false, false, false},
      {L"C:\\a?", true, true, true},
      {L"*.lnk", false, false, true},
      {L"\\\\?\\C:\\*", false, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDriveLetterPath(c.path), c.driveLetter) << c.path;
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
    EXPECT_EQ(HasWildcards(c.path), c.wildcards) << c.path;
  }
  EXPECT_EQ(LastCharOf(L""), L'\0');
  EXPECT_EQ(LastCharOf(L"ab."), L'.');
  std::wstring slashEnded = L"C:/dir/";
  AddSeparator(slashEnded);
  EXPECT_EQ(slashEnded, L"C:/dir/\\");
  std::wstring empty;
  AddSeparator(empty);
  EXPECT_EQ(empty, L"");
}

TEST(MakeLongPath, BuildsTheExtendedForm) {
  ScratchFolder scratch(L"longform");
  ASSERT_TRUE(SetCurrentFolder(scratch.Path()));
  std::wstring current;
  ASSERT_TRUE(GetCurrentFolder(current));
  ASSERT_EQ(CompareStringOrdinal(current.c_str(), -1, scratch.Path().c_str(), -1, TRUE), CSTR_EQUAL);

  struct Case {
    std::wstring path;
    std::optional<std::wstring> longForm;
  };
  const std::vector<Case> cases = {
      {L"", std::nullopt},
      {L"x.txt", L"\\\\?\\" + current + L"\\x.txt"},
      {L".\\x.txt", L"\\\\?\\" + current + L"\\x.txt"},
      {L"..\\x.txt", L"\\\\?\\" + current + L"\\..\\x.txt"},
      {L"\\dir\\file", L"\\\\?\\C:\\dir\\file"},
      {L"D:\\work\\x", L"\\\\?\\D:\\work\\x"},
      {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeLongPath(c.path), c.longForm) << c.path;
  SetCurrentFolder(L"C:\\");
}

TEST(ProgramLocation, FindsTheRunningProgram) {
  const std::wstring path = GetModulePath();
  EXPECT_TRUE(IsAbsolutePath(path)) << path;
  EXPECT_EQ(CompareStringOrdinal(GetNamePart(path).c_str(), -1, L"paths_test.exe", -1, TRUE), CSTR_EQUAL);
  const std::wstring sibling = GetModuleSibling(L"uninstall.lng");
  EXPECT_EQ(GetFolderPart(sibling), GetFolderPart(path));
  EXPECT_EQ(GetNamePart(sibling), L"uninstall.lng");
}

class FileSystem : public ::testing::Test {
 protected:
  ScratchFolder scratch{L"fs"};
};

TEST_F(FileSystem, NamesEndingInADotOrBlankAreReachedThroughTheLongForm) {
  for (const std::wstring name : {L"trailing.", L"trailing "}) {
    const std::wstring folder = scratch / (L"dir" + name);
    ASSERT_TRUE(CreateFolder(folder)) << name;
    // The platform trims the plain name, so only the exact name may exist now.
    EXPECT_FALSE(FileExists(scratch / L"dirtrailing")) << name;
    EXPECT_TRUE(IsDirectoryAttr(GetAttributes(folder))) << name;

    const std::wstring file = scratch / (L"file" + name);
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    EXPECT_FALSE(FileExists(scratch / L"filetrailing"));
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(ResetAttributes(file));
    EXPECT_TRUE(RemoveFile(file)) << name;
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(RemoveFolder(folder)) << name;
    EXPECT_FALSE(FileExists(folder));
  }
}

TEST_F(FileSystem, PathsBeyondTheClassicLimitWork) {
  std::wstring folder = scratch.Path();
  std::vector<std::wstring> levels;
  while (folder.size() < 300) {
    folder = CombinePath(folder, std::wstring(60, L'd'));
    ASSERT_TRUE(CreateFolder(folder)) << folder.size();
    levels.push_back(folder);
  }
  const std::wstring file = CombinePath(folder, L"payload.bin");
  ASSERT_GT(file.size(), 300u);
  ASSERT_TRUE(WriteWholeFile(file, "payload"));
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(IsDirectoryAttr(GetAttributes(file)));
  ASSERT_TRUE(SetFileAttributesW((L"\\\\?\\" + file).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(RemoveFile(file)) << "a read-only file resists deletion";
  EXPECT_TRUE(ResetAttributes(file));
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_FALSE(FileExists(file));
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) EXPECT_TRUE(RemoveFolder(*level));
  EXPECT_FALSE(FileExists(levels.front()));
}

TEST_F(FileSystem, CreateFolderCreatesOneNewLevelOnly) {
  const std::wstring folder = scratch / L"one";
  EXPECT_TRUE(CreateFolder(folder));
  EXPECT_FALSE(CreateFolder(folder)) << "an existing folder is a failure";
  EXPECT_FALSE(CreateFolder(scratch / L"missing\\two")) << "the parent must exist";
  ASSERT_TRUE(WriteWholeFile(scratch / L"file", ""));
  EXPECT_FALSE(CreateFolder(scratch / L"file"));
  EXPECT_FALSE(CreateFolder(L""));
}

TEST_F(FileSystem, RelativePathsUseTheCurrentFolder) {
  ASSERT_TRUE(SetCurrentFolder(scratch.Path()));
  ASSERT_TRUE(WriteWholeFile(scratch / L"rel.txt", "r"));
  EXPECT_TRUE(FileExists(L"rel.txt"));
  EXPECT_TRUE(FileExists(L".\\rel.txt"));
  EXPECT_TRUE(RemoveFile(L"rel.txt"));
  EXPECT_FALSE(FileExists(scratch / L"rel.txt"));
  SetCurrentFolder(L"C:\\");
}

TEST_F(FileSystem, FreeSpaceComesFromTheFoldersVolume) {
  EXPECT_GT(GetFreeSpace(scratch / L"any-file"), 0u);
  EXPECT_GT(GetFreeSpace(L"relative-name"), 0u) << "an empty folder part means the current drive";
  EXPECT_EQ(GetFreeSpace(L"\\\\nohost\\noshare\\x"), 0u);
}

TEST_F(FileSystem, StreamsLetOtherWritersIn) {
  const std::wstring path = scratch / L"stream.dat";
  {
    UniqueStream out = OpenStream(path, L"wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite("data", 1, 4, out.get()), 4u);
  }
  UniqueStream in = OpenStream(path, L"rb");
  ASSERT_TRUE(in);
  const UniqueFileHandle writer(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(writer.IsValid()) << GetLastError();
  char data[5] = {};
  EXPECT_EQ(std::fread(data, 1, 4, in.get()), 4u);
  EXPECT_STREQ(data, "data");
  EXPECT_FALSE(OpenStream(scratch / L"missing.dat", L"rb"));
}
