#include <orv/core/errorx.h>
#include <orv/meshproc/delaunay.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "triang_checks.h"

namespace orv {
namespace {

using test::PlanarTriangOk;
using test::SphereTriangOk;

TAry<FPoint> ToAry(std::vector<FPoint> const& v) {
  TAry<FPoint> a;
  for (FPoint const& p : v) a.Add(p);
  return a;
}

std::vector<FPoint> Uniform(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<FPoint> p(n);
  for (auto& q : p) q = FPoint(u(rng), u(rng));
  return p;
}

std::vector<FPoint> Grid(int n, float step) {
  std::vector<FPoint> p;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) p.push_back(FPoint(i * step, j * step));
  return p;
}

std::vector<FPoint> Clustered(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1e-3f);
  std::vector<FPoint> centres(5);
  for (auto& c : centres) c = FPoint(u(rng), u(rng));
  std::vector<FPoint> p(n);
  for (int i = 0; i < n; ++i) p[i] = FPoint(centres[i % 5].x + g(rng), centres[i % 5].y + g(rng));
  return p;
}

std::vector<FPoint> Line(int n, float dx, float dy) {
  std::vector<FPoint> p;
  for (int i = 0; i < n; ++i) p.push_back(FPoint(3 + i * dx, -2 + i * dy));
  return p;
}

std::vector<FPoint> Circle(int n) {
  std::vector<FPoint> p;
  for (int i = 0; i < n; ++i) {
    double const a = 2 * M_PI * i / n;
    p.push_back(FPoint(float(std::cos(a)), float(std::sin(a))));
  }
  return p;
}

// Indices of the vertices of a triangulation that carry points.
std::multiset<int> RealIndices(DuTriang const& t) {
  std::multiset<int> s;
  for (DuVert const* v = t.vertList; v; v = v->next)
    if (v->index >= 0) s.insert(v->index);
  return s;
}

// The number of distinct points, in the sense of the coincidence test (city-block distance at
// most eps), taking points in list order.
int DistinctCount(std::vector<FPoint> const& p, double eps) {
  std::vector<FPoint> kept;
  for (FPoint const& q : p) {
    bool dup = false;
    for (FPoint const& k : kept)
      if (std::fabs(double(q.x) - k.x) + std::fabs(double(q.y) - k.y) <= eps) dup = true;
    if (!dup) kept.push_back(q);
  }
  return int(kept.size());
}

struct PlanarCase {
  char const* name;
  std::vector<FPoint> points;
  bool generalPosition;  // no four cocircular points: the triangulation is unique
};

std::vector<PlanarCase> PlanarCases() {
  std::vector<PlanarCase> cases;
  cases.push_back({"uniform", Uniform(400, 1), true});
  cases.push_back({"integer grid", Grid(13, 1.0f), false});
  cases.push_back({"fine dyadic grid", Grid(17, 1.0f / 64), false});
  cases.push_back({"decimal grid", Grid(11, 0.1f), false});
  cases.push_back({"clustered", Clustered(300, 2), true});
  {
    std::vector<FPoint> d = Uniform(60, 3);
    std::vector<FPoint> twice = d;
    twice.insert(twice.end(), d.begin(), d.end());
    cases.push_back({"duplicates", twice, true});
  }
  cases.push_back({"horizontal line", Line(40, 0.25f, 0), false});
  cases.push_back({"vertical line", Line(40, 0, 0.5f), false});
  cases.push_back({"diagonal line", Line(40, 0.125f, 0.125f), false});
  cases.push_back({"circle", Circle(96), false});
  {
    // Groups of points 1e-12 apart: each group is one point for the coincidence test.
    std::vector<FPoint> g;
    for (int i = 0; i < 30; ++i) {
      float const x = 1e-6f * float(i % 6), y = 1e-6f * float(i / 6);
      g.push_back(FPoint(x, y));
      g.push_back(FPoint(x + 1e-12f, y));
      g.push_back(FPoint(x, y + 1e-12f));
    }
    cases.push_back({"points 1e-12 apart", g, false});
  }
  {
    // Nearly cocircular: a circle of radius 1e4 far from the origin, rounded to floats.
    std::vector<FPoint> c;
    for (int i = 0; i < 80; ++i) {
      double const a = 2 * M_PI * i / 80;
      c.push_back(FPoint(float(1e5 + 1e4 * std::cos(a)), float(-3e5 + 1e4 * std::sin(a))));
    }
    cases.push_back({"far near-cocircular", c, false});
  }
  return cases;
}

