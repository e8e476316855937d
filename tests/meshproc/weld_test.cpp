// Grid welding and the incremental filters: the two-pass clustering of QuantVecs, the filters'
// grids and matches checked against brute force, and (with a mesh) MyQuantVecs and
// QuantVecsExact.
#include <orv/meshproc/weld.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace orv {
namespace {

aryptr<FVector> View(std::vector<FVector>& v) {
  return aryptr<FVector>(v.data(), static_cast<int>(v.size()));
}

std::vector<int> Vec(TAry<int> const& a) { return std::vector<int>(a.data, a.data + a.count); }

double Dist(FVector const& a, FVector const& b) {
  double const dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---- QuantVecs.

TEST(QuantVecsTest, ReportsDuplicatesWithTheirRepresentatives) {
  struct Case {
    char const* name;
    std::vector<FVector> points;
    float tolerance;
    std::vector<int> dups, reps;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases = {
      {"third equals first", {{0, 0, 0}, {5, 5, 5}, {0, 0, 0}}, 0.1f, {2}, {0}},
      {"all points equal", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, 0.1f, {1, 2}, {0, 0}},
      {"one point", {{1, 2, 3}}, 0.1f, {}, {}},
      {"no points", {}, 0.1f, {}, {}},
      {"tolerance 0", {{0, 0, 0}, {0, 0, 0}}, 0.0f, {}, {}},
      {"negative tolerance", {{0, 0, 0}, {0, 0, 0}}, -1.0f, {}, {}},
      {"NaN tolerance", {{0, 0, 0}, {0, 0, 0}}, nan, {}, {}},
      // Cells of 10/11: 4.5 and 4.6 fall into cells 4 and 5, and into cell 5 of the grid shifted
      // by half the tolerance.
      {"pair split by a cell boundary",
       {{0, 0, 0}, {10, 0, 0}, {4.5f, 0, 0}, {4.6f, 0, 0}},
       1.0f,
       {3},
       {2}},
      {"far apart", {{0, 0, 0}, {10, 0, 0}}, 1.0f, {}, {}},
      {"a NaN point is never a duplicate",
       {{0, 0, 0}, {nan, 0, 0}, {0, 0, 0}, {nan, 0, 0}},
       1.0f,
       {2},
       {0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAry<int> dups, reps;
    QuantVecs(View(c.points), c.tolerance, dups, &reps);
    EXPECT_EQ(Vec(dups), c.dups);
    EXPECT_EQ(Vec(reps), c.reps);
    TAry<int> alone;
    QuantVecs(View(c.points), c.tolerance, alone, nullptr);
    EXPECT_EQ(Vec(alone), c.dups);
  }
}

TEST(QuantVecsTest, AppendsBehindEntriesAlreadyThere) {
  std::vector<FVector> pts = {{0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
  TAry<int> dups, reps;
  dups.Add(99);
  reps.Add(98);
  QuantVecs(View(pts), 0.5f, dups, &reps);
  EXPECT_EQ(Vec(dups), (std::vector<int>{99, 2, 3}));
  EXPECT_EQ(Vec(reps), (std::vector<int>{98, 0, 1}));
}

// On a random cloud with planted exact duplicates: every duplicate is reported once, its
// representative is an earlier point of one of its two cells (so within a cell's diagonal), and
// every exact copy of an earlier point is reported.
TEST(QuantVecsTest, RandomCloudsKeepTheGridContract) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-50, 50);
  for (float tol : {0.5f, 2.0f, 10.0f}) {
    SCOPED_TRACE(tol);
    std::vector<FVector> pts;
    for (int i = 0; i < 3000; ++i) {
      if (i > 10 && i % 7 == 0) {
        pts.push_back(pts[static_cast<size_t>(rng() % pts.size())]);
      } else {
        pts.push_back(FVector(u(rng), u(rng), u(rng)));
      }
    }
    TAry<int> dups, reps;
    QuantVecs(View(pts), tol, dups, &reps);
    std::vector<bool> isDup(pts.size(), false);
    for (int k = 0; k < dups.count; ++k) {
      int const d = dups.data[k], r = reps.data[k];
      if (k > 0) {
        EXPECT_LT(dups.data[k - 1], d);
      }
      EXPECT_LT(r, d);
      EXPECT_LE(Dist(pts[size_t(d)], pts[size_t(r)]), tol * std::sqrt(3.0) * (1 + 1e-5));
      isDup[size_t(d)] = true;
    }
    for (size_t i = 0; i < pts.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (pts[i].x == pts[j].x && pts[i].y == pts[j].y && pts[i].z == pts[j].z) {
          EXPECT_TRUE(isDup[i]) << i;
          break;
        }
  }
}

// ---- The incremental filters.

TEST(VecFilterTest, InitChoosesTheGrid) {
  struct Case {
    float tolerance;
    int cells;
    float tolSq;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  for (Case c : {Case{0.75f, 2, 0.5625f}, Case{0.5f, 2, 0.25f}, Case{0.001f, 512, 1e-6f},
                 Case{0.3f, 2, 0.09f}, Case{0.2f, 4, 0.04f}, Case{1e-7f, 1 << 20, 1e-14f},
                 Case{0.0f, 1 << 20, 0.0f}, Case{-0.5f, 1 << 20, 0.0f}, Case{nan, 1 << 20, 0.0f},
                 Case{100.0f, 2, 10000.0f}}) {
    SCOPED_TRACE(c.tolerance);
    VecFilter f;
    f.Init(c.tolerance);
    EXPECT_TRUE(f.initialised);
    EXPECT_EQ(f.CellsPerAxis(), c.cells);
    EXPECT_EQ(1 << f.bits, c.cells);
    EXPECT_FLOAT_EQ(f.tolSq, c.tolSq);
  }
}

TEST(VecFilterTest, MatchesRepeatsAndFlushRestarts) {
  VecFilter f;
  f.Init(0.01f);
  EXPECT_EQ(f.Add(FVector(0.5f, 0.5f, 0.5f)), 0);
  EXPECT_EQ(f.Add(FVector(0.2f, 0.5f, 0.5f)), 1);
  EXPECT_EQ(f.Add(FVector(0.5f, 0.5f, 0.5f)), 0);
  EXPECT_EQ(f.Add(FVector(0.505f, 0.5f, 0.5f)), 0);
  EXPECT_EQ(f.merged, 2);
  EXPECT_EQ(f.points.count, 2);
  f.Flush();
  EXPECT_EQ(f.merged, 0);
  EXPECT_EQ(f.Add(FVector(0.2f, 0.5f, 0.5f)), 0);
  // Init keeps the points but forgets their cells: new points are never matched to old ones.
  f.Init(0.01f);
  EXPECT_EQ(f.Add(FVector(0.2f, 0.5f, 0.5f)), 1);
  f.Dealloc();
  EXPECT_EQ(f.points.capacity, 0);
  EXPECT_EQ(f.Add(FVector(0.2f, 0.5f, 0.5f)), 0);
}

TEST(VecFilterTest, AcrossACellBoundaryInEitherOrder) {
  // Init(0.01) has 64 cells per axis, each 1/63 wide: 3/63 is a boundary.
  float const b = 3.0f / 63.0f;
  for (bool lowFirst : {true, false}) {
    SCOPED_TRACE(lowFirst);
    VecFilter f;
    f.Init(0.01f);
    FVector lo(b - 0.004f, 0.5f, 0.5f), hi(b + 0.004f, 0.5f, 0.5f);
    EXPECT_EQ(f.Add(lowFirst ? lo : hi), 0);
    EXPECT_EQ(f.Add(lowFirst ? hi : lo), 0);
  }
}

TEST(VecFilterTest, BeforeInitOnlyEqualPointsMatch) {
  VecFilter f;
  EXPECT_EQ(f.Add(FVector(0.5f, 0.5f, 0.5f)), 0);
  EXPECT_EQ(f.Add(FVector(0.5f, 0.5f, 0.5000001f)), 1);
  EXPECT_EQ(f.Add(FVector(0.5f, 0.5f, 0.5f)), 0);
}

// Each Add either names a stored point within the tolerance or stores p when no stored point is
// within it, also for points outside the unit cube (whose cells are clamped) and at tolerance 0.
TEST(VecFilterTest, AgreesWithBruteForce) {
  std::mt19937 rng(3);
  struct Case {
    float tolerance, lo, hi;
  };
  for (Case c : {Case{0.05f, 0, 1}, Case{0.2f, -2, 3}, Case{0.6f, 0, 1}, Case{0.0f, 0, 1},
                 Case{0.001f, 0.4f, 0.41f}}) {
    SCOPED_TRACE(c.tolerance);
    std::uniform_real_distribution<float> u(c.lo, c.hi);
    VecFilter f;
    f.Init(c.tolerance);
    std::vector<FVector> stored;
    for (int i = 0; i < 1500; ++i) {
      FVector p(u(rng), u(rng), u(rng));
      if (i % 5 == 4) p = stored[rng() % stored.size()];
      int const got = f.Add(p);
      ASSERT_GE(got, 0);
      if (got < static_cast<int>(stored.size())) {
        EXPECT_LE(Dist(stored[size_t(got)], p), c.tolerance * (1 + 1e-6)) << i;
      } else {
        ASSERT_EQ(got, static_cast<int>(stored.size()));
        for (FVector const& q : stored) ASSERT_GT(Dist(q, p), c.tolerance) << i;
        stored.push_back(p);
      }
    }
    EXPECT_EQ(f.points.count, static_cast<int>(stored.size()));
    EXPECT_EQ(f.merged, 1500 - static_cast<int>(stored.size()));
  }
}

TEST(VecFilter2Test, AgreesWithBruteForceAndSurelyAddIsNeverMatched) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-0.5f, 1.5f);
  VecFilter2 f;
  f.Init(0.05f);
  std::vector<FPoint> stored;
  std::vector<bool> surely;
  for (int i = 0; i < 1500; ++i) {
    FPoint p(u(rng), u(rng));
    if (i % 4 == 3) p = stored[rng() % stored.size()];
    if (i % 50 == 0) {
      EXPECT_EQ(f.SurelyAdd(p), static_cast<int>(stored.size()));
      stored.push_back(p);
      surely.push_back(true);
      continue;
    }
    int const got = f.Add(p);
    auto dist = [](FPoint a, FPoint b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); };
    if (got < static_cast<int>(stored.size())) {
      EXPECT_FALSE(surely[size_t(got)]);
      EXPECT_LE(dist(stored[size_t(got)], p), 0.05f * (1 + 1e-6));
    } else {
      for (size_t k = 0; k < stored.size(); ++k)
        if (!surely[k]) {
          ASSERT_GT(dist(stored[k], p), 0.05f);
        }
      stored.push_back(p);
      surely.push_back(false);
    }
  }
}

}  // namespace
}  // namespace orv
