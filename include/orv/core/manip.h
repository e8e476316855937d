// Formatting manipulators: small records that choose a text form when appended to a cstring.
//
// Text output in the library is built by appending to a cstring with operator<<. Beside the
// plain number forms of cstring ("%d", "%u", "%g"), each record here is built on the spot and
// appended with its own operator<<, which returns the string for chaining. All forms are those
// of the "C" locale, except PrintDoubleWithCommas, which uses the locale separators.
//
//   orv::cstring s;
//   s << orv::PrintDouble(1234.5678, 2);        // "1234.57"
//   s << orv::PrintSizeBytes(1536);             // "1.5 KB"
//   s << orv::PrintHex(255, true, 4);           // "0x00ff"
//   s << orv::PrintPtr(p);                      // "0x" and 16 hexadecimal digits
//   s << orv::PrintQuotedString("a\"b");        // "\"a\\\"b\""
//   orv::ListSep sep(", ");
//   for (int v : values) s << sep << v;         // "1, 2, 3"
#ifndef ORV_CORE_MANIP_H
#define ORV_CORE_MANIP_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>

#include <cstdint>

namespace orv {

// A double with at most `digits` decimals (rounded, halfway cases away from zero), without
// trailing zeros and without a point when no decimals remain; "." is the point. 1234.5678 with
// 2 digits gives "1234.57", 2.0 gives "2", 0.001234 with 4 gives "0.0012". Infinity and NaN
// print "inf", "-inf" and "nan"; a value that rounds to zero prints "0". A negative digit count
// rounds to the left of the point (1234.5 with -2 gives "1200"). flag is kept for callers and
// does not change the text.
struct PrintDouble {
  double value;
  int digits;
  bool flag;
  PrintDouble(double v, int d, bool f = false) : value(v), digits(d), flag(f) {}
};

// As PrintDouble, with the integer digits grouped by threes (GetThousandsSeparator() between
// groups) and GetDecimalSeparator() for the point: 1234567.891 with 2 digits gives
// "1,234,567.89".
struct PrintDoubleWithCommas {
  double value;
  int digits;
  PrintDoubleWithCommas(double v, int d) : value(v), digits(d) {}
};

// PrintDouble of value x 100 with the given digits, then "%": 0.1234 with 1 gives "12.3%".
struct PrintPercent {
  double value;  // a fraction: 1.0 is 100 %
  int digits;
  PrintPercent(double v, int d) : value(v), digits(d) {}
};

// A byte count with its unit: "-" first when the value is not >= 0 (negative or NaN), then of
// the absolute value, with one decimal: below 512 " Bytes", else divided by 1024 " KB", again
// " MB", again " GB". 100 gives "100 Bytes", 512 gives "0.5 KB", 1536 "1.5 KB".
struct PrintSizeBytes {
  double bytes;
  explicit PrintSizeBytes(double b) : bytes(b) {}
};

// A bit count: "-" first when not >= 0; below 512 bits "<n> Bits", else the bytes as
// PrintSizeBytes. 100 gives "100 Bits", 4096 gives "0.5 KB".
struct PrintSizeBits {
  double bits;
  explicit PrintSizeBits(double b) : bits(b) {}
};

// Binary digits from bit `top` down to bit 0, with a blank after every bit index that is a
// non-zero multiple of 8 (so bytes are separated); nothing when top < 0. Bits above 31 are 0.
struct PrintBits {
  unsigned value;
  int top;  // index of the highest bit printed
  // All significant bits of v (one digit for 0 and 1): 5 gives "101".
  explicit PrintBits(unsigned v) : value(v), top(v > 1 ? 31 - __builtin_clz(v) : 0) {}
  // The low n bits of v.
  PrintBits(unsigned v, int n) : value(v), top(n - 1) {}
  // Bits lo to hi - 1 of v: (0xAB, 4, 8) gives "1010".
  PrintBits(unsigned v, int lo, int hi)
      : value(lo >= 0 && lo < 32 ? v >> lo : 0), top(hi - lo - 1) {}
};

// Octal digits without leading zeros or prefix; "0" for 0.
struct PrintOctal {
  unsigned value;
  explicit PrintOctal(unsigned v) : value(v) {}
};

// Hexadecimal digits of a 32-bit value: "0x" (or "0X" when upper) first when prefix is set, then
// the digits (upper-case when upper) without leading zeros, padded with zeros to at least width
// digits, always 1 to 8 digits. 255 with prefix and width 4 gives "0x00ff"; 0 gives "0".
struct PrintHex {
  uint32_t value;
  int width;  // minimum number of digits
  bool prefix;
  bool upper;
  explicit PrintHex(uint32_t v, bool pre = false, int w = 0, bool up = false)
      : value(v), width(w), prefix(pre), upper(up) {}
};

// "0x" and the pointer's full width in lower-case hexadecimal: 16 digits.
struct PrintPtr {
  void const* pointer;
  explicit PrintPtr(void const* p) : pointer(p) {}
};

// A character in single quotes, escaped as WriteQuotedChar does ("\\'" for the quote itself);
// "EOF" for -1.
struct PrintChar {
  int character;
  explicit PrintChar(int c) : character(c) {}
};

// The text in double quotes, each character escaped as WriteQuotedChar does.
struct PrintQuotedString {
  strptr text;
  explicit PrintQuotedString(strptr t) : text(t) {}
};

// "{", the strings quoted as PrintQuotedString with ", " between them, "}". Each string is
// taken by its length (NUL bytes included).
struct PrintStringArray {
  cstring const* data;
  int count;
  PrintStringArray(cstring const* d, int n) : data(d), count(n) {}
};

// count blanks (nothing when count < 1).
struct Indenter {
  int count;
  explicit Indenter(int n) : count(n) {}
};

// The character count times (nothing when count < 1).
struct PrintNTimes {
  char character;
  int count;
  PrintNTimes(char c, int n) : character(c), count(n) {}
};

// "true" or "false".
struct PrintBool {
  bool value;
  explicit PrintBool(bool v) : value(v) {}
};

// A list separator: appends nothing the first time and the separator every later time. Keep one
// object per list; it counts its uses.
struct ListSep {
  int count;  // uses so far
  char const* separator;
  explicit ListSep(char const* sep = ", ") : count(0), separator(sep) {}
};

ORV_API cstring& operator<<(cstring& s, PrintDouble const& m);
ORV_API cstring& operator<<(cstring& s, PrintDoubleWithCommas const& m);
ORV_API cstring& operator<<(cstring& s, PrintPercent const& m);
ORV_API cstring& operator<<(cstring& s, PrintSizeBytes m);
ORV_API cstring& operator<<(cstring& s, PrintSizeBits m);
ORV_API cstring& operator<<(cstring& s, PrintBits const& m);
ORV_API cstring& operator<<(cstring& s, PrintOctal m);
ORV_API cstring& operator<<(cstring& s, PrintHex const& m);
ORV_API cstring& operator<<(cstring& s, PrintPtr m);
ORV_API cstring& operator<<(cstring& s, PrintChar const& m);
ORV_API cstring& operator<<(cstring& s, PrintQuotedString const& m);
ORV_API cstring& operator<<(cstring& s, PrintStringArray const& m);
ORV_API cstring& operator<<(cstring& s, Indenter const& m);
ORV_API cstring& operator<<(cstring& s, PrintNTimes const& m);
ORV_API cstring& operator<<(cstring& s, PrintBool const& m);
// Appends the separator unless this is the first use, and counts the use.
ORV_API cstring& operator<<(cstring& s, ListSep& m);

// Appends c escaped for a double-quoted C string: '"' and '\\' get a backslash in front; LF, tab
// and CR become "\\n", "\\t", "\\r"; a byte that is neither printable nor white space in the "C"
// locale becomes a backslash and three octal digits of its unsigned value ("\\000" to "\\377");
// everything else is appended as it is.
ORV_API void WriteQuotedChar(cstring& out, char c);
// Appends c escaped for a double-quoted XML attribute value: tab, LF and CR as "\\t", "\\n",
// "\\r"; '"' "&quot;", '&' "&amp;", '\'' "&apos;", '<' "&lt;", '>' "&gt;"; other bytes that are
// neither printable nor white space as a backslash and three octal digits; the rest unchanged.
ORV_API void WriteQuotedCharXML(cstring& out, char c);

}  // namespace orv

// The locale's digit grouping symbol and decimal symbol (of the layer's one locale: "," and
// "."). Read once, on the first call of either, and kept until unload; safe from any thread.
ORV_API char const* GetThousandsSeparator();
ORV_API char const* GetDecimalSeparator();

#endif  // ORV_CORE_MANIP_H
