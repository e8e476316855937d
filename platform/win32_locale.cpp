// Locale items of the invariant locale and an exact fixed-point digit conversion.
#include <orv/platform/win32_locale.h>

#include <orv/platform/win32_mbs.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace win32 {

namespace {

constexpr int kMaxCount = 340;
// Longest digit text: 309 integer digits of DBL_MAX plus kMaxCount decimals, a carry and NUL.
constexpr int kDigitBuffer = 309 + kMaxCount + 8;

// Number of decimals in the exact decimal expansion of a finite, non-zero |v|: the negated
// exponent of its lowest set bit (every binary fraction has a terminating expansion).
int ExactDecimals(double v) {
  int e = 0;
  double f = std::frexp(v, &e);  // v = f * 2^e, 0.5 <= f < 1
  auto m = static_cast<unsigned long long>(std::ldexp(f, 53));
  int low = e - 53 + __builtin_ctzll(m);
  return low < 0 ? -low : 0;
}

// Writes the digits of |value| rounded to count decimals into out (at least kDigitBuffer bytes).
void FixedDigits(double value, int count, char* out, int* dec, int* sign) {
  if (count > kMaxCount) count = kMaxCount;
  if (count < -kMaxCount) count = -kMaxCount;
  if (std::isnan(value) || std::isinf(value)) {
    std::strcpy(out, std::isnan(value) ? "nan" : "inf");
    *dec = 3;
    *sign = (std::isinf(value) && value < 0) ? 1 : 0;
    return;
  }
  double a = std::fabs(value);
  // The exact expansion: printing with as many decimals as the value has involves no rounding.
  // 309 integer digits, '.', up to 1074 decimals and the NUL.
  char exact[309 + 1 + 1074 + 8];
  int decimals = a == 0 ? 0 : ExactDecimals(a);
  // In the "C" locale, so the point is always '.'.
  int len = snprintf_c(exact, sizeof exact, "%.*f", decimals, a);
  // Digits without the point; point after `point` digits.
  char* dot = static_cast<char*>(std::memchr(exact, '.', static_cast<size_t>(len)));
  int point = dot ? static_cast<int>(dot - exact) : len;
  if (dot) {
    std::memmove(dot, dot + 1, static_cast<size_t>(len - point));  // NUL moves along
    --len;
  }
  // Keep the digits up to count places after the point.
  int keep = point + count;
  char digits[kDigitBuffer + 2];
  int n = 0;
  digits[n++] = '0';  // room for a carry out of the first digit
  if (keep >= 0) {
    int copy = keep < len ? keep : len;
    std::memcpy(digits + n, exact, static_cast<size_t>(copy));
    n += copy;
    for (int i = copy; i < keep; ++i) digits[n++] = '0';
    // Ties go away from zero, so only the first dropped digit decides.
    if (keep < len && exact[keep] >= '5') {
      int i = n - 1;
      while (digits[i] == '9') digits[i--] = '0';
      ++digits[i];
    }
  }
  int first = 1;
  if (digits[0] == '1') {  // the carry made a new first digit
    first = 0;
    ++point;
  }
  // Integer digits rounded away (a negative count) still stand as zeros.
  while (n - first < point) digits[n++] = '0';
  // Drop leading zeros; each one moves the point left.
  while (first < n && digits[first] == '0') {
    ++first;
    --point;
  }
  if (first == n) {  // rounds to zero
    int zeros = count > 0 ? count : 0;
    std::memset(out, '0', static_cast<size_t>(zeros));
    out[zeros] = '\0';
    *dec = 0;
    *sign = 0;
    return;
  }
  std::memcpy(out, digits + first, static_cast<size_t>(n - first));
  out[n - first] = '\0';
  *dec = point;
  *sign = value < 0 ? 1 : 0;
}

}  // namespace

int GetLocaleInfoA(LCID locale, LCTYPE item, LPSTR data, int size) {
  if ((locale != LOCALE_INVARIANT && locale != LOCALE_USER_DEFAULT &&
       locale != LOCALE_SYSTEM_DEFAULT) ||
      size < 0 || (size > 0 && data == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char const* text = nullptr;
  switch (item) {
    case LOCALE_SDECIMAL:
      text = ".";
      break;
    case LOCALE_STHOUSAND:
      text = ",";
      break;
    default:
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return 0;
  }
  int need = static_cast<int>(std::strlen(text)) + 1;
  if (size == 0) return need;
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, text, static_cast<size_t>(need));
  return need;
}

char* _fcvt(double value, int count, int* dec, int* sign) {
  static thread_local char buffer[kDigitBuffer];
  int d = 0, s = 0;
  FixedDigits(value, count, buffer, &d, &s);
  if (dec) *dec = d;
  if (sign) *sign = s;
  return buffer;
}

int _fcvt_s(char* buffer, std::size_t size, double value, int count, int* dec, int* sign) {
  if (!buffer || !dec || !sign || size == 0) return EINVAL;
  char digits[kDigitBuffer];
  FixedDigits(value, count, digits, dec, sign);
  std::size_t len = std::strlen(digits);
  if (len + 1 > size) {
    buffer[0] = '\0';
    return ERANGE;
  }
  std::memcpy(buffer, digits, len + 1);
  return 0;
}

}  // namespace win32
