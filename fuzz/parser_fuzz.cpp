// Fuzz target "parser": ParserBase of <orv/core/parser.h> with its number reading, and the
// ParserBase readers of <orv/core/tokenparser.h>.
//
// Input: a configuration byte (bits 0-1: comment language; bit 2: nested comments; bit 3: line
// mode; bit 4: caret errors; bit 5: ',' as the decimal separator; bits 6-7: quoting: backslash
// escapes, no escapes, doubled quotes, single quotes), a second one (bit 0: an operator table of
// 20 or more names), a count byte, that many operation bytes (low 5 bits: the operation, high 3
// bits: its parameter), then the text, viewed in place in an exactly sized copy (no terminator).
//
// After every operation the cursor stays inside the text, and a failure is a located ErrorX
// ("Line ..."). Properties: numbers (doubles, and floats read on their own) equal the C library's
// correctly rounded reading (strtod, strtof) of the consumed characters (and the integer flag and
// range error follow the form); quoted strings and braced lists, written back with the quoting
// rules, read back to the same strings; identifiers, words, lines, spans and operators hold what
// their contracts say; both line counts agree with an independent count of the line ends.
#include <orv/core/parser.h>
#include <orv/core/tokenparser.h>

#include "fuzz_support.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using orv::fuzz::ByteReader;
using orv::fuzz::ExactBuffer;

// The length is passed along because the parser's views have no terminator and may hold zero
// bytes; building from the pointer alone would read past a view's end or stop early.
std::string Str(orv::strptr s) { return std::string(s.chars, static_cast<size_t>(s.length)); }
std::string Str(orv::cstring const& s) {
  return std::string(s.GetChars(), static_cast<size_t>(s.GetLength()));
}

bool SameDouble(double a, double b) {
  // NaNs count as equal when their signs agree, whatever their payload. Other values go through
  // memcmp, so 0.0 and -0.0 differ and a lost minus sign is noticed.
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plain ASCII ranges, so the result depends neither on the C locale nor on the signedness of char;
// this keeps the check independent of the parser's own character sets.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchAt(std::string const& t, size_t p, std::string const& s, bool caseSensitive) {
  // A term that would run past the end is no match, so callers may pass positions up to and
  // including the text's size.
  if (p + s.size() > t.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char a = t[p + i], b = s[i];
    if (caseSensitive ? a != b : Lower(a) != Lower(b)) return false;
  }
  return true;
}

// A string in the parser's quoting, or false when the quoting cannot express it.
bool Quote(std::string const& s, orv::QuoteInfo const& q, std::string& out) {
  // An escape of -1 means the quoting has none. The cast below then gives a meaningless character,
  // which is why esc is only used behind hasEscape.
  bool hasEscape = q.escape >= 0 && q.escape <= 255;
  char esc = static_cast<char>(q.escape);
  out.assign(1, q.open);
  for (char c : s) {
    // Escape equal to the closing quote means doubling: a"b becomes "a""b". There is no letter
    // escape in this form, so a string with a line end is given up.
    if (hasEscape && esc == q.close) {
      if (c == '\r' || c == '\n') return false;
      if (c == q.close) out += q.close;
      out += c;
    } else if (hasEscape) {
      // Line ends are written as the escape plus a letter, never raw; the closing quote and the
      // escape itself get the escape in front.
      if (c == '\n') {
        out += esc;
        out += 'n';
      } else if (c == '\r') {
        out += esc;
        out += 'r';
      } else {
        if (c == q.close || c == esc) out += esc;
        out += c;
      }
    } else {
      // Without an escape, nothing can stand for the closing quote or a line end inside the
      // string.
      if (c == q.close || c == '\r' || c == '\n') return false;
      out += c;
    }
  }
  out += q.close;
  return true;
}

