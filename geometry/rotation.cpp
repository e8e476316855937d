// Quaternion rotations, similarity transforms and the trackball and arcball drags.
//
// Products, matrices and applications are evaluated in double and rounded to float once, when
// the result is stored.
#include <orv/geometry/rotation.h>

#include <orv/core/cstring.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Composes, applies and converts quaternion rotations and transforms that map p to rotation(p) *
// scale + translation. Rotation products pass through Mul and Renormalized, which keeps length
// errors from building up over repeated turns; RotMat does not divide by the length, so applying a
// rotation relies on a unit quaternion. World operations act after the existing transform and
// Model operations before it, in its own axes. Several methods compute the translation from the
// old rotation and scale, so the order of their statements matters. Both drags lift two points and
// share DragRotation.
struct DQuat {
  double x, y, z, w;
};

DQuat Widen(CRotation const& q) { return DQuat{q.x, q.y, q.z, q.w}; }

// Hamilton's product q r: the rotation of r followed by that of q.
DQuat Mul(DQuat const& q, DQuat const& r) {
  return DQuat{q.w * r.x + r.w * q.x + (q.y * r.z - q.z * r.y),
               q.w * r.y + r.w * q.y + (q.z * r.x - q.x * r.z),
               q.w * r.z + r.w * q.z + (q.x * r.y - q.y * r.x),
               q.w * r.w - (q.x * r.x + q.y * r.y + q.z * r.z)};
}

// Divides by the length; shorter than FLT_EPSILON, or not a number, gives the identity.
CRotation Renormalized(DQuat const& q) {
  double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  CRotation r;
  if (n >= FLT_EPSILON) {
    double k = 1.0 / n;
    r.SetQuaternion(float(q.x * k), float(q.y * k), float(q.z * k), float(q.w * k));
  }
  return r;
}

// R(q) of a quaternion assumed to be of unit length, row-major.
struct RotMat {
  double m[9];

  explicit RotMat(CRotation const& q) {
    double x = q.x, y = q.y, z = q.z, w = q.w;
    // The diagonal uses x*x + y*y + z*z + w*w == 1 and is wrong for other lengths. A quarter turn
    // around z has z = w = 0.7071, giving m[0] = 0, m[1] = -1 and m[3] = 1, so the x axis goes to
    // the y axis.
    m[0] = 2.0 * (x * x + w * w) - 1.0;
    m[1] = 2.0 * (x * y - w * z);
    m[2] = 2.0 * (x * z + w * y);
    m[3] = 2.0 * (x * y + w * z);
    m[4] = 2.0 * (y * y + w * w) - 1.0;
    m[5] = 2.0 * (y * z - w * x);
    m[6] = 2.0 * (x * z - w * y);
    m[7] = 2.0 * (y * z + w * x);
    m[8] = 2.0 * (z * z + w * w) - 1.0;
  }
  DVector Apply(DVector const& v) const {
    return DVector(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                   m[6] * v.x + m[7] * v.y + m[8] * v.z);
  }
  // Multiplies by the transpose, which is the inverse as long as the quaternion has unit length.
  DVector UnApply(DVector const& v) const {
    return DVector(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                   m[2] * v.x + m[5] * v.y + m[8] * v.z);
  }
};

// The lift of a drag point onto the sphere of radius r (inside 0.9 r) or onto the hyperbolic
// sheet that meets it there.
DVector Lift(FPoint const& p, float r) {
  double px = p.x, py = p.y;
  double d = std::sqrt(px * px + py * py);
  double rr = double(r) * r;
  double h;
  // Both branches give sqrt(0.19) * r, about 0.436 r, at d = 0.9 r, so the height has no jump
  // there. Beyond it the height falls as 1 / d, where the sphere's root would turn NaN once d
  // passed r.
  if (d < 0.9 * r) {
    h = std::sqrt(rr - d * d);
  } else {
    h = std::sqrt(double(0.19f)) * double(0.9f) * rr / d;
  }
  return DVector(px, py, h);
}

// The half-angle rotation turning the direction of a onto that of b around `axis`.
CRotation DragRotation(DVector const& a, DVector const& b, DVector const& axis) {
  double c = a.Dot(b) / (a.Length() * b.Length() + FLT_MIN);
  // Rounding can carry c past either end; beyond -1 the square roots below would give NaN.
  c = std::fmin(1.0, std::fmax(-1.0, c));
  DVector u = axis * UnitScale(axis.Sqr());
  // Half-angle formulas get sine and cosine from c without an arc cosine: perpendicular directions
  // have c = 0 and both roots are 0.7071, a turn of 90 degrees.
  double sn = std::sqrt((1.0 - c) / 2.0), cs = std::sqrt((1.0 + c) / 2.0);
  CRotation q;
  q.SetQuaternion(float(u.x * sn), float(u.y * sn), float(u.z * sn), float(cs));
  return q;
}

}  // namespace

