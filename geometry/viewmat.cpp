// View and projection matrices. Products and inverses are formed in double and rounded to
// floats once, when stored.
#include <orv/geometry/viewmat.h>

#include <orv/core/cstring.h>
#include <orv/geometry/numeric.h>

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

// The 3x3 block of M widened to doubles.
Tensor LinearPart(ViewMat const& M) {
  // The array is row-major with four floats to a row, so indices 3, 7 and 11 are skipped here:
  // they hold the translation.
  return Tensor(M.m[0], M.m[1], M.m[2], M.m[4], M.m[5], M.m[6], M.m[8], M.m[9], M.m[10]);
}

// Stores the rows X, Y, Z as R and t as the translation.
void SetRows(ViewMat& M, FVector const& X, FVector const& Y, FVector const& Z, FVector const& t) {
  float* m = M.m;
  m[0] = X.x, m[1] = X.y, m[2] = X.z, m[3] = t.x;
  m[4] = Y.x, m[5] = Y.y, m[6] = Y.z, m[7] = t.y;
  m[8] = Z.x, m[9] = Z.y, m[10] = Z.z, m[11] = t.z;
}

DVector Row(ViewMat const& M, int i) { return DVector(M.m[4 * i], M.m[4 * i + 1], M.m[4 * i + 2]); }

DVector Translation(ViewMat const& M) { return DVector(M.m[3], M.m[7], M.m[11]); }

// 1 / (d + copysign(FLT_MIN, d)) in floats: the reciprocal of a difference of bounds.
float GuardedReciprocal(float d) { return 1.0f / GuardF(d); }

// The inverse [Ri | -(Ri t)] with Ri given in doubles (rounded to floats first, so that the
// translation belongs to the stored matrix).
ViewMat InverseFrom(Tensor const& Ri, DVector const& t) {
  ViewMat out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.m[4 * i + j] = float(Ri(i, j));
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += double(out.m[4 * i + j]) * t[j];
    out.m[4 * i + 3] = float(-s);
  }
  return out;
}

// R^-1 of a uniformly scaled rotation: R^T, divided by |r0|^2 unless that is 1 to float
// precision.
Tensor RigidInverse(ViewMat const& M) {
  Tensor Rt = LinearPart(M).Transposed();
  // Row 0 alone stands for the scale, so this shortcut holds only when the three rows are
  // perpendicular and equally long. For twice a rotation n is 4, and R^T / 4 is the inverse.
  double n = Row(M, 0).Sqr();
  if (std::fabs(n - 1.0) <= double(FLT_EPSILON)) return Rt;
  // FLT_MIN keeps the divisor from being zero when row 0 is all zeros.
  return Rt * (1.0 / (n + double(FLT_MIN)));
}

Tensor InverseLinear(ViewMat const& M, bool rigid) {
  return rigid ? RigidInverse(M) : LinearPart(M).Inverse();
}

// The line break goes before each row but the first, so the text ends without one.
void AppendRows(cstring& s, float const* m, int rows) {
  for (int i = 0; i < rows; ++i) {
    if (i) s << '\n';
    s << Formatted("%6.2f %6.2f %6.2f %6.2f", double(m[4 * i]), double(m[4 * i + 1]),
                   double(m[4 * i + 2]), double(m[4 * i + 3]));
  }
}

}  // namespace

// ---- ViewMat ----

void ViewMat::Set(CTransform const& T) {
  // The scale is folded into the three rows by UnApplyXYZ; the translation is stored as it is,
  // unscaled.
  FVector X, Y, Z;
  T.rotation.UnApplyXYZ(X, Y, Z, T.scale);
  SetRows(*this, X, Y, Z, T.translation);
}

void ViewMat::Set(CRotation const& q) {
  FVector X, Y, Z;
  q.UnApplyXYZ(X, Y, Z, 1.0f);
  SetRows(*this, X, Y, Z, FVector(0, 0, 0));
}

void ViewMat::Set(Tensor const& A, FVector const& v) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] = float(A(i, j));
  m[3] = v.x, m[7] = v.y, m[11] = v.z;
}

// Here s multiplies the linear block only; v is not scaled.
void ViewMat::Set(float const& s, Ort const& A, FVector const& v) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] = s * float(A(i, j));
  m[3] = v.x, m[7] = v.y, m[11] = v.z;
}

void ViewMat::Get(Tensor& A, FVector& v) const {
  A = LinearPart(*this);
  GetTranslation(v);
}

