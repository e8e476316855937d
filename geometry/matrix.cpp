// Dense kernels, determinants, the damped LDL^T inverse and the symmetric eigen solvers.
#include <orv/geometry/matrix.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace orv {

namespace {

std::unique_ptr<double[]> NewBlock(std::size_t n) {
  return std::unique_ptr<double[]>(new double[n]);
}

std::size_t Square(int n) { return std::size_t(n) * std::size_t(n); }

// The largest magnitude over the diagonal and the strict upper triangle of the n x n matrix a
// with rows of `stride` elements.
double UpperMax(double const* a, int n, int stride) {
  double mx = 0.0;
  for (int p = 0; p < n; ++p) {
    for (int q = p; q < n; ++q) mx = std::fmax(mx, std::fabs(a[stride * p + q]));
  }
  return mx;
}

// The cyclic Jacobi method on the symmetric n x n matrix a (rows of `stride`; the strict upper
// triangle is destroyed). V (n x n, rows of n) receives the eigenvectors as columns, d the
// eigenvalues. Returns true on convergence.
bool JacobiSweeps(double* a, int stride, int n, double* d, double* V, int& nrot) {
  auto A = [&](int i, int j) -> double& { return a[stride * i + j]; };
  std::unique_ptr<double[]> b = NewBlock(std::size_t(n)), z = NewBlock(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) V[n * i + j] = i == j ? 1.0 : 0.0;
    b[i] = d[i] = A(i, i);
    z[i] = 0.0;
  }
  // An absolute stop would take any matrix below about 1e-16 for converged before its first
  // rotation; below unit scale the bound follows the matrix.
  const double stop = DBL_EPSILON * std::fmin(1.0, UpperMax(a, n, stride));
  auto rotate = [](double& x, double& y, double s, double tau) {
    double g = x, h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
  };
  for (int sweep = 0; sweep < 50; ++sweep) {
    double sm = 0.0;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) sm += std::fabs(A(p, q));
    }
    if (sm <= stop) return true;
    double tresh = sweep < 3 ? 0.2 * sm / (double(n) * n) : 0.0;
    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        double apq = A(p, q);
        double g = 100.0 * std::fabs(apq);
        if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          A(p, q) = 0.0;
          continue;
        }
        if (!(std::fabs(apq) > tresh)) continue;
        double h = d[q] - d[p];
        double t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = apq / h;
        } else {
          double theta = 0.5 * h / apq;
          t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
          if (theta < 0.0) t = -t;
        }
        double c = 1.0 / std::sqrt(1.0 + t * t);
        double s = t * c;
        double tau = s / (1.0 + c);
        h = t * apq;
        z[p] -= h, z[q] += h, d[p] -= h, d[q] += h;
        A(p, q) = 0.0;
        for (int j = 0; j < p; ++j) rotate(A(j, p), A(j, q), s, tau);
        for (int j = p + 1; j < q; ++j) rotate(A(p, j), A(j, q), s, tau);
        for (int j = q + 1; j < n; ++j) rotate(A(p, j), A(q, j), s, tau);
        for (int j = 0; j < n; ++j) rotate(V[n * j + p], V[n * j + q], s, tau);
        ++nrot;
      }
    }
    for (int p = 0; p < n; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  return false;
}

}  // namespace

cstring& operator<<(cstring& s, TAry<double> const& a) {
  s << a.count;
  for (int i = 0; i < a.count; ++i) s << ' ' << a.data[i];
  return s << "\r\n";
}

double VDV(aryptr<double> a, aryptr<double> b) {
  int n = std::min(a.count, b.count);
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a.data[i] * b.data[i];
  return s;
}

void MDV(Array2D<double> const& M, aryptr<double> v, aryptr<double> out) {
  int n = M.dim1;
  int rows = std::min(out.count, n), cols = std::min(n, v.count);
  for (int i = 0; i < rows; ++i) {
    double s = 0.0;
    for (int j = 0; j < cols; ++j) s += M(i, j) * v.data[j];
    out.data[i] = s;
  }
}

void VDM(Array2D<double> const& M, aryptr<double> v, aryptr<double> out) {
  int n = M.dim1;
  int rows = std::min(out.count, n), cols = std::min(n, v.count);
  for (int i = 0; i < rows; ++i) {
    double s = 0.0;
    for (int j = 0; j < cols; ++j) s += M(j, i) * v.data[j];
    out.data[i] = s;
  }
}

