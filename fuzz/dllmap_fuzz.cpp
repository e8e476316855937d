// Fuzz target "dllmap": the "dllmap.txt" reader of <orv/runtime/dllmodule.h>.
//
// Input: the whole text of a "dllmap.txt".
//
// Properties: reading never throws (a malformed string ends the reading quietly); every name
// in the map is lower-case; the map written back as "dllmap.txt" text (each string quoted, with
// its quote, backslash and line-end characters escaped) reads back as the same map.
#include <orv/core/cstring.h>
#include <orv/core/strmap.h>
#include <orv/runtime/dllmodule.h>

#include "fuzz_support.h"

#include <string>

namespace {

void AppendQuoted(std::string& out, orv::cstring const& s) {
  out += '"';
  for (int i = 0; i < s.GetLength(); ++i) {
    char const c = s.GetChars()[i];
    switch (c) {
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Exactly sized, so that a read past the end is seen.
  orv::fuzz::ExactBuffer text(reinterpret_cast<char const*>(data), size);
  orv::StrMap<orv::cstring> map(false);
  try {
    orv::ReadDllMap(orv::strptr(text.chars(), static_cast<int>(text.size())), map);
  } catch (orv::ErrorX const&) {
    FUZZ_CHECK(!"ReadDllMap threw");
  }
  std::string written;
  for (orv::StrMap<orv::cstring>::Iter it(map); !it.AtEnd(); it.Next()) {
    orv::cstring const& name = it.GetKey();
    for (int i = 0; i < name.GetLength(); ++i) {
      char const c = name.GetChars()[i];
      FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }
    AppendQuoted(written, name);
    written += ' ';
    AppendQuoted(written, *it.GetValue());
    written += '\n';
  }
  orv::StrMap<orv::cstring> back(false);
  orv::ReadDllMap(orv::strptr(written.data(), static_cast<int>(written.size())), back);
  FUZZ_CHECK_MSG(back.GetCount() == map.GetCount(), written);
  for (orv::StrMap<orv::cstring>::Iter it(map); !it.AtEnd(); it.Next()) {
    orv::cstring const* v = back.Find(it.GetKey());
    FUZZ_CHECK_MSG(v != nullptr && *v == *it.GetValue(), written);
  }
  return 0;
}
