/*
 * Checks the operations that eat into a mesh or point set from its border, and the edge-path
 * distance map, against results worked out by hand on small grids, strips and fans. A typical test
 * wraps a ready-made mesh in a Scan, runs one operation, then compares the returned count, the
 * list of removed vertex indices and the faces left, often ending with a soundness check of the
 * links. The raw-point overloads work on a 2D and a 3D array in parallel, so those tests also
 * watch that both shrink by the same amount. Output lists are often seeded with a stray value to
 * pin down whether a call appends to them or replaces them.
 */
#include <orv/meshproc/erosion.h>

#include <orv/core/errorx.h>
#include <orv/mesh/meshquery.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/scanclean.h>

#include "meshproc/scan_meshes.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using orv::DuVert;
using orv::FVector;
using orv::PtrTAry;
using orv::TAry;
using orv::test::Scan;

std::set<int> AsSet(TAry<int> const& a) { return std::set<int>(a.begin(), a.end()); }

// The vertex indices of an n x n grid whose ring distance from the border is below `rings`.
std::set<int> OuterRings(int n, int rings) {
  // For n = 6 there are 49 vertices: rings = 0 gives the empty set, 1 gives 49 - 25 = 24 and 2
  // gives 49 - 9 = 40.
  std::set<int> out;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x)
      if (std::min(std::min(x, y), std::min(n - x, n - y)) < rings) out.insert(y * (n + 1) + x);
  return out;
}

TEST(CutBorderTest, PeelsWholeLayersAndKeepsEveryLayersVertices) {
  struct Row {
    int layers;
    // A layer takes one ring of quads on each side: 2 * 6 * 6 = 72 faces shrink to 2 * 4 * 4 = 32,
    // then to 2 * 2 * 2 = 8. A negative layer count must act like 0.
    int facesLeft;
  } const rows[] = {{0, 72}, {1, 32}, {2, 8}, {-1, 72}};
  for (auto const& row : rows) {
    SCOPED_TRACE(row.layers);
    Scan s(orv::test::Grid(6, 6));
    TAry<int> removed;
    removed.Add(99);  // emptied first
    int const n = orv::CutBorder(removed, &s.mesh, row.layers);
    int const rings = std::max(row.layers, 0);
    EXPECT_EQ(AsSet(removed), OuterRings(6, rings));
    EXPECT_EQ(n, static_cast<int>(OuterRings(6, rings).size()));
    EXPECT_EQ(s.mesh.nFaces, row.facesLeft);
    EXPECT_TRUE(orv::test::IsSound(s.mesh));
    if (row.layers == 2) {
      // In deletion order: the outer ring first.
      std::set<int> first(removed.begin(), removed.begin() + 24);
      EXPECT_EQ(first, OuterRings(6, 1));
    }
  }
}

TEST(CutBorderTest, OnceAppendsAndCountsOnlyItsOwnLayer) {
  Scan s(orv::test::GridWithHole());  // the hole's border is peeled too
  TAry<int> removed;
  // This sentinel must survive at the front. Unlike CutBorder, CutBorderOnce does not empty the
  // list, so the return value is one less than the list length.
  removed.Add(-7);
  int const n = orv::CutBorderOnce(removed, &s.mesh);
  EXPECT_EQ(removed[0], -7);
  EXPECT_EQ(n, removed.count - 1);
  // Every vertex of the 4 x 4 grid lies on the outer border or on the hole's: all go.
  EXPECT_EQ(s.mesh.nFaces, 0);
  // The outer border has 16 vertices and the loop around the hole has 8, which together make the
  // 24.
  EXPECT_EQ(n, 24);
}

