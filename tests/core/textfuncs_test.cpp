/*
 * Runs the text helpers over literal tables and round trips: line breaks, splitting, trimming,
 * numbers, string resources, whole files, GUIDs, keyword lookup and indented info trees. Results
 * pass through Str into std::string, so embedded NUL bytes and lengths are compared as well, and
 * ErrorOf yields the message of a thrown error for comparison. Where a function reports failure
 * and has an output argument, several tests preload that argument with a marker to see whether it
 * was touched. The file tests share a fixture that gives a test its own temporary directory, while
 * the resource test registers a table and must unregister it again.
 */
#include <orv/core/textfuncs.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_resource.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/comma_locale.h"
#include "support/text.h"

namespace {

using orv::test::ErrorOf;
using orv::test::Str;

using orv::cstring;
using orv::ErrorX;
using orv::strptr;

// ---- Lines, splitting, trimming

TEST(TextFuncs, SkipNewLine) {
  // The pos member is the index to look at and after is the index expected afterwards. A CR LF
  // pair is skipped as one break (1 to 3), but LF CR is not a pair, so just the LF goes (1 to 2).
  // When no break stands at pos, or pos is at the end, the index stays put.
  struct Row {
    char const* text;
    int pos;
    bool result;
    int after;
  } const rows[] = {{"a\r\nb", 1, true, 3}, {"a\rb", 1, true, 2}, {"a\nb", 1, true, 2},
                    {"a\n\rb", 1, true, 2}, {"ab", 1, false, 1},  {"ab", 2, false, 2},
                    {"", 0, false, 0}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    // SkipNewLine moves its argument, so it works on a copy of the constant row.
    int pos = r.pos;
    EXPECT_EQ(orv::SkipNewLine(strptr(r.text), pos), r.result);
    EXPECT_EQ(pos, r.after);
  }
}

TEST(TextFuncs, FixNewlines) {
  struct Row {
    // These are std::string and not char pointers because the last row holds a NUL byte, which
    // would cut a C string short.
    std::string in, out;
  } const rows[] = {
      {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
      {"a\n\rb", "a\r\n\r\nb"},  // LF then CR: two line breaks
      {"\r\n\r\n", "\r\n\r\n"},
      {"\r", "\r\n"},
      {"", ""},
      {"no breaks", "no breaks"},
      {std::string("a\0b\n", 4), std::string("a\0b\r\n", 5)},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.in);
    // The length is passed explicitly so that bytes after a NUL are converted too: the 4 bytes of
    // the last row become 5, as its LF gains a CR.
    EXPECT_EQ(Str(orv::FixNewlines(cstring(r.in.data(), static_cast<int>(r.in.size())))), r.out);
  }
}

TEST(TextFuncs, JoinLines) {
  // The line break is put in only between two non-empty parts; with an empty side the other comes
  // back unchanged, without a stray break.
  EXPECT_EQ(Str(orv::JoinLines("a", "b")), "a\r\nb");
  EXPECT_EQ(Str(orv::JoinLines("", "b")), "b");
  EXPECT_EQ(Str(orv::JoinLines("a", "")), "a");
  EXPECT_EQ(Str(orv::JoinLines("", "")), "");
}

TEST(TextFuncs, GetBeforeAfter) {
  strptr before, after;
  EXPECT_TRUE(orv::GetBeforeAfter("key=value", "=", before, after));
  EXPECT_EQ(Str(before), "key");
  EXPECT_EQ(Str(after), "value");
  // The split is at the first separator, so later ones stay in the second part: "a::b::c" gives
  // "a" and "b::c".
  EXPECT_TRUE(orv::GetBeforeAfter("a::b::c", "::", before, after));
  EXPECT_EQ(Str(before), "a");
  EXPECT_EQ(Str(after), "b::c");
  EXPECT_TRUE(orv::GetBeforeAfter("x=", "=", before, after));
  EXPECT_EQ(Str(after), "");
  // A separator at the very end gives an empty but non-null rest. Callers can thereby tell "x="
  // from a text with no separator, where the rest is null.
  EXPECT_NE(after.chars, nullptr);
  // Without a separator the whole text lands in before, so a caller may use before without looking
  // at the result.
  EXPECT_FALSE(orv::GetBeforeAfter("keyvalue", "=", before, after));
  EXPECT_EQ(Str(before), "keyvalue");
  EXPECT_EQ(after.chars, nullptr);
  EXPECT_EQ(after.length, 0);
  // An empty separator counts as not found rather than matching at index 0.
  EXPECT_FALSE(orv::GetBeforeAfter("abc", "", before, after));
}

TEST(TextFuncs, TrimAndLower) {
  // White space is removed at both ends only; the space between the words survives.
  EXPECT_EQ(Str(orv::TrimAndLower(" \t\v\fMiXeD Case\r\n")), "mixed case");
  EXPECT_EQ(Str(orv::TrimAndLower("   ")), "");
  EXPECT_EQ(Str(orv::TrimAndLower(nullptr)), "");
  // Bytes from 0x80 are neither white space nor letters.
  EXPECT_EQ(Str(orv::TrimAndLower("\xe9Q\xa0")), "\xe9q\xa0");
}

TEST(TextFuncs, ParseDouble) {
  // Overflow is not a failure: "1e400" is expected to return true with infinity, and "1e-400" true
  // with 0. Parsing stops at the first character that cannot continue the number, so an incomplete
  // exponent is dropped and "1e+x" reads as 1. Hexadecimal fractions work as well: 0x1.8p1 is 1.5
  // times 2, which is 3.
  double const inf = std::numeric_limits<double>::infinity();
  struct Row {
    char const* text;
    bool ok;
    double value;
  } const rows[] = {
      {" 1.5abc", true, 1.5}, {"abc", false, 0},         {"", false, 0},
      {"   ", false, 0},      {"-2e3", true, -2000},     {"+.5", true, 0.5},
      {"\n\t7", true, 7},     {"1e", true, 1},  // the exponent needs digits
      {"1e+x", true, 1},      {"0x1A", true, 26},        {"0x1.8p1", true, 3},
      {"0xg", true, 0},  // the 0 before the x
      {"inf", true, inf},     {"-Infinity", true, -inf}, {"1e400", true, inf},
      {"1e-400", true, 0},    {"1.#INF", true, inf},     {"-1.#INF00", true, -inf},
      {"1.5,25", true, 1.5},  {".", false, 0},           {"-", false, 0},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    // The marker value shows that a failed parse leaves the output alone; starting from 0 would
    // hide a stray write of 0.
    double v = -12345;
    EXPECT_EQ(orv::ParseDouble(r.text, v), r.ok);
    EXPECT_EQ(v, r.ok ? r.value : -12345);
  }
  // NaN compares unequal even to itself, so these spellings cannot sit in the table above and are
  // checked with isnan.
  for (char const* nan : {"nan", "-NaN", "nan(123)", "1.#QNAN", "-1.#IND", "1.#NAN"}) {
    SCOPED_TRACE(nan);
    double v = 0;
    EXPECT_TRUE(orv::ParseDouble(nan, v));
    EXPECT_TRUE(std::isnan(v));
  }
  double v = 0;
  EXPECT_FALSE(orv::ParseDouble(nullptr, v));
}

TEST(TextFuncs, ParseDoubleIgnoresTheProcessLocale) {
  orv::test::CommaLocale comma;
  // Under a decimal comma the C library's strtod would stop at the point and read "2.75" as 2.
  // Without such a locale the test would prove nothing, so it is skipped.
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma could be set up";
  double v = 0;
  EXPECT_TRUE(orv::ParseDouble("2.75", v));
  EXPECT_EQ(v, 2.75);
}

// ---- String resources

TEST(TextFuncs, LoadStringA) {
  // The table below stores raw pointers into these strings, so they are static like the table
  // itself. Texts of 300 and 5000 characters do not fit where 255 fit exactly, which exercises the
  // growth of the buffer.
  static std::string const longText(300, 'r');
  static std::string const exact(255, 'e');  // fills the first buffer exactly
  static std::string const huge(5000, 'h');
  static win32::StringResource const table[] = {
      {1, "short"}, {2, longText.c_str()}, {3, exact.c_str()}, {4, ""}, {5, huge.c_str()}};
  // The handle is an arbitrary number used as the key of the registered table; no module is
  // loaded. The count given at registration has to match the table's five entries.
  auto const module = reinterpret_cast<win32::HINSTANCE>(uintptr_t{0x5150});
  ASSERT_TRUE(win32::RegisterStringTable(module, table, 5));
  cstring s("old");
  EXPECT_TRUE(orv::LoadStringA(module, s, 1));
  EXPECT_EQ(Str(s), "short");
  EXPECT_EQ(s.GetCapacity(), 5);  // compacted
  EXPECT_TRUE(orv::LoadStringA(module, s, 2));
  EXPECT_EQ(Str(s), longText);
  EXPECT_TRUE(orv::LoadStringA(module, s, 3));
  EXPECT_EQ(Str(s), exact);
  EXPECT_TRUE(orv::LoadStringA(module, s, 5));
  EXPECT_EQ(Str(s), huge);
  // An entry that exists but is empty gives the same result as a missing id: false and an empty
  // string. The target still holds the 5000 characters from the previous call, so this also shows
  // that old content is cleared.
  EXPECT_FALSE(orv::LoadStringA(module, s, 4));
  EXPECT_EQ(Str(s), "");
  EXPECT_FALSE(orv::LoadStringA(module, s, 99));
  EXPECT_EQ(Str(s), "");
  // The overload that returns the string has no success flag, so an unknown id shows up just as
  // empty text.
  EXPECT_EQ(Str(orv::LoadStringA(module, 2)), longText);
  EXPECT_EQ(Str(orv::LoadStringA(module, 99)), "");
  // The table is taken out before the last check, so id 1, which loaded earlier, must now fail.
  win32::UnregisterStringTable(module);
  // A module without a table has no strings.
  EXPECT_FALSE(orv::LoadStringA(module, s, 1));
}

// ---- Whole files

class TextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // Process id and test name together keep test processes that run at the same time out of one
    // another's directories.
    std::string const name = "orv_textfuncs_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_dir = fs::temp_directory_path() / name;
    // A directory left behind under the same name, for instance after a crash, would otherwise
    // bring old files into the test.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string Path(char const* leaf) const { return (m_dir / leaf).string(); }

