/*
 * Checks TokenParser and ParserBase by feeding them short texts and comparing token kinds, texts,
 * numbers, start positions and error messages. The Tokens and Parser helpers own a copy of their
 * text, so views into it stay valid as long as the helper lives. A Tokens object has no current
 * token until NextToken is called; its >> readers then take the current token and load the one
 * after it, while a Parser reads straight from its cursor. Expected errors are built by Located
 * from the same text, a position and the bare message.
 */
#include <orv/core/tokenparser.h>

#include <orv/core/errorx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/float_midpoints.h"
#include "support/text.h"

namespace {

using orv::test::ErrorOf;
using orv::test::Str;

using orv::CommentInfo;
using orv::cstring;
using orv::ErrorX;
using orv::ParserBase;
using orv::strptr;
using orv::TokenParser;

// Keeps a text in an exactly sized heap block, so that AddressSanitizer sees any read past it.
struct Owned {
  explicit Owned(std::string const& s) : len(static_cast<int>(s.size())) {
    // An empty text still gets a one-byte block, but view() never hands it out: it passes null
    // with length 0 instead.
    buf.reset(new char[s.size() ? s.size() : 1]);
    if (!s.empty()) std::memcpy(buf.get(), s.data(), s.size());
  }
  strptr view() const { return strptr(len ? buf.get() : nullptr, len); }
  std::unique_ptr<char[]> buf;
  int len;
};

// A token parser over its own copy of a text, with the operators of a small expression
// language.
struct Tokens : TokenParser {
  // The base is constructed before m_text, so the text can only be set in the body, once the copy
  // exists.
  explicit Tokens(std::string const& s, int lang = CommentInfo::LangNone) : m_text(s) {
    // Static tables outlive every parser, whether or not SetOps keeps pointers into them. The id
    // is the index plus one, so "*" is 3, "=" is 4 and "==" is 5; the tests on opId depend on this
    // order.
    static cstring const ops[] = {"-", "+", "*", "=", "==", "(", ")", ";", "{", "}"};
    static int const ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    SetOps(orv::aryptr<cstring>(const_cast<cstring*>(ops), 10),
           orv::aryptr<int>(const_cast<int*>(ids), 10));
    comments.SetLanguage(static_cast<CommentInfo::Language>(lang));
    Set(m_text.view(), 0);
  }
  Owned m_text;
};

struct Parser : ParserBase {
  explicit Parser(std::string const& s) : m_text(s) { Set(m_text.view(), 0); }
  Owned m_text;
};

// ErrorStr itself supplies the expected layout, so a comparison with this result checks the
// position and the message, not how ErrorStr presents them.
std::string Located(std::string const& text, int pos, char const* msg) {
  Parser p(text);
  return Str(p.ErrorStr(pos, msg));
}

// One token as the tests spell it.
struct Tok {
  // A set of bits: a whole number, for instance, carries TokNumber and TokInteger together.
  int kind;
  std::string text;
  double number;
  int start;
};

// Loads the first token itself, so it must get a parser that has not been advanced yet. The end
// token is part of the result, and a parse error leaves as an exception. The number is read for
// number tokens only and is 0 for the rest, which keeps rows comparable.
std::vector<Tok> AllTokens(Tokens& t) {
  std::vector<Tok> out;
  t.NextToken();
  // The limit of 100 turns a parser that never reaches the end into a failed size comparison
  // instead of a hang.
  for (int guard = 0; guard < 100; ++guard) {
    out.push_back(
        Tok{t.kind, Str(t.tokText), (t.kind & orv::TokNumber) ? t.number : 0.0, t.tokStart});
    if (t.kind == orv::TokEnd) break;
    t.NextToken();
  }
  return out;
}

// Later tests start from these defaults: case matters, and the word "operator" introduces the
// keyword form of an operator.
TEST(TokenParser, StateBeforeTheFirstToken) {
  TokenParser t;
  EXPECT_EQ(t.kind, 0);
  EXPECT_EQ(t.tokText.length, 0);
  EXPECT_EQ(t.tokStart, 0);
  EXPECT_TRUE(t.caseSensitive);
  EXPECT_EQ(Str(t.opKeyword), "operator");
  EXPECT_EQ(t.literals.count, 0);
  EXPECT_EQ(t.comments.line.length, 0);
  EXPECT_TRUE(t.caretErrors);
}

// The end token starts at the text's length, so five characters of white space give 5. A minus is
// a token of its own, which is why "x==-2.5e1;" yields "-" at 3 and a positive 25 at 4, and "=="
// wins over two "=". Adjacent strings merge into one token that starts at the first quote, even
// across C comments and line ends. The words inf and nan are plain identifiers at this level.
TEST(TokenParser, TokenSequences) {
  using orv::TokEnd;
  using orv::TokIdent;
  using orv::TokInteger;
  using orv::TokNumber;
  using orv::TokOperator;
  using orv::TokString;
  // Whole numbers carry both bits as long as they fit; 4294967296 in the last row is a number
  // without the integer bit.
  int const I = TokNumber | TokInteger;
  struct Row {
    std::string text;
    int lang;
    std::vector<Tok> tokens;
  } const rows[] = {
      {"", CommentInfo::LangNone, {{TokEnd, "", 0, 0}}},
      {" \t\r\n ", CommentInfo::LangNone, {{TokEnd, "", 0, 5}}},
      {"abc 12",
       CommentInfo::LangNone,
       {{TokIdent, "abc", 0, 0}, {I, "", 12, 4}, {TokEnd, "", 0, 6}}},
      {".5", CommentInfo::LangNone, {{TokNumber, "", 0.5, 0}, {TokEnd, "", 0, 2}}},
      {"x==-2.5e1;",
       CommentInfo::LangNone,
       {{TokIdent, "x", 0, 0},
        {TokOperator, "==", 0, 1},
        {TokOperator, "-", 0, 3},
        {TokNumber, "", 25, 4},
        {TokOperator, ";", 0, 9},
        {TokEnd, "", 0, 10}}},
      {"\"ab\" \"cd\"", CommentInfo::LangNone, {{TokString, "abcd", 0, 0}, {TokEnd, "", 0, 9}}},
      {"\"ab\" /* c */ \"cd\" // x\n \"e\"",
       CommentInfo::LangC,
       {{TokString, "abcde", 0, 0}, {TokEnd, "", 0, 27}}},
      {"operator == x",
       CommentInfo::LangNone,
       {{TokOperator | TokIdent, "==", 0, 0}, {TokIdent, "x", 0, 12}, {TokEnd, "", 0, 13}}},
      {"f(1)",
       CommentInfo::LangNone,
       {{TokIdent, "f", 0, 0},
        {TokOperator, "(", 0, 1},
        {I, "", 1, 2},
        {TokOperator, ")", 0, 3},
        {TokEnd, "", 0, 4}}},
      {"inf nan",
       CommentInfo::LangNone,
       {{TokIdent, "inf", 0, 0}, {TokIdent, "nan", 0, 4}, {TokEnd, "", 0, 7}}},
      {"4294967296 1.#INF",
       CommentInfo::LangNone,
       {{TokNumber, "", 4294967296.0, 0},
        {TokNumber, "", std::numeric_limits<double>::infinity(), 11},
        {TokEnd, "", 0, 17}}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Tokens t(r.text, r.lang);
    std::vector<Tok> got = AllTokens(t);
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), r.tokens.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, r.tokens[i].kind);
      EXPECT_EQ(got[i].text, r.tokens[i].text);
      EXPECT_EQ(got[i].number, r.tokens[i].number);
      EXPECT_EQ(got[i].start, r.tokens[i].start);
    }
  }
}

