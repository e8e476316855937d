/*
 * Pins down a copy-on-write string: when strings share a block, when an edit moves one to a
 * private block, how capacity grows and what text each operation yields. Peek steps back from the
 * characters to the holder in front of them, which lets tests read reference counts and recognise
 * the static empty holder. The fixture checks that holder after each test. Many tests are tables
 * of lambdas, each run on a fresh string. The last tests put text into blocks of a CountingOwner,
 * which must hear of a block once, when its last string lets go.
 */
#include <orv/core/bits.h>
#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.h"

using orv::CharSet;
using orv::cstring;
using orv::Formatted;
using orv::MemErrorX;
using orv::string_holder;
using orv::strptr;
namespace memtest = orv::memtest;

namespace {

using orv::test::Str;

// Looks at the block behind a string, as only the string itself otherwise can.
struct Peek : cstring {
  static string_holder const* Empty() { return &s_empty_string; }
  static string_holder const* Of(cstring const& s) {
    // The characters sit inside the holder at a fixed offset, so going back by that offset reaches
    // its header. This works only from the start of the text, which is what GetChars returns.
    return reinterpret_cast<string_holder const*>(s.GetChars() - offsetof(string_holder, chars));
  }
  static bool IsSharedEmpty(cstring const& s) { return Of(s) == Empty(); }
  static int RefCount(cstring const& s) { return Of(s)->refcount; }
};

// Every test leaves the shared empty holder as it found it.
class CstringTest : public ::testing::Test {
 protected:
  // A count other than -1 would mean that some operation counted references on the static holder.
  // A changed length or first character would mean that one wrote into it, which would show up in
  // the other strings that point at it.
  void TearDown() override {
    string_holder const* e = Peek::Empty();
    EXPECT_EQ(e->refcount, -1);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->capacity, 0);
    EXPECT_EQ(e->chars[0], '\0');
  }
  // As a member it is built before the test body and destroyed after TearDown. The first test arms
  // an allocation failure and does not clear it itself.
  memtest::MemoryHooksGuard m_hooks;
};

TEST_F(CstringTest, EmptyStringsShareTheStaticHolderAndAllocateNothing) {
  memtest::FailNthAllocation(1);  // any allocation below would throw
  cstring a;
  cstring b("");
  cstring c(static_cast<char const*>(nullptr));
  cstring d("xyz", 0);
  cstring e{strptr()};
  cstring f{strptr(), strptr(), strptr()};
  cstring g(a);
  cstring h(a, b);
  for (cstring const* s : {&a, &b, &c, &d, &e, &f, &g, &h}) {
    EXPECT_TRUE(Peek::IsSharedEmpty(*s));
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_EQ(s->GetCapacity(), 0);
    EXPECT_STREQ(s->GetChars(), "");
    double used = 0, allocated = 0, buffers = 0;
    s->AddMemUsage(used, allocated, buffers);
    EXPECT_EQ(used + allocated + buffers, 0);
  }
  // a already points at the static holder, so each of these calls has to notice that there is
  // nothing to change. Unsharing first, or reserving a block for zero characters, would allocate
  // and run into the armed failure.
  a = b;
  a.Flush();
  a.Compact();
  a.MakeUpper();
  a.TrimLeft();
  a.Chop();
  a.AbsReserve(0);
  EXPECT_TRUE(Peek::IsSharedEmpty(a));
}

TEST_F(CstringTest, ConstructorsCopyExactlyAndFitTheCapacity) {
  struct Case {
    char const* name;
    cstring s;
    std::string want;
  };
  unsigned char const bytes[] = {'u', 'c', 0};
  Case cases[] = {
      {"char const*", cstring("hello"), "hello"},
      {"unsigned char const*", cstring(bytes), "uc"},
      {"pointer and count with NULs", cstring("a\0b\0", 4), std::string("a\0b\0", 4)},
      {"strptr", cstring(strptr("view", 3)), "vie"},
      {"two parts", cstring("ab", 2, "cde", 3), "abcde"},
      {"two views", cstring(strptr("x"), strptr("")), "x"},
      {"two strings", cstring(cstring("ab"), cstring("cd")), "abcd"},
      {"three views", cstring(strptr("a"), strptr("bc"), strptr("def")), "abcdef"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(c.s), c.want);
    // Capacity counts characters without the terminator: "hello" gives 5, and the NUL stands at
    // index 5, just past it. Joining constructors allocate once for the sum of the parts, so "ab"
    // and "cde" also give 5.
    EXPECT_EQ(c.s.GetCapacity(), static_cast<int>(c.want.size()));
    EXPECT_EQ(c.s.GetChars()[c.s.GetLength()], '\0');
    EXPECT_EQ(Peek::RefCount(c.s), 1);
  }
}

