// Helpers of the scan clean-up and border erosion: temporary flag bits cleared on every path,
// and the removal of a set of point indices from parallel point arrays.
#ifndef ORV_MESHPROC_SCAN_UTIL_H
#define ORV_MESHPROC_SCAN_UTIL_H

#include <orv/core/sort.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include <cstdint>

namespace orv::detail {

// One face (kFaces) or vertex bit from the mesh's allocator (ErrorX when none is free), cleared
// on every listed record and given back when the scope ends, exceptions included.
template <bool kFaces>
class ScopedBit {
 public:
  explicit ScopedBit(DuTriang* t)
      : mesh(t), mask(static_cast<uint32_t>(kFaces ? t->AllocFaceFlag(1) : t->AllocVertFlag(1))) {}
  ~ScopedBit() {
    if constexpr (kFaces) {
      mesh->FreeFaceFlag(static_cast<int>(mask), 1, false);
    } else {
      mesh->FreeVertFlag(static_cast<int>(mask), 1, false);
    }
  }
  ScopedBit(ScopedBit const&) = delete;
  ScopedBit& operator=(ScopedBit const&) = delete;

  int Mask() const { return static_cast<int>(mask); }
  // Sets the bit on flags; false when it was set already.
  bool SetOnce(uint32_t& flags) const {
    if (flags & mask) return false;
    flags |= mask;
    return true;
  }

  DuTriang* const mesh;
  uint32_t const mask;
};

using ScopedFaceBit = ScopedBit<true>;
using ScopedVertBit = ScopedBit<false>;

// Drops the negative entries of list, keeping the order of the rest.
inline void DropNegatives(TAry<int>& list) {
  int n = 0;
  for (int i = 0; i < list.count; ++i)
    if (list.data[i] >= 0) list.data[n++] = list.data[i];
  list.SetCount(n);
}

// Removes the entries at position removed[i] from a, keeping the order of the rest; removed
// must be ascending without repeats, each entry below a.count.
template <class T>
void RemoveSortedPositions(TAry<T>& a, TAry<int> const& removed) {
  int n = 0, r = 0;
  for (int i = 0; i < a.count; ++i) {
    if (r < removed.count && removed.data[r] == i) {
      ++r;
      continue;
    }
    a.data[n++] = a.data[i];
  }
  a.SetCount(n);
}

// Sorts removed ascending and removes those points from both arrays (removed holds distinct
// indices below their common length).
inline void SortAndRemovePoints(TAry<int>& removed, TAry<FPoint>& points2d,
                                TAry<FVector>& points3d) {
  QuickSort(removed);
  RemoveSortedPositions(points2d, removed);
  RemoveSortedPositions(points3d, removed);
}

}  // namespace orv::detail

#endif  // ORV_MESHPROC_SCAN_UTIL_H
