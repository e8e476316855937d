/*
 * Checks the text form of a symbol table from the single token up to whole files. Tokens and
 * comments are tested alone first, then tables are written, compared with literal text and read
 * back, by way of the Save and Load helpers. The stream reader forgives much: it logs a bad line,
 * goes on with the next, and marks the stream failed if the end mark never comes. The file forms
 * are stricter and are tested in a temporary directory for each test. The last test makes the
 * allocations of a read fail one after the other.
 */
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/core/refptr.h>
#include <orv/core/warnings.h>
#include <orv/textformats/globvars.h>

#include "support/float_midpoints.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace {

using orv::refptr;

// Expects the write to succeed, so tests of a failing write call SaveSymTab themselves. A null
// prefix writes the symbols unfiltered.
std::string Save(ISymTab* t, char const* prefix = nullptr) {
  std::ostringstream out;
  EXPECT_TRUE(orv::SaveSymTab(t, out, prefix));
  return out.str();
}

// The result is null when the reader gives no table; callers that don't expect this assert on it
// before use.
refptr<ISymTab> Load(std::string const& text) {
  std::istringstream in(text);
  return refptr<ISymTab>(orv::CreateSymTab(in));
}

// Every escape of the token writer, and the reader giving the text back.
TEST(Globvars, TokenRoundTrip) {
  // Bytes from 0x80 up are written with 400 octal added: 0x80 is octal 200 and appears as \600,
  // 0xFF is 377 and appears as \777. The reader keeps the low 8 bits, which takes the addition
  // away again. The empty text needs a written form of its own, \000, because a token of no
  // characters could not be told from white space.
  struct Case {
    std::string text;
    std::string written;
  } const cases[] = {
      {"", "\\000"},
      {"plain", "plain"},
      {"a b", "a\\ b"},
      {"q\"t", "q\\\"t"},
      {"back\\slash", "back\\\\slash"},
      {"\x01", "\\001"},
      {"\x1F", "\\037"},
      {"\x7F", "\\177"},
      {"\x80", "\\600"},
      {"\xFF", "\\777"},
      {"\xC3\xA9", "\\703\\651"},  // UTF-8 e-acute
      {"\t", "\\\t"},
      {"\r", "\\\r"},
      {"\n", "\\\n"},
      {"v\vf\f", "v\\\vf\\\f"},
      {"~!#$%&'()*+,-./:;<=>?@[]^_`{|}", "~!#$%&'()*+,-./:;<=>?@[]^_`{|}"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.written);
    std::ostringstream out;
    orv::WriteGlobvarsToken(out, c.text.c_str());
    EXPECT_EQ(out.str(), c.written);
    // The second token shows that reading the first one stops at the blank and takes nothing of
    // what follows, even when the first ends in an escape.
    std::istringstream in(out.str() + " next");
    orv::cstring token;
    ASSERT_TRUE(orv::ReadGlobvarsToken(in, token));
    EXPECT_EQ(std::string(token.GetChars(), token.GetLength()), c.text);
    ASSERT_TRUE(orv::ReadGlobvarsToken(in, token));
    EXPECT_EQ(token, "next");
  }
  std::ostringstream out;
  orv::WriteGlobvarsToken(out, nullptr);
  EXPECT_EQ(out.str(), "\\000");
}

// Every byte 1..255 survives a token round trip.
TEST(Globvars, TokenRoundTripOfEveryByte) {
  // Byte 0 is left out: it ends the C string handed to the writer, and as \000 it would end the
  // token in the reader.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::ostringstream out;
  orv::WriteGlobvarsToken(out, all.c_str());
  std::istringstream in(out.str() + "\n");
  orv::cstring token;
  ASSERT_TRUE(orv::ReadGlobvarsToken(in, token));
  EXPECT_EQ(std::string(token.GetChars(), token.GetLength()), all);
}

