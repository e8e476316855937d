// Arithmetic expressions typed as text, such as "2 * (3 + 4) ^ 2", evaluated to a double while
// they are parsed; nothing is kept between calls. For hosts that let users type numbers as
// formulas.
//
//   double v;
//   if (EvalDouble("2 * (3 + 4) ^ 2", v)) ...    // 98
//   int n;
//   if (EvalInt("7 / 2", n)) ...                  // 4 (halves to even)
//   ExprParser p;
//   double w = p.EvalDouble("1 +");               // throws ErrorX "Line 1: Syntax error ..."
//
// Operators, tightest first: "^" (power, grouping from the right), "*" and "/" (from the left),
// "+" and "-" (from the left); parentheses group. A leading "-" belongs to the number or
// parenthesis right after it, before any operator applies: it negates that primary alone, so
// -2 ^ 2 is (-2) ^ 2 = 4, 2 ^ -3 ^ 2 is 2 ^ ((-3) ^ 2) = 512, -2 ^ 2 ^ 3 is 256, 2 ^ -1 is 0.5,
// 2 * -3 is -6, 1 - 2 - 3 is -4 and 2 ^ 3 ^ 2 is 512 (stored expressions rely on this rule; it
// differs from the usual mathematical reading, where -2 ^ 2 is -4). A primary takes one minus
// sign: "--2" is a syntax error, "-(-2)" is 2. Numbers are decimal: digits with an optional
// fraction and exponent (".5", "1e3"). Arithmetic is IEEE double without checks: 1 / 0 is an
// infinity and 0 / 0 a NaN, neither an error. Evaluation uses an explicit stack, so deeply
// nested parentheses cannot overflow the thread's stack.
//
// ExprParser and the free functions live in the global namespace. A parser belongs to one
// thread; the free functions share nothing and may run on several threads at once.
#ifndef ORV_TEXTFORMATS_EXPR_H
#define ORV_TEXTFORMATS_EXPR_H

#include <orv/config.h>
#include <orv/core/strmap.h>
#include <orv/core/strptr.h>
#include <orv/core/tokenparser.h>

// A binary operator of the table: a smaller precedence binds tighter.
struct ExprOp {
  int precedence;
  bool rightAssoc;
  double (*func)(double, double);
};

class ORV_API ExprParser : public orv::TokenParser {
 public:
  // The operator table "^" (1, right, pow), "*" and "/" (3), "+" and "-" (4); the tokenizer
  // reads "(", ")" and those operators, numbers, and no comments.
  ExprParser();
  ~ExprParser() override;

  // Evaluates text. Throws ErrorX with the located text (line, caret under the column) of
  // "Syntax error" (a misplaced or missing operand or operator, a name, a string, trailing
  // text) or ") expected" at the offending token, or of the tokenizer's own errors (a malformed
  // number, "Unexpected character X.").
  double EvalDouble(orv::strptr text);

  int topLimit;             // one more than the largest precedence: 5
  orv::StrMap<ExprOp> ops;  // case-sensitive: operator name to ExprOp
};

// True with out set to the value; false, out untouched, for an empty text or when evaluation
// throws ErrorX (a syntax error, or MemErrorX).
[[nodiscard]] ORV_API bool EvalDouble(orv::strptr const& text, double& out);
// The value rounded to the nearest int, halves to even (2.5 gives 2, 3.5 gives 4). False, out
// untouched, also when the value is a NaN, an infinity or outside the int range.
[[nodiscard]] ORV_API bool EvalInt(orv::strptr const& text, int& out);
// The value rounded to the nearest float (beyond the float range an infinity of that sign).
[[nodiscard]] ORV_API bool EvalFloat(orv::strptr const& text, float& out);

#endif  // ORV_TEXTFORMATS_EXPR_H
