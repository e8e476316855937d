// Test support: decimal texts at, just below and just above the midpoints between adjacent
// floats, with the float that the C library's strtof reads from each (correctly rounded, ties to
// even). A reader that goes through a double rounds twice and gets some of them wrong.
//
//   for (orv::test::FloatText const& c : orv::test::FloatMidpointTexts()) {
//     SCOPED_TRACE(c.text);
//     EXPECT_TRUE(orv::test::SameFloat(ReadFloatSomehow(c.text), c.value));
//   }
//
// Every value is finite (the range's upper end is left to each reader's own overflow rule).
// The texts are in the "C" locale: '.' and 'e', a '-' for negative values.
#ifndef ORV_TESTS_SUPPORT_FLOAT_MIDPOINTS_H
#define ORV_TESTS_SUPPORT_FLOAT_MIDPOINTS_H

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orv::test {

struct FloatText {
  std::string text;
  float value;  // what strtof reads
};

// Bit-exact equality (so -0 differs from 0).
inline bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The exact decimal form of a double, as digits "d.ddd...e[+-]x" without trailing zeros.
inline std::string ExactDecimal(double d) {
  char buf[1100];
  std::snprintf(buf, sizeof buf, "%.1000e", d);
  std::string s(buf);
  size_t const e = s.find('e');
  size_t end = e;
  while (end > 0 && s[end - 1] == '0') --end;
  if (s[end - 1] == '.') --end;
  return s.substr(0, end) + s.substr(e);
}

inline std::vector<FloatText> FloatMidpointTexts() {
  std::vector<float> lows = {
      1.0f,
      0.1f,
      3.0f,
      FLT_MIN,                       // the smallest normal
      std::nextafter(FLT_MIN, 0.f),  // the largest subnormal
      std::nextafter(0.0f, 1.0f),    // the smallest subnormal
      0.0f,                          // the midpoint below the smallest subnormal
      std::nextafter(FLT_MAX, 0.f),
      16777216.0f,  // 2^24, where the spacing of floats becomes 2
      8388607.5f,
  };
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFEu);  // finite, below FLT_MAX
  for (int i = 0; i < 60; ++i) {
    uint32_t const b = bits(rng);
    float f;
    std::memcpy(&f, &b, sizeof f);
    lows.push_back(f);
  }
  std::vector<FloatText> out;
  auto add = [&](std::string const& text) {
    out.push_back(FloatText{text, std::strtof(text.c_str(), nullptr)});
    out.push_back(FloatText{"-" + text, std::strtof(("-" + text).c_str(), nullptr)});
  };
  for (float low : lows) {
    float const high = std::nextafter(low, INFINITY);
    // Exact in double: two adjacent floats differ in one bit more than a float holds.
    double const mid = (static_cast<double>(low) + static_cast<double>(high)) / 2;
    std::string const exact = ExactDecimal(mid);
    size_t const e = exact.find('e');
    std::string const digits = exact.substr(0, e);
    std::string const exponent = exact.substr(e);
    // One less in the last exact digit (never 0), then 9s, lies just below the midpoint.
    std::string below = digits;
    below.back() = static_cast<char>(below.back() - 1);
    add(digits + exponent);
    add(below + "9999999999" + exponent);
    add(digits + "0000000001" + exponent);
  }
  // Two texts that a reader rounding through a double gets wrong (0 and 1 instead of the
  // smallest subnormal and the float after 1).
  add("7.0064923216240854e-46");
  add("1.00000005960464477539062500000001");
  return out;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_FLOAT_MIDPOINTS_H