// Splits the linear block into one scale and the rest. The scale is the root of the sum of squared
// row dot products over the sum of squared row lengths: for twice a rotation that is sqrt(48 / 12)
// = 2. With unequal rows the longer ones weigh more, as lengths 1, 1, 2 at right angles give
// sqrt(18 / 6), about 1.73. The scale is never negative, so a mirroring stays in the block. The
// block must not be all zero, because both sums are divisors.
void ViewMat::Get(float& s, Ort& A, FVector& v) const {
  DVector r[3] = {Row(*this, 0), Row(*this, 1), Row(*this, 2)};
  double num = 0, den = 0;
  for (int i = 0; i < 3; ++i) {
    den += r[i].Sqr();
    for (int j = 0; j < 3; ++j) {
      double d = r[i].Dot(r[j]);
      num += d * d;
    }
  }
  double sd = std::sqrt(num / den);
  s = float(sd);
  A = Ort(LinearPart(*this) * (1.0 / sd));
  GetTranslation(v);
}

CTransform ViewMat::ToCTransform() const {
  float s;
  Ort A;
  FVector v;
  Get(s, A, v);
  return CTransform(s, A.ToCRotation(true), v);
}

// Unlike ToCTransform, no scale is measured: the block goes to Ort undivided and the result
// carries 1.
CTransform ViewMat::ToCTransformWithUnitScale() const {
  Ort A(LinearPart(*this));
  FVector v;
  GetTranslation(v);
  return CTransform(1.0f, A.ToCRotation(true), v);
}

// Multiplies on the right, so the new rotation and scale act on model points before the existing
// matrix does. The translation column is therefore unaffected.
void ViewMat::ModelRotate(CRotation const& q, float s) {
  FVector X, Y, Z;
  q.UnApplyXYZ(X, Y, Z, s);
  Tensor B(X.x, X.y, X.z, Y.x, Y.y, Y.z, Z.x, Z.y, Z.z);
  Tensor P = LinearPart(*this).Dot(B);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] = float(P(i, j));
}

// A shift in model space passes through the linear block first: with a block of twice the
// identity, moving by (1, 0, 0) adds (2, 0, 0) to the translation.
void ViewMat::ModelTranslate(float x, float y, float z) {
  DVector v(x, y, z);
  for (int i = 0; i < 3; ++i) m[4 * i + 3] = float(m[4 * i + 3] + Row(*this, i).Dot(v));
}

// Model scales multiply columns and leave the translation alone, because they act before the rest
// of the matrix. The world scales below multiply whole rows, translation included, because they
// act after it.
void ViewMat::ModelScale(float s) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] *= s;
}

// The z column keeps its scale.
void ViewMat::ModelScale(float sx, float sy) {
  for (int i = 0; i < 3; ++i) m[4 * i] *= sx, m[4 * i + 1] *= sy;
}

void ViewMat::ModelScale(float sx, float sy, float sz) {
  for (int i = 0; i < 3; ++i) m[4 * i] *= sx, m[4 * i + 1] *= sy, m[4 * i + 2] *= sz;
}

// Row 2 is left as it is, so view depth does not change.
void ViewMat::WorldScale(float sx, float sy) {
  for (int j = 0; j < 4; ++j) m[j] *= sx, m[4 + j] *= sy;
}

void ViewMat::WorldScale(float sx, float sy, float sz) {
  for (int j = 0; j < 4; ++j) m[j] *= sx, m[4 + j] *= sy, m[8 + j] *= sz;
}

// Gram-Schmidt on the rows, in a fixed order of preference: row 0 keeps its direction, row 1 loses
// its part along row 0, and row 2 is rebuilt from their cross product. The old row 2 contributes
// only its length, through the mean squared length L2. The result is right-handed even if the
// input was mirrored: rows (2, 0, 0), (0, 2, 0), (0, 0, -2) give L2 = 4 and a new row 2 of (0, 0,
// 2).
void ViewMat::Orthogonalize() {
  DVector r0 = Row(*this, 0), r1 = Row(*this, 1), r2 = Row(*this, 2);
  double L2 = (r0.Sqr() + r1.Sqr() + r2.Sqr()) * double(0.33333334f);
  double inv = 1.0 / (L2 + double(FLT_MIN));
  r0 *= UnitScale(r0.Sqr(), L2);
  // Row 0 must already have squared length L2 here, since inv is what turns the dot product into a
  // projection onto it.
  r1 -= r0 * (r0.Dot(r1) * inv);
  r1 *= UnitScale(r1.Sqr(), L2);
  // |r0 x r1| = L2 at this point; 1/sqrt(L2) gives row 2 the common length sqrt(L2), so a
  // uniformly scaled rotation stays one.
  r2 = r0.Cross(r1) * UnitScale(L2);
  DVector r[3] = {r0, r1, r2};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] = float(r[i][j]);
}

