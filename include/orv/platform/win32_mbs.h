// The run-time's multi-byte string functions and "C"-locale formatting, as our own byte-wise code.
//
// The library runs all text in the classic "C" locale, whose code page has no multi-byte
// characters: every _mbs* function here works on single bytes, maps only 'a'..'z' and 'A'..'Z'
// in case, and never looks at the process locale.
//
//   unsigned char s[] = "Mesh";
//   win32::_mbsupr(s);                                          // "MESH"
//   char buf[32];
//   win32::snprintf_c(buf, sizeof buf, "%g", 0.5);              // "0.5" in every locale
#ifndef ORV_PLATFORM_WIN32_MBS_H
#define ORV_PLATFORM_WIN32_MBS_H

#include <orv/config.h>

#include <cstdarg>
#include <cstddef>

namespace win32 {

// In place, up to the NUL: 'a'..'z' to upper case, resp. 'A'..'Z' to lower case, resp. the
// byte order reversed. Return s.
ORV_API unsigned char* _mbsupr(unsigned char* s) noexcept;
ORV_API unsigned char* _mbslwr(unsigned char* s) noexcept;
ORV_API unsigned char* _mbsrev(unsigned char* s) noexcept;
// The first occurrence of the NUL-terminated pattern in s (s itself for an empty pattern), or
// null.
ORV_API unsigned char* _mbsstr(unsigned char const* s, unsigned char const* pattern) noexcept;
// The first, resp. last, byte c of s, or null. c == 0 finds the terminating NUL.
ORV_API unsigned char* _mbschr(unsigned char const* s, unsigned int c) noexcept;
ORV_API unsigned char* _mbsrchr(unsigned char const* s, unsigned int c) noexcept;
// The first byte of s that occurs in the NUL-terminated set, or null.
ORV_API unsigned char* _mbspbrk(unsigned char const* s, unsigned char const* set) noexcept;

// vsnprintf and snprintf of the C library, run in the classic "C" locale whatever the process
// or thread locale ("." as the decimal point, "inf", "nan", "1e+20"). Same results: the length
// of the full text, or a negative value when the C library fails.
ORV_API int vsnprintf_c(char* buf, size_t n, char const* format, va_list args) noexcept
    __attribute__((format(printf, 3, 0)));
ORV_API int snprintf_c(char* buf, size_t n, char const* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_MBS_H
