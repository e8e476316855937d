// Grid welding and the incremental filters: the two-pass clustering of QuantVecs, the filters'
// grids and matches checked against brute force, and (with a mesh) MyQuantVecs and
// QuantVecsExact.
#include <orv/meshproc/weld.h>

#include <orv/mesh/dutrans.h>
#include <orv/meshproc/holes.h>

#include "support/dutrans_support.h"
#include "support/log_capture.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <tuple>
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

// ---- The mesh forms.

// A mesh object holding the points as vertices without faces: vertex i has index i and the
// vertex list runs from the last point to the first.
std::unique_ptr<DuTrans> PointMesh(std::vector<FVector> const& pts) {
  auto m = std::make_unique<DuTrans>();
  for (size_t i = 0; i < pts.size(); ++i) {
    m->coords.Add(pts[i]);
    m->AddNewVert(0, static_cast<int>(i));
  }
  return m;
}

// The welding rule by brute force: in vertex-list order each vertex not welded yet becomes a
// centre and welds every vertex not welded yet within the tolerance (with nearestOnly the nearest
// one alone); distances in double precision.
std::vector<int> BruteWeld(DuTrans const& m, double tol, bool nearestOnly,
                           std::vector<bool> const* takes = nullptr) {
  int const n = m.coords.count;
  std::vector<int> map(size_t(n), -1);
  std::vector<int> order;
  for (DuVert const* v = m.vertList; v; v = v->next)
    if (!takes || (*takes)[size_t(v->index)]) order.push_back(v->index);
  for (int v : order) {
    if (map[size_t(v)] >= 0) continue;
    map[size_t(v)] = v;
    int best = -1;
    double bestD = 0;
    for (int w : order) {
      if (map[size_t(w)] >= 0) continue;
      double const d = Dist(m.coords.data[v], m.coords.data[w]);
      if (!(d <= tol)) continue;
      if (!nearestOnly) {
        map[size_t(w)] = v;
      } else if (best < 0 || d < bestD) {
        best = w;
        bestD = d;
      }
    }
    if (best >= 0) map[size_t(best)] = v;
  }
  for (int i = 0; i < n; ++i)
    if (map[size_t(i)] < 0) map[size_t(i)] = i;
  return map;
}

int Welded(std::vector<int> const& map) {
  int n = 0;
  for (size_t i = 0; i < map.size(); ++i) n += map[i] != static_cast<int>(i);
  return n;
}

// Random clouds with planted exact copies and near copies one float step away (also among tiny
// numbers, whose squared distance would vanish in single precision).
std::vector<FVector> Cloud(unsigned seed, int n, float extent) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-extent, extent);
  std::vector<FVector> pts;
  for (int i = 0; i < n; ++i) {
    size_t const pick = pts.empty() ? 0 : rng() % pts.size();
    switch (pts.empty() ? 0 : i % 5) {
      case 1:
        pts.push_back(pts[pick]);
        break;
      case 2: {
        FVector p = pts[pick];
        p.y = std::nextafter(p.y, 1e30f);
        pts.push_back(p);
        break;
      }
      case 3:
        pts.push_back(FVector(1e-30f * float(i % 3), 0, 0));
        break;
      default:
        pts.push_back(FVector(u(rng), u(rng), u(rng)));
    }
  }
  return pts;
}

TEST(QuantVecsExactTest, AgreesWithBruteForce) {
  struct Case {
    float tolerance;
    float extent;
    bool nearestOnly;
  };
  for (Case c : {Case{0.0f, 10, false}, Case{0.0f, 10, true}, Case{-1.0f, 10, false},
                 Case{0.3f, 5, false}, Case{0.3f, 5, true}, Case{2.0f, 5, false},
                 Case{1e-3f, 1e6f, false}, Case{50.0f, 5, false}}) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << c.tolerance << " extent " << c.extent
                                      << " nearest " << c.nearestOnly);
    auto m = PointMesh(Cloud(11, 600, c.extent));
    TAry<int> map;
    int const count = QuantVecsExact(m.get(), c.tolerance, map, c.nearestOnly, 0);
    std::vector<int> const want = BruteWeld(*m, c.tolerance > 0 ? c.tolerance : 0, c.nearestOnly);
    EXPECT_EQ(Vec(map), want);
    EXPECT_EQ(count, Welded(want));
  }
}

