// Ear-clipping triangulation of simple polygons, in the plane and in space.
//
// The corner whose ear (the triangle of the corner and its two ring neighbours) is best shaped
// and holds no other corner is cut off first, and the ring shrinks until three corners remain.
// A polygon of n >= 3 corners always yields exactly n - 2 triangles, whatever its shape:
// badly shaped, reflex or occupied ears are postponed, never refused. The polygon is expected
// counter-clockwise (x to the right, y up); a corner that turns clockwise is reflex. Triangles
// list their corners in ring order (previous, clipped, next), so they keep the polygon's
// orientation.
//
//   orv::TAry<orv::IVector> tris;
//   orv::TriangulatePolygon(ring, tris);                 // positions in ring
//
//   orv::PolygonTriangulator* t = orv::CreatePolygonTriangulator();
//   t->AddRef();                                         // the count starts at 0
//   t->Triangulate(points, indices, tris);               // tris carry the caller's indices
//   t->Release();
//
//   orv::PolygonBreaker* b = orv::CreatePolygonBreaker();
//   b->AddRef();
//   b->SetPoints(vertices);                              // borrowed: must outlive Break
//   bool flat = b->Break(faceIndices, tris);             // false: not flattened, a fan instead
//   b->Release();
//
// Every entry point first empties `out` (storage it only borrows is dropped, not freed) and then
// appends its triangles; fewer than three corners leave it empty. Exhausted memory throws
// MemErrorX ("malloc failed" / "realloc failed"); `out` then holds the triangles appended so far.
// A corner index outside the points array throws ErrorX (texts below) before `out` is touched.
// An object keeps its work arrays between calls (polygons no larger than an earlier one
// allocate nothing) and serves one thread at a time; separate objects are independent.
//
// Corner costs. For the corner b with ring neighbours a (previous) and d (next), in double and
// stored as float: FLT_MAX when a -> b -> d turns strictly clockwise; otherwise, with w = 1 +
// 10000 per other ring corner q for which NotRightQ(a, b, q), NotRightQ(b, d, q) and
// NotRightQ(d, a, q) all hold (q inside the ear or on its border) and (x, y) = SmallestTan(a, b,
// d), the cost is w x / (0.0001 x + y), or 1000 w when y = 0. The corner of smallest cost is
// clipped (ties go to the earlier corner through the heap order) and only its two neighbours
// are costed again.
//
// Speed. The inside counts come from a grid of the ring's corners, which is asked only for the
// corners near the ear (near the line of a flat ear: straight corners, repeated points); the
// counts are exactly those of walking the whole ring, so the triangles are too. The work grows
// somewhat faster than n (about n^1.3 on noisy star polygons of 1e3 to 1e5 corners, whose ears
// are long thin spikes); a run of m exactly collinear corners costs O(m) per straight corner
// on it. Rings of at most 48 corners, and polygons with a coordinate that is not finite, are
// walked.
#ifndef ORV_GEOMETRY_POLYTRI_H
#define ORV_GEOMETRY_POLYTRI_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

// One polygon corner in the clipping ring: a record of the PtrHeap kind (key first, heap
// position second).
struct EarNode {
  float cost;     // the corner's cost, the heap key
  int heapPos;    // slot in the heap, -1 when out of it
  FPoint p;       // the corner's position in the plane
  EarNode* next;  // ring neighbours
  EarNode* prev;
  int index;  // the number triangles carry for this corner
};

// A reference-counted ear-clipping triangulator (see the top of this header).
struct ORV_API PolygonTriangulator {
  // Adds one reference and returns the new count.
  virtual int AddRef() = 0;
  // Drops one reference and returns the new count; the object is destroyed at 0.
  virtual int Release() = 0;
  // The polygon points[indices[0]], ..., points[indices[n - 1]], n = indices.count; the
  // triangles carry the caller's indices (indices (7, 3, 9, 4) give triangles of 7, 3, 9 and 4).
  // An index outside 0 ... points.count - 1 throws ErrorX
  // "PolygonTriangulator: corner index out of range".
  virtual void Triangulate(aryptr<FPoint> points, aryptr<int> const& indices,
                           TAry<IVector>& out) = 0;
  // The polygon polygon[0], ..., polygon[n - 1]; the triangles carry positions in polygon.
  virtual void Triangulate(aryptr<FPoint> polygon, TAry<IVector>& out) = 0;

 protected:
  ~PolygonTriangulator() = default;  // through Release only
};

// A new triangulator with reference count 0 (the caller's first AddRef takes ownership).
ORV_API PolygonTriangulator* CreatePolygonTriangulator();

// The ring form on a temporary triangulator that lives for this call only.
ORV_API void TriangulatePolygon(aryptr<FPoint> polygon, TAry<IVector>& out);

// A reference-counted triangulator of 3-D polygons: flattens the polygon into its plane and
// clips ears there.
struct ORV_API PolygonBreaker {
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  // Keeps the pointer and count of the vertex array (borrowed, never copied or freed): it must
  // stay valid for later Break calls.
  virtual void SetPoints(aryptr<FVector> points) = 0;
  // Triangulates the polygon whose corners are the vertex indices in polygon (into the array of
  // SetPoints). Repeated indices count once, at their first position. True when the polygon was
  // flattened and ear-clipped, or has exactly three entries (the triangle (0, 1, 2)); the
  // triangles then carry positions among the distinct corners in order of first appearance
  // (for a polygon without repeated indices, positions in polygon). False for fewer than three
  // entries (out empty) and when the polygon has no plane (its fan normal vanishes: collinear or
  // coincident corners): out then holds the fan (0, i, i + 1), i = 1 ... n - 2, in positions of
  // polygon. An index outside the SetPoints array throws ErrorX
  // "PolygonBreaker: vertex index out of range".
  [[nodiscard]] virtual bool Break(aryptr<int> polygon, TAry<IVector>& out) = 0;

 protected:
  virtual ~PolygonBreaker() = default;  // through Release only
};

// A new breaker with reference count 0, no points and empty work arrays.
ORV_API PolygonBreaker* CreatePolygonBreaker();

}  // namespace orv

#endif  // ORV_GEOMETRY_POLYTRI_H
