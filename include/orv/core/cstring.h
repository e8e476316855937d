// cstring: the library's owning string. One pointer to NUL-terminated characters in a
// reference-counted heap block; copies share the block and the first change makes a private
// copy (copy on write). Appending doubles the capacity, so building text piece by piece is
// cheap. Every message, name, path and text buffer of the library is a cstring, and every text
// output appends to one with operator<<.
//
//   orv::cstring s("count: ");
//   s << 42 << ", mean " << 0.5;            // "count: 42, mean 0.5"
//   orv::cstring t = s;                     // shares the characters
//   t.MakeUpper();                          // t gets its own copy; s is unchanged
//   s.Format("%s=%d", "x", 3);              // "x=3"
//   orv::strptr view = s;                   // no copy
//   printf("%s\n", s.GetChars());           // also converts to char const* implicitly
//
// A cstring may hold NUL bytes inside its length; the operations documented as stopping at a
// NUL treat the first one as the end. Reference counts are plain integers: a string and every
// copy that shares its block belong to one thread at a time. Text is handled byte by byte in
// the classic "C" locale whatever the process locale. Allocation failures throw MemErrorX
// ("malloc failed" or "realloc failed"; also for a length past 2 GB); the string then keeps its
// old contents.
#ifndef ORV_CORE_CSTRING_H
#define ORV_CORE_CSTRING_H

#include <orv/config.h>
#include <orv/core/charset.h>
#include <orv/core/strptr.h>

#include <cstdarg>
#include <cstddef>
#include <iosfwd>

namespace orv {

struct bitptr;

// The heap block behind a cstring: header {refcount, length, capacity}, then capacity + 1
// characters, the one at index length being the NUL. A block of capacity c takes c + 13 bytes.
struct string_holder {
  int refcount;  // -1 for the shared empty holder, else the number of cstrings sharing it (plus
                 // a large base for a block a string_owner keeps)
  int length;    // characters in use
  int capacity;  // characters that fit, without the NUL
  char chars[1];
};

// The keeper of string blocks that live in its own memory rather than in heap blocks of their
// own (the texts of one parse, placed in the parse's large blocks). A block made by
// cstring::SetOwned is shared and copied on write like any other, but the strings never free it:
// when the last string sharing it lets go, release(owner) runs instead, once per block, from the
// thread that string belongs to (so an owner whose blocks may go to several threads counts
// atomically). The owner keeps its memory until every block it made has been released.
struct string_owner {
  void (*release)(string_owner* owner) noexcept;
};

class ORV_API cstring {
 public:
  // The shared empty string (allocates nothing).
  cstring() noexcept : m_chars(EmptyChars()) {}
  // The characters up to the NUL; null or "" gives the shared empty string.
  cstring(char const* s);           // NOLINT: implicit by design
  cstring(unsigned char const* s);  // NOLINT: implicit by design
  // Exactly n bytes from p (NUL bytes included), in a block of capacity n; n == 0 gives the
  // shared empty string. n must not be negative.
  cstring(char const* p, int n);
  cstring(strptr s);  // NOLINT: implicit by design
  // Concatenations in one new block of capacity = total length (total 0: the shared empty one).
  cstring(char const* a, int na, char const* b, int nb);
  cstring(strptr a, strptr b);
  cstring(cstring const& a, cstring const& b);
  cstring(strptr a, strptr b, strptr c);
  // Shares the other's block (count + 1); the shared empty string stays the shared empty one.
  cstring(cstring const& other) noexcept;
  // Takes the other's block; the other becomes the shared empty string.
  cstring(cstring&& other) noexcept : m_chars(other.m_chars) { other.m_chars = EmptyChars(); }
  // Drops this string's reference; the block is freed with the last one.
  ~cstring();

  cstring& operator=(cstring const& other) {
    Set(other);
    return *this;
  }
  cstring& operator=(cstring&& other) noexcept;
  cstring& operator=(char const* s) {
    Set(s);
    return *this;
  }
  cstring& operator=(strptr s) {
    Set(s);
    return *this;
  }

