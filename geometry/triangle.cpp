// Triangle primitives. Every routine widens its float input to double and rounds only the
// result; where an intermediate difference is held in floats on purpose it says so.
#include <orv/geometry/triangle.h>

#include "triangle_detail.h"

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

const double kPi = 3.141592653589793;

struct D2 {
  double x, y;
};

inline D2 Sub(FPoint const& a, FPoint const& b) { return {double(a.x) - b.x, double(a.y) - b.y}; }
inline D2 Sub(DPoint const& a, DPoint const& b) { return {a.x - b.x, a.y - b.y}; }
inline double Cross(D2 const& u, D2 const& v) { return u.x * v.y - u.y * v.x; }
inline double Dot(D2 const& u, D2 const& v) { return u.x * v.x + u.y * v.y; }

inline DVector Sub(FVector const& a, FVector const& b) {
  return DVector(double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z);
}
// a - b rounded to floats, then widened.
inline DVector FloatSub(FVector const& a, FVector const& b) { return ToDVector(a - b); }

// The shared body of the two 2-D circumcentre forms: the FPoint form guards the divisor with
// the sign of D, the DPoint form adds DBL_MIN whatever the sign.
template <class P>
void CircumCenter2(P const& a, P const& b, P const& c, double& x, double& y, bool signedGuard) {
  D2 ac = Sub(a, c), bc = Sub(b, c);
  double abx = double(a.x) - b.x, bay = double(b.y) - a.y;
  double d = ac.y * abx + ac.x * bay;
  d = signedGuard ? GuardD(d) : d + DBL_MIN;
  double s = -Dot(bc, ac) / d;
  x = (double(a.x) + b.x + s * bay) / 2.0;
  y = (double(a.y) + b.y + s * abx) / 2.0;
}

// Corner angles from the three edges (e0 opposite a, e1 opposite b, e2 opposite c), their
// squared lengths and the length A of any edge cross product (twice the area).
DVector CornerAngles(double const L[3], double area2, int k, int i, int j) {
  double ang[3];
  ang[k] = std::asin(Clamp01(area2 / std::sqrt(L[i] * L[j])));
  ang[i] = std::asin(Clamp01(area2 / std::sqrt(L[k] * L[j])));
  ang[j] = kPi - ang[k] - ang[i];
  return DVector(ang[0], ang[1], ang[2]);
}

// k = index of the smallest squared edge (ties keep the lower index); i, j the other two with
// L[i] <= L[j].
void OrderEdges(double const L[3], int& k, int& i, int& j) {
  k = 0;
  if (L[1] < L[k]) k = 1;
  if (L[2] < L[k]) k = 2;
  i = (k + 1) % 3;
  j = (k + 2) % 3;
  if (L[j] < L[i]) {
    int t = i;
    i = j;
    j = t;
  }
}

inline FVector RoundD(DVector const& v) { return v.ToFVector(); }

// Weights from the three signed areas and the three distance-ratio fallbacks.
template <class DistSqr>
DVector WeightsFromAreas(double wa, double wb, double wc, DistSqr dist) {
  // dist(k) gives the pair (|p - x|^2, |y - x|^2) for the edge fallback k.
  if (!(wa > 0)) {
    double t = Clamp01(std::sqrt(dist(0)));
    return DVector(0.0, t, 1.0 - t);
  }
  if (!(wb > 0)) {
    double t = Clamp01(std::sqrt(dist(1)));
    return DVector(1.0 - t, 0.0, t);
  }
  if (wc > 0) {
    double s = wa + wb + wc + DBL_MIN;
    return DVector(wa / s, wb / s, wc / s);
  }
  double t = Clamp01(std::sqrt(dist(2)));
  return DVector(t, 1.0 - t, 0.0);
}

DVector Weights2(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& p) {
  D2 pa = Sub(a, p), pb = Sub(b, p), pc = Sub(c, p);
  double wa = Cross(pb, pc), wb = Cross(pc, pa), wc = Cross(pa, pb);
  return WeightsFromAreas(wa, wb, wc, [&](int k) {
    D2 num, den;
    if (k == 0) {
      num = Sub(p, c), den = Sub(b, c);
    } else if (k == 1) {
      num = Sub(p, a), den = Sub(c, a);
    } else {
      num = Sub(p, b), den = Sub(a, b);
    }
    return Dot(num, num) / Dot(den, den);
  });
}