// A second parser of the same configuration over a text of its own.
struct Fresh {
  // Copies the settings that reading strings, numbers and lists back depends on, then sets the
  // text. The operator table is not copied, so a check that parses operators here would have to
  // install one first.
  Fresh(orv::ParserBase const& like, std::string const& t) : buf(t.data(), t.size()) {
    p.comments = like.comments;
    p.quotes = like.quotes;
    p.decimalSeparator = like.decimalSeparator;
    p.white = like.white;
    p.Set(orv::strptr(buf.chars(), static_cast<int>(buf.size())), 0);
  }
  // Declared before the parser, which views these characters, so that it is built first and
  // destroyed last.
  ExactBuffer buf;
  orv::ParserBase p;
};

// The consumed characters of a number against the C library.
void CheckNumber(std::string const& text, int start, int end, double value, bool isInt, char sep,
                 bool allowHex, bool checked, bool asFloat) {
  // Recomputes the value from the characters between start and end. The sign is split off first
  // and applied last, so the hexadecimal, '#', word and decimal forms below all see an unsigned
  // body.
  std::string span = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  bool negative = !span.empty() && span[0] == '-';
  std::string body = negative ? span.substr(1) : span;
  FUZZ_CHECK(!body.empty());
  double want;
  if (allowHex && body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    unsigned long long u = std::strtoull(body.c_str() + 2, nullptr, 16);
    FUZZ_CHECK(u <= 0xFFFFFFFFull);
    // Hexadecimal numbers are 32-bit patterns read as signed: 0xFFFFFFFF gives -1, and -0xFFFFFFFF
    // therefore gives 1.
    double v = static_cast<int32_t>(static_cast<uint32_t>(u));
    if (asFloat) v = static_cast<float>(v);
    FUZZ_CHECK(isInt);
    want = negative ? -v : v;
  } else if (body.find('#') != std::string::npos) {
    // Forms such as 1.#INF: "#INF" after the digits must have given an infinity, and other text
    // after the '#' a NaN. strtod does not know these forms, so only class and sign are compared.
    bool inf = body.compare(body.find('#'), 4, "#INF") == 0;
    FUZZ_CHECK(inf ? std::isinf(value) : std::isnan(value));
    FUZZ_CHECK(std::signbit(value) == negative);
    return;
  } else if (IsIdentStart(body[0])) {
    std::string w;
    for (char c : body) w += Lower(c);
    FUZZ_CHECK(w == "inf" || w == "infinity" || w == "nan");
    FUZZ_CHECK(w == "nan" ? std::isnan(value) : std::isinf(value));
    FUZZ_CHECK(std::signbit(value) == negative && !isInt);
    // The word must end where the identifier ends: "infx" must not be read as "inf" with an "x"
    // left over.
    FUZZ_CHECK(end == static_cast<int>(text.size()) ||
               !IsIdentChar(text[static_cast<size_t>(end)]));
    return;
  } else {
    // Scans the decimal form for the integer flag and at the same time rewrites the parser's
    // separator to the '.' that strtod expects. With ',' as the separator, a '.' in the span falls
    // through to the failing check.
    bool digits = false, point = false, expo = false;
    for (char& c : body) {
      if (c >= '0' && c <= '9') {
        if (!expo) digits = true;
      } else if (c == sep && !expo) {
        point = true;
        c = '.';
      } else if (c == 'e' || c == 'E') {
        expo = true;
      } else {
        // Within the body a sign can only belong to the exponent, as in 1e-5.
        FUZZ_CHECK_MSG(expo && (c == '+' || c == '-'), "number text: " + span);
      }
    }
    // Either a separator or an exponent makes a number a non-integer, even when its value is
    // whole: 12 is an integer, 1e3 is not.
    FUZZ_CHECK_MSG(isInt == (!point && !expo), "integer flag of " + span);
    // A float is rounded once from the text, as strtof does (not through the double).
    double v = !digits   ? 0.0
               : asFloat ? static_cast<double>(std::strtof(body.c_str(), nullptr))
                         : std::strtod(body.c_str(), nullptr);
    // Negating afterwards turns "-0" into -0.0, which SameDouble tells apart from 0.0.
    want = negative ? -v : v;
    // In checked mode an integer above 4294967295 should have thrown, so it must not arrive here
    // with a value.
    if (checked) FUZZ_CHECK(!(isInt && v > 4294967295.0));
  }
  FUZZ_CHECK_MSG(SameDouble(value, want), "value of " + span);
}

