#include <orv/core/tokenparser.h>

#include <orv/core/errorx.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace orv {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The current token is the minus sign: an operator token (not a string or a keyword name) whose
// text is "-".
bool IsMinusToken(TokenParser const& tp) {
  return tp.kind == TokOperator && tp.tokText.length == 1 && tp.tokText.chars[0] == '-';
}

// Identifier tokens that the number readers take as the C library's infinity and NaN forms.
bool SpecialValueToken(TokenParser const& tp, double& value) {
  if (tp.kind != TokIdent) return false;
  strptr t = tp.tokText;
  if (t.CompareNoCase("inf") == 0 || t.CompareNoCase("infinity") == 0) {
    value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (t.CompareNoCase("nan") == 0) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// Rounds to float as IEEE conversion does, with values beyond the float range (which C++ leaves
// undefined) giving an infinity.
float ToFloat(double v) {
  // Halfway between FLT_MAX and the next power of two: from there on, rounding gives infinity.
  double const limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  if (std::isfinite(v) && std::fabs(v) >= limit)
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// The nearest int to v, halves to even; false with INT_MIN when v is outside the int range or
// not a number.
bool NearestInt(double v, int& out) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
    out = std::numeric_limits<int>::min();
    return false;
  }
  double f = std::floor(v);
  double d = v - f;
  if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  out = static_cast<int>(f);
  return true;
}

// Optional minus, then a number token (or an infinity or NaN identifier); the value is stored
// and the next token loaded. With asFloat, the value is also stored rounded to float from the
// token's text (the token's double would round a second time).
void ReadTokenNumber(TokenParser& tp, double& value, float* asFloat = nullptr) {
  bool minus = false;
  if (IsMinusToken(tp)) {
    tp.NextToken();
    minus = true;
  }
  double v;
  if (!(tp.kind & TokNumber)) {
    if (!SpecialValueToken(tp, v)) tp.ThrowAt(tp.tokStart, "Number expected");
    if (asFloat) *asFloat = ToFloat(minus ? -v : v);
  } else {
    v = tp.number;
    if (asFloat) {
      // The token read again from its start; it read without error the first time.
      int const end = tp.cursor;
      tp.cursor = tp.tokStart;
      bool isInt;
      float const f = tp.ParseFloatChecked(isInt, false);
      tp.cursor = end;
      *asFloat = minus ? -f : f;
    }
  }
  value = minus ? -v : v;
  tp.NextToken();
}

}  // namespace

TokenParser::TokenParser()
    : tokStart(0),
      kind(0),
      number(0.0),
      integer(0),
      tokText(),
      opId(-1),
      caseSensitive(true),
      opKeyword("operator"),
      integerForm(false) {}

TokenParser::~TokenParser() = default;

void TokenParser::NextToken() {
  SkipWs();
  tokStart = cursor;
  opId = -1;
  kind = 0;
  tokText = strptr();
  integerForm = false;
  int const len = text.length;
  if (cursor >= len) {
    kind = TokEnd;
    return;
  }
  char const c = text.chars[cursor];
  if (IdentStartQ(c)) {
    int const start = cursor;
    ++cursor;
    while (cursor < len && IdentCharQ(text.chars[cursor])) ++cursor;
    tokText = strptr(text.chars + start, cursor - start);
    if (opKeyword.GetLength() > 0) {
      strptr kw(opKeyword);
      bool const isKeyword = caseSensitive ? tokText == kw : tokText.CompareNoCase(kw) == 0;
      if (isKeyword) {
        kind = TokOperator | TokIdent;
        SkipWs();
        tokText = ParseOpName(&opId);
        return;
      }
    }
    kind = TokIdent;
    return;
  }
  // The parser's own separator starts a fraction, so that ",5" is a number where ',' is the
  // separator.
  if (IsDigit(c) ||
      (c == decimalSeparator && cursor + 1 < len && IsDigit(text.chars[cursor + 1]))) {
    bool isInt = false;
    // Integers of any size are number tokens; only the int reader refuses those beyond int.
    number = ParseNumberChecked(isInt, false, false);
    kind = TokNumber;
    if (isInt) {
      integerForm = true;
      if (number <= 2147483647.0) {
        kind |= TokInteger;
        integer = static_cast<int>(number);
      }
    }
    return;
  }
  if (c == quotes.open) {
    kind = TokString;
    literals.Add(cstring());
    int const entry = literals.count - 1;
    do {
      ParseStringAppend(literals[entry]);
      SkipWs();
    } while (cursor < len && text.chars[cursor] == quotes.open);
    tokText = strptr(literals[entry]);
    return;
  }
  kind = TokOperator;
  tokText = ParseOpName(&opId);
}