// The y axis is up itself, and z is the part of eye - center at right angles to it, so a
// difference in height does not tilt the view. Eye (0, 5, 10), center (0, 0, 0) and up (0, 1, 0)
// give z = (0, 0, 1), x = (1, 0, 0) and translation (0, -5, -10). up must be nonzero and not
// parallel to eye - center, or z has no direction.
void ViewMat::LookAt(FVector const& eye, FVector const& center, FVector const& up) {
  DVector y = ToDVector(up).Normalized();
  DVector d = ToDVector(eye) - ToDVector(center);
  DVector z = (d - y * d.Dot(y)).Normalized();
  DVector x = y.Cross(z);
  DVector e = ToDVector(eye);
  // The translation is minus the rotated eye, which sends the eye to the origin.
  SetRows(*this, x.ToFVector(), y.ToFVector(), z.ToFVector(),
          FVector(float(-x.Dot(e)), float(-y.Dot(e)), float(-z.Dot(e))));
}

// Pass rigid only for a uniformly scaled rotation plus translation; with false the general 3x3
// inverse is used.
ViewMat ViewMat::Inverted(bool rigid) const {
  return InverseFrom(InverseLinear(*this, rigid), Translation(*this));
}

// The bare transpose is an inverse only when the rows are perpendicular and of unit length; no
// scale is divided out.
ViewMat ViewMat::InvertedNoScale() const {
  return InverseFrom(LinearPart(*this).Transposed(), Translation(*this));
}

ViewMat ViewMat::operator*(ViewMat const& B) const {
  ViewMat out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // B stores no fourth row; its implied 1 in column 3 brings in the left matrix's own
      // translation.
      double s = j == 3 ? double(m[4 * i + 3]) : 0.0;
      for (int k = 0; k < 3; ++k) s += double(m[4 * i + k]) * B.m[4 * k + j];
      out.m[4 * i + j] = float(s);
    }
  }
  return out;
}

ViewMat ViewMat::operator*(CTransform const& T) const {
  ViewMat out = *this;
  // The shift goes through the old R, so it is applied before R changes.
  out.ModelTranslate(T.translation.x, T.translation.y, T.translation.z);
  out.ModelRotate(T.rotation, T.scale);
  return out;
}

// The translation of the inverse is the point that M sends to the origin, which for a view matrix
// is the eye position.
void BackXFormOrigin(ViewMat const& M, bool rigid, FVector& out) {
  ViewMat inv = M.Inverted(rigid);
  inv.GetTranslation(out);
}

// ---- ProjMat ----

void ProjMat::Perspective(float fovy, float aspect, float near, float far, float k) {
  // The half angle in radians, with both constants in single precision.
  float half = 3.1415927f * fovy * 0.0027777778f;
  // f is the cotangent of the half angle: a fovy of 90 degrees gives a half angle of 45 degrees
  // and f close to 1.
  float f = GuardedReciprocal(float(std::tan(double(half))));
  // The difference is negative for near < far, which gives the depth row its signs. With near 1
  // and far 3, d is -0.5 and the row is (-2, -3): z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3
  // = 1.
  float d = GuardedReciprocal(near - far);
  for (float& e : m) e = 0.0f;
  m[0] = f / aspect * k;
  m[5] = f * k;
  m[10] = (near + far) * d;
  m[11] = 2.0f * near * far * d;
  // Makes w equal to -z, so the later division by w shrinks distant points.
  m[14] = -1.0f;
}

// Maps the box linearly to -1..1 on each axis with w fixed at 1. The view looks down -z: with near
// 1 and far 3, z = -1 goes to -1 and z = -3 to 1. Equal bounds give huge but finite entries
// through the guarded reciprocals.
void ProjMat::Ortho(float left, float right, float bottom, float top, float near, float far) {
  float rl = GuardedReciprocal(right - left);
  float tb = GuardedReciprocal(top - bottom);
  float fn = GuardedReciprocal(far - near);
  for (float& e : m) e = 0.0f;
  m[0] = 2.0f * rl;
  m[3] = -(left + right) * rl;
  m[5] = 2.0f * tb;
  m[7] = -(bottom + top) * tb;
  m[10] = -2.0f * fn;
  m[11] = -(near + far) * fn;
  m[15] = 1.0f;
}

