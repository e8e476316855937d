// CharSet: a set of characters as 256 bits, written in a small "a-z" range syntax, and the
// eight process-wide sets that the tokenizers and trimming functions use.
//
// Characters are taken as signed 8-bit values: bytes 0x80 to 0xFF are negative and are never
// members of any set, and can never be added to one.
//
//   orv::CharSet sep(orv::CharRange(",;"));
//   orv::CharSet name(orv::CharRange("a-zA-Z0-9_."));
//   if (orv::IdentStartQ(c)) ...                  // membership is a call
//   int v;
//   if (orv::ParseHexChar('F', v)) ...            // v == 15
#ifndef ORV_CORE_CHARSET_H
#define ORV_CORE_CHARSET_H

#include <orv/config.h>
#include <orv/core/strptr.h>

#include <cstdint>

namespace orv {

// A character-set description in range syntax (see CharSet::Add), passed by value.
struct CharRange {
  char const* text;
  int length;

  // The text up to its NUL (null gives an empty range).
  constexpr explicit CharRange(char const* t) noexcept : text(t), length(0) {
    if (t)
      while (t[length] != '\0') ++length;
  }
  // n characters from t.
  constexpr CharRange(char const* t, int n) noexcept : text(t), length(n) {}
};

class ORV_API CharSet {
 public:
  // Character c (0..127) is bit c & 31 of words[c >> 5]; words 4..7 stay 0 under every operation
  // except Inverted.
  uint32_t words[8];

  // The empty set.
  constexpr CharSet() noexcept : words{} {}
  // The set of a range description, as Set(CharRange).
  constexpr explicit CharSet(CharRange r) noexcept : words{} { Add(r); }

  // True when c, taken as a signed 8-bit value, is a member; a negative value (bytes 0x80 to
  // 0xFF, or EOF passed as an int) never is.
  constexpr bool operator()(char c) const noexcept {
    int v = static_cast<signed char>(c);
    return v >= 0 && ((words[v >> 5] >> (v & 31)) & 1u) != 0;
  }

  // Removes every character.
  constexpr void Clear() noexcept {
    for (uint32_t& w : words) w = 0;
  }
  // Clears the set, then adds each listed character literally (no range syntax); bytes 0x80 to
  // 0xFF are skipped.
  constexpr void Set(strptr chars) noexcept {
    Clear();
    for (int i = 0; i < chars.length; ++i) AddChar(chars.chars[i]);
  }
  // Clears the set, then Add(r).
  constexpr void Set(CharRange r) noexcept {
    Clear();
    Add(r);
  }
  // Adds the characters of a range description: at each position i, when i < length - 2 and
  // the next character is '-', the inclusive range text[i]..text[i + 2] is added and skipped;
  // otherwise text[i] itself. So "a-z" adds 26 letters, a '-' alone, at the start or in the
  // last two places is an ordinary character, and a range whose end is below its start adds
  // nothing. Only characters 0..127 are ever added.
  constexpr void Add(CharRange r) noexcept {
    for (int i = 0; i < r.length; ++i) {
      if (i < r.length - 2 && r.text[i + 1] == '-') {
        int lo = static_cast<signed char>(r.text[i]);
        int hi = static_cast<signed char>(r.text[i + 2]);
        if (lo < 0) lo = 0;
        for (int c = lo; c <= hi; ++c) AddChar(static_cast<char>(c));
        i += 2;
      } else {
        AddChar(r.text[i]);
      }
    }
  }

  // A copy with all 256 bits flipped (so bytes 0x80 to 0xFF are set in the words, yet
  // membership still never reports them).
  constexpr CharSet Inverted() const noexcept {
    CharSet s;
    for (int i = 0; i < 8; ++i) s.words[i] = ~words[i];
    return s;
  }

  constexpr bool operator==(CharSet const& o) const noexcept {
    for (int i = 0; i < 8; ++i)
      if (words[i] != o.words[i]) return false;
    return true;
  }
  constexpr bool operator!=(CharSet const& o) const noexcept { return !(*this == o); }

 private:
  constexpr void AddChar(char c) noexcept {
    int v = static_cast<signed char>(c);
    if (v >= 0) words[v >> 5] |= 1u << (v & 31);
  }
};

// The process-wide sets: constant data, never changed.
extern ORV_API const CharSet WhiteCharQ;    // " \t\n\r": blank, tab, LF, CR
extern ORV_API const CharSet AlphaCharQ;    // "a-zA-Z": letters
extern ORV_API const CharSet DigitCharQ;    // "0-9": digits
extern ORV_API const CharSet IdentCharQ;    // "0-9a-zA-Z_": digits, letters, underscore
extern ORV_API const CharSet HexCharQ;      // "0-9a-fA-F": hexadecimal digits
extern ORV_API const CharSet IdentStartQ;   // "a-zA-Z_": letters, underscore
extern ORV_API const CharSet NewLineCharQ;  // "\n\r": LF, CR
extern ORV_API const CharSet NumberStartQ;  // "0-9.": digits and '.'

// True with value = 0..15 when c is a decimal digit or one of 'a'..'f', 'A'..'F'; false
// otherwise, value untouched.
[[nodiscard]] ORV_API bool ParseHexChar(int c, int& value) noexcept;

}  // namespace orv

#endif  // ORV_CORE_CHARSET_H
