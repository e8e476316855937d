#include <orv/core/charset.h>

namespace orv {

namespace {

// A set of the listed characters, taken literally (Set(strptr)).
constexpr CharSet Literal(char const* s) noexcept {
  CharRange r(s);
  CharSet c;
  c.Set(strptr(r.text, r.length));
  return c;
}

// The sets are computed by the compiler, so they are filled before any code of the process runs
// and no order of start-up can see them empty.
constexpr CharSet kWhite = Literal(" \t\n\r");
constexpr CharSet kAlpha = CharSet(CharRange("a-zA-Z"));
constexpr CharSet kDigit = CharSet(CharRange("0-9"));
constexpr CharSet kIdent = CharSet(CharRange("0-9a-zA-Z_"));
constexpr CharSet kHex = CharSet(CharRange("0-9a-fA-F"));
constexpr CharSet kIdentStart = CharSet(CharRange("a-zA-Z_"));
constexpr CharSet kNewLine = Literal("\n\r");
constexpr CharSet kNumberStart = CharSet(CharRange("0-9."));

static_assert(kWhite('\t') && kWhite(' ') && !kWhite('\v'), "white space set");
static_assert(kIdent('_') && kIdent('7') && !kIdent('-'), "identifier set");
static_assert(kHex('F') && !kHex('g'), "hexadecimal set");

}  // namespace

const CharSet WhiteCharQ = kWhite;
const CharSet AlphaCharQ = kAlpha;
const CharSet DigitCharQ = kDigit;
const CharSet IdentCharQ = kIdent;
const CharSet HexCharQ = kHex;
const CharSet IdentStartQ = kIdentStart;
const CharSet NewLineCharQ = kNewLine;
const CharSet NumberStartQ = kNumberStart;

bool ParseHexChar(int c, int& value) noexcept {
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return false;
  }
  return true;
}

}  // namespace orv
