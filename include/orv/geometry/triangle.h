// Triangle primitives: circumcentres, an in-circle value in space, orientation, corner angles,
// smallest angles, clamped barycentric weights, point-to-segment distances, normals and areas.
//
// All are pure functions of their arguments: no state, no allocation, no failure reports;
// degenerate triangles give the values stated below. Float inputs are widened to double for the
// intermediate results and rounded back to the result type. The 2-D cross product is
// u x v = u.x v.y - u.y v.x, and a, b, c is counter-clockwise when (b - a) x (c - a) > 0
// (x to the right, y up).
//
//   orv::FVector w = orv::GetWeights(a, b, c, p);     // barycentric, clamped onto the triangle
//   orv::FVector n = orv::UnitNormal(a, b, c);        // (0, 0, 0) for a degenerate triangle
//   orv::FVector angles = orv::GetFWeights(a, b, c);  // corner angles, for angle-weighted normals
//   bool left = orv::NotRightQ(pts[i], pts[j], q);    // pass array elements: see NotRightQ
#ifndef ORV_GEOMETRY_TRIANGLE_H
#define ORV_GEOMETRY_TRIANGLE_H

#include <orv/config.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/vector.h>

#include <cfloat>
#include <cmath>

namespace orv {

// ---- Circumcentres and the in-circle value.

// Centre of the circle through a, b, c, computed in double: with
// D = (a - c).y (a.x - b.x) + (a - c).x (b.y - a.y) and s = -((b - c).(a - c)) / D, the centre is
// ((a.x + b.x + s (b.y - a.y)) / 2, (a.y + b.y + s (a.x - b.x)) / 2). The FPoint form guards D
// with DBL_MIN carrying D's sign, the DPoint form adds DBL_MIN. Collinear points give a centre
// very far away (or non-finite coordinates), not an error.
ORV_API FPoint CircumCenter(FPoint const& a, FPoint const& b, FPoint const& c);
ORV_API DPoint CircumCenter(DPoint const& a, DPoint const& b, DPoint const& c);

// Centre of the circle through 0, u and v, relative to the common vertex 0. When u is negligible
// beside v (|u|^2 < DBL_EPSILON |v|^2) the result is v / 2; when v is negligible beside u it is
// u / 2. When u and v are parallel (twice the squared sine of their angle below DBL_EPSILON) it
// is (DBL_MAX, DBL_MAX, DBL_MAX). The tests are relative, so the result does not depend on the
// model's unit of length.
ORV_API DVector CircumCenter(DVector const& u, DVector const& v);

// In-circle value of the diagonal p0p1 against the other diagonal p2p3 of a quadrilateral in
// space: p2 and p3 are moved along n = (p0 - p1) x (p2 - p3) into the plane through p0 that
// holds both diagonal directions, and the result is 1 - |p2' - centre|^2 / R^2 for the circle
// through p0, p1 and the moved p3. Positive when p2 lies inside that circle, 0 on it, negative
// outside. 0 when the diagonals are parallel (|n|^2 below DBL_EPSILON |p0 - p1|^2 |p2 - p3|^2, a
// relative test) and when p0, p1 and the moved p3 are collinear (the circle is a line).
ORV_API double SpaceFlipTest(FVector const& p0, FVector const& p1, FVector const& p2,
                             FVector const& p3);

// ---- Orientation.

// True when c lies left of the directed line a -> b ((b - a) x (c - a) > 0), decided from a
// fixed base point so that the two directions of one edge give exactly opposite answers: the
// base P is whichever of a and b lies first in memory, and the cross product is taken from P.
// Collinear c: false when c lies behind P, true otherwise (c on P included). Pass elements of
// one array (the base is then the one with the lower index); for temporaries the choice of
// base, and so a collinear answer, is arbitrary.
ORV_API bool NotRightQ(FPoint const& a, FPoint const& b, FPoint const& c);

// ---- Corner angles and smallest angles.

// The corner angles of a triangle in radians, in the order at a, at b, at c. The two smaller
// angles come from asin of the clamped sine (the middle one is never taken as obtuse), the
// largest is pi minus the other two. A triangle with an edge of length 0 gives (0, 0, 0);
// collinear distinct points give 0, 0 and pi (pi at the corner opposite the longest edge).
ORV_API FVector GetFWeights(FPoint const& a, FPoint const& b, FPoint const& c);
ORV_API FVector GetFWeights(FVector const& a, FVector const& b, FVector const& c);
// As above, and writes the unit normal along (b - a) x (c - a) (divided by its length +
// DBL_MIN) to normal; normal is left unchanged when an edge has length 0.
ORV_API FVector GetFWeights(FVector const& a, FVector const& b, FVector const& c, FVector& normal);

// (x, y) for the smallest corner angle theta of a, b, c, whose adjacent sides are p and q:
// x = 2 |p| |q| cos(theta) (the sum of the two larger squared sides minus the smallest) and
// y = (b - a) x (c - a) (2-D: signed, positive for a counter-clockwise triangle; 3-D: the
// length of the cross product), so |y| = |p| |q| sin(theta).
ORV_API FPoint SmallestTan(FPoint const& a, FPoint const& b, FPoint const& c);
ORV_API FPoint SmallestTan(FVector const& a, FVector const& b, FVector const& c);

// atan2(y, x) of the SmallestTan pair, rounded to float: arctan(tan(theta) / 2) for a
// counter-clockwise triangle (0.7137244 for the equilateral triangle, not pi / 3).
ORV_API float SmallestAngle(FPoint const& a, FPoint const& b, FPoint const& c);
ORV_API float SmallestAngle(FVector const& a, FVector const& b, FVector const& c);

// ---- Barycentric weights.

// Weights of p with respect to the counter-clockwise triangle a, b, c, all in [0, 1] and summing
// to 1. With Wa, Wb, Wc the signed double areas of (p, b, c), (a, p, c), (a, b, p) (in 3-D the
// cross products dotted with DNormal(a, b, c)):
//   Wa <= 0 (or NaN): (0, t, 1 - t) with t = Clamp01(|p - c| / |b - c|);
//   else Wb <= 0 (or NaN): (1 - t, 0, t) with t = Clamp01(|p - a| / |c - a|);
//   else Wc > 0: (Wa, Wb, Wc) / (Wa + Wb + Wc + DBL_MIN);
//   else: (t, 1 - t, 0) with t = Clamp01(|p - b| / |a - b|).
// The edge cases use a ratio of distances, not a projection onto the edge. The last argument is
// the point. GetWeights rounds to floats, DGetWeights keeps doubles.
ORV_API FVector GetWeights(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& p);
ORV_API FVector GetWeights(FVector const& a, FVector const& b, FVector const& c, FVector const& p);
ORV_API DVector DGetWeights(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& p);
ORV_API DVector DGetWeights(FVector const& a, FVector const& b, FVector const& c, FVector const& p);

// ---- Distances, normals, areas.

// Squared distance from p to the segment ab, in double. With t = (p - a).(b - a): t <= 0 (or
// NaN) takes a, t >= |b - a|^2 takes b, otherwise a + Clamp01(t / |b - a|^2) (b - a). In the
// float forms the edge vector is held in floats and the nearest point rounded to floats. a = b
// gives |p - a|^2.
ORV_API double DistSqrToSeg(FPoint const& p, FPoint const& a, FPoint const& b);
ORV_API double DistSqrToSeg(DPoint const& p, DPoint const& a, DPoint const& b);
ORV_API double DistSqrToSeg(FVector const& p, FVector const& a, FVector const& b);
ORV_API double DistSqrToSeg(DVector const& p, DVector const& a, DVector const& b);

// The unnormalised normal (b - a) x (c - a); for FVector input the edge differences are rounded
// to floats first.
ORV_API FVector Normal(FVector const& a, FVector const& b, FVector const& c);
ORV_API DVector Normal(DVector const& a, DVector const& b, DVector const& c);
// (b - a) x (c - a) with the edges rounded to floats and the product kept in doubles.
ORV_API DVector DNormal(FVector const& a, FVector const& b, FVector const& c);
// DNormal divided by (its length + DBL_MIN), rounded to floats: (0, 0, 0) for a degenerate
// triangle.
ORV_API FVector UnitNormal(FVector const& a, FVector const& b, FVector const& c);

// Half the length of (b - a) x (c - a), in double.
ORV_API double Area(FVector const& a, FVector const& b, FVector const& c);
ORV_API double Area(DVector const& a, DVector const& b, DVector const& c);

// ---- Library helpers of the mesh code.

// A fast float atan2 (a rational fit of atan on [-1, 1], maximum error about 2.1e-4 rad):
// f(t) = t (0.37592638 + 1.1907659 / (t^2 + 1.9080535)), folded into the octants by pi and
// pi / 2. The sign bit of y is OR-ed into the non-negative result, so y = -0 gives a negative
// angle: (0, 0) gives pi and (-0, 0) gives -pi. NaN input gives NaN.
inline float FastAtan2(float y, float x) {
  constexpr float kPi = 3.1415927f;
  constexpr float kHalfPi = 1.5707964f;
  auto f = [](long double t) -> long double {
    return t * (0.37592638f + 1.1907659f / (t * t + 1.9080535f));
  };
  long double ay = std::fabs(y);
  long double r;
  if (x > 0 && x >= ay) {
    r = f(ay / ((long double)x + FLT_MIN));
  } else if (x <= 0 && -x >= ay) {
    r = kPi + f(ay / ((long double)x + std::copysign(FLT_MIN, x)));
  } else {
    r = kHalfPi - f((long double)x / (ay + FLT_MIN));
  }
  return std::copysign(static_cast<float>(r), y);
}

}  // namespace orv

#endif  // ORV_GEOMETRY_TRIANGLE_H
