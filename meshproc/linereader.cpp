// Text input of the simp reader: a block buffer over a stream or a C file, line pieces and
// locale-independent numbers parsed in place.
#include "linereader.h"

#include <orv/core/memory.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>

namespace orv::detail {

namespace {

// Character classes, for the "C" locale: white space and the characters a number may hold.
struct CharClasses {
  // Tables indexed by the byte value, so a char must go through unsigned char first: where char is
  // signed, a byte of 0x80 or above would give a negative index. Such bytes are in neither class.
  bool space[256] = {};
  bool number[256] = {};
  constexpr CharClasses() {
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[static_cast<unsigned char>(c)] = true;
    for (int c = '0'; c <= '9'; ++c) number[c] = true;
    // Letters are in the class for exponents and for words such as "inf" or "1.#QNAN". The class
    // only bounds the run that NumberRun collects; the Scan functions decide how much of it is a
    // number.
    for (int c = 'a'; c <= 'z'; ++c) number[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) number[c] = true;
    for (char c : {'+', '-', '.', '#'}) number[static_cast<unsigned char>(c)] = true;
  }
};
constexpr CharClasses kClasses;

inline bool IsSpace(char c) { return kClasses.space[static_cast<unsigned char>(c)]; }
inline bool IsNumberChar(char c) { return kClasses.number[static_cast<unsigned char>(c)]; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the letters [p, p + n) spell word (lower case) in any case.
bool WordIs(char const* p, int n, char const* word) {
  int const len = static_cast<int>(std::strlen(word));
  if (n != len) return false;
  for (int i = 0; i < n; ++i)
    if (Lower(p[i]) != word[i]) return false;
  return true;
}

// Parses a decimal integer with an optional sign at the start of [p, end): the characters used
// (0 when there are no digits), the magnitude saturated at 2^63 and the sign.
int ParseDecimal(char const* p, char const* end, uint64_t& magnitude, bool& negative) {
  char const* q = p;
  negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  char const* digits = q;
  uint64_t m = 0;
  constexpr uint64_t kCap = uint64_t{1} << 63;
  for (; q < end && IsDigit(*q); ++q) m = m >= kCap ? kCap : std::min(kCap, m * 10 + (*q - '0'));
  magnitude = m;
  // A sign without digits counts as nothing used, so a lone "-" stays in the input.
  return q == digits ? 0 : static_cast<int>(q - p);
}

// The decimal exponent of a valid decimal token's value (the place of its first significant
// digit plus the exponent); 0 for a zero mantissa. Decides overflow against underflow.
int64_t DecimalOrder(char const* p, char const* end) {
  // "123.4" gives 2, "0.00123" gives -3, and "0.00123e-5" gives -8. The token must already have
  // passed ScanFloat's syntax check, as nothing is validated here.
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int64_t intDigits = 0, fracIndex = 0, order = 0;
  bool found = false, fraction = false;
  for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (!fraction) {
      // Leading zeros are skipped; from the first nonzero digit on, each integer digit raises the
      // order by one.
      if (found) {
        ++intDigits;
      } else if (*p != '0') {
        found = true;
        intDigits = 1;
      }
    } else {
      ++fracIndex;
      if (!found && *p != '0') {
        found = true;
        order = -fracIndex;
      }
    }
  }
  if (!found) return 0;
  if (intDigits > 0) order = intDigits - 1;
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The cap keeps a very long exponent from overflowing int64_t; at 2^30 the sign of the sum is
    // settled for any token of realistic length.
    for (; p < end && IsDigit(*p); ++p)
      exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 30);
    if (negative) exponent = -exponent;
  }
  return order + exponent;
}

}  // namespace

bool SimpLine::Contains(char const* word) const {
  int const n = static_cast<int>(std::strlen(word));
  if (n == 0) return true;
  if (n > length) return false;
  // The last position where word still fits. Lengths, not terminators, bound the search, so a '\0'
  // inside the text does not end it.
  char const* last = text + length - n;
  for (char const* p = text; p <= last; ++p) {
    p = static_cast<char const*>(std::memchr(p, word[0], last - p + 1));
    if (p == nullptr) return false;
    if (std::memcmp(p, word, n) == 0) return true;
  }
  return false;
}

