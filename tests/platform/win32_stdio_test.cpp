/*
 * Checks that win32::fopen accepts backslash paths as well as native ones, and that failures give
 * a null stream and set errno.
 */
#include <orv/platform/win32_stdio.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(Win32Stdio, BackslashesSeparateComponents) {
  orv::test::TempDir dir;
  ::mkdir(dir.Path("sub").c_str(), 0700);
  std::string windowsStyle = dir.Root() + "\\sub\\a.bin";
  std::FILE* f = win32::fopen(windowsStyle.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite("xyz", 1, 3, f), 3u);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(orv::test::ReadFileBytes(dir.Path("sub/a.bin")), "xyz");

  f = win32::fopen(dir.Path("sub/a.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[4] = {};
  // Asks for one byte more than was written, so extra data would show; the zeroed buffer keeps the
  // text terminated.
  EXPECT_EQ(std::fread(buf, 1, 4, f), 3u);
  EXPECT_STREQ(buf, "xyz");
  std::fclose(f);
}

TEST(Win32Stdio, FailuresGiveNullAndErrno) {
  orv::test::TempDir dir;
  // Cleared before each call so that an earlier error cannot satisfy the check.
  errno = 0;
  EXPECT_EQ(win32::fopen(dir.Path("missing.bin").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(win32::fopen(nullptr, "rb"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(win32::fopen(dir.Path("x").c_str(), nullptr), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
