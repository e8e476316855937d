// Segment predicates in the plane and nearest points of a triangle in space.
//
// SegXing intersects two segments in doubles (with the parameters of the crossing or of a
// collinear overlap), SegLineXing a segment with a line, InSector tests a direction against an
// angular sector, IntersectsQ tells whether two float segments touch, BreakPeriodicSegment cuts
// a segment at the borders of the unit cells of a periodic domain. TriInfo and XTriInfo hold a
// triangle prepared for repeated nearest-point and projection tests. All tests compare against
// exactly 0 and 1 (no tolerance): points exactly on a line or an endpoint count as touching.
//
//   orv::DPoint s, t;
//   int k = orv::SegXing(p0, p1, q0, q1, s, t);   // 1: cross at p0 + s.x (p1 - p0)
//   orv::TriInfo tri;
//   tri.Set(a, b, c);
//   orv::FVector q = tri.NAT(p);                  // nearest point of the closed triangle
#ifndef ORV_GEOMETRY_SEGMENT_H
#define ORV_GEOMETRY_SEGMENT_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

namespace orv {

// Intersection of the segments p0p1 and q0q1, in doubles. s and t are parameter pairs (along
// p0p1, along q0q1), 0 at the start and 1 at the end of each segment. Returns
//   0: no common point (s and t may have been written);
//   1: one common point, in s (for a point first segment s = t = (0, u), u along q0q1; for
//      collinear segments that only touch end to end s = t);
//   2: a collinear overlap from s to t (s.x <= t.x).
// A crossing found by the sign test leaves t unwritten.
ORV_API int SegXing(DPoint const& p0, DPoint const& p1, DPoint const& q0, DPoint const& q1,
                    DPoint& s, DPoint& t);

// Intersection of the segment p0p1 with the line through q in direction dir. s and t are set to
// 0 first. Returns 0 (none), 1 (a crossing at segment parameter s; s = 1 when only p1 is on the
// line, s = 0 when only p0 is) or 2 (the whole segment lies on the line: s = 0, t = 1). A point
// segment gives 1 when it lies on the line.
ORV_API int SegLineXing(DPoint const& p0, DPoint const& p1, DPoint const& q, DPoint const& dir,
                        double& s, double& t);

// True when direction p lies inside the sector swept counter-clockwise from direction a to
// direction b, both boundary rays included. a = b (same direction) is a single ray; b = -a the
// half plane left of a; a sector of more than a half turn (a x b < 0) is reflex.
ORV_API bool InSector(DPoint const& a, DPoint const& b, DPoint const& p);

// True when the closed segments p0p1 and q0q1 share a point (the case analysis of SegXing on the
// points widened to doubles).
ORV_API bool IntersectsQ(FPoint const& p0, FPoint const& p1, FPoint const& q0, FPoint const& q1);

// The client of BreakPeriodicSegment: receives each piece of the segment in the coordinates of
// the unit cell that holds it (both ends in [0, 1]^2).
struct ORV_API PeriodicSegmentCB {
  virtual void Segment(FPoint const& start, FPoint const& end) = 0;
  virtual ~PeriodicSegmentCB() = default;
};

// Cuts the segment ab of a periodic domain made of unit cells at the cell borders and calls
// cb->Segment once per piece, in order from a to b, each piece in the coordinates of its own
// cell. The cell of a point takes per coordinate the truncation of x for x >= 0 and of x - 1 for
// x < 0 (so a negative whole number lands one cell lower); a piece that ends on a border goes on
// in the cell beyond it. A segment inside one closed cell gives one call (also when a = b); the
// walk crosses every cell the segment passes, reports no zero-length piece at a border and
// stops after 16777216 steps. Nothing is called when a coordinate of a or b is not finite.
ORV_API void BreakPeriodicSegment(FPoint a, FPoint b, PeriodicSegmentCB* cb);

// A triangle prepared for nearest-point tests. Set fills every field; edge k runs from vertex k
// to vertex k + 1 (mod 3).
struct ORV_API TriInfo {
  FVector edge[3];     // b - a, c - b, a - c
  float edgeSqr[3];    // their squared lengths
  FVector vert[3];     // a, b, c
  float normalLen;     // |normal|
  FVector normal;      // (b - a) x (c - b)
  FVector unitNormal;  // normal / (normalLen + FLT_MIN)

  void Set(FVector const& a, FVector const& b, FVector const& c);
  // The point of the closed triangle nearest to p: the foot on the plane when p projects
  // inside, else the nearest point of the edge (or vertex) beyond which p lies.
  FVector NAT(FVector const& p) const;
  // True when the projection of p along the normal falls inside the triangle or on its border
  // (every outward edge test <= 0; a NaN test counts as inside).
  bool IsProjEnclosed(FVector const& p) const;
};

// A TriInfo with the three edge planes precomputed, so that each region test of NAT is one dot
// product. NAT gives the same points as TriInfo::NAT.
struct ORV_API XTriInfo : TriInfo {
  struct SidePlane {
    FVector sideNormal;  // edge k x normal: points out of a counter-clockwise triangle
    float sideOffset;    // sideNormal . vert k
  };
  SidePlane side[3];

  void Set(FVector const& a, FVector const& b, FVector const& c);
  FVector NAT(FVector const& p) const;
};

}  // namespace orv

#endif  // ORV_GEOMETRY_SEGMENT_H