// Walks through one token of each sort and checks the fields that go with it, including that those
// of the previous token do not linger.
TEST(TokenParser, TokenFields) {
  Tokens t("abc 12 = 7.0");
  t.NextToken();
  // Identifiers view the parsed text itself.
  EXPECT_EQ(t.tokText.chars, t.text.chars);
  // -1 marks a token that is no operator. It is checked again after "= 7.0" to show that the id 4
  // of "=" is reset.
  EXPECT_EQ(t.opId, -1);
  t.NextToken();
  EXPECT_EQ(t.kind, orv::TokNumber | orv::TokInteger);
  EXPECT_EQ(t.integer, 12);
  EXPECT_TRUE(t.integerForm);
  t.NextToken();
  EXPECT_EQ(t.kind, orv::TokOperator);
  EXPECT_EQ(t.opId, 4);
  // Operators view the table's name.
  EXPECT_NE(t.tokText.chars, t.text.chars + 7);
  t.NextToken();
  EXPECT_EQ(t.kind, orv::TokNumber);
  // The value 7.0 is whole, but it was not written as an integer, so both the integer bit and
  // integerForm are off.
  EXPECT_FALSE(t.integerForm);
  EXPECT_EQ(t.number, 7.0);
  EXPECT_EQ(t.opId, -1);
}

