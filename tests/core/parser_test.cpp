#include <orv/core/parser.h>

#include <orv/core/errorx.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/text.h"

namespace {

using orv::CommentInfo;
using orv::cstring;
using orv::ErrorX;
using orv::ParserBase;
using orv::strptr;

// A text in a heap block of exactly its size, so that reading one byte past its end is caught
// by AddressSanitizer.
class ExactText {
 public:
  explicit ExactText(std::string const& s) : m_len(static_cast<int>(s.size())) {
    m_buf.reset(new char[s.size() ? s.size() : 1]);
    if (!s.empty()) std::memcpy(m_buf.get(), s.data(), s.size());
  }
  strptr view() const { return strptr(m_len ? m_buf.get() : nullptr, m_len); }

 private:
  std::unique_ptr<char[]> m_buf;
  int m_len;
};

// A parser over its own exactly sized copy of a text.
struct Parser : ParserBase {
  explicit Parser(std::string const& s, int lang = CommentInfo::LangNone) : m_text(s) {
    comments.SetLanguage(static_cast<CommentInfo::Language>(lang));
    Set(m_text.view(), 0);
  }
  ExactText m_text;
};

using orv::test::ErrorOf;
using orv::test::Str;

// The located text a parser over text gives for msg at pos.
std::string Located(std::string const& text, int pos, char const* msg) {
  Parser p(text);
  return Str(p.ErrorStr(pos, msg));
}

// Collects log entries while alive.
struct LogCapture : orv::ErrLogClient {
  LogCapture() { orv::AddErrLogClient(this); }
  ~LogCapture() override { orv::RemoveErrLogClient(this); }
  void Log(char const* text, int length) override { entries.emplace_back(text, length); }
  std::vector<std::string> entries;
};

// ---- Comments and white space

TEST(ParserBase, DefaultsAfterConstruction) {
  ParserBase p;
  EXPECT_EQ(p.cursor, 0);
  EXPECT_EQ(p.text.length, 0);
  EXPECT_TRUE(p.caretErrors);
  EXPECT_EQ(p.decimalSeparator, '.');
  EXPECT_TRUE(p.white == orv::WhiteCharQ);
  EXPECT_EQ(p.comments.line.length, 0);
  EXPECT_EQ(p.comments.blockStart.length, 0);
  EXPECT_EQ(p.quotes.escape, 92);
  EXPECT_EQ(p.quotes.open, '"');
  EXPECT_EQ(p.quotes.close, '"');
  EXPECT_EQ(p.opNames.count, 0);
  EXPECT_EQ(p.PeekChar(), -1);
  // A default CommentInfo is C.
  CommentInfo c;
  EXPECT_EQ(Str(c.line), "//");
  EXPECT_EQ(Str(c.blockStart), "/*");
  EXPECT_EQ(Str(c.blockEnd), "*/");
  EXPECT_FALSE(c.nested);
}

TEST(ParserBase, LanguagesSetTheirDelimiters) {
  struct Row {
    int lang;
    char const* line;
    char const* start;
    char const* end;
  } const rows[] = {{CommentInfo::LangC, "//", "/*", "*/"},
                    {CommentInfo::LangNone, "", "", ""},
                    {CommentInfo::LangHash, "#", "", ""},
                    {CommentInfo::LangMarkup, "", "<!--", "-->"},
                    {7, "", "", ""},
                    {-1, "", "", ""}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.lang);
    // Callers name the language or pass its number as a plain int (0 is LangC, 1 LangNone).
    for (bool asInt : {false, true}) {
      SCOPED_TRACE(asInt ? "int" : "enum");
      CommentInfo c;
      c.nested = true;
      if (asInt)
        c.SetLanguage(r.lang);
      else if (r.lang >= 0 && r.lang <= 3)
        c.SetLanguage(static_cast<CommentInfo::Language>(r.lang));
      else
        c.SetLanguage(CommentInfo::LangNone);
      EXPECT_EQ(Str(c.line), r.line);
      EXPECT_EQ(Str(c.blockStart), r.start);
      EXPECT_EQ(Str(c.blockEnd), r.end);
      // LangNone (and unknown values) leave nested alone; the others clear it.
      bool const none = r.lang != CommentInfo::LangC && r.lang != CommentInfo::LangHash &&
                        r.lang != CommentInfo::LangMarkup;
      EXPECT_EQ(c.nested, none);
    }
  }
}

TEST(ParserBase, SkipWsTable) {
  struct Row {
    char const* text;
    int lang;
    bool nested;
    int stop;  // cursor after SkipWs
  } const rows[] = {
      {"  // note\r\nx", CommentInfo::LangC, false, 11},
      {"  // note\r\nx", CommentInfo::LangNone, false, 2},
      {"  \t\r\n", CommentInfo::LangNone, false, 5},
      {"/*a/*b*/ x", CommentInfo::LangC, false, 9},
      {"/*a/*b*/ x", CommentInfo::LangC, true, 10},  // still open at x: runs to the end
      {"/* /* */*/ y", CommentInfo::LangC, true, 11},
      {"<!-- c --> x", CommentInfo::LangMarkup, false, 11},
      {"# one\n  # two\nz", CommentInfo::LangHash, false, 14},
      {"/* never closed", CommentInfo::LangC, false, 15},
      {"/* // */x", CommentInfo::LangC, false, 8},  // a line delimiter inside a block is text
      {"// only a comment", CommentInfo::LangC, false, 17},
      {"x", CommentInfo::LangC, false, 0},
      {"", CommentInfo::LangC, false, 0},
      {"/", CommentInfo::LangC, false, 0},
      {"\xff /* */", CommentInfo::LangC, false, 0},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text, r.lang);
    p.comments.nested = r.nested;
    strptr skipped = p.SkipWs();
    EXPECT_EQ(p.cursor, r.stop);
    EXPECT_EQ(skipped.chars, p.text.chars);
    EXPECT_EQ(skipped.length, r.stop);
  }
}