  // Write and Read use plain standard streams in binary mode, so the functions under test are
  // checked against an independent path. Opening for output truncates, which lets tests reuse one
  // file name.
  static void Write(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path m_dir;
};

TEST_F(TextFilesTest, FileToStringKeepsNulBytesAndXStopsAtTheFirst) {
  std::string bytes;
  // Puts a NUL at index 7 and then every 251 bytes (258, 509 and so on), with letters between. At
  // 3000 bytes the content spans more than two blocks of 1024, so NULs occur in later blocks too.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i % 251 == 7 ? 0 : 'a' + i % 26);
  ASSERT_EQ(bytes.find('\0'), 7u);
  std::string const path = Path("nul.bin");
  Write(path, bytes);
  cstring all = orv::FileToString(path.c_str());
  EXPECT_EQ(Str(all), bytes);
  EXPECT_EQ(all.GetLength(), 3000);
  EXPECT_EQ(Str(orv::FileToStringX(path.c_str())), bytes.substr(0, 7));
  // Block boundaries: sizes around 1024.
  for (int n : {0, 1, 1023, 1024, 1025, 2048}) {
    SCOPED_TRACE(n);
    std::string const b(static_cast<size_t>(n), 'z');
    Write(path, b);
    EXPECT_EQ(Str(orv::FileToString(path.c_str())), b);
    EXPECT_EQ(Str(orv::FileToStringX(path.c_str())), b);
  }
}

TEST_F(TextFilesTest, MissingFiles) {
  std::string const path = Path("missing.txt");
  // The plain reader turns a missing file or a null name into empty text, so its callers cannot
  // tell these from an empty file. The X variant throws instead.
  EXPECT_EQ(Str(orv::FileToString(path.c_str())), "");
  EXPECT_EQ(Str(orv::FileToString(nullptr)), "");
  std::string const msg = ErrorOf([&] { orv::FileToStringX(path.c_str()); });
  // Finding the text at index 0 makes this a prefix test; whatever follows "Error: " is left open.
  EXPECT_EQ(msg.rfind("Cannot open file " + path + " for reading; Error: ", 0), 0u) << msg;
  EXPECT_FALSE(orv::StringToFile("x", Path("no/such/dir/f.txt").c_str()));
  std::string const w =
      ErrorOf([&] { orv::StringToFileX("x", Path("no/such/dir/f.txt").c_str()); });
  EXPECT_EQ(w.rfind("Cannot open file ", 0), 0u) << w;
}

TEST_F(TextFilesTest, StringToFileTruncates) {
  std::string const path = Path("out.txt");
  // The old content is much longer than the new, so a write without truncation would leave a
  // visible tail.
  Write(path, std::string(5000, 'o'));
  ASSERT_TRUE(orv::StringToFile(strptr("new\0text", 8), path.c_str()));
  EXPECT_EQ(Read(path), std::string("new\0text", 8));
  // Empty text must still open and truncate the file; returning early because there is nothing to
  // write would leave the 8 old bytes.
  ASSERT_TRUE(orv::StringToFile("", path.c_str()));
  EXPECT_EQ(Read(path), "");
  Write(path, std::string(5000, 'o'));
  orv::StringToFileX("fresh", path.c_str());
  EXPECT_EQ(Read(path), "fresh");
  orv::StringToFileX("", path.c_str());
  EXPECT_EQ(Read(path), "");
}

TEST_F(TextFilesTest, BackslashesSeparateLikeSlashes) {
  std::string const path = Path("bs.txt");
  ASSERT_TRUE(orv::StringToFile("via backslash", (m_dir.string() + "\\bs.txt").c_str()));
  // Reading through the slash path proves the backslash was taken as a separator and not as part
  // of a file name.
  EXPECT_EQ(Read(path), "via backslash");
  EXPECT_EQ(Str(orv::FileToString((m_dir.string() + "\\bs.txt").c_str())), "via backslash");
}

TEST(TextFuncs, FullDiskIsAFailure) {
  // On Linux /dev/full can be opened, but writes to it fail for lack of space, so checking just
  // the open would report success.
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  // The write only fails when the buffered data reaches the device.
  EXPECT_FALSE(orv::StringToFile("some data", "/dev/full"));
}

TEST(TextFuncs, ReadxWritex) {
  std::stringstream s;
  writex(s, "abcd", 4);
  char buf[4];
  readx(s, buf, 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // The four bytes are used up, so asking for one more must throw rather than return a short read.
  EXPECT_EQ(ErrorOf([&] { readx(s, buf, 1); }), "I/O: Read failed");
  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_EQ(ErrorOf([&] { writex(bad, "x", 1); }), "I/O: Write failed");
  std::stringstream t("abc");
  // A negative count is refused even though three bytes are available.
  EXPECT_EQ(ErrorOf([&] { readx(t, buf, -1); }), "I/O: Read failed");
  EXPECT_EQ(ErrorOf([&] { writex(t, buf, -1); }), "I/O: Write failed");
}

// ---- GUIDs

TEST(TextFuncs, ParseGuidTable) {
  struct Row {
    char const* text;
    bool ok;
  } const rows[] = {
      {"01234567-89ab-cdef-0123-456789abcdef", true},
      {"01234567-89AB-CDEF-0123-456789ABCDEF", true},
      {"{01234567-89ab-cdef-0123-456789abcdef}", true},
      {"01234567-89ab-cdef-0123-456789abcdef0", false},  // 37 characters
      {"{01234567-89ab-cdef-0123-456789abcdef", false},  // '{' without '}'
      {"01234567-89ab-cdef-0123-456789abcdef}", false},
      {"0123456-789ab-cdef-0123-456789abcdef", false},  // '-' in the wrong place
      {"01234567-89ab-cdef-0123-456789abcdeg", false},
      {"01234567-89ab-cdef-0123_456789abcdef", false},
      {"", false},
      {"{", false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    orv::_GUID g{};
    // The marker 77 shows that a rejected text leaves the caller's GUID as it was.
    g.Data1 = 77;
    EXPECT_EQ(orv::ParseGuid(r.text, g), r.ok);
    if (r.ok) {
      EXPECT_EQ(g.Data1, 0x01234567u);
      EXPECT_EQ(g.Data2, 0x89ab);
      EXPECT_EQ(g.Data3, 0xcdef);
      // The last two groups of the text, 0123 and 456789abcdef, fill Data4 byte by byte from left
      // to right.
      uint8_t const d4[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
      for (int i = 0; i < 8; ++i) EXPECT_EQ(g.Data4[i], d4[i]) << i;
    } else {
      EXPECT_EQ(g.Data1, 77u);  // untouched
    }
  }
  // The form without a result: malformed fields read as 0.
  orv::_GUID g = orv::ParseGuid("01234567-89ab-cdeX-0123-456789abcdef");
  EXPECT_EQ(g.Data1, 0x01234567u);
  EXPECT_EQ(g.Data2, 0x89ab);
  EXPECT_EQ(g.Data3, 0);
  // Well-formed text would give 0xef here; the bad third field leaves this byte 0 too.
  EXPECT_EQ(g.Data4[7], 0);
  orv::_GUID z = orv::ParseGuid("garbage");
  EXPECT_EQ(z.Data1, 0u);
}

TEST(TextFuncs, IsGuidOnlyCounts) {
  // What counts is the number of characters of each kind: 32 hexadecimal digits, four dashes and
  // either no braces or one of each. A true result therefore does not promise that ParseGuid
  // accepts the text, since that function also checks positions.
  EXPECT_TRUE(orv::IsGuid("01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_TRUE(orv::IsGuid("{01234567-89ab-cdef-0123-456789abcdef}"));
  EXPECT_TRUE(orv::IsGuid("---0123456789abcdef0123456789abcdef-"));  // any order
  EXPECT_TRUE(orv::IsGuid("}0123456789abcdef0123456789abcdef----{"));
  EXPECT_FALSE(orv::IsGuid("01234567-89ab-cdef-0123-456789abcdef "));
  EXPECT_FALSE(orv::IsGuid("{01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_FALSE(orv::IsGuid("{{01234567-89ab-cdef-0123-456789abcdef}}"));
  EXPECT_FALSE(orv::IsGuid("01234567-89ab-cdef-0123-456789abcde"));
  EXPECT_FALSE(orv::IsGuid(""));
}

TEST(TextFuncs, PrintGuid) {
  orv::_GUID g{};
  g.Data1 = 1;
  cstring s;
  s << orv::PrintGuid{&g, false};
  EXPECT_EQ(Str(s), "00000001-0000-0000-0000-000000000000");
  orv::_GUID h{};
  ASSERT_TRUE(orv::ParseGuid("{FEDCBA98-7654-3210-0F1E-2D3C4B5A6978}", h));
  cstring t("id=");
  // Output is appended after the existing "id=" and uses lower-case digits, whatever the case of
  // the parsed text.
  t << orv::PrintGuid{&h, true};
  EXPECT_EQ(Str(t), "id={fedcba98-7654-3210-0f1e-2d3c4b5a6978}");
  orv::_GUID back{};
  // Skipping the 3 characters of "id=" leaves the 38 characters of the braced form, which must
  // parse back to the same bytes.
  ASSERT_TRUE(orv::ParseGuid(strptr(t).Mid(3, t.GetLength() - 3), back));
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

// ---- Keyword table

TEST(TextFuncs, StringMatcher) {
  char const* words[] = {"lt", "gt", "amp"};
  orv::StringMatcher m;
  m.Set(words, 3);
  // Find returns the position in the caller's array, not in the sorted copy used for searching:
  // "amp" sorts first but was given third, so the answer is 2.
  EXPECT_EQ(m.Find("amp"), 2);
  EXPECT_EQ(m.Find("gt"), 1);
  EXPECT_EQ(m.Find("lt"), 0);
  EXPECT_EQ(m.Find("quot"), -1);
  // Matches cover whole words: neither a prefix of an entry nor an entry with something after it
  // is found.
  EXPECT_EQ(m.Find("am"), -1);
  EXPECT_EQ(m.Find("ampx"), -1);
  EXPECT_EQ(m.Find(""), -1);
  // Because the matcher keeps the pointers, the words must outlive it.
  EXPECT_EQ(m.words[0], words[0]);  // pointers, not copies
  orv::StringMatcher empty;
  empty.Set(nullptr, 0);
  EXPECT_EQ(empty.Find("amp"), -1);
  // A table of 20 or more words goes through the quicksort path.
  std::vector<std::string> many;
  // 37 and 50 share no factor, so this yields the numbers 0 to 49 once each in scrambled order:
  // w0, w37, w24, w11 and so on.
  for (int i = 0; i < 50; ++i) many.push_back("w" + std::to_string((i * 37) % 50));
  std::vector<char const*> ptrs;
  for (auto const& w : many) ptrs.push_back(w.c_str());
  orv::StringMatcher big;
  big.Set(ptrs.data(), 50);
  // Strictly rising order also proves that no word was lost to a duplicate during sorting.
  for (int i = 1; i < 50; ++i) EXPECT_LT(std::strcmp(big.sorted[i - 1], big.sorted[i]), 0);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(big.Find(many[i].c_str()), i) << many[i];
  // The three misses fall inside the sorted range (between "w5" and "w6"), before its start and
  // past its end.
  EXPECT_EQ(big.Find("w50"), -1);
  EXPECT_EQ(big.Find("a"), -1);
  EXPECT_EQ(big.Find("z"), -1);
}

// ---- Info trees

struct Node : orv::InfoNode {
  explicit Node(char const* t) : text(t) {}
  virtual ~Node() = default;
  orv::cstring GetInfo() override { return text; }
  void ForEachChild(orv::StringInfoCollector& c) override {
    for (Node* child : children) c.VisitChild(child);
    if (!extra.empty()) c.AddLine(extra.c_str());
  }
  char const* text;
  std::vector<Node*> children;
  std::string extra;
};

TEST(TextFuncs, CollectStringInfo) {
  Node root("R"), a("A"), b("B"), a1("a1");
  root.children = {&a, &b};
  a.children = {&a1};
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 0, "- ", 2)), "R");
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 1, "- ", 2)), "R\n  A\n  B");
  // The marker precedes a child's line only while depth is left below it. With depth 2 and step 2,
  // A and B get two spaces and the marker, while a1 sits at the limit and gets four spaces alone.
  // At depth 3 a1 gains the marker as well.
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 2, "- ", 2)), "R\n  - A\n    a1\n  - B");
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 3, "- ", 2)), "R\n  - A\n    - a1\n  - B");
  // Negative depth and step count as 0.
  EXPECT_EQ(Str(orv::CollectStringInfo(root, -1, "- ", 2)), "R");
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 1, "", -4)), "R\nA\nB");
  // Nodes without text add no line and no indentation; AddLine adds lines of a node's own.
  Node hollow(""), c("C");
  hollow.children = {&c};
  hollow.extra = "extra";
  EXPECT_EQ(Str(orv::CollectStringInfo(hollow, 1, "> ", 3)), "C\nextra");
  root.children = {&a, &hollow};
  // The hollow node takes up no indentation, so C and the extra line stand one space in, where the
  // node's own text would have been. C is at the depth limit and so has no marker, unlike A.
  EXPECT_EQ(Str(orv::CollectStringInfo(root, 2, "> ", 1)), "R\n > A\n  a1\n C\n extra");
}

}  // namespace