void CRotation::Set(FVector const& axis, float angle) {
  double half = double(angle) / 2.0;
  double k = UnitScale(axis.Sqr());
  double sn = std::sin(half);
  x = float(axis.x * k * sn);
  y = float(axis.y * k * sn);
  z = float(axis.z * k * sn);
  w = float(std::cos(half));
}

void CRotation::Normalize() { *this = Renormalized(Widen(*this)); }

void CRotation::ModelRotate(CRotation const& r) { *this = ModelRotated(r); }

void CRotation::WorldRotate(CRotation const& r) { *this = WorldRotated(r); }

// Here r acts first, so its axis is read in the object's own frame; WorldRotated swaps the factors
// and r acts last.
CRotation CRotation::ModelRotated(CRotation const& r) const {
  return Renormalized(Mul(Widen(*this), Widen(r)));
}

CRotation CRotation::WorldRotated(CRotation const& r) const {
  return Renormalized(Mul(Widen(r), Widen(*this)));
}

FVector CRotation::Apply(FVector const& v) const {
  return RotMat(*this).Apply(ToDVector(v)).ToFVector();
}

FVector CRotation::UnApply(FVector const& v) const {
  return RotMat(*this).UnApply(ToDVector(v)).ToFVector();
}

// The columns of the matrix are the images of the unit axes, so X, Y and Z are pure outputs and
// their incoming values are ignored.
void CRotation::ApplyXYZ(FVector& X, FVector& Y, FVector& Z, float s) const {
  RotMat r(*this);
  double k = s;
  X = (DVector(r.m[0], r.m[3], r.m[6]) * k).ToFVector();
  Y = (DVector(r.m[1], r.m[4], r.m[7]) * k).ToFVector();
  Z = (DVector(r.m[2], r.m[5], r.m[8]) * k).ToFVector();
}

// Rows are the axes turned by the inverse. The factor s still multiplies, so undoing a scale of 2
// takes s = 0.5.
void CRotation::UnApplyXYZ(FVector& X, FVector& Y, FVector& Z, float s) const {
  RotMat r(*this);
  double k = s;
  X = (DVector(r.m[0], r.m[1], r.m[2]) * k).ToFVector();
  Y = (DVector(r.m[3], r.m[4], r.m[5]) * k).ToFVector();
  Z = (DVector(r.m[6], r.m[7], r.m[8]) * k).ToFVector();
}

// The axis is returned with length sin(angle / 2), not 1, and is zero for the identity. The angle
// runs from 0 to a full turn, passing half a turn when w is negative.
void CRotation::Get(FVector& axis, float& angle) const {
  axis = FVector(x, y, z);
  double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  angle = float(2.0 * std::atan2(len, double(w)));
}

// Gives the axis times tan(angle / 2): a quarter turn around z becomes (0, 0, 1). At half a turn w
// is 0, hence the guard before dividing.
FVector CRotation::ToStereoVector() const {
  float k = float(1.0 / double(GuardF(w)));
  return FVector(float(double(x) * k), float(double(y) * k), float(double(z) * k));
}

DVector CRotation::ToStereoDVector() const {
  double d = GuardD(w);
  return DVector(x / d, y / d, z / d);
}

void CRotation::SetFromStereoVector(DVector const& s) {
  // This is cos(angle / 2), since s has length tan(angle / 2): (0, 0, 1) gives z = w = 0.7071. It
  // reaches 0 when the square sum overflows, as for a component of 1e200.
  double k = 1.0 / std::sqrt(1.0 + s.Sqr());
  if (k != 0.0) {
    SetQuaternion(float(k * s.x), float(k * s.y), float(k * s.z), float(k));
    return;
  }
  // An infinite square sum: half a turn around the direction of s.
  double m = std::fmax(std::fabs(s.x), std::fmax(std::fabs(s.y), std::fabs(s.z)));
  DVector v;
  if (std::isinf(m)) {
    // inf/inf would be NaN: the infinite components alone give the direction.
    v = DVector(std::isinf(s.x) ? std::copysign(1.0, s.x) : 0.0,
                std::isinf(s.y) ? std::copysign(1.0, s.y) : 0.0,
                std::isinf(s.z) ? std::copysign(1.0, s.z) : 0.0);
  } else {
    // Dividing by the largest magnitude first keeps the squares below from overflowing again.
    v = s / m;
  }
  v *= UnitScale(v.Sqr());
  x = float(v.x), y = float(v.y), z = float(v.z), w = 0.0f;
  // The negated comparison also catches NaN; any direction that is not of unit length is replaced
  // by the z axis.
  if (!(std::fabs(x * x + y * y + z * z - 1.0f) < 1e-6f)) x = 0.0f, y = 0.0f, z = 1.0f;
}

CRotation CRotation::Trackball(FPoint const& p0, FPoint const& p1, float r) {
  // Equal points have a zero cross product and so no axis to turn around.
  if (p0.x == p1.x && p0.y == p1.y) return CRotation();
  DVector a = Lift(p0, r), b = Lift(p1, r);
  return DragRotation(a, b, a.Cross(b));
}

