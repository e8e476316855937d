// Helpers shared by the tests: library arrays to and from std::vector.
#ifndef ORV_TESTS_SUPPORT_ARRAYS_H
#define ORV_TESTS_SUPPORT_ARRAYS_H

#include <orv/core/tary.h>

#include <cstddef>
#include <vector>

namespace orv::test {

template <class T>
TAry<T> Ary(std::vector<T> const& v) {
  TAry<T> a(int(v.size()), true);
  for (size_t i = 0; i < v.size(); ++i) a.data[i] = v[i];
  return a;
}

// For braced lists of ints, which a template cannot deduce from.
inline TAry<int> Ary(std::vector<int> const& v) { return Ary<int>(v); }

template <class T>
std::vector<T> Vec(TAry<T> const& a) {
  return std::vector<T>(a.data, a.data + a.count);
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_ARRAYS_H
