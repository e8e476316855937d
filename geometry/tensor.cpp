// Tensor algebra, the closed-form inverse and the closed-form symmetric eigen solver.
#include <orv/geometry/tensor.h>

#include <orv/core/cstring.h>

#include "text_input.h"

#include <cfloat>
#include <cmath>
#include <istream>
#include <utility>
#include <ostream>

namespace orv {

namespace {

const double kPi = 3.141592653589793;

DVector Axis(int i) { return DVector(i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0); }

// A unit vector perpendicular to v (v not zero), formed by zeroing v's component of smallest
// magnitude; (1, 0, 0) for the zero vector.
DVector Perpendicular(DVector const& v) {
  double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  DVector p;
  if (ax < ay) {
    p = az < ax ? DVector(v.y, -v.x, 0.0) : DVector(0.0, v.z, -v.y);
  } else {
    p = az < ay ? DVector(v.y, -v.x, 0.0) : DVector(-v.z, 0.0, v.x);
  }
  double s = p.Sqr();
  if (s == 0.0) return DVector(1.0, 0.0, 0.0);
  return p * (1.0 / std::sqrt(s));
}

// The symmetric matrix read from the diagonal and the upper triangle.
struct Sym {
  double d0, d1, d2, a01, a02, a12;
};

// Of the cross products row1 x row2, row2 x row0, row0 x row1 of S - lambda I, the one with
// the largest squared length (the earlier on ties), and that squared length.
DVector BestCross(Sym const& s, double lambda, double& best) {
  DVector r0(s.d0 - lambda, s.a01, s.a02);
  DVector r1(s.a01, s.d1 - lambda, s.a12);
  DVector r2(s.a02, s.a12, s.d2 - lambda);
  DVector c[3] = {r1.Cross(r2), r2.Cross(r0), r0.Cross(r1)};
  int k = 0;
  best = c[0].Sqr();
  for (int i = 1; i < 3; ++i) {
    double l = c[i].Sqr();
    if (l > best) best = l, k = i;
  }
  return c[k];
}

// Eigenvalues (ascending) and, when vecs is not null, a right-handed frame of unit
// eigenvectors of the symmetric matrix s.
void SolveSymmetric(Sym s, double* vals, DVector* vecs) {
  double md = std::fmax(std::fabs(s.d0), std::fmax(std::fabs(s.d1), std::fabs(s.d2)));
  double tol = md * 0x1p-52;
  bool offZero = s.a01 == 0.0 && s.a02 == 0.0 && s.a12 == 0.0;
  if (offZero || (std::fabs(s.a01) < tol && std::fabs(s.a02) < tol && std::fabs(s.a12) < tol)) {
    double d[3] = {s.d0, s.d1, s.d2};
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
      if (d[i] > d[hi]) {
        hi = i;
      } else if (d[i] < d[lo]) {
        lo = i;
      }
    }
    if (lo == hi) hi = (lo + 1) % 3;
    int mid = 3 - lo - hi;
    vals[0] = d[lo], vals[1] = d[mid], vals[2] = d[hi];
    if (vecs) {
      vecs[0] = Axis(lo), vecs[1] = Axis(mid), vecs[2] = Axis(hi);
      // (lo, mid, hi) is an even permutation exactly when it is a rotation of (0, 1, 2); an odd
      // one would make a left-handed frame.
      if ((mid - lo + 3) % 3 != 1) vecs[2][hi] = -1.0;
    }
    return;
  }

  // The closed form cubes the elements; a power-of-two scale keeps it clear of overflow and
  // underflow without changing a single bit of the result.
  double amax =
      std::fmax(md, std::fmax(std::fabs(s.a01), std::fmax(std::fabs(s.a02), std::fabs(s.a12))));
  int e = 0;
  std::frexp(amax, &e);
  double down = 1.0, up = 1.0;
  if (e > 100 || e < -100) {
    down = std::ldexp(1.0, -e), up = std::ldexp(1.0, e);
    s = Sym{s.d0 * down, s.d1 * down, s.d2 * down, s.a01 * down, s.a02 * down, s.a12 * down};
    tol *= down;
  }

