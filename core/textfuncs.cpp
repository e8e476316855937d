#include <orv/core/textfuncs.h>

#include <orv/core/errorx.h>
#include <orv/core/manip.h>
#include <orv/core/sort.h>
#include <orv/core/winfile.h>
#include <orv/platform/win32_file.h>
#include <orv/platform/win32_resource.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

namespace orv {
namespace {

// White space of the "C" locale, whatever the process locale.
inline bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when text at p begins with word, ASCII case ignored (word in lower case).
bool StartsNoCase(char const* p, char const* word) {
  for (; *word; ++p, ++word)
    if (LowerAscii(*p) != *word) return false;
  return true;
}

// A path for the C++ library's file streams: "\\" separates like "/".
cstring NativePath(strptr name) {
  cstring path(name);
  if (path.Find('\\') >= 0) path.Replace("\\", "/");
  return path;
}

// Value of a number that std::from_chars found out of range: an infinity when the magnitude is
// above the double range, else 0. [first, last) is the mantissa (digits and at most one '.'),
// digitBits the weight of one digit (log10 units for decimal, bits for hexadecimal), exponent
// the exponent written after it, in the same units.
double OutOfRange(char const* first, char const* last, long long digitWeight, long long exponent) {
  long long intDigits = 0, leadingZeros = 0;
  bool seenPoint = false, nonZero = false;
  for (char const* p = first; p < last; ++p) {
    if (*p == '.') {
      if (nonZero) break;
      seenPoint = true;
      continue;
    }
    if (*p != '0') nonZero = true;
    if (nonZero && !seenPoint)
      ++intDigits;
    else if (!nonZero && seenPoint)
      ++leadingZeros;
    else if (nonZero && seenPoint)
      break;
  }
  if (!nonZero) return 0.0;
  long long mag = (intDigits > 0 ? intDigits : -leadingZeros) * digitWeight + exponent;
  return mag > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Reads the exponent digits after 'e' or 'p' at p (optional sign), saturating.
long long ScanExponent(char const* p, char const* last) {
  bool neg = false;
  if (p < last && (*p == '+' || *p == '-')) neg = *p++ == '-';
  long long e = 0;
  for (; p < last && IsDigit(*p); ++p)
    if (e < 1000000000) e = e * 10 + (*p - '0');
  return neg ? -e : e;
}

// Parses an unsigned number at p as strtod does in the "C" locale. Returns the end of the
// number, or null when none starts there.
char const* ParseUnsignedDouble(char const* p, char const* last, double& value) {
  if (StartsNoCase(p, "infinity")) {
    value = std::numeric_limits<double>::infinity();
    return p + 8;
  }
  if (StartsNoCase(p, "inf")) {
    value = std::numeric_limits<double>::infinity();
    return p + 3;
  }
  if (StartsNoCase(p, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    char const* q = p + 3;
    // "nan(chars)" as the C library accepts it.
    if (*q == '(') {
      char const* r = q + 1;
      while (IsDigit(*r) || (*r >= 'a' && *r <= 'z') || (*r >= 'A' && *r <= 'Z') || *r == '_') ++r;
      if (*r == ')') q = r + 1;
    }
    return q;
  }
  bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  char const* m = hex ? p + 2 : p;
  // Scan the mantissa: digits with at most one point, at least one digit.
  char const* q = m;
  int digits = 0;
  bool point = false;
  for (;; ++q) {
    char c = *q;
    if (hex ? (IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) : IsDigit(c))
      ++digits;
    else if (c == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0) {
    // "0x" without hexadecimal digits reads as the 0 before the x.
    if (hex) {
      value = 0.0;
      return p + 1;
    }
    return nullptr;
  }
  char const* mantEnd = q;
  long long exponent = 0;
  char const expChar = hex ? 'p' : 'e';
  if (LowerAscii(*q) == expChar) {
    char const* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      exponent = ScanExponent(q + 1, last);
      q = e;
      while (IsDigit(*q)) ++q;
    }
  }
  double v = 0.0;
  auto r = std::from_chars(m, q, v, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range)
    v = OutOfRange(m, mantEnd, hex ? 4 : 1, exponent);
  else if (r.ec != std::errc())
    return nullptr;
  else
    q = r.ptr;
  value = v;
  return q;
}

}  // namespace

// ---- Lines, splitting, trimming, numbers

bool SkipNewLine(strptr const& text, int& pos) {
  if (pos < 0 || pos >= text.length) return false;
  char c = text.chars[pos];
  if (c == '\r') {
    ++pos;
    if (pos < text.length && text.chars[pos] == '\n') ++pos;
    return true;
  }
  if (c == '\n') {
    ++pos;
    return true;
  }
  return false;
}

cstring FixNewlines(cstring const& text) {
  strptr t(text);
  cstring out;
  out.AbsReserve(t.length);
  int run = 0;
  for (int p = 0; p < t.length; ++p) {
    char c = t.chars[p];
    if (c != '\r' && c != '\n') continue;
    out.Add(t.chars + run, p - run);
    out.Add("\r\n", 2);
    if (c == '\r' && p + 1 < t.length && t.chars[p + 1] == '\n') ++p;
    run = p + 1;
  }
  out.Add(t.chars + run, t.length - run);
  return out;
}

cstring JoinLines(cstring a, cstring b) {
  if (!a.IsEmpty() && !b.IsEmpty()) {
    cstring r(a);
    r.Add("\r\n", 2);
    r.Add(strptr(b));
    return r;
  }
  return a.IsEmpty() ? b : a;
}

bool GetBeforeAfter(strptr text, strptr separator, strptr& before, strptr& after) {
  int i = text.Find(separator, true);
  if (i < 0) {
    before = text;
    after = strptr();
    return false;
  }
  before = text.Left(i);
  int rest = i + separator.length;
  after = text.Mid(rest, text.length - rest);
  return true;
}

cstring TrimAndLower(char const* text) {
  if (text == nullptr) return cstring();
  int n = static_cast<int>(std::strlen(text));
  int b = 0, e = n;
  while (b < e && IsCSpace(text[b])) ++b;
  while (e > b && IsCSpace(text[e - 1])) --e;
  cstring r(text + b, e - b);
  r.MakeLower();
  return r;
}

bool ParseDouble(char const* text, double& value) {
  if (text == nullptr) return false;
  char const* p = text;
  while (IsCSpace(*p)) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  char const* last = p + std::strlen(p);
  double v;
  char const* end = ParseUnsignedDouble(p, last, v);
  if (end == nullptr) return false;
  // The Windows forms: digits, the point, then "#INF", "#IND", "#QNAN" or "#NAN".
  if (*end == '#' && end > p && end[-1] == '.') {
    if (std::strncmp(end, "#INF", 4) == 0)
      v = std::numeric_limits<double>::infinity();
    else if (std::strncmp(end, "#IND", 4) == 0 || std::strncmp(end, "#QNAN", 5) == 0 ||
             std::strncmp(end, "#NAN", 4) == 0)
      v = std::numeric_limits<double>::quiet_NaN();
  }
  value = neg ? -v : v;
  return true;
}

// ---- String resources

bool LoadStringA(win32::HINSTANCE module, cstring& text, int id) {
  int size = 256;
  char* buf = text.GetBuffer(size);
  buf[0] = '\0';
  int n = win32::LoadStringA(module, static_cast<win32::UINT>(id), buf, size);
  if (n <= 0) {
    text.ReleaseBuffer(0);
    text.Flush();
    return false;
  }
  // A resource that fills the buffer may be longer: load it again into twice the room.
  while (n == size - 1 && size <= (1 << 29)) {
    text.ReleaseBuffer(0);
    size *= 2;
    buf = text.GetBuffer(size);
    n = win32::LoadStringA(module, static_cast<win32::UINT>(id), buf, size);
  }
  text.ReleaseBuffer(n);
  text.Compact();
  return true;
}

cstring LoadStringA(win32::HINSTANCE module, int id) {
  cstring s;
  if (!LoadStringA(module, s, id)) return cstring();
  return s;
}

// ---- Whole files

cstring FileToString(char const* fileName) {
  cstring out;
  if (fileName == nullptr) return out;
  std::ifstream in(NativePath(fileName).GetChars(), std::ios::in | std::ios::binary);
  if (!in.is_open()) return out;
  char block[1024];
  for (;;) {
    in.read(block, sizeof block);
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    out.Add(block, static_cast<int>(got));
  }
  return out;
}

cstring FileToStringX(char const* fileName) {
  WinFile file;
  file.OpenReadX(fileName);
  win32::DWORD high = 0;
  win32::SetLastError(0);
  win32::DWORD const size = win32::GetFileSize(file.handle, &high);
  if (size == win32::INVALID_FILE_SIZE && win32::GetLastError() != 0) {
    cstring msg("Cannot get the size of file ");
    msg << fileName << "; Error: " << errstr();
    throw ErrorX(msg);
  }
  // A string holds less than 2 GiB; the read below would otherwise ask for a negative count.
  if (high != 0 || size > static_cast<win32::DWORD>(INT_MAX - 64)) {
    cstring msg("File too large for a string: ");
    msg << fileName;
    throw ErrorX(msg);
  }
  cstring out;
  char* buf = out.GetBuffer(static_cast<int>(size));
  // The file may have shrunk since its size was taken: only the bytes read count.
  int const got = file.ReadX(buf, static_cast<int>(size));
  out.ReleaseBuffer(got < 0 ? 0 : got);
  // The string ends at the first NUL byte of the file.
  out.ReleaseBuffer(-1);
  if (out.GetLength() < got) out.Compact();
  return out;
}

bool StringToFile(strptr text, strptr fileName) {
  std::ofstream out(NativePath(fileName).GetChars(),
                    std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return false;
  if (text.length > 0) out.write(text.chars, text.length);
  // The data may still sit in the stream's buffer: a full disk shows only when it is written.
  out.flush();
  bool ok = !out.fail();
  out.close();
  return ok && !out.fail();
}

void StringToFileX(strptr text, strptr fileName) {
  WinFile file;
  file.OpenWriteX(cstring(fileName));
  file.WriteX(text.chars, text.length);
  file.Close();
}

// ---- GUIDs

namespace {

// n hexadecimal digits at p, most significant first; false on a wrong digit.
bool ReadHex(char const* p, int n, uint32_t& v) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) {
    int d;
    if (!ParseHexChar(p[i], d)) return false;
    r = r * 16 + static_cast<uint32_t>(d);
  }
  v = r;
  return true;
}

// Reads the text form into g (fields read so far stay set); false on malformed text.
bool ReadGuid(strptr text, _GUID& g) {
  if (text.length == 0) return false;
  int const braces = text.chars[0] == '{' ? 1 : 0;
  if (braces && text.chars[text.length - 1] != '}') return false;
  if (text.length != 36 + 2 * braces) return false;
  char const* p = text.chars + braces;
  uint32_t v;
  if (!ReadHex(p, 8, v)) return false;
  g.Data1 = v;
  if (p[8] != '-') return false;
  if (!ReadHex(p + 9, 4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (p[13] != '-') return false;
  if (!ReadHex(p + 14, 4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (p[18] != '-') return false;
  for (int i = 0; i < 2; ++i) {
    if (!ReadHex(p + 19 + 2 * i, 2, v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  if (p[23] != '-') return false;
  for (int i = 0; i < 6; ++i) {
    if (!ReadHex(p + 24 + 2 * i, 2, v)) return false;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

bool ParseGuid(strptr text, _GUID& guid) {
  _GUID g{};
  if (!ReadGuid(text, g)) return false;
  guid = g;
  return true;
}

_GUID ParseGuid(strptr text) {
  // Fields that malformed text does not give (a field with a wrong digit, and every field after
  // it) stay 0, never garbage.
  _GUID g{};
  (void)ReadGuid(text, g);
  return g;
}

bool IsGuid(strptr text) {
  int digits = 0, dashes = 0, open = 0, close = 0;
  for (int i = 0; i < text.length; ++i) {
    char c = text.chars[i];
    int d;
    if (ParseHexChar(c, d))
      ++digits;
    else if (c == '-')
      ++dashes;
    else if (c == '{')
      ++open;
    else if (c == '}')
      ++close;
    else
      return false;
  }
  return digits == 32 && dashes == 4 && ((open == 0 && close == 0) || (open == 1 && close == 1));
}

cstring& operator<<(cstring& s, PrintGuid const& g) {
  _GUID const& u = *g.guid;
  if (g.braces) s << '{';
  s << PrintHex(u.Data1, false, 8, false) << '-';
  s << PrintHex(u.Data2, false, 4, false) << '-';
  s << PrintHex(u.Data3, false, 4, false) << '-';
  s << PrintHex((uint32_t{u.Data4[0]} << 8) | u.Data4[1], false, 4, false) << '-';
  s << PrintHex((uint32_t{u.Data4[2]} << 24) | (uint32_t{u.Data4[3]} << 16) |
                    (uint32_t{u.Data4[4]} << 8) | u.Data4[5],
                false, 8, false);
  s << PrintHex((uint32_t{u.Data4[6]} << 8) | u.Data4[7], false, 4, false);
  if (g.braces) s << '}';
  return s;
}

// ---- Keyword table

void StringMatcher::Set(char const** w, int n) {
  if (n < 0) n = 0;
  words.SetSize(n);
  order.SetSize(n);
  for (int i = 0; i < n; ++i) {
    words[i] = w[i];
    order[i] = i;
  }
  sorted = words;
  if (n < kSortInsertionLimit)
    InsertionCoSort(sorted.data, sorted.data + n, order.data, StrcmpGreater());
  else
    QuickCoSort(sorted.data, sorted.data + n, kSortBudget, order.data, StrcmpGreater());
}

int StringMatcher::Find(strptr key) const {
  int const n = sorted.count;
  if (n == 0) return -1;
  int lo = 0, hi = n;
  while (hi > lo + 1) {
    int mid = (lo + hi) / 2;
    if (key.Compare(strptr(sorted[mid])) < 0)
      hi = mid;
    else
      lo = mid;
  }
  strptr w(sorted[lo]);
  return w == key ? order[lo] : -1;
}

// ---- Info trees

StringInfoCollector::StringInfoCollector(char const* p, int step, int d)
    : prefix(p), indentStep(step < 0 ? 0 : step), indent(0), depth(d < 0 ? 0 : d) {}

StringInfoCollector::~StringInfoCollector() = default;

void StringInfoCollector::AddLine(cstring const& line) {
  if (line.IsEmpty()) return;
  if (!text.IsEmpty()) text << '\n';
  Indenter in{indent};
  text << in << line;
}

void StringInfoCollector::VisitChild(InfoNode* child) {
  if (child == nullptr) return;
  --depth;
  try {
    Visit(*child);
  } catch (...) {
    ++depth;
    throw;
  }
  ++depth;
}

void StringInfoCollector::Visit(InfoNode& node) {
  cstring info = node.GetInfo();
  bool const hasInfo = !info.IsEmpty();
  if (hasInfo) {
    Indenter in{indent};
    if (text.IsEmpty()) {
      text << in << info;
    } else {
      text << '\n' << in;
      if (depth != 0) text << prefix;
      text << info;
    }
    indent += indentStep;
  }
  if (depth != 0) node.ForEachChild(*this);
  if (hasInfo) indent -= indentStep;
}

cstring CollectStringInfo(InfoNode& root, int depth, char const* prefix, int indentStep) {
  StringInfoCollector c(prefix, indentStep, depth);
  c.Visit(root);
  return c.text;
}

}  // namespace orv

// ---- Streams

std::istream& readx(std::istream& in, void* buffer, int n) {
  if (n < 0) throw orv::ErrorX("I/O: Read failed");
  in.read(static_cast<char*>(buffer), n);
  if (in.fail() || in.bad()) throw orv::ErrorX("I/O: Read failed");
  return in;
}

std::ostream& writex(std::ostream& out, void const* buffer, int n) {
  if (n < 0) throw orv::ErrorX("I/O: Write failed");
  out.write(static_cast<char const*>(buffer), n);
  if (out.fail() || out.bad()) throw orv::ErrorX("I/O: Write failed");
  return out;
}
