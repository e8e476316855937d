// Helpers shared by the XML and HTML readers and writers: character references and UTF-8.
#ifndef ORV_TEXTFORMATS_MARKUP_H
#define ORV_TEXTFORMATS_MARKUP_H

#include <orv/core/cstring.h>
#include <orv/core/strptr.h>

#include <cstdint>

namespace orv::markup {

// The value of a character reference body (the text between "&#" and ";"): "x" or "X" and
// hexadecimal digits, or decimal digits, every character used. False for anything else and
// for a value above maxValue (checked as the digits are read, so long digit runs cannot
// overflow).
bool ParseCharRef(strptr body, uint32_t maxValue, uint32_t& value) noexcept;

// Appends the code point: one byte below 0x80, else its UTF-8 form (cp at most 0x10FFFF).
void AppendUtf8(cstring& out, uint32_t cp);

}  // namespace orv::markup

#endif  // ORV_TEXTFORMATS_MARKUP_H
