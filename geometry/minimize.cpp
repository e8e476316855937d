// Grid search with parabolic refinement, direction sets (after Powell) and Polak-Ribiere
// conjugate gradients.
#include <orv/geometry/minimize.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/tary.h>
#include <orv/geometry/numeric.h>

#include <cfloat>
#include <cmath>

namespace orv {
namespace minimum_private {

namespace {

char const kNoConvergence[] = "WARNING: NO CONVERGENCE!";
char const kIncreased[] = "minimum increased!!!";

// Direction-set searches stop once a line value falls below this.
constexpr double kTinyValue = 1e-16;
// The best value a direction-set search starts from.
constexpr double kStartBest = 1e10;
// The factor by which the direction-set step shrinks when the last move was short.
constexpr double kStepShrink = 0.98;

void LogLine(char const* text) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << text << "\r\n";
  unlock_log(entry);
}

// True when the edge-following grid has reached its end: the step is below the tolerance, or
// the interval cannot shrink any further (a tolerance of 0 or less, or a non-finite interval),
// which would otherwise repeat the same grid forever.
bool EdgeReached(double step, double tol) { return step < tol || !(step > 0.0); }

}  // namespace

double Minimum(FunctionRef<double(double)> f, int n, double& x, double& h, double tol,
               int maxIter) {
  if (n < 4) return f(x);
  if (n % 2 == 0) ++n;
  TAry<double> values(n, true);
  double* v = values.data;
  double lo = x - h;
  double hi = x + h;
  v[0] = f(lo);
  v[n - 1] = f(hi);
  double fmin = DBL_MAX;  // kept across the edge-following passes
  int at = -1;
  double step;
  for (;;) {
    step = (hi - lo) / (n - 1);
    for (int i = 1; i < n - 1; ++i) v[i] = f(lo + i * step);
    for (int i = 0; i < n; ++i) {
      if (v[i] <= fmin) {  // the last of equal minima wins
        fmin = v[i];
        at = i;
      }
    }
    // Only possible on the first pass: later passes keep the previous minimum at an end.
    if (at < 0) return v[(n - 1) / 2];
    x = lo + at * step;
    if (at == 0) {
      if (EdgeReached(step, tol)) {
        LogLine("minimum at left edge");
        return fmin;
      }
      hi = lo + step;
      v[n - 1] = v[1];
    } else if (at == n - 1) {
      if (EdgeReached(step, tol)) {
        LogLine("minimum at right edge");
        return fmin;
      }
      lo = hi - step;
      v[0] = v[n - 2];
    } else {
      break;
    }
  }

  double a = x - step, b = x, c = x + step;
  double fa = v[at - 1], fb = v[at], fc = v[at + 1];
  for (int left = maxIter;; --left) {
    double const da = a - b;
    double const dc = c - b;
    double const P = (fa - fb) * dc;
    double const Q = (fc - fb) * da;
    double const u = P == Q ? b : b + (da - (dc - da) * P / (Q - P)) / 2;  // parabola's vertex
    x = u;
    double const fu = f(u);
    if (fu == 0.0) return 0.0;
    h = std::fabs(b - u);
    if (h < tol) return fu;
    // A budget below 0 counts as 0, so the count always ends.
    if (left <= 0) return fu;
    if (fu < fb) {
      if (b < u) {
        a = b, fa = fb;
      } else {
        c = b, fc = fb;
      }
      b = u, fb = fu;
    } else if (b < u) {
      c = u, fc = fu;
    } else {
      a = u, fa = fu;
    }
  }
}

namespace {

// The direction-set search shared by the two- and three-variable minimisers: a line search
// along each direction in turn, then the move of the whole round becomes the last direction and
// Turn rebuilds the others perpendicular to it.
template <class P, int N, class Turn>
double DirectionSetSearch(FunctionRef<double(P const&)> f, int n, P& x, double& h, double tol,
                          int maxIter, P (&dir)[N], Turn turn) {
  if (maxIter < 1) {
    LogLine(kNoConvergence);
    return f(x);
  }
  double s = h;
  double best = kStartBest;
  double fl = 0.0;
  for (int iter = 0; iter < maxIter; ++iter) {
    P const x0 = x;
    for (P const& d : dir) {
      double t = 0.0, halfWidth = s;
      fl =
          Minimum([&f, &x, &d](double tt) { return f(x + d * tt); }, n, t, halfWidth, tol, maxIter);
      if (fl <= best) {
        best = fl;
        x = x + d * t;
      } else {
        LogLine(kIncreased);
      }
      if (fl < kTinyValue) return fl;
    }
    P const m = x - x0;
    double const L = m.Length();
    s = L <= kStepShrink * s ? kStepShrink * s : L;
    if (L < tol) return fl;
    // A zero move (possible only with tol <= 0) has no direction to turn to (the frame would be
    // 0/0): keep the directions instead.
    if (L > 0.0) turn(dir, m, L);
  }
  LogLine(kNoConvergence);
  return fl;
}

}  // namespace

double Minimum2(FunctionRef<double(DPoint const&)> f, int n, DPoint& x, double& h, double tol,
                int maxIter) {
  DPoint dir[2] = {DPoint(0, 1), DPoint(1, 0)};
  return DirectionSetSearch(f, n, x, h, tol, maxIter, dir,
                            [](DPoint(&d)[2], DPoint const& m, double L) {
                              DPoint const u = m * (1.0 / GuardD(L));
                              d[1] = u;
                              d[0] = u.Perp();
                            });
}

double Minimum3(FunctionRef<double(DVector const&)> f, int n, DVector& x, double& h, double tol,
                int maxIter) {
  DVector dir[3] = {DVector(0, 0, 1), DVector(0, 1, 0), DVector(1, 0, 0)};
  return DirectionSetSearch(f, n, x, h, tol, maxIter, dir,
                            [](DVector(&d)[3], DVector const& m, double L) {
                              DVector const u = m / L;
                              DVector d1 = d[1] - u * d[1].Dot(u);
                              d1 *= UnitScale(d1.Sqr());
                              d[0] = d1.Cross(u);
                              d[1] = d1;
                              d[2] = u;
                            });
}

double Minimum3Grad(FunctionRef<double(DVector const&)> f,
                    FunctionRef<DVector(DVector const&)> grad, int n, DVector& x, double& h,
                    double tol, int maxIter) {
  double const fstart = f(x);
  DVector g = grad(x);
  double const glen = g.Length();
  if (glen == 0.0) return fstart;
  if (maxIter < 1) {
    LogLine(kNoConvergence);
    return fstart;
  }
  double const s = h / glen;
  // The line search is symmetric about t = 0, so the first direction may be g itself.
  DVector d = g;
  DVector r = -g;
  DVector D = -g;
  double fp = fstart;
  double fr = fstart;
  for (int iter = 0; iter < maxIter; ++iter) {
    double t = 0.0, halfWidth = s;
    fr = Minimum([&f, &x, &d](double tt) { return f(x + d * tt); }, n, t, halfWidth, tol, maxIter);
    if (2.0 * std::fabs(fr - fp) < tol * (std::fabs(fr) + std::fabs(fp) + fstart)) return fr;
    fp = fr;
    x = x + d * t;
    double const rr = r.Sqr();
    if (rr < tol * tol) return fr;
    g = grad(x);
    // A stationary point: the update below would divide 0 by 0 on the next step.
    if (g.Sqr() == 0.0) return fr;
    double const gamma = (r + g).Dot(g) / rr;
    r = -g;
    D = r + D * gamma;
    d = D;
  }
  LogLine(kNoConvergence);
  return fr;
}

}  // namespace minimum_private
}  // namespace orv