TEST(ParserBase, CommentTerminatorOutsideComment) {
  Parser p("*/ x", CommentInfo::LangC);
  EXPECT_EQ(ErrorOf([&] { p.SkipWs(); }),
            Located("*/ x", 2, "Comment terminator found where no comment exists"));
  EXPECT_EQ(p.cursor, 2);  // left after the terminator
  p.cursor = 0;
  EXPECT_EQ(ErrorOf([&] { p.SkipWs(); }),
            "Line 1: Comment terminator found where no comment "
            "exists\r\n1: */ x\r\n     ^");
  // Nested: one terminator too many.
  Parser q("/* */ */", CommentInfo::LangC);
  q.comments.nested = true;
  EXPECT_EQ(ErrorOf([&] { q.SkipWs(); }),
            Located("/* */ */", 8, "Comment terminator found where no comment exists"));
}

TEST(ParserBase, HalfSetBlockDelimitersAreInactive) {
  // A start delimiter without an end one would otherwise match everywhere.
  Parser p("  {x}");
  p.comments.blockStart = strptr("{", 1);
  p.SkipWs();
  EXPECT_EQ(p.cursor, 2);
}

// Every line-end form behaves alike in the line-oriented operations.
TEST(ParserBase, LineEndMatrix) {
  for (char const* eol : {"\n", "\r\n", "\r", ""}) {
    std::string const e = eol;
    SCOPED_TRACE(e.size() == 2 ? "CRLF" : e == "\n" ? "LF" : e == "\r" ? "CR" : "none");
    for (bool lineMode : {false, true}) {
      SCOPED_TRACE(lineMode ? "line mode" : "free");
      // A line comment ends before the line end, so line mode still sees it.
      std::string const text = "a // c" + e + "b";
      Parser p(text, CommentInfo::LangC);
      p.SetLineMode(lineMode);
      p.cursor = 1;
      p.SkipWs();
      if (lineMode && !e.empty()) {
        EXPECT_EQ(p.cursor, 6);
        EXPECT_TRUE(p.PeekNewLine());
        EXPECT_TRUE(p.WsEolQ());
        EXPECT_EQ(p.cursor, 6);
        EXPECT_TRUE(p.SkipNewLine());
        EXPECT_EQ(p.PeekChar(), 'b');
      } else {
        // Free mode skips the line end as white space
        // (without one the comment runs to the end of the text).
        EXPECT_EQ(p.cursor, e.empty() ? 7 : 6 + static_cast<int>(e.size()));
      }
      // GetLine stops before the line end and moves past it.
      Parser g("ab" + e + "cd", CommentInfo::LangNone);
      g.SetLineMode(lineMode);
      EXPECT_EQ(Str(g.GetLine()), e.empty() ? "abcd" : "ab");
      if (!e.empty()) {
        EXPECT_EQ(g.cursor, 2 + static_cast<int>(e.size()));
        EXPECT_EQ(Str(g.GetLine()), "cd");
      }
      EXPECT_EQ(g.cursor, 4 + static_cast<int>(e.size()));
      EXPECT_EQ(Str(g.GetLine()), "");
      // The last line ends at the end of the text, with or without a line end.
      Parser w("x  " + e, CommentInfo::LangNone);
      w.SetLineMode(lineMode);
      w.cursor = 1;
      EXPECT_TRUE(w.WsEolQ());
    }
  }
}

TEST(ParserBase, WsEolQ) {
  struct Row {
    char const* text;
    bool lineMode;
    bool result;
    int cursor;
  } const rows[] = {
      {" \t\nx", false, true, 3},  // SkipWs after the line end stops on x
      {" \t\nx", true, true, 2},   // line mode: the cursor stays on the line end
      {"  y\n", false, false, 2},
      {" \\\n z\n", true, false, 4},  // a continuation: the next line counts
      {" \\\r\n\n", true, true, 4},
      {" \\x", true, false, 2},  // a backslash before anything else
      {"   ", true, true, 3},    // the end of the text ends the line
      {"", false, true, 0},
      {"\\", true, true, 1},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    p.SetLineMode(r.lineMode);
    EXPECT_EQ(p.WsEolQ(), r.result);
    EXPECT_EQ(p.cursor, r.cursor);
  }
}

TEST(ParserBase, NewLinesForwardAndBack) {
  struct Row {
    char const* text;
    int at;
    bool back;
    int after;
  } const rows[] = {
      {"a\r\nb", 3, true, 1}, {"a\nb", 2, true, 1}, {"a\rb", 2, true, 1},
      {"ab", 1, false, 1},    {"", 0, false, 0},    {"\nb", 1, true, 0},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    p.cursor = r.at;
    EXPECT_EQ(p.SkipNewLineBack(), r.back);
    EXPECT_EQ(p.cursor, r.after);
  }
  Parser f("\r\n\r\n\rx");
  EXPECT_TRUE(f.SkipNewLine());
  EXPECT_EQ(f.cursor, 2);
  EXPECT_TRUE(f.SkipNewLine());
  EXPECT_TRUE(f.SkipNewLine());
  EXPECT_EQ(f.cursor, 5);
  EXPECT_FALSE(f.SkipNewLine());
  EXPECT_FALSE(f.PeekNewLine());
}

