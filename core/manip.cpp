// The formatting manipulators. Fixed-point forms take their digits from the platform's _fcvt,
// which rounds the exact binary value, so the text does not depend on the C library's printf
// rounding.
#include <orv/core/manip.h>

#include <orv/platform/win32_locale.h>

#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Classification of the "C" locale, whatever the process locale.
inline bool PrintableC(unsigned char u) { return u >= 0x20 && u <= 0x7E; }
inline bool SpaceC(unsigned char u) { return u == ' ' || (u >= '\t' && u <= '\r'); }

// Three digits are written even for small values, so a digit that follows in the text cannot be
// taken into the escape: 0x1B gives \033.
void AddOctalEscape(cstring& out, unsigned char u) {
  char buf[4] = {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
                 static_cast<char>('0' + (u & 7))};
  out.Add(buf, 4);
}

void AddZeros(cstring& out, int n) {
  static char const zeros[] = "0000000000000000";
  while (n > 0) {
    int k = n < 16 ? n : 16;
    out.Add(zeros, k);
    n -= k;
  }
}

// The digits of a fixed-point value after _fcvt, trailing zeros of the decimals dropped.
struct FixedText {
  // Points into the buffer that _fcvt reuses, so it must be consumed before the next _fcvt call on
  // this thread.
  char const* digits;
  int length;
  int dec;  // digits before the point (0 or negative below 1)
  bool negative;
};

// Trimming stops at the decimal point: 12.5 with 3 digits arrives as "12500" with dec 2 and keeps
// "125", while 100 with 2 digits arrives as "10000" with dec 3 and keeps "100".
FixedText Fixed(double value, int digits) {
  int dec = 0, sign = 0;
  char const* s = win32::_fcvt(value, digits, &dec, &sign);
  int len = static_cast<int>(std::strlen(s));
  // Integer digits are never dropped.
  int keep = dec > 0 ? dec : 0;
  while (len > keep && s[len - 1] == '0') --len;
  return FixedText{s, len, dec, sign != 0};
}

// The rule shared by PrintDouble and PrintDoubleWithCommas; thousands null means no grouping.
void AddFixed(cstring& out, double value, int digits, char const* thousands, char const* point) {
  if (digits > 340) digits = 340;
  if (digits < -340) digits = -340;
  FixedText f = Fixed(value, digits);
  if (f.negative) out.Add('-');
  if (f.dec >= 1) {
    int intDigits = f.dec < f.length ? f.dec : f.length;
    if (thousands == nullptr) {
      out.Add(f.digits, intDigits);
    } else {
      // The leading group takes the digits left over by threes: 1234567 has dec 7, so "1" comes
      // first, then "234" and "567", each after a separator. With 123456 first is 0, and the i > 0
      // test keeps a separator from opening the number.
      int first = f.dec % 3;
      int i = 0;
      if (first > 0) {
        out.Add(f.digits, first);
        i = first;
      }
      for (; i < f.dec; i += 3) {
        if (i > 0) out << thousands;
        out.Add(f.digits + i, 3);
      }
    }
    if (f.length > f.dec) {
      out << point;
      out.Add(f.digits + f.dec, f.length - f.dec);
    }
  } else {
    out.Add('0');
    if (f.dec < 0 || f.length > 0) out << point;
    // Zeros between the point and the first significant digit are not in the digit string but show
    // as a negative dec: 0.00123 with 5 digits is "123" with dec -2, giving "0.", "00", "123". The
    // limit keeps them within the requested decimals.
    if (f.dec < 0) AddZeros(out, -f.dec < digits ? -f.dec : digits);
    out.Add(f.digits, f.length);
  }
}

// The locale separators, read once on first use (a function-local static, so the first use is
// safe from any thread). Both are read from the user default locale: asking the length in one
// locale and reading the text from another can cut or lose the text.
struct LocaleSeparators {
  int loaded;
  cstring thousands;
  cstring decimal;

