#include <orv/core/charset.h>
#include <orv/core/strptr.h>

#include <cstdint>
#include <cstring>

namespace orv {

namespace {

// 'A'..'Z' to 'a'..'z', nothing else; the result as a signed 8-bit value.
inline int FoldAscii(char c) noexcept {
  int v = static_cast<signed char>(c);
  return (v >= 'A' && v <= 'Z') ? v + ('a' - 'A') : v;
}

bool EqualNoCase(char const* a, char const* b, int n) noexcept {
  for (int i = 0; i < n; ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// Below this many byte comparisons ((text - pattern) x pattern), the plain scan is cheaper than
// keeping the window count.
constexpr int64_t kPlainScanLimit = 1001;

// Exact search over windows of the pattern's length: a window that holds a byte absent from
// the pattern cannot match, so only windows made entirely of pattern bytes are compared. The
// window is checked from its right end; on an absent byte the scan moves past that byte at
// once, since every window still holding it fails the same way.
int FilteredFind(unsigned char const* t, int n, unsigned char const* p, int m) noexcept {
  bool inPattern[256] = {};
  for (int k = 0; k < m; ++k) inPattern[p[k]] = true;
  int last = n - m;
  int start = 0;
  while (start <= last) {
    int k = m - 1;
    while (k >= 0 && inPattern[t[start + k]]) --k;
    if (k >= 0) {
      start += k + 1;
      continue;
    }
    if (std::memcmp(t + start, p, m) == 0) return start;
    ++start;
  }
  return -1;
}

// The plain exact scan: candidates by their first byte, then the rest compared.
int PlainFind(char const* t, int n, char const* p, int m) noexcept {
  int last = n - m;
  int start = 0;
  while (start <= last) {
    void const* hit = std::memchr(t + start, static_cast<unsigned char>(p[0]), last - start + 1);
    if (!hit) return -1;
    start = static_cast<int>(static_cast<char const*>(hit) - t);
    if (std::memcmp(t + start + 1, p + 1, m - 1) == 0) return start;
    ++start;
  }
  return -1;
}

}  // namespace

int strptr::CompareNoCase(strptr const& other) const noexcept {
  int n = length < other.length ? length : other.length;
  for (int i = 0; i < n; ++i) {
    int d = FoldAscii(chars[i]) - FoldAscii(other.chars[i]);
    if (d != 0) return d;
  }
  return length - other.length;
}

int strptr::Find(char c, bool exact) const noexcept {
  if (length <= 0) return -1;
  if (exact) {
    void const* r = std::memchr(chars, static_cast<unsigned char>(c), length);
    return r ? static_cast<int>(static_cast<char const*>(r) - chars) : -1;
  }
  int f = FoldAscii(c);
  for (int i = 0; i < length; ++i)
    if (FoldAscii(chars[i]) == f) return i;
  return -1;
}

int strptr::Find(strptr const& pattern, bool exact) const noexcept {
  int m = pattern.length;
  int n = length;
  if (m <= 0 || m > n) return -1;
  int last = n - m;
  if (!exact) {
    for (int start = 0; start <= last; ++start)
      if (EqualNoCase(chars + start, pattern.chars, m)) return start;
    return -1;
  }
  if (static_cast<int64_t>(last) * m < kPlainScanLimit)
    return PlainFind(chars, n, pattern.chars, m);
  return FilteredFind(reinterpret_cast<unsigned char const*>(chars), n,
                      reinterpret_cast<unsigned char const*>(pattern.chars), m);
}

strptr strptr::TrimmedLeft() const noexcept {
  int i = 0;
  while (i < length && WhiteCharQ(chars[i])) ++i;
  return strptr(chars + i, length - i);
}

strptr strptr::TrimmedRight() const noexcept {
  int n = length;
  while (n > 0 && WhiteCharQ(chars[n - 1])) --n;
  return strptr(chars, n);
}

}  // namespace orv