TEST(CutBorderTest, OnRawPointsRemovesTheOuterRings) {
  // A 7 x 7 grid of points, slightly jittered so that the triangulation is unique.
  for (int layers : {0, 1, 2}) {
    SCOPED_TRACE(layers);
    TAry<orv::FPoint> p2;
    TAry<FVector> p3;
    for (int y = 0; y <= 6; ++y)
      for (int x = 0; x <= 6; ++x) {
        // The remainder is 0 to 4, so the shift is at most 0.04; x = 1, y = 0 gives 7 % 5 = 2 and
        // thus 0.02. It has to stay below one half, because the checks below round the survivors
        // back to their grid cell.
        float const dx = 0.01f * static_cast<float>((x * 7 + y * 3) % 5);
        p2.Add(orv::FPoint(x + dx, y - dx));
        p3.Add(FVector(x + dx, y - dx, static_cast<float>(x * y)));
      }
    TAry<int> removed;
    int const n = orv::CutBorder(removed, p2, p3, layers);
    EXPECT_EQ(AsSet(removed), OuterRings(6, layers));
    EXPECT_EQ(n, removed.count);
    // The point overload reports ascending indices. The mesh overload tested above lists the
    // vertices layer by layer instead, so callers cannot assume one order for both.
    EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end()));
    EXPECT_EQ(p2.count, 49 - n);
    EXPECT_EQ(p3.count, 49 - n);
    for (FVector const& p : p3) {  // the inner points, in order
      // Rounding undoes the jitter and recovers the grid cell, whose ring distance shows that no
      // point of a peeled layer is left.
      int const x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
      EXPECT_GE(std::min(std::min(x, y), std::min(6 - x, 6 - y)), layers);
    }
  }
  TAry<orv::FPoint> p2;
  TAry<FVector> p3;
  // One 2D point against no 3D points: arrays of different length are refused with an ErrorX.
  p2.Add(orv::FPoint(0, 0));
  TAry<int> removed;
  EXPECT_THROW(orv::CutBorder(removed, p2, p3, 1), orv::ErrorX);
}

TEST(DeleteOuterFacesTest, ErodesThinHullTrianglesOnly) {
  // A 5 x 5 grid of points and one point just below the middle of its bottom row: the
  // triangulation puts slivers between that point and the bottom row.
  TAry<orv::FPoint> pts;
  for (int y = 0; y <= 4; ++y)
    for (int x = 0; x <= 4; ++x) pts.Add(orv::FPoint(float(x), float(y)));
  // This point gets index 25, after the 25 grid points 0 to 24. A triangle such as (1, 0), (2,
  // -0.05), (2, 0) has an area of just 0.025.
  pts.Add(orv::FPoint(2, -0.05f));
  std::unique_ptr<orv::DuPlaneTriang> t(orv::TriangulatePoints(pts));
  orv::DeleteOuterFaces(t.get());
  int faces = 0;
  for (orv::DuFace* f = t->faceList; f; f = f->next) {
    ++faces;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(f->vert[k]->index, 0);   // the frame is gone
      EXPECT_NE(f->vert[k]->index, 25);  // and so is every sliver
    }
    orv::FPoint const a = orv::PlanePos(f->vert[0]), b = orv::PlanePos(f->vert[1]),
                      c = orv::PlanePos(f->vert[2]);
    // The cross product is twice the signed area, so a half-square of area 0.5 gives 1. The sign
    // also checks that the corners run counter-clockwise.
    EXPECT_NEAR((b - a).Cross(c - a), 1.0, 1e-6);  // a grid half-square, kept
  }
  // The 4 x 4 quads give 2 * 16 = 32 faces, so the erosion stopped at the slivers and took no
  // well-shaped triangle from the hull.
  EXPECT_EQ(faces, 32);
  orv::RemoveSteinerPoints(t.get(), false);
  EXPECT_TRUE(orv::test::IsSound(*t));
}