DVector Weights3(FVector const& a, FVector const& b, FVector const& c, FVector const& p) {
  DVector n = DNormal(a, b, c);
  DVector pa = Sub(a, p), pb = Sub(b, p), pc = Sub(c, p);
  double wa = pb.Cross(pc).Dot(n), wb = pc.Cross(pa).Dot(n), wc = pa.Cross(pb).Dot(n);
  return WeightsFromAreas(wa, wb, wc, [&](int k) {
    DVector num, den;
    if (k == 0) {
      num = Sub(p, c), den = Sub(b, c);
    } else if (k == 1) {
      num = Sub(p, a), den = Sub(c, a);
    } else {
      num = Sub(p, b), den = Sub(a, b);
    }
    return num.Sqr() / den.Sqr();
  });
}

}  // namespace

FPoint CircumCenter(FPoint const& a, FPoint const& b, FPoint const& c) {
  double x, y;
  CircumCenter2(a, b, c, x, y, true);
  return FPoint(float(x), float(y));
}

DPoint CircumCenter(DPoint const& a, DPoint const& b, DPoint const& c) {
  double x, y;
  CircumCenter2(a, b, c, x, y, false);
  return DPoint(x, y);
}

DVector CircumCenter(DVector const& u, DVector const& v) {
  double uu = u.Sqr(), vv = v.Sqr(), uv = u.Dot(v);
  // Relative cut-offs: a short edge is negligible only beside the other one, whatever the unit.
  if (uu <= DBL_EPSILON * vv) return v * 0.5;
  if (vv <= DBL_EPSILON * uu) return u * 0.5;
  double k1 = uv / uu, k2 = uv / vv;
  double d = 1.0 - k1 * k2;  // squared sine of the angle between u and v
  if (2.0 * d < DBL_EPSILON) return DVector(DBL_MAX, DBL_MAX, DBL_MAX);
  double g = 1.0 / (2.0 * d + DBL_MIN);
  return u * (g * (1.0 - k1)) + v * (g * (1.0 - k2));
}

double SpaceFlipTest(FVector const& p0, FVector const& p1, FVector const& p2, FVector const& p3) {
  DVector v = FloatSub(p0, p1), u = FloatSub(p2, p3);
  DVector n = v.Cross(u);
  double nn = n.Sqr();
  // Parallel diagonals, measured by the squared sine of their angle so that small quads in
  // large units decide as large ones do.
  if (nn <= DBL_EPSILON * v.Sqr() * u.Sqr()) return 0.0;
  DVector P0 = ToDVector(p0), P1 = ToDVector(p1), P2 = ToDVector(p2), P3 = ToDVector(p3);
  double t = (P0 - P2).Dot(n) / nn;
  DVector q = P3 + n * t;
  DVector p2m = P2 + n * t;
  DVector c = CircumCenter(P0 - q, P1 - q);
  double r2 = c.Sqr();
  // p0, p1 and the moved p3 on one line: the circle degenerates; report "on the circle" rather
  // than the NaN of inf / inf.
  if (!(r2 <= DBL_MAX)) return 0.0;
  return 1.0 - (p2m - q - c).Sqr() / r2;
}

bool NotRightQ(FPoint const& a, FPoint const& b, FPoint const& c) {
  return detail::NotRightQImpl(a, b, c);
}

FVector GetFWeights(FPoint const& a, FPoint const& b, FPoint const& c) {
  D2 e[3] = {Sub(c, b), Sub(a, c), Sub(b, a)};
  double L[3] = {Dot(e[0], e[0]), Dot(e[1], e[1]), Dot(e[2], e[2])};
  int k, i, j;
  OrderEdges(L, k, i, j);
  if (L[k] == 0) return FVector(0.0f, 0.0f, 0.0f);
  double area2 = std::fabs(Cross(e[i], e[k]));
  return RoundD(CornerAngles(L, area2, k, i, j));
}

FVector GetFWeights(FVector const& a, FVector const& b, FVector const& c, FVector& normal) {
  DVector e[3] = {Sub(c, b), Sub(a, c), Sub(b, a)};
  double L[3] = {e[0].Sqr(), e[1].Sqr(), e[2].Sqr()};
  int k, i, j;
  OrderEdges(L, k, i, j);
  if (L[k] == 0) return FVector(0.0f, 0.0f, 0.0f);
  // The two edges in cyclic order, so that the product points along (b - a) x (c - a).
  DVector x = (k == (i + 1) % 3) ? e[i].Cross(e[k]) : e[k].Cross(e[i]);
  double area2 = x.Length();
  normal = RoundD(x * (1.0 / (area2 + DBL_MIN)));
  return RoundD(CornerAngles(L, area2, k, i, j));
}

