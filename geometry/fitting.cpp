// Fitting shapes and maps to point sets.
#include <orv/geometry/fitting.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/geometry/matrix.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/segment.h>
#include <orv/geometry/tensor.h>

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

DVector const kZAxis(0, 0, 1);

// The centroid of the points: sums in extended precision, times 1/n as a double, rounded to
// floats.
FVector Centroid(FVector const* points, int n) {
  long double sx = 0, sy = 0, sz = 0;
  for (int i = 0; i < n; ++i) sx += points[i].x, sy += points[i].y, sz += points[i].z;
  double const inv = 1.0 / n;
  return FVector(float(double(sx) * inv), float(double(sy) * inv), float(double(sz) * inv));
}

// K = (1/n) sum p p^T and the float sum g = sum |p|^2 p of the points p_i - c.
void SphereMoments(FVector const* points, int n, FVector const& c, Tensor& K, FVector& g) {
  double k00 = 0, k01 = 0, k02 = 0, k11 = 0, k12 = 0, k22 = 0;
  g = FVector(0, 0, 0);
  for (int i = 0; i < n; ++i) {
    FVector const p = points[i] - c;
    k00 += double(p.x) * p.x, k01 += double(p.x) * p.y, k02 += double(p.x) * p.z;
    k11 += double(p.y) * p.y, k12 += double(p.y) * p.z, k22 += double(p.z) * p.z;
    float const l = p.x * p.x + p.y * p.y + p.z * p.z;
    g += FVector(p.x * l, p.y * l, p.z * l);
  }
  K = Tensor(k00, k01, k02, k01, k11, k12, k02, k12, k22) * (1.0 / n);
}

double Trace(Tensor const& t) { return t.m[0] + t.m[4] + t.m[8]; }

// The normal of the orthogonal least-squares plane through the centroid (the eigenvector of
// the smallest eigenvalue of the covariance), oriented with z >= 0, then y >= 0, then x >= 0.
// False when the points span no plane.
bool CentredPlaneNormal(aryptr<FVector> points, FVector& normal) {
  Tensor const C = Tensor::Inertia(points);
  DVector vecs[3], vals;
  C.EigenSystem(vecs, &vals);
  // Two spread directions are needed; the threshold sits well above the eigen solver's noise.
  if (!(vals.z > 0) || !(vals.y > vals.z * 1e-12)) return false;
  DVector e = vecs[0];
  // Components within rounding noise of zero do not decide the orientation.
  double const eps = 1e-9;
  double const key = std::fabs(e.z) > eps ? e.z : std::fabs(e.y) > eps ? e.y : e.x;
  if (key < 0) e = -e;
  normal = e.Normalized().ToFVector();
  return true;
}

// The least-squares solution n of n.x = 1 and the float sum s of the points; false when the
// normal matrix cannot be inverted reliably (M M^-1 not the identity within 1e-8).
bool OriginPlane(aryptr<FVector> points, DVector& n, FVector& s) {
  s = FVector(0, 0, 0);
  Tensor M;
  M.Set(0.0);
  for (FVector const& p : points) {
    s += p;
    M += Tensor::Square(p);
  }
  Tensor const Minv = M.Inverse();
  n = Minv.Dot(ToDVector(s));
  return M.Dot(Minv).IsUnit();
}

}  // namespace

// ---- spheres ----

void FitSphere(FVector const* points, int n, FVector& centre, float& sqrRadius) {
  FVector const c = Centroid(points, n);
  Tensor K;
  FVector g;
  SphereMoments(points, n, c, K, g);
  g *= float(1.0 / n);
  DVector const m = K.Inverse(ToDVector(g)) * 0.5;
  sqrRadius = float(Trace(K) + m.Sqr());
  centre = (ToDVector(c) + m).ToFVector();
}

void FitCenterSphere(FVector const* points, int n, FVector& centre, float sqrRadius) {
  float const tol = float(double(sqrRadius) * 1e-10);
  FVector const c = Centroid(points, n);
  Tensor K;
  FVector gf;
  SphereMoments(points, n, c, K, gf);
  DVector const g = ToDVector(gf) * (1.0 / (2.0 * n));
  DVector m = K.Inverse().Dot(g);
  Tensor I;
  I.Set(1.0);
  Tensor const K1 = K + I * (0.5 * (Trace(K) - sqrRadius));
  // Newton on F(m) = K1 m + |m|^2 m / 2 - g; at most 101 steps.
  for (int step = 0;; ++step) {
    double const mm = m.Sqr();
    Tensor const G = K1 + Tensor::Square(m) + I * (0.5 * mm);
    DVector const next = G.Inverse(g + m * mm);
    if (step == 100) {
      m = next;
      break;
    }
    double const moved = (next - m).Sqr();
    m = next;
    if (!(moved > tol)) break;  // also ends on NaN
  }
  centre = (m + ToDVector(c)).ToFVector();
}

