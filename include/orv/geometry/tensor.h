// Tensor: the library's 3x3 matrix of doubles.
//
// Second moments and covariances of point sets, normal equations of fits, rotation matrices
// (an Ort, <orv/geometry/ort.h>, is a Tensor that holds a rotation) and the symmetric
// matrices whose eigen systems give principal axes. Elements are stored row-major: m[3i + j] is
// row i, column j. Matrices act on column vectors (Dot is M v, Tod is v^T M).
//
//   orv::Tensor c = orv::Tensor::Inertia(points);        // covariance about the centroid
//   orv::DVector axes[3], lambda;
//   c.EigenSystem(axes, &lambda);                        // ascending, right-handed frame
//   orv::DVector x = m.Inverse(b);                       // solves m x = b
#ifndef ORV_GEOMETRY_TENSOR_H
#define ORV_GEOMETRY_TENSOR_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

#include <iosfwd>

namespace orv {

class cstring;
class Ort;

// Nine doubles in row-major order. No base, no virtual operations; a default-constructed
// Tensor is uninitialised (use Set(0) or Set(1)).
class ORV_API Tensor {
 public:
  double m[9];

  Tensor() = default;
  constexpr Tensor(double m0, double m1, double m2, double m3, double m4, double m5, double m6,
                   double m7, double m8)
      : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

  // Element in row i, column j (0..2 each).
  double& operator()(int i, int j) { return m[3 * i + j]; }
  double operator()(int i, int j) const { return m[3 * i + j]; }

  // s on the diagonal, 0 elsewhere: Set(1) is the identity, Set(0) the zero matrix.
  Tensor& Set(double s);

  // The same object seen as an Ort (Ort adds no data to Tensor).
  operator Ort&();
  operator Ort const&() const;

  Tensor Transposed() const;
  void Transpose();

  Tensor operator+(Tensor const& b) const;
  Tensor operator-(Tensor const& b) const;
  Tensor operator-() const;
  Tensor operator*(double s) const;
  // Every element times 1 / (d + copysign(DBL_MIN, d)): a zero divisor gives a huge finite
  // factor, never a division by zero.
  Tensor operator/(double d) const;
  Tensor& operator+=(Tensor const& b);
  Tensor& operator-=(Tensor const& b);
  Tensor& operator*=(double s);
  Tensor& operator/=(double d);
  bool operator==(Tensor const& b) const;
  bool operator!=(Tensor const& b) const { return !(*this == b); }

  // The matrix product this * b.
  Tensor Dot(Tensor const& b) const;
  // M v, computed in double; the float form rounds each component.
  FVector Dot(FVector const& v) const;
  DVector Dot(DVector const& v) const;
  // v^T M (= M^T v).
  FVector Tod(FVector const& v) const;
  DVector Tod(DVector const& v) const;

  // The matrix with rows (0, z, -y), (-z, 0, x), (y, -x, 0): its product with w is w x v.
  static Tensor Dual(FVector const& v);
  static Tensor Dual(DVector const& v);
  // ((m5 - m7) / 2, (m6 - m2) / 2, (m1 - m3) / 2), the vector of the antisymmetric part, so
  // that Dual(v).Dual() gives v back.
  FVector Dual() const;
  DVector DDual() const;

  // The outer product a b^T: element (i, j) = a_i b_j.
  static Tensor Product(FVector const& a, FVector const& b);
  static Tensor Product(DVector const& a, DVector const& b);
  // v v^T.
  static Tensor Square(FVector const& v);
  static Tensor Square(DVector const& v);

  // The determinant, expanded along the third row.
  double Det() const;
  // The sum of the squares of the nine elements.
  double Sqr() const;

  // The inverse by cofactors, the lower triangle copied from the upper one when the matrix is
  // exactly symmetric. A singular matrix (|det| <= DBL_MIN) gives the diagonal matrix with
  // DBL_MAX on the diagonal; nothing is raised (callers multiply back to check).
  Tensor Inverse() const;
  // The solution x of M x = b; a singular matrix gives (DBL_MAX, DBL_MAX, DBL_MAX) (infinite
  // components in the float form).
  DVector Inverse(DVector const& b) const;
  FVector Inverse(FVector const& b) const;

  // The covariance of the points about their centroid: sum of (p - c)(p - c)^T divided by n,
  // all in double. No points give the zero matrix.
  static Tensor Inertia(aryptr<FVector> points);
  static Tensor Inertia(FVector const* points, int n);

  // True when every element lies strictly within 1e-8 of the identity's.
  bool IsUnit() const;

  // Eigen analysis of the symmetric matrix given by the diagonal and the upper triangle
  // (m[1], m[2], m[5]; the lower triangle is not read), in closed form.
  //
  // Eigenvalues come in ascending order. The eigenvectors are unit vectors, vecs[k] belonging
  // to eigenvalue k, and always form a right-handed frame (e0 x e1 = e2), so a caller may use
  // them as a rotation. A diagonal matrix gives coordinate axes: diag(5, 1, 3) gives (0, 1, 0),
  // (0, 0, 1), (1, 0, 0); where the ascending order of the axes is an odd permutation the last
  // axis is negated (s I gives (1, 0, 0), (0, 0, 1), (0, -1, 0)). The zero matrix gives
  // eigenvalues 0 and the frame of s I. An exactly repeated eigenvalue gets some unit vector
  // orthogonal to the isolated one. Very large or very small matrices are scaled internally
  // by a power of two, which changes no result but avoids overflow and underflow.
  FVector EigenValues() const;
  DVector DEigenValues() const;
  // Writes the three eigenvectors into vecs[0..2] and, when vals is not null, the eigenvalues.
  void EigenSystem(DVector* vecs, DVector* vals) const;
  void EigenSystem(FVector* vecs, FVector* vals) const;
  // The eigenvector of eigenvalue k (0..2; any other k gives (0, 0, 0)); the eigenvalues into
  // *vals when vals is not null.
  FVector EigenVector(int k, FVector* vals) const;
  DVector DEigenVector(int k, DVector* vals) const;
};

// Text forms: the nine elements as "%g", a row's elements separated by one blank, the first
// two rows each followed by "\r\n", nothing after the third. The stream writer writes exactly
// that text (the stream's own number formatting plays no part); the reader takes nine doubles
// in row-major order, each read as by the FVector reader (<orv/geometry/vector.h>).
ORV_API cstring& operator<<(cstring& s, Tensor const& t);
ORV_API std::ostream& operator<<(std::ostream& os, Tensor const& t);
ORV_API std::istream& operator>>(std::istream& is, Tensor& t);

}  // namespace orv

#endif  // ORV_GEOMETRY_TENSOR_H