// The blank in "-1 " is part of the match, so a line that ends right after "-1" does not qualify.
// A later piece of a long line is refused because its start is not the start of a line.
bool SimpLine::IsKeywordLine() const {
  return !continued && length > 0 && text[0] != '#' && Contains("-1 ");
}

SimpTextReader::SimpTextReader(std::istream& in) : m_stream(&in), m_sb(in.rdbuf()) {
  // The extra byte holds the '\0' that Fill writes at m_end, which may lie at the very end of the
  // room. With m_cur equal to m_end, the first read goes to Fill.
  m_buf = static_cast<char*>(malloc_chk(kChunk + kMaxToken + 1));
  m_cur = m_end = m_token = m_buf;
  if (m_sb == nullptr || !in.good()) m_fail = true;
  if (m_sb == nullptr || in.bad()) m_bad = true;
}

SimpTextReader::SimpTextReader(std::FILE* file) : m_file(file) {
  m_buf = static_cast<char*>(malloc_chk(kChunk + kMaxToken + 1));
  m_cur = m_end = m_token = m_buf;
  if (file == nullptr) m_fail = m_bad = true;
}

SimpTextReader::~SimpTextReader() {
  try {
    Finish();
  } catch (...) {
    // A stream with exceptions enabled throws from setstate; a destructor must not.
  }
  free_chk(m_buf);
}

void SimpTextReader::Finish() {
  if (m_finished) return;
  // Set before the work, since setstate below may throw; the call from the destructor then does
  // nothing more.
  m_finished = true;
  // For a C file, characters read ahead stay consumed and no state is reported back.
  if (m_stream == nullptr) return;
  if (m_sb != nullptr) {
    try {
      // Unread characters go back last one first, because sputbackc steps back one position at a
      // time. After a refusal the loop must stop, or earlier characters would land in the wrong
      // place.
      for (char* p = m_end; p > m_cur; --p) {
        using Traits = std::char_traits<char>;
        if (Traits::eq_int_type(m_sb->sputbackc(p[-1]), Traits::eof())) break;
      }
    } catch (...) {
      m_bad = true;
    }
  }
  m_cur = m_end;
  std::ios_base::iostate state = std::ios_base::goodbit;
  if (m_eof) state |= std::ios_base::eofbit;
  if (m_fail) state |= std::ios_base::failbit;
  if (m_bad) state |= std::ios_base::badbit;
  if (state != std::ios_base::goodbit) m_stream->setstate(state);
}

// Refills the buffer and returns whether new characters arrived. It moves the unread part to
// m_buf, so pointers into the buffer, m_token included, are stale afterwards and callers must work
// from m_cur again.
bool SimpTextReader::Fill() {
  if (m_eof || m_bad) return false;
  // Keep the characters from m_cur on (a number or line that continues) at the start. m_cur
  // never passes m_end; the signed difference, tested before it becomes a size, lets the
  // compiler see that the move stays within the buffer.
  ptrdiff_t const have = m_end - m_cur;
  size_t const keep = have > 0 ? static_cast<size_t>(have) : 0;
  if (keep > 0 && m_cur != m_buf) std::memmove(m_buf, m_cur, keep);
  m_cur = m_buf;
  m_end = m_buf + keep;
  char* const dst = m_end;
  size_t const room = static_cast<size_t>(kChunk + kMaxToken) - keep;
  size_t got = 0;
  if (m_file != nullptr) {
    got = std::fread(dst, 1, room, m_file);
    // A short read is not taken as the end; only a read of nothing is, and ferror then tells an
    // error from a plain end of file.
    if (got == 0) {
      if (std::ferror(m_file)) m_bad = true;
      m_eof = true;
    }
  } else {
    using Traits = std::char_traits<char>;
    try {
      // Only what the stream holds in its own buffer, so that Finish can hand it back.
      std::streamsize avail = m_sb->in_avail();
      if (avail <= 0) {
        // sgetc makes the stream refill its own buffer without consuming anything. One character
        // is then known to be there, hence the minimum of 1 even if in_avail reports none.
        if (Traits::eq_int_type(m_sb->sgetc(), Traits::eof())) {
          m_eof = true;
          return false;
        }
        avail = std::max<std::streamsize>(m_sb->in_avail(), 1);
      }
      std::streamsize const want = std::min<std::streamsize>(avail, std::streamsize(room));
      got = static_cast<size_t>(std::max<std::streamsize>(m_sb->sgetn(dst, want), 0));
      if (got == 0) m_eof = true;
    } catch (...) {
      m_bad = true;
    }
  }
  m_end = dst + got;
  *m_end = '\0';
  return got > 0;
}

