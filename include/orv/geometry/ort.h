// Orthonormal frames and the conversions between the three forms of a rotation: the quaternion
// CRotation (floats), the 3x3 matrix Ort (doubles) and the stereo vector, a DVector
// tan(theta/2) n with no constraint between its components (a half turn has none).
//
//   orv::Ort f = orv::RotateTo(orv::DVector(0, 0, 1), normal, 1);   // carries normal onto z
//   orv::DVector in2d = f.Dot(p - origin);                           // x, y in the plane
//   orv::CRotation q = f.ToCRotation(true);                          // unit, w >= 0
//   orv::Ort g(q);                                                   // back to a matrix
//
// An Ort is a Tensor (every Tensor operation applies) that is meant to be orthonormal with
// determinant +1; nothing checks it. It adds no data, so a Tensor converts to an Ort& in place.
#ifndef ORV_GEOMETRY_ORT_H
#define ORV_GEOMETRY_ORT_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/tensor.h>
#include <orv/geometry/vector.h>

namespace orv {

// Tag type: constructing an Ort from it makes the identity (Ort id(_UNIT_STRUCT())).
struct _UNIT_STRUCT {};
using UnitTag = _UNIT_STRUCT;

// A rotation matrix, row-major, applied to column vectors (M v).
class ORV_API Ort : public Tensor {
 public:
  Ort() = default;  // uninitialised, like Tensor
  explicit Ort(Tensor const& t) : Tensor(t) {}
  Ort(_UNIT_STRUCT const&) { SetUnit(); }  // NOLINT: a tag converts by design
  explicit Ort(CRotation const& q) { SetFromCRotation(q); }

  // The identity.
  void SetUnit() { Set(1.0); }
  // SetFromQuaternion of the four floats widened to double.
  void SetFromCRotation(CRotation const& q) { SetFromQuaternion(q.x, q.y, q.z, q.w); }
  // M = R(q) with rows (2(x^2 + w^2) - 1, 2(xy - zw), 2(xz + yw)), ...: a rotation only for a
  // unit q, which is not normalised first.
  void SetFromQuaternion(double x, double y, double z, double w);
  // M = c I + (1 - c) a a^T + s [a]x: the rotation around the unit axis a (used unchanged) by
  // the angle whose cosine is c and sine is s.
  void SetFromAxisAngle(DVector const& a, double c, double s);
  // The rotation of the stereo vector s: k = 2 / (1 + |s|^2), m_ii = k s_i^2 + k - 1, ...
  void SetFromStereoVector(DVector const& s);
  // ((m21 - m12) k, (m02 - m20) k, (m10 - m01) k) with k = 1 / (1 + trace). Not guarded: a
  // half turn (1 + trace = 0) gives infinities or NaN.
  DVector ToStereoDVector() const;

  // The quaternion of M, with w >= 0. Near a half turn (w <= 1e-6) the vector part comes from
  // the diagonal with signs from the off-diagonal sums; when M is no rotation at all (such as
  // -I) and a log client exists, "wrong  quaternion!\r\n" is logged and the components stay
  // as computed. With normalize, the result is divided by its length, unguarded.
  CRotation ToCRotation(bool normalize) const;

  // Blends M towards other: q = a + t (b - a) of the two unit quaternions (no choice between b
  // and -b), renormalised; t = 0 keeps M (up to the round trip through floats), 1 gives other.
  void AddWithWeight(float t, Ort const& other);
  // Appends ToCRotation(true) of every frame of in, in order, to out (not emptied first).
  static void PrepareCRotations(TAry<CRotation>& out, aryptr<Ort> in);
  // Sets M to the rotation interpolated at t through rotations[0 .. N-1] at times[0 .. N-1]
  // (times ascending, at least N of them). At an interior key time it is that rotation exactly
  // (as stored). Between key times the interior keys whose neighbouring times enclose t are
  // blended with the weights ((t - t[i-1]) (t - t[i+1]) / (t - t[i]))^2, which grow without
  // bound at their own time and vanish at their neighbours'; the sum is renormalised. At or
  // beyond the first or last time the nearest interior key is used. The first and the last
  // rotation only bound the weights of their neighbours. With fewer than three rotations, or
  // a t that is not a number, M is the identity. Quaternions are summed as stored, without
  // choosing between q and -q.
  void Interpolate(TAry<CRotation> const& rotations, TAry<float> const& times, float t);

  // a and b point at four floats each (x, y, z, w); returns b a (Hamilton product): the
  // rotation a followed by b. With normalize not 0 the result is divided by its length,
  // unguarded.
  static CRotation Product(float const* a, float const* b, int normalize);
  // a and b are stereo vectors; the stereo vector of a followed by b: (a + b + b x a) /
  // (1 - a.b), unguarded.
  static FVector Product(FVector const& a, FVector const& b);

  // The real and imaginary parts of a complex eigenvector of M: |re| = |im| = 1/sqrt(2),
  // re perpendicular to im, both perpendicular to the axis, and M (re + i im) =
  // e^(-i theta) (re + i im) for the angle theta of M around its axis.
  void ComplexEigenVector(FVector& re, FVector& im) const;
};

// The Ort that turns the direction of b towards the direction of a by 1/n of the angle between
// them; n = 1 carries b onto a. Callers pass the target direction first. Opposite directions
// turn around an axis perpendicular to a; equal directions, and a zero a or b (no direction),
// give the identity. n must not be 0.
ORV_API Ort RotateTo(DVector const& a, DVector const& b, int n);

// Self-test entry points: each draws random rotations from the process-wide random source and
// runs them through the conversions and compositions, reporting nothing. TestOrt draws 64
// numbers, TestCRotation 96 and TestCTransform 128; their only lasting effect is that the
// random source has advanced by that many draws.
ORV_API void TestOrt();
ORV_API void TestCRotation();
ORV_API void TestCTransform();

}  // namespace orv

#endif  // ORV_GEOMETRY_ORT_H
