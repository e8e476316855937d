// Locale items and the fixed-point digit conversion of the win32 stand-in layer.
//
// The library runs all its text in one locale whatever the process locale: the layer models
// only the invariant ("C") locale of Windows, so the user and the system default locale give
// the same answers (decimal symbol ".", digit grouping symbol ",").
//
//   char buf[8];
//   int n = win32::GetLocaleInfoA(win32::LOCALE_USER_DEFAULT, win32::LOCALE_SDECIMAL, buf, 8);
//   // n == 2, buf == "."
//
//   int dec, sign;
//   char const* digits = win32::_fcvt(1234.5678, 2, &dec, &sign);   // "123457", dec 4, sign 0
#ifndef ORV_PLATFORM_WIN32_LOCALE_H
#define ORV_PLATFORM_WIN32_LOCALE_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <cstddef>

namespace win32 {

using LCID = DWORD;
using LCTYPE = DWORD;

inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr LCTYPE LOCALE_SDECIMAL = 14;   // decimal symbol
inline constexpr LCTYPE LOCALE_STHOUSAND = 15;  // digit grouping symbol

// Reads one locale item as text. With size 0 returns the characters needed, the terminating
// NUL included, and writes nothing. Otherwise copies the text with its NUL into data and
// returns the characters written (NUL included); 0 with ERROR_INSUFFICIENT_BUFFER when it does
// not fit (data is left untouched). Fails with 0 and ERROR_INVALID_PARAMETER for a locale other
// than the invariant, user default and system default ones or a negative size (or a null data
// with a positive size), and with ERROR_CALL_NOT_IMPLEMENTED for an item the layer does not
// model (only LOCALE_SDECIMAL and LOCALE_STHOUSAND are).
ORV_API int GetLocaleInfoA(LCID locale, LCTYPE item, LPSTR data, int size);

// Fixed-point digits of a double, as the run-time's _fcvt: the decimal digits of |value|
// rounded to count places after the point (a negative count rounds to the left of the point),
// without point or sign and without leading zeros; *dec receives the position of the point
// relative to the first digit (0 or negative for values below 1) and *sign is non-zero when the
// value is negative and does not round to zero. A value that rounds to zero gives max(count, 0)
// zeros with *dec = 0. Rounding is exact on the binary value, halfway cases away from zero
// (0.125 with 2 places gives "13"). count is clamped to [-340, 340]. Infinity and NaN give
// "inf" and "nan" with *dec = 3. The text lives in a buffer of the calling thread, valid until
// the thread's next call.
ORV_API char* _fcvt(double value, int count, int* dec, int* sign);

// The same into the caller's buffer: 0 on success; EINVAL for a null argument, ERANGE when the
// digits and their NUL do not fit into size bytes (buffer then holds "").
ORV_API int _fcvt_s(char* buffer, std::size_t size, double value, int count, int* dec, int* sign);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_LOCALE_H