TEST(PlaneTriangTest, TriangulationsAreValidAndDelaunay) {
  for (PlanarCase const& c : PlanarCases()) {
    SCOPED_TRACE(c.name);
    TAry<FPoint> pts = ToAry(c.points);
    std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
    EXPECT_TRUE(PlanarTriangOk(*t));
    // Every point went in, except the copies of points within epsilon of an earlier one.
    std::multiset<int> const idx = RealIndices(*t);
    EXPECT_EQ(int(idx.size()), DistinctCount(c.points, 2e-8));
    for (int i : idx) EXPECT_EQ(idx.count(i), 1u);
  }
}

TEST(PlaneTriangTest, SmallSetsMatchBruteForce) {
  for (int n : {1, 2, 3, 5, 8, 13, 30}) {
    for (unsigned seed = 10; seed < 14; ++seed) {
      SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
      TAry<FPoint> pts = ToAry(Uniform(n, seed));
      std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
      ASSERT_TRUE(PlanarTriangOk(*t));
      EXPECT_EQ(test::VisibleFaces(*t), test::BruteForceDelaunay(*t));
    }
  }
  // Degenerate sets: the triangulation is one of several, but each of its faces has an empty
  // circumcircle.
  for (PlanarCase const& c :
       {PlanarCase{"grid", Grid(5, 1.0f), false}, PlanarCase{"circle", Circle(12), false},
        PlanarCase{"line", Line(9, 1, 0), false}}) {
    SCOPED_TRACE(c.name);
    TAry<FPoint> pts = ToAry(c.points);
    std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
    ASSERT_TRUE(PlanarTriangOk(*t));
    std::set<test::Triple> const empty = test::BruteForceDelaunay(*t);
    for (test::Triple const& f : test::VisibleFaces(*t)) EXPECT_TRUE(empty.count(f));
  }
}

TEST(PlaneTriangTest, FrameIsClosedSurface) {
  DuPlaneTriang t(FPoint(-1, -2), FPoint(3, 4), 1);
  EXPECT_EQ(t.nVerts, 5);
  EXPECT_EQ(t.nFaces, 6);
  EXPECT_TRUE(PlanarTriangOk(t));
  ASSERT_TRUE(t.gopher);
  EXPECT_EQ(t.gopher, t.faceList);
  EXPECT_FALSE(t.gopher->flags & kDuHidden);
  int hiddenFaces = 0, edgeVerts = 0;
  for (DuFace* f = t.faceList; f; f = f->next) {
    EXPECT_EQ(f->index, -1);
    if (f->flags & kDuHidden) ++hiddenFaces;
  }
  for (DuVert* v = t.vertList; v; v = v->next) {
    EXPECT_EQ(v->index, -1);
    if (v->flags == kDuEdgeFlag) ++edgeVerts;
    if (v->flags == kDuHidden) {
      EXPECT_EQ(PlanePos(v), FPoint(100, 100));
    }
  }
  EXPECT_EQ(hiddenFaces, 4);
  EXPECT_EQ(edgeVerts, 4);
  // Init on a built container changes nothing.
  t.Init();
  EXPECT_EQ(t.nFaces, 6);
  // Without init the container is empty until Init.
  DuPlaneTriang e(FPoint(0, 0), FPoint(1, 1), 0);
  EXPECT_EQ(e.nFaces, 0);
  e.ResetLimits(FPoint(0, 0), FPoint(3, 4), true);  // diagonal 5: margin 0.25
  EXPECT_EQ(e.min, FPoint(-0.25f, -0.25f));
  EXPECT_EQ(e.max, FPoint(3.25f, 4.25f));
  EXPECT_EQ(e.nFaces, 6);
  e.ResetLimits(FPoint(0, 0), FPoint(9, 9), false);  // not empty any more: ignored
  EXPECT_EQ(e.max, FPoint(3.25f, 4.25f));
}

