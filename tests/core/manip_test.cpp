/*
 * Streams values through the text manipulators and compares the result with literal expected text,
 * mostly from tables of edge cases. Text does the streaming for most tests: it writes one
 * manipulator into a fresh cstring and hands back a std::string. The list separator and the
 * quoted-character writers are run on a cstring directly, since the first keeps state between uses
 * and the others are plain functions. For the quoted form, Unquote reverses the escapes, so every
 * byte value is checked both against its expected spelling and by a round trip.
 */
#include <orv/core/manip.h>

#include <orv/core/cstring.h>

#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Copies by length instead of stopping at the first NUL, so a stray NUL in the output makes the
// comparison fail rather than hiding the text after it.
template <class M>
std::string Text(M const& m) {
  orv::cstring s;
  s << m;
  return std::string(s.GetChars(), s.GetLength());
}

double const kInf = std::numeric_limits<double>::infinity();
double const kNaN = std::numeric_limits<double>::quiet_NaN();

// digits is the largest number of decimals, not a fixed one: trailing zeros go, so 2.0 with 2
// digits gives "2". A negative count rounds left of the point: 1250 with -2 is 12.5 hundreds,
// which goes away from zero to "1300".
struct DoubleCase {
  double value;
  int digits;
  char const* text;
};

TEST(PrintDoubleTest, Table) {
  DoubleCase const cases[] = {
      {1234.5678, 2, "1234.57"},
      {2.0, 2, "2"},
      {0.001234, 4, "0.0012"},
      {-1234.5678, 2, "-1234.57"},
      {0.0, 2, "0"},
      {-0.0, 2, "0"},
      {0.004, 2, "0"},  // rounds to zero: no point, no sign
      {-0.004, 2, "0"},
      {0.006, 2, "0.01"},
      {0.125, 2, "0.13"},  // an exact halfway case goes away from zero
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {1.05, 1, "1.1"},  // 1.05 is 1.05000000000000004 in binary
      {0.15, 1, "0.1"},  // 0.15 is 0.14999999999999999 in binary
      {9.996, 2, "10"},
      {123.0, 0, "123"},
      {1e15, 2, "1000000000000000"},
      {1e20, 0, "100000000000000000000"},
      {1e-9, 12, "0.000000001"},
      {0.1, 20, "0.10000000000000000555"},
      {1234.5, -2, "1200"},
      {1250.0, -2, "1300"},
      {49.0, -2, "0"},
      {kInf, 2, "inf"},
      {-kInf, 2, "-inf"},
      {kNaN, 2, "nan"},
  };
  for (DoubleCase const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " / " << c.digits);
    EXPECT_EQ(Text(orv::PrintDouble(c.value, c.digits)), c.text);
    EXPECT_EQ(Text(orv::PrintDouble(c.value, c.digits, true)), c.text);  // the flag changes nothing
  }
}

TEST(PrintDoubleTest, IgnoresTheProcessLocale) {
  // Must stay in scope while the prints run. A formatter that followed the locale would give
  // "1234,57" here.
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(Text(orv::PrintDouble(1234.5678, 2)), "1234.57");
  EXPECT_EQ(Text(orv::PrintPercent(0.5, 1)), "50%");
}

TEST(PrintDoubleWithCommasTest, GroupsByThrees) {
  // The expected texts below are spelled with these two separators, so a change to either shows up
  // here by name first.
  EXPECT_STREQ(GetThousandsSeparator(), ",");
  EXPECT_STREQ(GetDecimalSeparator(), ".");
  // Grouping applies to the rounded value: 999999.999 becomes 1000000 and so gains a second comma.
  // The sign takes no place in a group, and decimals are not grouped.
  DoubleCase const cases[] = {
      {1234567.891, 2, "1,234,567.89"},
      {0.0, 2, "0"},
      {123.0, 0, "123"},
      {1234.0, 0, "1,234"},
      {12345.0, 1, "12,345"},
      {-1234567.0, 0, "-1,234,567"},
      {0.5, 2, "0.5"},
      {0.001234, 4, "0.0012"},
      {999999.999, 2, "1,000,000"},
  };
  for (DoubleCase const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(orv::PrintDoubleWithCommas(c.value, c.digits)), c.text);
  }
}