TEST(BBcutTest, SelectsBothEndsAlongTheDirection) {
  TAry<FVector> line;
  for (int i = 0; i <= 100; ++i) line.Add(FVector(static_cast<float>(i), 0, 0));
  TAry<FVector> column;
  for (int i = 0; i <= 100; ++i) column.Add(FVector(0, 5, static_cast<float>(i)));
  std::vector<int> ends;
  // The extent is 100, so a share of 0.1 puts the limits at 10 and 90. Points on a limit stay: 0
  // to 9 and 91 to 100 are selected.
  for (int i = 0; i <= 9; ++i) ends.push_back(i);
  for (int i = 91; i <= 100; ++i) ends.push_back(i);
  std::vector<int> lowOnly(ends.begin(), ends.begin() + 10);
  struct Row {
    char const* name;
    TAry<FVector>* points;
    // The angle turns the direction from x (0) towards z (a quarter turn); low and high are shares
    // of the extent along it. A negative high copies low, while a negative or NaN low switches off
    // both ends, even with high at 0.5. Points without extent along the direction select nothing.
    float angle, low, high;
    std::vector<int> out;
  } rows[] = {
      {"negative high counts as low", &line, 0, 0.1f, -1, ends},
      {"low end only", &line, 0, 0.1f, 0, lowOnly},
      {"nothing cut", &line, 0, 0, 0, {}},
      {"negative low", &line, 0, -0.1f, 0.5f, {}},
      {"low not a number", &line, 0, std::numeric_limits<float>::quiet_NaN(), 0.5f, {}},
      {"along z", &column, 1.5707964f, 0.1f, -1, ends},
      {"across the direction", &column, 0, 0.1f, 0.1f, {}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    TAry<int> out;
    // The stray 5 must be gone afterwards, even in the rows that select nothing.
    out.Add(5);
    int const n = orv::BBcut(*row.points, out, row.angle, row.low, row.high);
    EXPECT_EQ(std::vector<int>(out.begin(), out.end()), row.out);
    EXPECT_EQ(n, out.count);
  }
  TAry<FVector> none;
  TAry<int> out;
  EXPECT_EQ(orv::BBcut(none, out, 0, 0.1f, 0.1f), 0);
}

TEST(RemoveEarsTest, EatsEarsAndTheirChains) {
  struct Row {
    orv::test::TestMesh mesh;
    // An ear has at least two border edges. Removing one can expose the next, so a strip of 7
    // faces vanishes from its ends. In the 3 x 3 grid the diagonals leave a single face at corners
    // 3 and 12; the face behind it then has one border edge, so the chain stops there.
    int faces;               // removed
    std::set<int> vertices;  // left without faces
  };
  orv::test::TestMesh pair = orv::test::Strip(2);
  pair.name = "two ears sharing an edge";
  Row const rows[] = {
      {orv::test::Strip(7), 7, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {pair, 2, {0, 1, 2, 3}},
      {orv::test::Strip(1), 1, {0, 1, 2}},
      {orv::test::Tetrahedron(), 0, {}},
      {orv::test::ClosedFan(5), 0, {}},
      {orv::test::Grid(3, 3), 2, {3, 12}},  // the two corner faces with two border edges
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.mesh.name);
    Scan s(row.mesh);
    int const before = s.mesh.nFaces;
    TAry<int> removed;
    removed.Add(42);  // left alone when no vertex goes
    EXPECT_EQ(orv::RemoveEars(&s.mesh, &removed), row.faces);
    EXPECT_EQ(s.mesh.nFaces, before - row.faces);
    if (row.vertices.empty()) {
      EXPECT_EQ(AsSet(removed), std::set<int>({42}));
    } else {
      // The seeded 42 is absent here: once a vertex loses its last face, the list is replaced and
      // not appended to.
      EXPECT_EQ(AsSet(removed), row.vertices);
    }
    EXPECT_TRUE(orv::test::IsSound(s.mesh));
    // No temporary mark may stay behind on the surviving faces.
    for (orv::DuFace* f = s.mesh.faceList; f; f = f->next) EXPECT_EQ(f->flags, 0u);
  }
}

TEST(RemoveEarsTest, SkipsFacesOfNegativeVertices) {
  Scan s(orv::test::Strip(1));
  // Strip(1) loses its face in the table above, so the negative index alone is what protects it
  // here. The call also shows that the list of removed vertices may be null.
  s.faces[0]->vert[0]->index = -1;
  EXPECT_EQ(orv::RemoveEars(&s.mesh, nullptr), 0);
  EXPECT_EQ(s.mesh.nFaces, 1);
}

// The edge-path distance from vertex (0, 0) of a unit grid whose diagonals run along (1, 1).
float GridPath(int x, int y) {
  // The path takes diagonal steps while both coordinates remain, then straight ones: (5, 3) costs
  // 3 * 1.4142 + 2 = 6.243.
  return static_cast<float>(std::min(x, y) * std::sqrt(2.0) + std::abs(x - y));
}

void ExpectGridDistances(TAry<float> const& d, int n, int m) {
  // The array may be longer than the grid, since the first test appends a second mesh. A shorter
  // one must end this helper before the loop indexes past its end.
  ASSERT_GE(d.count, (n + 1) * (m + 1));
  for (int y = 0; y <= m; ++y)
    for (int x = 0; x <= n; ++x) EXPECT_NEAR(d[y * (n + 1) + x], GridPath(x, y), 1e-5) << x << y;
}

TEST(GetDistMapTest, PathLengthsAlongEdgesInBothLinkForms) {
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring ? "ring form" : "manifold form");
    orv::test::TestMesh const g = orv::test::Grid(5, 3);
    Scan s(orv::test::Merged(g, orv::test::Grid(1, 1), FVector(10, 0, 0)));
    if (ring) orv::test::CloseBorderFans(s.mesh);
    PtrTAry<DuVert> sources;
    for (DuVert* v = s.mesh.vertList; v; v = v->next)
      if (v->index == 0) sources.Add(v);
    TAry<float> d;
    d.Add(-1);  // replaced
    orv::GetDistMap(&s.mesh, sources, s.coords, d);
    ASSERT_EQ(d.count, s.coords.count);
    ExpectGridDistances(d, 5, 3);
    // The second grid shares no edge with the first, so its vertices, 24 to 27, cannot be reached
    // and keep FLT_MAX.
    for (int i = g.numVerts; i < d.count; ++i) EXPECT_EQ(d[i], FLT_MAX) << i;
    TAry<float> d2;
    orv::GetDistMap2(&s.mesh, sources, s.coords, d2);
    // Both functions must agree exactly, with no tolerance.
    EXPECT_TRUE(std::equal(d.begin(), d.end(), d2.begin()));
  }
}

