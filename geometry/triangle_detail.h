// Inline bodies of the triangle predicates that the ear clipper calls in its inner loop
// (private to the geometry subsystem; the exported functions forward to them).
#ifndef ORV_GEOMETRY_TRIANGLE_DETAIL_H
#define ORV_GEOMETRY_TRIANGLE_DETAIL_H

#include <orv/geometry/vector.h>

#include <functional>

namespace orv::detail {

// NotRightQ for one edge (a, b) against many points c: the base and the edge vector are set up
// once. The base is the argument that lies first in memory, so that both directions of an edge
// are decided from the same point and give exactly opposite answers.
class EdgeSide {
 public:
  EdgeSide(FPoint const& a, FPoint const& b) {
    m_baseIsA = !std::less<FPoint const*>()(&b, &a);
    FPoint const& P = m_baseIsA ? a : b;
    FPoint const& Q = m_baseIsA ? b : a;
    m_base = P;
    m_px = P.x, m_py = P.y;
    m_ex = double(Q.x) - P.x, m_ey = double(Q.y) - P.y;
  }
  // True when c lies left of a -> b, or on the line and not behind the base.
  bool NotRight(FPoint const& c) const {
    double dx = double(c.x) - m_px, dy = double(c.y) - m_py;
    double X = m_ex * dy - m_ey * dx;
    if (X != 0) return m_baseIsA ? X > 0 : X < 0;
    double de = dx * m_ex + dy * m_ey;
    if (de < 0) return false;
    if (c == m_base) return true;
    return (m_ex * m_ex + m_ey * m_ey) * (dx * dx + dy * dy) >= de * de;
  }

 private:
  bool m_baseIsA;
  FPoint m_base;
  double m_px, m_py, m_ex, m_ey;
};

inline bool NotRightQImpl(FPoint const& a, FPoint const& b, FPoint const& c) {
  return EdgeSide(a, b).NotRight(c);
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