TEST(Globvars, TokenReader) {
  // An octal escape takes the two characters after its first digit, whatever they are, by their
  // low 3 bits. In "ab\4  cd" both blanks count as 0, so the value is octal 400 = 256, whose low 8
  // bits end the token. When a read fails, the characters collected so far are still in the token.
  struct Case {
    char const* what;
    std::string input;
    bool ok;
    std::string token;
  } const cases[] = {
      {"leading white space", " \t\n abc def", true, "abc"},
      {"other escaped char", "\\q\\n", true, "qn"},
      {"octal digits 2 and 3 taken & 7", "x\\0ab", true, "x\n"},  // 'a' & 7 = 1, 'b' & 7 = 2
      {"value 0 ends the token", "ab\\000cd", true, "ab"},
      {"low 8 bits", "\\501", true, "A"},  // 321 & 0xFF = 0x41
      // 256: its low 8 bits are 0, so it ends the token like \000 (never a NUL in the token).
      {"low 8 bits 0 ends the token", "ab\\4  cd", true, "ab"},
      {"low 8 bits 0 from digits", "x\\400y", true, "x"},
      {"end of text ends a token", "abc", true, "abc"},
      {"empty text", "", false, ""},
      {"only white space", "  \n", false, ""},
      {"escape cut off", "ab\\", false, "ab"},
      {"octal escape cut off", "ab\\12", false, "ab"},
      {"NUL byte", std::string("ab\0cd ", 6), false, "ab"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.input);
    orv::cstring token;
    EXPECT_EQ(orv::ReadGlobvarsToken(in, token), c.ok);
    EXPECT_EQ(std::string(token.GetChars(), token.GetLength()), c.token);
  }
  // A token ended by the end of the text leaves the stream at its end, but not failed.
  std::istringstream in("last");
  orv::cstring token;
  ASSERT_TRUE(orv::ReadGlobvarsToken(in, token));
  // End without failure is what lets a caller accept a last value that has no line end, and still
  // notice a token that was cut off.
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
}

TEST(Globvars, CommentWriter) {
  // Each line of the comment gets its own '#', so a line break inside a comment can't turn its
  // second half into a symbol line. Control characters other than tab and line feed are dropped.
  // An empty comment writes nothing at all, not a lone '#', which would read back as an empty
  // comment line.
  struct Case {
    char const* comment;
    char const* written;
  } const cases[] = {
      {"", ""},
      {"a", "#a\n"},
      {"a\nb", "#a\n#b\n"},
      {"\nlead", "#\n#lead\n"},
      {"tab\there", "#tab\there\n"},
      {"cr\r\x01\x7F gone", "#cr gone\n"},
      {"caf\xC3\xA9", "#caf\xC3\xA9\n"},  // UTF-8 is kept
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.written);
    std::ostringstream out;
    orv::WriteGlobvarsComment(out, c.comment);
    EXPECT_EQ(out.str(), c.written);
  }
  std::ostringstream out;
  orv::WriteGlobvarsComment(out, nullptr);
  EXPECT_EQ(out.str(), "");
}

// Golden text: the order is the table's iteration order (on, scale, title, width with 3
// buckets), comments above their symbol, numbers in their shortest exact form.
TEST(Globvars, WriterGoldenText) {
  // The symbols are set in another order than the expected text lists them, so a change in the
  // table's hashing or growth shows up here even if the writer is untouched.
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("width", 640)->SetComment("window\nsize");
  t->SetString("title", "My Scene");
  t->SetDouble("scale", 0.1);
  t->SetBool("on", true);
  EXPECT_EQ(Save(t),
            "\n"
            "bool on 1\n"
            "double scale 0.1\n"
            "string title My\\ Scene\n"
            "#window\n"
            "#size\n"
            "int width 640\n"
            "end_vars\n");
  refptr<ISymTab> empty = orv::CreateSymTab();
  EXPECT_EQ(Save(empty), "\nend_vars\n");
}

// Not even the end mark is written, so the output can't be mistaken for an empty table, which
// writes "\nend_vars\n".
TEST(Globvars, NullTableWritesNothing) {
  std::ostringstream out;
  EXPECT_FALSE(orv::SaveSymTab(nullptr, out, nullptr));
  EXPECT_EQ(out.str(), "");
}