  double t = s.d0 + s.d1 + s.d2;
  double c1 =
      s.d0 * s.d1 + s.d0 * s.d2 + s.d1 * s.d2 - s.a12 * s.a12 - s.a02 * s.a02 - s.a01 * s.a01;
  double p = t * t - 3.0 * c1;
  double l0, l1, l2;
  if (!(p > 0.0)) {
    // Rounding has eaten the spread: a triple eigenvalue.
    l0 = l1 = l2 = t / 3.0;
  } else {
    double q = 27.0 * ((s.a12 * s.a12 - s.d1 * s.d2) * s.d0 + s.a01 * s.a01 * s.d2 +
                       s.a02 * s.a02 * s.d1 - 2.0 * s.a01 * s.a02 * s.a12) -
               (2.0 * t * t - 9.0 * c1) * t;
    double r = q / (2.0 * std::sqrt(p) * p);
    double theta;
    if (std::fabs(r) < 1.0) {
      theta = std::acos(r) / 3.0;
    } else {
      theta = r > 0.0 ? 0.0 : kPi / 3.0;
    }
    double sp = -(2.0 / 3.0) * std::sqrt(p);
    l0 = t / 3.0 + sp * std::cos(theta);
    l1 = t / 3.0 + sp * std::cos(theta + 4.0 * kPi / 3.0);
    l2 = t / 3.0 + sp * std::cos(theta + 2.0 * kPi / 3.0);
    // At theta = 0 or pi/3 two of the cosines are equal in exact arithmetic; rounded, they
    // can come out an ulp the wrong way round.
    if (l0 > l1) std::swap(l0, l1);
    if (l1 > l2) std::swap(l1, l2);
    if (l0 > l1) std::swap(l0, l1);
  }
  vals[0] = l0 * up, vals[1] = l1 * up, vals[2] = l2 * up;
  if (!vecs) return;

  if (l2 - l0 < tol) {
    vecs[0] = Axis(0), vecs[1] = Axis(1), vecs[2] = Axis(2);
    return;
  }
  int k = l1 < (l0 + l2) / 2.0 ? 2 : 0;
  double len2;
  DVector ek = BestCross(s, k == 2 ? l2 : l0, len2);
  if (len2 > 0.0) {
    ek = ek * (1.0 / std::sqrt(len2));
  } else {
    // S - lambda_k I of rank one or less (rounding only): any vector orthogonal to its rows.
    DVector r0(s.d0 - (k == 2 ? l2 : l0), s.a01, s.a02);
    ek = Perpendicular(r0.Sqr() > 0.0 ? r0 : DVector(s.a01, s.d1 - (k == 2 ? l2 : l0), s.a12));
  }
  DVector e1 = BestCross(s, l1, len2);
  if (len2 > 0.0) {
    e1 = e1 * (1.0 / std::sqrt(len2));
    e1 -= ek * e1.Dot(ek);
    double rest = e1.Sqr();
    e1 *= UnitScale(rest);
    // Near a repeated eigenvalue e1 can come out almost parallel to ek; what is left after the
    // projection then carries its rounding, and a second projection restores orthogonality.
    if (rest < 0.25) {
      e1 -= ek * e1.Dot(ek);
      e1 *= UnitScale(e1.Sqr());
    }
  }
  if (!(len2 > 0.0) || e1.Sqr() == 0.0) {
    // An exactly repeated eigenvalue: every vector orthogonal to ek belongs to it.
    e1 = Perpendicular(ek);
  }
  vecs[1] = e1;
  if (k == 2) {
    DVector e0 = e1.Cross(ek);
    vecs[0] = e0 * UnitScale(e0.Sqr());
    vecs[2] = ek;
  } else {
    DVector e2 = ek.Cross(e1);
    vecs[0] = ek;
    vecs[2] = e2 * UnitScale(e2.Sqr());
  }
}

Sym SymOf(Tensor const& t) { return Sym{t.m[0], t.m[4], t.m[8], t.m[1], t.m[2], t.m[5]}; }

}  // namespace

Tensor& Tensor::Set(double s) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0;
  m[0] = m[4] = m[8] = s;
  return *this;
}

Tensor Tensor::Transposed() const {
  return Tensor(m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]);
}

void Tensor::Transpose() {
  double t = m[1];
  m[1] = m[3], m[3] = t;
  t = m[2], m[2] = m[6], m[6] = t;
  t = m[5], m[5] = m[7], m[7] = t;
}