// Line starts after every CR LF, lone CR and lone LF.
std::vector<int> LineStarts(std::string const& t) {
  std::vector<int> starts{0};
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r') {
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
      starts.push_back(static_cast<int>(i + 1));
    } else if (t[i] == '\n') {
      starts.push_back(static_cast<int>(i + 1));
    }
  }
  return starts;
}

void CheckLines(orv::ParserBase& p, std::string const& text, int pos) {
  std::vector<int> starts = LineStarts(text);
  FUZZ_CHECK(p.lines.GetLineCount() == static_cast<int>(starts.size()));
  int line = 0;
  while (line + 1 < static_cast<int>(starts.size()) && starts[line + 1] <= pos) ++line;
  // The table's number, counted from zero, is the last line starting at or before pos. It can
  // differ from the free count below: in "a\r\nb" at pos 2, between CR and LF, this gives 0, while
  // the free count gives 1 because the line end has already begun.
  FUZZ_CHECK(p.lines.GetLineNumber(pos) == line);
  // The free count: line ends that begin before pos.
  int ends = 0;
  for (size_t i = 0; i < text.size() && static_cast<int>(i) < pos; ++i) {
    if (text[i] == '\r' || text[i] == '\n') ++ends;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  FUZZ_CHECK(orv::GetLineNumber(p.text, pos) == ends);
  orv::strptr l = p.lines.GetLine(line);
  // A line must be a view into the parser's text; an empty one may point anywhere.
  FUZZ_CHECK(l.length == 0 ||
             (l.chars >= p.text.chars && l.chars + l.length <= p.text.chars + p.text.length));
  for (int i = 0; i < l.length; ++i) FUZZ_CHECK(l.chars[i] != '\r' && l.chars[i] != '\n');
}

// Searched-for terms, picked by param % 4. The mixed case of "eNd" makes case-sensitive and
// case-insensitive searches give different results.
char const* const kTerms[] = {"*/", "-->", "\"", "eNd"};

// Several names are prefixes of others, such as <, <= and <<=, to test that the longest one wins.
// "<<" is in neither table, so the text "<<" must give "<".
char const* const kSmallOps[] = {"+", "-", "*", "/", "==", "=", "<=", "<", "<<=", "->", "(", ")"};
char const* const kBigOps[] = {"+", "-",  "*", "/",  "==", "=",  "<=", "<",  "<<=", "->", "(",
                               ")", ";",  ",", "::", ":",  "!=", "!",  ">=", ">",   ">>", "&&",
                               "&", "||", "|", "^",  "%",  "[",  "]",  "{",  "}",   "..."};

// The values are the operation numbers in the input, so inserting or reordering entries changes
// what existing inputs do. The operation has five bits, so kNumOps must not exceed 32 or the last
// entries cannot be reached.
enum Op {
  kSkipWs,
  kIdent,
  kNumber,
  kString,
  kMaybeString,
  kLine,
  kLineBack,
  kNewLine,
  kNewLineBack,
  kWsEol,
  kWord,
  kUpTo,
  kFindNext,
  kOpName,
  kHex,
  kDigit,
  kDigits,
  kFraction,
  kErrorStr,
  kMoveCursor,
  kChar,
  kSequence,
  kReadDouble,
  kReadInt,
  kReadArray,
  kReadLit,
  kLines,
  kPeekStr,
  kReadFloat,
  kNumOps
};

// Runs one operation at the current cursor and checks its result against the text. Parse errors
// pass through to the caller, so the checks after a parser call apply only when it succeeded; old
// keeps the cursor from before the call.
void RunOp(orv::ParserBase& p, std::string const& text, int kind, int param,
           std::vector<std::string> const& ops) {
  int const len = static_cast<int>(text.size());
  int const old = p.cursor;
  switch (kind) {
    case kSkipWs: {
      orv::strptr s = p.SkipWs();
      // Comparing pointers shows that the result is a view of the skipped characters, starting at
      // the old cursor.
      FUZZ_CHECK(s.chars == p.text.chars + old && s.length == p.cursor - old);
      break;
    }
    case kIdent: {
      std::string id = Str(p.GetIdent());
      FUZZ_CHECK(!id.empty() && IsIdentStart(id[0]) &&
                 p.cursor == old + static_cast<int>(id.size()));
      for (char c : id) FUZZ_CHECK(IsIdentChar(c));
      // The identifier must be as long as possible: it stops only at the end or before a character
      // that cannot continue it.
      FUZZ_CHECK(p.cursor == len || !IsIdentChar(text[static_cast<size_t>(p.cursor)]));
      break;
    }
    case kNumber: {
      bool isInt = false;
      bool allowHex = param & 1, checked = !(param & 2);
      double v;
      if (param & 4) {
        // The float reader takes no range switch, so checked is passed as false and large integers
        // are accepted.
        v = p.ParseFloatChecked(isInt, allowHex);
        CheckNumber(text, old, p.cursor, v, isInt, p.decimalSeparator, allowHex, false, true);
        break;
      }
      try {
        v = p.ParseNumberChecked(isInt, allowHex, checked);
      } catch (orv::ErrorX const&) {
        if (checked) {
          // The range error only for integers above 4294967295; anything else fails unchecked too.
          p.cursor = old;
          bool unchecked = true;
          try {
            v = p.ParseNumberChecked(isInt, allowHex, false);
          } catch (orv::ErrorX const&) {
            unchecked = false;
          }
          // If the second, unchecked reading succeeds, the first can only have failed on range.
          // For 4294967296 the checked call throws, while the unchecked one returns an integer
          // above the limit.
          if (unchecked) FUZZ_CHECK(isInt && std::fabs(v) > 4294967295.0);
          p.cursor = old;
        }
        // Rethrows the first error, not the one from the retry; the cursor has been put back to
        // old, so the retry leaves no trace for the next operation.
        throw;
      }
      CheckNumber(text, old, p.cursor, v, isInt, p.decimalSeparator, allowHex, checked, false);
      break;
    }
    case kString:
    case kMaybeString: {
      // A marker value: when MaybeParseString reports no string, it must have left its argument
      // untouched.
      orv::cstring s("kept");
      bool got = true;
      if (kind == kString)
        p.ParseString(s);
      else
        got = p.MaybeParseString(s);
      if (!got) {
        FUZZ_CHECK(Str(s) == "kept");
        break;
      }
      std::string quoted;
      // Strings the quoting cannot express are skipped. For the others, the second parser must
      // return the same string and consume the quoted text to its last character.
      if (Quote(Str(s), p.quotes, quoted)) {
        Fresh f(p, quoted);
        orv::cstring back;
        f.p.ParseString(back);
        FUZZ_CHECK(Str(back) == Str(s) && f.p.cursor == static_cast<int>(quoted.size()));
      }
      break;
    }
    case kLine: {
      std::string l = Str(p.GetLine());
      FUZZ_CHECK(l.find_first_of("\r\n") == std::string::npos);
      // After a line the cursor is at the end of the text or just behind a line end, which means
      // that the line end was consumed but is not part of the result.
      FUZZ_CHECK(p.cursor == len ||
                 (p.cursor > 0 && (text[p.cursor - 1] == '\n' || text[p.cursor - 1] == '\r')));
      break;
    }
    case kLineBack: {
      orv::strptr l = p.GetLineBack();
      // Reading backwards, the returned view ends exactly where the cursor was.
      FUZZ_CHECK(l.chars + l.length == p.text.chars + old);
      FUZZ_CHECK(p.cursor <= old);
      break;
    }
    case kNewLine:
      if (p.SkipNewLine())
        FUZZ_CHECK(p.cursor == old + 1 ||
                   (p.cursor == old + 2 && text.compare(old, 2, "\r\n") == 0));
      else
        FUZZ_CHECK(p.cursor == old);
      break;
    case kNewLineBack:
      if (p.SkipNewLineBack())
        FUZZ_CHECK(p.cursor == old - 1 ||
                   (p.cursor == old - 2 && text.compare(old - 2, 2, "\r\n") == 0));
      else
        FUZZ_CHECK(p.cursor == old);
      break;
    case kWsEol:
      if (!p.WsEolQ()) FUZZ_CHECK(p.cursor < len);
      break;
    case kWord: {
      std::string w = Str(p.GetWord());
      for (char c : w) FUZZ_CHECK(!p.white(c) && c != '\r' && c != '\n');
      break;
    }
    case kUpTo: {
      std::string term = kTerms[param % 4];
      // Bit 2 of param switches two things at once: the variant that leaves the terminator unread,
      // and a search that ignores case.
      bool cs = !(param & 4);
      orv::strptr r = (param & 4) ? p.GetUpToExcluding(orv::strptr(term.c_str()), cs)
                                  : p.GetUpTo(orv::strptr(term.c_str()), cs);
      FUZZ_CHECK(r.chars == p.text.chars + old);
      size_t at = static_cast<size_t>(old + r.length);
      FUZZ_CHECK(MatchAt(text, at, term, cs));
      // No earlier position may match, so the parser has found the first occurrence.
      for (size_t q = static_cast<size_t>(old); q < at; ++q)
        FUZZ_CHECK(!MatchAt(text, q, term, cs));
      FUZZ_CHECK(p.cursor == static_cast<int>(at + ((param & 4) ? 0 : term.size())));
      break;
    }
    case kFindNext: {
      std::string term = kTerms[param % 4];
      // Here a set bit 2 means case-sensitive, the opposite of kUpTo. The check only requires that
      // a match ends at the cursor, not that it was the first.
      bool cs = param & 4;
      if (p.FindNext(orv::strptr(term.c_str()), cs))
        FUZZ_CHECK(p.cursor >= static_cast<int>(term.size()) &&
                   MatchAt(text, static_cast<size_t>(p.cursor) - term.size(), term, cs));
      break;
    }
    case kOpName: {
      // No table entry has the id -2, so an id that the parser leaves unset fails the comparison
      // below.
      int id = -2;
      std::string name = Str(p.ParseOpName(&id));
      FUZZ_CHECK(MatchAt(text, static_cast<size_t>(old), name, true));
      FUZZ_CHECK(p.cursor == old + static_cast<int>(name.size()));
      for (size_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == name) FUZZ_CHECK(id == static_cast<int>(i));
        // A longer operator that also matches here would mean that the parser stopped too early,
        // for example taking "<" from "<<=".
        if (ops[i].size() > name.size())
          FUZZ_CHECK(!MatchAt(text, static_cast<size_t>(old), ops[i], true));
      }
      break;
    }
    case kHex: {
      int v = p.ParseHexDigits();
      char buf[16];
      // Printed as unsigned, so a negative value comes out as its bit pattern: -1 is written
      // FFFFFFFF and must read back as -1.
      std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
      Fresh f(p, buf);
      FUZZ_CHECK(f.p.ParseHexDigits() == v);
      break;
    }
    case kDigit: {
      int d = p.GetDigit();
      FUZZ_CHECK(d >= 0 && d <= 9 && text[old] == '0' + d && p.cursor == old + 1);
      break;
    }
    case kDigits:
    case kFraction: {
      double v = kind == kDigits ? p.ParseDigits() : p.ParseFraction();
      FUZZ_CHECK(p.cursor > old);
      for (int i = old; i < p.cursor; ++i) FUZZ_CHECK(text[i] >= '0' && text[i] <= '9');
      // The fraction may equal 1.0: a long run of nines rounds up to it.
      FUZZ_CHECK(v >= 0 && (kind == kDigits || v <= 1.0));
      break;
    }
    case kErrorStr: {
      int pos = param == 7 ? len + 5 : p.cursor;  // positions beyond the text are clamped
      std::string e = Str(p.ErrorStr(pos, orv::strptr("fuzz message")));
      // The line table counts from zero, messages from one.
      int line = p.lines.GetLineNumber(pos > len ? len : pos) + 1;
      std::string head = "Line " + std::to_string(line);
      FUZZ_CHECK(e.compare(0, head.size(), head) == 0);
      FUZZ_CHECK(e.size() > head.size() && (e[head.size()] == ':' || e[head.size()] == ' '));
      FUZZ_CHECK(e.find("fuzz message") != std::string::npos);
      break;
    }
    case kMoveCursor:
      // Param 0 goes to the start and 7 to the end, the rest in between: with 10 characters, 3
      // gives position 4. The cursor may land inside a token or between CR and LF.
      p.cursor = len * param / 7;
      break;
    case kChar: {
      int c = p.PeekChar();
      // The cast keeps byte 255 apart from the -1 that marks the end of the text.
      FUZZ_CHECK(c == (old < len ? static_cast<unsigned char>(text[old]) : -1));
      if (c >= 0) FUZZ_CHECK(p.SkipChar(static_cast<char>(c)) && p.cursor == old + 1);
      break;
    }
    case kSequence: {
      orv::CharSet const& set = param & 1 ? orv::DigitCharQ : orv::IdentCharQ;
      orv::strptr r = (param & 2) ? p.GetUpTo(set) : p.GetSequence(set);
      FUZZ_CHECK(r.chars == p.text.chars + old && p.cursor == old + r.length);
      // GetSequence must return only members of the set, GetUpTo only characters outside it.
      for (int i = 0; i < r.length; ++i) FUZZ_CHECK(set(r.chars[i]) == !(param & 2));
      break;
    }
    case kReadDouble:
    case kReadFloat: {
      double v;
      if (kind == kReadDouble) {
        p >> v;
      } else {
        float f;
        p >> f;
        // Widening a float to double is exact, so both readers share the round trip below.
        v = f;
      }
      // %.17g gives back every double; the decimal separator is the parser's.
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v);
      std::string t = buf;
      for (char& c : t)
        if (c == '.') c = p.decimalSeparator;
      Fresh f(p, t);
      double back;
      f.p >> back;
      FUZZ_CHECK_MSG(SameDouble(back, v), "double " + t);
      break;
    }
    case kReadInt: {
      int v;
      p >> v;
      Fresh f(p, std::to_string(v));
      int back;
      f.p >> back;
      FUZZ_CHECK(back == v);
      break;
    }
    case kReadArray: {
      orv::ReadStringArray list;
      p >> list;
      std::string t = "{";
      for (int i = 0; i < list.count; ++i) {
        std::string q;
        // A single string that cannot be quoted ends the operation without a round trip for the
        // list.
        if (!Quote(Str(list[i]), p.quotes, q)) return;
        // Alternates the separators, a space after even elements and a comma after odd ones, so
        // both are tested, also before the closing brace: two strings give {"a" "b", }.
        t += q + (i % 2 ? ", " : " ");
      }
      t += "}";
      Fresh f(p, t);
      orv::ReadStringArray back;
      f.p >> back;
      FUZZ_CHECK(back.count == list.count);
      for (int i = 0; i < list.count; ++i) FUZZ_CHECK(Str(back[i]) == Str(list[i]));
      break;
    }
    case kReadLit:
      p >> orv::strptr(param & 1 ? "{" : "->");
      break;
    case kLines:
      CheckLines(p, text, p.cursor);
      // A second position, independent of the cursor, so line numbers are also asked for out of
      // order.
      CheckLines(p, text, len * param / 7);
      break;
    case kPeekStr: {
      std::string term = kTerms[param % 4];
      bool cs = param & 4;
      bool peek = p.PeekStr(orv::strptr(term.c_str()), cs);
      FUZZ_CHECK(peek == MatchAt(text, static_cast<size_t>(old), term, cs));
      // Starting SkipStr right after PeekStr also shows that peeking did not move the cursor: both
      // must give the same answer, and only a successful skip advances.
      FUZZ_CHECK(p.SkipStr(orv::strptr(term.c_str()), cs) == peek);
      FUZZ_CHECK(p.cursor == old + (peek ? static_cast<int>(term.size()) : 0));
      break;
    }
  }
}

}  // namespace