TEST_F(CstringTest, CopiesShareUntilOneIsChanged) {
  cstring a("hello");
  cstring b(a);
  EXPECT_EQ(a.GetChars(), b.GetChars());
  EXPECT_EQ(Peek::RefCount(a), 2);
  // The block is shared and full at 5 characters, so b moves to one of max(6, 10) = 10 while a
  // keeps the old block and its count falls from 2 to 1.
  b.Add('!');
  EXPECT_NE(a.GetChars(), b.GetChars());
  EXPECT_EQ(Str(a), "hello");
  EXPECT_EQ(Str(b), "hello!");
  EXPECT_EQ(b.GetCapacity(), 10);  // max(length + 1, 2 x capacity)
  EXPECT_EQ(Peek::RefCount(a), 1);

  // Every in-place edit unshares first.
  struct Edit {
    char const* name;
    void (*run)(cstring&);
  };
  // Each row really alters " Hello ", which has a space at both ends and letters of both cases.
  // That matters because an edit that finds nothing to do may leave the block shared, as Replace
  // does without a match.
  Edit edits[] = {
      {"SetAt", [](cstring& s) { s.SetAt(0, 'J'); }},
      {"MakeUpper", [](cstring& s) { s.MakeUpper(); }},
      {"MakeLower", [](cstring& s) { s.MakeLower(); }},
      {"MakeReverse", [](cstring& s) { s.MakeReverse(); }},
      {"TrimLeft", [](cstring& s) { s.TrimLeft(); }},
      {"TrimRight", [](cstring& s) { s.TrimRight(); }},
      {"Chop", [](cstring& s) { s.Chop(); }},
      {"DeleteCharSet", [](cstring& s) { s.DeleteCharSet(CharSet(orv::CharRange("l"))); }},
      {"InsertRegion", [](cstring& s) { const_cast<char*>(s.InsertRegion(1, 1).chars)[0] = '-'; }},
      {"ReplaceRegion", [](cstring& s) { s.ReplaceRegion(0, 2, "J"); }},
      {"RemoveRegion", [](cstring& s) { s.RemoveRegion(0, 1); }},
      {"Replace", [](cstring& s) { s.Replace("l", "L"); }},
      {"Format", [](cstring& s) { s.Format("%d", 7); }},
      {"GetBuffer", [](cstring& s) { s.GetBuffer(2)[0] = 'X'; }},
      {"Add", [](cstring& s) { s << 1; }},
  };
  for (Edit const& e : edits) {
    SCOPED_TRACE(e.name);
    cstring original(" Hello ");
    cstring copy(original);
    e.run(copy);
    EXPECT_EQ(Str(original), " Hello ");
    EXPECT_NE(original.GetChars(), copy.GetChars());
    EXPECT_EQ(Peek::RefCount(original), 1);
    EXPECT_EQ(Peek::RefCount(copy), 1);
  }
}

TEST_F(CstringTest, AppendingDoublesTheCapacity) {
  cstring s("abcde");
  ASSERT_EQ(s.GetCapacity(), 5);
  // Records a capacity only when it differs from the last one. The first append finds 5 of 5 used
  // and doubles to 10, the 11th character brings 20 and the 21st brings 40, which holds the final
  // 25.
  std::vector<int> seen;
  for (int i = 0; i < 20; ++i) {
    s.Add('x');
    if (seen.empty() || seen.back() != s.GetCapacity()) seen.push_back(s.GetCapacity());
    if (s.GetLength() == 11) {
      EXPECT_EQ(s.GetCapacity(), 20);
    }
    if (s.GetLength() == 21) {
      EXPECT_EQ(s.GetCapacity(), 40);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 40}));
  EXPECT_EQ(s.GetLength(), 25);
  EXPECT_EQ(Str(s), "abcde" + std::string(20, 'x'));
}

TEST_F(CstringTest, AddAndSetAcceptTheirOwnCharacters) {
  // Add from inside, both when the block must move and when it stays.
  cstring moving("abcdef");
  ASSERT_EQ(moving.GetCapacity(), 6);
  // The block is full, so the text has to move while the source still points into the old block.
  // That block may be released only after b, c and d have been copied out of it.
  moving.Add(moving.GetChars() + 1, 3);
  EXPECT_EQ(Str(moving), "abcdefbcd");

  cstring staying("abcdef");
  staying.AbsReserve(50);
  char const* before = staying.GetChars();
  staying.Add(staying.GetChars() + 1, 3);
  EXPECT_EQ(staying.GetChars(), before);
  EXPECT_EQ(Str(staying), "abcdefbcd");

  cstring whole("xy");
  // The source length has to be taken before the string grows, or the copy would run on into the
  // characters just added. The length goes from 2 to 4 to 8.
  whole.Add(whole);
  whole.Add(whole);
  EXPECT_EQ(Str(whole), "xyxyxyxy");

  cstring set("abcdef");
  // The capacity of 3 shows that text taken from inside goes into a new block of exact size. Text
  // from elsewhere would have stayed in the old block of 6.
  set.Set(set.GetChars() + 2, 3);
  EXPECT_EQ(Str(set), "cde");
  EXPECT_EQ(set.GetCapacity(), 3);

  cstring assigned("abcdef");
  // The right side is a view of the string's own characters, so they must be copied before the old
  // block is overwritten or let go.
  assigned = strptr(assigned).Mid(1, 4);
  EXPECT_EQ(Str(assigned), "bcde");
}

TEST_F(CstringTest, SetKeepsAnUnsharedBlock) {
  cstring s("hello world");
  char const* block = s.GetChars();
  // Nobody else uses the block and 2 characters fit into 11, so the text is overwritten in place
  // without allocating.
  s.Set("hi");
  EXPECT_EQ(s.GetChars(), block);
  EXPECT_EQ(s.GetCapacity(), 11);
  EXPECT_EQ(Str(s), "hi");

  s = cstring();  // an empty string keeps the block too
  EXPECT_EQ(s.GetChars(), block);
  EXPECT_EQ(s.GetLength(), 0);
  // Being empty is therefore not the same as pointing at the static holder, and a test for one
  // must not stand in for the other.
  EXPECT_FALSE(Peek::IsSharedEmpty(s));

  s = "";
  EXPECT_EQ(s.GetChars(), block);
  s.Set("a longer text than before");  // grows by the AbsReserve rule
  // The text has 25 characters and doubling the old capacity gives 22, so the larger figure, 25,
  // is taken.
  EXPECT_EQ(s.GetCapacity(), 25);
  EXPECT_EQ(Str(s), "a longer text than before");

  cstring shared("shared");
  cstring other(shared);
  shared = other;  // same block: nothing
  EXPECT_EQ(Peek::RefCount(shared), 2);
  cstring third("x");
  // Assigning a string that has text shares its block instead of copying into the one third
  // already has, so the count goes from 2 to 3.
  third = shared;
  EXPECT_EQ(Peek::RefCount(shared), 3);
  EXPECT_EQ(third.GetChars(), shared.GetChars());
}