  LocaleSeparators() : loaded(1) {
    decimal = Read(win32::LOCALE_SDECIMAL);
    thousands = Read(win32::LOCALE_STHOUSAND);
  }

  // The first call returns the size including the terminating null, hence got - 1 as the text
  // length: "," reports 2 and has length 1. A failed call leaves an empty separator.
  static cstring Read(win32::LCTYPE item) {
    int n = win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, item, nullptr, 0);
    if (n <= 0) return cstring();
    cstring text;
    char* buf = text.GetBuffer(n);
    int got = win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, item, buf, n);
    text.ReleaseBuffer(got > 0 ? got - 1 : 0);
    return text;
  }
};

// A byte count of its unit, without a sign: v is |bytes|.
void AddSizeBytes(cstring& s, double v) {
  char const* unit = " Bytes";
  // Units change at 512, not 1024: 511 stays in Bytes, 600 becomes 0.6 KB. GB is the last unit, so
  // 2^40 bytes print as 1024 GB.
  if (!(v < 512)) {
    v /= 1024;
    unit = " KB";
    if (!(v < 512)) {
      v /= 1024;
      unit = " MB";
      if (!(v < 512)) {
        v /= 1024;
        unit = " GB";
      }
    }
  }
  s << PrintDouble(v, 1) << unit;
}

LocaleSeparators const& Separators() {
  static LocaleSeparators const s;
  return s;
}

}  // namespace

cstring& operator<<(cstring& s, PrintDouble const& m) {
  AddFixed(s, m.value, m.digits, nullptr, ".");
  return s;
}

cstring& operator<<(cstring& s, PrintDoubleWithCommas const& m) {
  AddFixed(s, m.value, m.digits, ::GetThousandsSeparator(), ::GetDecimalSeparator());
  return s;
}

cstring& operator<<(cstring& s, PrintPercent const& m) {
  s << PrintDouble(m.value * 100.0, m.digits);
  s.Add('%');
  return s;
}

cstring& operator<<(cstring& s, PrintSizeBytes m) {
  if (!(m.bytes >= 0)) s.Add('-');
  AddSizeBytes(s, std::fabs(m.bytes));
  return s;
}

cstring& operator<<(cstring& s, PrintSizeBits m) {
  if (!(m.bits >= 0)) s.Add('-');
  double v = std::fabs(m.bits);
  if (v < 512) {
    s << PrintDouble(v, 1) << " Bits";
  } else {
    AddSizeBytes(s, v / 8);  // the sign is written once, above
  }
  return s;
}

cstring& operator<<(cstring& s, PrintBits const& m) {
  for (int i = m.top; i >= 0; --i) {
    // The i < 32 test comes first because shifting a 32-bit value by 32 or more is undefined; such
    // positions print 0. top is a bit index, so top 15 gives 16 digits, with a space after bit 8.
    bool bit = i < 32 && ((m.value >> i) & 1u);
    s.Add(bit ? '1' : '0');
    if (i != 0 && i % 8 == 0) s.Add(' ');
  }
  return s;
}

cstring& operator<<(cstring& s, PrintOctal m) {
  char buf[12];
  int n = 0;
  unsigned v = m.value;
  do {
    buf[n++] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  } while (v);
  while (n > 0) s.Add(buf[--n]);
  return s;
}

cstring& operator<<(cstring& s, PrintHex const& m) {
  char const* digits = m.upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (m.prefix) s << (m.upper ? "0X" : "0x");
  int n = 1;
  while (n < 8 && (m.value >> (4 * n)) != 0) ++n;
  // Width pads with zeros but never cuts: 0x1234 with width 6 gives 001234, with width 2 still
  // 1234. The cap at 8 protects buf, and the prefix is not counted.
  if (m.width > n) n = m.width < 8 ? m.width : 8;
  char buf[8];
  for (int i = 0; i < n; ++i) buf[i] = digits[(m.value >> (4 * (n - 1 - i))) & 15u];
  s.Add(buf, n);
  return s;
}