TEST(PrintSizeTest, BytesAndBits) {
  struct Case {
    double v;
    char const* bytes;
    char const* bits;
  } const cases[] = {
      {100, "100 Bytes", "100 Bits"},
      {0, "0 Bytes", "0 Bits"},
      {511, "511 Bytes", "511 Bits"},
      {512, "0.5 KB", "64 Bytes"},
      {1536, "1.5 KB", "192 Bytes"},
      {4096, "4 KB", "0.5 KB"},
      {3.0 * 1024 * 1024, "3 MB", "384 KB"},
      {-2048, "-2 KB", "-256 Bytes"},
      {-100, "-100 Bytes", "-100 Bits"},
      {1.5 * 1024 * 1024 * 1024, "1.5 GB", "192 MB"},
      {5000.0 * 1024 * 1024 * 1024, "5000 GB", "625 GB"},  // no unit above GB
      {kNaN, "-nan GB", "-nan GB"},                        // not >= 0
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Text(orv::PrintSizeBytes(c.v)), c.bytes);
    EXPECT_EQ(Text(orv::PrintSizeBits(c.v)), c.bits);
  }
  // The argument is a fraction: 0.1234 is 12.34 percent, cut to one decimal.
  EXPECT_EQ(Text(orv::PrintPercent(0.1234, 1)), "12.3%");
}

TEST(PrintBitsTest, Table) {
  EXPECT_EQ(Text(orv::PrintBits(5)), "101");
  EXPECT_EQ(Text(orv::PrintBits(0)), "0");
  EXPECT_EQ(Text(orv::PrintBits(1)), "1");
  // With no width given, top is the index of the highest set bit. The pairs 3, 4 and 7, 8 minus 1
  // sit around the power of two where it steps from 1 to 2.
  EXPECT_EQ(orv::PrintBits(2).top, 1);
  EXPECT_EQ(orv::PrintBits(3).top, 1);
  EXPECT_EQ(orv::PrintBits(4).top, 2);
  EXPECT_EQ(orv::PrintBits(7).top, 2);
  EXPECT_EQ(Text(orv::PrintBits(0x1FF, 16)), "00000001 11111111");
  // Two numbers select bits from the first up to but not including the second: bits 4 to 7 of 0xAB
  // are 1010. A single number, as above, counts digits from bit 0.
  EXPECT_EQ(Text(orv::PrintBits(0xAB, 4, 8)), "1010");
  EXPECT_EQ(Text(orv::PrintBits(0xAB, 0)), "");
  EXPECT_EQ(Text(orv::PrintBits(0xFFFFFFFFu)), "11111111 11111111 11111111 11111111");
  // Bits past the 32-bit value must read as zero. A shift count taken modulo 32 would print a
  // second 1 for bit 32.
  EXPECT_EQ(Text(orv::PrintBits(1, 40)), "00000000 00000000 00000000 00000000 00000001");
  EXPECT_EQ(Text(orv::PrintBits(0x80000000u, 32, 40)), "00000000");
}

TEST(PrintIntegerFormsTest, OctalHexPointer) {
  EXPECT_EQ(Text(orv::PrintOctal(8)), "10");
  EXPECT_EQ(Text(orv::PrintOctal(0)), "0");
  EXPECT_EQ(Text(orv::PrintOctal(0xFFFFFFFFu)), "37777777777");

  // The minimum width counts digits only, not the 0x prefix.
  EXPECT_EQ(Text(orv::PrintHex(255, true, 4)), "0x00ff");
  EXPECT_EQ(Text(orv::PrintHex(0)), "0");
  EXPECT_EQ(Text(orv::PrintHex(0, false, 0)), "0");
  EXPECT_EQ(Text(orv::PrintHex(static_cast<uint32_t>(-1))), "ffffffff");
  EXPECT_EQ(Text(orv::PrintHex(1, false, 12)), "00000001");  // at most 8 digits
  EXPECT_EQ(Text(orv::PrintHex(0xAB, true, 0, true)), "0XAB");
  EXPECT_EQ(Text(orv::PrintHex(0x12345678)), "12345678");
  EXPECT_EQ(Text(orv::PrintHex(0xBEEF, false, 8, true)), "0000BEEF");

  // These texts assume 64-bit pointers: 16 digits, padded with zeros.
  EXPECT_EQ(Text(orv::PrintPtr(nullptr)), "0x0000000000000000");
  EXPECT_EQ(Text(orv::PrintPtr(reinterpret_cast<void*>(uintptr_t{0x12ab}))), "0x00000000000012ab");
  EXPECT_EQ(Text(orv::PrintPtr(reinterpret_cast<void*>(~uintptr_t{0}))), "0xffffffffffffffff");
}