  // Same block: nothing. Else shares the other's block; the other being the shared empty
  // string, this string is emptied and keeps its own unshared block (see Set(char const*, int)).
  void Set(cstring const& other);
  // Replaces the characters by n bytes from p, which may lie inside this string. When they do
  // not, the block is kept when it is unshared and large enough, else grows as AbsReserve(n).
  void Set(char const* p, int n);
  void Set(strptr s) { Set(s.chars, s.length); }
  // The characters up to the NUL (null counts as empty).
  void Set(char const* s) { Set(strptr(s)); }

  int GetLength() const noexcept { return Holder()->length; }
  int GetCapacity() const noexcept { return Holder()->capacity; }
  bool IsEmpty() const noexcept { return Holder()->length == 0; }
  // The NUL-terminated characters; valid until the string is next changed or destroyed.
  char const* GetChars() const noexcept { return m_chars; }
  operator char const*() const noexcept { return m_chars; }  // NOLINT: implicit by design
  // Character i; 0 <= i <= length (index length is the NUL). Not checked.
  char GetAt(int i) const noexcept { return m_chars[i]; }

  // Makes room for n characters without further allocation. An unshared block (or the shared
  // empty one) grows to capacity max(n, 2 x capacity) when n exceeds its capacity; a shared
  // block is always replaced by a private copy of capacity max(n, length).
  void AbsReserve(int n);
  // AbsReserve(n); length = max(length, n) with a NUL there; returns the writable characters.
  // The caller may write up to n characters, then must call ReleaseBuffer.
  char* GetBuffer(int n);
  // length = n, or the length up to the first NUL when n == -1; writes the NUL.
  // 0 <= n <= capacity. Must follow GetBuffer (it does not unshare).
  void ReleaseBuffer(int n = -1);
  // Moves the characters to a block of capacity = length when they differ (the shared empty
  // string for length 0), also when the block is shared.
  void Compact();
  // When length < n - 1 and length != capacity: moves the characters to a block of capacity n.
  void Compact(int n);
  // Empties the string: an unshared block is kept with length 0; a shared one is dropped and
  // the string becomes the shared empty string.
  void Flush();
  // used += length + 1, allocated += capacity + 1, buffers += 1; nothing for the shared empty
  // string.
  void AddMemUsage(double& used, double& allocated, double& buffers) const noexcept;

  // The bytes a block made by SetOwned takes for n characters.
  static constexpr size_t OwnedBytes(int n) noexcept {
    return sizeof(string_owner*) + kHeaderBytes + size_t(n) + 1;
  }
  // Lays out at mem (OwnedBytes(s.length) bytes, aligned for a pointer) a block holding a copy
  // of s that owner keeps, and makes this string share it, dropping its own block. The block
  // counts as shared from the start, so every change to a string sharing it first moves that
  // string to a private heap block, and copies share it as usual (keeping the owner's memory
  // alive for as long as they last).
  void SetOwned(void* mem, strptr s, string_owner* owner) noexcept;

  // Appends n bytes from p, which may lie inside this string.
  void Add(char const* p, int n);
  void Add(strptr s) { Add(s.chars, s.length); }
  void Add(char c) {
    string_holder* h = Holder();
    if (h->refcount == 1 && h->length < h->capacity) {
      m_chars[h->length] = c;
      m_chars[++h->length] = '\0';
    } else {
      Add(&c, 1);
    }
  }