// Floats and doubles are written so that they read back bit for bit (not 6 digits).
TEST(Globvars, NumbersRoundTripExactly) {
  // The extremes are here because shortest-form printing and range checks tend to go wrong there:
  // the largest and smallest normal values, the smallest denormal, both infinities and a negative
  // zero.
  double const doubles[] = {3.14159265,
                            0.1,
                            1.0 / 3.0,
                            -0.0,
                            1e20,
                            DBL_MAX,
                            DBL_MIN,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  // 16777217 is 2^24 + 1, which a float can't hold; the literal is already 16777216, and that is
  // the value that must come back.
  float const floats[] = {0.1f, 3.4028235e38f, 1e-45f, -2.5f, 16777217.0f};
  refptr<ISymTab> t = orv::CreateSymTab();
  for (int i = 0; i < int(std::size(doubles)); ++i)
    t->SetDouble(("d" + std::to_string(i)).c_str(), doubles[i]);
  for (int i = 0; i < int(std::size(floats)); ++i)
    t->SetFloat(("f" + std::to_string(i)).c_str(), floats[i]);
  // NaN differs from itself, so it can't stand in the array, whose loop compares with EXPECT_EQ;
  // it is checked with isnan instead.
  t->SetDouble("nan", std::nan(""));
  t->SetInt("min", INT_MIN);
  t->SetInt("max", INT_MAX);
  std::string const text = Save(t);
  refptr<ISymTab> back = Load(text);
  ASSERT_TRUE(back);
  for (int i = 0; i < int(std::size(doubles)); ++i) {
    SCOPED_TRACE(doubles[i]);
    ISymbol* s = back->Find(("d" + std::to_string(i)).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), SymDouble);
    // -0.0 equals 0.0, so the comparison of values alone would not notice a lost sign.
    EXPECT_EQ(std::signbit(s->GetDouble()), std::signbit(doubles[i]));
    EXPECT_EQ(s->GetDouble(), doubles[i]);
  }
  for (int i = 0; i < int(std::size(floats)); ++i) {
    SCOPED_TRACE(floats[i]);
    ISymbol* s = back->Find(("f" + std::to_string(i)).c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), SymFloat);
    EXPECT_EQ(s->GetFloat(), floats[i]);
  }
  EXPECT_TRUE(std::isnan(back->Find("nan")->GetDouble()));
  EXPECT_EQ(back->Find("min")->GetInt(), INT_MIN);
  EXPECT_EQ(back->Find("max")->GetInt(), INT_MAX);
  // Six digits would give 3.14159, and printing all stored digits of 0.1f would give a longer
  // number; both would be missed by searching for the name only.
  EXPECT_NE(text.find("double d0 3.14159265\n"), std::string::npos);
  EXPECT_NE(text.find("float f0 0.1\n"), std::string::npos);
}

// A float value is rounded once, from its text, as strtof reads it; one that rounds to 0 lies
// outside the float range, a bad value as 1e99 is.
TEST(Globvars, FloatsAreRoundedOnceFromTheText) {
  std::vector<orv::test::FloatText> const cases = orv::test::FloatMidpointTexts();
  std::string text;
  for (size_t i = 0; i < cases.size(); ++i)
    text += "float f" + std::to_string(i) + " " + cases[i].text + "\n";
  refptr<ISymTab> t = Load(text);
  ASSERT_TRUE(t);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    ISymbol* s = t->Find(("f" + std::to_string(i)).c_str());
    // A text that rounds to 0 is refused like other bad values, so its symbol is absent while the
    // symbols after it are still stored.
    if (cases[i].value == 0.0f) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(orv::test::SameFloat(s->GetFloat(), cases[i].value)) << s->GetFloat();
  }
}

// A stream locale with a decimal comma and digit grouping changes nothing.
TEST(Globvars, StreamLocaleIsIgnored) {
  // If the stream's locale were used, 0.5 would be written as "0,5" and 1234567 as "1.234.567",
  // and neither would read back.
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetDouble("d", 0.5);
  t->SetInt("i", 1234567);
  std::ostringstream out;
  // The locale owns the facet, which is created with a reference count of 0, and deletes it with
  // its last copy; there is no delete to add here.
  out.imbue(std::locale(std::locale::classic(), new CommaPunct));
  ASSERT_TRUE(orv::SaveSymTab(t, out, nullptr));
  EXPECT_EQ(out.str(), "\nint i 1234567\ndouble d 0.5\nend_vars\n");
  std::istringstream in(out.str());
  in.imbue(std::locale(std::locale::classic(), new CommaPunct));
  refptr<ISymTab> back(orv::CreateSymTab(in));
  EXPECT_EQ(back->Find("d")->GetDouble(), 0.5);
  EXPECT_EQ(back->Find("i")->GetInt(), 1234567);
}

