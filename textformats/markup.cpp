#include "markup.h"

namespace orv::markup {

bool ParseCharRef(strptr body, uint32_t maxValue, uint32_t& value) noexcept {
  int i = 0;
  uint32_t base = 10;
  if (body.length > 0 && (body.chars[0] == 'x' || body.chars[0] == 'X')) {
    base = 16;
    i = 1;
  }
  if (i >= body.length) return false;
  uint64_t v = 0;
  for (; i < body.length; ++i) {
    char const c = body.chars[i];
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + d;
    if (v > maxValue) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

void AppendUtf8(cstring& out, uint32_t cp) {
  if (cp < 0x80) {
    out << static_cast<char>(cp);
  } else if (cp < 0x800) {
    out << static_cast<char>(0xC0 | (cp >> 6)) << static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out << static_cast<char>(0xE0 | (cp >> 12)) << static_cast<char>(0x80 | ((cp >> 6) & 0x3F))
        << static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out << static_cast<char>(0xF0 | (cp >> 18)) << static_cast<char>(0x80 | ((cp >> 12) & 0x3F))
        << static_cast<char>(0x80 | ((cp >> 6) & 0x3F)) << static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace orv::markup
