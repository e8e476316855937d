// Helpers shared by the geometry tests: text of a value as the library writes it.
#ifndef ORV_TESTS_GEOMETRY_TEXT_UTIL_H
#define ORV_TESTS_GEOMETRY_TEXT_UTIL_H

#include <orv/core/cstring.h>

#include <string>

namespace orv::test {

// The cstring text form of v, as a std::string for readable failures.
template <class T>
std::string CText(T const& v) {
  cstring s;
  s << v;
  return std::string(s.GetChars(), size_t(s.GetLength()));
}

}  // namespace orv::test

#endif  // ORV_TESTS_GEOMETRY_TEXT_UTIL_H
