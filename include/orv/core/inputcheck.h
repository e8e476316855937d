// Checks for counts and lengths read from outside input (files, streams, text), made before a
// reader allocates or loops on them.
//
// A reader that takes a count from its input checks it against what the input can still hold
// (or against a stated cap) with one of these helpers, so that a corrupt or hostile count gives a
// clear ErrorX instead of a huge allocation, an integer overflow or a read past the data:
//
//   int n = orv::CheckInputCount(rawCount, 4, bytesLeft, "Mesh: invalid vertex count");
//   int k = orv::CheckInputCountCap(rawDepth, 64, "Tree: too deep");
//
// When the end of the input is not known in advance (a pipe, an open-ended stream), pass
// kInputRemainingUnknown: the count is then only checked for range, and the reader must grow its
// storage in steps of at most kInputChunkBytes as the data actually arrives, so that a huge count
// in a short input fails at the input's end rather than after a huge allocation.
#ifndef ORV_CORE_INPUTCHECK_H
#define ORV_CORE_INPUTCHECK_H

#include <orv/config.h>

#include <climits>
#include <cstdint>

namespace orv {

// "What remains of the input is not known."
constexpr int64_t kInputRemainingUnknown = -1;

// The step in which readers of input of unknown length grow their storage.
constexpr int kInputChunkBytes = 1 << 16;

// True when 0 <= count <= INT_MAX and, unless remaining is unknown (negative), count items of
// itemSize units each (itemSize >= 1) fit in the remaining units. Overflow-free.
[[nodiscard]] inline bool InputCountFitsQ(int64_t count, int64_t itemSize, int64_t remaining) {
  if (count < 0 || count > INT_MAX) return false;
  if (remaining < 0) return true;
  if (itemSize < 1) itemSize = 1;
  return count <= remaining / itemSize;
}

// Returns count as an int when InputCountFitsQ(count, itemSize, remaining) holds; otherwise
// throws ErrorX with the given message.
ORV_API int CheckInputCount(int64_t count, int64_t itemSize, int64_t remaining,
                            char const* message);

// Returns count as an int when 0 <= count <= cap; otherwise throws ErrorX with the message.
ORV_API int CheckInputCountCap(int64_t count, int64_t cap, char const* message);

}  // namespace orv

#endif  // ORV_CORE_INPUTCHECK_H
