/*
 * Checks that the multibyte string calls treat text as single bytes, changing the case of ASCII
 * letters only, and that snprintf_c writes a decimal point whatever the C locale is. The strings
 * hold bytes above 0x7f to show that such bytes are neither altered nor joined to their
 * neighbours.
 */
#include <orv/platform/win32_mbs.h>

#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs an in-place call on a copy. The size stays that of the input, so bytes after an embedded
// NUL are compared too.
std::string Apply(unsigned char* (*f)(unsigned char*) noexcept, std::string in) {
  std::string buf = in;
  f(reinterpret_cast<unsigned char*>(buf.data()));
  return buf;
}

TEST(Win32MbsTest, CaseAndReverseWorkOnBytes) {
  EXPECT_EQ(Apply(win32::_mbsupr, "aZ\xe9z1"), "AZ\xe9Z1");
  EXPECT_EQ(Apply(win32::_mbslwr, "Az\xc9Z1"), "az\xc9z1");
  EXPECT_EQ(Apply(win32::_mbsrev, "ab\x80"),
            "\x80"
            "ba");
  EXPECT_EQ(Apply(win32::_mbsrev, "a"), "a");
  EXPECT_EQ(Apply(win32::_mbsrev, ""), "");
  EXPECT_EQ(Apply(win32::_mbsupr, std::string("a\0b", 3)), std::string("A\0b", 3));
}

TEST(Win32MbsTest, Searches) {
  auto u = [](char const* s) { return reinterpret_cast<unsigned char const*>(s); };
  // The literal is split because "\xe9a" would be read as one long hexadecimal escape.
  char const* s =
      "abc\xe9"
      "abc";
  EXPECT_EQ(win32::_mbsstr(u(s), u("ca")), nullptr);
  EXPECT_EQ(win32::_mbsstr(u(s), u("\xe9"
                                   "a")),
            u(s + 3));
  EXPECT_EQ(win32::_mbsstr(u(s), u("")), u(s));
  EXPECT_EQ(win32::_mbschr(u(s), 'b'), u(s + 1));
  EXPECT_EQ(win32::_mbschr(u(s), 0xe9), u(s + 3));
  // Searching for 0 finds the terminator, at index 7.
  EXPECT_EQ(win32::_mbschr(u(s), 0), u(s + 7));
  EXPECT_EQ(win32::_mbsrchr(u(s), 'b'), u(s + 5));
  EXPECT_EQ(win32::_mbsrchr(u(s), 'z'), nullptr);
  EXPECT_EQ(win32::_mbspbrk(u(s), u("\xe9x")), u(s + 3));
  EXPECT_EQ(win32::_mbspbrk(u(s), u("xyz")), nullptr);
}

TEST(Win32MbsTest, FormattingUsesTheCLocale) {
  char buf[32];
  EXPECT_EQ(win32::snprintf_c(buf, sizeof buf, "%g|%.2f|%g", 0.5, 1e3, 1e20), 17);
  EXPECT_STREQ(buf, "0.5|1000.00|1e+20");
  // The result is the full length, 9, though only three characters fit.
  EXPECT_EQ(win32::snprintf_c(buf, 4, "%s", "truncated"), 9);
  EXPECT_STREQ(buf, "tru");
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma can be had";
  win32::snprintf_c(buf, sizeof buf, "%g", 0.5);
  EXPECT_STREQ(buf, "0.5");
}

}  // namespace
