#include <orv/textformats/expr.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/tary.h>

#include <cmath>
#include <limits>

namespace {

// Operator ids given to the tokenizer.
enum OpId { kOpen = 0, kClose, kPow, kMul, kDiv, kAdd, kSub };

double OpPow(double a, double b) { return std::pow(a, b); }
double OpMul(double a, double b) { return a * b; }
double OpDiv(double a, double b) { return a / b; }
double OpAdd(double a, double b) { return a + b; }
double OpSub(double a, double b) { return a - b; }

// Round half to even without depending on the floating-point unit's rounding mode.
double RoundHalfEven(double d) {
  double r = std::floor(d);
  double const frac = d - r;  // exact
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

}  // namespace

ExprParser::ExprParser() : topLimit(5), ops(true) {
  static char const* const names[] = {"(", ")", "^", "*", "/", "+", "-"};
  orv::cstring opNameList[7];
  int ids[7];
  for (int i = 0; i < 7; ++i) {
    opNameList[i] = names[i];
    ids[i] = i;
  }
  SetOps(orv::aryptr<orv::cstring>(opNameList, 7), orv::aryptr<int>(ids, 7));
  comments.SetLanguage(orv::CommentInfo::LangNone);
  // Names are syntax errors: the tokenizer's "operator" keyword form is not wanted here.
  opKeyword = orv::cstring();
  ops.Add("^", ExprOp{1, true, &OpPow});
  ops.Add("*", ExprOp{3, false, &OpMul});
  ops.Add("/", ExprOp{3, false, &OpDiv});
  ops.Add("+", ExprOp{4, false, &OpAdd});
  ops.Add("-", ExprOp{4, false, &OpSub});
}

ExprParser::~ExprParser() = default;

double ExprParser::EvalDouble(orv::strptr source) {
  Set(source, 0);
  NextToken();

  // Precedence climbing with an explicit stack. A Binary frame is one level of the climb (its
  // limit, the value so far, the operator waiting for its right operand); Negate and Paren
  // frames wait for the operand they apply to.
  enum Kind { Binary, Negate, Paren };
  struct Frame {
    Kind kind;
    int limit;
    double lhs;
    ExprOp const* op;
  };
  orv::TAry<Frame> stack;
  auto isOp = [this](int id) { return (kind & orv::TokOperator) && opId == id; };

  enum State { StartBinary, Primary, Reduce };
  State state = StartBinary;
  int limit = topLimit;
  bool allowMinus = true;
  double v = 0.0;
  for (;;) {
    switch (state) {
      case StartBinary:
        stack.Add(Frame{Binary, limit, 0.0, nullptr});
        state = Primary;
        break;
      case Primary:
        if (isOp(kSub)) {
          // The minus applies to the primary alone, before any operator sees it: -2 ^ 2 is
          // (-2) ^ 2.
          if (!allowMinus) ThrowAt(tokStart, "Syntax error");
          NextToken();
          stack.Add(Frame{Negate, 0, 0.0, nullptr});
          allowMinus = false;  // one minus per primary
          break;
        }
        allowMinus = true;
        if (isOp(kOpen)) {
          NextToken();
          stack.Add(Frame{Paren, 0, 0.0, nullptr});
          limit = topLimit;
          state = StartBinary;
          break;
        }
        if (!(kind & orv::TokNumber)) ThrowAt(tokStart, "Syntax error");
        v = number;
        NextToken();
        state = Reduce;
        break;
      case Reduce: {
        // v is the value of the construct just finished; hand it to the frame below.
        Frame& f = stack.data[stack.count - 1];
        if (f.kind == Negate) {
          v = -v;
          --stack.count;
          break;
        }
        if (f.kind == Paren) {
          if (!isOp(kClose)) ThrowAt(tokStart, ") expected");
          NextToken();
          --stack.count;
          break;
        }
        f.lhs = f.op ? f.op->func(f.lhs, v) : v;
        f.op = nullptr;
        ExprOp const* op = (kind & orv::TokOperator) ? ops.Find(tokText) : nullptr;
        if (op && op->precedence < f.limit) {
          NextToken();
          f.op = op;
          limit = op->rightAssoc ? op->precedence + 1 : op->precedence;
          allowMinus = true;
          state = StartBinary;
          break;
        }
        v = f.lhs;
        --stack.count;
        if (stack.count == 0) {
          if (!(kind & orv::TokEnd)) ThrowAt(tokStart, "Syntax error");
          return v;
        }
        break;
      }
    }
  }
}

bool EvalDouble(orv::strptr const& text, double& out) {
  if (text.length == 0) return false;
  try {
    ExprParser p;
    out = p.EvalDouble(text);
    return true;
  } catch (orv::ErrorX const&) {
    return false;
  }
}

bool EvalInt(orv::strptr const& text, int& out) {
  double d;
  if (!::EvalDouble(text, d)) return false;
  double const r = RoundHalfEven(d);
  // NaN fails both comparisons; infinities and values beyond the int range fail one.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  out = static_cast<int>(r);
  return true;
}

bool EvalFloat(orv::strptr const& text, float& out) {
  double d;
  if (!::EvalDouble(text, d)) return false;
  // Values that round beyond the largest float become an infinity (the conversion itself is
  // undefined there).
  double const overflow = 0x1.ffffffp127;
  if (std::isfinite(d) && std::fabs(d) >= overflow) {
    out = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
  } else {
    out = static_cast<float>(d);
  }
  return true;
}
