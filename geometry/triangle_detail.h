// Inline bodies of the triangle predicates that the ear clipper calls in its inner loop
// (private to the geometry subsystem; the exported functions forward to them).
#ifndef ORV_GEOMETRY_TRIANGLE_DETAIL_H
#define ORV_GEOMETRY_TRIANGLE_DETAIL_H

#include <orv/geometry/vector.h>

#include <functional>

namespace orv::detail {

inline bool NotRightQImpl(FPoint const& a, FPoint const& b, FPoint const& c) {
  // The base is the argument that lies first in memory, so that both directions of an edge
  // are decided from the same point and give exactly opposite answers.
  bool baseIsA = !std::less<FPoint const*>()(&b, &a);
  FPoint const& P = baseIsA ? a : b;
  FPoint const& Q = baseIsA ? b : a;
  double dx = double(c.x) - P.x, dy = double(c.y) - P.y;
  double ex = double(Q.x) - P.x, ey = double(Q.y) - P.y;
  double X = ex * dy - ey * dx;
  if (X != 0) return baseIsA ? X > 0 : X < 0;
  double de = dx * ex + dy * ey;
  if (de < 0) return false;
  if (c == P) return true;
  return (ex * ex + ey * ey) * (dx * dx + dy * dy) >= de * de;
}

// The law-of-cosines numerator of the smallest angle from the squared sides opposite a, b, c.
inline double SmallestCosTerm(double A2, double B2, double C2) {
  if (B2 >= C2) return C2 >= A2 ? B2 + C2 - A2 : B2 + A2 - C2;
  return B2 < A2 ? A2 + C2 - B2 : B2 + C2 - A2;
}

inline FPoint SmallestTanImpl(FPoint const& a, FPoint const& b, FPoint const& c) {
  double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
  double acx = double(c.x) - a.x, acy = double(c.y) - a.y;
  double bcx = double(c.x) - b.x, bcy = double(c.y) - b.y;
  double x = SmallestCosTerm(bcx * bcx + bcy * bcy, acx * acx + acy * acy, abx * abx + aby * aby);
  return FPoint(float(x), float(abx * acy - aby * acx));
}

}  // namespace orv::detail

#endif  // ORV_GEOMETRY_TRIANGLE_DETAIL_H
