// Special functions, correlations, the chi-square test and the quicksorts.
//
// Incomplete beta and gamma: the continued fractions are evaluated by the modified Lentz method;
// log-gamma is the Lanczos approximation; erfc is a Chebyshev fit of t e^(-z^2) in
// t = 1 / (1 + z/2).
#include <orv/geometry/stats.h>

#include <orv/core/sort.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

using orv::TAry;

namespace {

constexpr double kEps = 3e-7;     // relative accuracy of the series and continued fractions
constexpr double kFpMin = 1e-30;  // keeps the Lentz denominators away from 0
constexpr int kMaxIter = 100;     // steps of each series or continued fraction

// The continued fraction of I_x(a, b) (times a B(a, b) / (x^a (1-x)^b)), by the modified Lentz
// method: each iteration takes one even and one odd partial numerator.
double BetaFraction(double a, double b, double x) {
  double const qab = a + b;
  double const qap = a + 1.0;
  double const qam = a - 1.0;
  auto guard = [](double v) { return std::fabs(v) < kFpMin ? kFpMin : v; };
  double c = 1.0;
  double d = 1.0 / guard(1.0 - qab * x / qap);
  double h = d;
  for (int m = 1; m <= kMaxIter; ++m) {
    double const m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 / guard(1.0 + aa * d);
    c = guard(1.0 + aa / c);
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 / guard(1.0 + aa * d);
    c = guard(1.0 + aa / c);
    double const del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  return h;
}

// e^(-x) x^a / Gamma(a): the common factor of P(a, x) and Q(a, x).
double GammaPrefactor(double a, double x) { return std::exp(-x + a * std::log(x) - gammln(a)); }

// Q(a, x) = 1 - P(a, x) from the series of P; NaN when the series does not converge.
double GammaQBySeries(double a, double x) {
  if (x <= 0.0) return 1.0;
  double ap = a;
  double del = 1.0 / a;
  double sum = del;
  for (int k = 1; k <= kMaxIter; ++k) {
    ap += 1.0;
    del *= x / ap;
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * kEps) return 1.0 - sum * GammaPrefactor(a, x);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// Q(a, x) from its continued fraction (modified Lentz), the running terms held as floats.
double GammaQByFraction(double a, double x) {
  double const pre = GammaPrefactor(a, x);
  // Far in the tail the float terms would overflow to inf * 0.
  if (pre == 0.0) return 0.0;
  float const fpmin = static_cast<float>(kFpMin);
  auto guard = [fpmin](float v) { return std::fabs(v) < fpmin ? fpmin : v; };
  float b = static_cast<float>(x + 1.0 - a);
  float c = 1.0f / fpmin;
  float d = 1.0f / b;
  float h = d;
  for (int i = 1; i <= kMaxIter; ++i) {
    float const an = static_cast<float>(-i * (i - a));
    b += 2.0f;
    d = 1.0f / guard(an * d + b);
    c = guard(b + an / c);
    float const del = d * c;
    h *= del;
    if (std::fabs(del - 1.0f) < kEps) break;
  }
  return pre * h;
}

// The Student-t significance of a coefficient r with df degrees of freedom, given
// fac = (1 + r)(1 - r) (with whatever guard the caller adds); fac > 0.
double StudentSignificance(double r, double df, double fac) {
  double const t = r * std::sqrt(df / fac);
  return betai(0.5 * df, 0.5, df / (df + t * t));
}

// Replaces the sorted values by their ranks 1 .. n, tied values by the mean of their ranks;
// returns the sum of t^3 - t over the groups of t tied values.
double RankSorted(TAry<double>& w) {
  double ties = 0.0;
  int const n = w.count;
  for (int j = 0; j < n;) {
    int k = j + 1;
    while (k < n && w.data[k] == w.data[j]) ++k;
    double const rank = 0.5 * (double(j) + 1.0 + double(k));
    for (int i = j; i < k; ++i) w.data[i] = rank;
    double const t = double(k - j);
    ties += t * t * t - t;
    j = k;
  }
  return ties;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Payload type of the sort without companion.
struct NoCompanion {};

// The quicksort on a[0 .. n-1] with companion b: straight insertion for parts of fewer than 8
// elements, otherwise a median-of-three pivot, a partition, the larger part put on the stack and
// the smaller one sorted first. With the smaller part first the stack never holds more than
// log2(n) < 32 parts, so its size of 64 cannot overflow.
template <class P>
void QuickSortWithCompanion(float* a, P* b, int n) {
  constexpr bool kHasCompanion = !std::is_same_v<P, NoCompanion>;
  constexpr int kInsertionBelow = 8;
  auto swap = [&](int i, int j) {
    std::swap(a[i], a[j]);
    if constexpr (kHasCompanion) std::swap(b[i], b[j]);
  };
  struct Part {
    int l, r;
  };
  Part stack[64];
  int top = 0;
  int l = 0;
  int r = n - 1;
  for (;;) {
    if (r - l + 1 < kInsertionBelow) {
      for (int j = l + 1; j <= r; ++j) {
        float const v = a[j];
        [[maybe_unused]] P pv{};
        if constexpr (kHasCompanion) pv = b[j];
        int i = j - 1;
        for (; i >= l && a[i] > v; --i) {
          a[i + 1] = a[i];
          if constexpr (kHasCompanion) b[i + 1] = b[i];
        }
        a[i + 1] = v;
        if constexpr (kHasCompanion) b[i + 1] = pv;
      }
      if (top == 0) return;
      --top;
      l = stack[top].l;
      r = stack[top].r;
      continue;
    }
    // Median of a[l], a[mid], a[r] into a[l + 1], with a[l] <= a[l + 1] <= a[r] as sentinels
    // for the two scans.
    swap(l + (r - l) / 2, l + 1);
    if (a[l] > a[r]) swap(l, r);
    if (a[l + 1] > a[r]) swap(l + 1, r);
    if (a[l] > a[l + 1]) swap(l, l + 1);
    int i = l + 1;
    int j = r;
    float const pivot = a[l + 1];
    [[maybe_unused]] P pivotCompanion{};
    if constexpr (kHasCompanion) pivotCompanion = b[l + 1];
    for (;;) {
      do ++i;
      while (a[i] < pivot);
      do --j;
      while (a[j] > pivot);
      if (j < i) break;
      swap(i, j);
    }
    a[l + 1] = a[j];
    a[j] = pivot;
    if constexpr (kHasCompanion) {
      b[l + 1] = b[j];
      b[j] = pivotCompanion;
    }
    // [i, r] and [l, j - 1] remain.
    if (r - i + 1 >= j - l) {
      stack[top++] = Part{i, r};
      r = j - 1;
    } else {
      stack[top++] = Part{l, j - 1};
      l = i;
    }
  }
}

}  // namespace

double gammln(double x) {
  // Lanczos with gamma = 5: Gamma(x) = (x + 5.5)^(x + 0.5) e^-(x + 5.5) sqrt(2 pi)
  // (c0 + sum c_k / (x + k)) / x, k = 1 .. 6.
  static constexpr double kCoef[6] = {76.18009172947146,     -86.50532032941677,
                                      24.01409824083091,     -1.231739572450155,
                                      0.1208650973866179e-2, -0.5395239384953e-5};
  double const tmp = x + 5.5;
  double series = 1.000000000190015;
  double y = x;
  for (double c : kCoef) series += c / ++y;
  return (x + 0.5) * std::log(tmp) - tmp + std::log(2.5066282746310005 * series / x);
}

double betai(double a, double b, double x) {
  double const pre = x == 0.0 || x == 1.0 ? 0.0
                                          : std::exp(gammln(a + b) - gammln(a) - gammln(b) +
                                                     a * std::log(x) + b * std::log(1.0 - x));
  // The fraction converges fast below the mean (a + 1) / (a + b + 2); above it use the symmetry
  // I_x(a, b) = 1 - I_(1-x)(b, a).
  if (x < (a + 1.0) / (a + b + 2.0)) return pre * BetaFraction(a, b, x) / a;
  return 1.0 - pre * BetaFraction(b, a, 1.0 - x) / b;
}

double gammq(double a, double x) {
  return x < a + 1.0 ? GammaQBySeries(a, x) : GammaQByFraction(a, x);
}

float erfcc(float x) {
  static constexpr double kFit[10] = {-1.26551223, 1.00002368, 0.37409196,  0.09678418,
                                      -0.18628806, 0.27886807, -1.13520398, 1.48851587,
                                      -0.82215223, 0.17087277};
  double const z = std::fabs(double(x));
  double const t = 1.0 / (1.0 + 0.5 * z);
  double poly = kFit[9];
  for (int k = 8; k >= 0; --k) poly = kFit[k] + t * poly;
  double const ans = t * std::exp(-z * z + poly);
  return static_cast<float>(x >= 0.0f ? ans : 2.0 - ans);
}

float significance(float r, int n) {
  // One or two pairs always fit a line exactly: no evidence, not perfect significance.
  if (n < 3) return 1.0f;
  double const rr = r;
  double const fac = (1.0 + rr) * (1.0 - rr + 1e-20);
  // |r| = 1, or a coefficient pushed past 1 by rounding: a perfect correlation.
  if (fac <= 0.0) return 0.0f;
  return static_cast<float>(StudentSignificance(rr, double(n) - 2.0, fac));
}

float linearCorrelation(TAry<float>& x, TAry<float>& y, float* prob) {
  int const n = x.count;
  ORV_ASSERT(y.count >= n);
  if (n == 0) {
    if (prob) *prob = 1.0f;
    return 0.0f;
  }
  float sx = 0.0f, sy = 0.0f;
  for (int i = 0; i < n; ++i) {
    sx += x.data[i];
    sy += y.data[i];
  }
  float const fn = static_cast<float>(n);
  float const mx = sx / fn;
  float const my = sy / fn;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  for (int i = 0; i < n; ++i) {
    float const dx = x.data[i] - mx;
    float const dy = y.data[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  float const r = (sxy / fn) / (std::sqrt((sxx / fn) * (syy / fn)) + 1e-20f);
  if (prob) *prob = significance(r, n);
  return r;
}

float linearCorrelation(TAry<float>& x, TAry<float>& y, bool zeroMeanX, bool zeroMeanY) {
  int const n = x.count;
  ORV_ASSERT(y.count >= n);
  if (n == 0) return 0.0f;
  double mx = 0.0, my = 0.0;
  if (!zeroMeanX) {
    for (int i = 0; i < n; ++i) mx += x.data[i];
    mx /= n;
  }
  if (!zeroMeanY) {
    for (int i = 0; i < n; ++i) my += y.data[i];
    my /= n;
  }
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int i = 0; i < n; ++i) {
    double const dx = x.data[i] - mx;
    double const dy = y.data[i] - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  return static_cast<float>((sxy / n) / (std::sqrt((sxx / n) * (syy / n)) + 1e-20));
}

float spear(TAry<float>& x, TAry<float>& y, float* prob) {
  int const n = x.count;
  ORV_ASSERT(y.count >= n);
  // Copies in double: exact ranks (means of tied positions) at any size.
  TAry<double> wx(n, true), wy(n, true);
  for (int i = 0; i < n; ++i) {
    wx.data[i] = x.data[i];
    wy.data[i] = y.data[i];
  }
  orv::CoSort(wx, wy);
  double const sf = RankSorted(wx);
  orv::CoSort(wy, wx);
  double const sg = RankSorted(wy);
  double d = 0.0;
  for (int j = 0; j < n; ++j) {
    double const diff = wx.data[j] - wy.data[j];
    d += diff * diff;
  }
  double const e = double(n) * double(n) * double(n) - double(n);
  double const rs =
      (1.0 - (6.0 / e) * (d + (sf + sg) / 12.0)) / std::sqrt((1.0 - sf / e) * (1.0 - sg / e));
  if (prob) {
    double const fac = (1.0 + rs) * (1.0 - rs);
    if (n < 3)
      *prob = 1.0f;  // as significance: too few pairs for any evidence
    else if (fac <= 0.0)
      *prob = 0.0f;
    else
      *prob = static_cast<float>(StudentSignificance(rs, double(n) - 2.0, fac));
  }
  return static_cast<float>(rs);
}

float signCorrelation(TAry<int>& a, TAry<int>& b) {
  int const n = a.count;
  if (n == 0 || n != b.count) return FLT_MAX;
  int64_t pos = 0, neg = 0, z0 = 0, z1 = 0;
  for (int i = 0; i < n; ++i) {
    int const sa = Sign(a.data[i]);
    int const sb = Sign(b.data[i]);
    if (sa == 0 && sb == 0)
      ++z0;
    else if (sa == 0 || sb == 0)
      ++z1;
    else if (sa != sb)
      ++neg;
    else
      ++pos;
  }
  int64_t const s1 = 2 * (pos - neg) - z1 + z0;
  int64_t const s2 = 2 * (neg - pos) - z1 + z0;
  double const N = 2.0 * n;
  if (s1 > s2) return s1 >= 0 ? static_cast<float>(double(s1) / N) : 0.0f;
  return s2 >= 0 ? 0.0f - static_cast<float>(double(s2) / N) : 0.0f;
}

void chstwo(TAry<float>& bins1, TAry<float>& bins2, int knstrn, float& df, float& chsq,
            float& prob) {
  int const n = bins1.count;
  ORV_ASSERT(bins2.count >= n);
  float freedom = static_cast<float>(int64_t{n} - knstrn);
  float sum = 0.0f;
  for (int j = 0; j < n; ++j) {
    float const b1 = bins1.data[j];
    float const b2 = bins2.data[j];
    if (b1 == 0.0f && b2 == 0.0f) {
      freedom -= 1.0f;
    } else {
      float const t = b1 - b2;
      sum += t * t / (b1 + b2);
    }
  }
  df = freedom;
  chsq = sum;
  prob = static_cast<float>(gammq(0.5 * double(freedom), 0.5 * double(sum)));
}

void sort(TAry<float>& a) {
  QuickSortWithCompanion(a.data, static_cast<NoCompanion*>(nullptr), a.count);
}

void sort2(TAry<float>& a, TAry<float>& b) {
  ORV_ASSERT(b.count >= a.count);
  QuickSortWithCompanion(a.data, b.data, a.count);
}

void sort2(TAry<float>& a, TAry<int>& b) {
  ORV_ASSERT(b.count >= a.count);
  QuickSortWithCompanion(a.data, b.data, a.count);
}