// The side bounds are measured on the near plane: at z = -near, x = left comes out as -near with w
// = near, so -1 after the division. The third column shifts an off-centre window and vanishes when
// the bounds are symmetric.
void ProjMat::Frustum(float left, float right, float bottom, float top, float near, float far) {
  float rl = GuardedReciprocal(right - left);
  float tb = GuardedReciprocal(top - bottom);
  float fn = GuardedReciprocal(far - near);
  for (float& e : m) e = 0.0f;
  m[0] = 2.0f * near * rl;
  m[2] = (right + left) * rl;
  m[5] = 2.0f * near * tb;
  m[6] = (top + bottom) * tb;
  m[10] = -(far + near) * fn;
  m[11] = -2.0f * far * near * fn;
  m[14] = -1.0f;
}

// All four rows take part, the w row included, because the scale acts on the point before the
// projection. Column 3 is unchanged.
void ProjMat::Scale(float sx, float sy, float sz) {
  for (int i = 0; i < 4; ++i) m[4 * i] *= sx, m[4 * i + 1] *= sy, m[4 * i + 2] *= sz;
}

// Only column 3 is written and only columns 0 to 2 feed the sum, so updating in place is sound.
// The w row must be included: under a perspective matrix a shift in z changes w.
void ProjMat::Translate(float x, float y, float z) {
  for (int i = 0; i < 4; ++i) {
    float const* r = m + 4 * i;
    m[4 * i + 3] = float(r[3] + (double(r[0]) * x + double(r[1]) * y + double(r[2]) * z));
  }
}

// Returns the coordinates before the division by w. The caller divides, and must deal with w = 0,
// which a perspective matrix gives for points in the eye plane.
void ProjMat::Transform(FVector const& p, FVector& out, float& w) const {
  double v[4];
  for (int i = 0; i < 4; ++i) {
    float const* r = m + 4 * i;
    v[i] = double(r[0]) * p.x + double(r[1]) * p.y + double(r[2]) * p.z + r[3];
  }
  out = FVector(float(v[0]), float(v[1]), float(v[2]));
  w = float(v[3]);
}

// Row 2 is skipped, so this is Transform without the depth.
void ProjMat::TransformXY(FVector const& p, float& x, float& y, float& w) const {
  x = float(double(m[0]) * p.x + double(m[1]) * p.y + double(m[2]) * p.z + m[3]);
  y = float(double(m[4]) * p.x + double(m[5]) * p.y + double(m[6]) * p.z + m[7]);
  w = float(double(m[12]) * p.x + double(m[13]) * p.y + double(m[14]) * p.z + m[15]);
}

ProjMat ProjMat::operator*(ViewMat const& V) const {
  ProjMat out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = j == 3 ? double(m[4 * i + 3]) : 0.0;  // the implicit row (0, 0, 0, 1) of V
      for (int k = 0; k < 3; ++k) s += double(m[4 * i + k]) * V.m[4 * k + j];
      out.m[4 * i + j] = float(s);
    }
  }
  return out;
}

ProjMat ProjMat::operator*(ProjMat const& Q) const {
  ProjMat out;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(m[4 * i + k]) * Q.m[4 * k + j];
      out.m[4 * i + j] = float(s);
    }
  }
  return out;
}

// ---- ProjViewMat ----

void ProjViewMat::Identity() {
  proj = ProjMat();
  view = ViewMat();
  projView = ProjMat();
  viewInverse = ViewMat();
  // The cached product and inverse are marked valid without being computed; this relies on
  // default-constructed matrices being identities.
  projViewValid = 1;
  viewInverseValid = 1;
}

// projView and viewInverse keep their old contents; the cleared flags are what marks them as
// stale, so code that replaces proj or view must clear them too.
void ProjViewMat::SetMatrices(ProjMat const& P, ViewMat const& V) {
  proj = P;
  view = V;
  projViewValid = 0;
  viewInverseValid = 0;
}

// Vinv is stored without a check and marked valid, so it must be the inverse of V. The product
// still has to be recomputed.
void ProjViewMat::SetMatrices(ProjMat const& P, ViewMat const& V, ViewMat const& Vinv) {
  proj = P;
  view = V;
  viewInverse = Vinv;
  projViewValid = 0;
  viewInverseValid = 1;
}

// ---- text ----

cstring& operator<<(cstring& s, ViewMat const& M) {
  AppendRows(s, M.m, 3);
  return s;
}

cstring& operator<<(cstring& s, ProjMat const& P) {
  AppendRows(s, P.m, 4);
  return s;
}

}  // namespace orv
