// Finding coincident and nearly coincident points by hashing them into a uniform grid: two-pass
// grid clustering of a point array (QuantVecs), grid-cell clustering of a mesh's coordinates
// (MyQuantVecs), exact-distance welding of a mesh's vertices (QuantVecsExact), and the
// incremental filters VecFilter (3-D) and VecFilter2 (2-D), which match each new point against
// the points stored so far. Every result is an index map; the caller decides how to weld.
//
//   orv::TAry<int> map;
//   int welded = orv::QuantVecsExact(&mesh, 1e-4f, map, 0, 0);   // map[i]: target of vertex i
//
//   orv::VecFilter filter;
//   filter.Init(0.01f);                         // points meant to lie in the unit cube
//   int a = filter.Add(p);                      // a new index, or that of a point within 0.01
//
// Grids are sparse (only occupied cells exist, <orv/meshproc/hashgrid.h>) and their cell counts
// per axis are capped, so that cell keys stay within 64 bits; a capped grid only makes cells
// larger. Where a distance is tested, it is the caller's tolerance, whatever the cell size.
// Points with a coordinate that is not finite are never matched to another point.
// Allocation failures throw MemErrorX ("malloc failed" / "realloc failed").
#ifndef ORV_MESHPROC_WELD_H
#define ORV_MESHPROC_WELD_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/meshproc/hashgrid.h>

namespace orv {

class DuTrans;

// Two-pass grid clustering. The grid spans the bounding box of the finite points with n cells
// per axis (n = largest side / tolerance, truncated, plus 1; at most 1,048,576); pass 1 files the
// points in order and reports each point that falls into an occupied cell as a duplicate of the
// cell's first point; pass 2 does the same on the grid shifted by half the tolerance, over the
// points pass 1 did not report. For every duplicate its index is appended to dups and, when reps
// is given, the index of the point it duplicates to reps. The entries appended are then sorted
// by dups ascending, reps carried along; entries already in the arrays stay in front. A pass-2
// duplicate's representative may itself be a pass-1 duplicate: the caller follows chains. Only
// points that share a cell of one of the two grids are reported together. Nothing happens for a
// tolerance that is not positive or for no points.
ORV_API void QuantVecs(aryptr<FVector> points, float tolerance, TAry<int>& dups, TAry<int>* reps);

// Grid-cell clustering of the mesh's coordinates: map gets one entry per coordinate, the index of
// the first coordinate in the same cell of a grid of cell size tolerance from the minimum corner
// of the mesh's box (cached box, ObjCoords::UpdateBBox without forcing), or its own index. When
// the box's largest side is more than 524,288 times the tolerance, the cell size becomes that
// side times 2^-19. Returns the number of coordinates mapped to another; 0 with the identity map
// for a tolerance that is not positive.
ORV_API int MyQuantVecs(DuTrans* mesh, float tolerance, TAry<int>& map);

// Exact-distance welding of the mesh's vertices: map gets one entry per coordinate. In the order
// of the vertex list, each vertex V not welded yet becomes a centre (map[V] = V) and welds the
// vertices not welded yet whose distance to V is at most the tolerance (map[W] = V), or with
// nearestOnly only the nearest of them (on equal distances the last met). With borderOnly only
// border vertices take part (those of an edge whose link is null, not mutual, or leads to a
// hidden face); the others map to themselves. Hidden vertices, vertices without a coordinate
// (a negative index or one beyond the array) and coordinates that are not finite map to
// themselves. Distances are compared in double precision, so a tolerance of 0 (or a negative
// one) welds exactly the points with equal coordinates. The grid has the cell size
// max(tolerance, largest side x 2^-19). Returns the number of welded vertices.
// The grid is laid over the mesh's cached box (ObjCoords::UpdateBBox without forcing); when a
// vertex lies outside it, the call logs "quant_vecs: bounding box is off" + "\r\n" (when logging
// is enabled) and returns 0 with the identity map.
ORV_API int QuantVecsExact(DuTrans* mesh, float tolerance, TAry<int>& map, int nearestOnly,
                           int borderOnly);

namespace detail {
// The grid of an incremental filter for the tolerance: r = 1 / tolerance, at least 2 and at most
// 2,097,151; bits = n_sig_bits(truncated r) - 1 (so 2 to 2^20 cells per axis); mask = 2^bits - 1;
// tolSq = tolerance squared. A tolerance that is not positive counts as 0 (the finest grid;
// only equal points match).
ORV_API void FilterGrid(float tolerance, int& bits, int& mask, float& tolSq);
}  // namespace detail

// The state and set-up that VecFilter and VecFilter2 share.
template <class CellMap, class Point>
class BasicVecFilter {
 public:
  CellMap cellTable;   // the occupied cells: cell -> the newest point filed there
  TAry<int> next;      // by point index: the next (older) point of the same cell, -1 at the end
  TAry<Point> points;  // every point stored so far
  int mask;            // cells per axis - 1
  float tolSq;         // the tolerance squared
  int bits;            // log2 of the cells per axis
  int merged;          // Add calls that matched an earlier point
  bool initialised;    // set by Init

  // An empty table and empty arrays, one cell per axis and tolerance 0 until Init.
  BasicVecFilter() : mask(0), tolSq(0), bits(0), merged(0), initialised(false) {}
  BasicVecFilter(BasicVecFilter const&) = delete;
  BasicVecFilter& operator=(BasicVecFilter const&) = delete;

  // Sets the grid for the tolerance (detail::FilterGrid) and empties the cell table; the points
  // and next arrays are left as they are (earlier points keep their indices and are no longer
  // matched). Init(0.75) gives 2 cells per axis, Init(0.001) 512.
  void Init(float tolerance) {
    detail::FilterGrid(tolerance, bits, mask, tolSq);
    cellTable.Flush();
    initialised = true;
    merged = 0;
  }
  // Empties the cell table, the points and the next arrays (storage kept); merged = 0. The next
  // point added gets index 0.
  void Flush() {
    cellTable.Flush();
    points.Flush();
    next.Flush();
    merged = 0;
  }
  // As Flush, and frees the arrays' storage.
  void Dealloc() {
    cellTable.Flush();
    points.Dealloc();
    next.Dealloc();
    merged = 0;
  }
  int CellsPerAxis() const { return mask + 1; }
};

// The 3-D filter; coordinates are meant to lie in the unit cube (each is clamped to [0, 1] to
// find its cell, a NaN counting as 0, which only makes matching slower, never wrong).
class ORV_API VecFilter : public BasicVecFilter<FilterCellMap, FVector> {
 public:
  // The index of the first point found within the tolerance (the newest first in each cell of
  // the 3 x 3 x 3 window around p's cell; distances in double precision), counted in merged; or,
  // when there is none, p is stored under a new index, which is returned.
  int Add(FVector const& p);
};

// The 2-D filter (a 3 x 3 window).
class ORV_API VecFilter2 : public BasicVecFilter<FilterCellMap2, FPoint> {
 public:
  int Add(FPoint const& p);
  // Stores p under a new index without filing it in a cell: later Add calls never match it.
  int SurelyAdd(FPoint const& p);
};

}  // namespace orv

#endif  // ORV_MESHPROC_WELD_H
