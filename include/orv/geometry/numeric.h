// Numeric helpers shared by every geometry routine: divisor guards, the unit scale, exact
// rounding and clamping conversions.
//
// The library never tests a divisor for zero. It adds the smallest normal number with the
// divisor's sign instead, so a zero divisor yields a huge finite factor rather than an
// infinity or a NaN, and a vector is normalised with a factor that leaves the zero vector zero:
//
//   double k = 1.0 / orv::GuardD(w);                  // w may be 0
//   v = v * orv::UnitScale(v.Sqr());                  // length 1, or (0, 0, 0)
//   int px = orv::RoundToInt(512.5);                  // 512: ties go to the even neighbour
//   int q = orv::SaturateToInt(1e30);                 // INT_MAX; NaN gives 0
#ifndef ORV_GEOMETRY_NUMERIC_H
#define ORV_GEOMETRY_NUMERIC_H

#include <orv/config.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace orv {

// d + copysign(FLT_MIN, d), evaluated in float: the guarded form of a float divisor. A divisor
// of +0 or -0 becomes +-FLT_MIN; every other finite value is unchanged or moves by one ulp at
// most (only subnormal and tiny normal divisors move at all).
inline float GuardF(float d) { return d + std::copysign(FLT_MIN, d); }

// d + copysign(DBL_MIN, d): the guarded form of a double divisor.
inline double GuardD(double d) { return d + std::copysign(DBL_MIN, d); }

// sqrt(r / (sqr + DBL_MIN)): the factor that scales a vector of squared length `sqr` to the
// squared length r (r = 1 gives a unit vector). A zero vector gets a finite factor and so
// stays zero. `sqr` must not be negative.
inline double UnitScale(double sqr, double r = 1.0) { return std::sqrt(r / (sqr + DBL_MIN)); }

// The integer nearest to x, ties to the even neighbour (2.5 -> 2, -1.5 -> -2, 3.5 -> 4),
// whatever the current floating-point rounding mode. NaN and infinities are returned as they
// are. The result is a double so that values beyond the int range keep their magnitude.
inline double RoundHalfEven(double x) {
  double r = std::floor(x);
  // Exact except for x in (-1, 0), where rounding can only make f 0.5 with r = -1 (odd), and
  // then both branches below round up to 0 alike.
  double f = x - r;
  if (f > 0.5 || (f == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

// x converted to int with truncation toward zero, saturating: values at or above INT_MAX give
// INT_MAX, values at or below INT_MIN give INT_MIN, NaN gives 0. Never undefined.
inline int SaturateToInt(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

// RoundHalfEven followed by SaturateToInt: the nearest int, ties to even, NaN -> 0.
inline int RoundToInt(double x) { return SaturateToInt(RoundHalfEven(x)); }

// v clamped to [0, 1]; a NaN gives 0.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// v clamped to [0, 1]; a NaN gives 0.
inline double Clamp01(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }

}  // namespace orv

#endif  // ORV_GEOMETRY_NUMERIC_H