TEST_F(CstringTest, MovesTransferTheBlock) {
  cstring a("moved");
  char const* block = a.GetChars();
  // The source ends up on the static holder and not on a null pointer, so it can still be read and
  // assigned to.
  cstring b(std::move(a));
  EXPECT_EQ(b.GetChars(), block);
  EXPECT_TRUE(Peek::IsSharedEmpty(a));  // NOLINT: a moved-from string is the empty string
  cstring c("x");
  // c gives up its own block and takes b's without raising the count. An empty source behaves
  // differently: it leaves the target its block, as SetKeepsAnUnsharedBlock shows.
  c = std::move(b);
  EXPECT_EQ(c.GetChars(), block);
  EXPECT_TRUE(Peek::IsSharedEmpty(b));  // NOLINT
  EXPECT_EQ(Peek::RefCount(c), 1);
}

TEST_F(CstringTest, FlushDropsASharedBlockAndKeepsAnOwnOne) {
  cstring a("text");
  cstring b(a);
  // Cutting the shared block to length 0 would empty a as well, so b lets go of it and falls back
  // to the static holder.
  b.Flush();
  EXPECT_TRUE(Peek::IsSharedEmpty(b));
  EXPECT_EQ(Str(a), "text");
  EXPECT_EQ(Peek::RefCount(a), 1);

  char const* block = a.GetChars();
  // With a count of 1 the block can be emptied in place, and its 4 characters of room stay
  // available for the next text.
  a.Flush();
  EXPECT_EQ(a.GetChars(), block);
  EXPECT_EQ(a.GetLength(), 0);
  EXPECT_EQ(a.GetCapacity(), 4);
  EXPECT_STREQ(a.GetChars(), "");
}

TEST_F(CstringTest, ReserveBufferAndCompact) {
  cstring s("abc");
  s.AbsReserve(4);
  EXPECT_EQ(s.GetCapacity(), 6);  // max(4, 2 x 3)
  s.AbsReserve(5);
  EXPECT_EQ(s.GetCapacity(), 6);
  // The request exceeds twice the old capacity, 12, so it is met exactly.
  s.AbsReserve(100);
  EXPECT_EQ(s.GetCapacity(), 100);
  EXPECT_EQ(Str(s), "abc");

  cstring shared(s);  // a shared block becomes a private one of max(n, length)
  // Leaving a shared block does not double the capacity: the length, 3, is larger than the
  // requested 2 and so decides.
  shared.AbsReserve(2);
  EXPECT_EQ(shared.GetCapacity(), 3);
  EXPECT_NE(shared.GetChars(), s.GetChars());

  // GetBuffer raises the length to 10 at once and puts the terminator there. The caller then
  // writes the characters and must call ReleaseBuffer to settle the real length.
  char* buf = s.GetBuffer(10);
  EXPECT_EQ(s.GetLength(), 10);
  EXPECT_EQ(buf[10], '\0');
  // Seven bytes include the terminator, and ReleaseBuffer without a count ends the text at that
  // NUL.
  std::memcpy(buf, "buffer", 7);
  s.ReleaseBuffer();
  EXPECT_EQ(Str(s), "buffer");
  s.GetBuffer(2);
  EXPECT_EQ(s.GetLength(), 6);  // GetBuffer never shortens
  s.ReleaseBuffer(3);
  EXPECT_EQ(Str(s), "buf");

  s.Compact();
  EXPECT_EQ(s.GetCapacity(), 3);
  EXPECT_EQ(Str(s), "buf");
  s.Compact(4);  // length 3 is not below 4 - 1
  EXPECT_EQ(s.GetCapacity(), 3);
  s.AbsReserve(10);
  // Here 3 is below 5 - 1, so the argument becomes the new capacity and the block shrinks from 10
  // to 5.
  s.Compact(5);
  EXPECT_EQ(s.GetCapacity(), 5);
  EXPECT_EQ(Str(s), "buf");

  cstring shared2(s);  // Compact moves even a shared block
  shared2.Compact();
  EXPECT_EQ(shared2.GetCapacity(), 3);
  EXPECT_EQ(s.GetCapacity(), 5);

  // Flush leaves an unshared block in place at length 0. It takes Compact to give that block up
  // and return to the static holder.
  s.Flush();
  s.Compact();
  EXPECT_TRUE(Peek::IsSharedEmpty(s));
}

TEST_F(CstringTest, AddMemUsageCountsTheBlock) {
  cstring s("abc");
  s.AbsReserve(7);
  // The starting values differ from zero because AddMemUsage adds to running totals. Used grows by
  // 3 characters and the terminator, allocated by the capacity of 7 and the terminator, and
  // buffers by one block.
  double used = 1, allocated = 2, buffers = 3;
  s.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(used, 1 + 4);
  EXPECT_EQ(allocated, 2 + 8);
  EXPECT_EQ(buffers, 3 + 1);
}