// Reads one line without its break, or a piece of at most SimpLine::kMax characters. m_cutLine
// remembers that a piece was cut, and the next call reports it as continued. An empty line
// succeeds with length 0; only input that ends before any character fails, and line is then left
// untouched.
bool SimpTextReader::ReadLine(SimpLine& line) {
  if (!Good()) return false;
  bool const continued = m_cutLine;
  int n = 0;
  bool consumed = false;  // a character or the line break was used
  bool cut = false;
  char local[SimpLine::kMax + 1];
  for (;;) {
    if (m_cur == m_end && !Fill()) break;
    consumed = true;
    int const room = SimpLine::kMax - n;
    int const avail = static_cast<int>(m_end - m_cur);
    int const span = std::min(room, avail);
    auto* nl = static_cast<char*>(std::memchr(m_cur, '\n', static_cast<size_t>(span)));
    if (nl != nullptr) {
      int const k = static_cast<int>(nl - m_cur);
      std::memcpy(local + n, m_cur, static_cast<size_t>(k));
      n += k;
      m_cur = nl + 1;
      // Tested in local rather than in the buffer, since the '\r' may have come from the previous
      // fill.
      if (n > 0 && local[n - 1] == '\r') --n;
      break;
    }
    std::memcpy(local + n, m_cur, static_cast<size_t>(span));
    n += span;
    m_cur += span;
    if (n == SimpLine::kMax) {
      // Full: the line ends here when its break (or "\r\n") follows; otherwise this is a piece.
      if (m_end - m_cur < 2) Fill();
      if (m_cur < m_end && *m_cur == '\n') {
        ++m_cur;
        if (local[n - 1] == '\r') --n;
      } else if (m_end - m_cur >= 2 && m_cur[0] == '\r' && m_cur[1] == '\n') {
        m_cur += 2;
      } else if (m_cur < m_end) {
        cut = true;
      }
      break;
    }
  }
  if (!consumed) {
    m_fail = true;
    return false;
  }
  // A last line without '\n' loses its '\r' as well: "12\r" at the end of input gives length 2.
  if (m_cur == m_end && m_eof && n > 0 && local[n - 1] == '\r') --n;
  std::memcpy(line.text, local, static_cast<size_t>(n));
  line.text[n] = '\0';
  line.length = n;
  line.continued = continued;
  m_cutLine = cut;
  return true;
}

// Unlike ReadLine, this never splits a line. After a cut piece it returns the rest of that line.
// On failure out may hold the part gathered so far.
bool SimpTextReader::ReadWholeLine(cstring& out, int64_t maxChars) {
  out.Flush();
  if (!Good()) return false;
  m_cutLine = false;
  bool consumed = false;
  int64_t total = 0;
  for (;;) {
    if (m_cur == m_end && !Fill()) break;
    consumed = true;
    size_t const avail = static_cast<size_t>(m_end - m_cur);
    auto* nl = static_cast<char*>(std::memchr(m_cur, '\n', avail));
    size_t const k = nl != nullptr ? static_cast<size_t>(nl - m_cur) : avail;
    total += static_cast<int64_t>(k);
    // Checked before adding, so out never grows past maxChars. A '\r' before the break counts
    // towards the limit.
    if (total > maxChars) {
      m_fail = true;
      return false;
    }
    out.Add(m_cur, static_cast<int>(k));
    m_cur += k;
    if (nl != nullptr) {
      ++m_cur;
      break;
    }
  }
  if (!consumed) {
    m_fail = true;
    return false;
  }
  if (!out.IsEmpty() && out.GetAt(out.GetLength() - 1) == '\r') out.Chop();
  return true;
}

