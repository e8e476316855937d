/*
 * Checks an arithmetic evaluator through its two faces: the parser object, which returns the value
 * or throws an ErrorX with a line and caret position, and the free functions, which return false
 * on a bad text and leave the output variable alone. Most tests run a table of texts through one
 * loop, with a preset in the output variable so that a missing or unwanted store shows. The
 * integer and float forms add their own range and rounding rules, and the last test feeds nesting
 * deep enough to exhaust a recursive parser.
 */
#include <orv/core/errorx.h>
#include <orv/textformats/expr.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Powers group from the right and a minus binds tighter than any operator: "2 ^ -3 ^ 2" is 2 ^
// ((-3) ^ 2) = 2 ^ 9 = 512, and "3 - -2 ^ 2" is 3 - 4 = -1.
TEST(Expr, Values) {
  struct Case {
    char const* text;
    double value;
  } const cases[] = {
      {"1 - 2 - 3", -4},
      {"2 * 3 + 4", 10},
      {"2 + 3 * 4", 14},
      {"8 / 4 / 2", 1},
      {"2 ^ 3 ^ 2", 512},
      {"(1 + 2) * 3", 9},
      {"2 * (3 + 4) ^ 2", 98},
      {"-2 ^ 2", 4},  // the minus belongs to the primary
      {"2 ^ -1", 0.5},
      {"2 * -3", -6},
      {"-(2 + 1)", -3},
      {"-(-2)", 2},
      {"1 - -2", 3},
      {"-2 * 3", -6},
      {"-2 ^ 2 ^ 3", 256},
      {"2 ^ -3 ^ 2", 512},
      {"-(2) ^ 2", 4},
      {"-2 ^ 3", -8},
      {"-2 * 3 ^ 2", -18},
      {"3 - -2 ^ 2", -1},
      {".5", 0.5},
      {"1e3", 1000},
      {"2.5e-1 * 4", 1},
      {"  7  ", 7},
      {"\t(\n1\r\n)\t", 1},
      {"10000000000 / 10", 1e9},
      {"((((((1))))))", 1},
      {"3-1", 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -999;
    ASSERT_TRUE(EvalDouble(c.text, v));
    EXPECT_DOUBLE_EQ(v, c.value);
    ExprParser p;
    EXPECT_DOUBLE_EQ(p.EvalDouble(c.text), c.value);
  }
}

TEST(Expr, IeeeResultsAreNoErrors) {
  double v;
  ASSERT_TRUE(EvalDouble("1 / 0", v));
  EXPECT_EQ(v, std::numeric_limits<double>::infinity());
  ASSERT_TRUE(EvalDouble("0 / 0", v));
  EXPECT_TRUE(std::isnan(v));
  ASSERT_TRUE(EvalDouble("(-8) ^ 0.5", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(Expr, Errors) {
  struct Case {
    char const* text;
    char const* message;
    int column;
  } const cases[] = {
      {"--2", "Syntax error", 1},   {"(1 + 2", ") expected", 6},
      {"2 3", "Syntax error", 2},   {"2 *", "Syntax error", 3},
      {"x", "Syntax error", 0},     {"2 + pi", "Syntax error", 4},
      {"\"+\"", "Syntax error", 0}, {"1 \"+\" 2", "Syntax error", 2},
      {"()", "Syntax error", 1},    {"1 )", "Syntax error", 2},
      {"", "Syntax error", 0},      {"2 $ 3", "Unexpected character $.", 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    ExprParser p;
    try {
      p.EvalDouble(c.text);
      ADD_FAILURE() << "no error";
    } catch (orv::ErrorX const& e) {
      std::string m(e.message.GetChars());
      EXPECT_EQ(m.substr(0, m.find("\r\n")), std::string("Line 1: ") + c.message);
      // The last line of the message ends in the caret, after a 3 character prefix and one
      // character for each column. For column 6 it is 3 + 6 + 1 = 10 long, and 10 - 1 - 3 gives 6
      // back.
      size_t caretLine = m.rfind("\r\n") + 2;
      EXPECT_EQ(int(m.size() - caretLine) - 1 - 3, c.column);
    }
    double v = 123;
    EXPECT_FALSE(EvalDouble(c.text, v));
    EXPECT_EQ(v, 123);  // untouched
  }
}

TEST(Expr, ParserIsReusable) {
  ExprParser p;
  EXPECT_EQ(p.EvalDouble("1+1"), 2);
  EXPECT_THROW(p.EvalDouble("1+"), orv::ErrorX);
  EXPECT_EQ(p.EvalDouble("2*2"), 4);
  // The field must hold the same value after a parse that threw halfway, or the next text would
  // start from a changed limit.
  EXPECT_EQ(p.topLimit, 5);
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4. The range is checked after
// rounding, so 2147483647.5 becomes 2147483648 and fails.
TEST(Expr, EvalInt) {
  struct Case {
    char const* text;
    bool ok;
    int value;
  } const cases[] = {
      {"2.5", true, 2},
      {"3.5", true, 4},
      {"-2.5", true, -2},
      {"7 / 2", true, 4},
      {"-0.4", true, 0},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483647.5", false, 0},
      {"2147483648", false, 0},
      {"1e10", false, 0},
      {"1 / 0", false, 0},
      {"0 / 0", false, 0},
      {"", false, 0},
      {"x", false, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    int v = 77;
    EXPECT_EQ(EvalInt(c.text, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : 77);
  }
}

TEST(Expr, EvalFloat) {
  float f = 0;
  ASSERT_TRUE(EvalFloat("0.1", f));
  EXPECT_EQ(f, 0.1f);
  // Too large for a float is a success with infinity, unlike EvalInt, which refuses values out of
  // range.
  ASSERT_TRUE(EvalFloat("1e300", f));
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  ASSERT_TRUE(EvalFloat("-1e300", f));
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  ASSERT_TRUE(EvalFloat("3.4028235e38", f));
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  f = 5;
  EXPECT_FALSE(EvalFloat("", f));
  EXPECT_EQ(f, 5);
}

// Deep nesting is evaluated on an explicit stack.
orv::strptr View(std::string const& s) { return orv::strptr(s.data(), int(s.size())); }

TEST(Expr, DeepNesting) {
  int const depth = 200000;
  std::string text(depth, '(');
  text += "2";
  text += std::string(depth, ')');
  double v = 0;
  ASSERT_TRUE(EvalDouble(View(text), v));
  EXPECT_EQ(v, 2);
  std::string negs;
  for (int i = 0; i < depth; ++i) negs += "-(";
  negs += "1" + std::string(depth, ')');
  ASSERT_TRUE(EvalDouble(View(negs), v));
  EXPECT_EQ(v, 1);  // an even number of negations
  // Since powers group from the right, no "^" can be worked out before the last operand is read,
  // so all 200000 are pending at once.
  std::string powers;
  for (int i = 0; i < depth; ++i) powers += "1^";
  powers += "1";
  ASSERT_TRUE(EvalDouble(View(powers), v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(EvalDouble(View(std::string(depth, '(')), v));
}

}  // namespace