TEST_F(CstringTest, NumbersUseTheCLibraryForms) {
  struct Case {
    char const* name;
    void (*append)(cstring&);
    char const* want;
  };
  // Doubles come out with six significant digits, as with %g. The widened 0.1f is slightly more
  // than 0.1, but the difference lies beyond the sixth digit and so disappears.
  Case cases[] = {
      {"int", [](cstring& s) { s << -42; }, "-42"},
      {"int min", [](cstring& s) { s << std::numeric_limits<int>::min(); }, "-2147483648"},
      {"unsigned", [](cstring& s) { s << 4000000000u; }, "4000000000"},
      {"long", [](cstring& s) { s << -9000000000L; }, "-9000000000"},
      {"unsigned long long",
       [](cstring& s) { s << std::numeric_limits<unsigned long long>::max(); },
       "18446744073709551615"},
      {"double", [](cstring& s) { s << 0.5; }, "0.5"},
      {"double rounded to 6 digits", [](cstring& s) { s << 3.14159265; }, "3.14159"},
      {"float widened", [](cstring& s) { s << 0.1f; }, "0.1"},
      {"large", [](cstring& s) { s << 1e20; }, "1e+20"},
      {"tiny", [](cstring& s) { s << DBL_MIN; }, "2.22507e-308"},
      {"infinity", [](cstring& s) { s << -HUGE_VAL; }, "-inf"},
      {"nan", [](cstring& s) { s << std::nan(""); }, "nan"},
      {"text and chars", [](cstring& s) { s << "a" << 'b' << strptr("cd", 1) << cstring("e"); },
       "abce"},
      {"null text", [](cstring& s) { s << static_cast<char const*>(nullptr); }, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    cstring s;
    c.append(s);
    EXPECT_EQ(Str(s), c.want);
  }
}

TEST_F(CstringTest, NumbersIgnoreTheProcessLocale) {
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma can be had";
  // A plain printf would write 0,5 under such a locale, while both the stream operator and
  // Formatted must keep the dot. The comma in "x,y" is ordinary text, since only white space ends
  // a word.
  cstring s;
  s << 0.5 << ' ';
  s << Formatted("%.2f", 1.25);
  std::istringstream in("  x,y 1");
  cstring word;
  in >> word;
  s << ' ' << word;
  EXPECT_EQ(Str(s), "0.5 1.25 x,y");
}

TEST_F(CstringTest, FormatReservesTheEstimate) {
  cstring s;
  // The capacity comes from an estimate made from the format and its arguments, not from the
  // result, which has only 8 characters. A changed estimate shows up here even when the text is
  // right.
  s.Format("%s:%5d", "ab", 42);
  EXPECT_EQ(Str(s), "ab:   42");
  EXPECT_EQ(s.GetCapacity(), 35);  // 2 + 1 + 32

  cstring f;
  f.Format("%f", 1.5);
  EXPECT_EQ(f.GetCapacity(), 128);
}

// A null text the compiler cannot see through.
char const* NullText() {
  // A volatile pointer has to be read at run time, so the compiler cannot fold the null into the
  // call and warn about or rewrite a %s that receives it.
  static char const* volatile null = nullptr;
  return null;
}

TEST_F(CstringTest, FormatGivesTheFullTextForAnyConversion) {
  // Conversions the estimate does not count, and texts longer than the estimate.
  char big[400];
  // In this form 1e300 has 301 digits, a point and 6 decimals, 308 characters in all. That fits
  // the array and goes well past the 128 reserved for one %f.
  std::snprintf(big, sizeof big, "%f", 1e300);
  std::string longText(1000, 'q');
  struct Case {
    char const* name;
    cstring got;
    std::string want;
  };
  // A negative width passed for * means left alignment, so -6 pads 12 on the right to six columns.
  // The texts "(null)" and "(nil)" are what glibc prints, and positional arguments come from
  // POSIX, not from the C standard, so these rows depend on the platform.
  Case cases[] = {
      {"long then string", Formatted("%ld|%s", -1234567890123L, "tail"), "-1234567890123|tail"},
      {"long long, size_t and short", Formatted("%lld %zu %hd %s", -5LL, size_t{7}, short{-3}, "s"),
       "-5 7 -3 s"},
      {"huge double", Formatted("%f", 1e300), big},
      {"long string", Formatted("<%s>", longText.c_str()), "<" + longText + ">"},
      {"width from argument", Formatted("[%*d]", -6, 12), "[12    ]"},
      {"precision cuts a view", Formatted("%.*s|", 3, "abcdef"), "abc|"},
      {"null string", Formatted("%s", NullText()), "(null)"},
      {"percent and alternate form", Formatted("100%% %#x", 255), "100% 0xff"},
      {"pointer", Formatted("%p", static_cast<void*>(nullptr)), "(nil)"},
      {"long double", Formatted("%.1Lf", 2.5L), "2.5"},
      {"positional arguments", Formatted("%2$s%1$s", "b", "a"), "ab"},
      {"NUL from %c ends the text", Formatted("ab%cde", 0), "ab"},
      {"empty", Formatted("%s", ""), ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(c.got), c.want);
    EXPECT_GE(c.got.GetCapacity(), c.got.GetLength());
  }
}

TEST_F(CstringTest, FormatMayReadItsOwnCharacters) {
  cstring s("abc");
  // The arguments point into the very block that receives the result, so the whole text must be
  // formatted before that block is overwritten or released.
  s.Format("%s-%s", s.GetChars(), s.GetChars());
  EXPECT_EQ(Str(s), "abc-abc");
  std::string expect = "abc-abc";
  // Each pass turns a length of n into 2n + 1, so the text grows from 7 through 15, 31, 63, 127
  // and 255 to 511 characters.
  for (int i = 0; i < 6; ++i) {  // past the small buffer and through several reallocations
    s.Format("%s+%s", s.GetChars(), s.GetChars());
    expect = expect + "+" + expect;
  }
  EXPECT_EQ(Str(s), expect);

  cstring kept("keep me");
  cstring shared(kept);
  shared.Format("%s!", shared.GetChars());
  EXPECT_EQ(Str(shared), "keep me!");
  EXPECT_EQ(Str(kept), "keep me");
}

TEST_F(CstringTest, FormatRejectsWhatTheCLibraryCannotFormat) {
  // Converting wide characters depends on the process locale, and under a UTF-8 one 0x20ac would
  // convert and nothing would be thrown. The setting is process-wide and is not put back here.
  std::setlocale(LC_ALL, "C");
  wchar_t const wide[] = {0x20ac, 0};  // no byte form in the "C" locale
  cstring s("unchanged");
  // The failure has to be found before the string is touched, since the old text must survive the
  // throw.
  EXPECT_THROW(s.Format("%ls", wide), orv::ErrorX);
  EXPECT_EQ(Str(s), "unchanged");
}

TEST_F(CstringTest, CaseReverseTrimAndChop) {
  struct Case {
    char const* name;
    std::string in;
    void (*edit)(cstring&);
    std::string want;
  };
  // Case changes and trimming leave bytes above 127 alone, and a case change ends at the first
  // NUL. The reversed text is written as two literals because a hex escape swallows every hex
  // digit after it, and c, b and a are hex digits.
  Case cases[] = {
      {"upper: ASCII only", "aBc\xe9z", [](cstring& s) { s.MakeUpper(); }, "ABC\xe9Z"},
      {"lower: ASCII only", "AbC\xc9Z", [](cstring& s) { s.MakeLower(); }, "abc\xc9z"},
      {"upper stops at NUL", std::string("ab\0cd", 5), [](cstring& s) { s.MakeUpper(); },
       std::string("AB\0cd", 5)},
      {"reverse", "abc\x80", [](cstring& s) { s.MakeReverse(); },
       "\x80"
       "cba"},
      {"trim left", " \t\v\f\r\nx y ", [](cstring& s) { s.TrimLeft(); }, "x y "},
      {"trim right", " x y\r\n \t", [](cstring& s) { s.TrimRight(); }, " x y"},
      {"high bytes are not space", "\xa0x\xa0",
       [](cstring& s) {
         s.TrimLeft();
         s.TrimRight();
       },
       "\xa0x\xa0"},
      {"all space", "  \n ", [](cstring& s) { s.TrimLeft(); }, ""},
      {"chop", "ab", [](cstring& s) { s.Chop(); }, "a"},
      {"chop empty", "", [](cstring& s) { s.Chop(); }, ""},
      {"set at", "abc", [](cstring& s) { s.SetAt(2, 'Z'); }, "abZ"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // The length comes from the std::string and not from a search for the terminator, so a row can
    // hold a NUL in the middle.
    cstring s(c.in.data(), static_cast<int>(c.in.size()));
    c.edit(s);
    EXPECT_EQ(Str(s), c.want);
    EXPECT_EQ(s.GetChars()[s.GetLength()], '\0');
  }
}

TEST_F(CstringTest, DeleteCharSetKeepsHighBytesAndStopsAtNul) {
  cstring s(std::string("a1b2\xe9 3\0"
                        "9",
                        9)
                .c_str(),
            9);
  // Of the nine characters the digits 1, 2 and 3 are deleted. The scan ends at the NUL, and the
  // text is cut there, so the last 9 goes because of its place and not because it is a digit.
  s.DeleteCharSet(orv::DigitCharQ);
  EXPECT_EQ(Str(s), "ab\xe9 ");
  cstring t("x\x80y\xff");
  t.DeleteCharSet(CharSet().Inverted());  // every bit set, yet high bytes stay
  EXPECT_EQ(Str(t), "\x80\xff");
}

TEST_F(CstringTest, RemoveKeepsTheCharactersOfZeroBits) {
  uint32_t words[2] = {0x0000000au, 0};  // bits 1 and 3 set
  cstring s("abcdefgh");
  cstring shared(s);
  // A set bit removes its character: from abcdef the b at 1 and the d at 3 go, which leaves acef.
  // The edit works on a private copy, so s keeps its text.
  shared.Remove(orv::bitptr(words, 6));  // characters from bit count 6 on are dropped
  EXPECT_EQ(Str(shared), "acef");
  EXPECT_EQ(Str(s), "abcdefgh");
  cstring longer("abc");
  // Forty bits reach into the second word, but only the first three have characters behind them,
  // so the string's length has to bound the work.
  longer.Remove(orv::bitptr(words, 40));  // more bits than characters
  EXPECT_EQ(Str(longer), "ac");
  cstring none;
  none.Remove(orv::bitptr(words, 0));
  EXPECT_TRUE(Peek::IsSharedEmpty(none));
}

TEST_F(CstringTest, RegionEdits) {
  cstring s("held");
  // InsertRegion opens a gap, already counted in the length, and returns a view of it for the
  // caller to fill. The view points into the current block, so it is fetched anew after the next
  // insertion, which may move the text.
  strptr gap = s.InsertRegion(2, 3);
  ASSERT_EQ(gap.length, 3);
  std::memcpy(const_cast<char*>(gap.chars), "xyz", 3);
  EXPECT_EQ(Str(s), "hexyzld");
  // A position equal to the length is valid and opens the gap at the end.
  gap = s.InsertRegion(s.GetLength(), 1);
  const_cast<char*>(gap.chars)[0] = '!';
  EXPECT_EQ(Str(s), "hexyzld!");

  struct Case {
    char const* name;
    int pos, n;
    char const* text;
    char const* want;
  };
  // The rows make the tail move right, move left or stay. In the first, two characters become
  // four, so def shifts by 2. Position 6 equals the length and so appends.
  Case cases[] = {
      {"longer", 1, 2, "ABCD", "aABCDdef"},
      {"shorter", 1, 4, "X", "aXf"},
      {"same length", 0, 6, "uvwxyz", "uvwxyz"},
      {"insert", 3, 0, "--", "abc--def"},
      {"delete", 2, 3, "", "abf"},
      {"at the end", 6, 0, "g", "abcdefg"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    cstring r("abcdef");
    r.ReplaceRegion(c.pos, c.n, c.text);
    EXPECT_EQ(Str(r), c.want);
  }

  cstring self("abcdef");
  // The tail bcdef has to move right by 3, and the replacement cdef lies within it. The
  // replacement must therefore be read before the move overwrites it, or be taken from an
  // untouched old block.
  self.ReplaceRegion(0, 1, strptr(self).Mid(2, 4));  // the text lies inside the string
  EXPECT_EQ(Str(self), "cdefbcdef");

  cstring removed("abcdef");
  removed.RemoveRegion(1, 3);
  EXPECT_EQ(Str(removed), "aef");
  removed.RemoveRegion(0, 3);
  EXPECT_EQ(Str(removed), "");
}

TEST_F(CstringTest, ReplaceNeverSearchesInsertedText) {
  struct Case {
    char const* text;
    char const* old;
    char const* repl;
    bool exact;
    char const* want;
    int count;
  };
  // In the first row aa is found at 0 and 2 and each match gives one a. Searching the output again
  // would find a third match and leave a single a. In the second row it would never end.
  Case cases[] = {
      {"aaaa", "aa", "a", true, "aa", 2},
      {"aaa", "a", "aa", true, "aaaaaa", 3},
      {"abcabc", "bc", "", true, "aa", 2},
      {"Hello hello HELLO", "hello", "x", false, "x x x", 3},
      {"Hello hello", "hello", "x", true, "Hello x", 1},
      {"abc", "", "x", true, "abc", 0},
      {"abc", "d", "x", true, "abc", 0},
      {"abab", "abab", "", true, "", 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.old + " / " + c.repl);
    cstring s(c.text);
    cstring copy(s);
    EXPECT_EQ(s.Replace(c.old, c.repl, c.exact), c.count);
    EXPECT_EQ(Str(s), c.want);
    EXPECT_EQ(Str(copy), c.text);
    if (c.count == 0) {
      EXPECT_EQ(s.GetChars(), copy.GetChars());  // nothing replaced: still shared
    }
  }
  // A null search text counts as an empty one and replaces nothing.
  EXPECT_EQ(cstring("a").Replace(static_cast<char const*>(nullptr), "x"), 0);

  cstring self("one two one");
  // Search text and replacement are both views into the string itself, and the first match covers
  // the very characters being searched for. They must stay readable until the last match has been
  // replaced.
  EXPECT_EQ(self.Replace(strptr(self).Left(3), strptr(self).Mid(4, 3)), 2);
  EXPECT_EQ(Str(self), "two two two");
}

TEST_F(CstringTest, ReplacedBuildsANewString) {
  cstring s("a-b-c");
  // Starting at -1 shows that the count is really written, also when it is 0.
  int count = -1;
  cstring r = s.Replaced("-", "--", &count);
  EXPECT_EQ(Str(r), "a--b--c");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Str(s), "a-b-c");

  // Without a match, or with an empty search text, no new text is built: the result shares the
  // block of s.
  cstring none = s.Replaced("x", "y", &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(none.GetChars(), s.GetChars());
  cstring emptyOld = s.Replaced("", "y", &count);
  EXPECT_EQ(emptyOld.GetChars(), s.GetChars());
  EXPECT_TRUE(Peek::IsSharedEmpty(cstring().Replaced("a", "b")));
  // A null replacement acts as an empty one, so both matches are simply deleted.
  EXPECT_EQ(Str(cstring("aXa").Replaced("a", nullptr)), "X");

  cstring nul(std::string("a.b\0.c", 6).c_str(), 6);
  EXPECT_EQ(Str(nul.Replaced(".", "!")), "a!b");  // the scan ends at the first NUL
}

TEST_F(CstringTest, Searching) {
  cstring s("path/to/file.tar.gz");
  EXPECT_EQ(s.Find('/'), 4);
  EXPECT_EQ(s.ReverseFind('/'), 7);
  EXPECT_EQ(s.ReverseFind('.'), 16);
  EXPECT_EQ(s.Find('#'), -1);
  // The terminator takes part in the search, as with strchr, so the answer is the length, 19, and
  // not -1.
  EXPECT_EQ(s.Find('\0'), s.GetLength());
  EXPECT_EQ(s.FindOneOf("._"), 12);
  EXPECT_EQ(s.FindOneOf("#"), -1);
  EXPECT_EQ(s.FindOneOf(nullptr), -1);
  // The false argument makes the search ignore case, so TAR matches the tar at 13. The next check,
  // with the default, finds nothing.
  EXPECT_EQ(s.Find("TAR", false), 13);
  EXPECT_EQ(s.Find("TAR"), -1);
  EXPECT_EQ(s.Find(strptr("gz")), 17);
  cstring nul(std::string("ab\0ab", 5).c_str(), 5);
  EXPECT_EQ(nul.ReverseFind('a'), 0);  // up to the first NUL
  EXPECT_EQ(nul.Find("ab", true), 0);
  EXPECT_EQ(nul.Find(strptr("\0a", 2)), 2);  // the view search sees the whole string
}

TEST_F(CstringTest, Comparisons) {
  cstring a("abc");
  cstring b("abd");
  // These two differ only after the NUL. A comparison that stopped there would see "a" twice and
  // call them equal, so the checks below need one that goes by length.
  cstring nul1("a\0b", 3), nul2("a\0c", 3);
  EXPECT_TRUE(a == "abc");
  EXPECT_TRUE("abc" == a);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a == strptr("abcd", 3));
  EXPECT_TRUE(nul1 != nul2);
  EXPECT_TRUE(nul1 < nul2);
  EXPECT_TRUE(cstring() == "");
}

TEST_F(CstringTest, StreamsWriteTheLengthAndReadWords) {
  std::ostringstream out;
  // Output goes by length, so the embedded NUL is written too: 3 + 0 + 1 gives 4 bytes.
  out << cstring("a\0b", 3) << cstring() << cstring("!");
  EXPECT_EQ(out.str(), std::string("a\0b!", 4));

  std::istringstream in(std::string("  hello\tworld\n", 14));
  cstring w("old");
  in >> w;
  EXPECT_EQ(Str(w), "hello");
  EXPECT_EQ(in.peek(), '\t');  // the stopping white space stays in the stream
  in >> w;
  EXPECT_EQ(Str(w), "world");
  EXPECT_TRUE(in.good());
  in >> w;
  // Only the newline was left, so this read skips it, meets the end and fails. It also empties the
  // string, so the previous word cannot be mistaken for a new one.
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(w.GetLength(), 0);

  std::istringstream nul(std::string("abc\0def", 7));
  nul >> w;
  EXPECT_EQ(Str(w), "abc");
  EXPECT_EQ(nul.peek(), 0);
  nul >> w;  // a NUL first: nothing read, the stream fails instead of looping forever
  EXPECT_TRUE(nul.fail());

  std::istringstream words("one two  three");
  std::vector<std::string> got;
  // The stream itself is the loop condition: the fourth read fails and ends the loop before an
  // empty word can be stored.
  for (cstring word; words >> word;) got.push_back(Str(word));
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));

  std::string longWord(1000, 'k');
  std::istringstream lw(" " + longWord + " ");
  lw >> w;
  EXPECT_EQ(Str(w), longWord);
}

