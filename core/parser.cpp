#include <orv/core/parser.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/sort.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <charconv>

namespace orv {
namespace {

// The byte at p as the signed char that CharSet membership expects.
inline char ByteAt(strptr const& t, int p) { return t.chars[p]; }
inline unsigned char UByteAt(strptr const& t, int p) {
  return static_cast<unsigned char>(t.chars[p]);
}
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Case-sensitive match of s at position p (enough characters must be left): bytes over s's
// length, a NUL held by both at the same place ending the comparison early.
bool MatchAt(strptr const& t, int p, strptr const& s, bool caseSensitive) {
  if (t.length - p < s.length) return false;
  if (!caseSensitive) return strptr(t.chars + p, s.length).CompareNoCase(s) == 0;
  for (int i = 0; i < s.length; ++i) {
    char a = t.chars[p + i];
    if (a != s.chars[i]) return false;
    if (a == '\0') return true;
  }
  return true;
}

int DecimalDigits(int v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// Value of a decimal number that std::from_chars reported out of range: an infinity when its
// magnitude is above the double range, else 0. digits/point/exponent as scanned.
double OutOfRangeValue(strptr mant, char sep, long long exponent) {
  // Decimal magnitude: position of the first non-zero digit relative to the separator.
  long long mag = 0;
  bool seenSep = false, seenNonZero = false;
  long long intDigits = 0, leadingFracZeros = 0;
  for (int i = 0; i < mant.length && !seenNonZero; ++i) {
    char c = mant.chars[i];
    if (c == sep) {
      seenSep = true;
      continue;
    }
    if (c != '0') {
      seenNonZero = true;
      if (!seenSep) {
        // Count the integer digits from here to the separator.
        for (int j = i; j < mant.length && mant.chars[j] != sep; ++j) ++intDigits;
      }
      break;
    }
    if (seenSep) ++leadingFracZeros;
  }
  if (!seenNonZero) return 0.0;
  mag = (intDigits > 0 ? intDigits : -leadingFracZeros) + exponent;
  return mag > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Correctly rounded value (double or float, each rounded once from the text) of the decimal
// text [first, last) in the form digits [sep digits] [(e|E) [+|-] digits], with at least one
// mantissa digit.
template <class T>
T DecimalValue(strptr num, char sep, int mantLen, long long exponent) {
  T v = 0;
  std::from_chars_result r;
  if (sep == '.') {
    r = std::from_chars(num.chars, num.chars + num.length, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == num.chars + num.length) return v;
  } else {
    // Another separator: read a copy with '.' in its place.
    cstring copy(num);
    char* p = copy.GetBuffer(num.length);
    for (int i = 0; i < mantLen; ++i)
      if (p[i] == sep) p[i] = '.';
    copy.ReleaseBuffer(num.length);
    r = std::from_chars(copy.GetChars(), copy.GetChars() + num.length, v,
                        std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == copy.GetChars() + num.length) return v;
  }
  if (r.ec == std::errc::result_out_of_range)
    return static_cast<T>(OutOfRangeValue(strptr(num.chars, mantLen), sep, exponent));
  // Not expected for text the scanner accepted; fall back to plain accumulation.
  double d = 0.0;
  double frac = 0.0, scale = 1.0;
  bool inFrac = false;
  for (int i = 0; i < mantLen; ++i) {
    char c = num.chars[i];
    if (c == sep) {
      inFrac = true;
    } else if (!inFrac) {
      d = d * 10 + (c - '0');
    } else if (scale < 1e300) {
      frac = frac * 10 + (c - '0');
      scale *= 10;
    }
  }
  d += frac / scale;
  return static_cast<T>(d == 0.0 ? 0.0 : d * std::pow(10.0, static_cast<double>(exponent)));
}

// A double that is a special value or an exact integer, as a float: an infinity beyond the
// float range (where the plain conversion is undefined).
float SpecialToFloat(double v) {
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// True when the text at p is word (ASCII case ignored) not followed by an identifier character.
bool MatchWordNoCase(strptr const& t, int p, char const* word) {
  int n = static_cast<int>(std::strlen(word));
  if (t.length - p < n) return false;
  if (strptr(t.chars + p, n).CompareNoCase(strptr(word, n)) != 0) return false;
  return p + n == t.length || !IdentCharQ(t.chars[p + n]);
}

}  // namespace

// ---- CommentInfo

CommentInfo::CommentInfo() : nested(false) { SetLanguage(LangC); }

void CommentInfo::SetLanguage(Language lang) {
  switch (lang) {
    case LangC:
      line = strptr("//", 2);
      blockStart = strptr("/*", 2);
      blockEnd = strptr("*/", 2);
      nested = false;
      break;
    case LangHash:
      line = strptr("#", 1);
      blockStart = strptr();
      blockEnd = strptr();
      nested = false;
      break;
    case LangMarkup:
      line = strptr();
      blockStart = strptr("<!--", 4);
      blockEnd = strptr("-->", 3);
      nested = false;
      break;
    case LangNone:
    default:
      line = strptr();
      blockStart = strptr();
      blockEnd = strptr();
      break;
  }
}

// ---- LineNumbers

LineNumbers::LineNumbers() : valid(false) {}

void LineNumbers::Set(strptr const& t) {
  text = t;
  valid = false;
}

void LineNumbers::Validate() const {
  if (valid) return;
  starts.Flush();
  starts.Add(0);
  for (int p = 0; p < text.length; ++p) {
    char c = text.chars[p];
    if (c == '\r') {
      if (p + 1 < text.length && text.chars[p + 1] == '\n') ++p;
      starts.Add(p + 1);
    } else if (c == '\n') {
      starts.Add(p + 1);
    }
  }
  valid = true;
}

int LineNumbers::GetLineNumber(int pos) const {
  Validate();
  int lo = 0, hi = starts.count;
  while (hi > lo + 1) {
    int mid = (lo + hi) / 2;
    if (starts[mid] > pos)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

strptr LineNumbers::GetLine(int line) const {
  Validate();
  if (line < 0 || line >= starts.count) return strptr();
  int b = starts[line];
  int e = line + 1 < starts.count ? starts[line + 1] : text.length;
  return strptr(text.chars + b, e - b).TrimmedRight();
}

int LineNumbers::GetLineCount() const {
  Validate();
  return starts.count;
}

int GetLineNumber(strptr const& text, int pos) {
  if (pos < 0 || pos > text.length) return 0;
  int n = 0;
  for (int p = 0; p < pos; ++p) {
    char c = text.chars[p];
    if (c == '\r') {
      ++n;
      if (p + 1 < text.length && text.chars[p + 1] == '\n') ++p;
    } else if (c == '\n') {
      ++n;
    }
  }
  return n;
}

// ---- ParserBase: construction and cursor

ParserBase::ParserBase() { InternalCtor(); }

ParserBase::~ParserBase() = default;

void ParserBase::InternalCtor() {
  white = WhiteCharQ;
  caretErrors = true;
  decimalSeparator = '.';
  cursor = 0;
  comments.SetLanguage(CommentInfo::LangNone);
}

void ParserBase::Set(strptr t, int pos) {
  ORV_ASSERT(pos >= 0 && pos <= t.length);
  text = t;
  cursor = pos < 0 ? 0 : (pos > t.length ? t.length : pos);
  lines.Set(t);
}

strptr ParserBase::SkipWs() {
  int const start = cursor;
  int const len = text.length;
  CommentInfo const& ci = comments;
  bool const blocks = ci.blockStart.length > 0 && ci.blockEnd.length > 0;
  bool const lineComments = ci.line.length > 0;
  int depth = 0;
  while (cursor < len) {
    char c = ByteAt(text, cursor);
    if (white(c)) {
      ++cursor;
      continue;
    }
    if (!blocks && !lineComments) break;
    if (blocks && (ci.nested || depth == 0) && MatchAt(text, cursor, ci.blockStart, true)) {
      cursor += ci.blockStart.length;
      ++depth;
      continue;
    }
    if (blocks && MatchAt(text, cursor, ci.blockEnd, true)) {
      cursor += ci.blockEnd.length;
      if (--depth < 0) ThrowAt(cursor, "Comment terminator found where no comment exists");
      continue;
    }
    if (depth > 0) {
      ++cursor;
      continue;
    }
    if (lineComments && MatchAt(text, cursor, ci.line, true)) {
      // The line end itself stays: it is white space unless in line mode, where the caller
      // must see it.
      cursor += ci.line.length;
      while (cursor < len && !IsLineEnd(ByteAt(text, cursor))) ++cursor;
      continue;
    }
    break;
  }
  return strptr(text.chars + start, cursor - start);
}

void ParserBase::SetLineMode(bool on) {
  if (on)
    white.Set(strptr(" \t", 2));
  else
    white = WhiteCharQ;
}

int ParserBase::PeekChar() const {
  return cursor < text.length ? static_cast<int>(UByteAt(text, cursor)) : -1;
}

bool ParserBase::SkipChar(char c) {
  if (cursor < text.length && ByteAt(text, cursor) == c) {
    ++cursor;
    return true;
  }
  return false;
}

bool ParserBase::PeekStr(strptr s, bool caseSensitive) const {
  return MatchAt(text, cursor, s, caseSensitive);
}

bool ParserBase::SkipStr(strptr const& s, bool caseSensitive) {
  if (!MatchAt(text, cursor, s, caseSensitive)) return false;
  cursor += s.length;
  return true;
}

bool ParserBase::FindNext(strptr s, bool caseSensitive) {
  int const last = text.length - s.length;
  for (int p = cursor; p <= last; ++p) {
    if (MatchAt(text, p, s, caseSensitive)) {
      cursor = p + s.length;
      return true;
    }
  }
  if (cursor < last + 1) cursor = last + 1;
  return false;
}

// ---- Spans, lines and words

strptr ParserBase::GetIdent() {
  int const start = cursor;
  if (cursor >= text.length || !IdentStartQ(ByteAt(text, cursor)))
    ThrowAt(cursor, "Identifier expected");
  ++cursor;
  while (cursor < text.length && IdentCharQ(ByteAt(text, cursor))) ++cursor;
  return strptr(text.chars + start, cursor - start);
}

strptr ParserBase::GetSequence(CharSet const& set) {
  int const start = cursor;
  while (cursor < text.length && set(ByteAt(text, cursor))) ++cursor;
  return strptr(text.chars + start, cursor - start);
}

strptr ParserBase::GetUpTo(CharSet const& set) {
  int const start = cursor;
  while (cursor < text.length && !set(ByteAt(text, cursor))) ++cursor;
  return strptr(text.chars + start, cursor - start);
}

strptr ParserBase::GetUpTo(strptr term, bool caseSensitive) {
  strptr r = GetUpToExcluding(term, caseSensitive);
  cursor += term.length;
  return r;
}

strptr ParserBase::GetUpToExcluding(strptr term, bool caseSensitive) {
  int const start = cursor;
  int const last = text.length - term.length;
  if (caseSensitive && term.length > 0 && !std::memchr(term.chars, 0, size_t(term.length))) {
    // The same search, a memchr for the first byte at a time (a NUL in the term would change
    // what MatchAt compares).
    char const first = term.chars[0];
    for (int p = cursor; p <= last;) {
      void const* hit = std::memchr(text.chars + p, first, size_t(last - p + 1));
      if (!hit) break;
      p = static_cast<int>(static_cast<char const*>(hit) - text.chars);
      if (std::memcmp(text.chars + p + 1, term.chars + 1, size_t(term.length - 1)) == 0) {
        cursor = p;
        return strptr(text.chars + start, p - start);
      }
      ++p;
    }
    cstring msg("Expected ");
    msg.Add(term);
    throw ErrorX(ErrorStr(last + 1 > cursor ? last + 1 : cursor, msg));
  }
  int p = cursor;
  for (; p <= last; ++p) {
    if (MatchAt(text, p, term, caseSensitive)) {
      cursor = p;
      return strptr(text.chars + start, p - start);
    }
  }
  cstring msg("Expected ");
  msg.Add(term);
  throw ErrorX(ErrorStr(p, msg));
}

strptr ParserBase::GetWord() {
  SkipWs();
  int const start = cursor;
  while (cursor < text.length) {
    char c = ByteAt(text, cursor);
    if (white(c) || IsLineEnd(c)) break;
    ++cursor;
  }
  return strptr(text.chars + start, cursor - start);
}

strptr ParserBase::GetLine() {
  int const start = cursor;
  while (cursor < text.length && !IsLineEnd(ByteAt(text, cursor))) ++cursor;
  strptr r(text.chars + start, cursor - start);
  SkipNewLine();
  return r;
}

strptr ParserBase::GetLineBack() {
  int const old = cursor;
  int p = cursor;
  while (p > 0 && !IsLineEnd(ByteAt(text, p - 1))) --p;
  strptr r(text.chars + p, old - p);
  cursor = p;
  // Step over the line end before the line start, so that the next call reads the previous
  // line (a lone CR included, or the walk back would stop there for good).
  SkipNewLineBack();
  return r;
}

bool ParserBase::PeekNewLine() const {
  return cursor < text.length && IsLineEnd(ByteAt(text, cursor));
}

bool ParserBase::SkipNewLine() {
  if (cursor >= text.length) return false;
  char c = ByteAt(text, cursor);
  if (c == '\r') {
    ++cursor;
    if (cursor < text.length && ByteAt(text, cursor) == '\n') ++cursor;
    return true;
  }
  if (c == '\n') {
    ++cursor;
    return true;
  }
  return false;
}

bool ParserBase::SkipNewLineBack() {
  if (cursor <= 0 || cursor > text.length) return false;
  char c = ByteAt(text, cursor - 1);
  if (c == '\n') {
    --cursor;
    if (cursor > 0 && ByteAt(text, cursor - 1) == '\r') --cursor;
    return true;
  }
  if (c == '\r') {
    --cursor;
    return true;
  }
  return false;
}

bool ParserBase::WsEolQ() {
  for (;;) {
    // The end of the text ends the last line, with or without a line end.
    if (cursor >= text.length) return true;
    char c = ByteAt(text, cursor);
    if (c == '\\') {
      ++cursor;
      SkipNewLine();
      continue;
    }
    if (IsLineEnd(c)) {
      SkipWs();
      return true;
    }
    if (white(c)) {
      ++cursor;
      continue;
    }
    return false;
  }
}

// ---- Strings

void ParserBase::ParseString(cstring& out) {
  out.Flush();
  ParseStringAppend(out);
}

void ParserBase::ParseStringAppend(cstring& out) {
  int const len = text.length;
  if (cursor >= len || ByteAt(text, cursor) != quotes.open) ThrowAt(cursor, "Open quote expected");
  ++cursor;
  int const esc = quotes.escape;
  bool const hasEscape = esc >= 0 && esc <= 255;
  unsigned char const close = static_cast<unsigned char>(quotes.close);
  // Runs of ordinary characters are appended in one piece.
  int run = cursor;
  for (;;) {
    if (cursor >= len) {
      out.Add(text.chars + run, cursor - run);
      ThrowAt(len, "Unexpected end of text");
    }
    unsigned char c = UByteAt(text, cursor);
    if (hasEscape && c == esc) {
      out.Add(text.chars + run, cursor - run);
      ++cursor;
      if (esc == close) {
        // Doubled-quote style: two close quotes stand for one, a single one ends the string.
        if (cursor < len && UByteAt(text, cursor) == close) {
          out.Add(static_cast<char>(close));
          ++cursor;
          run = cursor;
          continue;
        }
        return;
      }
      if (cursor >= len) ThrowAt(len, "Unterminated string");
      char d = ByteAt(text, cursor++);
      switch (d) {
        case 'n':
          out.Add('\n');
          break;
        case 'r':
          out.Add('\r');
          break;
        case 't':
          out.Add('\t');
          break;
        case '\r':
          // An escaped CR LF is one escaped line end.
          out.Add('\r');
          if (cursor < len && ByteAt(text, cursor) == '\n') {
            out.Add('\n');
            ++cursor;
          }
          break;
        default:
          out.Add(d);
          break;
      }
      run = cursor;
      continue;
    }
    if (c == close) {
      out.Add(text.chars + run, cursor - run);
      ++cursor;
      return;
    }
    if (c == '\r' || c == '\n') {
      out.Add(text.chars + run, cursor - run);
      ++cursor;
      ThrowAt(cursor, "End of line encountered while parsing string");
    }
    ++cursor;
  }
}

bool ParserBase::MaybeParseString(cstring& out) {
  SkipWs();
  if (cursor < text.length && ByteAt(text, cursor) == quotes.open) {
    ParseString(out);
    return true;
  }
  return false;
}

// ---- Numbers

int ParserBase::GetDigit() {
  if (cursor >= text.length) ThrowAt(text.length, "Unexpected end of text");
  char c = ByteAt(text, cursor++);
  if (!DigitCharQ(c)) ThrowAt(cursor, "Digit expected");
  return c - '0';
}

double ParserBase::ParseDigits() {
  double v = GetDigit();
  while (cursor < text.length && IsDigit(ByteAt(text, cursor))) v = v * 10 + GetDigit();
  return v;
}

double ParserBase::ParseFraction() {
  int const start = cursor;
  GetDigit();  // the errors of a missing first digit
  while (cursor < text.length && IsDigit(ByteAt(text, cursor))) ++cursor;
  // Correctly rounded, as ParseNumber reads: accumulating digits and powers of ten in doubles
  // rounds twice, and a long run of 9s then comes out above 1.
  cstring num("0.");
  num.Add(text.chars + start, cursor - start);
  double v = 0.0;
  std::from_chars_result const r =
      std::from_chars(num.GetChars(), num.GetChars() + num.GetLength(), v);
  return r.ec == std::errc() ? v : 0.0;  // out of range: below the smallest double
}

int ParserBase::ParseHexDigits() {
  uint32_t v = 0;
  do {
    if (cursor >= text.length) ThrowAt(text.length, "Unexpected end of text");
    char c = ByteAt(text, cursor++);
    if (v >= (1u << 28)) ThrowAt(cursor, "Hexadecimal number too large to fit in 32 bits");
    int d;
    if (!ParseHexChar(c, d)) ThrowAt(cursor, "Error while parsing a hexadecimal number");
    v = v * 16 + static_cast<uint32_t>(d);
  } while (cursor < text.length && HexCharQ(ByteAt(text, cursor)));
  return static_cast<int>(v);
}

double ParserBase::ParseNumber(bool& isInt, bool allowHex) {
  return ParseNumberChecked(isInt, allowHex, true);
}

double ParserBase::ParseNumberChecked(bool& isInt, bool allowHex, bool checkIntRange) {
  return ScanNumber(isInt, allowHex, checkIntRange, nullptr);
}

float ParserBase::ParseFloatChecked(bool& isInt, bool allowHex) {
  float f = 0.0f;
  ScanNumber(isInt, allowHex, false, &f);
  return f;
}

double ParserBase::ScanNumber(bool& isInt, bool allowHex, bool checkIntRange, float* asFloat) {
  // Every value but a decimal one is a special value or an exact integer, which converts to
  // float with one rounding.
  auto special = [asFloat](double v) {
    if (asFloat) *asFloat = SpecialToFloat(v);
    return v;
  };
  int const len = text.length;
  char const sep = decimalSeparator;
  bool const negative = SkipChar('-');
  if (cursor >= len || (!IsDigit(ByteAt(text, cursor)) && ByteAt(text, cursor) != sep)) {
    // The C library's forms of infinity and NaN, as printf writes them.
    double const inf = std::numeric_limits<double>::infinity();
    if (MatchWordNoCase(text, cursor, "infinity") || MatchWordNoCase(text, cursor, "inf")) {
      cursor += MatchWordNoCase(text, cursor, "infinity") ? 8 : 3;
      isInt = false;
      return special(negative ? -inf : inf);
    }
    if (MatchWordNoCase(text, cursor, "nan")) {
      cursor += 3;
      isInt = false;
      return special(
          std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0));
    }
    ThrowAt(cursor, "Number expected");
  }
  if (allowHex && MatchAt(text, cursor, strptr("0x", 2), false)) {
    cursor += 2;
    isInt = true;
    double v = ParseHexDigits();
    return special(negative ? -v : v);
  }
  int const start = cursor;
  double intPart = 0;
  int mantDigits = 0;
  while (cursor < len && IsDigit(ByteAt(text, cursor))) {
    intPart = intPart * 10 + (ByteAt(text, cursor) - '0');
    ++cursor;
    ++mantDigits;
  }
  if (cursor < len && ByteAt(text, cursor) == sep) {
    ++cursor;
    isInt = false;
    if (cursor < len && IsDigit(ByteAt(text, cursor))) {
      while (cursor < len && IsDigit(ByteAt(text, cursor))) {
        ++cursor;
        ++mantDigits;
      }
    } else if (cursor < len && ByteAt(text, cursor) == '#') {
      double v = intPart;
      if (ParseNAN(v, negative)) return special(v);
    }
  } else {
    isInt = true;
  }
  int const mantEnd = cursor;
  long long exponent = 0;
  if (cursor < len && (ByteAt(text, cursor) == 'e' || ByteAt(text, cursor) == 'E')) {
    ++cursor;
    isInt = false;
    bool expNeg = false;
    if (cursor < len && ByteAt(text, cursor) == '+')
      ++cursor;
    else if (cursor < len && ByteAt(text, cursor) == '-') {
      ++cursor;
      expNeg = true;
    }
    if (cursor >= len || !IsDigit(ByteAt(text, cursor)))
      ThrowAt(cursor, "Expected exponent while parsing scientific notation");
    while (cursor < len && IsDigit(ByteAt(text, cursor))) {
      if (exponent < 1000000000) exponent = exponent * 10 + (ByteAt(text, cursor) - '0');
      ++cursor;
    }
    if (expNeg) exponent = -exponent;
  }
  // The separator alone (no digit on either side) reads as 0, whatever the exponent.
  strptr const num(text.chars + start, cursor - start);
  if (asFloat) {
    float const f =
        mantDigits == 0 ? 0.0f : DecimalValue<float>(num, sep, mantEnd - start, exponent);
    *asFloat = negative ? -f : f;
    return *asFloat;
  }
  double value = mantDigits == 0 ? 0.0 : DecimalValue<double>(num, sep, mantEnd - start, exponent);
  if (checkIntRange && isInt && value > 4294967295.0) ThrowAt(cursor, "Integer out of range");
  return negative ? -value : value;
}

bool ParserBase::ParseNAN(double& value, bool negative) {
  static struct {
    char const* word;
    int length;
    int kind;
  } const kForms[] = {{"#INF", 4, 1}, {"#IND", 4, 2}, {"#NAN", 4, 3}, {"#QNAN", 5, 3}};
  for (auto const& f : kForms) {
    if (!MatchAt(text, cursor, strptr(f.word, f.length), true)) continue;
    int p = cursor + f.length;
    while (p < text.length && IsDigit(ByteAt(text, p))) ++p;
    HandleNAN(value, negative, f.kind);
    cursor = p;
    return true;
  }
  return false;
}

void ParserBase::HandleNAN(double& value, bool negative, int kind) {
  switch (kind) {
    case 1:
      value = negative ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
      return;
    case 2:
    case 3:
      value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
      return;
    default:
      ThrowAt(cursor, "Not A Number");
  }
}

// ---- Operators and errors

void ParserBase::SetOps(aryptr<cstring> names, aryptr<int> ids) {
  int const n = names.count;
  // A caller's ids array shorter than the names gives -1 for the rest; it is never read past.
  TAry<int> idv;
  idv.SetSize(n);
  for (int i = 0; i < n; ++i) idv[i] = i < ids.count ? ids.data[i] : -1;
  opNames = names;  // may be a view of the table itself
  opIds.Swap(idv);
  if (n < kSortInsertionLimit)
    InsertionCoSort(opNames.data, opNames.data + n, opIds.data, ShorterGreater());
  else
    QuickCoSort(opNames.data, opNames.data + n, kSortBudget, opIds.data, ShorterGreater());
}

strptr ParserBase::ParseOpName(int* id) {
  for (int i = 0; i < opNames.count; ++i) {
    cstring const& name = opNames[i];
    if (name.GetLength() == 0) continue;
    if (MatchAt(text, cursor, name, true)) {
      cursor += name.GetLength();
      if (id) *id = opIds[i];
      return strptr(name);
    }
  }
  if (cursor >= text.length) ThrowAt(text.length, "Unexpected end of text");
  cstring msg("Unexpected character ");
  msg << ByteAt(text, cursor) << '.';
  throw ErrorX(ErrorStr(cursor, msg));
}

cstring ParserBase::ErrorStr(int pos, strptr const& msg) const {
  if (pos < 0) pos = 0;
  if (pos > text.length) pos = text.length;
  // The text field is public: a caller that replaced it without Set leaves the table over the
  // old text, which must not be used to cut lines out of the new one.
  LineNumbers fresh;
  LineNumbers const* table = &lines;
  if (lines.text.chars != text.chars || lines.text.length != text.length) {
    fresh.Set(text);
    table = &fresh;
  }
  int const line = table->GetLineNumber(pos);
  int const lineStart = table->starts[line];
  int const lineEnd = line + 1 < table->starts.count ? table->starts[line + 1] : text.length;
  strptr lineText = strptr(text.chars + lineStart, lineEnd - lineStart).TrimmedRight();
  int const L = line + 1;
  cstring s;
  if (caretErrors) {
    s << "Line " << L << ": " << msg << "\r\n" << L << ": " << lineText << "\r\n";
    PrintNTimes blanks(' ', DecimalDigits(L) + 2 + (pos - lineStart));
    s << blanks << '^';
  } else {
    s << "Line " << L << " Column " << (pos - lineStart + 1) << ": " << msg << "\r\n"
      << L << ": " << lineText;
  }
  return s;
}

void ParserBase::ErrorAt(int pos, strptr const& msg, bool throwIt) const {
  if (throwIt) throw ErrorX(ErrorStr(pos, msg));
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "Parser Error: " << ErrorStr(pos, msg) << "\r\n";
  unlock_log(entry);
}

void ParserBase::ThrowAt(int pos, strptr const& msg) const { throw ErrorX(ErrorStr(pos, msg)); }

}  // namespace orv
