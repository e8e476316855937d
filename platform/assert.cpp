/*
 * Prints a failed assertion's place and condition to stderr, then aborts the process.
 */
#include <orv/config.h>

#include <cstdio>
#include <cstdlib>

namespace orv {

void AssertFailed(const char* file, int line, const char* cond) noexcept {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, cond);
  std::fflush(stderr);
  std::abort();
}

}  // namespace orv