bool TokenParser::PeekToken(char c) const {
  if (tokText.length != 1) return false;
  char t = tokText.chars[0];
  return caseSensitive ? t == c : LowerAscii(t) == LowerAscii(c);
}

TokenParser& operator>>(TokenParser& tp, double& value) {
  ReadTokenNumber(tp, value);
  return tp;
}

TokenParser& operator>>(TokenParser& tp, float& value) {
  double v;
  float f;
  ReadTokenNumber(tp, v, &f);
  value = f;
  return tp;
}

TokenParser& operator>>(TokenParser& tp, int& value) {
  bool minus = false;
  if (IsMinusToken(tp)) {
    tp.NextToken();
    minus = true;
  }
  if (tp.kind & TokInteger) {
    value = minus ? -tp.integer : tp.integer;
  } else if ((tp.kind & TokNumber) && tp.integerForm) {
    // Too large for TokInteger; only -2147483648 still fits.
    if (!(minus && tp.number == 2147483648.0)) tp.ThrowAt(tp.tokStart, "Integer out of range ");
    value = std::numeric_limits<int>::min();
  } else {
    tp.ThrowAt(tp.tokStart, "Integer expected");
  }
  tp.NextToken();
  return tp;
}

strptr ReadIdent(TokenParser& tp) {
  if (!(tp.kind & TokIdent)) tp.ThrowAt(tp.tokStart, "Identifier expected");
  strptr r = tp.tokText;
  tp.NextToken();
  return r;
}

strptr ReadString(TokenParser& tp) {
  if (!(tp.kind & TokString)) tp.ThrowAt(tp.tokStart, "String expected");
  strptr r = tp.tokText;
  tp.NextToken();
  return r;
}

ParserBase& operator>>(ParserBase& p, double& value) {
  p.SkipWs();
  bool isInt;
  value = p.ParseNumberChecked(isInt, false, false);
  return p;
}

ParserBase& operator>>(ParserBase& p, float& value) {
  p.SkipWs();
  bool isInt;
  value = p.ParseFloatChecked(isInt, false);
  return p;
}

ParserBase& operator>>(ParserBase& p, int& value) {
  p.SkipWs();
  bool isInt;
  double v = p.ParseNumber(isInt, false);
  int r;
  bool const fits = NearestInt(v, r);
  value = r;
  if (!fits || static_cast<double>(r) != v) p.ThrowAt(p.cursor, "Integer expected");
  return p;
}

ParserBase& operator>>(ParserBase& p, strptr const& lit) {
  p.SkipWs();
  if (!p.SkipStr(lit, true)) {
    cstring msg(lit);
    msg << " expected";
    p.ThrowAt(p.cursor, msg);
  }
  return p;
}

ParserBase& operator>>(ParserBase& p, ReadStringArray& out) {
  out.Flush();
  p.SkipWs();
  if (!p.SkipChar('{')) p.ThrowAt(p.cursor, "{ expected");
  for (;;) {
    p.SkipWs();
    if (p.SkipChar('}')) break;
    p.SkipWs();
    cstring s;
    p.ParseString(s);
    out.Add(s);
    p.SkipWs();
    p.SkipChar(',');
  }
  return p;
}

}  // namespace orv
