#include <orv/core/errorx.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/meshquery.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/mst.h>
#include <orv/meshproc/triangline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "triang_checks.h"

namespace orv {
namespace {

TAry<FPoint> ToAry(std::vector<FPoint> const& v) {
  TAry<FPoint> a;
  for (FPoint const& p : v) a.Add(p);
  return a;
}

// Prim's algorithm on the complete graph of n vertices with the given squared distances,
// written without the library: the total length of the tree.
double BruteForceTreeLength(int n, std::function<double(int, int)> const& d2) {
  std::vector<double> key(n, INFINITY);
  std::vector<bool> in(n, false);
  double total = 0;
  key[0] = 0;
  for (int it = 0; it < n; ++it) {
    int u = -1;
    for (int i = 0; i < n; ++i)
      if (!in[i] && (u < 0 || key[i] < key[u])) u = i;
    in[u] = true;
    total += std::sqrt(key[u]);
    for (int w = 0; w < n; ++w)
      if (!in[w] && d2(u, w) < key[w]) key[w] = d2(u, w);
  }
  return total;
}

// The total length of the tree, checking that it is one tree: a single root, and every entry
// reaches it through its parents without a cycle (-1 for a cycle, -2 for another root count).
double TreeLength(TAry<int> const& parent, std::function<double(int, int)> const& d2) {
  double total = 0;
  int roots = 0;
  for (int i = 0; i < parent.count; ++i) {
    if (parent[i] < 0) {
      ++roots;
      continue;
    }
    int steps = 0;
    for (int j = i; parent[j] >= 0; j = parent[j])
      if (++steps > parent.count) return -1;  // a cycle
    total += std::sqrt(d2(i, parent[i]));
  }
  return roots == 1 ? total : -2;
}

TEST(MSTTest, ThreePoints) {
  TAry<FPoint> pts = ToAry({FPoint(0, 0), FPoint(4, 0), FPoint(1, 2)});
  TAry<int> parent;
  MST(pts, parent);
  ASSERT_EQ(parent.count, 3);
  EXPECT_EQ(parent[0], -1);
  EXPECT_EQ(parent[1], 2);
  EXPECT_EQ(parent[2], 0);
  // No points: the output is left alone.
  TAry<int> keep;
  keep.Add(7);
  MST(TAry<FPoint>(), keep);
  ASSERT_EQ(keep.count, 1);
  EXPECT_EQ(keep[0], 7);
}

TEST(MSTTest, MatchesBruteForce) {
  struct Row {
    char const* name;
    std::vector<FPoint> pts;
  };
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<Row> rows;
  for (int n : {2, 10, 60, 200}) {
    std::vector<FPoint> p(n);
    for (auto& q : p) q = FPoint(u(rng), u(rng));
    rows.push_back({"random", p});
  }
  std::vector<FPoint> vertical, horizontal, diagonal, grid;
  for (int i = 0; i < 30; ++i) {
    vertical.push_back(FPoint(2, float(i * 7 % 31)));
    horizontal.push_back(FPoint(float(i * 7 % 30), -1));
    diagonal.push_back(FPoint(float(i), float(i)));
  }
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) grid.push_back(FPoint(float(i), float(j)));
  rows.push_back({"vertical line", vertical});
  rows.push_back({"horizontal line", horizontal});
  rows.push_back({"diagonal line", diagonal});
  rows.push_back({"grid", grid});
  for (Row const& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.pts.size()));
    TAry<FPoint> pts = ToAry(r.pts);
    TAry<int> parent;
    MST(pts, parent);
    ASSERT_EQ(parent.count, pts.count);
    auto d2 = [&](int a, int b) {
      double const dx = double(pts[a].x) - pts[b].x, dy = double(pts[a].y) - pts[b].y;
      return dx * dx + dy * dy;
    };
    EXPECT_EQ(parent[0], -1);
    EXPECT_NEAR(TreeLength(parent, d2), BruteForceTreeLength(pts.count, d2), 1e-4);
  }
}

TEST(MSTTest, CoincidentPointsStayOutside) {
  TAry<FPoint> pts = ToAry({FPoint(0, 0), FPoint(1, 0), FPoint(1, 0), FPoint(0, 1)});
  TAry<int> parent;
  MST(pts, parent);
  ASSERT_EQ(parent.count, 4);
  EXPECT_EQ(parent[0], -1);
  // One of the two copies was not inserted (whichever came second in the insertion order); the
  // other joins point 0.
  EXPECT_TRUE((parent[1] == -1 && parent[2] == 0) || (parent[1] == 0 && parent[2] == -1));
  EXPECT_EQ(parent[3], 0);
}