  // Append the number as printf's "%d", "%u", "%ld", "%lu", "%lld", "%llu" or "%g" (a float is
  // widened to double) prints it in the "C" locale ("1e+20", "inf", "nan").
  cstring& operator<<(int v);
  cstring& operator<<(unsigned int v);
  cstring& operator<<(long v);
  cstring& operator<<(unsigned long v);
  cstring& operator<<(long long v);
  cstring& operator<<(unsigned long long v);
  cstring& operator<<(float v);
  cstring& operator<<(double v);
  // Append text: the characters up to the NUL (null appends nothing), a view, a string, or one
  // character.
  cstring& operator<<(char const* s) {
    Add(strptr(s));
    return *this;
  }
  cstring& operator<<(strptr s) {
    Add(s);
    return *this;
  }
  cstring& operator<<(cstring const& s) {
    Add(strptr(s));
    return *this;
  }
  cstring& operator<<(char c) {
    Add(c);
    return *this;
  }
  cstring& operator+=(strptr s) {
    Add(s);
    return *this;
  }
  cstring& operator+=(char const* s) {
    Add(strptr(s));
    return *this;
  }
  cstring& operator+=(cstring const& s) {
    Add(strptr(s));
    return *this;
  }
  cstring& operator+=(char c) {
    Add(c);
    return *this;
  }

