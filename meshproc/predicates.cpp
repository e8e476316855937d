// Exact evaluation of the predicates' determinants in floating-point expansions.
//
// An expansion is a sum of doubles ordered by increasing magnitude, no two of which overlap in
// their bits; it represents its sum exactly. Differences and products of two doubles are exact
// two-component expansions (TwoDiff, TwoProduct); expansions are added term by term (Grow) and
// scaled by a double (Scale), dropping zero components as they arise. The largest component of a
// non-overlapping expansion carries the sign of the whole, so the rounded sum of the components,
// taken from the smallest up, has the exact sign.
//
// The code relies on round-to-nearest double arithmetic without contraction into fused
// multiply-adds (the library is built with -ffp-contract=off).
#include "predicates.h"

namespace orv::detail {

namespace {

// Components of the largest expansion formed below (the in-circle determinant: three products of
// a 16-component lift with a 16-component cross term, 512 components each).
constexpr int kMaxTerms = 1536;

inline void TwoSum(double a, double b, double& x, double& y) {
  x = a + b;
  double const bv = x - a;
  double const av = x - bv;
  y = (a - av) + (b - bv);
}

inline void TwoDiff(double a, double b, double& x, double& y) {
  x = a - b;
  double const bv = a - x;
  double const av = x + bv;
  y = (a - av) + (bv - b);
}

// a = hi + lo with both halves of at most 26 significant bits.
inline void Split(double a, double& hi, double& lo) {
  double const c = 134217729.0 * a;  // 2^27 + 1
  double const abig = c - a;
  hi = c - abig;
  lo = a - hi;
}

inline void TwoProduct(double a, double b, double& x, double& y) {
  x = a * b;
  double ahi, alo, bhi, blo;
  Split(a, ahi, alo);
  Split(b, bhi, blo);
  double const err1 = x - ahi * bhi;
  double const err2 = err1 - alo * bhi;
  double const err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

// A fixed-capacity expansion; components in v[0 .. n - 1], smallest first.
struct Expansion {
  double v[kMaxTerms];
  int n = 0;
};

// A small expansion of at most 16 components (differences, products, lifts).
struct Small {
  double v[16];
  int n = 0;
};

// h := e + b, in place (h may be e): each output index is at most the input index read.
inline int Grow(double const* e, int n, double b, double* h) {
  double q = b;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    double s, r;
    TwoSum(q, e[i], s, r);
    if (r != 0) h[k++] = r;
    q = s;
  }
  if (q != 0 || k == 0) h[k++] = q;
  return k;
}

// h := h + f, in place.
inline int AddInPlace(double* h, int n, double const* f, int m) {
  for (int j = 0; j < m; ++j) n = Grow(h, n, f[j], h);
  return n;
}

// h := e * b; h must not be e.
inline int Scale(double const* e, int n, double b, double* h) {
  int k = 0;
  double q, r;
  TwoProduct(e[0], b, q, r);
  if (r != 0) h[k++] = r;
  for (int i = 1; i < n; ++i) {
    double p1, p0, s;
    TwoProduct(e[i], b, p1, p0);
    TwoSum(q, p0, s, r);
    if (r != 0) h[k++] = r;
    TwoSum(p1, s, q, r);
    if (r != 0) h[k++] = r;
  }
  if (q != 0 || k == 0) h[k++] = q;
  return k;
}

// out := e * f (out not e or f); e has at most 16 components, out room for 2 n m.
template <class Out>
void Multiply(double const* e, int n, double const* f, int m, Out& out) {
  double scratch[32];
  out.v[0] = 0;
  out.n = 1;
  for (int j = 0; j < m; ++j) {
    int const k = Scale(e, n, f[j], scratch);
    out.n = AddInPlace(out.v, out.n, scratch, k);
  }
}

inline double Estimate(double const* e, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += e[i];
  return s;
}

// A difference of two doubles as an exact two-component expansion.
inline Small Diff(double a, double b) {
  Small d;
  double x, y;
  TwoDiff(a, b, x, y);
  d.v[0] = y;
  d.v[1] = x;
  d.n = 2;
  return d;
}

// a * b - c * d for two-component a, b, c, d: at most 16 components.
inline Small CrossTerm(Small const& a, Small const& b, Small const& c, Small const& d) {
  Small ab, cd;
  Multiply(a.v, a.n, b.v, b.n, ab);
  Multiply(c.v, c.n, d.v, d.n, cd);
  for (int i = 0; i < cd.n; ++i) cd.v[i] = -cd.v[i];
  ab.n = AddInPlace(ab.v, ab.n, cd.v, cd.n);
  return ab;
}

}  // namespace

double Orient2dExact(double ax, double ay, double bx, double by, double cx, double cy) {
  Small const acx = Diff(ax, cx), acy = Diff(ay, cy), bcx = Diff(bx, cx), bcy = Diff(by, cy);
  Small const det = CrossTerm(acx, bcy, acy, bcx);
  return Estimate(det.v, det.n);
}

double InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                     double dy) {
  Small const adx = Diff(ax, dx), ady = Diff(ay, dy);
  Small const bdx = Diff(bx, dx), bdy = Diff(by, dy);
  Small const cdx = Diff(cx, dx), cdy = Diff(cy, dy);
  Small const bc = CrossTerm(bdx, cdy, cdx, bdy);
  Small const ca = CrossTerm(cdx, ady, adx, cdy);
  Small const ab = CrossTerm(adx, bdy, bdx, ady);
  auto lift = [](Small const& x, Small const& y) {
    Small xx, yy;
    Multiply(x.v, x.n, x.v, x.n, xx);
    Multiply(y.v, y.n, y.v, y.n, yy);
    xx.n = AddInPlace(xx.v, xx.n, yy.v, yy.n);
    return xx;
  };
  Small const alift = lift(adx, ady), blift = lift(bdx, bdy), clift = lift(cdx, cdy);
  Expansion det, term;
  Multiply(alift.v, alift.n, bc.v, bc.n, det);
  Multiply(blift.v, blift.n, ca.v, ca.n, term);
  det.n = AddInPlace(det.v, det.n, term.v, term.n);
  Multiply(clift.v, clift.n, ab.v, ab.n, term);
  det.n = AddInPlace(det.v, det.n, term.v, term.n);
  return Estimate(det.v, det.n);
}

double Orient3dExact(double const* a, double const* b, double const* c, double const* d) {
  Small const adx = Diff(a[0], d[0]), ady = Diff(a[1], d[1]), adz = Diff(a[2], d[2]);
  Small const bdx = Diff(b[0], d[0]), bdy = Diff(b[1], d[1]), bdz = Diff(b[2], d[2]);
  Small const cdx = Diff(c[0], d[0]), cdy = Diff(c[1], d[1]), cdz = Diff(c[2], d[2]);
  Small const bc = CrossTerm(bdx, cdy, cdx, bdy);
  Small const ca = CrossTerm(cdx, ady, adx, cdy);
  Small const ab = CrossTerm(adx, bdy, bdx, ady);
  Expansion det, term;
  Multiply(bc.v, bc.n, adz.v, adz.n, det);
  Multiply(ca.v, ca.n, bdz.v, bdz.n, term);
  det.n = AddInPlace(det.v, det.n, term.v, term.n);
  Multiply(ab.v, ab.n, cdz.v, cdz.n, term);
  det.n = AddInPlace(det.v, det.n, term.v, term.n);
  return Estimate(det.v, det.n);
}

}  // namespace orv::detail