Tensor Tensor::operator+(Tensor const& b) const {
  Tensor r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] + b.m[i];
  return r;
}

Tensor Tensor::operator-(Tensor const& b) const {
  Tensor r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] - b.m[i];
  return r;
}

Tensor Tensor::operator-() const {
  Tensor r;
  for (int i = 0; i < 9; ++i) r.m[i] = -m[i];
  return r;
}

Tensor Tensor::operator*(double s) const {
  Tensor r;
  for (int i = 0; i < 9; ++i) r.m[i] = m[i] * s;
  return r;
}

Tensor Tensor::operator/(double d) const { return *this * (1.0 / GuardD(d)); }

Tensor& Tensor::operator+=(Tensor const& b) {
  for (int i = 0; i < 9; ++i) m[i] += b.m[i];
  return *this;
}

Tensor& Tensor::operator-=(Tensor const& b) {
  for (int i = 0; i < 9; ++i) m[i] -= b.m[i];
  return *this;
}

Tensor& Tensor::operator*=(double s) {
  for (int i = 0; i < 9; ++i) m[i] *= s;
  return *this;
}

Tensor& Tensor::operator/=(double d) { return *this *= 1.0 / GuardD(d); }

bool Tensor::operator==(Tensor const& b) const {
  for (int i = 0; i < 9; ++i) {
    if (!(m[i] == b.m[i])) return false;
  }
  return true;
}

Tensor Tensor::Dot(Tensor const& b) const {
  Tensor r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[3 * i + j] = m[3 * i] * b.m[j] + m[3 * i + 1] * b.m[3 + j] + m[3 * i + 2] * b.m[6 + j];
    }
  }
  return r;
}

DVector Tensor::Dot(DVector const& v) const {
  return DVector(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                 m[6] * v.x + m[7] * v.y + m[8] * v.z);
}

FVector Tensor::Dot(FVector const& v) const { return Dot(ToDVector(v)).ToFVector(); }

DVector Tensor::Tod(DVector const& v) const {
  return DVector(v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
                 v.x * m[2] + v.y * m[5] + v.z * m[8]);
}

FVector Tensor::Tod(FVector const& v) const { return Tod(ToDVector(v)).ToFVector(); }

Tensor Tensor::Dual(DVector const& v) {
  return Tensor(0.0, v.z, -v.y, -v.z, 0.0, v.x, v.y, -v.x, 0.0);
}

Tensor Tensor::Dual(FVector const& v) { return Dual(ToDVector(v)); }

DVector Tensor::DDual() const {
  return DVector((m[5] - m[7]) / 2.0, (m[6] - m[2]) / 2.0, (m[1] - m[3]) / 2.0);
}

FVector Tensor::Dual() const { return DDual().ToFVector(); }

Tensor Tensor::Product(DVector const& a, DVector const& b) {
  return Tensor(a.x * b.x, a.x * b.y, a.x * b.z, a.y * b.x, a.y * b.y, a.y * b.z, a.z * b.x,
                a.z * b.y, a.z * b.z);
}

Tensor Tensor::Product(FVector const& a, FVector const& b) {
  return Product(ToDVector(a), ToDVector(b));
}

Tensor Tensor::Square(DVector const& v) { return Product(v, v); }

Tensor Tensor::Square(FVector const& v) { return Product(ToDVector(v), ToDVector(v)); }

double Tensor::Det() const {
  return m[6] * (m[1] * m[5] - m[2] * m[4]) + m[7] * (m[2] * m[3] - m[0] * m[5]) +
         m[8] * (m[0] * m[4] - m[1] * m[3]);
}

double Tensor::Sqr() const {
  double s = 0.0;
  for (int i = 0; i < 9; ++i) s += m[i] * m[i];
  return s;
}

