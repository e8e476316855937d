// Pieces shared by the planar and the spherical triangulators.
#ifndef ORV_MESHPROC_DELAUNAY_DETAIL_H
#define ORV_MESHPROC_DELAUNAY_DETAIL_H

#include <orv/mesh/dutriang.h>

namespace orv::detail {

// Links the n faces of a small closed surface to each other: every edge (u, v) of one face is
// joined to the face that holds (v, u). Quadratic in n; meant for the start surfaces.
void LinkClosedSurface(DuFace* const* faces, int n);

// The range lo - m .. hi + m rounded to floats, at least one float step beyond lo and hi and
// clamped to the finite floats, so that every value of lo .. hi lies strictly inside.
void WidenRange(double lo, double hi, double m, float& outLo, float& outHi);

// The margin of a box without extent around the given coordinates: 0.05 x their largest
// magnitude, at least 0.05.
double PointBoxMargin(double x0, double y0, double x1, double y1);

}  // namespace orv::detail

#endif  // ORV_MESHPROC_DELAUNAY_DETAIL_H