cstring& operator<<(cstring& s, PrintPtr m) {
  static char const digits[] = "0123456789abcdef";
  auto v = reinterpret_cast<uintptr_t>(m.pointer);
  constexpr int n = 2 * sizeof(uintptr_t);
  char buf[2 + n] = {'0', 'x'};
  for (int i = 0; i < n; ++i) buf[2 + i] = digits[(v >> (4 * (n - 1 - i))) & 15u];
  s.Add(buf, 2 + n);
  return s;
}

cstring& operator<<(cstring& s, PrintChar const& m) {
  // Tested before the narrowing to char, after which 255 and -1 would be the same: -1 prints EOF,
  // 255 prints '\377'.
  if (m.character == -1) {
    s << "EOF";
    return s;
  }
  char c = static_cast<char>(m.character);
  s.Add('\'');
  if (c == '\'') {
    s << "\\'";
  } else {
    WriteQuotedChar(s, c);
  }
  s.Add('\'');
  return s;
}

cstring& operator<<(cstring& s, PrintQuotedString const& m) {
  s.Add('"');
  for (int i = 0; i < m.text.length; ++i) WriteQuotedChar(s, m.text.chars[i]);
  s.Add('"');
  return s;
}

cstring& operator<<(cstring& s, PrintStringArray const& m) {
  s.Add('{');
  for (int k = 0; k < m.count; ++k) {
    if (k > 0) s << ", ";
    s << PrintQuotedString(strptr(m.data[k]));
  }
  s.Add('}');
  return s;
}

cstring& operator<<(cstring& s, Indenter const& m) {
  for (int i = 0; i < m.count; ++i) s.Add(' ');
  return s;
}

cstring& operator<<(cstring& s, PrintNTimes const& m) {
  for (int i = 0; i < m.count; ++i) s.Add(m.character);
  return s;
}

cstring& operator<<(cstring& s, PrintBool const& m) {
  s << (m.value ? "true" : "false");
  return s;
}

cstring& operator<<(cstring& s, ListSep& m) {
  // The count lives in the manipulator, so one ListSep object must serve the whole list: its first
  // use writes nothing, each later one the separator.
  if (m.count > 0 && m.separator) s << m.separator;
  ++m.count;
  return s;
}

void WriteQuotedChar(cstring& out, char c) {
  auto u = static_cast<unsigned char>(c);
  switch (c) {
    case '"':
    case '\\': {
      char buf[2] = {'\\', c};
      out.Add(buf, 2);
      return;
    }
    case '\n':
      out << "\\n";
      return;
    case '\t':
      out << "\\t";
      return;
    case '\r':
      out << "\\r";
      return;
    default:
      break;
  }
  // Bytes from 0x80 up are escaped one by one, whatever the locale, so the UTF-8 pair C3 A9
  // becomes \303\251. A null byte becomes \000.
  if (!PrintableC(u) && !SpaceC(u)) {
    AddOctalEscape(out, u);
  } else {
    out.Add(c);
  }
}

void WriteQuotedCharXML(cstring& out, char c) {
  auto u = static_cast<unsigned char>(c);
  switch (c) {
    case '\t':
      out << "\\t";
      return;
    case '\n':
      out << "\\n";
      return;
    case '\r':
      out << "\\r";
      return;
    case '"':
      out << "&quot;";
      return;
    case '&':
      out << "&amp;";
      return;
    case '\'':
      out << "&apos;";
      return;
    case '<':
      out << "&lt;";
      return;
    case '>':
      out << "&gt;";
      return;
    default:
      break;
  }
  // XML 1.0 cannot carry most control characters, even as character references, so they become
  // octal text here instead of entities: 0x01 gives \001.
  if (!PrintableC(u) && !SpaceC(u)) {
    AddOctalEscape(out, u);
  } else {
    out.Add(c);
  }
}

}  // namespace orv

char const* GetThousandsSeparator() { return orv::Separators().thousands.GetChars(); }

char const* GetDecimalSeparator() { return orv::Separators().decimal.GetChars(); }