TEST(PrintTextFormsTest, CharsStringsAndArrays) {
  // -1 and 0xFF must stay distinct, so the argument has to be wider than a char.
  EXPECT_EQ(Text(orv::PrintChar(-1)), "EOF");
  EXPECT_EQ(Text(orv::PrintChar('\'')), "'\\''");
  EXPECT_EQ(Text(orv::PrintChar('a')), "'a'");
  EXPECT_EQ(Text(orv::PrintChar('\n')), "'\\n'");
  EXPECT_EQ(Text(orv::PrintChar('"')), "'\\\"'");
  EXPECT_EQ(Text(orv::PrintChar(1)), "'\\001'");
  EXPECT_EQ(Text(orv::PrintChar(0xFF)), "'\\377'");

  EXPECT_EQ(Text(orv::PrintQuotedString("a\"b\\c\td")), "\"a\\\"b\\\\c\\td\"");
  // The explicit length carries the NUL into the output.
  EXPECT_EQ(Text(orv::PrintQuotedString(orv::strptr("x\0y", 3))), "\"x\\000y\"");

  orv::cstring items[3] = {"x", "y\n", orv::cstring("a\0b", 3)};
  EXPECT_EQ(Text(orv::PrintStringArray(items, 3)), "{\"x\", \"y\\n\", \"a\\000b\"}");
  EXPECT_EQ(Text(orv::PrintStringArray(items, 0)), "{}");
}

TEST(PrintTextFormsTest, RepeatsBooleansAndSeparators) {
  EXPECT_EQ(Text(orv::Indenter(3)), "   ");
  EXPECT_EQ(Text(orv::Indenter(0)), "");
  EXPECT_EQ(Text(orv::Indenter(-2)), "");
  EXPECT_EQ(Text(orv::PrintNTimes('-', 4)), "----");
  EXPECT_EQ(Text(orv::PrintNTimes('-', -1)), "");
  EXPECT_EQ(Text(orv::PrintBool(true)), "true");
  EXPECT_EQ(Text(orv::PrintBool(false)), "false");

  orv::cstring s;
  // The separator changes with each use: the first prints nothing but is still counted, hence 3
  // for three items. A new list needs a new object.
  orv::ListSep sep(", ");
  for (char const* item : {"a", "b", "c"}) s << sep << item;
  EXPECT_EQ(s, "a, b, c");
  EXPECT_EQ(sep.count, 3);
  orv::ListSep none(nullptr);
  orv::cstring t;
  t << none << "x" << none << "y";
  EXPECT_EQ(t, "xy");
}

// Reads back what WriteQuotedChar wrote.
std::string Unquote(orv::cstring const& q) {
  std::string out;
  for (int i = 0; i < q.GetLength(); ++i) {
    char c = q.GetAt(i);
    if (c != '\\') {
      out += c;
      continue;
    }
    // Expects complete escapes, since the characters after the backslash are read without a length
    // check.
    char e = q.GetAt(++i);
    if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'r') {
      out += '\r';
    } else if (e >= '0' && e <= '7') {
      // Octal escapes have exactly three digits: \377 gives 3*64 + 7*8 + 7 = 255.
      int v = (e - '0') * 64 + (q.GetAt(i + 1) - '0') * 8 + (q.GetAt(i + 2) - '0');
      i += 2;
      out += static_cast<char>(v);
    } else {
      // Covers the escaped double quote and backslash, which stand for themselves.
      out += e;
    }
  }
  return out;
}

TEST(WriteQuotedCharTest, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char c = static_cast<char>(b);
    orv::cstring q;
    orv::WriteQuotedChar(q, c);
    std::string expect;
    if (c == '"' || c == '\\') {
      expect = std::string("\\") + c;
    } else if (c == '\n') {
      expect = "\\n";
    } else if (c == '\t') {
      expect = "\\t";
    } else if (c == '\r') {
      // Ranges are tested on b because c may be negative from 0x80 up.
      expect = "\\r";
    } else if ((b >= 0x20 && b <= 0x7E) || b == '\v' || b == '\f') {
      expect = std::string(1, c);
    } else {
      // Room for the backslash, three digits and the final NUL.
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", b);
      expect = oct;
    }
    EXPECT_EQ(std::string(q.GetChars(), q.GetLength()), expect);
    EXPECT_EQ(Unquote(q), std::string(1, c));
  }
}

// Here a backslash passes through unchanged, unlike in the plain form, and markup characters
// become entities, so Unquote is not used.
TEST(WriteQuotedCharTest, XmlForm) {
  struct Case {
    char c;
    char const* text;
  } const cases[] = {{'\t', "\\t"},     {'\n', "\\n"},    {'\r', "\\r"},     {'"', "&quot;"},
                     {'&', "&amp;"},    {'\'', "&apos;"}, {'<', "&lt;"},     {'>', "&gt;"},
                     {'a', "a"},        {'\\', "\\"},     {'\x01', "\\001"}, {'\x80', "\\200"},
                     {'\x7F', "\\177"}, {' ', " "},       {'\v', "\v"}};
  for (auto const& c : cases) {
    // Going through unsigned char makes 0x80 show as 128 in the trace even where char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    orv::cstring q;
    orv::WriteQuotedCharXML(q, c.c);
    EXPECT_EQ(q, c.text);
  }
}

}  // namespace