void VVTS(aryptr<double> a, double s, TAry<double>& out) {
  if (a.count > out.capacity) {
    // a may view out's own block: build the result before out lets go of it.
    TAry<double> r(a.count, true);
    for (int i = 0; i < a.count; ++i) r.data[i] = s * a.data[i];
    out = std::move(r);
    return;
  }
  out.SetSize(a.count);  // within the capacity: the block stays where it is
  for (int i = 0; i < a.count; ++i) out.data[i] = s * a.data[i];
}

void VTS(aryptr<double> a, double s) {
  for (int i = 0; i < a.count; ++i) a.data[i] = s * a.data[i];
}

void VPVTS(aryptr<double> a, aryptr<double> b, double s, aryptr<double> out) {
  int n = std::min(a.count, std::min(b.count, out.count));
  for (int i = 0; i < n; ++i) out.data[i] = a.data[i] + s * b.data[i];
}

double Trace(Array2D<double> const& M) {
  double s = 0.0;
  for (int i = 0; i < M.dim1; ++i) s += M(i, i);
  return s;
}

bool Normalize(aryptr<double> a, double eps) {
  double s = 0.0;
  for (int i = 0; i < a.count; ++i) s += a.data[i] * a.data[i];
  if (s < eps) return false;
  double len = std::sqrt(s);
  for (int i = 0; i < a.count; ++i) a.data[i] = a.data[i] / len;
  return true;
}

void Project(Array2D<double>& M, aryptr<double> v) {
  int n = std::min(M.dim1, v.count);
  if (n <= 0) return;
  TAry<double> w(n, true);
  MDV(M, aryptr<double>(v.data, n), w);
  double alpha = VDV(aryptr<double>(v.data, n), w);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      M(i, j) =
          M(i, j) - w.data[i] * v.data[j] - v.data[i] * w.data[j] + alpha * v.data[i] * v.data[j];
    }
  }
}

double Det(double const* a, int n) {
  if (n < 1) return 0.0;
  if (n == 2) return a[0] * a[3] - a[1] * a[2];
  std::unique_ptr<double[]> W = NewBlock(Square(n));
  for (std::size_t i = 0; i < Square(n); ++i) W[i] = a[i];
  if (n == 1) return W[0];
  auto w = [&](int i, int j) -> double& { return W[n * i + j]; };
  double p = 1.0;
  for (int k = n - 1; k > 0; --k) {
    int m = k + 1;
    int row = 0, col = 0;
    double best = std::fabs(w(0, 0));
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) {
        double v = std::fabs(w(i, j));
        if (v > best) best = v, row = i, col = j;
      }
    }
    if (best == 0.0) return 0.0;
    if (col != k) {
      for (int i = 0; i < m; ++i) std::swap(w(i, col), w(i, k));
      p = -p;
    }
    if (row != k) {
      for (int j = 0; j < m; ++j) std::swap(w(row, j), w(k, j));
      p = -p;
    }
    double pivot = w(k, k);
    p = p * pivot;
    for (int i = 0; i < k; ++i) {
      double f = w(i, k) / pivot;
      for (int j = 0; j < k; ++j) w(i, j) -= f * w(k, j);
    }
  }
  return p * w(0, 0);
}

void Normal(int const* const* pts, double* out, int n) {
  if (n < 1) return;
  if (n == 2) {
    double o[2] = {double(pts[1][1]) - pts[0][1], double(pts[0][0]) - pts[1][0]};
    int k = std::fabs(o[1]) > std::fabs(o[0]) ? 1 : 0;
    int other = 1 - k;
    if (o[k] == 0.0) {  // coincident points: no line
      out[0] = out[1] = 0.0;
      return;
    }
    double r = o[other] / o[k];
    double s = 1.0 / std::sqrt(r * r + 1.0);
    bool flip = o[k] <= 0.0;
    out[other] = r * s;
    out[k] = s;
    if (flip) out[0] = -out[0], out[1] = -out[1];
    return;
  }
  std::unique_ptr<double[]> m = NewBlock(Square(n));
  for (int i = 1; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[n * i + j] = double(pts[i][j]) - pts[0][j];
  }
  double len2 = 0.0;
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) m[j] = j == k ? 1.0 : 0.0;
    out[k] = Det(m.get(), n);
    len2 += out[k] * out[k];
  }
  if (len2 == 0.0) return;  // degenerate points: out stays zero
  double len = std::sqrt(len2);
  for (int k = 0; k < n; ++k) out[k] /= len;
}