// At tolerance 0 exactly the points with equal coordinates are welded, whatever the extent and
// however close two distinct points are.
TEST(QuantVecsExactTest, ToleranceZeroNeverMergesDistinctPoints) {
  for (float extent : {1e-30f, 1.0f, 1e30f}) {
    SCOPED_TRACE(extent);
    auto m = PointMesh(Cloud(5, 400, extent));
    TAry<int> map;
    QuantVecsExact(m.get(), 0, map, 0, 0);
    for (int i = 0; i < map.count; ++i) EXPECT_EQ(m->coords.data[map.data[i]], m->coords.data[i]);
    std::set<std::tuple<float, float, float>> centres;
    for (int i = 0; i < map.count; ++i)
      if (map.data[i] == i) {
        FVector const& p = m->coords.data[i];
        EXPECT_TRUE(centres.insert({p.x, p.y, p.z}).second) << "two centres at one point";
      }
  }
}

TEST(QuantVecsExactTest, BorderOnlyAndHiddenVertices) {
  // A closed mesh has no border vertex: nothing is welded, even coincident ones.
  auto closed = test::MakeDuTrans(test::Icosphere(2));
  closed->coords.data[1] = closed->coords.data[0];
  TAry<int> map;
  EXPECT_EQ(QuantVecsExact(closed.get(), 0.01f, map, 0, 1), 0);
  EXPECT_EQ(QuantVecsExact(closed.get(), 0.01f, map, 0, 0), 1);
  // Coincident border vertices of two triangles, in the ring form (borders are one-way links)
  // and in the manifold form (null links).
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring);
    auto two = test::MakeDuTrans(test::CoincidentVertices(), ring);
    EXPECT_EQ(QuantVecsExact(two.get(), 0.0f, map, 0, 1), 2);
    std::vector<int> const want = BruteWeld(*two, 0, false);
    EXPECT_EQ(Vec(map), want);
  }
  // Only the border takes part: an interior vertex on a border vertex stays itself.
  auto grid = test::MakeDuTrans(test::Grid(2, 2));
  grid->coords.data[4] = grid->coords.data[0];  // the centre onto a corner
  grid->bboxValid = false;
  EXPECT_EQ(QuantVecsExact(grid.get(), 0.0f, map, 0, 1), 0);
  EXPECT_EQ(QuantVecsExact(grid.get(), 0.0f, map, 0, 0), 1);
  // The hidden vertex of a hole's stuffing (index -1) takes no part and writes nothing.
  auto holey = test::MakeDuTrans(test::GridWithHole(), false);
  StuffHoles(holey.get());
  EXPECT_EQ(QuantVecsExact(holey.get(), 0.5f, map, 0, 0), 0);
  EXPECT_EQ(map.count, holey->coords.count);
}

TEST(QuantVecsExactTest, AStaleBoxIsReported) {
  for (float moved : {-1.0f, 5.0f}) {
    SCOPED_TRACE(moved);
    auto m = PointMesh({{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}});
    m->UpdateBBox(true);
    m->coords.data[3].x = moved;  // outside the cached box
    test::ScopedLogCapture log;
    TAry<int> map;
    EXPECT_EQ(QuantVecsExact(m.get(), 0.01f, map, 0, 0), 0);
    EXPECT_EQ(Vec(map), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0], "quant_vecs: bounding box is off\r\n");
  }
}

TEST(MyQuantVecsTest, ClustersByCell) {
  struct Case {
    char const* name;
    std::vector<FVector> points;
    float tolerance;
    std::vector<int> map;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Case> cases = {
      {"tolerance 0", {{0, 0, 0}, {0, 0, 0}}, 0.0f, {0, 1}},
      {"same cell",
       {{0, 0, 0}, {0.4f, 0.4f, 0}, {1.2f, 0, 0}, {1.9f, 0.9f, 0}},
       1.0f,
       {0, 0, 2, 2}},
      {"one point", {{3, 3, 3}}, 1.0f, {0}},
      {"all equal", {{3, 3, 3}, {3, 3, 3}}, 1.0f, {0, 0}},
      {"NaN", {{0, 0, 0}, {nan, 0, 0}, {0, 0, 0}}, 1.0f, {0, 1, 0}},
      // A side of 1e6 with tolerance 1e-6: the cells become 1e6 x 2^-19 (about 1.9) wide.
      {"capped cells", {{0, 0, 0}, {1, 0, 0}, {1e6f, 0, 0}}, 1e-6f, {0, 0, 2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = PointMesh(c.points);
    TAry<int> map;
    int const count = MyQuantVecs(m.get(), c.tolerance, map);
    EXPECT_EQ(Vec(map), c.map);
    EXPECT_EQ(count, Welded(c.map));
  }
}

}  // namespace
}  // namespace orv