TEST(ParserBase, GetLineBackWalksBackOverEveryLineEnd) {
  for (char const* eol : {"\n", "\r\n", "\r"}) {
    std::string const e = eol;
    SCOPED_TRACE(e.size());
    std::string const text = "one" + e + "two" + e + "three";
    Parser p(text);
    p.cursor = p.text.length;
    std::vector<std::string> lines;
    for (int guard = 0; guard < 10 && (lines.empty() || p.cursor > 0); ++guard)
      lines.push_back(Str(p.GetLineBack()));
    EXPECT_EQ(lines, (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(p.cursor, 0);
  }
  // From the middle of a line: the part before the cursor, then the end of the previous line.
  Parser q("ab\r\ncdef");
  q.cursor = 6;
  EXPECT_EQ(Str(q.GetLineBack()), "cd");
  EXPECT_EQ(q.cursor, 2);
}

// ---- Cursor, spans and words

TEST(ParserBase, PeekSkipAndFind) {
  Parser p("Hello\0World", CommentInfo::LangNone);
  EXPECT_TRUE(p.PeekStr("Hell"));
  EXPECT_FALSE(p.PeekStr("hell"));
  EXPECT_TRUE(p.PeekStr("hELLO", false));
  EXPECT_FALSE(p.PeekStr("Hello!"));  // more than is left
  EXPECT_TRUE(p.SkipChar('H'));
  EXPECT_FALSE(p.SkipChar('H'));
  EXPECT_TRUE(p.SkipStr("ELL", false));
  EXPECT_EQ(p.cursor, 4);
  EXPECT_FALSE(p.SkipStr("x"));
  EXPECT_EQ(p.cursor, 4);
  // A NUL held by both at the same place ends the case-sensitive comparison as equal.
  std::string const withNul("ab\0cd", 5);
  Parser n(withNul);
  EXPECT_TRUE(n.PeekStr(strptr("ab\0xx", 5)));
  EXPECT_FALSE(n.PeekStr(strptr("ab\0cd!", 6)));

  Parser f("abcabd");
  EXPECT_TRUE(f.FindNext("abd"));
  EXPECT_EQ(f.cursor, 6);
  Parser g("abcabd");
  EXPECT_FALSE(g.FindNext("xy"));
  EXPECT_EQ(g.cursor, 5);  // length - 2 + 1
  g.cursor = 6;
  EXPECT_FALSE(g.FindNext("xy"));
  EXPECT_EQ(g.cursor, 6);  // already beyond
  Parser h("AbC");
  EXPECT_TRUE(h.FindNext("bc", false));
  EXPECT_EQ(h.cursor, 3);
}

TEST(ParserBase, SpansUpToTerminators) {
  Parser p("key = value;rest");
  EXPECT_EQ(Str(p.GetUpTo(orv::CharSet(orv::CharRange("=;")))), "key ");
  EXPECT_EQ(p.PeekChar(), '=');
  p.SkipChar('=');
  EXPECT_EQ(Str(p.GetUpToExcluding(";")), " value");
  EXPECT_EQ(p.PeekChar(), ';');
  EXPECT_EQ(Str(p.GetUpTo(";")), "");
  EXPECT_EQ(Str(p.GetUpTo(orv::CharSet(orv::CharRange(";")))), "rest");
  EXPECT_EQ(p.cursor, p.text.length);

  Parser c("a-->b");
  EXPECT_EQ(Str(c.GetUpTo("-->")), "a");
  EXPECT_EQ(Str(c.GetSequence(orv::AlphaCharQ)), "b");

  // No terminator: "Expected " + term one past the last position tried; the cursor stays.
  Parser m("abcd");
  m.cursor = 1;
  EXPECT_EQ(ErrorOf([&] { m.GetUpTo("xy"); }), Located("abcd", 3, "Expected xy"));
  EXPECT_EQ(m.cursor, 1);
  EXPECT_EQ(ErrorOf([&] { m.GetUpToExcluding("xyzwv"); }), Located("abcd", 1, "Expected xyzwv"));
  Parser ci("aXyZ");
  EXPECT_EQ(Str(ci.GetUpTo("xyz", false)), "a");
  EXPECT_EQ(ci.cursor, 4);
}

TEST(ParserBase, IdentifiersWordsAndHighBytes) {
  Parser p(
      "  _ab9 cd\xe9"
      "fg");
  p.SkipWs();
  EXPECT_EQ(Str(p.GetIdent()), "_ab9");
  p.SkipWs();
  EXPECT_EQ(Str(p.GetIdent()), "cd");  // 0xE9 is no identifier character
  EXPECT_EQ(p.PeekChar(), 0xE9);
  EXPECT_EQ(ErrorOf([&] { p.GetIdent(); }), Located("  _ab9 cd\xe9"
                                                    "fg",
                                                    9, "Identifier expected"));

  Parser w(" \t w\xe9rd\xff\r\nnext");
  EXPECT_EQ(Str(w.GetWord()), "w\xe9rd\xff");
  EXPECT_EQ(Str(w.GetWord()), "next");
  EXPECT_EQ(Str(w.GetWord()), "");
  Parser n("9x");
  EXPECT_EQ(ErrorOf([&] { n.GetIdent(); }), Located("9x", 0, "Identifier expected"));
  Parser e("");
  EXPECT_EQ(ErrorOf([&] { e.GetIdent(); }), Located("", 0, "Identifier expected"));
}

// Every byte value read alone: 0x80..0xFF are characters (never the end of the text) and never
// members of a set.
TEST(ParserBase, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string one(1, static_cast<char>(b));
    Parser p(one);
    EXPECT_EQ(p.PeekChar(), b);
    bool const ws = b == ' ' || b == '\t' || b == '\n' || b == '\r';
    p.SkipWs();
    EXPECT_EQ(p.cursor, ws ? 1 : 0);
    Parser q(one);
    bool const identStart = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
    EXPECT_EQ(ErrorOf([&] { q.GetIdent(); }).empty(), identStart);
    // Inside quotes every byte but the quote, the escape and the line ends is kept as it is.
    if (b != '"' && b != '\\' && b != '\r' && b != '\n') {
      Parser s("\"" + one + "\"");
      cstring out;
      s.ParseString(out);
      EXPECT_EQ(Str(out), one);
      EXPECT_EQ(s.cursor, 3);
    }
    // Escaped, every byte is taken literally except n, r and t.
    Parser e("\"\\" + one + "\"");
    cstring out;
    e.ParseString(out);
    char const expect = b == 'n' ? '\n' : b == 'r' ? '\r' : b == 't' ? '\t' : static_cast<char>(b);
    EXPECT_EQ(Str(out), std::string(1, expect));
    // A word holds every byte that is not white space or a line end.
    Parser w("x" + one + "y");
    EXPECT_EQ(Str(w.GetWord()), ws ? "x" : "x" + one + "y");
  }
}

// ---- Strings

TEST(ParserBase, StringsTable) {
  struct Row {
    std::string text;
    std::string value;
    int cursor;
  } const rows[] = {
      {"\"a\\\"b\\n\"", "a\"b\n", 8},
      {"\"\"", "", 2},
      {"\"tab\\tcr\\r\\\\\"x", "tab\tcr\r\\", 13},
      {"\"\\q\\\"\"", "q\"", 6},
      {"\"a\\\nb\"", "a\nb", 6},      // an escaped LF
      {"\"a\\\r\nb\"", "a\r\nb", 7},  // an escaped CR LF is one line end
      {"\"\xff\xfe\"", "\xff\xfe", 4},
      {std::string("\"a\0b\"", 5), std::string("a\0b", 3), 5},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    cstring out("old");
    p.ParseString(out);
    EXPECT_EQ(Str(out), r.value);
    EXPECT_EQ(p.cursor, r.cursor);
  }
  // ParseStringAppend keeps what is there.
  Parser a("\"cd\"");
  cstring out("ab");
  a.ParseStringAppend(out);
  EXPECT_EQ(Str(out), "abcd");
}

TEST(ParserBase, StringErrors) {
  struct Row {
    std::string text;
    int pos;
    char const* msg;
  } const rows[] = {
      {"x\"", 0, "Open quote expected"},
      {"", 0, "Open quote expected"},
      {"\"abc", 4, "Unexpected end of text"},
      {"\"", 1, "Unexpected end of text"},
      {"\"ab\\", 4, "Unterminated string"},
      {"\"ab\ncd\"", 4, "End of line encountered while parsing string"},
      {"\"ab\r\ncd\"", 4, "End of line encountered while parsing string"},
      {"\"\r", 2, "End of line encountered while parsing string"},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    cstring out;
    EXPECT_EQ(ErrorOf([&] { p.ParseString(out); }), Located(r.text, r.pos, r.msg));
  }
}

TEST(ParserBase, QuoteSettings) {
  // Single quotes without escapes.
  Parser p("'a\\b'");
  p.quotes.open = p.quotes.close = '\'';
  p.quotes.escape = -1;
  cstring out;
  p.ParseString(out);
  EXPECT_EQ(Str(out), "a\\b");
  // Doubled-quote style: the escape is the close quote.
  Parser d("\"say \"\"hi\"\"\" rest");
  d.quotes.escape = '"';
  d.ParseString(out);
  EXPECT_EQ(Str(out), "say \"hi\"");
  EXPECT_EQ(d.cursor, 12);
  Parser e("\"\"");
  e.quotes.escape = '"';
  e.ParseString(out);
  EXPECT_EQ(Str(out), "");
  // Different open and close characters.
  Parser b("[a[b]");
  b.quotes.open = '[';
  b.quotes.close = ']';
  b.ParseString(out);
  EXPECT_EQ(Str(out), "a[b");
}

TEST(ParserBase, MaybeParseString) {
  Parser p("  /* c */ \"v\" x", CommentInfo::LangC);
  cstring out;
  EXPECT_TRUE(p.MaybeParseString(out));
  EXPECT_EQ(Str(out), "v");
  EXPECT_FALSE(p.MaybeParseString(out));
  EXPECT_EQ(p.PeekChar(), 'x');
  Parser e("   ");
  EXPECT_FALSE(e.MaybeParseString(out));
  EXPECT_EQ(e.cursor, 3);
}

// ---- Operators

TEST(ParserBase, OperatorsLongestFirst) {
  cstring names[] = {"<", "<=", "=", "=="};
  int ids[] = {1, 2, 3, 4};
  Parser p("<= < == =x");
  p.SetOps(orv::aryptr<cstring>(names, 4), orv::aryptr<int>(ids, 4));
  ASSERT_EQ(p.opNames.count, 4);
  // Sorted by length, given order kept among equal lengths.
  EXPECT_EQ(Str(p.opNames[0]), "<=");
  EXPECT_EQ(Str(p.opNames[1]), "==");
  EXPECT_EQ(Str(p.opNames[2]), "<");
  EXPECT_EQ(Str(p.opNames[3]), "=");
  EXPECT_EQ(p.opIds[0], 2);
  EXPECT_EQ(p.opIds[3], 3);
  std::vector<std::pair<std::string, int>> got;
  while (p.PeekChar() != 'x') {
    int id = 0;
    strptr op = p.ParseOpName(&id);
    // The result views the table's own name.
    bool inTable = false;
    for (int i = 0; i < p.opNames.count; ++i)
      inTable = inTable || op.chars == p.opNames[i].GetChars();
    EXPECT_TRUE(inTable);
    got.emplace_back(Str(op), id);
    p.SkipWs();
  }
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, int>>{{"<=", 2}, {"<", 1}, {"==", 4}, {"=", 3}}));
  EXPECT_EQ(ErrorOf([&] { p.ParseOpName(); }), Located("<= < == =x", 9, "Unexpected character x."));
  p.cursor = p.text.length;
  EXPECT_EQ(ErrorOf([&] { p.ParseOpName(); }), Located("<= < == =x", 10, "Unexpected end of text"));
}

