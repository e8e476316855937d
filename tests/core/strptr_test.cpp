/*
 * Exercises a non-owning text view: construction, comparison, searching and trimming. Texts are
 * mostly passed as pointer and length, so embedded NUL bytes count as content. Comparison and
 * trimming run through tables of hand-computed results, while pattern search is compared with
 * NaiveFind on many random texts. The treatment of bytes above 127 is checked throughout, since
 * exact and case-blind operations order them differently.
 */
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/text.h"

using orv::cstring;
using orv::strptr;

namespace {

using orv::test::Str;

// Reduces a result to -1, 0 or 1 for tests where only the direction matters; for v = -2 it
// computes 0 - 1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StrptrTest, Construction) {
  strptr none(static_cast<char const*>(nullptr));
  EXPECT_EQ(none.chars, nullptr);
  EXPECT_EQ(none.length, 0);
  strptr lit("abc");
  EXPECT_EQ(lit.length, 3);
  // The explicit length keeps the byte after the NUL, which a plain literal would cut off.
  cstring s("a\0b", 3);
  strptr view = s;
  // The view shares the string's characters instead of copying them, so the string must outlive
  // it.
  EXPECT_EQ(view.chars, s.GetChars());
  EXPECT_EQ(view.length, 3);
  EXPECT_EQ(Str(lit.Mid(1, 2)), "bc");
  EXPECT_EQ(Str(lit.Left(1)), "a");
}

TEST(StrptrTest, Compare) {
  struct Case {
    std::string a, b;
    int sign;
  };
  Case cases[] = {
      {"abc", "abc", 0},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"", "a", -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // NUL bytes do not end the text
      {"\x80", "a", 1},                                      // bytes as unsigned values
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    strptr a(c.a.data(), static_cast<int>(c.a.size()));
    strptr b(c.b.data(), static_cast<int>(c.b.size()));
    EXPECT_EQ(Sign(a.Compare(b)), c.sign);
    // Swapping the operands must flip the sign, which would catch a comparison that treats its two
    // sides differently.
    EXPECT_EQ(Sign(b.Compare(a)), -c.sign);
    EXPECT_EQ(a == b, c.sign == 0);
  }
  // The shared prefix is equal, so the result is 2 - 4.
  EXPECT_EQ(strptr("ab").Compare("abcd"), -2);  // the length difference
}

TEST(StrptrTest, CompareNoCase) {
  struct Case {
    std::string a, b;
    int want;
  };
  // Exact values are expected here, not just signs. '[' against '{' gives 91 - 123 = -32, and 0xc9
  // against 0xe9, read as signed, gives -55 + 23 = -32. The signed reading puts 0x80 below 'a',
  // while Compare puts it above.
  Case cases[] = {
      {"ABC", "abd", 'c' - 'd'},
      {"ab", "abc", -1},
      {"HeLLo", "hello", 0},
      {"[", "{", '[' - '{'},           // only A..Z fold
      {"\xc9", "\xe9", -0x37 + 0x17},  // high bytes are signed and never fold
      {"a", "\x80", 'a' + 128},        // a negative byte sorts before every ASCII one
      {"", "", 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    strptr a(c.a.data(), static_cast<int>(c.a.size()));
    strptr b(c.b.data(), static_cast<int>(c.b.size()));
    EXPECT_EQ(a.CompareNoCase(b), c.want);
  }
}

TEST(StrptrTest, FindChar) {
  strptr s("abcABC\xe9");
  EXPECT_EQ(s.Find('B'), 4);
  // Without case, the 'b' at index 1 matches before the 'B' at 4.
  EXPECT_EQ(s.Find('B', false), 1);
  EXPECT_EQ(s.Find('c', false), 2);
  EXPECT_EQ(s.Find('\xe9'), 6);
  // 0xc9 and 0xe9 differ by 32 as ASCII letter pairs do, but folding stops at A..Z, so they do not
  // match.
  EXPECT_EQ(s.Find('\xc9', false), -1);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(strptr().Find('a'), -1);
  EXPECT_EQ(strptr("a\0b", 3).Find('b'), 2);
}

// The plain scan every search must agree with.
int NaiveFind(std::string const& t, std::string const& p, bool exact) {
  // An empty pattern is never found, unlike in std::string::find, which would return 0.
  if (p.empty() || p.size() > t.size()) return -1;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i + p.size() <= t.size(); ++i) {
    size_t k = 0;
    while (k < p.size() && (exact ? t[i + k] == p[k] : fold(t[i + k]) == fold(p[k]))) ++k;
    if (k == p.size()) return static_cast<int>(i);
  }
  return -1;
}