TEST(MSTTest, OnAMeshInTheRingForm) {
  // The icosphere's edges, against Prim's algorithm on the same edge graph.
  test::TestMesh const m = test::Icosphere(2);
  TAry<IVector> tris;
  for (IVector const& t : m.tris) tris.Add(t);
  ToUMFTriang ring(tris, nullptr, m.numVerts);
  std::unique_ptr<DuTriang> t(ring.triang);
  TAry<FVector> coords;
  for (FVector const& p : m.points) coords.Add(p);
  TAry<int> parent;
  MST(t.get(), coords, parent);
  ASSERT_EQ(parent.count, m.numVerts);
  std::set<std::pair<int, int>> edges;
  for (IVector const& f : m.tris)
    for (int k = 0; k < 3; ++k)
      edges.insert({std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3])});
  for (int i = 0; i < parent.count; ++i)
    if (parent[i] >= 0) {
      EXPECT_TRUE(edges.count({std::min(i, parent[i]), std::max(i, parent[i])}));
    }
  auto d2 = [&](int a, int b) {
    return edges.count({std::min(a, b), std::max(a, b)}) ? coords[a].DistSqr(coords[b]) : INFINITY;
  };
  EXPECT_NEAR(TreeLength(parent, d2), BruteForceTreeLength(m.numVerts, d2), 1e-4);
  // The same tree from the manifold form of an open mesh, whose border fans are walked both ways.
  test::TestMesh const g = test::Grid(4, 3);
  DuTriang open;
  test::LinkTriples(open, g.tris, g.numVerts);
  TAry<FVector> gc;
  for (FVector const& p : g.points) gc.Add(p);
  MST(&open, gc, parent);
  std::set<std::pair<int, int>> ge;
  for (IVector const& f : g.tris)
    for (int k = 0; k < 3; ++k)
      ge.insert({std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3])});
  auto gd2 = [&](int a, int b) {
    return ge.count({std::min(a, b), std::max(a, b)}) ? gc[a].DistSqr(gc[b]) : INFINITY;
  };
  EXPECT_NEAR(TreeLength(parent, gd2), BruteForceTreeLength(g.numVerts, gd2), 1e-4);
  // Too few coordinates: an error, the output unchanged.
  TAry<FVector> few;
  few.Add(FVector(0, 0, 0));
  TAry<int> keep;
  EXPECT_THROW(MST(t.get(), few, keep), ErrorX);
  EXPECT_EQ(keep.count, 0);
}

TEST(MSTTest, UnitSquareWithoutItsFrame) {
  TAry<FPoint> pts = ToAry({FPoint(0, 0), FPoint(1, 0), FPoint(1, 1), FPoint(0, 1)});
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(pts));
  RemoveSteinerPoints(t.get(), false);
  EXPECT_EQ(t->nVerts, 4);
  EXPECT_EQ(t->nFaces, 2);
  EXPECT_TRUE(test::IsSound(*t));
}

// ---- Border loops of a constrained triangulation.

TEST(TriangLineEdgesTest, BorderLoopsAndBowTies) {
  struct Row {
    char const* name;
    std::vector<std::vector<FPoint>> loops;
    std::vector<int> lengths;  // sorted vertex counts of the border loops
    int vertices;              // after FixTriang
  };
  std::vector<Row> const rows = {
      {"square with a hole",
       {{FPoint(0, 0), FPoint(4, 0), FPoint(4, 4), FPoint(0, 4)},
        {FPoint(1, 1), FPoint(3, 1), FPoint(3, 3), FPoint(1, 3)}},
       {4, 4},
       8},
      {"squares meeting at a corner",
       {{FPoint(0, 0), FPoint(1, 0), FPoint(1, 1), FPoint(0, 1)},
        {FPoint(1, 1), FPoint(2, 1), FPoint(2, 2), FPoint(1, 2)}},
       {4, 4},
       8},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    TriangLine tl;
    std::vector<TAry<FPoint>> lines;
    for (auto const& l : r.loops) lines.push_back(ToAry(l));
    TAry<TAry<FPoint>> all;
    for (auto& l : lines) all.Add(l);
    tl.AddLines(all, true);
    tl.Purge(TriangWithLinkRank::kEvenOdd);
    TAry<PtrTAry<DuVert>> loops;
    tl.GetEdges(loops);
    std::vector<int> lengths;
    for (PtrTAry<DuVert> const& l : loops) lengths.push_back(l.count);
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, r.lengths);
    EXPECT_EQ(tl.triangulation->nVerts, r.vertices);
    EXPECT_TRUE(test::IsSound(*tl.triangulation));
    // The vertex split off at the shared corner sits where the corner is.
    TAry<FPoint> pos;
    tl.GetPList(pos);
    ASSERT_EQ(pos.count, r.vertices);
    for (PtrTAry<DuVert> const& l : loops)
      for (DuVert* v : l) EXPECT_EQ(pos[v->index], PlanePos(v));
    if (std::string(r.name) == "squares meeting at a corner") {
      EXPECT_EQ(pos[7], FPoint(1, 1));
    }
  }
}

}  // namespace
}  // namespace orv
