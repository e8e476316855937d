// Count checks for outside input.
#include <orv/core/inputcheck.h>

#include <orv/core/errorx.h>

namespace orv {

int CheckInputCount(int64_t count, int64_t itemSize, int64_t remaining, char const* message) {
  if (!InputCountFitsQ(count, itemSize, remaining)) throw ErrorX(cstring(message));
  return static_cast<int>(count);
}

int CheckInputCountCap(int64_t count, int64_t cap, char const* message) {
  // Both bounds are inclusive: with cap 10, 10 passes and 11 throws. The INT_MAX test keeps the
  // cast exact when cap itself exceeds an int.
  if (count < 0 || count > cap || count > INT_MAX) throw ErrorX(cstring(message));
  return static_cast<int>(count);
}

}  // namespace orv