TEST(StrptrTest, PatternSearchMatchesThePlainScan) {
  // Small alphabets make matches likely; lengths cross the threshold of the filtered scan.
  std::string const alphabets[] = {std::string("ab"), std::string("aAbB"),
                                   std::string("a\0\x80\xff", 4), std::string("abcdefgh")};
  std::mt19937 rng(12345);
  for (std::string const& alphabet : alphabets) {
    for (int round = 0; round < 400; ++round) {
      // The first 200 rounds use texts of up to 40 bytes, the rest up to 700, so both short and
      // long scans are covered.
      std::uniform_int_distribution<int> textLen(0, round < 200 ? 40 : 700);
      std::uniform_int_distribution<int> patLen(0, round % 3 == 0 ? 3 : 25);
      std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
      std::string t(textLen(rng), ' ');
      for (char& c : t) c = alphabet[pick(rng)];
      std::string p(patLen(rng), ' ');
      for (char& c : p) c = alphabet[pick(rng)];
      // The 30-byte tail is longer than any random pattern. With a small alphabet it may also
      // occur earlier, so the expected index still comes from NaiveFind.
      if (round % 4 == 1 && t.size() > 30) p = t.substr(t.size() - 30);  // a sure late match
      strptr text(t.data(), static_cast<int>(t.size()));
      strptr pattern(p.data(), static_cast<int>(p.size()));
      for (bool exact : {true, false}) {
        // The first match is required, so finding a later occurrence fails too.
        ASSERT_EQ(text.Find(pattern, exact), NaiveFind(t, p, exact))
            << "text length " << t.size() << ", pattern length " << p.size() << ", exact " << exact;
      }
    }
  }
}

TEST(StrptrTest, PatternSearchEdges) {
  strptr text("abcabc");
  EXPECT_EQ(text.Find(strptr("")), -1);
  EXPECT_EQ(text.Find(strptr("abcabcd")), -1);
  // Equal lengths leave a single position to try.
  EXPECT_EQ(text.Find(strptr("abcabc")), 0);
  EXPECT_EQ(text.Find(strptr("cab")), 2);
  EXPECT_EQ(text.Find(strptr("CAB"), false), 2);
  EXPECT_EQ(strptr().Find(strptr("a")), -1);
  std::string big(5000, 'x');
  big += "needle";
  // The match occupies the last 6 of 5006 bytes, so a scan that stops one position early would
  // miss it.
  EXPECT_EQ(strptr(big.data(), static_cast<int>(big.size())).Find(strptr("needle")), 5000);
}

TEST(StrptrTest, Trimmed) {
  struct Case {
    char const* in;
    char const* left;
    char const* right;
  };
  Case cases[] = {
      {"\t x", "x", "\t x"},
      {"x \r\n", "x \r\n", "x"},
      {" \n\r\t", "", ""},
      {"\v x \f", "\v x \f", "\v x \f"},  // only blank, tab, LF and CR
      {"\xa0x", "\xa0x", "\xa0x"},        // a high byte stops the trim
      {"", "", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.in);
    // Each call trims its own end only, so "\t x" passes through TrimmedRight unchanged, and a
    // text made only of blanks becomes empty from either side.
    EXPECT_EQ(Str(strptr(c.in).TrimmedLeft()), c.left);
    EXPECT_EQ(Str(strptr(c.in).TrimmedRight()), c.right);
  }
}

}  // namespace