// The text of "ab" "cd" has quotes and a space in its middle, so the merged "abcd" cannot be a
// view of the parsed text and is kept in literals. The two pieces make one entry, the identifier x
// adds none, and "ef" makes the second.
TEST(TokenParser, StringLiteralsLiveAsLongAsTheParser) {
  Tokens t("\"ab\" \"cd\" x \"ef\"");
  t.NextToken();
  // Only the view is copied here; it has to survive two more NextToken calls.
  strptr first = t.tokText;
  EXPECT_EQ(t.literals.count, 1);
  t.NextToken();
  t.NextToken();
  EXPECT_EQ(t.literals.count, 2);
  EXPECT_EQ(Str(t.tokText), "ef");
  // The first token's text is still valid after further literals were added.
  EXPECT_EQ(Str(first), "abcd");
  // An empty literal is still a string token, told from the end token by its kind and not by its
  // length.
  Tokens e("\"\"");
  e.NextToken();
  EXPECT_EQ(e.kind, orv::TokString);
  EXPECT_EQ(e.tokText.length, 0);
}

// Positions point at the offending character, or at the text's length when the text ends too
// early. After the keyword it is the next word that is blamed: "operator x" fails at 9. In the
// string with a line break at index 2 the error lies just behind the break, at 3.
TEST(TokenParser, Errors) {
  struct Row {
    std::string text;
    int pos;
    char const* msg;
  } const rows[] = {
      {"a ! b", 2, "Unexpected character !."},
      {"1.", 0, ""},                          // 1. is a number
      {". x", 0, "Unexpected character .."},  // a full stop that is no operator
      {"operator x", 9, "Unexpected character x."},
      {"operator", 8, "Unexpected end of text"},
      {"operator ", 9, "Unexpected end of text"},
      {"\"abc", 4, "Unexpected end of text"},
      {"\"a\nb\"", 3, "End of line encountered while parsing string"},
      {"1e+", 3, "Expected exponent while parsing scientific notation"},
      {"x\xff", 1, "Unexpected character \xff."},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    Tokens t(r.text);
    std::string const msg = ErrorOf([&] { AllTokens(t); });
    // An empty msg in a row means that the text must parse without any error, as "1." does.
    EXPECT_EQ(msg, *r.msg ? Located(r.text, r.pos, r.msg) : std::string());
  }
}

// In the keyword form "operator *" becomes a single token with both the operator and the
// identifier bit, whose text is the operator's name.
TEST(TokenParser, KeywordCaseAndDisabling) {
  Tokens t("OPERATOR *");
  t.NextToken();
  EXPECT_EQ(t.kind, orv::TokIdent);
  EXPECT_EQ(Str(t.tokText), "OPERATOR");
  Tokens u("OPERATOR *");
  // Must be set before NextToken, since the keyword is recognised while the token is loaded.
  u.caseSensitive = false;
  u.NextToken();
  EXPECT_EQ(u.kind, orv::TokOperator | orv::TokIdent);
  EXPECT_EQ(Str(u.tokText), "*");
  EXPECT_EQ(u.opId, 3);
  // The keyword form reads as an identifier: its operator's name.
  EXPECT_EQ(Str(orv::ReadIdent(u)), "*");
  Tokens v("operator *");
  // An empty keyword switches the form off, so "operator" is an ordinary identifier again.
  v.opKeyword = cstring();
  v.NextToken();
  EXPECT_EQ(v.kind, orv::TokIdent);
}

