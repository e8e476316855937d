// Incremental Delaunay triangulation of points in the plane and of unit vectors on the sphere.
//
// DuPlaneTriang keeps planar points inside a rectangular frame: four frame corners and a hidden
// far vertex close the triangulation into a surface, so that every point strictly inside the
// frame falls into some face. DuSphereTriang starts from a tetrahedron inscribed in the unit
// sphere. Both are DuTriang containers (<orv/mesh/dutriang.h>) whose vertex records carry the
// position in their extra bytes; DuTriang::Add inserts one point: it locates the point by a walk
// from the face where the last location ended (the gopher), splits that face around a new
// vertex and flips the edges around the vertex that the flip test asks for.
//
//   orv::TAry<orv::FPoint> pts = ...;
//   std::unique_ptr<orv::DuPlaneTriang> t(orv::TriangulatePoints(pts));  // vertex i = point i
//   orv::RemoveSteinerPoints(t.get(), false);          // drop the frame (<orv/mesh/meshquery.h>)
//
//   orv::DuPlaneTriang t2(orv::FPoint(0, 0), orv::FPoint(1, 1), 1);
//   orv::FPoint p(0.5f, 0.25f);
//   if (!t2.Add(&p, 0) && t2.hitCorner) ...            // p coincided with a vertex
//
// Predicates: the orientation tests of the location walks and the in-circle and orientation
// flip tests are sign-exact (adaptive precision: a fast double evaluation whose error bound is
// checked, with an exact evaluation behind it), so cocircular and collinear sets, duplicates and
// points a few units of float precision apart give valid Delaunay triangulations without folded
// faces, and every location walk ends.
#ifndef ORV_MESHPROC_DELAUNAY_H
#define ORV_MESHPROC_DELAUNAY_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// The position of a vertex of a DuPlaneTriang (the FPoint in its extra bytes).
inline FPoint& PlanePos(DuVert* v) { return *v->ExtraAs<FPoint>(); }
inline FPoint const& PlanePos(DuVert const* v) { return *v->ExtraAs<FPoint>(); }
// The position of a vertex of a DuSphereTriang (the FVector in its extra bytes).
inline FVector& SpherePos(DuVert* v) { return *v->ExtraAs<FVector>(); }
inline FVector const& SpherePos(DuVert const* v) { return *v->ExtraAs<FVector>(); }

// Planar Delaunay triangulation inside the frame (min, max). Vertex records carry their FPoint;
// faces carry nothing. Points are passed to Add and FindFace as FPoint const*.
//
// The frame: corners P0 = (min.x, min.y), P1 = (max.x, min.y), P2 = (max.x, max.y), P3 =
// (min.x, max.y) with vertex flags 4 and index -1, and a far vertex P4 at (100, 100) with flags 1
// (hidden) and index -1; six faces of index -1: the visible (P0, P1, P2) and (P0, P2, P3) and the
// hidden (P4, P2, P1), (P4, P3, P2), (P4, P0, P3), (P4, P1, P0), mutually linked into a closed
// surface. The visible faces head the face list in that order.
class ORV_API DuPlaneTriang : public DuTriang {
 public:
  // Set by the last location that found the point on an existing vertex: a corner of that
  // vertex; null otherwise.
  DuEFace hitCorner;
  // A point whose city-block distance (|dx| + |dy|) to a vertex is at most this coincides with it.
  float epsilon;
  FPoint min;  // lower-left corner of the frame
  FPoint max;  // upper-right corner of the frame

  // An empty container with the frame limits lo, hi, epsilon 2e-8 and the flip test
  // PlaneInCircleTest; the frame is built at once when init is not 0.
  DuPlaneTriang(FPoint const& lo, FPoint const& hi, int init);
  ~DuPlaneTriang() override;

  // Two new faces (flags 0, index -1) and a vertex (flags 0, the given index, the position the
  // FPoint at point), pushed on the lists with AddRLV.
  void MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V) override;
  // The visible face that contains the FPoint at point (edges included), found by a walk from
  // start (or, when start is null or hidden, from the first visible face of the list). Null when
  // the point does not lie strictly inside the frame (points on the frame are rejected, and so
  // are coordinates that are not finite), when the point lies within epsilon of a vertex of the
  // face found (hitCorner then names that vertex's corner), or when the walk meets a border or a
  // hidden face (a triangulation whose frame was taken away). A walk that does not end within
  // face count + 1 steps (possible only in a triangulation that is not Delaunay) is completed by
  // a scan of the face list.
  DuFace* InternalFindFace(DuFace* start, void const* point) override;

  using DuTriang::Init;
  // When the container has no vertex and no face: builds the frame and makes the first visible
  // face the gopher; otherwise nothing.
  void Init();
  // Only when the container has no vertex and no face: with margin, m = 0.05 x the length of the
  // diagonal hi - lo (when that is 0, 0.05 x the largest coordinate magnitude, at least 0.05),
  // else m = 0; the frame becomes (lo - (m, m), hi + (m, m)); then Init.
  void ResetLimits(FPoint const& lo, FPoint const& hi, bool margin);
};