  // Replaces the contents with the printf-style formatted text (C library forms, "C" locale).
  // Arguments may point into this string. The text ends at the first NUL the format produces.
  // Throws ErrorX "Format: the text cannot be formatted" when the C library rejects the format
  // or the arguments (an unconvertible wide character, a result over 2 GB).
  void Format(char const* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(char const* format, va_list args) __attribute__((format(printf, 2, 0)));

  // Character i = c, on a private block. 0 <= i < length; not checked.
  void SetAt(int i, char c);
  // Upper-, lower-case 'a'..'z' / 'A'..'Z' or reverse the characters in place, up to the first
  // NUL (byte-wise; the "C" locale has no multi-byte characters).
  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  // Remove the leading, or trailing, run of white space of the "C" locale (blank, \t, \n, \v,
  // \f, \r). TrimLeft moves the rest to the front.
  void TrimLeft();
  void TrimRight();
  // Removes the last character; nothing on an empty string.
  void Chop();
  // Removes every character of the set, keeping the order of the rest; bytes 0x80 to 0xFF are
  // never removed; everything from the first NUL on is dropped.
  void DeleteCharSet(CharSet const& set);
  // Keeps character i (i below the view's bit count) when bit i of the view is 0, in order;
  // characters at or after the bit count are dropped. Unshares first.
  void Remove(bitptr bits);

  // Opens a gap of n characters at pos (0 <= pos <= length, n >= 0) and returns it for the
  // caller to fill (write through const_cast<char*>(gap.chars)).
  strptr InsertRegion(int pos, int n);
  // Replaces characters pos..pos + n - 1 by the text, which may lie inside this string.
  // 0 <= pos, n >= 0, pos + n <= length.
  void ReplaceRegion(int pos, int n, strptr text);
  // Removes characters pos..pos + n - 1. 0 <= pos, n >= 0, pos + n <= length.
  void RemoveRegion(int pos, int n);
  // Replaces every occurrence of old by repl, left to right (inserted text is not searched
  // again), searching as strptr::Find with exact; returns the number of replacements. An empty
  // old replaces nothing. The char const* form measures each text up to its NUL (null: empty).
  int Replace(strptr old, strptr repl, bool exact = true);
  int Replace(char const* old, char const* repl, bool exact = true);
  // A new string with every case-sensitive occurrence of old (up to the first NUL of this
  // string) replaced by repl; *count (when not null) receives the number of replacements.
  // Without any, the result shares this string's block.
  cstring Replaced(char const* old, char const* repl, int* count = nullptr) const;

  // Index of the first or last c, or of the first character of the NUL-terminated set (null:
  // none), in the characters up to the first NUL; -1 when none. c == '\0' finds that NUL.
  int Find(char c) const noexcept;
  int ReverseFind(char c) const noexcept;
  int FindOneOf(char const* set) const noexcept;
  // strptr::Find of the pattern in the whole string.
  int Find(char const* pattern, bool exact = true) const noexcept {
    return strptr(*this).Find(strptr(pattern), exact);
  }
  int Find(strptr pattern, bool exact = true) const noexcept {
    return strptr(*this).Find(pattern, exact);
  }

 protected:
  // Drops the reference and points at the shared empty string.
  void Release() noexcept;

  string_holder* Holder() const noexcept {
    return reinterpret_cast<string_holder*>(m_chars - kHeaderBytes);
  }
  static char* EmptyChars() noexcept {
    return reinterpret_cast<char*>(&s_empty_string) + kHeaderBytes;
  }

  static constexpr int kHeaderBytes = 3 * sizeof(int);

  // The shared empty holder {-1, 0, 0, ""}: never freed, never counted.
  static string_holder s_empty_string;

  char* m_chars;  // the characters of the holder; the header lies just before them

 private:
  bool IsSharedEmpty() const noexcept { return Holder() == &s_empty_string; }
  // Drops one reference to h (nothing for the shared empty holder).
  static void Unref(string_holder* h) noexcept;
  // Releases the own holder and takes h (whose reference the caller hands over).
  void Adopt(string_holder* h) noexcept;
  // length = n and the NUL at n; nothing on the shared empty holder.
  void SetLengthNul(int n) noexcept;
  // Copy before write: a shared holder is replaced by a private copy of capacity = length.
  void MakePrivate();
};

inline strptr::strptr(cstring const& s) noexcept : chars(s.GetChars()), length(s.GetLength()) {}

// A new string with the printf-style formatted text (as cstring::Format).
ORV_API cstring Formatted(char const* format, ...) __attribute__((format(printf, 1, 2)));

// Byte-wise comparisons (lengths and bytes; NUL bytes inside count).
inline bool operator==(cstring const& a, cstring const& b) noexcept {
  return strptr(a) == strptr(b);
}
inline bool operator!=(cstring const& a, cstring const& b) noexcept { return !(a == b); }
inline bool operator==(cstring const& a, char const* b) noexcept { return strptr(a) == strptr(b); }
inline bool operator!=(cstring const& a, char const* b) noexcept { return !(a == b); }
inline bool operator==(char const* a, cstring const& b) noexcept { return strptr(a) == strptr(b); }
inline bool operator!=(char const* a, cstring const& b) noexcept { return !(a == b); }
inline bool operator==(cstring const& a, strptr b) noexcept { return strptr(a) == b; }
inline bool operator!=(cstring const& a, strptr b) noexcept { return !(a == b); }
inline bool operator==(strptr a, cstring const& b) noexcept { return a == strptr(b); }
inline bool operator!=(strptr a, cstring const& b) noexcept { return !(a == b); }
// Order of strptr::Compare.
inline bool operator<(cstring const& a, cstring const& b) noexcept {
  return strptr(a).Compare(strptr(b)) < 0;
}

// Writes the length characters (NUL bytes included; nothing for an empty string).
ORV_API std::ostream& operator<<(std::ostream& os, cstring const& s);
// Empties s, skips white space, then appends characters until white space, a NUL, the end of
// the stream or a failure; a stopping white space or NUL is put back while the stream is good.
// Fails the stream (as reading any word does) when no character could be read.
ORV_API std::istream& operator>>(std::istream& is, cstring& s);

// Element operations for arrays of strings (a cstring moves as its raw bytes):
// copy-constructs n strings into raw storage dst from src.
ORV_API void CopyConstructStrings(cstring* dst, cstring const* src, int n);
// Destroys n strings in place (the storage stays).
ORV_API void DestroyStrings(cstring* p, int n) noexcept;
// Shrinks or grows an array of count strings to room for capacity strings: the strings at
// capacity and beyond are destroyed first, then the storage is reallocated with realloc_chk
// (null for capacity 0). Returns the new storage. When the reallocation throws MemErrorX, the
// array is unchanged, except that strings cut off by a shrink are left empty.
ORV_API cstring* ReallocStrings(cstring* data, int count, int capacity);

}  // namespace orv

#endif  // ORV_CORE_CSTRING_H