double IntPower(double x, int n) {
  if (n == 0) return 1.0;
  if (n == 1) return x;
  if (n == 2) return x * x;
  unsigned u = unsigned(n);
  if (n < 0) {
    x = 1.0 / x;
    u = 0u - u;
  }
  double r = 1.0;
  while (u != 0) {
    if (u & 1u) r *= x;
    x *= x;
    u >>= 1;
  }
  return r;
}

void Invert(double* a, int n) {
  if (n < 1) return;
  // The damping is taken relative to the matrix: s is the power of two just below its largest
  // element, so 1/d becomes (u / (u^2 + 1e-16)) / s with u = d / s, exactly the unit-scale
  // rule for a matrix of unit scale.
  double mx = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) mx = std::fmax(mx, std::fabs(a[n * i + j]));
  }
  double s = 1.0;
  if (mx > 0.0 && std::isfinite(mx)) {
    int e;
    std::frexp(mx, &e);
    s = std::ldexp(1.0, e - 1);
  }
  auto damp = [s](double d) {
    double u = d / s;
    return u / (u * u + 1e-16) / s;
  };
  if (n == 1) {
    a[0] = damp(a[0]);
    return;
  }
  std::unique_ptr<double[]> Wb = NewBlock(Square(n));
  auto W = [&](int i, int j) -> double& { return Wb[n * i + j]; };
  for (std::size_t i = 0; i < Square(n); ++i) Wb[i] = a[i];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[n * i + j] = i == j ? 1.0 : 0.0;
  }
  for (int k = 0; k < n; ++k) {
    double d = W(k, k);
    for (int m = 0; m < k; ++m) d -= W(m, k) * W(k, m);
    W(k, k) = damp(d);
    if (k == n - 1) break;
    for (int j = 0; j <= k; ++j) {
      double t = W(k + 1, j);
      for (int m = 0; m < j; ++m) t -= W(m, j) * W(k + 1, m);
      W(j, k + 1) = t * W(j, j);
      W(k + 1, j) = t;
    }
  }
  for (int c = 0; c < n; ++c) {
    for (int i = 1; i < n; ++i) {
      double v = a[n * i + c];
      for (int m = 0; m < i; ++m) v -= a[n * m + c] * W(m, i);
      a[n * i + c] = v;
    }
    for (int i = n - 1; i >= 0; --i) {
      double v = a[n * i + c] * W(i, i);
      for (int m = i + 1; m < n; ++m) v -= W(i, m) * a[n * m + c];
      a[n * i + c] = v;
    }
  }
}

void InvMat(Array2D<double> const& a, Array2D<double>& out) {
  if (&a == &out) {
    Invert(out.data, out.dim1);
    return;
  }
  out.SetSize(a.dim1, a.dim2);
  std::size_t n = std::size_t(a.dim1) * std::size_t(a.dim2);
  for (std::size_t i = 0; i < n; ++i) out.data[i] = a.data[i];
  Invert(out.data, out.dim1);
}

