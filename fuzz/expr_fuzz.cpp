// Fuzz target "expr": the expression evaluator of <orv/textformats/expr.h>.
//
// Input: the expression text.
//
// An independent evaluator of the documented grammar (on the tokens of a TokenParser set up as
// the evaluator's own: "(", ")", "^", "*", "/", "+", "-", numbers):
//   sum     := product (("+" | "-") product)*
//   product := power (("*" | "/") power)*
//   power   := signed ["^" power]     (from the right)
//   signed  := ["-"] primary          (one minus, on the primary alone: -2 ^ 2 is 4)
//   primary := number | "(" sum ")"
// Properties: ExprParser::EvalDouble fails (with a located ErrorX) exactly when this grammar
// refuses the text or the tokenizer fails, and otherwise gives the same double (a NaN for a NaN);
// the free EvalDouble, EvalInt (halves to even, false outside the int range) and EvalFloat agree
// with it.
#include <orv/textformats/expr.h>

#include "fuzz_support.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

struct Tok {
  enum { Number, Op, Other, End } kind;
  double value;
  char op;
};

class Oracle {
 public:
  explicit Oracle(std::vector<Tok> const& t) : m_t(t) {}
  // False on a syntax error; deep marks a text too deeply nested to follow here.
  bool Eval(double& v) {
    if (!Sum(v)) return false;
    return m_t[m_i].kind == Tok::End;
  }
  bool deep = false;

 private:
  bool IsOp(char c) const { return m_t[m_i].kind == Tok::Op && m_t[m_i].op == c; }
  bool Sum(double& v) {
    if (!Product(v)) return false;
    while (IsOp('+') || IsOp('-')) {
      char c = m_t[m_i++].op;
      double r;
      if (!Product(r)) return false;
      v = c == '+' ? v + r : v - r;
    }
    return true;
  }
  bool Product(double& v) {
    if (!Power(v)) return false;
    while (IsOp('*') || IsOp('/')) {
      char c = m_t[m_i++].op;
      double r;
      if (!Power(r)) return false;
      v = c == '*' ? v * r : v / r;
    }
    return true;
  }
  bool Power(double& v) {
    if (!Signed(v)) return false;
    if (IsOp('^')) {
      ++m_i;
      double e;
      if (!Power(e)) return false;
      v = std::pow(v, e);
    }
    return true;
  }
  bool Signed(double& v) {
    bool minus = IsOp('-');
    if (minus) ++m_i;
    if (!Primary(v)) return false;
    if (minus) v = -v;
    return true;
  }
  bool Primary(double& v) {
    if (m_t[m_i].kind == Tok::Number) {
      v = m_t[m_i++].value;
      return true;
    }
    if (!IsOp('(')) return false;
    ++m_i;
    if (++m_depth > 2000) {
      deep = true;
      return false;
    }
    bool ok = Sum(v) && IsOp(')');
    --m_depth;
    if (ok) ++m_i;
    return ok;
  }

  std::vector<Tok> const& m_t;
  size_t m_i = 0;
  int m_depth = 0;
};

// The tokens of the text; false when the tokenizer fails.
bool Tokens(orv::strptr text, std::vector<Tok>& out) {
  orv::TokenParser tp;
  char const* names[] = {"(", ")", "^", "*", "/", "+", "-"};
  orv::cstring list[7];
  for (int i = 0; i < 7; ++i) list[i] = names[i];
  tp.SetOps(orv::aryptr<orv::cstring>(list, 7), orv::aryptr<int>());
  tp.opKeyword = orv::cstring();
  tp.Set(text, 0);
  try {
    for (;;) {
      tp.NextToken();
      Tok t{Tok::Other, 0.0, 0};
      if (tp.kind == orv::TokEnd) {
        t.kind = Tok::End;
        out.push_back(t);
        return true;
      }
      if (tp.kind & orv::TokNumber) {
        t.kind = Tok::Number;
        t.value = tp.number;
      } else if (tp.kind == orv::TokOperator) {
        t.kind = Tok::Op;
        t.op = tp.tokText.chars[0];
      }
      out.push_back(t);
    }
  } catch (orv::ErrorX const&) {
    return false;
  }
}

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ExactBuffer buf(reinterpret_cast<char const*>(data), size);
  orv::strptr text(buf.chars(), static_cast<int>(size));

  bool ok = true;
  double v = 0;
  ExprParser p;
  try {
    v = p.EvalDouble(text);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const& e) {
    FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
    ok = false;
  }

  std::vector<Tok> tokens;
  if (Tokens(text, tokens)) {
    Oracle o(tokens);
    double want = 0;
    bool wantOk = o.Eval(want);
    if (!o.deep) {
      FUZZ_CHECK_MSG(ok == wantOk,
                     std::string("evaluator ") + (ok ? "accepts" : "refuses") + " the text");
      if (ok)
        FUZZ_CHECK_MSG(SameDouble(v, want),
                       "value " + std::to_string(v) + " expected " + std::to_string(want));
    }
  } else {
    FUZZ_CHECK(!ok);
  }

  double d = 12345;
  FUZZ_CHECK(EvalDouble(text, d) == (ok && size > 0));
  if (ok && size > 0) FUZZ_CHECK(SameDouble(d, v));
  int i = 777;
  bool intOk = EvalInt(text, i);
  if (!ok || size == 0) {
    FUZZ_CHECK(!intOk && i == 777);
  } else {
    double r = std::nearbyint(v);  // the default rounding mode: halves to even
    bool fits = r >= -2147483648.0 && r <= 2147483647.0;
    FUZZ_CHECK(intOk == fits);
    if (fits) FUZZ_CHECK(i == static_cast<int>(r));
  }
  float f = 1.5f;
  bool floatOk = EvalFloat(text, f);
  FUZZ_CHECK(floatOk == (ok && size > 0));
  if (floatOk && !std::isnan(v)) {
    double const overflow = 0x1.ffffffp127;
    float want = std::isfinite(v) && std::fabs(v) >= overflow
                     ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(v))
                     : static_cast<float>(v);
    FUZZ_CHECK(std::memcmp(&f, &want, sizeof f) == 0);
  }
  return 0;
}