// ---- nearest points ----

FVector NearestAtLine(FVector const& p, FVector const& a, FVector const& b) {
  DVector const d = ToDVector(b) - ToDVector(a);
  double const t = (ToDVector(p) - ToDVector(a)).Dot(d);
  double const L = d.Sqr();
  if (!(t > 0)) return a;
  if (t >= L) return b;
  double const k = t / L;
  return FVector(a.x + float(k * d.x), a.y + float(k * d.y), a.z + float(k * d.z));
}

FVector NearestAtTriangle(FVector const& p, FVector const& a, FVector const& b, FVector const& c) {
  TriInfo tri;
  tri.Set(a, b, c);
  return tri.NAT(p);
}

// ---- planes ----

bool FitPlane::Compute(aryptr<FVector> points) {
  DVector n;
  FVector s;
  if (OriginPlane(points, n, s)) {
    normal = n.Normalized().ToFVector();
    if (s.z < 0) normal = -normal;
  } else if (!CentredPlaneNormal(points, normal)) {
    frame.Set(1.0);
    normal = FVector(0, 0, 1);
    return false;
  }
  frame = RotateTo(kZAxis, ToDVector(normal), 1);
  return true;
}

FVector FitPlane::GetNormal(aryptr<FVector> points) {
  DVector n;
  FVector s;
  if (OriginPlane(points, n, s)) {
    normal = n.Normalized().ToFVector();
    return s.z < 0 ? -normal : normal;
  }
  if (!CentredPlaneNormal(points, normal)) normal = FVector(0, 0, 1);
  return normal;
}

FVector FitPlane::GetNormalFromLoop(aryptr<FVector> loop) const {
  DVector N(0, 0, 0);
  if (loop.count <= 2) return FVector(0, 0, 0);
  DVector const p0 = ToDVector(loop.data[0]);
  for (int i = 1; i + 1 < loop.count; ++i) {
    DVector const pi = ToDVector(loop.data[i]);
    N += (pi - p0).Cross(ToDVector(loop.data[i + 1]) - pi);
  }
  return N.Normalized().ToFVector();
}

bool PlaneProjector::Project(aryptr<FVector> polygon, TAry<FPoint>& out) {
  int const n = polygon.count > 0 ? polygon.count : 0;
  out.AbsReserve(n);
  out.SetSize(n);
  if (n == 0) return false;
  origin = polygon.data[0];
  DVector N(0, 0, 0);
  for (int i = 1; i + 1 < n; ++i) {
    DVector const u = ToDVector(polygon.data[i] - origin);
    DVector const v = ToDVector(polygon.data[i + 1] - origin);
    N += u.Cross(v);
  }
  double const len = N.Length();
  if (!(len > 0)) {
    // The points span no plane; the caller falls back to something else, so give it defined
    // values rather than stale ones.
    for (FPoint& q : out) q = FPoint(0, 0);
    return false;
  }
  DVector const unit = ToDVector((N * (1.0 / len)).ToFVector());
  frame = RotateTo(kZAxis, unit, 1);
  for (int i = 0; i < n; ++i) {
    FVector const q = frame.Dot(polygon.data[i] - origin);
    out.data[i] = FPoint(q.x, q.y);
  }
  return true;
}

// ---- conformal maps ----

Conformal GetTransform(aryptr<FPoint> const& from, aryptr<FPoint> const& to) {
  Conformal c;
  int const n = from.count;
  if (n <= 0) return c;
  if (to.count < n) throw ErrorX("GetTransform: fewer target points than source points");
  if (n == 1) {
    c.translation =
        DPoint(double(to.data[0].x) - from.data[0].x, double(to.data[0].y) - from.data[0].y);
    return c;
  }
  double fx = 0, fy = 0, tx = 0, ty = 0;
  for (int i = 0; i < n; ++i) {
    fx += from.data[i].x, fy += from.data[i].y;
    tx += to.data[i].x, ty += to.data[i].y;
  }
  double const inv = 1.0 / n;
  DPoint const cf(fx * inv, fy * inv), ct(tx * inv, ty * inv);
  double re = 0, im = 0, S = 0;
  for (int i = 0; i < n; ++i) {
    DPoint const da = DPoint(from.data[i].x, from.data[i].y) - cf;
    DPoint const db = DPoint(to.data[i].x, to.data[i].y) - ct;
    re += db.Dot(da);
    im += da.x * db.y - da.y * db.x;
    S += da.Sqr();
  }
  c.factor = DPoint(re / S, im / S);
  c.translation = DPoint(ct.x - (c.factor.x * cf.x - c.factor.y * cf.y),
                         ct.y - (c.factor.x * cf.y + c.factor.y * cf.x));
  return c;
}