CRotation CRotation::Arcball(FPoint const& p0, FPoint const& p1, float r) {
  if (p0.x == p1.x && p0.y == p1.y) return CRotation();
  DVector a = Lift(p0, r), b = Lift(p1, r);
  // The swapped cross product reverses the sense compared with Trackball, and applying h twice
  // doubles the angle: lifted points 30 degrees apart turn by 60.
  CRotation h = DragRotation(a, b, b.Cross(a));
  return h.WorldRotated(h);
}

bool CTransform::IsUnit() const {
  const float one = 1.0f;
  // Both w = 1 and w = -1 mean no turn. The scale must match 1.0f bit for bit, while a translation
  // of -0 still passes.
  return std::memcmp(&scale, &one, sizeof one) == 0 && std::fabs(rotation.w) >= 1.0f &&
         translation.x == 0.0f && translation.y == 0.0f && translation.z == 0.0f;
}

void CTransform::WorldScale(float f) {
  scale *= f;
  translation *= f;
}

void CTransform::WorldRotate(CRotation const& r) {
  translation = RotMat(r).Apply(ToDVector(translation)).ToFVector();
  rotation.WorldRotate(r);
}

void CTransform::WorldRotate(CRotation const& r, FVector const& c) {
  rotation.WorldRotate(r);
  DVector dc = ToDVector(c);
  translation = (RotMat(r).Apply(ToDVector(translation) - dc) + dc).ToFVector();
}

void CTransform::ModelTranslate(FVector const& v) {
  DVector m = RotMat(rotation).Apply(ToDVector(v)) * double(scale);
  translation = (ToDVector(translation) + m).ToFVector();
}

void CTransform::ModelTransform(CTransform const& b) {
  // The translation must be computed before rotation and scale change, because b acts first and
  // its offset is carried by the old values.
  DVector m = RotMat(rotation).Apply(ToDVector(b.translation)) * double(scale);
  translation = (ToDVector(translation) + m).ToFVector();
  rotation.ModelRotate(b.rotation);
  scale *= b.scale;
}

void CTransform::WorldTransform(CTransform const& b) {
  DVector m = RotMat(b.rotation).Apply(ToDVector(translation)) * double(b.scale);
  translation = (m + ToDVector(b.translation)).ToFVector();
  rotation.WorldRotate(b.rotation);
  scale = b.scale * scale;
}

FVector CTransform::Apply(FVector const& p) const {
  DVector m = RotMat(rotation).Apply(ToDVector(p)) * double(scale);
  return (m + ToDVector(translation)).ToFVector();
}

FVector CTransform::UnApply(FVector const& p) const {
  double k = 1.0 / double(GuardF(scale));
  return (RotMat(rotation).UnApply(ToDVector(p) - ToDVector(translation)) * k).ToFVector();
}

void CTransform::Invert() {
  // The translation comes last because it uses the inverted scale and rotation. With no rotation,
  // scale 2 and translation 4 become 0.5 and -2: 1 maps to 6, and 6 maps back to 3 - 2 = 1.
  scale = float(1.0 / double(GuardF(scale)));
  rotation.Invert();
  translation = (RotMat(rotation).Apply(ToDVector(translation)) * -double(scale)).ToFVector();
}

CTransform CTransform::GetInverse() const {
  CTransform t = *this;
  t.Invert();
  return t;
}

void RotateLeft(CTransform& T, CRotation const& r, FVector const& c) {
  // m is the world offset of model point c under the old rotation. Adding m - r(m) to the
  // translation leaves the image of c in place after the turn.
  DVector m = RotMat(T.rotation).Apply(ToDVector(c)) * double(T.scale);
  T.translation = (ToDVector(T.translation) + m - RotMat(r).Apply(m)).ToFVector();
  T.rotation.WorldRotate(r);
}

void RotateRight(CTransform& T, CRotation const& r, FVector const& c) {
  DVector dc = ToDVector(c);
  // Here r turns in model axes around c, and d is the shift that keeps c fixed: for c = (1, 0, 0)
  // and a quarter turn around z, d = (1, -1, 0).
  DVector d = dc - RotMat(r).Apply(dc);
  DVector m = RotMat(T.rotation).Apply(d) * double(T.scale);
  T.translation = (ToDVector(T.translation) + m).ToFVector();
  T.rotation.ModelRotate(r);
}

cstring& operator<<(cstring& s, CRotation const& r) {
  s << "Rotation: ";
  // With w at 1 or -1 there is no turn to describe, so just the prefix is printed.
  if (std::fabs(r.w) < 1.0f) {
    double len = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    float angle = float(2.0 * std::atan2(len, double(r.w)));
    float degrees = angle * 180.0f / 3.1415927f;
    s << degrees << " deg around " << FVector(r.x, r.y, r.z);
  }
  return s;
}

cstring& operator<<(cstring& s, CTransform const& t) {
  return s << t.rotation << "; Translation: " << t.translation << "; Scale: " << t.scale;
}

}  // namespace orv