FVector GetFWeights(FVector const& a, FVector const& b, FVector const& c) {
  FVector unused;
  return GetFWeights(a, b, c, unused);
}

FPoint SmallestTan(FPoint const& a, FPoint const& b, FPoint const& c) {
  return detail::SmallestTanImpl(a, b, c);
}

FPoint SmallestTan(FVector const& a, FVector const& b, FVector const& c) {
  DVector ab = Sub(b, a), ac = Sub(c, a), bc = Sub(c, b);
  double x = detail::SmallestCosTerm(bc.Sqr(), ac.Sqr(), ab.Sqr());
  return FPoint(float(x), float(ab.Cross(ac).Length()));
}

float SmallestAngle(FPoint const& a, FPoint const& b, FPoint const& c) {
  FPoint t = SmallestTan(a, b, c);
  return float(std::atan2(static_cast<long double>(t.y), static_cast<long double>(t.x)));
}

float SmallestAngle(FVector const& a, FVector const& b, FVector const& c) {
  FPoint t = SmallestTan(a, b, c);
  return float(std::atan2(static_cast<long double>(t.y), static_cast<long double>(t.x)));
}

FVector GetWeights(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& p) {
  return RoundD(Weights2(a, b, c, p));
}

FVector GetWeights(FVector const& a, FVector const& b, FVector const& c, FVector const& p) {
  return RoundD(Weights3(a, b, c, p));
}

DVector DGetWeights(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& p) {
  return Weights2(a, b, c, p);
}

DVector DGetWeights(FVector const& a, FVector const& b, FVector const& c, FVector const& p) {
  return Weights3(a, b, c, p);
}

double DistSqrToSeg(FPoint const& p, FPoint const& a, FPoint const& b) {
  FPoint e = b - a;  // the edge held in floats
  D2 ed = {e.x, e.y};
  D2 pa = Sub(p, a);
  double t = Dot(pa, ed), ee = Dot(ed, ed);
  FPoint n;
  if (!(t > 0)) {
    n = a;
  } else if (t >= ee) {
    n = b;
  } else {
    double k = Clamp01(t / ee);
    n = FPoint(float(a.x + k * ed.x), float(a.y + k * ed.y));
  }
  D2 d = Sub(p, n);
  return Dot(d, d);
}

namespace {

// Squared distance from p to the segment a-b for the double types, whose arithmetic needs no
// widening: the nearest point is an end when the projection falls outside the segment.
template <class V>
double DoubleDistSqrToSeg(V const& p, V const& a, V const& b) {
  V e = b - a;
  double t = (p - a).Dot(e), ee = e.Sqr();
  V n;
  if (!(t > 0)) {
    n = a;
  } else if (t >= ee) {
    n = b;
  } else {
    n = a + e * Clamp01(t / ee);
  }
  return (p - n).Sqr();
}

}  // namespace

double DistSqrToSeg(DPoint const& p, DPoint const& a, DPoint const& b) {
  return DoubleDistSqrToSeg(p, a, b);
}

double DistSqrToSeg(FVector const& p, FVector const& a, FVector const& b) {
  DVector e = FloatSub(b, a);  // the edge held in floats
  double t = Sub(p, a).Dot(e), ee = e.Sqr();
  FVector n;
  if (!(t > 0)) {
    n = a;
  } else if (t >= ee) {
    n = b;
  } else {
    n = RoundD(ToDVector(a) + e * Clamp01(t / ee));
  }
  return p.DistSqr(n);
}

double DistSqrToSeg(DVector const& p, DVector const& a, DVector const& b) {
  return DoubleDistSqrToSeg(p, a, b);
}

FVector Normal(FVector const& a, FVector const& b, FVector const& c) {
  return (b - a).Cross(c - a);
}

DVector Normal(DVector const& a, DVector const& b, DVector const& c) {
  return (b - a).Cross(c - a);
}

DVector DNormal(FVector const& a, FVector const& b, FVector const& c) {
  return FloatSub(b, a).Cross(FloatSub(c, a));
}

FVector UnitNormal(FVector const& a, FVector const& b, FVector const& c) {
  DVector n = DNormal(a, b, c);
  return RoundD(n * (1.0 / (n.Length() + DBL_MIN)));
}

double Area(FVector const& a, FVector const& b, FVector const& c) {
  return 0.5 * Sub(b, a).Cross(Sub(c, a)).Length();
}

double Area(DVector const& a, DVector const& b, DVector const& c) {
  return 0.5 * (b - a).Cross(c - a).Length();
}

}  // namespace orv
