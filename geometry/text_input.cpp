// A locale-independent real-number extractor that accepts the non-finite forms of the C
// library and of the Windows run-time.
#include "text_input.h"

#include <orv/core/textfuncs.h>

#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <string>

namespace orv::detail {

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

// Longest words kept while scanning, so that a stream of letters cannot grow the token.
constexpr size_t kMaxWord = 16;

// The decimal token as T, rounded once from the text (a float read through the double would
// round twice); v is the token's double, which settles a value beyond the float range.
double FromText(std::string const&, double v, double*) { return v; }

float FromText(std::string const& tok, double v, float*) {
  char const* first = tok.data();
  char const* last = first + tok.size();
  if (first < last && *first == '+') ++first;
  float f = 0.0f;
  std::from_chars_result const r = std::from_chars(first, last, f, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == last) return f;
  // Out of the float range: an infinity above it (the caller's rule applies), 0 below it.
  float const zero = std::signbit(v) ? -0.0f : 0.0f;
  return std::fabs(v) >= 1.0 ? static_cast<float>(std::copysign(HUGE_VAL, v)) : zero;
}

template <class T>
std::istream& ReadRealT(std::istream& is, T& out) {
  std::istream::sentry ok(is);
  if (!ok) return is;
  using Traits = std::char_traits<char>;
  std::streambuf* sb = is.rdbuf();
  bool atEof = false;
  auto peek = [&]() -> int {
    Traits::int_type c = sb->sgetc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      atEof = true;
      return -1;
    }
    return Traits::to_int_type(Traits::to_char_type(c));
  };
  std::string tok;
  auto take = [&](int c) {
    tok += char(c);
    sb->sbumpc();
  };

  bool valid = false, special = false;
  double v = 0.0;
  int c = peek();
  bool negative = c == '-';
  if (c == '+' || c == '-') take(c), c = peek();
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') {
    std::string word;
    while (IsLetter(c) && word.size() < kMaxWord) word += char(c), take(c), c = peek();
    word = Lower(word);
    if (word == "inf" || word == "infinity") {
      valid = special = true, v = std::numeric_limits<double>::infinity();
    } else if (word == "nan") {
      valid = special = true, v = std::numeric_limits<double>::quiet_NaN();
    }
  } else {
    int digits = 0;
    while (IsDigit(c)) take(c), ++digits, c = peek();
    if (c == '.') {
      take(c), c = peek();
      while (IsDigit(c)) take(c), ++digits, c = peek();
    }
    valid = digits > 0;
    if (valid && (c == 'e' || c == 'E')) {
      take(c), c = peek();
      if (c == '+' || c == '-') take(c), c = peek();
      int exponent = 0;
      while (IsDigit(c)) take(c), ++exponent, c = peek();
      valid = exponent > 0;
    }
    if (valid && c == '#') {
      // The Windows run-time's "1.#INF", "-1.#IND", "1.#QNAN", possibly with digits after.
      take(c), c = peek();
      std::string word;
      while (IsLetter(c) && word.size() < kMaxWord) word += char(c), take(c), c = peek();
      while (IsDigit(c)) take(c), c = peek();
      if (word == "INF") {
        special = true, v = std::numeric_limits<double>::infinity();
      } else if (word == "IND" || word == "QNAN" || word == "SNAN" || word == "NAN") {
        special = true, v = std::numeric_limits<double>::quiet_NaN();
      } else {
        valid = false;
      }
    }
    if (valid && !special) valid = ParseDouble(tok.c_str(), v);
  }

  std::ios_base::iostate err = std::ios_base::goodbit;
  if (!valid) {
    out = T(0);
    err |= std::ios_base::failbit;
  } else {
    if (special && negative) v = -v;
    T r = special ? T(v) : FromText(tok, v, static_cast<T*>(nullptr));
    if (std::isinf(r) && !special) {
      // Beyond the range of T: the extractor's rule.
      r = std::copysign(std::numeric_limits<T>::max(), r);
      err |= std::ios_base::failbit;
    }
    out = r;
  }
  if (atEof) err |= std::ios_base::eofbit;
  is.setstate(err);
  return is;
}

}  // namespace

std::istream& ReadReal(std::istream& is, double& out) { return ReadRealT(is, out); }

std::istream& ReadReal(std::istream& is, float& out) { return ReadRealT(is, out); }

}  // namespace orv::detail
