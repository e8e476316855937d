/*
 * Checks two curve tools: arrsimp, which thins a sampled function to the samples that matter, and
 * Spline, which refines a closed polygon into a smooth one. Small inputs are compared with results
 * worked out by hand, and seeded random inputs are checked for the property that has to hold
 * whatever the shape. Output arrays are often filled beforehand, because replacing or appending to
 * old contents is part of the contract.
 */
#include <orv/geometry/curves.h>

#include <orv/core/errorx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/arrays.h"

namespace {

using orv::FPoint;
using orv::TAry;

using orv::test::Ary;
using orv::test::Vec;

TEST(Arrsimp, KeptSamples) {
  struct Case {
    std::vector<float> in;
    float tol;
    std::vector<int> kept;
  };
  // Deviation is measured along the value axis from the chord between kept neighbours. In {0, 0,
  // 5, 0, 0, 0} the 5 splits first. Sample 1 then lies 2.5 below the chord from 0 to 5 and sample
  // 3 lies 3.33 below the one from 5 to 0, so both stay; sample 4 is on its chord and goes.
  Case const cases[] = {
      {{0, 10, 0}, 1.0f, {0, 1, 2}},
      {{0, 1, 2, 3}, 1e-6f, {0, 3}},
      {{0, 1, 2, 3}, 100.0f, {0, 3}},
      {{0, 0, 5, 0, 0, 0}, 1.0f, {0, 1, 2, 3, 5}},
      {{7}, 1.0f, {0}},
      {{}, 1.0f, {}},
      {{1, 2}, 1.0f, {0, 1}},
      // Equal deviations: the first one splits.
      {{0, 1, 0, 1, 0}, 0.5f, {0, 1, 2, 3, 4}},
      {{0, 3, 3, 0}, 1.0f, {0, 1, 2, 3}},
      // A deviation equal to the tolerance is within it.
      {{0, 1, 0}, 1.0f, {0, 2}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " tol " + std::to_string(c.tol));
    TAry<float> in = Ary(c.in), vals;
    TAry<int> idx;
    orv::arrsimp(in, vals, idx, c.tol);
    EXPECT_EQ(Vec(idx), c.kept);
    ASSERT_EQ(vals.count, idx.count);
    // idx and vals run in parallel, and the kept values are exact copies of input samples, never
    // averages.
    for (int k = 0; k < idx.count; ++k) EXPECT_EQ(vals.data[k], c.in[size_t(idx.data[k])]);
    EXPECT_EQ(Vec(in), c.in);
  }
}

TEST(Arrsimp, PositiveToleranceAppendsOtherwiseReplaces) {
  TAry<float> in = Ary<float>({0, 10, 0});
  {
    TAry<float> vals = Ary<float>({-1});
    TAry<int> idx = Ary<int>({99});
    orv::arrsimp(in, vals, idx, 1.0f);
    EXPECT_EQ(Vec(vals), (std::vector<float>{-1, 0, 10, 0}));
    EXPECT_EQ(Vec(idx), (std::vector<int>{99, 0, 1, 2}));
  }
  // Zero, negative and NaN tolerances all count as not positive. The old arrays are longer than
  // the result in one case and shorter in the other, so leftovers would show.
  for (float tol : {0.0f, -2.0f, std::nanf("")}) {
    SCOPED_TRACE(tol);
    TAry<float> vals = Ary<float>({-1, -2, -3, -4, -5});
    TAry<int> idx = Ary<int>({99, 98});
    orv::arrsimp(in, vals, idx, tol);
    EXPECT_EQ(Vec(vals), (std::vector<float>{0, 10, 0}));
    EXPECT_EQ(Vec(idx), (std::vector<int>{0, 1, 2}));
  }
}

// Both end samples are kept, and between two kept indices each dropped sample must lie within tol
// of the straight line. The chord is evaluated in double, and 1e-9 covers its rounding when a
// deviation sits right at the tolerance.
TEST(Arrsimp, EveryDroppedSampleFollowsItsChord) {
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int n : {2, 3, 10, 200, 2000}) {
    for (float tol : {0.1f, 1.0f, 5.0f}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " tol " << tol);
      std::vector<float> v;
      float walk = 0.0f;
      for (int i = 0; i < n; ++i) v.push_back(walk += noise(rng));
      TAry<float> in = Ary(v), vals;
      TAry<int> idx;
      orv::arrsimp(in, vals, idx, tol);
      ASSERT_GE(idx.count, 2);
      EXPECT_EQ(idx.data[0], 0);
      EXPECT_EQ(idx.data[idx.count - 1], n - 1);
      for (int k = 0; k + 1 < idx.count; ++k) {
        int const a = idx.data[k], b = idx.data[k + 1];
        ASSERT_LT(a, b);
        double const slope = (double(v[size_t(b)]) - v[size_t(a)]) / (b - a);
        for (int i = a + 1; i < b; ++i)
          EXPECT_LE(std::fabs(v[size_t(i)] - (v[size_t(a)] + (i - a) * slope)), tol + 1e-9);
      }
    }
  }
}