// Delaunay triangulation of points near the unit sphere (FVector const* to Add): the convex hull
// of the points, starting from the tetrahedron T0 = (-a, b, -1/3), T1 = (a, b, -1/3),
// T2 = (0, c, -1/3), T3 = (0, 0, 1) with a = sqrt(2/3), b = -sqrt(2)/3, c = sqrt(8)/3 (index -1,
// flags 0) and its faces (T1, T3, T0), (T2, T3, T1), (T0, T3, T2), (T0, T2, T1) of index -1.
// Vertex records carry their FVector.
class ORV_API DuSphereTriang : public DuTriang {
 public:
  // A corner of the vertex that the last located point coincided with; null otherwise.
  DuEFace hitCorner;
  // A point closer than this (Euclidean distance) to a vertex of its face coincides with it;
  // 0: no point coincides.
  float tolerance;

  // The tetrahedron, flip test SphereOrientTest.
  DuSphereTriang();
  ~DuSphereTriang() override;

  // As DuTriang::MakeRLV, and stores the FVector at point in the vertex (the flip test of the
  // insertion reads the new vertex's position).
  void MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V) override;
  // The face whose spherical triangle contains the FVector at point strictly inside, found by a
  // visibility walk from start (or the head of the face list): across an edge when the point
  // lies strictly beyond the edge's plane through the origin, by the exact sign. Null for a
  // point on an edge's plane (a vertex included, and the zero vector), for coordinates that are
  // not finite, for a point that coincides with a vertex (see tolerance) and when the walk meets
  // a border. Throws ErrorX "findface: infinite loop." when the walk does not end within
  // face-count steps (a corrupt mesh).
  DuFace* InternalFindFace(DuFace* start, void const* point) override;
};

// ---- Flip tests (the FlipTestCB functions of the two triangulators).

// For the edge opposite corner c of F = e.Face(): 0 when the face G across it is hidden or
// missing, else 1 when the vertex F.vert[c] lies strictly inside the circle through G's
// vertices. Cocircular points give 0, so ties keep the existing diagonal.
ORV_API int PlaneFlipTest(DuEFace edge);
// PlaneFlipTest in the form of a flip-test callback (context and self are not used).
ORV_API int PlaneInCircleTest(DuEFace edge, void* context, FlipTestCB* self);
// The in-circle determinant of PlaneFlipTest (positive inside), with an exact sign; 0 when the
// face across is hidden or missing.
ORV_API double PlaneFlipValue(DuEFace edge);
// For the edge opposite corner c of F (F = (p, s, r) from that corner, G = (q, r, s) across it):
// 1 when q lies strictly above the plane of F (det[q - p; s - p; r - p] > 0, the edge is not
// locally convex) and both faces after the flip, (p, s, q) and (q, r, p), still face away from
// the origin; else 0. For points on the sphere the second condition always holds when the
// first does; it keeps points that float rounding put inside the hull from folding faces.
ORV_API int SphereOrientTest(DuEFace edge, void* context, FlipTestCB* self);

// ---- Building triangulations from point lists.

// The bounding box of the points widened on each side by 5 % of its width in x and of its height
// in y; an extent of 0 is widened by 5 % of the other one, and a box of one point by 5 % of its
// largest coordinate magnitude (at least 0.05), so that every point lies strictly inside. Points
// with a coordinate that is not finite are left out; without any other point the box is
// (-0.05, -0.05) .. (0.05, 0.05).
ORV_API void GetPlaneLimits(aryptr<FPoint> points, FPoint& min, FPoint& max);
// GetPlaneLimits, then the overload below.
ORV_API DuPlaneTriang* TriangulatePoints(TAry<FPoint> const& points);
// A new triangulation (owned by the caller) with the frame (min, max) and every point inserted,
// point i as vertex index i, in a spatially coherent order (a serpentine space-filling order,
// visited coarse to fine). Points outside the frame (those with a coordinate that is not finite
// included) and points within epsilon of one inserted before them in that order are not
// inserted. Throws MemErrorX when out of memory (nothing is leaked).
ORV_API DuPlaneTriang* TriangulatePoints(TAry<FPoint> const& points, FPoint const& min,
                                         FPoint const& max);
// A new DuSphereTriang (owned by the caller) with point i inserted as vertex index i; with
// normalize set each point is first scaled by 1 / sqrt(|p|^2 + DBL_MIN) (the caller's array is
// not changed). Points are inserted in a spatially coherent order; for points in general
// position the triangulation is the same as for any other order. Of exactly repeated vectors the
// one of the lowest index is inserted. Points on an edge of the current triangulation (a vector
// equal to a tetrahedron vertex, for example) and points with a coordinate that is not finite are
// not inserted.
ORV_API DuTriang* TriangulateFVectors(TAry<FVector> const& points, int normalize);

// Sets the vertices and links of the frame of DuPlaneTriang (verts P0 .. P4, faces in the order
// given there); flags, indices and positions are the caller's.
ORV_API void TwoFaces(DuFace* faces[6], DuVert* verts[5]);
// The same for the start tetrahedron of DuSphereTriang (verts T0 .. T3).
ORV_API void Tetrahedron(DuFace* faces[4], DuVert* verts[4]);

}  // namespace orv

#endif  // ORV_MESHPROC_DELAUNAY_H