// PeekToken matches a token whose whole text is the given character, whatever its kind: the string
// "q" matches 'q', but abc does not match 'a'. Even the end token, with its empty text, does not
// match a null character.
TEST(TokenParser, PeekToken) {
  Tokens t("a ( \"q\" 5 abc");
  t.NextToken();
  EXPECT_TRUE(t.PeekToken('a'));
  EXPECT_FALSE(t.PeekToken('A'));
  // The flag is consulted when peeking, so changing it affects a token that is already loaded.
  t.caseSensitive = false;
  EXPECT_TRUE(t.PeekToken('A'));
  t.NextToken();
  EXPECT_TRUE(t.PeekToken('('));
  t.NextToken();
  EXPECT_TRUE(t.PeekToken('q'));
  t.NextToken();
  EXPECT_FALSE(t.PeekToken('5'));  // numbers have no text
  t.NextToken();
  EXPECT_FALSE(t.PeekToken('a'));
  t.NextToken();
  EXPECT_EQ(t.kind, orv::TokEnd);
  EXPECT_FALSE(t.PeekToken('\0'));
}

TEST(TokenParser, DecimalSeparatorStartsNumbers) {
  Tokens t(",5 1,25");
  // Set before the first token is loaded. The comma is not in the operator table, so ",5" can only
  // be read as a number.
  t.decimalSeparator = ',';
  std::vector<Tok> got = AllTokens(t);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].number, 0.5);
  EXPECT_EQ(got[1].number, 1.25);
}

// The integer bounds through every reader of both classes.
TEST(TokenParser, IntegerBoundsThroughEveryReader) {
  // TokenParser's message ends with a space and ParserBase's does not, so the rows spell the two
  // separately.
  char const* const outInt = "Integer out of range ";
  // TokenParser wants a token in integer form and rejects "2.0" and "1e3", which ParserBase
  // accepts as 2 and 1000. ParserBase rounds halves to even and stores the result before it
  // complains: 2.5 leaves 2 and 3.5 leaves 4. Values that do not fit an int leave the smallest
  // int, except that the digits 4294967296 and 5000000000 give "Integer out of range"; their 0 in
  // pbInt is a filler that is not compared.
  struct Row {
    char const* text;
    // int reader of TokenParser: value or error message (at the number token's start)
    long long tpInt;
    char const* tpIntError;
    // int reader of ParserBase: value or error message (after the number)
    long long pbInt;
    char const* pbIntError;
    double asDouble;  // both double readers
  } const rows[] = {
      {"2147483647", 2147483647, nullptr, 2147483647, nullptr, 2147483647.0},
      {"2147483648", 0, outInt, std::numeric_limits<int>::min(), "Integer expected", 2147483648.0},
      {"-2147483648", std::numeric_limits<int>::min(), nullptr, std::numeric_limits<int>::min(),
       nullptr, -2147483648.0},
      {"-2147483649", 0, outInt, std::numeric_limits<int>::min(), "Integer expected",
       -2147483649.0},
      {"4294967295", 0, outInt, std::numeric_limits<int>::min(), "Integer expected", 4294967295.0},
      {"4294967296", 0, outInt, 0, "Integer out of range", 4294967296.0},
      {"5000000000", 0, outInt, 0, "Integer out of range", 5e9},
      {"2.0", 0, "Integer expected", 2, nullptr, 2.0},
      {"1e3", 0, "Integer expected", 1000, nullptr, 1000.0},
      {"2.5", 0, "Integer expected", 2, "Integer expected", 2.5},
      {"3.5", 0, "Integer expected", 4, "Integer expected", 3.5},
      {"-2.5", 0, "Integer expected", -2, "Integer expected", -2.5},
      {"1e10", 0, "Integer expected", std::numeric_limits<int>::min(), "Integer expected", 1e10},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.text);
    std::string const text = r.text;
    // The minus is a separate token, so an error about "-2147483649" is located at index 1, where
    // the digits begin.
    int const numberStart = text[0] == '-' ? 1 : 0;
    {
      Tokens t(text);
      t.NextToken();
      // No row expects 12345, so a reader that stores nothing cannot pass the value check.
      int v = 12345;
      std::string const msg = ErrorOf([&] { t >> v; });
      if (r.tpIntError) {
        EXPECT_EQ(msg, Located(text, numberStart, r.tpIntError));
      } else {
        EXPECT_EQ(msg, "");
        EXPECT_EQ(v, r.tpInt);
        // A successful read has already loaded the next token, here the end.
        EXPECT_EQ(t.kind, orv::TokEnd);
      }
    }
    {
      Parser p(text);
      int v = 12345;
      std::string const msg = ErrorOf([&] { p >> v; });
      if (r.pbIntError) {
        EXPECT_EQ(msg, Located(text, static_cast<int>(text.size()), r.pbIntError));
      } else {
        EXPECT_EQ(msg, "");
      }
      // The int is stored before the error, where one is stored at all.
      if (!r.pbIntError || std::strcmp(r.pbIntError, "Integer expected") == 0) {
        EXPECT_EQ(v, r.pbInt);
      }
    }
    {
      Tokens t(text);
      t.NextToken();
      double d = 0;
      float f = 0;
      t >> d;
      EXPECT_EQ(d, r.asDouble);
      // The first parser has used up its number, so the float reader needs a fresh one.
      Tokens u(text);
      u.NextToken();
      u >> f;
      EXPECT_EQ(f, static_cast<float>(r.asDouble));
      Parser p(text), q(text);
      p >> d;
      EXPECT_EQ(d, r.asDouble);
      q >> f;
      EXPECT_EQ(f, static_cast<float>(r.asDouble));
    }
  }
}

