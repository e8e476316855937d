// Sign-exact geometric predicates for the triangulators: the 2-D orientation, the 2-D in-circle
// and the 3-D orientation tests, each decided by a fast double-precision evaluation whenever its
// rounding error bound proves the sign, and otherwise by exact evaluation in floating-point
// expansions (the adaptive-precision method of Shewchuk, 1997: sums and products of doubles kept
// as lists of non-overlapping components, so that no bit is ever lost).
//
// Inputs are doubles (our points are floats widened exactly). Results are doubles whose sign is
// the sign of the exact determinant; the magnitude approximates it. Overflow and underflow are
// outside the contract: every coordinate must lie well within 1e-70 .. 1e70 in magnitude or be
// 0, which every finite float satisfies.
#ifndef ORV_MESHPROC_PREDICATES_H
#define ORV_MESHPROC_PREDICATES_H

#include <cmath>

namespace orv::detail {

// Exact fallbacks (predicates.cpp).
double Orient2dExact(double ax, double ay, double bx, double by, double cx, double cy);
double InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                     double dy);
double Orient3dExact(double const* a, double const* b, double const* c, double const* d);

// Relative error bounds of the double-precision evaluations below (eps = 2^-53).
constexpr double kPredEps = 1.1102230246251565e-16;
constexpr double kOrient2dBound = (3.0 + 16.0 * kPredEps) * kPredEps;
constexpr double kOrient3dBound = (7.0 + 56.0 * kPredEps) * kPredEps;
constexpr double kInCircleBound = (10.0 + 96.0 * kPredEps) * kPredEps;

// Positive when c lies left of the directed line a -> b (a, b, c counter-clockwise), negative
// when right, 0 when the three points are collinear.
inline double Orient2d(double ax, double ay, double bx, double by, double cx, double cy) {
  double const detleft = (ax - cx) * (by - cy);
  double const detright = (ay - cy) * (bx - cx);
  double const det = detleft - detright;
  double detsum;
  if (detleft > 0) {
    if (detright <= 0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0) {
    if (detright >= 0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  double const bound = kOrient2dBound * detsum;
  if (det >= bound || -det >= bound) return det;
  return Orient2dExact(ax, ay, bx, by, cx, cy);
}

// Positive when d lies strictly inside the circle through the counter-clockwise a, b, c, negative
// when outside, 0 when the four points are cocircular (or a, b, c collinear with d on the line).
inline double InCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                       double dy) {
  double const adx = ax - dx, ady = ay - dy;
  double const bdx = bx - dx, bdy = by - dy;
  double const cdx = cx - dx, cdy = cy - dy;
  double const bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  double const alift = adx * adx + ady * ady;
  double const cdxady = cdx * ady, adxcdy = adx * cdy;
  double const blift = bdx * bdx + bdy * bdy;
  double const adxbdy = adx * bdy, bdxady = bdx * ady;
  double const clift = cdx * cdx + cdy * cdy;
  double const det =
      alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  double const permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  double const bound = kInCircleBound * permanent;
  if (det > bound || -det > bound) return det;
  return InCircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

// det[a - d; b - d; c - d]: positive when d lies below the plane through a, b, c, which are
// counter-clockwise seen from above (from the side their normal (b - a) x (c - a) points to).
inline double Orient3d(double const* a, double const* b, double const* c, double const* d) {
  double const adx = a[0] - d[0], ady = a[1] - d[1], adz = a[2] - d[2];
  double const bdx = b[0] - d[0], bdy = b[1] - d[1], bdz = b[2] - d[2];
  double const cdx = c[0] - d[0], cdy = c[1] - d[1], cdz = c[2] - d[2];
  double const bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  double const cdxady = cdx * ady, adxcdy = adx * cdy;
  double const adxbdy = adx * bdy, bdxady = bdx * ady;
  double const det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
  double const permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
  double const bound = kOrient3dBound * permanent;
  if (det > bound || -det > bound) return det;
  return Orient3dExact(a, b, c, d);
}

}  // namespace orv::detail

#endif  // ORV_MESHPROC_PREDICATES_H