TEST(PlaneTriangTest, PointsOnOrOutsideTheFrameAndCoincidentPoints) {
  DuPlaneTriang t(FPoint(0, 0), FPoint(1, 1), 1);
  struct Row {
    char const* name;
    FPoint p;
  };
  for (Row const& r :
       {Row{"on the left edge", FPoint(0, 0.5f)}, Row{"on the top edge", FPoint(0.5f, 1)},
        Row{"outside", FPoint(2, 0.5f)}, Row{"a frame corner", FPoint(1, 1)},
        Row{"not a number", FPoint(NAN, 0.5f)}, Row{"infinite", FPoint(INFINITY, 0.5f)}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(t.Add(&r.p, 7), nullptr);
    EXPECT_FALSE(t.hitCorner);
    EXPECT_EQ(t.nVerts, 5);
  }
  FPoint const a(0.25f, 0.5f);
  DuVert* va = t.Add(&a, 0);
  ASSERT_NE(va, nullptr);
  // The same point again, and one within epsilon: not inserted, hitCorner names the first.
  for (FPoint const q : {a, FPoint(0.25f + 1e-8f, 0.5f)}) {
    EXPECT_EQ(t.Add(&q, 1), nullptr);
    ASSERT_TRUE(t.hitCorner);
    EXPECT_EQ(t.hitCorner.CornerVert(), va);
  }
  // Epsilon 0: a point one float step away goes in.
  t.epsilon = 0;
  FPoint const b(std::nextafter(0.25f, 1.0f), 0.5f);
  EXPECT_NE(t.Add(&b, 1), nullptr);
  EXPECT_TRUE(PlanarTriangOk(t));
}

TEST(PlaneTriangTest, PointsNotFiniteAreLeftOut) {
  // Infinite and undefined coordinates among the points: the others all go in.
  std::vector<FPoint> p = Uniform(500, 17);
  for (int i = 0; i < 500; i += 50) p[i] = i % 100 ? FPoint(INFINITY, 0.5f) : FPoint(0.5f, NAN);
  TAry<FPoint> pts = ToAry(p);
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
  EXPECT_TRUE(PlanarTriangOk(*t));
  std::multiset<int> const idx = RealIndices(*t);
  EXPECT_EQ(idx.size(), 490u);
  for (int i = 0; i < 500; i += 50) EXPECT_EQ(idx.count(i), 0u);
}

TEST(PlaneTriangTest, CocircularTieKeepsTheDiagonal) {
  // The unit square's corners are cocircular: the fourth corner does not flip the diagonal made
  // before it, and the in-circle value across that diagonal is exactly 0.
  DuPlaneTriang t(FPoint(-1, -1), FPoint(2, 2), 1);
  FPoint const p[4] = {FPoint(0, 0), FPoint(1, 0), FPoint(1, 1), FPoint(0, 1)};
  DuVert* v[4];
  for (int i = 0; i < 4; ++i) ASSERT_NE(v[i] = t.Add(&p[i], i), nullptr);
  ASSERT_TRUE(PlanarTriangOk(t));
  int diagonals = 0;
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      DuVert* a = f->vert[next3(k)];
      DuVert* b = f->vert[prev3(k)];
      bool const d02 = (a == v[0] && b == v[2]) || (a == v[2] && b == v[0]);
      bool const d13 = (a == v[1] && b == v[3]) || (a == v[3] && b == v[1]);
      if (d02 || d13) {
        ++diagonals;
        EXPECT_EQ(PlaneFlipValue(DuEFace(f, k)), 0.0);
        EXPECT_EQ(PlaneFlipTest(DuEFace(f, k)), 0);
      }
    }
  EXPECT_EQ(diagonals, 2);  // one diagonal, seen from both faces
}

TEST(PlaneTriangTest, FlipValueSign) {
  // A convex quad whose diagonal 0-2 is not Delaunay: the value is positive, and insertion makes
  // the other diagonal.
  DuPlaneTriang t(FPoint(-10, -10), FPoint(10, 10), 1);
  FPoint const p[4] = {FPoint(0, 0), FPoint(4, -1), FPoint(5, 5), FPoint(-1, 4)};
  for (int i = 0; i < 4; ++i) ASSERT_NE(t.Add(&p[i], i), nullptr);
  EXPECT_TRUE(PlanarTriangOk(t));
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      if (f->flags & kDuHidden) continue;
      DuEFace const g = f->neigh[k];
      if (g.Face()->flags & kDuHidden) {
        EXPECT_EQ(PlaneFlipValue(DuEFace(f, k)), 0.0);
      } else {
        EXPECT_LE(PlaneFlipValue(DuEFace(f, k)), 0.0);
      }
    }
  EXPECT_EQ(PlaneFlipTest(DuEFace()), 0);
}