TEST(ParserBase, OperatorTableOfTwentyOrMore) {
  // 26 names of lengths 1..3; the quicksort path must still put every longer name first.
  std::vector<cstring> names;
  for (int i = 0; i < 26; ++i) {
    std::string s(1 + i % 3, static_cast<char>('a' + i));
    names.emplace_back(s.c_str());
  }
  Parser p("");
  p.SetOps(orv::aryptr<cstring>(names.data(), 26), orv::aryptr<int>());
  ASSERT_EQ(p.opNames.count, 26);
  for (int i = 1; i < 26; ++i) EXPECT_GE(p.opNames[i - 1].GetLength(), p.opNames[i].GetLength());
  // Ids default to -1 and follow their names.
  for (int i = 0; i < 26; ++i) EXPECT_EQ(p.opIds[i], -1);
  int ids[26];
  for (int i = 0; i < 26; ++i) ids[i] = i;
  p.SetOps(orv::aryptr<cstring>(names.data(), 26), orv::aryptr<int>(ids, 26));
  for (int i = 0; i < 26; ++i) EXPECT_EQ(Str(p.opNames[i]), Str(names[p.opIds[i]]));
}

TEST(ParserBase, OperatorIdsShorterThanNames) {
  cstring names[] = {"+", "-", "*"};
  int ids[] = {7};
  Parser p("*");
  p.SetOps(orv::aryptr<cstring>(names, 3), orv::aryptr<int>(ids, 1));
  int id = 0;
  EXPECT_EQ(Str(p.ParseOpName(&id)), "*");
  EXPECT_EQ(id, -1);
  // Empty names never match, so a parser cannot stall on them.
  cstring withEmpty[] = {"", "+"};
  Parser q("x");
  q.SetOps(orv::aryptr<cstring>(withEmpty, 2), orv::aryptr<int>());
  EXPECT_EQ(ErrorOf([&] { q.ParseOpName(); }), Located("x", 0, "Unexpected character x."));
}