TEST(GetDistMapTest, SeveralSourcesAndNoSource) {
  Scan s(orv::test::Strip(6));  // vertices 0..7 on two rows, x = i / 2
  PtrTAry<DuVert> sources;
  // Vertices 0 and 6 lie at x = 0 and x = 3 on the same row. Vertex 4, at x = 2, is therefore 1
  // away from its nearer source and not 2.
  for (DuVert* v = s.mesh.vertList; v; v = v->next)
    if (v->index == 0 || v->index == 6) sources.Add(v);
  TAry<float> d;
  orv::GetDistMap(&s.mesh, sources, s.coords, d);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[6], 0.0f);
  EXPECT_NEAR(d[2], 1.0f, 1e-6);  // one edge from either source
  EXPECT_NEAR(d[4], 1.0f, 1e-6);
  // The distance array is reused on purpose: with no source, the old distances must be overwritten
  // as well.
  sources.Flush();
  orv::GetDistMap(&s.mesh, sources, s.coords, d);
  for (float v : d) EXPECT_EQ(v, FLT_MAX);
}

TEST(GetDistMapTest, MissingCoordinatesAreAnError) {
  Scan s(orv::test::Grid(2, 2));
  PtrTAry<DuVert> sources;
  sources.Add(s.mesh.vertList);
  // The grid has 9 vertices, so indices 5 to 8 now have no coordinate.
  s.coords.SetSize(5);
  TAry<float> d;
  d.Add(3);
  try {
    orv::GetDistMap(&s.mesh, sources, s.coords, d);
    FAIL() << "no error";
  } catch (orv::ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "GetDistMap: vertex index outside the coordinates");
  }
  // The failed call must leave the caller's array as it was, still holding its one seeded entry.
  EXPECT_EQ(d.count, 1);
}

}  // namespace

// Raw point sets that triangulate badly (none, too few, repeated, collinear, not finite) either
// lose a consistent set of points from both arrays or fail with an ErrorX, in CutBorder and in
// RemSpikes (layers -1), which triangulate them the same way.
TEST(CutBorderTest, DegeneratePointSetsStayConsistent) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  struct Row {
    char const* name;
    std::vector<orv::FPoint> points;
  } const rows[] = {
      {"none", {}},
      {"one", {{0, 0}}},
      {"two", {{0, 0}, {1, 0}}},
      {"collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"repeated", {{0, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}}},
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
      {"NaN", {{0, 0}, {1, 0}, {0, 1}, {nan, 0.5f}, {1, 1}}},
      {"infinite", {{0, 0}, {1, 0}, {0, 1}, {inf, 0.5f}, {1, 1}}},
  };
  for (Row const& r : rows)
    for (int layers : {0, 1, 3, -1}) {
      SCOPED_TRACE(::testing::Message() << r.name << ", " << layers << " layers");
      TAry<orv::FPoint> p2;
      TAry<FVector> p3;
      for (orv::FPoint const& p : r.points) {
        p2.Add(p);
        p3.Add(FVector(p.x, p.y, 0));
      }
      int const before = p2.count;
      TAry<int> removed;
      int n = 0;
      try {
        n = layers >= 0 ? orv::CutBorder(removed, p2, p3, layers)
                        : orv::RemSpikes(removed, p2, p3, {0.5f, 0, 0, 0.3f, 0, 0, 0});
      } catch (orv::ErrorX const&) {
        // Refusing the input is an accepted outcome, so what the arrays hold after a throw is not
        // examined.
        continue;
      }
      EXPECT_EQ(n, removed.count);
      EXPECT_EQ(p2.count, before - n);
      EXPECT_EQ(p3.count, before - n);
      // Removed indices refer to the numbering before the call, so they are checked against the
      // old count and not the shrunken one.
      for (int i : removed) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, before);
      }
      if (layers == 0) {
        EXPECT_EQ(n, 0);
      }
    }
}
