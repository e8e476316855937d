// CRotation, the rotation type of the library (a quaternion of four floats), and CTransform,
// the similarity transform that places a mesh, a camera's model or a fitted shape in the world.
//
// A rotation by theta around the unit axis n is (n sin(theta/2), cos(theta/2)); the identity
// is (0, 0, 0, 1). Composition names: an operation beginning with Model acts before the
// existing transform, in model space (q := q r); one beginning with World acts after it, in
// world space (q := r q). A CTransform (s, q, t) maps p to s R(q) p + t.
//
//   orv::CRotation r(orv::FVector(0, 0, 1), 1.5707964f);    // 90 degrees about z
//   orv::FVector y = r.Apply(orv::FVector(1, 0, 0));        // (0, 1, 0)
//   orv::CTransform xf;                                      // the unit transform
//   xf.WorldRotate(r);
//   xf.WorldTranslate(orv::FVector(0, 0, 5));
//   orv::FVector p = xf.Apply(q), back = xf.UnApply(p);
//   text << xf;   // "Rotation: 90 deg around 0 0 0.707107; Translation: 0 0 5; Scale: 1"
//
// Nothing here allocates, throws, logs or keeps state outside the value it works on.
#ifndef ORV_GEOMETRY_ROTATION_H
#define ORV_GEOMETRY_ROTATION_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

namespace orv {

class cstring;

// A quaternion x, y, z (vector part), w (scalar part). It stands for a rotation only at unit
// length; the composing operations renormalise their result, the constructors and setters
// store what they are given. q and -q are the same rotation and both occur.
class ORV_API CRotation {
 public:
  float x, y, z, w;

  // The identity (0, 0, 0, 1).
  CRotation() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  // The rotation by `angle` radians around `axis`, which needs no unit length:
  // w = cos(angle/2), (x, y, z) = axis sqrt(1 / (|axis|^2 + DBL_MIN)) sin(angle/2). A zero axis
  // gives (0, 0, 0, cos(angle/2)), which is not of unit length.
  CRotation(FVector const& axis, float angle) { Set(axis, angle); }
  void Set(FVector const& axis, float angle);

  // Stores the four values unchanged.
  void SetQuaternion(float x_, float y_, float z_, float w_) { x = x_, y = y_, z = z_, w = w_; }
  void SetUnit() { x = y = z = 0.0f, w = 1.0f; }

  // Divides by the length; a length below FLT_EPSILON, or one that is not a number, gives the
  // identity instead.
  void Normalize();

  // q = q r, renormalised: r acts first, in model axes.
  void ModelRotate(CRotation const& r);
  // q = r q, renormalised: r acts last, in world axes.
  void WorldRotate(CRotation const& r);
  // q r and r q, renormalised, leaving q unchanged.
  CRotation ModelRotated(CRotation const& r) const;
  CRotation WorldRotated(CRotation const& r) const;

  // R(q) v, with the matrix that assumes unit length (diagonal 2(x^2 + w^2) - 1 ...).
  FVector Apply(FVector const& v) const;
  // R(q)^T v, the inverse rotation for a unit q.
  FVector UnApply(FVector const& v) const;
  // X, Y, Z = s times columns 0, 1, 2 of R(q): the images of the unit axes, scaled.
  void ApplyXYZ(FVector& X, FVector& Y, FVector& Z, float s) const;
  // X, Y, Z = s times rows 0, 1, 2 of R(q).
  void UnApplyXYZ(FVector& X, FVector& Y, FVector& Z, float s) const;

  // The conjugate (-x, -y, -z, w).
  CRotation Inverted() const { return CRotation(-x, -y, -z, w, 0); }
  CRotation GetInverse() const { return Inverted(); }
  void Invert() { x = -x, y = -y, z = -z; }

  // axis = (x, y, z) as stored (of length sin(angle/2) for a unit q); angle =
  // 2 atan2(|(x, y, z)|, w), in [0, 2 pi].
  void Get(FVector& axis, float& angle) const;