// Skips n characters or through the next '\n', whichever comes first. Reaching the end of input
// here does not set m_fail.
void SimpTextReader::Ignore(int n) {
  if (!Good()) return;
  m_cutLine = false;
  while (n > 0) {
    if (m_cur == m_end && !Fill()) return;
    size_t const span = std::min(static_cast<size_t>(m_end - m_cur), static_cast<size_t>(n));
    auto* nl = static_cast<char*>(std::memchr(m_cur, '\n', span));
    if (nl != nullptr) {
      m_cur = nl + 1;
      return;
    }
    m_cur += span;
    n -= static_cast<int>(span);
  }
}

// Line breaks count as white space, so a number may be found on a later line. On success m_cur
// stands on a character that is not white space.
bool SimpTextReader::SkipSpace() {
  if (!Good()) return false;
  for (;;) {
    while (m_cur < m_end && IsSpace(*m_cur)) ++m_cur;
    if (m_cur < m_end) return true;
    if (!Fill()) {
      m_fail = true;
      return false;
    }
  }
}

// Measures the run of number characters at m_cur without consuming it, refilling so that it lies
// in one piece in the buffer. It stops at kMaxToken; whatever follows is left for the next read.
int SimpTextReader::NumberRun() {
  char* p = m_cur;
  for (;;) {
    while (p < m_end && IsNumberChar(*p) && p - m_cur < kMaxToken) ++p;
    if (p < m_end || p - m_cur >= kMaxToken) break;
    // Kept as an offset because Fill moves the run and would leave p pointing at the old place.
    ptrdiff_t const off = p - m_cur;
    bool const more = Fill();  // moves the run to the buffer's start either way
    p = m_cur + off;
    if (!more) break;
  }
  return static_cast<int>(p - m_cur);
}

// Uses only the leading integer: "12.5" gives 12 with 2 characters used, leaving ".5". A value out
// of range is clamped and its characters are still used, but ok stays false.
int ScanInt(char const* p, char const* end, int& v, bool& ok) {
  v = 0;
  ok = false;
  uint64_t magnitude;
  bool negative;
  int const used = ParseDecimal(p, end, magnitude, negative);
  if (used == 0) return 0;
  // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" yields
  // INT_MAX with ok false.
  uint64_t const limit = negative ? uint64_t{1} << 31 : uint64_t{INT_MAX};
  if (magnitude > limit) {
    v = negative ? INT_MIN : INT_MAX;
    return used;
  }
  // Negated in 64 bits, because the magnitude 2^31 does not fit an int.
  v = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  ok = true;
  return used;
}

int ScanUInt(char const* p, char const* end, unsigned& v, bool& ok) {
  v = 0;
  ok = false;
  uint64_t magnitude;
  bool negative;
  int const used = ParseDecimal(p, end, magnitude, negative);
  if (used == 0) return 0;
  if (magnitude > UINT_MAX) {
    v = UINT_MAX;
    return used;
  }
  unsigned const u = static_cast<unsigned>(magnitude);
  // A minus sign wraps modulo 2^32 and is no error: "-1" gives 4294967295.
  v = negative ? 0u - u : u;
  ok = true;
  return used;
}

