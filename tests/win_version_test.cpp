#include "integration/win_version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/win_handles.h"

TEST(WindowsVersion, Windows11Decision) {
  struct Case {
    DWORD major;
    DWORD build;
    bool nameSaysWindows10;
    bool windows11;
    bool asksForTheName;
  };
  const std::vector<Case> cases = {
      {10, 19045, false, false, false},                                  // Windows 10: no question to WMI
      {10, 21999, true, false, false},  {10, 22000, false, true, true},  // first Windows 11 build
      {10, 22631, false, true, true},  // WMI unavailable answers "no", so the build wins
      {10, 22631, true, false, true},  // a server build that still names itself Windows 10
      {11, 1, true, true, false},       {6, 9600, false, false, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const bool answer = DecideWindows11(c.major, c.build, [&] {
      asked = true;
      return c.nameSaysWindows10;
    });
    EXPECT_EQ(answer, c.windows11) << c.major << "." << c.build;
    EXPECT_EQ(asked, c.asksForTheName) << c.major << "." << c.build;
  }
}

// The prefix decides what the system says; ctest runs this program in three prefixes
// and tells it what to expect.
bool Expected(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::string(value) == "1";
}

TEST(WindowsVersion, TheRealSystemAnswers) {
  const ComApartment com;
  EXPECT_EQ(OsNameSaysWindows10(), Expected("QOX_EXPECT_WMI_WINDOWS10"));
  EXPECT_EQ(IsWindows11OrLater(), Expected("QOX_EXPECT_WINDOWS11"));
  EXPECT_EQ(IsWindows11OrLater(), Expected("QOX_EXPECT_WINDOWS11")) << "the answer is kept";

  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
  const char* build = std::getenv("QOX_EXPECT_BUILD");
  if (build != nullptr) {
    EXPECT_EQ(info.dwBuildNumber, static_cast<DWORD>(std::atoi(build)));
  }
}
