#include <orv/platform/win32_resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

win32::HINSTANCE FakeModule(uintptr_t n) { return reinterpret_cast<win32::HINSTANCE>(n); }

// Removes the table of a module when the test ends, whatever happens.
struct TableScope {
  win32::HINSTANCE module;
  TableScope(win32::HINSTANCE m, const win32::StringResource* e, int n) : module(m) {
    EXPECT_TRUE(win32::RegisterStringTable(m, e, n));
  }
  ~TableScope() { win32::UnregisterStringTable(module); }
};

TEST(Win32Resource, NoTableGivesResourceNameNotFound) {
  char buf[16] = "xyz";
  win32::SetLastError(0);
  EXPECT_EQ(win32::LoadStringA(FakeModule(0x7000), 1, buf, sizeof buf), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(buf[0], '\0');
}

TEST(Win32Resource, LoadsCopiesAndTruncates) {
  static const win32::StringResource kStrings[] = {{7, "seven"}, {8, ""}, {9, "nine"}};
  TableScope scope(FakeModule(0x7100), kStrings, 3);
  char buf[16];
  EXPECT_EQ(win32::LoadStringA(scope.module, 7, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "seven");
  // Truncated to bufferMax - 1 characters and a NUL.
  char small[4];
  EXPECT_EQ(win32::LoadStringA(scope.module, 7, small, sizeof small), 3);
  EXPECT_STREQ(small, "sev");
  // An empty string is no string, as in a Win32 string table; so is an unknown id.
  for (win32::UINT id : {8u, 10u}) {
    SCOPED_TRACE(id);
    win32::SetLastError(0);
    EXPECT_EQ(win32::LoadStringA(scope.module, id, buf, sizeof buf), 0);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  // Another module sees none of it.
  EXPECT_EQ(win32::LoadStringA(FakeModule(0x7200), 7, buf, sizeof buf), 0);
}

TEST(Win32Resource, BadArgumentsAndReplacement) {
  static const win32::StringResource kOld[] = {{1, "old"}};
  static const win32::StringResource kNew[] = {{1, "new"}};
  TableScope scope(FakeModule(0x7300), kOld, 1);
  char buf[8];
  win32::SetLastError(0);
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, nullptr, 8), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, buf, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(win32::RegisterStringTable(scope.module, nullptr, 1));
  EXPECT_FALSE(win32::RegisterStringTable(scope.module, kNew, -1));
  ASSERT_TRUE(win32::RegisterStringTable(scope.module, kNew, 1));
  EXPECT_EQ(win32::LoadStringA(scope.module, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "new");
  EXPECT_TRUE(win32::UnregisterStringTable(scope.module));
  EXPECT_FALSE(win32::UnregisterStringTable(scope.module));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_DATA_NOT_FOUND);
  // Registered again so the scope's removal has something to remove.
  ASSERT_TRUE(win32::RegisterStringTable(scope.module, kNew, 1));
}

}  // namespace
