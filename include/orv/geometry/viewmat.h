// View and projection matrices: ViewMat (a 3x4 affine matrix [R | t] of floats), ProjMat (a 4x4
// projection matrix of floats) and ProjViewMat (a camera's projection, view, their product and
// the inverse view, each product with a validity flag).
//
// Both matrices are stored row by row and act on column vectors: a ViewMat maps p to R p + t, a
// ProjMat maps (x, y, z, 1) to (x', y', z', w') and never divides by w'. Composition names follow
// the library's rule: Model... acts before the matrix (in model space), World... after it.
//
//   orv::ViewMat model;
//   model.Set(xform);                                   // p -> xform.Apply(p)
//   orv::ViewMat view;
//   view.LookAt(eye, orv::FVector(0, 0, 0), orv::FVector(0, 1, 0));
//   orv::ProjMat proj;
//   proj.Perspective(45, 4.0f / 3.0f, 0.1f, 100, 1);
//   orv::ProjMat clip = proj * (view * model);          // model first, then view, then proj
//   orv::FVector q; float w;
//   clip.Transform(p, q, w);                            // divide by w yourself
//
// Nothing here allocates, throws or logs. Every reciprocal of a difference d is taken as
// 1 / (d + copysign(FLT_MIN, d)), so degenerate bounds give huge finite factors, never a
// division by zero.
#ifndef ORV_GEOMETRY_VIEWMAT_H
#define ORV_GEOMETRY_VIEWMAT_H

#include <orv/config.h>
#include <orv/geometry/ort.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/tensor.h>
#include <orv/geometry/vector.h>

#include <cstdint>

namespace orv {

class cstring;

// Affine 3x4 matrix of floats: m[4i + j] is row i, column j; the left 3x3 block R is the linear
// part (it may hold a scale; no operation keeps it orthonormal by itself) and the last column
// t = (m[3], m[7], m[11]) the translation. Where a 4x4 matrix is expected it stands for the
// matrix with the last row (0, 0, 0, 1).
class ORV_API ViewMat {
 public:
  float m[12];

  // The identity: R = I, t = 0.
  ViewMat() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0} {}

  // Element in row i (0..2), column j (0..3).
  float& operator()(int i, int j) { return m[4 * i + j]; }
  float operator()(int i, int j) const { return m[4 * i + j]; }

  // R = the rows of s R(q) (CRotation::UnApplyXYZ with the factor s), t = T's translation, so
  // that M p = T.Apply(p).
  void Set(CTransform const& T);
  // R = R(q), t = 0.
  void Set(CRotation const& q);
  // R = A rounded to floats, t = v.
  void Set(Tensor const& A, FVector const& v);
  // R = s A, each element of A rounded to float before the multiplication; t = v.
  void Set(float const& s, Ort const& A, FVector const& v);

  // A = R widened to doubles, v = t.
  void Get(Tensor& A, FVector& v) const;
  // s = sqrt(sum_ij (r_i . r_j)^2 / sum_i |r_i|^2) over the rows r_i of R: the scale of a
  // uniformly scaled rotation (always >= 0, so a mirror loses its sign); A = R / s in doubles;
  // v = t. A zero R divides 0 by 0 (s and A NaN).
  void Get(float& s, Ort& A, FVector& v) const;
  // v = t.
  void GetTranslation(FVector& v) const { v = FVector(m[3], m[7], m[11]); }

  // The similarity transform of the matrix: scale s and rotation A.ToCRotation(true) of
  // Get(s, A, v), translation t.
  CTransform ToCTransform() const;
  // Scale 1, translation t, rotation ToCRotation(true) of R itself: right only when R has no
  // scale (a scaled R gives a different rotation, not T's).
  CTransform ToCTransformWithUnitScale() const;

  // R = R (s R(q)): the rotation and the scale act first, in model space; t is unchanged.
  void ModelRotate(CRotation const& q, float s);
  // t = t + R (x, y, z): the shift acts first.
  void ModelTranslate(float x, float y, float z);
  // R = s R.
  void ModelScale(float s);
  // Columns 0, 1 (and 2) of R multiplied by sx, sy (and sz); t unchanged.
  void ModelScale(float sx, float sy);
  void ModelScale(float sx, float sy, float sz);
  // Rows 0, 1 (and 2), translation included, multiplied by sx, sy (and sz).
  void WorldScale(float sx, float sy);
  void WorldScale(float sx, float sy, float sz);

  // Makes the rows of R orthogonal, all three of the length sqrt(L2), L2 the mean squared row
  // length: row 0 is rescaled, row 1 loses its component along row 0 and is rescaled, row 2
  // becomes the cross product of the two, rescaled. The translation is unchanged.
  void Orthogonalize();

  // The view matrix of a camera at eye looking towards center, looking along -z with the up
  // axis exactly the unit vector of up: the viewing direction is tilted into the plane
  // perpendicular to up. The rows of R are x = y cross z, y = unit(up) and
  // z = unit(d - (d.y) y) with d = eye - center; t carries eye to the origin. When d is
  // parallel to up, rows x and z are zero vectors.
  void LookAt(FVector const& eye, FVector const& center, FVector const& up);

  // The inverse. rigid false: R^-1 by Tensor::Inverse in doubles (a singular R gives what that
  // gives for it), rounded to floats. rigid true: R is taken for a rotation with one uniform
  // scale, R^-1 = R^T / |r_0|^2 (exactly R^T when |r_0|^2 is within FLT_EPSILON of 1).
  // Either way t' = -(R^-1 t).
  ViewMat Inverted(bool rigid) const;
  // [R^T | -R^T t], the inverse of a matrix whose R is a rotation.
  ViewMat InvertedNoScale() const;