TEST(Globvars, StringsAndCommentsRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  refptr<ISymTab> t = orv::CreateSymTab();
  // The name holds a blank and the comment holds an empty first line, an empty middle line, a
  // UTF-8 letter and a tab, so a single symbol covers escaping in names, values and comments
  // together.
  t->SetString("all bytes", all.c_str())->SetComment("\nfirst line empty\n\ncaf\xC3\xA9\tend");
  t->SetString("", "empty name");
  t->SetString("empty", "");
  t->SetString("null", nullptr);  // written as the empty token
  t->SetBool("no", false);
  refptr<ISymTab> back = Load(Save(t));
  EXPECT_EQ(back->Count(), 5);
  EXPECT_EQ(std::string(back->Find("all bytes")->GetString()), all);
  EXPECT_STREQ(back->Find("all bytes")->GetComment(), "\nfirst line empty\n\ncaf\xC3\xA9\tend");
  EXPECT_STREQ(back->Find("")->GetString(), "empty name");
  EXPECT_STREQ(back->Find("empty")->GetString(), "");
  // Null and empty strings share one written form, so a null string comes back as "" and the
  // difference is lost.
  EXPECT_STREQ(back->Find("null")->GetString(), "");
  EXPECT_FALSE(back->Find("no")->GetBool());
}

TEST(Globvars, PrefixFilter) {
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("win.w", 1);
  t->SetInt("win.h", 2);
  t->SetInt("other", 3);
  // The filter compares the start of the name and minds case: "win." takes both win.w and win.h,
  // "Win." takes none. An empty prefix lets everything through, the same as null.
  struct Case {
    char const* prefix;
    int count;
  } const cases[] = {{nullptr, 3}, {"", 3}, {"win.", 2}, {"Win.", 0}, {"win.w", 1}, {"x", 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.prefix ? c.prefix : "(null)");
    std::string text = Save(t, c.prefix);
    // "end_vars\n" is 9 characters. It must close the text even when no symbol matches, or loading
    // the result would count as incomplete.
    EXPECT_EQ(text.substr(text.size() - 9), "end_vars\n");
    EXPECT_EQ(Load(text)->Count(), c.count);
  }
}

// A pointer symbol is not written, and neither is its comment: it must not move to the next
// symbol on reading.
TEST(Globvars, PointerSymbolAndItsCommentAreSkipped) {
  orv::test::ScopedLogCapture log;
  refptr<ISymTab> t = orv::CreateSymTab();
  int x = 0;
  t->SetPtr("a", &x)->SetComment("pointer comment");  // bucket 1, written before "b"
  t->SetInt("b", 1);
  std::string const text = Save(t);
  EXPECT_EQ(text, "\nint b 1\nend_vars\n");
  // The skipped symbol is reported in the log once, and the save as a whole still succeeds, since
  // Save expects true.
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"globvars: Unknown type: 5\r\n"});
}

