// Small dense linear algebra on n x n matrices of doubles: vector kernels, determinants, the
// normal of a hyperplane through integer points, integer powers, a damped inverse of symmetric
// matrices, deflation, and three eigen solvers for symmetric matrices (Secular: dominant
// eigenvector by a power iteration with a 2-D Rayleigh-Ritz step; jacobi: cyclic Jacobi).
//
//   orv::Array2D<double> m(3, 3);            // element (i, j) at data[dim1 * i + j]
//   ... fill m ...
//   orv::TAry<double> v(3, true);            // count 3: the matrix size
//   double lambda;
//   if (orv::Secular(m, v, &lambda)) ...     // v: unit dominant eigenvector
//   double det = orv::Det(m.data, 3);
//
// No function throws on numerical trouble: they return a status (or their best value) and the
// Jacobi solver writes one log entry when it does not converge. Work blocks come from operator
// new (std::bad_alloc when memory runs out) and are released on every path. Every matrix is
// square; the functions assume it without checking.
#ifndef ORV_GEOMETRY_MATRIX_H
#define ORV_GEOMETRY_MATRIX_H

#include <orv/config.h>
#include <orv/core/tary.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace orv {

class cstring;

// A matrix block {data, dim1, dim2, owns}; element (i, j) lies at data[dim1 * i + j]. An owned
// block comes from operator new[] and is released when the matrix ends; a borrowed block
// (owns false) is never released. Copies are deep (the copy owns its block).
template <class T>
class Array2D {
 public:
  T* data;
  int dim1;
  int dim2;
  bool owns;

  Array2D() noexcept : data(nullptr), dim1(0), dim2(0), owns(false) {}
  // An owned block of d1 x d2 elements, contents undefined.
  Array2D(int d1, int d2) : Array2D() { SetSize(d1, d2); }
  // A view of caller-owned memory of d1 x d2 elements.
  Array2D(T* p, int d1, int d2) noexcept : data(p), dim1(d1), dim2(d2), owns(false) {}
  Array2D(Array2D const& o) : Array2D() {
    SetSize(o.dim1, o.dim2);
    std::copy(o.data, o.data + Elems(), data);
  }
  Array2D(Array2D&& o) noexcept : data(o.data), dim1(o.dim1), dim2(o.dim2), owns(o.owns) {
    o.data = nullptr, o.dim1 = o.dim2 = 0, o.owns = false;
  }
  Array2D& operator=(Array2D const& o) {
    if (this != &o) {
      Array2D copy(o);
      Swap(copy);
    }
    return *this;
  }
  Array2D& operator=(Array2D&& o) noexcept {
    Array2D moved(std::move(o));
    Swap(moved);
    return *this;
  }
  ~Array2D() {
    if (owns) delete[] data;
  }

  // Nothing when the shape is already (d1, d2); otherwise stores the new dimensions, releases
  // an owned block, allocates d1 x d2 elements (contents undefined) and sets owns. d1 and d2
  // must not be negative.
  void SetSize(int d1, int d2) {
    if (d1 == dim1 && d2 == dim2) return;
    ORV_ASSERT(d1 >= 0 && d2 >= 0);
    std::size_t n = std::size_t(d1) * std::size_t(d2);
    T* p = n ? new T[n] : nullptr;
    if (owns) delete[] data;
    data = p, dim1 = d1, dim2 = d2, owns = true;
  }

  T& operator()(int i, int j) { return data[dim1 * i + j]; }
  T const& operator()(int i, int j) const { return data[dim1 * i + j]; }

  void Swap(Array2D& o) noexcept {
    std::swap(data, o.data), std::swap(dim1, o.dim1), std::swap(dim2, o.dim2);
    std::swap(owns, o.owns);
  }

 private:
  std::size_t Elems() const { return std::size_t(dim1) * std::size_t(dim2); }
};

// An owned array {n, data} of n elements from operator new[]; copies are deep.
template <class T>
class Array {
 public:
  int n;
  T* data;

  Array() noexcept : n(0), data(nullptr) {}
  explicit Array(int count) : Array() { SetSize(count); }
  Array(Array const& o) : Array() {
    SetSize(o.n);
    std::copy(o.data, o.data + o.n, data);
  }
  Array& operator=(Array const& o) {
    if (this != &o) {
      Array copy(o);
      std::swap(n, copy.n), std::swap(data, copy.data);
    }
    return *this;
  }
  ~Array() { delete[] data; }

  // Reallocates to count elements (contents undefined) unless the count is already count.
  void SetSize(int count) {
    if (count == n) return;
    ORV_ASSERT(count >= 0);
    T* p = count > 0 ? new T[std::size_t(count)] : nullptr;
    delete[] data;
    data = p, n = count;
  }

  T& operator[](int i) { return data[i]; }
  T const& operator[](int i) const { return data[i]; }
};

// Appends the count as "%d", then for each element one blank and the value as "%g", then "\r\n".
ORV_API cstring& operator<<(cstring& s, TAry<double> const& a);

