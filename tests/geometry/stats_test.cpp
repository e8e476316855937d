#include <orv/geometry/stats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "support/arrays.h"

namespace {

using orv::TAry;

using orv::test::Ary;
using orv::test::Vec;

TEST(SpecialFunctions, LogGammaMatchesLgamma) {
  for (double x : {0.05, 0.5, 1.0, 1.5, 2.0, 3.7, 10.0, 50.5, 171.0, 1000.0, 1e5}) {
    SCOPED_TRACE(x);
    double const want = std::lgamma(x);
    EXPECT_NEAR(gammln(x), want, 2e-10 + 1e-14 * std::fabs(want));
  }
  // Known values: ln Gamma(1/2) = ln sqrt(pi), ln Gamma(5) = ln 24.
  EXPECT_NEAR(gammln(0.5), 0.5723649429247001, 2e-10);
  EXPECT_NEAR(gammln(5.0), std::log(24.0), 2e-10);
}

TEST(SpecialFunctions, ErfccMatchesErfc) {
  EXPECT_NEAR(erfcc(0.0f), 1.0f, 1.2e-7f);
  for (float x = -4.0f; x <= 9.0f; x += 0.0625f) {
    SCOPED_TRACE(x);
    double const want = std::erfc(double(x));
    // The fit's 1.2e-7 plus the rounding to float.
    EXPECT_NEAR(erfcc(x), want, 1.9e-7 * want);
  }
  EXPECT_EQ(erfcc(-1.5f), static_cast<float>(2.0 - double(erfcc(1.5f))));
}

TEST(SpecialFunctions, IncompleteGamma) {
  // Q(1, x) = e^-x on both sides of x = a + 1, where the series hands over to the fraction.
  for (double x : {0.0, 0.1, 0.5, 1.0, 1.9, 2.0, 2.5, 5.0, 10.0, 20.0, 50.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(gammq(1.0, x), std::exp(-x), 1e-7);
  }
  // Q(1/2, x) = erfc(sqrt(x)).
  for (double x : {0.01, 0.3, 1.0, 1.4, 3.0, 8.0}) {
    SCOPED_TRACE(x);
    double const want = std::erfc(std::sqrt(x));
    EXPECT_NEAR(gammq(0.5, x), want, 1e-6 * want);
  }
  // Upper 5% points of the chi-square table: Q(df/2, chi2/2) = 0.05.
  EXPECT_NEAR(gammq(0.5, 3.841 / 2), 0.05, 1e-4);
  EXPECT_NEAR(gammq(5.0, 18.307 / 2), 0.05, 1e-4);
  EXPECT_NEAR(gammq(15.0, 43.773 / 2), 0.05, 1e-4);
  EXPECT_EQ(gammq(3.0, 0.0), 1.0);
  EXPECT_EQ(gammq(3.0, -1.0), 1.0);
  EXPECT_EQ(gammq(2.0, 1e300), 0.0);
  // Large a with x just below a + 1: the series needs far more than 100 terms.
  EXPECT_TRUE(std::isnan(gammq(1000.0, 999.0)));
}

TEST(SpecialFunctions, IncompleteBeta) {
  for (double x : {0.0, 0.05, 0.3, 0.5, 0.77, 0.99, 1.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(betai(1.0, 1.0, x), x, 1e-7);
    EXPECT_NEAR(betai(3.0, 1.0, x), x * x * x, 1e-7);
    EXPECT_NEAR(betai(1.0, 4.0, x), 1.0 - std::pow(1.0 - x, 4.0), 1e-7);
    EXPECT_NEAR(betai(2.5, 7.0, x), 1.0 - betai(7.0, 2.5, 1.0 - x), 1e-7);
  }
  EXPECT_NEAR(betai(6.5, 6.5, 0.5), 0.5, 1e-7);
  EXPECT_EQ(betai(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(betai(2.0, 3.0, 1.0), 1.0);
  // Two-sided Student t table: t = 2.228 with 10 degrees of freedom is the 5% point.
  EXPECT_NEAR(betai(5.0, 0.5, 10.0 / (10.0 + 2.228 * 2.228)), 0.05, 2e-4);
}

TEST(Significance, Table) {
  struct Case {
    float r;
    int n;
    float want, tol;
  };
  // t = 2.228 at df = 10 is r = t / sqrt(df + t^2).
  float const r05 = float(2.228 / std::sqrt(10.0 + 2.228 * 2.228));
  Case const cases[] = {
      {0.0f, 10, 1.0f, 1e-6f},
      {r05, 12, 0.05f, 2e-4f},
      {-r05, 12, 0.05f, 2e-4f},
      {1.0f, 10, 0.0f, 1e-12f},
      {-1.0f, 10, 0.0f, 0.0f},
      {1.0000001f, 10, 0.0f, 0.0f},
      // One or two pairs carry no evidence: 1, not a perfect 0.
      {0.5f, 2, 1.0f, 0.0f},
      {1.0f, 1, 1.0f, 0.0f},
      {0.0f, 0, 1.0f, 0.0f},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "r " << c.r << " n " << c.n);
    EXPECT_NEAR(significance(c.r, c.n), c.want, c.tol);
  }
}

TEST(LinearCorrelation, SinglePrecisionWithProbability) {
  auto x = Ary<float>({1, 2, 3, 4}), y = Ary<float>({2, 4, 6, 8});
  float prob = -1.0f;
  EXPECT_NEAR(linearCorrelation(x, y, &prob), 1.0f, 1e-6f);
  EXPECT_NEAR(prob, 0.0f, 1e-6f);

  auto yr = Ary<float>({8, 6, 4, 2});
  EXPECT_NEAR(linearCorrelation(x, yr, &prob), -1.0f, 1e-6f);
  EXPECT_NEAR(prob, 0.0f, 1e-6f);

  TAry<float> empty;
  prob = -1.0f;
  EXPECT_EQ(linearCorrelation(empty, empty, &prob), 0.0f);
  EXPECT_EQ(prob, 1.0f);

  // Two points always lie on a line: no evidence.
  auto x2 = Ary<float>({1, 2}), y2 = Ary<float>({1, 2});
  prob = -1.0f;
  EXPECT_NEAR(linearCorrelation(x2, y2, &prob), 1.0f, 1e-6f);
  EXPECT_EQ(prob, 1.0f);

  // A textbook case: r = 0.8 exactly for these five pairs.
  auto a = Ary<float>({1, 2, 3, 4, 5}), b = Ary<float>({2, 1, 4, 3, 5});
  EXPECT_NEAR(linearCorrelation(a, b, nullptr), 0.8f, 1e-6f);
  EXPECT_NEAR(linearCorrelation(a, b, &prob), 0.8f, 1e-6f);
  EXPECT_NEAR(prob, significance(0.8f, 5), 1e-6f);
}

TEST(LinearCorrelation, DoublePrecisionZeroMeanFlags) {
  auto x = Ary<float>({1, 2, 3}), y = Ary<float>({3, 2, 1});
  EXPECT_NEAR(linearCorrelation(x, y, false, false), -1.0f, 1e-6f);
  // Both means taken as 0: the cosine between (1, 2, 3) and (3, 2, 1) is 10 / 14.
  EXPECT_NEAR(linearCorrelation(x, y, true, true), 10.0f / 14.0f, 1e-6f);
  // Only x uncentred: (1, 2, 3) against (1, 0, -1).
  double const cosXc = -2.0 / std::sqrt(14.0 * 2.0);
  EXPECT_NEAR(linearCorrelation(x, y, true, false), float(cosXc), 1e-6f);
  TAry<float> empty;
  EXPECT_EQ(linearCorrelation(empty, empty, true, false), 0.0f);
}

// Pearson's r of the mid-ranks: what Spearman's r_s with tie corrections equals.
double RankPearson(std::vector<float> const& x, std::vector<float> const& y) {
  auto ranks = [](std::vector<float> const& v) {
    std::map<float, std::pair<int, int>> seen;  // value -> (count below, count equal)
    for (float a : v) seen[a].second++;
    int below = 0;
    for (auto& e : seen) {
      e.second.first = below;
      below += e.second.second;
    }
    std::vector<double> r;
    for (float a : v) {
      auto const& e = seen[a];
      r.push_back(e.first + (e.second + 1) / 2.0);
    }
    return r;
  };
  std::vector<double> rx = ranks(x), ry = ranks(y);
  double n = double(x.size()), mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += rx[i], my += ry[i];
  mx /= n, my /= n;
  double sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (rx[i] - mx) * (rx[i] - mx);
    syy += (ry[i] - my) * (ry[i] - my);
    sxy += (rx[i] - mx) * (ry[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

TEST(Spear, PerfectOrderAndReversal) {
  auto x = Ary<float>({1, 2, 3, 4, 5}), y = Ary<float>({5, 6, 7, 8, 9});
  float prob = -1.0f;
  EXPECT_EQ(spear(x, y, &prob), 1.0f);
  EXPECT_EQ(prob, 0.0f);
  auto yr = Ary<float>({9, 8, 7, 6, 5});
  EXPECT_EQ(spear(x, yr, &prob), -1.0f);
  EXPECT_EQ(prob, 0.0f);
  // The inputs are not changed.
  EXPECT_EQ(Vec(x), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Vec(yr), (std::vector<float>{9, 8, 7, 6, 5}));
}

TEST(Spear, TiesEqualPearsonOfMidRanks) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> small(0, 6);  // many ties
  for (int n : {3, 5, 19, 20, 21, 64, 300}) {
    SCOPED_TRACE(n);
    std::vector<float> xs, ys;
    for (int i = 0; i < n; ++i) {
      xs.push_back(float(small(rng)));
      ys.push_back(float(small(rng)) + 0.5f * xs.back());
    }
    auto x = Ary(xs), y = Ary(ys);
    float prob = -1.0f;
    double const want = RankPearson(xs, ys);
    float const rs = spear(x, y, &prob);
    EXPECT_NEAR(rs, want, 1e-6);
    double const df = n - 2.0;
    double const t = want * std::sqrt(df / ((1 + want) * (1 - want)));
    EXPECT_NEAR(prob, betai(df / 2, 0.5, df / (df + t * t)), 1e-5);
    EXPECT_EQ(Vec(x), xs);
  }
}

TEST(Spear, TooFewPairs) {
  auto x = Ary<float>({1, 2}), y = Ary<float>({2, 1});
  float prob = -1.0f;
  EXPECT_EQ(spear(x, y, &prob), -1.0f);
  EXPECT_EQ(prob, 1.0f);
}

TEST(SignCorrelation, Table) {
  struct Case {
    std::vector<int> a, b;
    float want;
  };
  Case const cases[] = {
      {{1, -2, 0, 3}, {4, -1, 0, 2}, 0.875f},  // pos 3, z0 1: (2*3 + 1) / 8
      {{1, 2}, {-1, -2}, -1.0f},               // all opposite
      {{5, 7, -1}, {1, 9, -3}, 1.0f},          // all alike
      {{0, 3}, {2, 0}, 0.0f},                  // only single zeros: both totals -2
      {{1, -1}, {1, 1}, 0.0f},                 // one alike, one opposite: tie at 0
      {{0, 0}, {0, 0}, -0.5f},                 // a tie goes to the second total: -2 / 4
      {{1, 2, 3}, {0, 0, 5}, 0.0f},            // s1 = 2 - 2 = 0 > s2 = -4: 0 / 6
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " / " + testing::PrintToString(c.b));
    auto a = Ary(c.a), b = Ary(c.b);
    EXPECT_FLOAT_EQ(signCorrelation(a, b), c.want);
  }
  auto a = Ary<int>({1, 2, 3}), b = Ary<int>({1, 2});
  EXPECT_EQ(signCorrelation(a, b), FLT_MAX);
  TAry<int> e1, e2;
  EXPECT_EQ(signCorrelation(e1, e2), FLT_MAX);
}

TEST(ChiSquare, TwoBinnedSets) {
  auto b1 = Ary<float>({1, 0, 3}), b2 = Ary<float>({1, 0, 5});
  float df = 0, chsq = 0, prob = 0;
  chstwo(b1, b2, 0, df, chsq, prob);
  EXPECT_EQ(df, 2.0f);  // the bin empty in both removes one
  EXPECT_EQ(chsq, 0.5f);
  EXPECT_NEAR(prob, 0.7788008f, 1e-6f);  // Q(1, 0.25) = e^-0.25

  chstwo(b1, b2, 1, df, chsq, prob);
  EXPECT_EQ(df, 1.0f);
  EXPECT_NEAR(prob, std::erfc(std::sqrt(0.25)), 1e-6);  // Q(1/2, 0.25)

  // Identical histograms: chi-square 0, probability 1.
  auto c1 = Ary<float>({4, 7, 2, 9}), c2 = Ary<float>({4, 7, 2, 9});
  chstwo(c1, c2, 1, df, chsq, prob);
  EXPECT_EQ(df, 3.0f);
  EXPECT_EQ(chsq, 0.0f);
  EXPECT_EQ(prob, 1.0f);
}

TEST(Sorts, SpecCase) {
  auto a = Ary<float>({3, 1, 2}), b = Ary<float>({30, 10, 20});
  sort2(a, b);
  EXPECT_EQ(Vec(a), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(Vec(b), (std::vector<float>{10, 20, 30}));
}

TEST(Sorts, AgreeWithStdSortOnEveryShape) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 7, 8, 9, 20, 100, 1000, 5000}) {
    for (int shape = 0; shape < 4; ++shape) {
      SCOPED_TRACE(testing::Message() << "n " << n << " shape " << shape);
      std::vector<float> keys(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        switch (shape) {
          case 0:
            keys[size_t(i)] = float(rng() % 1000);
            break;  // random
          case 1:
            keys[size_t(i)] = float(i);
            break;  // sorted
          case 2:
            keys[size_t(i)] = float(n - i);
            break;  // reversed
          default:
            keys[size_t(i)] = float(rng() % 3);
            break;  // mostly equal
        }
      }
      std::vector<float> want = keys;
      std::sort(want.begin(), want.end());

      auto a = Ary(keys);
      sort(a);
      EXPECT_EQ(Vec(a), want);

      // The companions travel with their keys: each (key, id) pair survives.
      std::vector<int> ids(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) ids[size_t(i)] = i;
      auto k2 = Ary(keys);
      auto c2 = Ary(ids);
      sort2(k2, c2);
      EXPECT_EQ(Vec(k2), want);
      std::vector<int> seen = Vec(c2);
      for (int i = 0; i < n; ++i) EXPECT_EQ(k2.data[i], keys[size_t(c2.data[i])]);
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, ids);

      std::vector<float> fids(ids.begin(), ids.end());
      auto k3 = Ary(keys);
      auto c3 = Ary(fids);
      sort2(k3, c3);
      EXPECT_EQ(Vec(k3), want);
      for (int i = 0; i < n; ++i) EXPECT_EQ(k3.data[i], keys[size_t(c3.data[i])]);
    }
  }
}

TEST(Sorts, NaNKeysStayInBounds) {
  // NaN compares false both ways: the order is undefined, but the scans must stay inside the
  // array (ASan) and no element may be lost.
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> keys;
  for (int i = 0; i < 200; ++i) keys.push_back(i % 7 == 0 ? nan : float((i * 37) % 101));
  auto a = Ary(keys);
  sort(a);
  int nans = 0;
  for (float v : Vec(a)) nans += std::isnan(v);
  EXPECT_EQ(nans, 29);
}

}  // namespace