  // R v.
  FVector RotateVector(FVector const& v) const {
    return FVector(float(double(m[0]) * v.x + double(m[1]) * v.y + double(m[2]) * v.z),
                   float(double(m[4]) * v.x + double(m[5]) * v.y + double(m[6]) * v.z),
                   float(double(m[8]) * v.x + double(m[9]) * v.y + double(m[10]) * v.z));
  }
  // R p + t, in double, rounded to floats.
  FVector operator*(FVector const& p) const {
    return FVector(float(double(m[0]) * p.x + double(m[1]) * p.y + double(m[2]) * p.z + m[3]),
                   float(double(m[4]) * p.x + double(m[5]) * p.y + double(m[6]) * p.z + m[7]),
                   float(double(m[8]) * p.x + double(m[9]) * p.y + double(m[10]) * p.z + m[11]));
  }
  void Transform(FVector const& p, FVector& out) const { out = *this * p; }
  // The product M B = [R R_B | R t_B + t], computed in double: applied to a point, B acts
  // first.
  ViewMat operator*(ViewMat const& B) const;
  // M T: the linear part R (s_T R(q_T)) as ModelRotate gives it, the translation t + R t_T (T's
  // translation enters unscaled, as in Set(T)). Equals M * ViewMat(Set(T)).
  ViewMat operator*(CTransform const& T) const;
};

// out = the translation of M.Inverted(rigid): the point that M carries to the origin, that is
// the position of the view origin in the space M maps from.
ORV_API void BackXFormOrigin(ViewMat const& M, bool rigid, FVector& out);

// 4x4 projection matrix of floats: m[4i + j] is row i, column j. Every constructor of a matrix
// below overwrites all sixteen elements.
class ORV_API ProjMat {
 public:
  float m[16];

  // The identity.
  ProjMat() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

  float& operator()(int i, int j) { return m[4 * i + j]; }
  float operator()(int i, int j) const { return m[4 * i + j]; }

  // The perspective matrix of a camera looking along -z, near and far given as positive
  // distances: f = 1 / tan(fovy / 2) (fovy in degrees), d = 1 / (near - far); m00 = f / aspect k,
  // m11 = f k, m22 = (near + far) d, m23 = 2 near far d, m32 = -1, all other elements 0. k scales
  // the image in x and y. A fovy of 0 gives f of about 1/FLT_MIN; aspect must not be 0.
  void Perspective(float fovy, float aspect, float near, float far, float k);
  // The orthographic box: with rl, tb, fn the reciprocals of right - left, top - bottom and
  // far - near: m00 = 2 rl, m03 = -(left + right) rl, m11 = 2 tb, m13 = -(bottom + top) tb,
  // m22 = -2 fn, m23 = -(near + far) fn, m33 = 1, all other elements 0.
  void Ortho(float left, float right, float bottom, float top, float near, float far);
  // The perspective frustum: m00 = 2 near rl, m02 = (right + left) rl, m11 = 2 near tb,
  // m12 = (top + bottom) tb, m22 = -(far + near) fn, m23 = -2 far near fn, m32 = -1, all other
  // elements 0. A symmetric frustum equals Perspective with k = 1.
  void Frustum(float left, float right, float bottom, float top, float near, float far);

  // Columns 0, 1, 2 of all four rows multiplied by sx, sy, sz (or by s): the scaling acts first.
  void Scale(float sx, float sy, float sz);
  void Scale(float s) { Scale(s, s, s); }
  // Column 3 of each row i gains m_i0 x + m_i1 y + m_i2 z: the shift acts first.
  void Translate(float x, float y, float z);

  // out = (x', y', z'), w = w' for (p, 1).
  void Transform(FVector const& p, FVector& out, float& w) const;
  // x', y' and w' for (p, 1); z' is not computed.
  void TransformXY(FVector const& p, float& x, float& y, float& w) const;

  // The 4x4 product P V (V completed with the row 0, 0, 0, 1), in double.
  ProjMat operator*(ViewMat const& V) const;
  // The 4x4 product P Q, in double.
  ProjMat operator*(ProjMat const& Q) const;
};

// A camera's matrices, in this order: the projection, the world-to-view matrix, their product
// (current when projViewValid is set) and the inverse view (current when viewInverseValid is
// set). Whoever computes projView or viewInverse sets its flag.
class ORV_API ProjViewMat {
 public:
  ProjMat proj;
  ViewMat view;
  ProjMat projView;
  ViewMat viewInverse;
  uint8_t projViewValid;
  uint8_t viewInverseValid;

  // As Identity().
  ProjViewMat() { Identity(); }

  // All four matrices become identities; both flags are set.
  void Identity();
  // proj = P, view = V; both flags are cleared (viewInverse keeps its stale value).
  void SetMatrices(ProjMat const& P, ViewMat const& V);
  // proj = P, view = V, viewInverse = Vinv (the caller's inverse of V); projViewValid is
  // cleared, viewInverseValid set.
  void SetMatrices(ProjMat const& P, ViewMat const& V, ViewMat const& Vinv);
};

// Text forms: the rows of the matrix, each as "%6.2f %6.2f %6.2f %6.2f", joined by "\n" with no
// line end after the last row (three rows for a ViewMat, four for a ProjMat), appended.
ORV_API cstring& operator<<(cstring& s, ViewMat const& M);
ORV_API cstring& operator<<(cstring& s, ProjMat const& P);

}  // namespace orv

#endif  // ORV_GEOMETRY_VIEWMAT_H