// ---- Error texts and line numbers

TEST(ParserBase, ErrorStrGolden) {
  Parser p("ab\r\ncdef");
  EXPECT_EQ(Str(p.ErrorStr(4, "msg")), "Line 2: msg\r\n2: cdef\r\n   ^");
  EXPECT_EQ(Str(p.ErrorStr(6, "msg")), "Line 2: msg\r\n2: cdef\r\n     ^");
  p.caretErrors = false;
  EXPECT_EQ(Str(p.ErrorStr(4, "msg")), "Line 2 Column 1: msg\r\n2: cdef");
  EXPECT_EQ(Str(p.ErrorStr(7, "msg")), "Line 2 Column 4: msg\r\n2: cdef");
  // Positions on a line end belong to the line they end; out of range positions are clamped.
  p.caretErrors = true;
  EXPECT_EQ(Str(p.ErrorStr(3, "m")), "Line 1: m\r\n1: ab\r\n      ^");
  EXPECT_EQ(Str(p.ErrorStr(99, "m")), "Line 2: m\r\n2: cdef\r\n       ^");
  EXPECT_EQ(Str(p.ErrorStr(-5, "m")), "Line 1: m\r\n1: ab\r\n   ^");
  // Line numbers of several digits move the caret; trailing white space of the line is cut.
  std::string many;
  for (int i = 0; i < 11; ++i) many += "line \t\n";
  many += "  x  \t";
  Parser m(many);
  EXPECT_EQ(Str(m.ErrorStr(static_cast<int>(many.size()) - 4, "bad")),
            "Line 12: bad\r\n12:   x\r\n      ^");
  // An empty text has one empty line.
  Parser e("");
  EXPECT_EQ(Str(e.ErrorStr(0, "m")), "Line 1: m\r\n1: \r\n   ^");
}

