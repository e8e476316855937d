// strptr: a non-owning view {chars, length} of characters, passed by value.
//
// Functions that only read text take a strptr, so that a literal, a char buffer and a cstring
// can all be passed without copying. The view is not NUL-terminated and owns nothing: the
// characters must outlive it.
//
//   orv::strptr name("  Cube.001 ");
//   name = name.TrimmedLeft().TrimmedRight();      // "Cube.001"
//   if (name.Left(4).CompareNoCase("cube") == 0) ...
//   int dot = name.Find('.');                      // 4
#ifndef ORV_CORE_STRPTR_H
#define ORV_CORE_STRPTR_H

#include <orv/config.h>

#include <cstring>

namespace orv {

class cstring;

struct ORV_API strptr {
  char const* chars;  // first character; may be null when length is 0
  int length;         // number of characters viewed (NUL bytes included)

  // The empty view {null, 0}.
  constexpr strptr() noexcept : chars(nullptr), length(0) {}
  // The characters of a NUL-terminated string up to its NUL; null gives {null, 0}.
  strptr(char const* s) noexcept  // NOLINT: implicit by design
      : chars(s), length(s ? static_cast<int>(std::strlen(s)) : 0) {}
  // n characters from p (n >= 0; p may be null only when n is 0).
  constexpr strptr(char const* p, int n) noexcept : chars(p), length(n) {}
  // The characters and length of a cstring (defined in <orv/core/cstring.h>). The view is valid
  // while the string is alive and unchanged.
  strptr(cstring const& s) noexcept;  // NOLINT: implicit by design

  int GetLength() const noexcept { return length; }
  bool IsEmpty() const noexcept { return length == 0; }

  // {chars + i, n}. The range must lie inside the view; nothing is checked.
  strptr Mid(int i, int n) const noexcept { return strptr(chars + i, n); }
  // {chars, n}. n must not exceed the length; nothing is checked.
  strptr Left(int n) const noexcept { return strptr(chars, n); }

  // Byte-wise three-way comparison over the shorter length (bytes as unsigned values); when
  // equal there, this length minus the other's. NUL bytes inside the views compare like any
  // other byte, so distinct views never compare equal.
  int Compare(strptr const& other) const noexcept {
    int n = length < other.length ? length : other.length;
    if (n > 0) {
      int r = std::memcmp(chars, other.chars, static_cast<size_t>(n));
      if (r != 0) return r;
    }
    return length - other.length;
  }
  // Over the shorter length, the first non-zero difference of the two characters, each taken as
  // a signed 8-bit value with 'A'..'Z' mapped to 'a'..'z' (no other case mapping); when none,
  // this length minus the other's.
  int CompareNoCase(strptr const& other) const noexcept;

  // Index of the first character equal to c, or -1. When exact is false, 'A'..'Z' are mapped to
  // 'a'..'z' on both sides.
  int Find(char c, bool exact = true) const noexcept;
  // Index of the first occurrence of pattern, or -1 (also for an empty pattern or one longer
  // than the view). When exact is false, 'A'..'Z' match 'a'..'z'. Long exact searches skip,
  // without comparing, the windows that hold a character absent from the pattern.
  int Find(strptr const& pattern, bool exact = true) const noexcept;

  // The view without its leading characters of WhiteCharQ (blank, tab, LF, CR).
  strptr TrimmedLeft() const noexcept;
  // The view without its trailing characters of WhiteCharQ.
  strptr TrimmedRight() const noexcept;
};

// Byte-wise equality (same length, same bytes).
inline bool operator==(strptr a, strptr b) noexcept {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.chars, b.chars, a.length) == 0);
}
inline bool operator!=(strptr a, strptr b) noexcept { return !(a == b); }
inline bool operator==(strptr a, char const* b) noexcept { return a == strptr(b); }
inline bool operator!=(strptr a, char const* b) noexcept { return !(a == strptr(b)); }
inline bool operator==(char const* a, strptr b) noexcept { return strptr(a) == b; }
inline bool operator!=(char const* a, strptr b) noexcept { return !(strptr(a) == b); }
// Order of strptr::Compare.
inline bool operator<(strptr a, strptr b) noexcept { return a.Compare(b) < 0; }

}  // namespace orv

#endif  // ORV_CORE_STRPTR_H