TEST(Globvars, ReaderRobustness) {
  // Each text is judged by four results: the table, saved again; the exact log entries; the state
  // of the stream; and a table being returned at all. A line with an unknown type or a bad value
  // costs only that line. A text that breaks off keeps what was complete: "int b" without a value
  // stores nothing, but "string s abc" is kept because the end of the text ends a token. A
  // repeated name takes the later type as well as the later value.
  struct Case {
    char const* what;
    std::string text;
    std::string expectSaved;  // the table read, written again (in iteration order)
    std::vector<std::string> log;
    bool failed;  // the stream reports the text as incomplete
  } const cases[] = {
      {"bool values",
       "bool a true\nbool b 1\nbool c false\nbool d 0\nbool e yes\nend_vars\n",
       "\nbool c 0\nbool d 0\nbool a 1\nbool b 1\nend_vars\n",
       {"globvars: bad value for bool: yes\r\n"},
       false},
      {"unknown type word skips its line only",
       "long x 5\nint y 2\nend_vars\n",
       "\nint y 2\nend_vars\n",
       {"Unknown type: long\r\n"},
       false},
      {"int overflow midway keeps the rest",
       "int a 1\nint b 99999999999\nint c 3\nend_vars\n",
       "\nint c 3\nint a 1\nend_vars\n",
       {"globvars: bad value for int: 99999999999\r\n"},
       false},
      {"not a number",
       "double a x1\nfloat b 1e99\nint c 2.5\nint d 7\nend_vars\n",
       "\nint d 7\nend_vars\n",
       {"globvars: bad value for double: x1\r\n", "globvars: bad value for float: 1e99\r\n",
        "globvars: bad value for int: 2.5\r\n"},
       false},
      {"number forms",
       "int a +7\nint b -2147483648\ndouble c 1.#INF\nfloat d -inf\ndouble e 1E3\nend_vars\n",
       "\ndouble c inf\nfloat d -inf\nint a 7\ndouble e 1000\nint b -2147483648\nend_vars\n",
       {},
       false},
      {"last value without a line end, no end mark",
       "string s abc",
       "\nstring s abc\nend_vars\n",
       {"globvars: text ends before end_vars\r\n"},
       true},
      {"cut inside a line",
       "int a 1\nint b",
       "\nint a 1\nend_vars\n",
       {"globvars: text ends before end_vars\r\n"},
       true},
      {"comment at the end",
       "int a 1\n#tail",
       "\nint a 1\nend_vars\n",
       {"globvars: text ends before end_vars\r\n"},
       true},
      {"CR LF line ends",
       "\r\n#note\r\nint a 1\r\nend_vars\r\n",
       "\n#note\nint a 1\nend_vars\n",
       {},
       false},
      {"a name twice keeps the later value",
       "int a 1\nstring a x\nend_vars\n",
       "\nstring a x\nend_vars\n",
       {},
       false},
      {"comment of a line that stores nothing is dropped",
       "#lost\nbool x maybe\nint y 1\nend_vars\n",
       "\nint y 1\nend_vars\n",
       {"globvars: bad value for bool: maybe\r\n"},
       false},
      {"end mark without a line end", "int a 1\nend_vars", "\nint a 1\nend_vars\n", {}, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the entries compared below come from this text alone.
    orv::test::ScopedLogCapture log;
    std::istringstream in(c.text);
    refptr<ISymTab> t(orv::CreateSymTab(in));
    ASSERT_TRUE(t);
    // A table is returned even for an incomplete text; the fail bit is the only sign in the stream
    // that the end mark was missing.
    EXPECT_EQ(in.fail(), c.failed);
    EXPECT_EQ(log.Entries(), c.log);
    EXPECT_EQ(Save(t), c.expectSaved);
  }
}

// The reader takes the line end after the mark and nothing beyond it, so a table can be followed
// by other data in the same stream.
TEST(Globvars, ReaderStopsAfterEndMark) {
  std::istringstream in("int a 1\nend_vars\nmore data");
  refptr<ISymTab> t(orv::CreateSymTab(in));
  ASSERT_TRUE(t);
  EXPECT_FALSE(in.fail());
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "more data");
}

TEST(Globvars, ReaderKeepsLeadingEmptyCommentLines) {
  refptr<ISymTab> t = Load("#\n#a\n#\n#b\nint x 1\nend_vars\n");
  // A '#' with nothing after it is an empty line of the comment. Four lines "", "a", "" and "b"
  // joined by line feeds give "\na\n\nb"; treating an empty comment so far as no comment would
  // lose the first line feed.
  EXPECT_STREQ(t->Find("x")->GetComment(), "\na\n\nb");
}

// A stream that had failed before the read gives null, in contrast to one that merely ends too
// early, which gives a table.
TEST(Globvars, FailedStreamGivesNull) {
  std::istringstream in("int a 1\nend_vars\n");
  in.setstate(std::ios::failbit);
  EXPECT_EQ(orv::CreateSymTab(in), nullptr);
}

TEST(Globvars, WriterReportsStreamFailure) {
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("a", 1);
  std::ostringstream out;
  // The stream is bad before the first byte, so the result must come from the stream's state and
  // not from anything in the table.
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(orv::SaveSymTab(t, out, nullptr));
}

// The framework builds a new fixture for every test, so each starts in an empty directory, which
// is removed when the fixture is destroyed.
class GlobvarsFile : public testing::Test {
 protected:
  orv::test::TempDir dir;
};

TEST_F(GlobvarsFile, SaveAndLoad) {
  std::string const path = dir.Path("settings.txt");
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("width", 640)->SetComment("pixels");
  t->SetDouble("scale", 0.1);
  ASSERT_TRUE(orv::SaveSymTab(t, path.c_str(), nullptr));
  EXPECT_EQ(orv::test::ReadFileBytes(path),
            "\ndouble scale 0.1\n#pixels\nint width 640\nend_vars\n");
  refptr<ISymTab> back(orv::CreateSymTab(path.c_str()));
  ASSERT_TRUE(back);
  // The values are compared in one call and the comment is checked by itself below.
  EXPECT_EQ(orv::Diff(t, back, nullptr), 0);
  EXPECT_STREQ(back->Find("width")->GetComment(), "pixels");
}