TEST(ParserBase, ErrorStrAfterTheTextFieldWasReplaced) {
  Parser p("a\nb\nc\nd");
  p.ErrorStr(6, "m");  // builds the table over the long text
  ExactText shorter("xy");
  p.text = shorter.view();  // without Set
  EXPECT_EQ(Str(p.ErrorStr(6, "m")), "Line 1: m\r\n1: xy\r\n     ^");
}

TEST(ParserBase, ErrorAtThrowsOrLogs) {
  Parser p("x");
  EXPECT_EQ(ErrorOf([&] { p.ErrorAt(0, "boom"); }), "Line 1: boom\r\n1: x\r\n   ^");
  {
    LogCapture log;
    p.ErrorAt(1, "soft", false);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0], "Parser Error: Line 1: soft\r\n1: x\r\n    ^\r\n");
  }
  // No client: nothing happens.
  p.ErrorAt(0, "quiet", false);
  // The error prefix comes in front of the located text.
  orv::SetErrorPrefix("file.txt: ");
  std::string const msg = ErrorOf([&] { p.ErrorAt(0, "boom"); });
  orv::SetErrorPrefix("");
  EXPECT_EQ(msg, "file.txt: Line 1: boom\r\n1: x\r\n   ^");
}

TEST(ParserBase, LineNumbersTable) {
  ExactText t("a\r\nb\rc\n");
  orv::LineNumbers ln;
  ln.Set(t.view());
  EXPECT_FALSE(ln.valid);
  EXPECT_EQ(ln.GetLineNumber(7), 3);
  EXPECT_TRUE(ln.valid);
  ASSERT_EQ(ln.starts.count, 4);
  int const expect[] = {0, 3, 5, 7};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ln.starts[i], expect[i]);
  EXPECT_EQ(ln.GetLineCount(), 4);
  struct Row {
    int pos;
    int line;
  } const rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {-1, 0}};
  for (Row const& r : rows) EXPECT_EQ(ln.GetLineNumber(r.pos), r.line) << r.pos;
  EXPECT_EQ(Str(ln.GetLine(0)), "a");
  EXPECT_EQ(Str(ln.GetLine(2)), "c");
  EXPECT_EQ(Str(ln.GetLine(3)), "");
  EXPECT_EQ(Str(ln.GetLine(4)), "");
  EXPECT_EQ(Str(ln.GetLine(-1)), "");
  // Set invalidates; the table is rebuilt for the new text.
  ExactText u("one line");
  ln.Set(u.view());
  EXPECT_EQ(ln.GetLineCount(), 1);
}

TEST(ParserBase, FreeGetLineNumber) {
  ExactText t("a\r\nb");
  struct Row {
    int pos;
    int line;
  } const rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {9, 0}, {-1, 0}};
  for (Row const& r : rows) EXPECT_EQ(orv::GetLineNumber(t.view(), r.pos), r.line) << r.pos;
  ExactText u("x\ny\rz\n");
  EXPECT_EQ(orv::GetLineNumber(u.view(), 6), 3);
  EXPECT_EQ(orv::GetLineNumber(u.view(), 4), 2);
}

// ---- Numbers

TEST(ParserBase, DigitsFractionsAndHex) {
  Parser d("007x");
  EXPECT_EQ(d.ParseDigits(), 7.0);
  EXPECT_EQ(d.cursor, 3);
  Parser f("25");
  EXPECT_EQ(f.ParseFraction(), 0.25);
  // Hundreds of fraction digits stay finite.
  Parser g(std::string(400, '9'));
  double const v = g.ParseFraction();
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(v, 1.0, 1e-15);
  EXPECT_EQ(g.cursor, 400);
  // Correctly rounded, never above 1 (29 nines once gave 1.0000000000000002), and tiny values
  // below the double range read as 0.
  struct FractionRow {
    std::string digits;
    double value;
  } const fractions[] = {
      {std::string(29, '9'), 1.0},
      {std::string(17, '9'), 1.0},
      {"1", 0.1},
      {"3", 0.3},
      {"0000000000000000000001", 1e-22},
      {"12345678901234567890123", 0.12345678901234567890123},
      {std::string(400, '0') + "1", 0.0},
  };
  for (FractionRow const& r : fractions) {
    SCOPED_TRACE(r.digits);
    Parser h(r.digits);
    EXPECT_EQ(h.ParseFraction(), r.value);
    EXPECT_EQ(h.cursor, static_cast<int>(r.digits.size()));
  }
  Parser l("a");
  EXPECT_EQ(ErrorOf([&] { l.GetDigit(); }), Located("a", 1, "Digit expected"));
  Parser e("");
  EXPECT_EQ(ErrorOf([&] { e.ParseDigits(); }), Located("", 0, "Unexpected end of text"));
  Parser ok("5");
  EXPECT_EQ(ok.GetDigit(), 5);

  struct Row {
    char const* text;
    int value;
    int cursor;
    char const* error;
    int errorPos;
  } const rows[] = {
      {"1F", 31, 2, nullptr, 0},
      {"ffffffff", -1, 8, nullptr, 0},
      {"0000000012345678", 0x12345678, 16, nullptr, 0},
      {"aBcD;", 0xabcd, 4, nullptr, 0},
      {"123456789", 0, 0, "Hexadecimal number too large to fit in 32 bits", 9},
      {"g", 0, 0, "Error while parsing a hexadecimal number", 1},
      {"", 0, 0, "Unexpected end of text", 0},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    if (r.error) {
      EXPECT_EQ(ErrorOf([&] { p.ParseHexDigits(); }), Located(r.text, r.errorPos, r.error));
    } else {
      EXPECT_EQ(p.ParseHexDigits(), r.value);
      EXPECT_EQ(p.cursor, r.cursor);
    }
  }
}

