/*
 * Lists which of the 256 byte values a set admits and compares that list, in byte order, with an
 * expected string. The same listing checks the exported sets, the range notation taken by Add and
 * Set, literal sets and inversion. Hex digit parsing is checked apart, against a plain calculation
 * of the wanted value.
 */
#include <orv/core/charset.h>

#include <gtest/gtest.h>

#include <string>

using orv::CharRange;
using orv::CharSet;
using orv::strptr;

namespace {

// The members of a set among all 256 byte values, as a string.
std::string Members(CharSet const& s) {
  // The counter is an int because a char could never reach 256. A NUL member comes out as a real
  // first character.
  std::string m;
  for (int b = 0; b < 256; ++b)
    if (s(static_cast<char>(b))) m += static_cast<char>(b);
  return m;
}

// Both ends are included. hi must lie below the largest char, since c has to pass it for the loop
// to end.
std::string Range(char lo, char hi) {
  std::string r;
  for (char c = lo; c <= hi; ++c) r += c;
  return r;
}

TEST(CharSetTest, ExportedSetsOverEveryByte) {
  std::string const digits = Range('0', '9');
  std::string const lower = Range('a', 'z');
  std::string const upper = Range('A', 'Z');
  struct Case {
    char const* name;
    CharSet const& set;
    std::string members;  // in byte order
  };
  Case cases[] = {
      {"WhiteCharQ", orv::WhiteCharQ, "\t\n\r "},
      {"AlphaCharQ", orv::AlphaCharQ, upper + lower},
      {"DigitCharQ", orv::DigitCharQ, digits},
      {"IdentCharQ", orv::IdentCharQ, digits + upper + "_" + lower},
      {"HexCharQ", orv::HexCharQ, digits + "ABCDEF" + "abcdef"},
      {"IdentStartQ", orv::IdentStartQ, upper + "_" + lower},
      {"NewLineCharQ", orv::NewLineCharQ, "\n\r"},
      {"NumberStartQ", orv::NumberStartQ, "." + digits},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Members(c.set), c.members);
  }
}

TEST(CharSetTest, RangeSyntax) {
  struct Case {
    char const* range;
    int length;
    std::string members;
  };
  // In "a-c-e" the first dash spans a to c; the second follows a finished range, so it stands for
  // itself and e is added alone.
  Case cases[] = {
      {"a-c", 3, "abc"},
      {"a-", 2, "-a"},
      {"-", 1, "-"},
      {"-a-c", 4, "-abc"},
      {"ab-", 3, "-ab"},
      {"z-a", 3, ""},
      {"a-c-e", 5, "-abce"},
      {"x-x", 3, "x"},
      {"\x80-\xff", 3, ""},                        // high bytes are never added
      {"\xff-\x02", 3, std::string("\0\1\2", 3)},  // a negative start counts from 0
      {"a\0b", 3, std::string("\0ab", 3)},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.range);
    CharSet s;
    s.Add(CharRange(c.range, c.length));
    EXPECT_EQ(Members(s), c.members);
    CharSet t(CharRange("q"));
    t.Set(CharRange(c.range, c.length));  // Set clears first
    EXPECT_EQ(Members(t), c.members);
  }
}

TEST(CharSetTest, LiteralSetIgnoresRangeSyntax) {
  CharSet s(CharRange("0-9"));
  s.Set(strptr("a-c"));
  EXPECT_EQ(Members(s), "-ac");
  s.Set(strptr("x\xe9y"));
  EXPECT_EQ(Members(s), "xy");
  s.Add(CharRange("0"));
  EXPECT_EQ(Members(s), "0xy");
}

TEST(CharSetTest, InvertedNeverAdmitsHighBytes) {
  // Inversion flips the words, yet bytes from 128 up are still refused, so 128 - 10 = 118 members
  // remain.
  CharSet inv = orv::DigitCharQ.Inverted();
  std::string m = Members(inv);
  EXPECT_EQ(m.size(), 128u - 10u);
  EXPECT_EQ(m.find('5'), std::string::npos);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(inv.words[i], ~orv::DigitCharQ.words[i]);
  EXPECT_FALSE(inv(static_cast<char>(0xb0)));
  EXPECT_EQ(inv.Inverted(), orv::DigitCharQ);
}

TEST(CharSetTest, MembershipOfIntArguments) {
  EXPECT_FALSE(orv::WhiteCharQ(-1));  // EOF
  EXPECT_TRUE(orv::WhiteCharQ(' '));
  // Dropping the top bit of 0xc1 would give 'A', so a lookup that masks its argument fails here.
  EXPECT_FALSE(orv::AlphaCharQ(static_cast<char>(0xc1)));  // 'A' + 128
}

TEST(CharSetTest, ParseHexChar) {
  for (int c = -1; c < 300; ++c) {
    SCOPED_TRACE(c);
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    // A failed parse must leave the output alone, so the 99 has to survive it.
    int value = 99;
    EXPECT_EQ(orv::ParseHexChar(c, value), want >= 0);
    EXPECT_EQ(value, want >= 0 ? want : 99);
  }
}

}  // namespace
