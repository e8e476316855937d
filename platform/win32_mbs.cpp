/*
 * Byte-wise string helpers plus printf-style formatting that does not depend on the locale in
 * force. Case changes and reversal work in place and treat each byte as one character, while the
 * searches go to the C library's str functions and cast the result back. Both formatting functions
 * end in vsnprintf_c, which puts the calling thread on one shared "C" locale for the length of the
 * call.
 */
#include <orv/platform/win32_mbs.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace win32 {

namespace {

// One "C" locale object for the process, made on first use and never freed (threads may be
// formatting while the process exits).
locale_t ClassicLocale() noexcept {
  static locale_t const loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Makes the calling thread use the "C" locale for its lifetime, then restores the previous one.
class ClassicLocaleScope {
 public:
  ClassicLocaleScope() noexcept {
    locale_t c = ClassicLocale();
    // uselocale returns LC_GLOBAL_LOCALE, not null, for a thread without its own locale, so a null
    // m_old means nothing was switched and nothing needs restoring.
    m_old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  }
  ~ClassicLocaleScope() {
    if (m_old) uselocale(m_old);
  }
  ClassicLocaleScope(ClassicLocaleScope const&) = delete;
  ClassicLocaleScope& operator=(ClassicLocaleScope const&) = delete;

 private:
  locale_t m_old;
};

}  // namespace

unsigned char* _mbsupr(unsigned char* s) noexcept {
  // Only ASCII letters change; bytes from 0x80 up pass through untouched.
  for (unsigned char* p = s; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 'a' + 'A');
  return s;
}

unsigned char* _mbslwr(unsigned char* s) noexcept {
  for (unsigned char* p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p - 'A' + 'a');
  return s;
}

unsigned char* _mbsrev(unsigned char* s) noexcept {
  size_t n = std::strlen(reinterpret_cast<char*>(s));
  // j is one past the byte to swap, so an empty string needs no special case: "abc" swaps 0 and 2,
  // then stops at i = 1, j = 2.
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    unsigned char t = s[i];
    s[i] = s[j - 1];
    s[j - 1] = t;
  }
  return s;
}

unsigned char* _mbsstr(unsigned char const* s, unsigned char const* pattern) noexcept {
  char const* r =
      std::strstr(reinterpret_cast<char const*>(s), reinterpret_cast<char const*>(pattern));
  return reinterpret_cast<unsigned char*>(const_cast<char*>(r));
}

unsigned char* _mbschr(unsigned char const* s, unsigned int c) noexcept {
  // Only the low byte of c counts; a zero finds the terminating NUL.
  char const* r = std::strchr(reinterpret_cast<char const*>(s), static_cast<int>(c & 0xff));
  return reinterpret_cast<unsigned char*>(const_cast<char*>(r));
}

unsigned char* _mbsrchr(unsigned char const* s, unsigned int c) noexcept {
  char const* r = std::strrchr(reinterpret_cast<char const*>(s), static_cast<int>(c & 0xff));
  return reinterpret_cast<unsigned char*>(const_cast<char*>(r));
}

unsigned char* _mbspbrk(unsigned char const* s, unsigned char const* set) noexcept {
  char const* r =
      std::strpbrk(reinterpret_cast<char const*>(s), reinterpret_cast<char const*>(set));
  return reinterpret_cast<unsigned char*>(const_cast<char*>(r));
}

int vsnprintf_c(char* buf, size_t n, char const* format, va_list args) noexcept {
  ClassicLocaleScope scope;
  return std::vsnprintf(buf, n, format, args);
}

int snprintf_c(char* buf, size_t n, char const* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  int r = vsnprintf_c(buf, n, format, args);
  va_end(args);
  return r;
}

}  // namespace win32