void MDistorter::Conformal(FVector& v, aryptr<FVector> points, aryptr<float> weights, int n) {
  if (n > points.count || n > weights.count)
    throw ErrorX("MDistorter::Conformal: n exceeds the arrays");
  DVector S(0, 0, 0);
  double W = 0;
  DVector const dv = ToDVector(v);
  for (int i = 0; i < n; ++i) {
    DVector const d = dv - ToDVector(points.data[i]);
    S += d * (double(weights.data[i]) / (d.Sqr() + DBL_MIN));
    W += weights.data[i];
  }
  v = (S * (W / (S.Sqr() + DBL_MIN))).ToFVector();
}

Ort MDistorter::Transform(aryptr<FVector> points) {
  Tensor K;
  K.Set(0.0);
  for (FVector const& p : points) K += Tensor::Square(ToDVector(p));
  K *= 1.0 / points.count;
  FVector const e = K.EigenVector(0, nullptr);
  return RotateTo(DVector(0, 1, 0), ToDVector(e), 1);
}

// ---- registration ----

bool FitDiff(FVector const* a, FVector const* b, int n, CTransform& out, bool withScale,
             float const* weights) {
  out.SetUnit();
  if (n < 3) {
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "FitDiff: less than 3 points received."
            << "\r\n";
      unlock_log(entry);
    }
    return false;
  }
  auto w = [weights](int i) { return weights ? double(weights[i]) : 1.0; };

  DVector ca(0, 0, 0), cb(0, 0, 0);
  double W = 0;
  for (int i = 0; i < n; ++i) {
    ca += ToDVector(a[i]) * w(i);
    cb += ToDVector(b[i]) * w(i);
    W += w(i);
  }
  if (!(W > 0)) return false;  // no usable weight: every mean would divide by zero
  ca *= 1.0 / W;
  cb *= 1.0 / W;

  Tensor M;
  M.Set(0.0);
  DVector delta(0, 0, 0);
  double bound = 0;  // sum w |da| |db|: no eigenvalue of the quaternion matrix exceeds it
  for (int i = 0; i < n; ++i) {
    DVector const da = ToDVector(a[i]) - ca, db = ToDVector(b[i]) - cb;
    M += Tensor::Product(da, db) * w(i);
    delta += da.Cross(db) * w(i);
    bound += w(i) * da.Length() * db.Length();
  }

  // Horn's quaternion matrix with the scalar component last. The rotation belongs to its
  // largest eigenvalue, which need not be the largest in magnitude (a half turn of a planar
  // set has a larger negative one), so the matrix is shifted by the bound to be positive
  // semi-definite and solved with Jacobi rotations, which no start vector can mislead.
  double const tr = M.m[0] + M.m[4] + M.m[8];
  Array2D<double> A(4, 4);
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) A(j, k) = M(j, k) + M(k, j) - (j == k ? tr : 0.0);
    A(j, 3) = A(3, j) = delta[j];
    A(j, j) += bound;
  }
  A(3, 3) = tr + bound;
  TAry<double> q(4, true);
  if (!MainVector(A, q, nullptr)) return false;

  // q rotates da onto db; with its scalar part negated it takes db onto da.
  Ort R;
  R.SetFromQuaternion(q[0], q[1], q[2], -q[3]);
  double s = 1;
  if (withScale) {
    double num = 0, den = 0;
    for (int i = 0; i < n; ++i) {
      DVector const da = ToDVector(a[i]) - ca, db = ToDVector(b[i]) - cb;
      num += w(i) * da.Sqr();
      den += w(i) * da.Dot(R.Dot(db));
    }
    s = num / den;
  }
  out.scale = float(s);
  out.rotation.SetQuaternion(float(q[0]), float(q[1]), float(q[2]), float(-q[3]));
  out.translation = (ca - R.Dot(cb) * s).ToFVector();
  return true;
}

}  // namespace orv