TEST(PlaneTriangTest, UnitSquareCorners) {
  TAry<FPoint> pts = ToAry({FPoint(0, 0), FPoint(1, 0), FPoint(1, 1), FPoint(0, 1)});
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
  EXPECT_EQ(RealIndices(*t), (std::multiset<int>{0, 1, 2, 3}));
  int inner = 0;
  for (DuFace* f = t->faceList; f; f = f->next)
    if (f->vert[0]->index >= 0 && f->vert[1]->index >= 0 && f->vert[2]->index >= 0) ++inner;
  EXPECT_EQ(inner, 2);
  EXPECT_TRUE(PlanarTriangOk(*t));
}

TEST(PlaneTriangTest, PlaneLimits) {
  struct Row {
    char const* name;
    std::vector<FPoint> pts;
    FPoint min, max;
  };
  std::vector<Row> const rows = {
      {"box", {FPoint(0, 0), FPoint(10, 2)}, FPoint(-0.5f, -0.1f), FPoint(10.5f, 2.1f)},
      // No width: the height gives the margin of both axes.
      {"vertical", {FPoint(3, 0), FPoint(3, 4)}, FPoint(2.8f, -0.2f), FPoint(3.2f, 4.2f)},
      {"horizontal", {FPoint(0, 1), FPoint(2, 1)}, FPoint(-0.1f, 0.9f), FPoint(2.1f, 1.1f)},
      // One point: 5 % of its largest coordinate magnitude.
      {"one point", {FPoint(20, -4)}, FPoint(19, -5), FPoint(21, -3)},
      {"one small point", {FPoint(0.5f, 0.25f)}, FPoint(0.45f, 0.2f), FPoint(0.55f, 0.3f)},
      {"empty", {}, FPoint(-0.05f, -0.05f), FPoint(0.05f, 0.05f)},
      {"not finite left out",
       {FPoint(0, 0), FPoint(NAN, 5), FPoint(10, 2), FPoint(-INFINITY, 1)},
       FPoint(-0.5f, -0.1f),
       FPoint(10.5f, 2.1f)},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    TAry<FPoint> a = ToAry(r.pts);
    FPoint lo, hi;
    GetPlaneLimits(a, lo, hi);
    EXPECT_FLOAT_EQ(lo.x, r.min.x);
    EXPECT_FLOAT_EQ(lo.y, r.min.y);
    EXPECT_FLOAT_EQ(hi.x, r.max.x);
    EXPECT_FLOAT_EQ(hi.y, r.max.y);
  }
  // A spread of one float step at 1e6: the margin rounds away, but the frame still lies
  // strictly outside the points.
  float const x = 1e6f, x1 = std::nextafter(x, 2e6f);
  TAry<FPoint> tight = ToAry({FPoint(x, x), FPoint(x1, x1)});
  FPoint lo, hi;
  GetPlaneLimits(tight, lo, hi);
  EXPECT_LT(lo.x, x);
  EXPECT_GT(hi.x, x1);
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(tight));
  EXPECT_EQ(RealIndices(*t).size(), 2u);
}

TEST(PlaneTriangTest, InsertionOrderDoesNotChangeTheTriangulation) {
  // Points in general position have one Delaunay triangulation, whatever the order of Add.
  std::vector<FPoint> const p = Uniform(200, 7);
  TAry<FPoint> pts = ToAry(p);
  std::unique_ptr<DuPlaneTriang> a(TriangulatePoints(pts));
  DuPlaneTriang b(a->min, a->max, 1);
  for (int i = int(p.size()) - 1; i >= 0; --i) ASSERT_NE(b.Add(&p[i], i), nullptr);
  auto edges = [](DuTriang const& t) {
    std::set<std::pair<int, int>> e;
    for (DuFace const* f = t.faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        int const u = f->vert[next3(k)]->index, v = f->vert[prev3(k)]->index;
        if (u >= 0 && v >= 0) e.insert({std::min(u, v), std::max(u, v)});
      }
    return e;
  };
  EXPECT_EQ(edges(*a), edges(b));
}

// ---- Sphere.

std::vector<FVector> RandomUnit(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0, 1);
  std::vector<FVector> p(n);
  for (auto& q : p) {
    double x = g(rng), y = g(rng), z = g(rng);
    double const l = std::sqrt(x * x + y * y + z * z);
    q = FVector(float(x / l), float(y / l), float(z / l));
  }
  return p;
}

TAry<FVector> ToAry(std::vector<FVector> const& v) {
  TAry<FVector> a;
  for (FVector const& p : v) a.Add(p);
  return a;
}