// The dot product over min(a.count, b.count) elements; 0 when there are none.
ORV_API double VDV(aryptr<double> a, aryptr<double> b);
// out[i] = sum_j M(i, j) v[j] for i < min(out.count, n), j < min(n, v.count), n = M.dim1;
// out keeps its count.
ORV_API void MDV(Array2D<double> const& M, aryptr<double> v, aryptr<double> out);
// out[i] = sum_j M(j, i) v[j] (the product with the transpose), with the same bounds.
ORV_API void VDM(Array2D<double> const& M, aryptr<double> v, aryptr<double> out);
// out gets the count of a (growing to exactly that size when it has less room) and
// out[i] = s a[i].
ORV_API void VVTS(aryptr<double> a, double s, TAry<double>& out);
// a[i] = s a[i].
ORV_API void VTS(aryptr<double> a, double s);
// out[i] = a[i] + s b[i] over the smallest of the three counts.
ORV_API void VPVTS(aryptr<double> a, aryptr<double> b, double s, aryptr<double> out);
// sum of M(i, i) for i < dim1; 0 for an empty matrix.
ORV_API double Trace(Array2D<double> const& M);
// With s = sum a[i]^2: false and a unchanged when s < eps (eps is compared with the squared
// length); otherwise a[i] = a[i] / sqrt(s) and true.
[[nodiscard]] ORV_API bool Normalize(aryptr<double> a, double eps);
// M = (I - v v^T) M (I - v v^T) over the leading min(dim1, v.count) rows and columns, for a
// unit v and a symmetric M: removes the direction v from M (deflation).
ORV_API void Project(Array2D<double>& M, aryptr<double> v);

// The determinant of the n x n matrix a (row-major) by Gaussian elimination with full
// pivoting on a copy; 0 for a singular matrix and for n < 1.
ORV_API double Det(double const* a, int n);

// The unit normal of the hyperplane through the n points pts[0..n-1], each of n ints, into
// out[0..n-1]. n = 2: the line normal (p1.y - p0.y, p0.x - p1.x), normalised without overflow;
// n >= 3: the generalised cross product of p_i - p0 by cofactor determinants ((p1 - p0) x
// (p2 - p0) for n = 3), divided by its length. Coincident or degenerate points give zeros.
ORV_API void Normal(int const* const* pts, double* out, int n);

// x to the integer power n by square-and-multiply; a negative n takes 1/x to -n (INT_MIN
// included). IntPower(x, 0) is 1 for every x.
ORV_API double IntPower(double x, int n);

// Replaces the symmetric n x n matrix a (only its diagonal and lower triangle are read) by its
// inverse, in place, through an LDL^T factorisation without pivoting. Each pivot reciprocal
// 1/d is damped to d / (d^2 + 1e-16 s^2), where s (a power of two) is the magnitude of the
// largest element read, so that a zero pivot contributes 0 instead of dividing by zero while
// the inverse of a well-conditioned matrix is accurate at every scale.
ORV_API void Invert(double* a, int n);
// out takes the shape of a (releasing an owned block, allocating a new one) when they differ,
// receives a copy of a's elements and is inverted in place by Invert with n = dim1.
ORV_API void InvMat(Array2D<double> const& a, Array2D<double>& out);

// The dominant eigenvector (largest eigenvalue in magnitude) of the symmetric matrix M into v,
// whose count n the caller sets to the matrix size; v ends as a unit vector. When lambda is not
// null, *lambda = v^T M v. False (v holding the last estimate) when the iteration meets a
// vanishing product (|A v|^2 < 1e-40 after scaling M to its largest element), when the final
// vector is null, or when n < 1. Running out of the 30 n iterations is not reported.
[[nodiscard]] ORV_API bool Secular(Array2D<double> const& M, TAry<double>& v, double* lambda);

// The eigenvector of the largest eigenvalue of the symmetric matrix M (by jacobi) into v; all
// eigenvalues (in jacobi's order) into lambda[0 .. n-1] when lambda is not null. False when the
// largest eigenvalue is not positive, when jacobi did not converge, or when M is empty.
[[nodiscard]] ORV_API bool MainVector(Array2D<double>& M, TAry<double>& v, double* lambda);

// Eigenvalues of the symmetric matrix M (diagonal and strict upper triangle read, M unchanged)
// into d (count n) and eigenvectors into vecs (n arrays of n), vecs[k] belonging to d[k], by
// the cyclic Jacobi method, at most 50 sweeps. The eigenvalues are not sorted. It converges
// when the sum of the magnitudes above the diagonal falls to DBL_EPSILON times the smaller of
// 1 and the largest magnitude of M. Without convergence, when the log is enabled, one entry
// "too many iterations 50\r\n" is written; d keeps the last estimates and vecs is not written.
ORV_API void jacobi(Array2D<double>& M, TAry<double>& d, TAry<TAry<double>>& vecs);

}  // namespace orv

// The classic cyclic Jacobi solver in place: the same steps as orv::jacobi on a itself (its
// strict upper triangle is destroyed), d reallocated to n values, v reshaped to n x n (owned)
// with the eigenvectors as its columns, and the number of rotations into nrot. It writes no log
// entry; after 50 sweeps without convergence it returns with the current d and v.
ORV_API void jacobi(orv::Array2D<double>& a, orv::Array<double>& d, orv::Array2D<double>& v,
                    int& nrot);

#endif  // ORV_GEOMETRY_MATRIX_H