std::vector<FPoint> Square() { return {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; }

TEST(Spline, FewerThanFourPointsAreCopied) {
  for (size_t n : {0u, 1u, 3u}) {
    SCOPED_TRACE(n);
    std::vector<FPoint> tri = {{0, 0}, {4, 0}, {0, 3}};
    tri.resize(n);
    TAry<FPoint> in = Ary(tri), out = Ary<FPoint>({{9, 9}});
    // The polygon is copied unchanged, but out is still replaced: the point (9, 9) must be gone
    // even when the input is empty.
    orv::Spline(in, out, 0.01f);
    EXPECT_EQ(Vec(out), tri);
  }
}

TEST(Spline, CoarseToleranceKeepsTheSquare) {
  TAry<FPoint> in = Ary(Square()), out = Ary<FPoint>({{9, 9}, {8, 8}});
  orv::Spline(in, out, 2.0f);
  EXPECT_EQ(Vec(out), Square());
}

TEST(Spline, OnePassOnTheUnitSquare) {
  // Edges of squared length 1 > 0.36 get one point each; the new edges (0.265625) are short
  // enough; each new point lies 0.125 from its edge, above the thinning distance 0.12.
  std::vector<FPoint> const want = {{0, 0}, {0.5f, -0.125f}, {1, 0}, {1.125f, 0.5f},
                                    {1, 1}, {0.5f, 1.125f},  {0, 1}, {-0.125f, 0.5f}};
  // The point for the edge (0, 0)-(1, 0) agrees with weights 9/16 on its ends and -1/16 on the
  // outer neighbours: x = (9 - 1) / 16 = 0.5 and y = -2 / 16 = -0.125. The polygon is closed, so
  // the edge from the last point to the first gets one as well.
  TAry<FPoint> in = Ary(Square()), out;
  orv::Spline(in, out, 0.6f);
  EXPECT_EQ(Vec(out), want);
  // The same with in and out one array.
  TAry<FPoint> same = Ary(Square());
  orv::Spline(same, same, 0.6f);
  EXPECT_EQ(Vec(same), want);
}

TEST(Spline, SmoothResultKeepsEveryVertexInOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> jitter(0.7f, 1.3f);
  for (int n : {4, 5, 12, 40}) {
    for (float tol : {0.5f, 0.05f, 0.01f}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " tol " << tol);
      std::vector<FPoint> poly;
      for (int i = 0; i < n; ++i) {
        double const a = 2 * M_PI * i / n;
        float const r = 3.0f * jitter(rng);
        poly.push_back(FPoint(float(r * std::cos(a)), float(r * std::sin(a))));
      }
      TAry<FPoint> in = Ary(poly), out;
      orv::Spline(in, out, tol);
      ASSERT_GE(out.count, n);
      EXPECT_EQ(out.data[0], poly[0]);
      // The index moves on only at an exact match, so it reaches n only if the vertices come
      // through bit for bit and in their order.
      int at = 0;  // every input vertex appears, in order
      for (int k = 0; k < out.count && at < n; ++k)
        if (out.data[k] == poly[size_t(at)]) ++at;
      EXPECT_EQ(at, n);
      EXPECT_NE(out.data[out.count - 1], poly[0]);  // no repeated first point
    }
  }
}

// Refinement must end in an ErrorX instead of growing without limit. On that path out is left
// empty and the input is unchanged.
TEST(Spline, ToleranceTooSmallIsRefused) {
  for (float tol : {0.0f, 1e-30f, 1e-7f}) {
    SCOPED_TRACE(tol);
    TAry<FPoint> in = Ary(Square()), out = Ary<FPoint>({{9, 9}});
    try {
      orv::Spline(in, out, tol);
      FAIL() << "no ErrorX";
    } catch (orv::ErrorX const& e) {
      EXPECT_EQ(std::string(e.message.GetChars()), "Spline: tolerance too small for the polygon");
    }
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(Vec(in), Square());
  }
}

TEST(Spline, CoincidentPointsNeedNoRefinement) {
  // Zero-length edges are never split, even with tolerance 0.
  std::vector<FPoint> const same(5, FPoint(2, 3));
  TAry<FPoint> in = Ary(same), out;
  // The length test is strict, since 0 is not greater than 0, and thinning must not merge the
  // equal points either: all five come back.
  orv::Spline(in, out, 0.0f);
  EXPECT_EQ(Vec(out), same);
}

}  // namespace
