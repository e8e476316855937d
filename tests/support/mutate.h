// Random damage for parser robustness tests: a few single-character edits of a valid text.
#ifndef ORV_TESTS_SUPPORT_MUTATE_H
#define ORV_TESTS_SUPPORT_MUTATE_H

#include <random>
#include <string>

namespace orv::test {

// Applies 1 to 4 edits to t, each replacing, inserting or erasing one character at a random
// place; inserted and replacing characters come from the alphabet's first n characters.
// t must stay non-empty while it is edited (pass texts of more than four characters).
inline std::string Mutate(std::string t, std::mt19937& rng, char const* alphabet, size_t n) {
  int const edits = 1 + int(rng() % 4);
  for (int k = 0; k < edits; ++k) {
    size_t at = rng() % t.size();
    char c = alphabet[rng() % n];
    switch (rng() % 3) {
      case 0:
        t[at] = c;
        break;
      case 1:
        t.insert(t.begin() + long(at), c);
        break;
      default:
        t.erase(t.begin() + long(at));
        break;
    }
  }
  return t;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_MUTATE_H