TEST_F(CstringTest, ArrayElementOperations) {
  cstring src[3] = {cstring("a"), cstring(), cstring("c")};
  // Raw storage aligned for strings, in which no constructor has run. CopyConstructStrings builds
  // the strings in place, and since the array will not destroy them, DestroyStrings has to.
  alignas(cstring) unsigned char raw[3 * sizeof(cstring)];
  cstring* dst = reinterpret_cast<cstring*>(raw);
  orv::CopyConstructStrings(dst, src, 3);
  EXPECT_EQ(dst[0].GetChars(), src[0].GetChars());
  EXPECT_EQ(Peek::RefCount(src[0]), 2);
  EXPECT_TRUE(Peek::IsSharedEmpty(dst[1]));
  orv::DestroyStrings(dst, 3);
  EXPECT_EQ(Peek::RefCount(src[0]), 1);
  EXPECT_EQ(Peek::RefCount(src[2]), 1);

  // The second argument is the number of live strings, the third the new capacity. Only three of
  // the four places are filled by copying, so the fourth is built by placement new before the next
  // call reports 4 live strings.
  cstring* data = orv::ReallocStrings(nullptr, 0, 4);
  orv::CopyConstructStrings(data, src, 3);
  new (data + 3) cstring("d");
  data = orv::ReallocStrings(data, 4, 8);  // grows: the strings move as bytes
  EXPECT_EQ(Str(data[3]), "d");
  // Going from 4 to 1 destroys elements 1 to 3, which brings the count of src[2] from 2 back to 1
  // while element 0 lives on.
  data = orv::ReallocStrings(data, 4, 1);  // shrinks: the cut strings are released first
  EXPECT_EQ(Peek::RefCount(src[2]), 1);
  EXPECT_EQ(Str(data[0]), "a");
  // A capacity of 0 destroys the remaining string, frees the array and yields null.
  data = orv::ReallocStrings(data, 1, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(Peek::RefCount(src[0]), 1);
}

TEST_F(CstringTest, AllocationFailureLeavesTheStringIntact) {
  // Each operation is run with its first, second, ... allocation failing; the string must stay
  // as it was, and nothing may leak (the sanitizer build checks that).
  struct Op {
    char const* name;
    void (*run)(cstring&);
  };
  Op ops[] = {
      {"Add", [](cstring& s) { s.Add(strptr("0123456789")); }},
      {"Add own characters", [](cstring& s) { s.Add(strptr(s)); }},
      {"Set own characters", [](cstring& s) { s.Set(strptr(s).Mid(1, 3)); }},
      {"Format long", [](cstring& s) { s.Format("%0300d", 5); }},
      {"Replace", [](cstring& s) { s.Replace("a", "bbbbbbbb"); }},
      {"ReplaceRegion own", [](cstring& s) { s.ReplaceRegion(0, 1, strptr(s)); }},
      {"InsertRegion", [](cstring& s) { s.InsertRegion(1, 100); }},
      {"Compact", [](cstring& s) { s.Compact(); }},
      {"MakeUpper", [](cstring& s) { s.MakeUpper(); }},
  };
  for (Op const& op : ops) {
    SCOPED_TRACE(op.name);
    bool finished = false;
    // Each round lets one more allocation succeed before the failure. An operation that gets
    // through ends the loop, and the limit of 10 keeps it finite if one never does.
    for (int n = 1; n < 10 && !finished; ++n) {
      cstring s("abcabc");
      // Gives a capacity of max(8, 2 x 6) = 12 for 6 characters, so that Compact has spare room to
      // drop.
      s.AbsReserve(8);
      cstring shared(s);  // shared, so that even in-place edits must allocate
      memtest::FailNthAllocation(n);
      try {
        op.run(shared);
        finished = true;
      } catch (MemErrorX const&) {
        EXPECT_EQ(Str(shared), "abcabc");
        EXPECT_EQ(Str(s), "abcabc");
      }
      // On the successful round the failure may never have been reached and would still be armed,
      // so it is cleared before later code allocates.
      memtest::ClearAllocationFailures();
    }
    EXPECT_TRUE(finished);
  }
}

TEST_F(CstringTest, SizesPastTwoGigabytesThrowMemErrorX) {
  cstring s("x");
  // That many characters and a terminator make 2 to the power 31 bytes, one more than an int can
  // hold.
  EXPECT_THROW(s.AbsReserve(std::numeric_limits<int>::max()), MemErrorX);
  EXPECT_EQ(Str(s), "x");
  // The existing length of 1 plus the largest int would overflow, so the size has to be checked
  // before the sum is formed as an int.
  EXPECT_THROW(s.InsertRegion(0, std::numeric_limits<int>::max()), MemErrorX);
  EXPECT_EQ(Str(s), "x");
}

}  // namespace