namespace {

// The adjugate of t (the lower triangle mirrored when t is exactly symmetric) and the
// determinant.
double Adjugate(Tensor const& t, double* r) {
  double const* m = t.m;
  double c6 = m[1] * m[5] - m[4] * m[2];
  double c7 = m[3] * m[2] - m[0] * m[5];
  double c8 = m[4] * m[0] - m[3] * m[1];
  r[0] = m[4] * m[8] - m[7] * m[5];
  r[1] = m[7] * m[2] - m[8] * m[1];
  r[2] = c6;
  r[4] = m[8] * m[0] - m[6] * m[2];
  r[5] = c7;
  r[8] = c8;
  if (m[1] == m[3] && m[5] == m[7] && m[6] == m[2]) {
    r[3] = r[1], r[6] = r[2], r[7] = r[5];
  } else {
    r[3] = m[6] * m[5] - m[3] * m[8];
    r[6] = m[3] * m[7] - m[6] * m[4];
    r[7] = m[6] * m[1] - m[7] * m[0];
  }
  return c6 * m[6] + c7 * m[7] + c8 * m[8];
}

}  // namespace

Tensor Tensor::Inverse() const {
  Tensor r;
  double det = Adjugate(*this, r.m);
  if (!(std::fabs(det) > DBL_MIN)) return r.Set(DBL_MAX);
  return r * (1.0 / det);
}

DVector Tensor::Inverse(DVector const& b) const {
  double r[9];
  double det = Adjugate(*this, r);
  if (!(std::fabs(det) > DBL_MIN)) return DVector(DBL_MAX, DBL_MAX, DBL_MAX);
  double f = 1.0 / det;
  return DVector((r[0] * b.x + r[1] * b.y + r[2] * b.z) * f,
                 (r[3] * b.x + r[4] * b.y + r[5] * b.z) * f,
                 (r[6] * b.x + r[7] * b.y + r[8] * b.z) * f);
}

FVector Tensor::Inverse(FVector const& b) const { return Inverse(ToDVector(b)).ToFVector(); }

Tensor Tensor::Inertia(FVector const* points, int n) {
  Tensor t;
  t.Set(0.0);
  if (n <= 0) return t;
  DVector c(0.0, 0.0, 0.0);
  for (int i = 0; i < n; ++i) c += ToDVector(points[i]);
  c = c / double(n);
  for (int i = 0; i < n; ++i) t += Square(ToDVector(points[i]) - c);
  return t * (1.0 / GuardD(double(n)));
}

Tensor Tensor::Inertia(aryptr<FVector> points) { return Inertia(points.data, points.count); }

bool Tensor::IsUnit() const {
  for (int i = 0; i < 9; ++i) {
    double ref = (i % 4 == 0) ? 1.0 : 0.0;
    if (!(std::fabs(m[i] - ref) < 1e-8)) return false;
  }
  return true;
}

DVector Tensor::DEigenValues() const {
  double v[3];
  SolveSymmetric(SymOf(*this), v, nullptr);
  return DVector(v[0], v[1], v[2]);
}

FVector Tensor::EigenValues() const { return DEigenValues().ToFVector(); }

void Tensor::EigenSystem(DVector* vecs, DVector* vals) const {
  double v[3];
  SolveSymmetric(SymOf(*this), v, vecs);
  if (vals) *vals = DVector(v[0], v[1], v[2]);
}

void Tensor::EigenSystem(FVector* vecs, FVector* vals) const {
  DVector dv[3], dl;
  EigenSystem(dv, &dl);
  for (int i = 0; i < 3; ++i) vecs[i] = dv[i].ToFVector();
  if (vals) *vals = dl.ToFVector();
}

DVector Tensor::DEigenVector(int k, DVector* vals) const {
  DVector dv[3];
  EigenSystem(dv, vals);
  if (k < 0 || k > 2) return DVector(0.0, 0.0, 0.0);
  return dv[k];
}

FVector Tensor::EigenVector(int k, FVector* vals) const {
  DVector dl;
  DVector v = DEigenVector(k, &dl);
  if (vals) *vals = dl.ToFVector();
  return v.ToFVector();
}

cstring& operator<<(cstring& s, Tensor const& t) {
  for (int i = 0; i < 9; ++i) {
    s << t.m[i];
    if (i == 2 || i == 5) {
      s << "\r\n";
    } else if (i != 8) {
      s << ' ';
    }
  }
  return s;
}

std::ostream& operator<<(std::ostream& os, Tensor const& t) {
  cstring text;
  text << t;
  return os << text;
}

std::istream& operator>>(std::istream& is, Tensor& t) {
  for (int i = 0; i < 9; ++i) detail::ReadReal(is, t.m[i]);
  return is;
}

}  // namespace orv
