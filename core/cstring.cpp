#include <orv/core/cstring.h>
#include <orv/core/bits.h>
#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/platform/win32_mbs.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

namespace orv {

static_assert(offsetof(string_holder, chars) == 3 * sizeof(int),
              "the characters follow the three header words");
static_assert(sizeof(cstring) == sizeof(char*), "a cstring is one pointer");

string_holder cstring::s_empty_string = {-1, 0, 0, {'\0'}};

namespace {

constexpr int kHeader = static_cast<int>(offsetof(string_holder, chars));
// A block holds the header, the characters and the NUL, and its size must fit into an int.
constexpr int64_t kMaxCapacity = INT_MAX - kHeader - 1;

inline char* CharsOf(string_holder* h) noexcept { return reinterpret_cast<char*>(h) + kHeader; }

// The count of a block a string_owner keeps starts at this base (plus its one string): such a
// block looks shared to every string, so none writes into it, grows it or frees it, and the
// count returns to the base when the last string lets go. Ordinary counts never come near it
// (that would take a billion strings sharing one block).
constexpr int kOwnedBase = 1 << 30;

// A new holder with refcount 1, length 0 and room for capacity characters (capacity > 0);
// the characters are not written.
string_holder* NewHolder(int64_t capacity) {
  if (capacity > kMaxCapacity) throw MemErrorX("malloc failed", INT_MAX);
  void* p = malloc_chk(static_cast<int>(capacity + kHeader + 1));
  string_holder* h = static_cast<string_holder*>(p);
  h->refcount = 1;
  h->length = 0;
  h->capacity = static_cast<int>(capacity);
  return h;
}

// A new holder of the given capacity holding the n characters at p (n <= capacity) and the NUL.
string_holder* NewHolderWith(char const* p, int n, int64_t capacity) {
  string_holder* h = NewHolder(capacity);
  char* c = CharsOf(h);
  if (n > 0) std::memcpy(c, p, n);
  c[n] = '\0';
  h->length = n;
  return h;
}

// An unshared holder grown to the given capacity; its characters and NUL move along.
string_holder* ReallocHolder(string_holder* h, int64_t capacity) {
  if (capacity > kMaxCapacity) throw MemErrorX("realloc failed", INT_MAX);
  void* p = realloc_chk(h, static_cast<int>(capacity + kHeader + 1));
  string_holder* g = static_cast<string_holder*>(p);
  g->capacity = static_cast<int>(capacity);
  return g;
}

// max(need, 2 x capacity), kept inside the largest block (need itself is checked later).
inline int64_t Grown(int64_t need, int capacity) noexcept {
  int64_t doubled = 2 * static_cast<int64_t>(capacity);
  if (doubled > kMaxCapacity) doubled = kMaxCapacity;
  return need > doubled ? need : doubled;
}

// True when [p, p + n) and [chars, chars + length) share a byte: the smaller end lies above the
// larger start. Compared as addresses, since the ranges usually belong to different objects.
inline bool Overlaps(char const* p, int n, char const* chars, int length) noexcept {
  uintptr_t a0 = reinterpret_cast<uintptr_t>(p), a1 = a0 + static_cast<uintptr_t>(n);
  uintptr_t b0 = reinterpret_cast<uintptr_t>(chars), b1 = b0 + static_cast<uintptr_t>(length);
  uintptr_t lo = a0 > b0 ? a0 : b0;
  uintptr_t hi = a1 < b1 ? a1 : b1;
  return hi > lo;
}

// White space of the "C" locale's isspace, for any byte (no negative value reaches a table).
inline bool IsSpaceC(int c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int64_t Max64(int64_t a, int64_t b) noexcept { return a > b ? a : b; }

// Counts the characters of a format the C library will produce at most, walking the arguments
// in step (a copy of them). This sets the capacity the formatted string is given; the text
// itself is measured by the C library, so the figure only has to be safe to compute. Returns -1
// for a format whose arguments cannot be walked safely (positional arguments, wide strings,
// conversions of the C library's own), which then leaves the capacity to the measured length.
int64_t EstimateFormat(char const* f, va_list args) {
  int64_t n = 0;
  while (*f) {
    if (*f != '%') {
      ++n;
      ++f;
      continue;
    }
    ++f;
    if (*f == '%') {
      ++n;
      ++f;
      continue;
    }
    int64_t width = 0;
    int64_t precision = 0;
    bool hasPrecision = false;
    bool starWidth = false;
    for (;; ++f) {
      if (*f == '#') {
        n += 2;
      } else if (*f == '*') {
        int w = va_arg(args, int);
        width = w < 0 ? -static_cast<int64_t>(w) : w;
        starWidth = true;
      } else if (*f != '-' && *f != '+' && *f != '0' && *f != ' ') {
        break;
      }
    }
    if (!starWidth || width == 0) {
      width = 0;
      while (*f >= '0' && *f <= '9' && width < INT_MAX) width = width * 10 + (*f++ - '0');
      if (*f >= '0' && *f <= '9') return -1;
    }
    if (*f == '$') return -1;
    if (*f == '.') {
      ++f;
      hasPrecision = true;
      if (*f == '*') {
        int p = va_arg(args, int);
        precision = p < 0 ? 0 : p;
        ++f;
      } else {
        while (*f >= '0' && *f <= '9' && precision < INT_MAX)
          precision = precision * 10 + (*f++ - '0');
        if (*f >= '0' && *f <= '9') return -1;
      }
    }
    // Length modifiers: each decides the type of the argument taken.
    enum { kInt, kLong, kLongLong, kSize, kIntMax, kPtrDiff, kLongDouble } size = kInt;
    if (*f == 'h') {
      ++f;
      if (*f == 'h') ++f;
    } else if (*f == 'l') {
      ++f;
      size = kLong;
      if (*f == 'l') {
        ++f;
        size = kLongLong;
      }
    } else if (*f == 'q') {
      ++f;
      size = kLongLong;
    } else if (*f == 'L') {
      ++f;
      size = kLongDouble;
    } else if (*f == 'z' || *f == 'Z') {
      ++f;
      size = kSize;
    } else if (*f == 'j') {
      ++f;
      size = kIntMax;
    } else if (*f == 't') {
      ++f;
      size = kPtrDiff;
    }
    char conv = *f;
    if (conv == '\0') break;
    ++f;
    switch (conv) {
      case 'c':
        if (size == kLong) return -1;
        (void)va_arg(args, int);
        n += 2;
        break;
      case 's': {
        if (size == kLong) return -1;
        char const* s = va_arg(args, char const*);
        int64_t item = 6;
        if (s) {
          item = static_cast<int64_t>(hasPrecision ? strnlen(s, static_cast<size_t>(precision))
                                                   : std::strlen(s));
        }
        if (item < 1) item = 1;
        if (precision != 0 && item > precision) item = precision;
        n += Max64(item, width);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        switch (size) {
          case kLong:
            (void)va_arg(args, long);
            break;
          case kLongLong:
          case kLongDouble:  // "%Ld" is long long to the C library
            (void)va_arg(args, long long);
            break;
          case kSize:
            (void)va_arg(args, size_t);
            break;
          case kIntMax:
            (void)va_arg(args, intmax_t);
            break;
          case kPtrDiff:
            (void)va_arg(args, ptrdiff_t);
            break;
          default:
            (void)va_arg(args, int);
        }
        n += Max64(32, width + precision);
        break;
      case 'p':
        (void)va_arg(args, void*);
        n += Max64(32, width + precision);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (size == kLongDouble)
          (void)va_arg(args, long double);
        else
          (void)va_arg(args, double);
        n += Max64(128, width + precision);
        break;
      case 'n':
        (void)va_arg(args, void*);
        break;
      default:
        return -1;
    }
    if (n > kMaxCapacity) return -1;
  }
  return n;
}

// Writes the decimal digits of v backwards, ending just before end; returns the first digit.
char* DecimalDigits(unsigned long long v, char* end) noexcept {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

// Frees a temporary block on every path.
struct TempBlock {
  char* p = nullptr;
  ~TempBlock() { free_chk(p); }
};

}  // namespace

// ---- construction and release ----

cstring::cstring(char const* s) : m_chars(EmptyChars()) {
  if (s && *s) {
    size_t n = std::strlen(s);
    if (n > static_cast<size_t>(kMaxCapacity)) throw MemErrorX("malloc failed", INT_MAX);
    m_chars = CharsOf(NewHolderWith(s, static_cast<int>(n), static_cast<int64_t>(n)));
  }
}

cstring::cstring(unsigned char const* s) : cstring(reinterpret_cast<char const*>(s)) {}

cstring::cstring(char const* p, int n) : m_chars(EmptyChars()) {
  ORV_ASSERT(n >= 0);
  if (n > 0) m_chars = CharsOf(NewHolderWith(p, n, n));
}

cstring::cstring(strptr s) : cstring(s.chars, s.length) {}

cstring::cstring(char const* a, int na, char const* b, int nb) : m_chars(EmptyChars()) {
  ORV_ASSERT(na >= 0 && nb >= 0);
  int64_t total = static_cast<int64_t>(na) + nb;
  if (total == 0) return;
  string_holder* h = NewHolder(total);
  char* c = CharsOf(h);
  if (na > 0) std::memcpy(c, a, na);
  if (nb > 0) std::memcpy(c + na, b, nb);
  c[total] = '\0';
  h->length = static_cast<int>(total);
  m_chars = c;
}

cstring::cstring(strptr a, strptr b) : cstring(a.chars, a.length, b.chars, b.length) {}

cstring::cstring(cstring const& a, cstring const& b)
    : cstring(a.m_chars, a.GetLength(), b.m_chars, b.GetLength()) {}

cstring::cstring(strptr a, strptr b, strptr c) : m_chars(EmptyChars()) {
  ORV_ASSERT(a.length >= 0 && b.length >= 0 && c.length >= 0);
  int64_t total = static_cast<int64_t>(a.length) + b.length + c.length;
  if (total == 0) return;
  string_holder* h = NewHolder(total);
  char* d = CharsOf(h);
  int at = 0;
  for (strptr part : {a, b, c}) {
    if (part.length > 0) std::memcpy(d + at, part.chars, part.length);
    at += part.length;
  }
  d[total] = '\0';
  h->length = static_cast<int>(total);
  m_chars = d;
}

cstring::cstring(cstring const& other) noexcept : m_chars(EmptyChars()) {
  string_holder* h = other.Holder();
  if (h->refcount > 0) {
    ++h->refcount;
    m_chars = other.m_chars;
  }
}

cstring::~cstring() { Unref(Holder()); }

void cstring::Unref(string_holder* h) noexcept {
  if (h == &s_empty_string) return;
  ORV_ASSERT(h->refcount >= 1);
  int const n = --h->refcount;
  if (n == 0) {
    free_chk(h);
  } else if (n == kOwnedBase) {
    string_owner* owner;
    std::memcpy(&owner, reinterpret_cast<char*>(h) - sizeof owner, sizeof owner);
    owner->release(owner);
  }
}

void cstring::SetOwned(void* mem, strptr s, string_owner* owner) noexcept {
  ORV_ASSERT(s.length >= 0);
  std::memcpy(mem, &owner, sizeof owner);
  auto* h = reinterpret_cast<string_holder*>(static_cast<char*>(mem) + sizeof owner);
  h->refcount = kOwnedBase + 1;
  h->length = s.length;
  h->capacity = s.length;
  char* c = CharsOf(h);
  if (s.length > 0) std::memcpy(c, s.chars, size_t(s.length));
  c[s.length] = '\0';
  Adopt(h);
}

void cstring::Release() noexcept {
  Unref(Holder());
  m_chars = EmptyChars();
}

void cstring::Adopt(string_holder* h) noexcept {
  Unref(Holder());
  m_chars = CharsOf(h);
}

void cstring::SetLengthNul(int n) noexcept {
  string_holder* h = Holder();
  if (h == &s_empty_string) return;
  ORV_ASSERT(n >= 0 && n <= h->capacity);
  h->length = n;
  m_chars[n] = '\0';
}

cstring& cstring::operator=(cstring&& other) noexcept {
  if (this == &other || other.m_chars == m_chars) return *this;
  if (other.IsSharedEmpty()) {
    // As assigning an empty string, without allocating: an unshared block stays with length 0,
    // a shared one is let go.
    if (Holder()->refcount > 1)
      Release();
    else
      SetLengthNul(0);
    return *this;
  }
  Unref(Holder());
  m_chars = other.m_chars;
  other.m_chars = EmptyChars();
  return *this;
}

void cstring::Set(cstring const& other) {
  if (other.m_chars == m_chars) return;
  string_holder* h = other.Holder();
  if (h->refcount >= 0) {
    ++h->refcount;
    Unref(Holder());
    m_chars = other.m_chars;
  } else {
    Set(other.m_chars, 0);
  }
}

void cstring::Set(char const* p, int n) {
  ORV_ASSERT(n >= 0);
  if (Overlaps(p, n, m_chars, GetLength())) {
    // The source lies in the own characters: copy them out before the block changes.
    string_holder* h = NewHolderWith(p, n, n);
    Adopt(h);
    return;
  }
  AbsReserve(n);
  if (IsSharedEmpty()) return;  // n == 0 on the shared empty string
  if (n > 0) std::memcpy(m_chars, p, n);
  SetLengthNul(n);
}

// ---- capacity and raw access ----

void cstring::AbsReserve(int n) {
  string_holder* h = Holder();
  if (h->refcount <= 1) {
    if (n > h->capacity) {
      if (h == &s_empty_string)
        m_chars = CharsOf(NewHolderWith(m_chars, 0, n));
      else
        m_chars = CharsOf(ReallocHolder(h, Grown(n, h->capacity)));
    }
    return;
  }
  int64_t cap = Max64(n, h->length);
  if (cap == 0) {
    Release();
    return;
  }
  string_holder* g = NewHolderWith(m_chars, h->length, cap);
  Adopt(g);
}

char* cstring::GetBuffer(int n) {
  ORV_ASSERT(n >= 0);
  AbsReserve(n);
  if (n > GetLength()) SetLengthNul(n);
  return m_chars;
}

void cstring::ReleaseBuffer(int n) {
  string_holder* h = Holder();
  if (n == -1) n = static_cast<int>(strnlen(m_chars, static_cast<size_t>(h->capacity)));
  ORV_ASSERT(n >= 0 && n <= h->capacity);
  SetLengthNul(n);
}

void cstring::Compact() {
  string_holder* h = Holder();
  if (h->length == h->capacity) return;
  if (h->length == 0) {
    Release();
    return;
  }
  Adopt(NewHolderWith(m_chars, h->length, h->length));
}

void cstring::Compact(int n) {
  string_holder* h = Holder();
  if (h->length < n - 1 && h->length != h->capacity) Adopt(NewHolderWith(m_chars, h->length, n));
}

void cstring::Flush() {
  string_holder* h = Holder();
  if (h->length == 0) return;
  if (h->refcount > 1)
    Release();
  else
    SetLengthNul(0);
}

void cstring::AddMemUsage(double& used, double& allocated, double& buffers) const noexcept {
  string_holder* h = Holder();
  if (h == &s_empty_string) return;
  used += h->length + 1.0;
  allocated += h->capacity + 1.0;
  buffers += 1;
}

void cstring::MakePrivate() {
  string_holder* h = Holder();
  if (h->refcount <= 1) return;
  if (h->length == 0) {
    Release();
    return;
  }
  Adopt(NewHolderWith(m_chars, h->length, h->length));
}

// ---- appending ----

void cstring::Add(char const* p, int n) {
  ORV_ASSERT(n >= 0);
  string_holder* h = Holder();
  if (Overlaps(p, n, m_chars, h->length)) {
    cstring copy(p, n);
    Add(copy.m_chars, n);
    return;
  }
  if (n == 0) return;
  int64_t newLength = static_cast<int64_t>(h->length) + n;
  if (newLength > h->capacity && h->refcount == 1) {
    // An unshared block grows where it is when the heap can extend it.
    h = ReallocHolder(h, Grown(newLength, h->capacity));
    m_chars = CharsOf(h);
  }
  if (newLength > h->capacity || h->refcount > 1) {
    string_holder* g = NewHolder(Grown(newLength, h->capacity));
    char* c = CharsOf(g);
    if (h->length > 0) std::memcpy(c, m_chars, h->length);
    std::memcpy(c + h->length, p, n);
    c[newLength] = '\0';
    g->length = static_cast<int>(newLength);
    Adopt(g);
    return;
  }
  std::memcpy(m_chars + h->length, p, n);
  m_chars[newLength] = '\0';
  h->length = static_cast<int>(newLength);
}

// Integers are written here rather than through printf: "%d" and its kin print the same
// digits in every locale, and text output writes a great many indices.
cstring& cstring::operator<<(int v) { return *this << static_cast<long long>(v); }
cstring& cstring::operator<<(unsigned int v) { return *this << static_cast<unsigned long long>(v); }
cstring& cstring::operator<<(long v) { return *this << static_cast<long long>(v); }
cstring& cstring::operator<<(unsigned long v) {
  return *this << static_cast<unsigned long long>(v);
}

cstring& cstring::operator<<(long long v) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = DecimalDigits(
      v < 0 ? 0 - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v), end);
  if (v < 0) *--p = '-';
  Add(p, static_cast<int>(end - p));
  return *this;
}

cstring& cstring::operator<<(unsigned long long v) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = DecimalDigits(v, end);
  Add(p, static_cast<int>(end - p));
  return *this;
}

cstring& cstring::operator<<(float v) { return *this << static_cast<double>(v); }

cstring& cstring::operator<<(double v) {
  char buf[64];  // "%g" gives at most 6 significant digits, sign, point and exponent
  Add(buf, win32::snprintf_c(buf, sizeof buf, "%g", v));
  return *this;
}

// ---- formatting ----

void cstring::Format(char const* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void cstring::FormatV(char const* format, va_list args) {
  // The whole text is produced before this string changes, so arguments may point into it and
  // no estimate can make the C library write past the block.
  char small[256];
  va_list measure;
  va_copy(measure, args);
  int length = win32::vsnprintf_c(small, sizeof small, format, measure);
  va_end(measure);
  if (length < 0 || length > kMaxCapacity) throw ErrorX("Format: the text cannot be formatted");
  char const* text = small;
  TempBlock big;
  if (length >= static_cast<int>(sizeof small)) {
    big.p = static_cast<char*>(malloc_chk(length + 1));
    va_list again;
    va_copy(again, args);
    win32::vsnprintf_c(big.p, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    text = big.p;
  }
  va_list walk;
  va_copy(walk, args);
  int64_t estimate = EstimateFormat(format, walk);
  va_end(walk);
  int64_t need = Max64(estimate, length);
  AbsReserve(static_cast<int>(need));
  if (IsSharedEmpty()) return;  // an empty text on the shared empty string
  // The text ends at its first NUL (a "%c" of 0).
  int n = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
  std::memcpy(m_chars, text, n);
  SetLengthNul(n);
}

cstring Formatted(char const* format, ...) {
  cstring s;
  va_list args;
  va_start(args, format);
  try {
    s.FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return s;
}

// ---- editing ----

void cstring::SetAt(int i, char c) {
  ORV_ASSERT(i >= 0 && i < GetLength());
  MakePrivate();
  m_chars[i] = c;
}

void cstring::MakeUpper() {
  MakePrivate();
  if (!IsSharedEmpty()) win32::_mbsupr(reinterpret_cast<unsigned char*>(m_chars));
}

void cstring::MakeLower() {
  MakePrivate();
  if (!IsSharedEmpty()) win32::_mbslwr(reinterpret_cast<unsigned char*>(m_chars));
}

void cstring::MakeReverse() {
  MakePrivate();
  if (!IsSharedEmpty()) win32::_mbsrev(reinterpret_cast<unsigned char*>(m_chars));
}

void cstring::TrimLeft() {
  MakePrivate();
  int length = GetLength();
  int i = 0;
  while (i < length && IsSpaceC(static_cast<unsigned char>(m_chars[i]))) ++i;
  if (i == 0) return;
  std::memmove(m_chars, m_chars + i, static_cast<size_t>(length - i) + 1);
  Holder()->length = length - i;
}

void cstring::TrimRight() {
  MakePrivate();
  int length = GetLength();
  int n = length;
  while (n > 0 && IsSpaceC(static_cast<unsigned char>(m_chars[n - 1]))) --n;
  if (n != length) SetLengthNul(n);
}

void cstring::Chop() {
  if (GetLength() == 0) return;
  MakePrivate();
  SetLengthNul(GetLength() - 1);
}

void cstring::DeleteCharSet(CharSet const& set) {
  MakePrivate();
  if (IsSharedEmpty()) return;
  int length = GetLength();
  int j = 0;
  for (int i = 0; i < length && m_chars[i] != '\0'; ++i)
    if (!set(m_chars[i])) m_chars[j++] = m_chars[i];
  SetLengthNul(j);
}

void cstring::Remove(bitptr bits) {
  MakePrivate();
  if (IsSharedEmpty()) return;
  int n = bits.nbits < GetLength() ? bits.nbits : GetLength();
  int j = 0;
  for (int i = 0; i < n; ++i)
    if (!bits.GetBit(i)) m_chars[j++] = m_chars[i];
  SetLengthNul(j);
}

strptr cstring::InsertRegion(int pos, int n) {
  int length = GetLength();
  ORV_ASSERT(pos >= 0 && pos <= length && n >= 0);
  int64_t newLength = static_cast<int64_t>(length) + n;
  if (newLength > kMaxCapacity) throw MemErrorX("malloc failed", INT_MAX);
  AbsReserve(static_cast<int>(newLength));
  if (IsSharedEmpty()) return strptr(m_chars, 0);
  std::memmove(m_chars + pos + n, m_chars + pos, static_cast<size_t>(length - pos) + 1);
  Holder()->length = static_cast<int>(newLength);
  return strptr(m_chars + pos, n);
}

void cstring::ReplaceRegion(int pos, int n, strptr text) {
  int length = GetLength();
  ORV_ASSERT(pos >= 0 && n >= 0 && pos + n <= length && text.length >= 0);
  if (Overlaps(text.chars, text.length, m_chars, length)) {
    cstring copy(text);
    ReplaceRegion(pos, n, strptr(copy));
    return;
  }
  int64_t newLength = static_cast<int64_t>(length) - n + text.length;
  if (newLength > kMaxCapacity) throw MemErrorX("malloc failed", INT_MAX);
  AbsReserve(static_cast<int>(newLength > length ? newLength : length));
  if (IsSharedEmpty()) return;  // nothing replaced by nothing
  std::memmove(m_chars + pos + text.length, m_chars + pos + n,
               static_cast<size_t>(length - pos - n) + 1);
  if (text.length > 0) std::memcpy(m_chars + pos, text.chars, text.length);
  Holder()->length = static_cast<int>(newLength);
}

void cstring::RemoveRegion(int pos, int n) {
  int length = GetLength();
  ORV_ASSERT(pos >= 0 && n >= 0 && pos + n <= length);
  if (n == 0) return;
  MakePrivate();
  std::memmove(m_chars + pos, m_chars + pos + n, static_cast<size_t>(length - pos - n) + 1);
  Holder()->length = length - n;
}

int cstring::Replace(strptr old, strptr repl, bool exact) {
  if (old.length <= 0) return 0;
  strptr all(*this);
  int at = all.Find(old, exact);
  if (at < 0) return 0;
  // One pass over the original text: searching after each match in the original is searching
  // after the inserted text in the edited one, and no inserted text is searched again. The
  // result is built apart, so old and repl may lie inside this string.
  cstring out;
  int from = 0;
  int count = 0;
  while (at >= 0) {
    int found = from + at;
    out.Add(m_chars + from, found - from);
    out.Add(repl);
    from = found + old.length;
    ++count;
    at = all.Mid(from, all.length - from).Find(old, exact);
  }
  out.Add(m_chars + from, all.length - from);
  if (out.IsSharedEmpty()) {
    Flush();
  } else {
    Unref(Holder());
    m_chars = out.m_chars;
    out.m_chars = EmptyChars();
  }
  return count;
}

int cstring::Replace(char const* old, char const* repl, bool exact) {
  return Replace(strptr(old), strptr(repl), exact);
}

cstring cstring::Replaced(char const* old, char const* repl, int* count) const {
  if (count) *count = 0;
  if (!old || !*old) return *this;
  auto const* text = reinterpret_cast<unsigned char const*>(m_chars);
  auto const* pattern = reinterpret_cast<unsigned char const*>(old);
  unsigned char const* hit = win32::_mbsstr(text, pattern);
  if (!hit) return *this;
  strptr with(repl);
  int oldLength = static_cast<int>(std::strlen(old));
  cstring out;
  int n = 0;
  unsigned char const* from = text;
  while (hit) {
    out.Add(reinterpret_cast<char const*>(from), static_cast<int>(hit - from));
    out.Add(with);
    from = hit + oldLength;
    ++n;
    hit = win32::_mbsstr(from, pattern);
  }
  out.Add(strptr(reinterpret_cast<char const*>(from)));
  if (count) *count = n;
  return out;
}

// ---- searching ----

int cstring::Find(char c) const noexcept {
  auto const* s = reinterpret_cast<unsigned char const*>(m_chars);
  unsigned char const* r = win32::_mbschr(s, static_cast<unsigned char>(c));
  return r ? static_cast<int>(r - s) : -1;
}

int cstring::ReverseFind(char c) const noexcept {
  auto const* s = reinterpret_cast<unsigned char const*>(m_chars);
  unsigned char const* r = win32::_mbsrchr(s, static_cast<unsigned char>(c));
  return r ? static_cast<int>(r - s) : -1;
}

int cstring::FindOneOf(char const* set) const noexcept {
  if (!set) return -1;
  auto const* s = reinterpret_cast<unsigned char const*>(m_chars);
  unsigned char const* r = win32::_mbspbrk(s, reinterpret_cast<unsigned char const*>(set));
  return r ? static_cast<int>(r - s) : -1;
}

// ---- streams ----

std::ostream& operator<<(std::ostream& os, cstring const& s) {
  if (s.GetLength() > 0) os.write(s.GetChars(), s.GetLength());
  return os;
}

std::istream& operator>>(std::istream& is, cstring& s) {
  s.Flush();
  std::istream::sentry ok(is, true);  // white space is skipped below, in the "C" locale
  if (!ok) return is;
  std::streambuf* sb = is.rdbuf();
  std::ios_base::iostate state = std::ios_base::goodbit;
  int c = sb->sgetc();
  while (c != std::char_traits<char>::eof() && IsSpaceC(c)) c = sb->snextc();
  // Characters go to the string in runs, not one Add each.
  char run[256];
  int inRun = 0;
  bool any = false;
  while (c != std::char_traits<char>::eof() && !IsSpaceC(c) && c != '\0') {
    run[inRun++] = static_cast<char>(c);
    any = true;
    if (inRun == static_cast<int>(sizeof run)) {
      s.Add(run, inRun);
      inRun = 0;
    }
    c = sb->snextc();
  }
  s.Add(run, inRun);
  // The stopping white space or NUL was only looked at, so it is still the stream's next
  // character. Nothing read fails the stream, so that a loop of reads always ends.
  if (c == std::char_traits<char>::eof()) state |= std::ios_base::eofbit;
  if (!any) state |= std::ios_base::failbit;
  if (state != std::ios_base::goodbit) is.setstate(state);
  return is;
}

// ---- element operations for arrays ----

void CopyConstructStrings(cstring* dst, cstring const* src, int n) {
  for (int i = 0; i < n; ++i) new (dst + i) cstring(src[i]);
}

void DestroyStrings(cstring* p, int n) noexcept {
  for (int i = 0; i < n; ++i) p[i].~cstring();
}

cstring* ReallocStrings(cstring* data, int count, int capacity) {
  ORV_ASSERT(count >= 0 && capacity >= 0);
  int64_t bytes = static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(cstring));
  if (bytes > INT_MAX) throw MemErrorX("realloc failed", INT_MAX);
  int cut = capacity < count ? capacity : count;
  if (count > cut) DestroyStrings(data + cut, count - cut);
  try {
    return static_cast<cstring*>(realloc_chk(data, static_cast<int>(bytes)));
  } catch (...) {
    // The block is unchanged: leave the cut strings empty and valid.
    for (int i = cut; i < count; ++i) new (data + i) cstring();
    throw;
  }
}

}  // namespace orv
