// Helpers of the scan clean-up, border erosion and smoothing: marking a record once, and the
// removal of a set of point indices from parallel point arrays. Temporary flag bits come from
// "../mesh/scoped_marks.h".
#ifndef ORV_MESHPROC_SCAN_UTIL_H
#define ORV_MESHPROC_SCAN_UTIL_H

#include <orv/core/sort.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

#include <cstdint>

namespace orv::detail {

// Sets bit on flags; false when it was set already.
inline bool SetOnce(uint32_t& flags, uint32_t bit) {
  if (flags & bit) return false;
  flags |= bit;
  return true;
}

// The ring form proper: umfMode set and no null link. A non-manifold mesh with borders has
// umfMode set too but keeps null links, where a forward ring walk would stop short of its fan.
inline bool InRingForm(DuTriang const* t) {
  if (!t->umfMode) return false;
  for (DuFace const* f = t->faceList; f; f = f->next)
    if (!f->neigh[0] || !f->neigh[1] || !f->neigh[2]) return false;
  return true;
}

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