TEST(TokenParser, MinusSign) {
  // Only the operator "-" is a minus: a quoted "-" is a string token.
  Tokens t("- 5 \"-\" 5");
  t.NextToken();
  int v = 0;
  // Sign and number are separate tokens, so the space between them does no harm: "- 5" reads as
  // -5.
  t >> v;
  EXPECT_EQ(v, -5);
  EXPECT_EQ(ErrorOf([&] { t >> v; }), Located("- 5 \"-\" 5", 4, "Integer expected"));
  // Without "-" in the table a minus is an unexpected character.
  TokenParser bare;
  Owned text("-5");
  bare.Set(text.view(), 0);
  EXPECT_EQ(ErrorOf([&] { bare.NextToken(); }), Located("-5", 0, "Unexpected character -."));
  // After a minus the number token is required.
  Tokens n("- x");
  // The error points at x, the token that should have been the number, not at the minus before it.
  n.NextToken();
  double d;
  EXPECT_EQ(ErrorOf([&] { n >> d; }), Located("- x", 2, "Number expected"));
}

// The tokenizer delivers inf and nan as identifiers; it is the >> readers that turn them into
// values, in either case and after a minus.
TEST(TokenParser, SpecialValuesThroughTheReaders) {
  Tokens t("inf -INF nan -Infinity 1.#IND x");
  t.NextToken();
  double d[5];
  // Each read loads the following token, so five reads leave x as the current token, at index 30.
  for (double& x : d) t >> x;
  EXPECT_EQ(d[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(d[1], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(d[2]));
  EXPECT_EQ(d[3], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(d[4]));
  EXPECT_EQ(ErrorOf([&] { t >> d[0]; }),
            Located("inf -INF nan -Infinity 1.#IND x", 30, "Number expected"));
  // Floats beyond the float range become infinities.
  Tokens f("1e39 -1e300 3.4028235e38");
  f.NextToken();
  float a, b, c;
  f >> a >> b >> c;
  EXPECT_EQ(a, std::numeric_limits<float>::infinity());
  EXPECT_EQ(b, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(c, std::numeric_limits<float>::max());  // rounds down to the largest float
  Parser p("-1.#INF 1e39");
  double x;
  float y;
  p >> x >> y;
  EXPECT_EQ(x, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(y, std::numeric_limits<float>::infinity());
  Parser n("nan");
  int i = 7;
  // NaN has no int value: the smallest int is stored first and the error follows.
  EXPECT_EQ(ErrorOf([&] { n >> i; }), Located("nan", 3, "Integer expected"));
  EXPECT_EQ(i, std::numeric_limits<int>::min());
}

// Floats are rounded once, from the text: at, just below and just above the midpoints between
// adjacent floats, every reader agrees with strtof (a reader going through a double does not).
TEST(TokenParser, FloatsAreRoundedOnceFromTheText) {
  for (orv::test::FloatText const& c : orv::test::FloatMidpointTexts()) {
    SCOPED_TRACE(c.text);
    // The semicolon gives the parser a token to load after the number, which is checked below.
    Tokens t(c.text + " ;");
    t.NextToken();
    float a = 0;
    t >> a;
    EXPECT_TRUE(orv::test::SameFloat(a, c.value)) << a << " " << c.value;
    EXPECT_TRUE(t.PeekToken(';'));  // the token after the number is loaded
    Parser p(" " + c.text + ";");
    float b = 0;
    p >> b;
    EXPECT_TRUE(orv::test::SameFloat(b, c.value)) << b << " " << c.value;
    // One leading space plus the number's characters: the cursor stops right before the semicolon.
    EXPECT_EQ(p.cursor, int(c.text.size()) + 1);
    Parser q(c.text);
    // Starts as the opposite of the expected result, so a call that leaves the flag alone is
    // noticed.
    bool isInt = true;
    EXPECT_TRUE(orv::test::SameFloat(q.ParseFloatChecked(isInt, false), c.value));
    EXPECT_FALSE(isInt);
  }
  // Other separators, integers, the special forms and hexadecimal integers round once too.
  Parser comma("16777217,0");
  comma.decimalSeparator = ',';
  float f = 0;
  comma >> f;
  EXPECT_EQ(f, 16777216.0f);
  bool isInt = false;
  Parser hex("0x1000001");
  EXPECT_EQ(hex.ParseFloatChecked(isInt, true), 16777216.0f);
  EXPECT_TRUE(isInt);
  // The long integer lies exactly halfway between the largest float and 2^128, so the tie goes to
  // infinity, although the text still counts as an integer. 1e-50 is too small for a float and
  // becomes 0, and a bare "-." reads as minus zero.
  Parser big("340282356779733661637539395458142568448 1e-50 -.");
  EXPECT_EQ(big.ParseFloatChecked(isInt, false), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(isInt);
  big.SkipWs();
  EXPECT_TRUE(orv::test::SameFloat(big.ParseFloatChecked(isInt, false), 0.0f));
  big.SkipWs();
  EXPECT_TRUE(orv::test::SameFloat(big.ParseFloatChecked(isInt, false), -0.0f));
  Tokens special("-nan inf -1.#INF");
  special.NextToken();
  float n, i, m;
  special >> n >> i >> m;
  EXPECT_TRUE(std::isnan(n));
  EXPECT_EQ(i, std::numeric_limits<float>::infinity());
  EXPECT_EQ(m, -std::numeric_limits<float>::infinity());
}

// A reader that finds the wrong kind of token throws without moving on. The string refused by
// ReadIdent is therefore still there for ReadString, and the 3 refused by ReadString is still
// there for the int reader.
TEST(TokenParser, ReadIdentAndReadString) {
  Tokens t("name \"value\" 3");
  t.NextToken();
  EXPECT_EQ(Str(orv::ReadIdent(t)), "name");
  EXPECT_EQ(ErrorOf([&] { orv::ReadIdent(t); }),
            Located("name \"value\" 3", 5, "Identifier expected"));
  EXPECT_EQ(Str(orv::ReadString(t)), "value");
  EXPECT_EQ(ErrorOf([&] { orv::ReadString(t); }),
            Located("name \"value\" 3", 13, "String expected"));
  // The current token stays as it was when the error arose.
  EXPECT_EQ(t.kind, orv::TokNumber | orv::TokInteger);
  int v;
  t >> v;
  EXPECT_EQ(v, 3);
}

// The list reader empties the list first, so "stale" is gone after "{ }". A comma after the last
// element is allowed, and so is none between two elements.
TEST(TokenParser, ParserBaseLiteralAndListReaders) {
  Parser p("  begin { } {\"a\", \"b\",} {\"x\" \"y\"} end");
  orv::ReadStringArray list;
  list.Add(cstring("stale"));
  p >> "begin" >> list;
  EXPECT_EQ(list.count, 0);
  p >> list;
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(Str(list[0]), "a");
  EXPECT_EQ(Str(list[1]), "b");
  p >> list;
  ASSERT_EQ(list.count, 2);  // adjacent strings are separate elements here
  EXPECT_EQ(Str(list[1]), "y");
  EXPECT_EQ(ErrorOf([&] { p >> "done"; }),
            Located("  begin { } {\"a\", \"b\",} {\"x\" \"y\"} end", 34, "done expected"));
  // The failed "done" has not consumed the word, so "end" can still be read.
  p >> "end";
  EXPECT_EQ(p.cursor, p.text.length);

  // After an element the reader expects another string or the closing brace, so a stray x and a
  // missing brace both give "Open quote expected", located behind any white space.
  struct Row {
    char const* text;
    int pos;
    char const* msg;
  } const bad[] = {
      {"x", 0, "{ expected"},
      {"{ \"a\"", 5, "Open quote expected"},
      {"{ \"a\" x }", 6, "Open quote expected"},
      {"{", 1, "Open quote expected"},
      {"{\"a", 3, "Unexpected end of text"},
  };
  for (auto const& r : bad) {
    SCOPED_TRACE(r.text);
    Parser q(r.text);
    EXPECT_EQ(ErrorOf([&] { q >> list; }), Located(r.text, r.pos, r.msg));
  }
}

// A text that is the last thing in its buffer: no token read may look past its end.
TEST(TokenParser, RandomTextsNeverOverreadOrHang) {
  // A fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937 rng(4242);
  char const alphabet[] = "ab_0123456789.eE-+*=()\";{} \t\n\\/#INFoperatr\xff";
  // One less than the array's size leaves out the terminating null. Null and other bytes still
  // turn up, since about one character in five is drawn from all 256 values.
  int const nAlpha = static_cast<int>(sizeof alphabet) - 1;
  for (int iter = 0; iter < 4000; ++iter) {
    int const len = static_cast<int>(rng() % 20);
    std::string s;
    for (int i = 0; i < len; ++i)
      s += (rng() % 5 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % nAlpha];
    Tokens t(s, rng() % 2 ? CommentInfo::LangC : CommentInfo::LangNone);
    int tokens = 0;
    // A parse error is a valid outcome and merely ends this text; what must not happen is a read
    // past the end or a loop without progress.
    try {
      t.NextToken();
      while (t.kind != orv::TokEnd) {
        int const before = t.cursor;
        // Mixes the number readers with plain NextToken, which gets half of the draws, so readers
        // also meet tokens they must reject.
        switch (rng() % 4) {
          case 0: {
            double d;
            t >> d;
            break;
          }
          case 1: {
            int i;
            t >> i;
            break;
          }
          default:
            t.NextToken();
            break;
        }
        // Every token consumes at least one character.
        ASSERT_TRUE(t.cursor > before || t.kind == orv::TokEnd);
        ASSERT_LE(++tokens, len + 1);
      }
    } catch (ErrorX const&) {
    }
    // Also reached after an error, so a throwing reader may not leave the cursor past the end
    // either.
    ASSERT_LE(t.cursor, t.text.length);
  }
}

}  // namespace