// Returns the characters used, or 0 when the syntax fails, in which case nothing is consumed.
// "1.5abc" uses 3, but "1e" uses 0 because an exponent without digits rejects the whole token.
int ScanFloat(char const* start, char const* end, float& v, bool& ok) {
  v = 0.0f;
  ok = false;
  char const* p = start;
  bool const negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  char const* const body = p;

  // The whole run of letters must match, so "info" is refused rather than read as "inf".
  if (p < end && (*p == 'i' || *p == 'I' || *p == 'n' || *p == 'N')) {
    while (p < end && IsLetter(*p)) ++p;
    int const n = static_cast<int>(p - body);
    float r;
    if (WordIs(body, n, "inf") || WordIs(body, n, "infinity"))
      r = std::numeric_limits<float>::infinity();
    else if (WordIs(body, n, "nan"))
      r = std::numeric_limits<float>::quiet_NaN();
    else
      return 0;
    v = negative ? -r : r;
    ok = true;
    return static_cast<int>(p - start);
  }

  int digits = 0;
  while (p < end && IsDigit(*p)) ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int expDigits = 0;
    while (p < end && IsDigit(*p)) ++p, ++expDigits;
    if (expDigits == 0) return 0;
  }
  char const* const numberEnd = p;
  if (p < end && *p == '#') {
    // The Windows run-time's "1.#INF", "-1.#IND", "1.#QNAN", possibly with digits after.
    ++p;
    char const* word = p;
    while (p < end && IsLetter(*p)) ++p;
    int const n = static_cast<int>(p - word);
    while (p < end && IsDigit(*p)) ++p;
    // Compared in upper case only, unlike the plain words above. The digits before '#' do not
    // affect the value; only the sign does.
    auto is = [word, n](char const* w) {
      return n == static_cast<int>(std::strlen(w)) && std::memcmp(word, w, n) == 0;
    };
    float r;
    if (is("INF"))
      r = std::numeric_limits<float>::infinity();
    else if (is("IND") || is("NAN") || is("QNAN") || is("SNAN"))
      r = std::numeric_limits<float>::quiet_NaN();
    else
      return 0;
    v = negative ? -r : r;
    ok = true;
    return static_cast<int>(p - start);
  }
  // from_chars takes no '+'.
  char const* const from = *start == '+' ? start + 1 : start;
  float r = 0.0f;
  std::from_chars_result const res =
      std::from_chars(from, numberEnd, r, std::chars_format::general);
  int const used = static_cast<int>(numberEnd - start);
  if (res.ec == std::errc() && res.ptr == numberEnd) {
    // from_chars reports too large and too small with the same code, so DecimalOrder separates
    // them: "1e-50" has order -50 and becomes an accepted zero, while "1e50" becomes FLT_MAX with
    // ok false.
    v = r;
    ok = true;
  } else if (res.ec == std::errc::result_out_of_range && DecimalOrder(start, numberEnd) < 0) {
    v = negative ? -0.0f : 0.0f;  // below the float range
    ok = true;
  } else {
    v = negative ? -FLT_MAX : FLT_MAX;
  }
  return used;
}

template <class T, class Scan>
bool SimpTextReader::ReadNumber(T& v, Scan scan) {
  // Reading a number leaves line mode, so the next ReadLine does not report its text as a
  // continuation.
  m_cutLine = false;
  if (!SkipSpace()) {
    v = T(0);
    return false;
  }
  int const run = NumberRun();
  // Taken after NumberRun, whose refills may move the text. It stays valid only until the next
  // Fill.
  m_token = m_cur;
  bool ok;
  // Advances even when ok is false, so an out-of-range number is passed over, while text that is
  // no number stays at m_cur.
  m_cur += scan(m_cur, m_cur + run, v, ok);
  if (!ok) m_fail = true;
  return ok;
}

bool SimpTextReader::ReadInt(int& v) { return ReadNumber(v, ScanInt); }

bool SimpTextReader::ReadUInt(unsigned& v) { return ReadNumber(v, ScanUInt); }

bool SimpTextReader::ReadFloat(float& v) { return ReadNumber(v, ScanFloat); }

}  // namespace orv::detail
