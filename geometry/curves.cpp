// Douglas-Peucker thinning of sampled functions and polylines, and the four-point interpolatory
// subdivision (Dyn, Levin and Gregory) of closed polygons.
#include <orv/geometry/curves.h>

#include <orv/core/errorx.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace orv {

namespace {

// A run of samples or points on a work stack.
struct Run {
  int lo, hi;
};

Run Pop(TAry<Run>& stack) { return stack.data[--stack.count]; }

// Four-point subdivision weights.
constexpr float kOuterWeight = 0.0625f;  // 1/16 for the two outer neighbours (subtracted)
constexpr float kInnerWeight = 0.5625f;  // 9/16 for the edge's ends
// The thinning tolerance, squared, relative to the subdivision tolerance squared (0.2^2).
constexpr float kThinFactor = 0.04f;
// The refinement may grow a polygon to this many points, or to 8 times its input.
constexpr int64_t kSplineMinBudget = int64_t{1} << 22;

// One refinement pass of the closed polygon P into Q (emptied first): every edge whose squared
// length exceeds t2 gets the four-point point inserted after its first end. The knots (indices
// of the input vertices, increasing) move to their vertices' new places. Returns whether points
// were inserted. Throws once Q would exceed `budget` points.
bool SplineSubdivide(TAry<FPoint> const& P, TAry<FPoint>& Q, TAry<int>& knots, float t2,
                     int64_t budget) {
  int const m = P.count;
  FPoint const* p = P.data;
  Q.Flush();
  int next = 0;
  for (int i = 0; i < m; ++i) {
    if (next < knots.count && knots.data[next] == i) knots.data[next++] = Q.count;
    Q.Add(p[i]);
    FPoint const& a = p[i];
    FPoint const& b = p[i + 1 < m ? i + 1 : 0];
    double const dx = double(b.x) - a.x;
    double const dy = double(b.y) - a.y;
    if (dx * dx + dy * dy > t2) {
      if (Q.count >= budget) throw ErrorX("Spline: tolerance too small for the polygon");
      FPoint const& before = p[i > 0 ? i - 1 : m - 1];
      FPoint const& after = p[(i + 2) % m];
      Q.Add(FPoint(static_cast<float>(kInnerWeight * (double(a.x) + b.x) -
                                      kOuterWeight * (double(before.x) + after.x)),
                   static_cast<float>(kInnerWeight * (double(a.y) + b.y) -
                                      kOuterWeight * (double(before.y) + after.y))));
    }
  }
  return Q.count > m;
}

// Thins the points P[0 .. n-1]: writes P[0] and the inner points kept, never P[n-1]. A run is
// split at the point farthest from its chord (the highest index among equal distances) unless
// every inner point's squared distance is below s2. Iterative with an explicit stack, so that
// long runs cannot exhaust the call stack; the left part of a split is finished first.
void SplineSimplify(FPoint const* P, int n, float s2, TAry<FPoint>& dest, TAry<Run>& stack) {
  stack.Flush();
  stack.Add(Run{0, n - 1});
  while (stack.count > 0) {
    Run const r = Pop(stack);
    int const a = r.lo;
    int const b = r.hi;
    if (b - a + 1 < 3) {
      dest.Add(P[a]);
      continue;
    }
    double ux = double(P[b].x) - P[a].x;
    double uy = double(P[b].y) - P[a].y;
    double const inv = 1.0 / (std::sqrt(ux * ux + uy * uy) + FLT_MIN);
    ux *= inv;
    uy *= inv;
    auto distSqr = [&](int j) {
      double const dx = double(P[j].x) - P[a].x;
      double const dy = double(P[j].y) - P[a].y;
      double const along = ux * dx + uy * dy;
      return dx * dx + dy * dy - along * along;
    };
    int k = b - 1;
    double best = distSqr(k);
    for (int j = b - 2; j > a; --j) {
      double const d = distSqr(j);
      if (d > best) best = d, k = j;
    }
    if (best < s2) {
      dest.Add(P[a]);
      continue;
    }
    stack.Add(Run{k, b});
    stack.Add(Run{a, k});
  }
}

}  // namespace

void arrsimp(TAry<float>& in, TAry<float>& vals, TAry<int>& idx, float tol) {
  int const n = in.count;
  if (!(tol > 0.0f)) {
    vals = in;
    idx.SetSize(n);
    for (int i = 0; i < n; ++i) idx.data[i] = i;
    return;
  }
  if (n == 0) return;
  vals.Add(in.data[0]);
  idx.Add(0);
  if (n == 1) return;
  TAry<Run> stack;
  stack.Add(Run{0, n});  // half-open [lo, hi)
  while (stack.count > 0) {
    Run const r = Pop(stack);
    int const lo = r.lo;
    int const hi = r.hi;
    double const y0 = in.data[lo];
    double const slope = (double(in.data[hi - 1]) - y0) / (hi - 1 - lo);
    double best = 0.0;
    int k = -1;
    for (int i = lo + 1; i < hi - 1; ++i) {
      double const dev = std::fabs(in.data[i] - (y0 + (i - lo) * slope));
      if (dev > best) best = dev, k = i;
    }
    if (best <= tol) {
      vals.Add(in.data[hi - 1]);
      idx.Add(hi - 1);
    } else {
      stack.Add(Run{k, hi});
      stack.Add(Run{lo, k + 1});  // popped first: the samples come out in index order
    }
  }
}

void Spline(TAry<FPoint>& in, TAry<FPoint>& out, float tol) {
  int const n = in.count;
  if (n < 4) {
    out = in;
    return;
  }
  float const t2 = tol * tol;
  TAry<FPoint> A(in);  // copied before out is touched: in may be out
  TAry<int> knots(n + 1);
  for (int i = 0; i < n; ++i) knots.Add(i);
  int64_t const budget = 8 * int64_t{n} > kSplineMinBudget ? 8 * int64_t{n} : kSplineMinBudget;
  try {
    // Alternate between the two arrays until a pass inserts nothing; A then holds the result.
    while (SplineSubdivide(A, out, knots, t2, budget) &&
           SplineSubdivide(out, A, knots, t2, budget)) {
    }
  } catch (...) {
    out.Flush();
    throw;
  }
  out.Flush();
  A.Add(A.data[0]);  // close the polygon for the last stretch
  knots.Add(A.count - 1);
  float const s2 = t2 * kThinFactor;
  TAry<Run> stack;
  for (int j = 0; j < n; ++j) {
    int const from = knots.data[j];
    SplineSimplify(A.data + from, knots.data[j + 1] - from + 1, s2, out, stack);
  }
}

}  // namespace orv