// The null check has to come before the file is touched; opening the target first would already
// have emptied it.
TEST_F(GlobvarsFile, NullTableLeavesTheFileAlone) {
  std::string const path = dir.Path("settings.txt");
  orv::test::WriteFileBytes(path, "\nint keep 1\nend_vars\n");
  EXPECT_FALSE(orv::SaveSymTab(nullptr, path.c_str(), nullptr));
  EXPECT_EQ(orv::test::ReadFileBytes(path), "\nint keep 1\nend_vars\n");
}

TEST_F(GlobvarsFile, ReplacesAnExistingFileWhole) {
  std::string const path = dir.Path("settings.txt");
  // The old content is much longer than the new text, so overwriting in place without cutting the
  // file would leave a tail of x behind.
  orv::test::WriteFileBytes(path, std::string(10000, 'x'));
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("a", 1);
  ASSERT_TRUE(orv::SaveSymTab(t, path.c_str(), nullptr));
  EXPECT_EQ(orv::test::ReadFileBytes(path), "\nint a 1\nend_vars\n");
  // No temporary file is left beside it.
  int files = 0;
  for (auto const& e : std::filesystem::directory_iterator(dir.Root())) {
    (void)e;
    ++files;
  }
  // Only settings.txt itself may remain in the directory.
  EXPECT_EQ(files, 1);
}

TEST_F(GlobvarsFile, UnwritablePlaceFails) {
  refptr<ISymTab> t = orv::CreateSymTab();
  t->SetInt("a", 1);
  (void)orv::DetachWarningLog();
  // The log was emptied just before, so a warning found after this call was left by this save.
  EXPECT_FALSE(orv::SaveSymTab(t, dir.Path("missing/dir/settings.txt").c_str(), nullptr));
  EXPECT_FALSE(orv::DetachWarningLog().IsEmpty());
  EXPECT_FALSE(orv::SaveSymTab(t, dir.Root().c_str(), nullptr));  // a directory
  (void)orv::DetachWarningLog();
}

// The file form returns null where the stream form would hand out a partial table: cut.txt holds
// two whole symbols but lacks the end mark, and nothing of it is given to the caller. A missing
// file, a null path and a directory end the same way.
TEST_F(GlobvarsFile, ReadFailures) {
  EXPECT_EQ(orv::CreateSymTab(dir.Path("missing.txt").c_str()), nullptr);
  EXPECT_EQ(orv::CreateSymTab(static_cast<char const*>(nullptr)), nullptr);
  std::string const cut = dir.Path("cut.txt");
  orv::test::WriteFileBytes(cut, "\nint a 1\nint b 2\n");  // no end mark
  EXPECT_EQ(orv::CreateSymTab(cut.c_str()), nullptr);
  EXPECT_EQ(orv::CreateSymTab(dir.Root().c_str()), nullptr);  // a directory
}

// Every allocation of a read fails in turn: MemErrorX reaches the caller and the table being
// built is freed (the sanitizer build checks for leaks).
TEST(Globvars, AllocationFailureDuringRead) {
  std::string const text = "\n#c\nint a 1\nstring b text\ndouble c 0.5\nbool d 1\nend_vars\n";
  // The loop has no upper bound: it ends with the first n that is larger than the number of
  // allocations a read makes, when the read gets through and breaks out below. A round that throws
  // MemErrorX moves on to the next n.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    orv::memtest::MemoryHooksGuard guard;
    std::istringstream in(text);
    ISymTab* t = nullptr;
    // Set after the input stream is built, directly before the read, so that the count covers the
    // read and not the preparation.
    orv::memtest::FailNthAllocation(n);
    try {
      t = orv::CreateSymTab(in);
    } catch (orv::MemErrorX const&) {
      continue;
    }
    // Switched off before anything else runs, so a failure still waiting can't strike the checks
    // below.
    orv::memtest::ClearAllocationFailures();
    refptr<ISymTab> held(t);
    // The four symbols a, b, c and d: a read that succeeds must also be complete.
    EXPECT_EQ(held->Count(), 4);
    break;
  }
}

}  // namespace