bool Secular(Array2D<double> const& M, TAry<double>& v, double* lambda) {
  const int n = v.count;
  if (n < 1) return false;
  ORV_ASSERT(M.dim1 >= n && M.dim2 >= n);
  Array2D<double> A(M);
  int r = 0, q = 0;
  double g = std::fabs(A(0, 0));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double e = std::fabs(A(i, j));
      if (e > g) g = e, r = i, q = j;
    }
  }
  for (int i = 0; i < n; ++i) v.data[i] = 0.0;
  if (r == q) {
    v.data[r] = 1.0;
  } else {
    v.data[q] = v.data[r] = std::sqrt(0.5);
  }
  double scale = 1.0 / (g + DBL_MIN);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) A(i, j) *= scale;
  }
  TAry<double> w(n, true), u(n, true), t(n, true);
  aryptr<double> vv(v.data, n);
  for (int iter = 0; iter < 30 * n; ++iter) {
    MDV(A, vv, w);
    double s = VDV(w, w);
    if (s < 1e-40) return false;
    VTS(w, 1.0 / std::sqrt(s));
    double k = VDV(vv, w);
    VPVTS(vv, w, -k, u);
    double tt = VDV(u, u);
    if (tt < 1e-20) break;
    VTS(u, 1.0 / std::sqrt(tt));
    // v - k w cancels as v converges; what survives carries a part along w of about
    // 1e-16 / |u|, which would swamp the coupling a below. A second projection removes it.
    double back = VDV(u, w);
    VPVTS(u, w, -back, u);
    double uu = VDV(u, u);
    if (uu > 0.0) VTS(u, 1.0 / std::sqrt(uu));
    MDV(A, u, t);
    double a = VDV(w, t), b = VDV(u, t);
    VDM(A, w, t);
    double p = VDV(w, t);
    double d = (p - b) / 2.0;
    // The eigenvector of the larger eigenvalue of [[p, a], [a, b]] in the plane of w and u is
    // a w + e u with e = sqrt(a^2 + d^2) - d. For d > 0 that difference cancels; the equal
    // form a^2 / (sqrt + d) keeps its digits, and a = 0 leaves w itself as the answer.
    double root = std::sqrt(a * a + d * d);
    if (a == 0.0 && d >= 0.0) {
      for (int i = 0; i < n; ++i) v.data[i] = w.data[i];
      continue;
    }
    double e = d > 0.0 ? a * a / (root + d) : root - d;
    // v is kept at unit length: left to shrink with a, it would make the stop test below
    // absolute, ending the solve with the vector good to only about 1e-5.
    double len = std::sqrt(a * a + e * e);
    for (int i = 0; i < n; ++i) v.data[i] = (a * w.data[i] + e * u.data[i]) / len;
  }
  if (!Normalize(vv, 1e-40)) return false;
  if (lambda) {
    MDV(M, vv, t);
    *lambda = VDV(vv, t);
  }
  return true;
}

void jacobi(Array2D<double>& M, TAry<double>& d, TAry<TAry<double>>& vecs) {
  const int n = M.dim1;
  d.SetSize(n);
  if (n <= 0) {
    vecs.SetSize(0);
    return;
  }
  std::unique_ptr<double[]> A = NewBlock(Square(n)), V = NewBlock(Square(n));
  for (std::size_t i = 0; i < Square(n); ++i) A[i] = M.data[i];
  int nrot = 0;
  if (!JacobiSweeps(A.get(), n, n, d.data, V.get(), nrot)) {
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "too many iterations " << 50 << "\r\n";
      unlock_log(entry);
    }
    return;
  }
  vecs.SetSize(n);
  for (int k = 0; k < n; ++k) {
    TAry<double>& col = vecs.data[k];
    col.SetSize(n);
    for (int i = 0; i < n; ++i) col.data[i] = V[n * i + k];
  }
}

bool MainVector(Array2D<double>& M, TAry<double>& v, double* lambda) {
  const int n = M.dim1;
  if (n < 1) return false;
  TAry<double> values;
  TAry<TAry<double>> vectors;
  jacobi(M, values, vectors);
  if (vectors.count != n) return false;  // not converged: no eigenvectors
  double best = values.data[0];
  for (int i = n - 1; i >= 1; --i) {
    if (values.data[i] > best) best = values.data[i];
  }
  if (!(best > 0.0)) return false;
  int at = 0;
  while (values.data[at] != best) ++at;
  v = aryptr<double>(vectors.data[at].data, n);
  if (lambda) {
    for (int i = 0; i < n; ++i) lambda[i] = values.data[i];
  }
  return true;
}

}  // namespace orv

void jacobi(orv::Array2D<double>& a, orv::Array<double>& d, orv::Array2D<double>& v, int& nrot) {
  const int n = a.dim1;
  nrot = 0;
  d.SetSize(n);
  v.SetSize(n, n);
  if (n <= 0) return;
  // v's rows have v.dim1 = n elements and a's rows a.dim1 = n: both match the solver's layout.
  orv::JacobiSweeps(a.data, n, n, d.data, v.data, nrot);
}
