// Helpers shared by the tests: library strings as std::string for readable failures, the text
// form a value writes, and the message of the ErrorX a call throws.
#ifndef ORV_TESTS_SUPPORT_TEXT_H
#define ORV_TESTS_SUPPORT_TEXT_H

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/strptr.h>

#include <cstddef>
#include <string>

namespace orv::test {

inline std::string Str(strptr s) { return std::string(s.chars ? s.chars : "", size_t(s.length)); }
inline std::string Str(cstring const& s) {
  return std::string(s.GetChars(), size_t(s.GetLength()));
}

// The cstring text form of v.
template <class T>
std::string CText(T const& v) {
  cstring s;
  s << v;
  return Str(s);
}

// Runs f and returns the message of the ErrorX it throws ("" when it throws none).
template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (ErrorX const& e) {
    return Str(e.message);
  }
  return std::string();
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_TEXT_H