  // The stereo vector (x, y, z) / w = tan(theta/2) n: (x, y, z) k with k = 1 / (w +
  // copysign(FLT_MIN, w)) rounded to float, so w = 0 multiplies by 1/FLT_MIN.
  FVector ToStereoVector() const;
  // (x, y, z) / (w + copysign(DBL_MIN, w)), in double.
  DVector ToStereoDVector() const;
  // The inverse of the two above; always gives w >= 0 (a q with w < 0 comes back as -q). An
  // infinite stereo vector is a half turn: around the direction of its infinite components,
  // or of the whole vector when it is finite but its square sum overflows.
  void SetFromStereoVector(DVector const& s);

  // The rotation of a trackball drag from p0 to p1 (points relative to the centre of the drag
  // sphere of radius r, in the same units): the points are lifted onto the sphere inside
  // 0.9 r and onto a hyperbolic sheet outside, and the result turns the lift of p0 onto that
  // of p1. p0 == p1 gives exactly the identity; w is never negative.
  static CRotation Trackball(FPoint const& p0, FPoint const& p1, float r);
  // The arcball rotation for the same drag: twice the trackball's angle, around the opposite
  // axis.
  static CRotation Arcball(FPoint const& p0, FPoint const& p1, float r);

 private:
  CRotation(float x_, float y_, float z_, float w_, int) : x(x_), y(y_), z(z_), w(w_) {}
};

// Similarity transform: scale first, then rotation, then translation.
class ORV_API CTransform {
 public:
  float scale;
  CRotation rotation;
  FVector translation;

  // The unit transform: scale 1, identity rotation, translation (0, 0, 0).
  CTransform() : scale(1.0f), rotation(), translation(0.0f, 0.0f, 0.0f) {}
  CTransform(float s, CRotation const& q, FVector const& t)
      : scale(s), rotation(q), translation(t) {}

  // True when `scale` holds exactly the bits of 1.0, |w| >= 1 and every translation
  // component compares equal to 0 (-0.0 counts as 0). Only w of the rotation is examined.
  bool IsUnit() const;
  void SetUnit() { *this = CTransform(); }

  // s = s f: the scaling acts first.
  void ModelScale(float f) { scale *= f; }
  // s = s f, t = t f: the scaling acts last.
  void WorldScale(float f);
  // q = q r, renormalised: r acts first.
  void ModelRotate(CRotation const& r) { rotation.ModelRotate(r); }
  // t = R(r) t, then q = r q, renormalised: r acts last, around the world origin.
  void WorldRotate(CRotation const& r);
  // q = r q, renormalised; t = R(r) (t - c) + c: r acts last, around the world point c.
  void WorldRotate(CRotation const& r, FVector const& c);
  // t = t + s R(q) v: the shift by v acts first.
  void ModelTranslate(FVector const& v);
  // t = t + v: the shift acts last.
  void WorldTranslate(FVector const& v) { translation += v; }
  // The result maps p to this(b(p)): b acts first.
  void ModelTransform(CTransform const& b);
  // The result maps p to b(this(p)): b acts last.
  void WorldTransform(CTransform const& b);

  // s R(q) p + t.
  FVector Apply(FVector const& p) const;
  // R(q)^T (p - t) / (s + copysign(FLT_MIN, s)): the inverse of Apply.
  FVector UnApply(FVector const& p) const;
  // The inverse transform: s' = 1 / (s + copysign(FLT_MIN, s)) (a zero scale gives
  // 1/FLT_MIN, not infinity), q' the conjugate, t' = -s' R(q') t.
  void Invert();
  CTransform GetInverse() const;
};

// T turns by r in world axes while the model point c keeps its world position T(c):
// m = s R(q) c; t = t + m - R(r) m; q = r q, renormalised.
ORV_API void RotateLeft(CTransform& T, CRotation const& r, FVector const& c);
// T turns by r in model axes around the model point c, which keeps its world position:
// t = t + s R(q) (c - R(r) c) with the old q; q = q r, renormalised.
ORV_API void RotateRight(CTransform& T, CRotation const& r, FVector const& c);

// "Rotation: ", then only when |w| < 1 the angle in degrees ("%g"), " deg around " and x y z as
// stored. The identity prints "Rotation: " alone.
ORV_API cstring& operator<<(cstring& s, CRotation const& r);
// The rotation's text, "; Translation: ", the translation, "; Scale: " and the scale.
ORV_API cstring& operator<<(cstring& s, CTransform const& t);

}  // namespace orv

#endif  // ORV_GEOMETRY_ROTATION_H