// ---- blocks a string_owner keeps

namespace {

// An owner with room for a few blocks that counts the releases it is told of.
struct CountingOwner : orv::string_owner {
  CountingOwner() : orv::string_owner{&Count} {}
  // Called with the base pointer, which is cast back to reach the counter. It must not throw,
  // because a string can let go of its block in its destructor.
  static void Count(orv::string_owner* o) noexcept { ++static_cast<CountingOwner*>(o)->released; }
  // 48 bytes a block: room for texts of up to 27 characters.
  void* Room() { return &room[used++ * 48]; }
  int released = 0;
  int used = 0;
  // Room hands out the next 48 bytes on each call and never reuses them, so a test can take at
  // most 8 blocks. As 48 is a multiple of 8, each block starts aligned.
  alignas(8) unsigned char room[48 * 8] = {};
};

}  // namespace

TEST_F(CstringTest, OwnedBlocksAreSharedButNeverWrittenOrFreedByStrings) {
  // Declared outside the inner scope so that it outlives the strings, whose destructors call back
  // into it and whose text lies in its storage.
  CountingOwner owner;
  {
    cstring s("old");
    s.SetOwned(owner.Room(), strptr("kept text"), &owner);
    EXPECT_EQ(s, "kept text");
    EXPECT_EQ(s.GetLength(), 9);
    char const* const chars = s.GetChars();
    cstring copy = s;  // shares the block
    EXPECT_EQ(copy.GetChars(), chars);
    // Neither copying nor moving is a release: the owner hears nothing while any string still uses
    // the block.
    cstring moved = std::move(copy);
    EXPECT_EQ(moved.GetChars(), chars);
    EXPECT_EQ(owner.released, 0);
    // Every change moves the changed string to a heap block of its own; the block keeps its
    // text for the strings still sharing it.
    moved << '!';
    EXPECT_NE(moved.GetChars(), chars);
    EXPECT_EQ(moved, "kept text!");
    EXPECT_EQ(Peek::RefCount(moved), 1);
    EXPECT_EQ(s, "kept text");
    EXPECT_EQ(owner.released, 0);
  }
  // The last string sharing the block let go: the owner heard of it once.
  EXPECT_EQ(owner.released, 1);
}