struct NumberRow {
  char const* text;
  bool allowHex;
  double value;
  bool isInt;
  int cursor;
};

void CheckNumbers(NumberRow const* rows, int n, char separator) {
  for (int i = 0; i < n; ++i) {
    NumberRow const& r = rows[i];
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    p.decimalSeparator = separator;
    bool isInt = !r.isInt;
    double v = p.ParseNumber(isInt, r.allowHex);
    if (std::isnan(r.value)) {
      EXPECT_TRUE(std::isnan(v));
      EXPECT_EQ(std::signbit(v), std::signbit(r.value));
    } else {
      EXPECT_EQ(v, r.value);
      EXPECT_EQ(std::signbit(v), std::signbit(r.value));
    }
    EXPECT_EQ(isInt, r.isInt);
    EXPECT_EQ(p.cursor, r.cursor);
  }
}

TEST(ParserBase, ParseNumberTable) {
  double const inf = std::numeric_limits<double>::infinity();
  double const nan = std::numeric_limits<double>::quiet_NaN();
  NumberRow const rows[] = {
      {"-12.5e-1", false, -1.25, false, 8},
      {"42", false, 42.0, true, 2},
      {"0x1F", true, 31.0, true, 4},
      {"0x1F", false, 0.0, true, 1},
      {"0XfF", true, 255.0, true, 4},
      {"-0xFFFFFFFF", true, 1.0, true, 11},  // the 32 bits as a signed int, then the sign
      {"0x7fffffff", true, 2147483647.0, true, 10},
      {"5.", false, 5.0, false, 2},
      {".", false, 0.0, false, 1},
      {".e5", false, 0.0, false, 3},
      {".5", false, 0.5, false, 2},
      {"1E+3x", false, 1000.0, false, 4},
      {"7e0", false, 7.0, false, 3},
      {"4294967295", false, 4294967295.0, true, 10},
      {"4294967296.0", false, 4294967296.0, false, 12},
      {"0.1", false, 0.1, false, 3},
      {"2.2250738585072014e-308", false, 2.2250738585072014e-308, false, 23},
      {"4.9e-324", false, 4.9e-324, false, 8},  // subnormals are kept
      {"0e400", false, 0.0, false, 5},          // zero times a huge power is zero
      {"0.000e99999", false, 0.0, false, 11},
      {"1e400", false, inf, false, 5},
      {"-1e400", false, -inf, false, 6},
      {"1e-400", false, 0.0, false, 6},
      {"-1e-400", false, -0.0, false, 7},
      {"1e99999999999999999999", false, inf, false, 22},
      {"1.5-", false, 1.5, false, 3},
      {"-0", false, -0.0, true, 2},
      {"inf", false, inf, false, 3},
      {"-Infinity", false, -inf, false, 9},
      {"NaN", false, nan, false, 3},
      {"-nan", false, -nan, false, 4},
      {"1.#INF00", false, inf, false, 8},
      {"-1.#INF", false, -inf, false, 7},
      {"-1.#IND", false, -nan, false, 7},
      {"1.#IND00", false, nan, false, 8},
      {"1.#QNAN", false, nan, false, 7},
      {"1.#NAN", false, nan, false, 6},
      {"1.#X", false, 1.0, false, 2},
      {"1.#inf", false, 1.0, false, 2},  // the Windows words are case-sensitive
  };
  CheckNumbers(rows, static_cast<int>(sizeof rows / sizeof rows[0]), '.');
  // Long digit strings are correctly rounded.
  Parser big("12345678901234567890123.0");
  bool isInt;
  EXPECT_EQ(big.ParseNumber(isInt, false), 12345678901234567890123.0);
  Parser third("0.333333333333333314829616256247390992939472198486328125");
  EXPECT_EQ(third.ParseNumber(isInt, false), 1.0 / 3.0);
}

TEST(ParserBase, ParseNumberWithCommaSeparator) {
  NumberRow const rows[] = {
      {"3,25", false, 3.25, false, 4},
      {"3.25", false, 3.0, true, 1},
      {",5e1", false, 5.0, false, 4},
      {"-1,#INF", false, -std::numeric_limits<double>::infinity(), false, 7},
  };
  CheckNumbers(rows, 4, ',');
}