TEST(SphereTriangTest, StartTetrahedron) {
  DuSphereTriang t;
  EXPECT_EQ(t.nVerts, 4);
  EXPECT_EQ(t.nFaces, 4);
  EXPECT_TRUE(SphereTriangOk(t));
  for (DuVert* v = t.vertList; v; v = v->next) {
    EXPECT_EQ(v->index, -1);
    EXPECT_NEAR(SpherePos(v).Length(), 1.0, 1e-6);
  }
}

TEST(SphereTriangTest, TriangulationsAreConvexHulls) {
  struct Row {
    char const* name;
    std::vector<FVector> pts;
    bool generalPosition;
  };
  std::vector<FVector> fib;
  for (int i = 0; i < 500; ++i) {
    double const z = 1 - (2 * i + 1) / 500.0, r = std::sqrt(1 - z * z);
    double const a = i * M_PI * (3 - std::sqrt(5.0));
    fib.push_back(FVector(float(r * std::cos(a)), float(r * std::sin(a)), float(z)));
  }
  std::vector<FVector> cluster;
  for (FVector const& c : RandomUnit(8, 5)) {
    std::mt19937 rng(9);
    std::normal_distribution<double> g(0, 1e-5);
    for (int i = 0; i < 40; ++i) {
      FVector q(float(c.x + g(rng)), float(c.y + g(rng)), float(c.z + g(rng)));
      cluster.push_back(q.Normalized());
    }
  }
  std::vector<Row> const rows = {
      {"random", RandomUnit(600, 1), true},
      {"fibonacci", fib, false},
      {"octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, false},
      {"tight clusters", cluster, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    TAry<FVector> pts = ToAry(r.pts);
    std::unique_ptr<DuTriang> t(TriangulateFVectors(pts, 0));
    // Rounding can leave a point of a tight cluster just inside the hull of its neighbours; the
    // triangulation stays valid, without the convexity of every edge.
    EXPECT_TRUE(SphereTriangOk(*t, r.generalPosition));
    std::multiset<int> const idx = RealIndices(*t);
    for (int i : idx) EXPECT_EQ(idx.count(i), 1u);
    // Points in tiny faces are found too (the walk does not stall in faces smaller than its
    // margins); only points within the margins of an edge may be left out.
    EXPECT_GE(int(idx.size()), int(r.pts.size()) - (r.generalPosition ? 0 : 2));
  }
}

TEST(SphereTriangTest, SmallSetsMatchBruteForceHull) {
  for (int n : {1, 4, 10, 25}) {
    SCOPED_TRACE(n);
    TAry<FVector> pts = ToAry(RandomUnit(n, 100 + n));
    std::unique_ptr<DuTriang> t(TriangulateFVectors(pts, 0));
    ASSERT_TRUE(SphereTriangOk(*t));
    EXPECT_EQ(t->nVerts, n + 4);
    EXPECT_EQ(t->nFaces, 2 * (n + 4) - 4);
    // Hull facets by brute force: triples with every other vertex strictly below their plane.
    std::vector<DuVert const*> vs;
    for (DuVert const* v = t->vertList; v; v = v->next) vs.push_back(v);
    test::ExactFrame const ex = test::SphereFrame(*t);
    std::set<test::Triple> hull;
    for (size_t i = 0; i < vs.size(); ++i)
      for (size_t j = 0; j < vs.size(); ++j)
        for (size_t k = 0; k < vs.size(); ++k) {
          if (i == j || j == k || i == k) continue;
          bool facet = true;
          for (DuVert const* d : vs) {
            if (d == vs[i] || d == vs[j] || d == vs[k]) continue;
            if (ex.Orient3d(SpherePos(vs[i]), SpherePos(vs[j]), SpherePos(vs[k]), SpherePos(d)) <=
                0)
              facet = false;
          }
          if (facet) hull.insert(test::Canonical(vs[i], vs[j], vs[k]));
        }
    EXPECT_EQ(test::VisibleFaces(*t), hull);
  }
}

TEST(SphereTriangTest, NormalizeAndRejectedPoints) {
  // Points of length 3 normalized: all inserted.
  std::vector<FVector> p = RandomUnit(50, 4);
  TAry<FVector> big;
  for (FVector const& q : p) big.Add(q * 3.0f);
  std::unique_ptr<DuTriang> t(TriangulateFVectors(big, 1));
  EXPECT_TRUE(SphereTriangOk(*t));
  EXPECT_EQ(t->nVerts, 54);
  EXPECT_FLOAT_EQ(big[0].x, p[0].x * 3.0f);  // the caller's array is unchanged
  for (DuVert* v = t->vertList; v; v = v->next) EXPECT_NEAR(SpherePos(v).Length(), 1.0, 1e-6);
  // A tetrahedron vertex lies on edges of the start: not inserted; so are the zero vector and a
  // vector that is not a number.
  DuSphereTriang s;
  FVector const top(0, 0, 1), zero(0, 0, 0), nan(NAN, 0, 0);
  EXPECT_EQ(s.Add(&top, 0), nullptr);
  EXPECT_EQ(s.Add(&zero, 1), nullptr);
  EXPECT_EQ(s.Add(&nan, 2), nullptr);
  EXPECT_EQ(s.nVerts, 4);
  // With a tolerance, a point next to an inserted one coincides with it.
  FVector const a = FVector(0.3f, 0.4f, -0.2f).Normalized();
  DuVert* va = s.Add(&a, 3);
  ASSERT_NE(va, nullptr);
  s.tolerance = 1e-3f;
  FVector const b = FVector(0.3f, 0.4001f, -0.2f).Normalized();
  EXPECT_EQ(s.Add(&b, 4), nullptr);
  ASSERT_TRUE(s.hitCorner);
  EXPECT_EQ(s.hitCorner.CornerVert(), va);
  EXPECT_TRUE(SphereTriangOk(s));
}

TEST(SphereTriangTest, DuplicatesAndNeighboursOneFloatStepApart) {
  // A repeated vector lies on the edges of its first copy's faces and is left out; a vector one
  // float step from another (not on the sphere to float precision, possibly inside the hull of
  // its neighbours) goes in without folding a face.
  std::vector<FVector> const base = RandomUnit(300, 21);
  std::vector<FVector> twice = base, nudged = base;
  twice.insert(twice.end(), base.begin(), base.end());
  for (FVector const& q : base)
    nudged.push_back(FVector(std::nextafter(q.x, 2.0f), q.y, std::nextafter(q.z, -2.0f)));
  struct Row {
    char const* name;
    std::vector<FVector> pts;
    int minInserted;
  };
  for (Row const& r :
       {Row{"each vector twice", twice, 300}, Row{"one float step apart", nudged, 590}}) {
    SCOPED_TRACE(r.name);
    TAry<FVector> pts = ToAry(r.pts);
    std::unique_ptr<DuTriang> t(TriangulateFVectors(pts, 0));
    EXPECT_TRUE(SphereTriangOk(*t, false));
    std::multiset<int> const idx = RealIndices(*t);
    for (int i : idx) EXPECT_EQ(idx.count(i), 1u);
    EXPECT_GE(int(idx.size()), r.minInserted);
    EXPECT_LE(int(idx.size()), int(r.pts.size()));
  }
  // The first copy of each repeated vector is the one kept.
  TAry<FVector> pts = ToAry(twice);
  std::unique_ptr<DuTriang> t(TriangulateFVectors(pts, 0));
  for (int i : RealIndices(*t)) EXPECT_LT(i, 300);
}

TEST(SphereTriangTest, VectorsNotFiniteAreLeftOut) {
  std::vector<FVector> p = RandomUnit(400, 23);
  for (int i = 0; i < 400; i += 40) p[i] = i % 80 ? FVector(INFINITY, 0, 0) : FVector(0, NAN, 1);
  for (int normalize : {0, 1}) {
    SCOPED_TRACE(normalize);
    TAry<FVector> pts = ToAry(p);
    std::unique_ptr<DuTriang> t(TriangulateFVectors(pts, normalize));
    EXPECT_TRUE(SphereTriangOk(*t));
    EXPECT_EQ(RealIndices(*t).size(), 390u);
  }
}

TEST(SphereTriangTest, WalkOnBrokenMeshThrows) {
  // A face that links to itself sends the walk round forever: the bound turns that into ErrorX.
  DuSphereTriang s;
  DuFace* f = s.faceList;
  for (int k = 0; k < 3; ++k) f->neigh[k] = DuEFace(f, k);
  FVector const p = FVector(-0.2f, -0.3f, -0.9f).Normalized();
  try {
    s.InternalFindFace(f, &p);
    ADD_FAILURE() << "no ErrorX";
  } catch (ErrorX const& e) {
    EXPECT_EQ(std::string(e.message.GetChars()), "findface: infinite loop.");
  }
}

}  // namespace
}  // namespace orv
