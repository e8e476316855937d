// Point orders for incremental algorithms.
//
// GetOrder and Zmej arrange 2-D or 3-D points along a serpentine space-filling curve made by
// recursive splitting into thirds over the points' own bounding boxes, so that neighbours in the
// order are neighbours in space. Interleave gives a coarse-to-fine order of the positions
// 0 ... n - 1, spread evenly from the start. Sorting points with Zmej and visiting them in
// Interleave order gives an insertion order that is both local and well spread:
//
//   orv::TAry<int> order;
//   orv::GetOrder(points, order);        // order[k]: index of the k-th point along the curve
//   orv::TAry<int> visit;
//   orv::Interleave(order.count, visit); // visit order[visit[0]], order[visit[1]], ...
//
// Allocation failures throw MemErrorX ("malloc failed" / "realloc failed").
#ifndef ORV_GEOMETRY_POINTORDER_H
#define ORV_GEOMETRY_POINTORDER_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

// Fills out with a permutation of 0 ... n - 1: 0, then for the step sizes P / 2, P / 4, ... (P
// the smallest power of two >= max(n, 2)) the odd multiples of the step below n, the first
// level increasing, the next decreasing, and so on alternating. n = 5 gives 0, 4, 2, 1, 3. For
// n < 1, out is emptied (storage it only borrows is dropped, not freed). The size is set with
// the exact-capacity rule (the capacity becomes n when it must grow).
ORV_API void Interleave(int n, TAry<int>& out);

// Sets order to n = points.count entries, order[k] being the index of the k-th point along the
// curve: Zmej with flags 0 on a private copy of the points and on 0 ... n - 1. The caller's
// points are not changed.
ORV_API void GetOrder(aryptr<FVector> points, TAry<int>& order);
ORV_API void GetOrder(aryptr<FPoint> points, TAry<int>& order);

// Reorders the n points in place along the curve. When order is not null it is a parallel array
// that receives the same swaps (fill it with 0 ... n - 1 to obtain the permutation). flags holds
// one direction bit per axis (bit 0 x, bit 1 y, bit 2 z in the 3-D form; other bits are
// ignored); a set bit starts the traversal at the high end of that axis.
//
// Each range is split on the axis of largest extent of its bounding box (ties go to x, then y)
// into three slabs of a third each, visited up the axis (or down when its bit is set), the
// middle slab with every other axis's direction reversed. A range stops splitting when its
// largest extent is below 1e-20 or is not finite: its points keep their order. Coordinates that
// are not numbers never fall into a slab and stay at the end of their range. No allocation.
ORV_API void Zmej(FVector* points, int* order, int n, int flags);
ORV_API void Zmej(FPoint* points, int* order, int n, int flags);

}  // namespace orv

#endif  // ORV_GEOMETRY_POINTORDER_H