// Decodes the configuration, the script and the text, sets up one parser and runs the whole script
// on it, so each operation starts from the state the previous one left, even after a failure.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t config = in.Byte();
  uint8_t config2 = in.Byte();
  std::vector<uint8_t> script = in.Bytes(in.Byte());
  std::vector<uint8_t> rest = in.Rest();
  std::string text(rest.begin(), rest.end());
  // Declared before the parser that views it, so it outlives the parser.
  ExactBuffer buf(text.data(), text.size());

  orv::ParserBase p;
  p.comments.SetLanguage(static_cast<orv::CommentInfo::Language>(config & 3));
  p.comments.nested = config & 4;
  p.SetLineMode(config & 8);
  p.caretErrors = config & 16;
  p.decimalSeparator = (config & 32) ? ',' : '.';
  switch (config >> 6) {
    case 1:
      p.quotes.escape = -1;
      break;
    case 2:
      // The escape becomes the double quote itself, which leads Quote into its doubling branch
      // when that is also the closing quote.
      p.quotes.escape = '"';
      break;
    case 3:
      p.quotes.open = p.quotes.close = '\'';
      break;
    default:
      break;
  }
  std::vector<std::string> ops;
  if (config2 & 1)
    ops.assign(std::begin(kBigOps), std::end(kBigOps));
  else
    ops.assign(std::begin(kSmallOps), std::end(kSmallOps));
  std::vector<orv::cstring> names;
  std::vector<int> ids;
  for (size_t i = 0; i < ops.size(); ++i) {
    names.emplace_back(ops[i].c_str());
    // The ids equal the positions in ops; RunOp relies on this when it compares a parsed
    // operator's id with its index.
    ids.push_back(static_cast<int>(i));
  }
  p.SetOps(orv::aryptr<orv::cstring>(names.data(), static_cast<int>(names.size())),
           orv::aryptr<int>(ids.data(), static_cast<int>(ids.size())));
  p.Set(orv::strptr(buf.chars(), static_cast<int>(buf.size())), 0);

  for (uint8_t op : script) {
    // The 32 possible values wrap over the 29 operations, so 29, 30 and 31 run the first three
    // again.
    int kind = (op & 31) % kNumOps;
    int param = op >> 5;
    if (orv::fuzz::Verbose()) std::fprintf(stderr, "op %d param %d at %d\n", kind, param, p.cursor);
    try {
      RunOp(p, text, kind, param, ops);
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const& e) {
      if (orv::fuzz::Verbose()) std::fprintf(stderr, "  %s\n", orv::fuzz::Message(e).c_str());
      FUZZ_CHECK_MSG(orv::fuzz::Message(e).compare(0, 5, "Line ") == 0, orv::fuzz::Message(e));
    }
    // Checked after failures too, since the next operation indexes the text from wherever the
    // error left the cursor. The end position itself is allowed.
    FUZZ_CHECK(p.cursor >= 0 && p.cursor <= static_cast<int>(text.size()));
  }
  return 0;
}