TEST(ParserBase, ParseNumberErrors) {
  struct Row {
    char const* text;
    bool allowHex;
    int pos;
    char const* msg;
  } const rows[] = {
      {"x", false, 0, "Number expected"},
      {"-", false, 1, "Number expected"},
      {"--1", false, 1, "Number expected"},
      {"+1", false, 0, "Number expected"},
      {"", false, 0, "Number expected"},
      {"information", false, 0, "Number expected"},
      {"nano", false, 0, "Number expected"},
      {"1e", false, 2, "Expected exponent while parsing scientific notation"},
      {"1e+", false, 3, "Expected exponent while parsing scientific notation"},
      {"2.5E-x", false, 5, "Expected exponent while parsing scientific notation"},
      {"4294967296", false, 10, "Integer out of range"},
      {"-4294967296 ", false, 11, "Integer out of range"},
      {"99999999999999999999", false, 20, "Integer out of range"},
      {"0x123456789", true, 11, "Hexadecimal number too large to fit in 32 bits"},
      {"0x", true, 2, "Unexpected end of text"},
      {"0xg", true, 3, "Error while parsing a hexadecimal number"},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Parser p(r.text);
    bool isInt;
    EXPECT_EQ(ErrorOf([&] { p.ParseNumber(isInt, r.allowHex); }), Located(r.text, r.pos, r.msg));
  }
  // The same numbers are read when the range test is off.
  Parser p("99999999999999999999");
  bool isInt = false;
  EXPECT_EQ(p.ParseNumberChecked(isInt, false, false), 1e20);
  EXPECT_TRUE(isInt);
}

// A parser that turns the Windows forms into values of its own.
struct MarkingParser : Parser {
  using Parser::Parser;
  void HandleNAN(double& value, bool negative, int kind) override {
    seenCursor = cursor;
    seenKind = kind;
    seenNegative = negative;
    value = 1000.0 + kind;
  }
  int seenCursor = -1, seenKind = 0;
  bool seenNegative = false;
};

// A parser that refuses them, as one whose text format has no such values would.
struct RefusingParser : Parser {
  using Parser::Parser;
  void HandleNAN(double& value, bool negative, int kind) override {
    if (kind == 1) ParserBase::HandleNAN(value, negative, 99);
    ParserBase::HandleNAN(value, negative, kind);
  }
};

TEST(ParserBase, NotANumberHook) {
  MarkingParser m("-3.#IND42 x");
  bool isInt = true;
  EXPECT_EQ(m.ParseNumber(isInt, false), 1002.0);  // the sign is the hook's business
  EXPECT_FALSE(isInt);
  EXPECT_EQ(m.seenCursor, 3);  // on the '#'
  EXPECT_EQ(m.seenKind, 2);
  EXPECT_TRUE(m.seenNegative);
  EXPECT_EQ(m.cursor, 9);  // after the digits
  double v = 5;
  MarkingParser n("#X");
  EXPECT_FALSE(n.ParseNAN(v, false));
  EXPECT_EQ(n.cursor, 0);
  EXPECT_EQ(v, 5);
  RefusingParser r("1.#INF00");
  EXPECT_EQ(ErrorOf([&] { r.ParseNumber(isInt, false); }), Located("1.#INF00", 2, "Not A Number"));
}

TEST(ParserBase, NumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma changes printf and strtod, never the parser.
  char const* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
  std::string const old = std::setlocale(LC_ALL, nullptr);
  bool any = false;
  for (char const* n : names) any = any || std::setlocale(LC_ALL, n) != nullptr;
  Parser p("1.5 2,5");
  bool isInt;
  double const a = p.ParseNumber(isInt, false);
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(p.cursor, 3);
  if (!any) GTEST_SKIP() << "no other locale installed";
}

// ---- Robustness: no text can crash, hang or over-read the parser.

TEST(ParserBase, RandomTextsNeverOverreadOrHang) {
  std::mt19937 rng(12345);
  char const alphabet[] = "ab_09.-+#xXeE\"'\\/*<!->{}\r\n \t\xff\xe9#INDQNAF";
  int const nAlpha = static_cast<int>(sizeof alphabet) - 1;
  cstring ops[] = {"-", "+", "<", "<=", "/", "#"};
  for (int iter = 0; iter < 3000; ++iter) {
    int const len = static_cast<int>(rng() % 24);
    std::string s;
    for (int i = 0; i < len; ++i)
      s += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % nAlpha];
    Parser p(s, static_cast<int>(rng() % 4));
    p.comments.nested = rng() % 2 == 0;
    p.SetLineMode(rng() % 2 == 0);
    p.SetOps(orv::aryptr<cstring>(ops, 6), orv::aryptr<int>());
    // Call operations in random order until the text is used up; every call either moves the
    // cursor forward, throws, or is one of the bounded number of calls that may stay.
    for (int step = 0; step < 200 && p.cursor < p.text.length; ++step) {
      int const before = p.cursor;
      try {
        bool isInt;
        cstring out;
        double d;
        switch (rng() % 16) {
          case 0:
            p.SkipWs();
            break;
          case 1:
            p.GetIdent();
            break;
          case 2:
            p.ParseNumber(isInt, rng() % 2 == 0);
            break;
          case 3:
            p.ParseString(out);
            break;
          case 4:
            p.ParseOpName();
            break;
          case 5:
            p.GetWord();
            break;
          case 6:
            p.GetLine();
            break;
          case 7:
            p.WsEolQ();
            break;
          case 8:
            p.GetUpTo(strptr("*/", 2));
            break;
          case 9:
            p.MaybeParseString(out);
            break;
          case 10:
            p.ParseHexDigits();
            break;
          case 11:
            p.ParseFraction();
            break;
          case 12:
            p.FindNext(strptr("-", 1));
            break;
          case 13:
            p.ParseNAN(d, false);
            break;
          case 14:
            p.GetLineBack();
            p.cursor = before;
            break;
          default:
            p.ErrorStr(p.cursor, "m");
            break;
        }
      } catch (ErrorX const&) {
      }
      ASSERT_GE(p.cursor, 0);
      ASSERT_LE(p.cursor, p.text.length);
    }
  }
}

}  // namespace