TEST_F(CstringTest, EveryChangeOfAnOwnedBlockMakesAPrivateCopy) {
  struct Case {
    char const* name;
    void (*change)(cstring&);
    char const* expected;
  };
  Case const cases[] = {
      {"Add", [](cstring& s) { s.Add("xy", 2); }, "abcdefxy"},
      {"AddChar", [](cstring& s) { s.Add('z'); }, "abcdefz"},
      {"SetAt", [](cstring& s) { s.SetAt(0, 'A'); }, "Abcdef"},
      {"MakeUpper", [](cstring& s) { s.MakeUpper(); }, "ABCDEF"},
      {"Chop", [](cstring& s) { s.Chop(); }, "abcde"},
      {"Set", [](cstring& s) { s.Set("q"); }, "q"},
      {"Flush", [](cstring& s) { s.Flush(); }, ""},
      {"GetBuffer",
       [](cstring& s) {
         // The six old characters are kept and positions 6 and 7 are added, which the caller fills
         // before setting the length to 8.
         char* b = s.GetBuffer(8);
         b[6] = '7';
         b[7] = '8';
         s.ReleaseBuffer(8);
       },
       "abcdef78"},
      {"Replace", [](cstring& s) { s.Replace("cd", "CD"); }, "abCDef"},
      {"RemoveRegion", [](cstring& s) { s.RemoveRegion(1, 2); }, "adef"},
      {"MoveAssignEmpty", [](cstring& s) { s = cstring(); }, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CountingOwner owner;
    {
      cstring keeper;
      keeper.SetOwned(owner.Room(), strptr("abcdef"), &owner);
      char const* const chars = keeper.GetChars();
      // The change is made on s while keeper still shares the block, so keeper can show that
      // neither the text nor its address has changed.
      cstring s = keeper;
      c.change(s);
      EXPECT_EQ(s, c.expected);
      EXPECT_EQ(keeper, "abcdef");
      EXPECT_EQ(keeper.GetChars(), chars);
      EXPECT_NE(s.GetChars(), chars);
      EXPECT_EQ(owner.released, 0);
    }
    // s left the block during the change without a call to the owner, because keeper still held
    // it. The one release comes when keeper is destroyed.
    EXPECT_EQ(owner.released, 1);
  }
}

TEST_F(CstringTest, OwnedBlocksOfManyStringsAreReleasedOneByOne) {
  CountingOwner owner;
  cstring a, b, e;
  a.SetOwned(owner.Room(), strptr("first"), &owner);
  b.SetOwned(owner.Room(), strptr("second"), &owner);
  e.SetOwned(owner.Room(), strptr(), &owner);  // an empty text is a block too
  EXPECT_TRUE(e.IsEmpty());
  cstring c = b;
  a = b;  // a's block is let go
  EXPECT_EQ(owner.released, 1);
  EXPECT_EQ(a, "second");
  // Taking a string's own text again replaces its block after copying.
  a.SetOwned(owner.Room(), strptr(a), &owner);
  EXPECT_EQ(a, "second");
  // The second block had three users. a left it by taking a new block, so this flush still leaves
  // c, and only flushing c brings the count to 2.
  b.Flush();
  EXPECT_EQ(owner.released, 1);
  c.Flush();
  EXPECT_EQ(owner.released, 2);
  // Flushing the sole user of an owned block releases it, whereas a heap block would be kept. That
  // makes 3, and giving e a new text releases its empty block as the fourth.
  a.Flush();
  e = "x";
  EXPECT_EQ(owner.released, 4);
}
