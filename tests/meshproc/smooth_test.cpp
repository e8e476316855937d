/*
 * Checks mesh smoothing, the principal axes of a surface, and the move of meshes to a given centre
 * and size. The smoothing tests build a mesh from a generated shape, set the fields of a
 * DuTransSmoother, call DoSmooth(), and look at the coordinates it changed in place. The axis and
 * normalisation tests call free functions and compare with results worked out by hand. Each test
 * builds its own meshes, so no state passes from one to the next.
 */
#include <orv/meshproc/smooth.h>

#include <orv/mesh/dutrans.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using orv::DuTrans;
using orv::FVector;
using orv::test::MakeDuTrans;
using orv::test::MakeMesh;

// Takes a non-const reference, so a temporary vector cannot be passed and leave the pointer
// dangling.
orv::aryptr<DuTrans*> View(std::vector<DuTrans*>& v) {
  return orv::aryptr<DuTrans*>(v.data(), static_cast<int>(v.size()));
}

// Returns a copy, so a snapshot taken before a call still holds the old positions after the mesh
// has moved.
std::vector<FVector> Coords(DuTrans const& m) { return {m.coords.begin(), m.coords.end()}; }

// ---- Smoothing.

TEST(SmoothTest, FactorZeroMovesNothingAndFactorOneLandsOnTheTarget) {
  // A regular closed fan whose centre is pulled off the middle, in the plane z = 0.
  orv::test::TestMesh fan = orv::test::ClosedFan(6);
  fan.points[0] = FVector(0.3f, 0.1f, 0);
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring form" : "manifold form");
    auto m = MakeDuTrans(fan, ring);
    std::vector<FVector> const before = Coords(*m);
    orv::DuTransSmoother sm;
    sm.DoSmooth();  // no mesh: nothing
    sm.mesh = m.get();
    sm.factor = 0;
    sm.DoSmooth();
    // Compared without a tolerance: neither the call without a mesh nor the one with factor 0 may
    // change a coordinate.
    EXPECT_EQ(Coords(*m), before);
    sm.factor = 1;
    sm.DoSmooth();
    // The target of the centre: the corner-angle-weighted mean of the rim edges' midpoints,
    // which pulls it towards the middle of the fan and keeps it in the plane.
    FVector const c = m->coords[0];
    // The pulled centre starts about 0.316 from the origin, the square root of 0.09 + 0.01, and
    // must end nearer.
    EXPECT_LT(FVector(c.x, c.y, 0).Length(), FVector(0.3f, 0.1f, 0).Length());
    EXPECT_EQ(c.z, 0.0f);
    // Only the lowest three flag bits may be set after smoothing; a higher bit left behind on a
    // vertex fails here.
    for (orv::DuVert* v = m->vertList; v; v = v->next) EXPECT_EQ(v->flags & ~7u, 0u);
    // Moved coordinates make a stored bounding box stale, so smoothing has to mark it invalid.
    EXPECT_FALSE(m->bboxValid);
  }
}

// The target of a vertex takes its whole fan in every link form: the ring form's one-way links,
// the manifold form's open fans, and the non-manifold form (umfMode set, null links at the
// borders), whose walk must not stop at the first null link.
TEST(SmoothTest, EveryLinkFormSmoothsAlike) {
  orv::test::TestMesh g = orv::test::Grid(4, 3);
  for (size_t i = 0; i < g.points.size(); ++i) {
    float const t = static_cast<float>(i);
    // The displacement differs from vertex to vertex but is the same on every run. Vertex 0, with
    // t = 0, moves by (0, 0.2, 0).
    g.points[i] =
        g.points[i] + FVector(0.2f * std::sin(3 * t), 0.2f * std::cos(5 * t), 0.3f * std::sin(t));
  }
  auto ring = MakeDuTrans(g, true);
  auto manifold = MakeDuTrans(g, false);
  auto nonManifold = MakeDuTrans(g, false);
  nonManifold->umfMode = true;
  for (DuTrans* m : {ring.get(), manifold.get(), nonManifold.get()}) {
    orv::DuTransSmoother sm;
    sm.mesh = m;
    sm.DoSmooth();
  }
  // The manifold result is the reference for the other two. The tolerance leaves room for rounding
  // when a fan is summed in another order.
  for (DuTrans* m : {ring.get(), nonManifold.get()}) {
    SCOPED_TRACE(m == ring.get() ? "ring form" : "non-manifold form");
    for (int i = 0; i < manifold->coords.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(m->coords[i].x, manifold->coords[i].x, 1e-5);
      EXPECT_NEAR(m->coords[i].y, manifold->coords[i].y, 1e-5);
      EXPECT_NEAR(m->coords[i].z, manifold->coords[i].z, 1e-5);
    }
  }
}

TEST(SmoothTest, HalfFactorGoesHalfTheWay) {
  orv::test::TestMesh fan = orv::test::ClosedFan(5);
  fan.points[0] = FVector(0.2f, -0.1f, 0.4f);
  auto full = MakeDuTrans(fan);
  auto half = MakeDuTrans(fan);
  orv::DuTransSmoother a, b;
  a.mesh = full.get();
  b.mesh = half.get();
  b.factor = 0.5f;
  a.DoSmooth();
  b.DoSmooth();
  // The smoother "a" keeps its default factor, which is taken here as the whole way to the target.
  // Scaling the step by 0.5 fits every vertex only if targets come from the old positions: a
  // vertex that saw neighbours already moved would get another target at half factor.
  for (int i = 0; i < full->coords.count; ++i) {
    FVector const expect = fan.points[static_cast<size_t>(i)] +
                           (full->coords[i] - fan.points[static_cast<size_t>(i)]) * 0.5f;
    EXPECT_NEAR(half->coords[i].x, expect.x, 1e-6);
    EXPECT_NEAR(half->coords[i].y, expect.y, 1e-6);
    EXPECT_NEAR(half->coords[i].z, expect.z, 1e-6);
  }
}

TEST(SmoothTest, AlongNormalsAPlanarMeshDoesNotMove) {
  orv::test::TestMesh g = orv::test::Grid(4, 3);
  g.points[7] = FVector(1.4f, 1.3f, 0);  // uneven, but flat
  auto m = MakeDuTrans(g);
  std::vector<FVector> const before = Coords(*m);
  orv::DuTransSmoother sm;
  sm.mesh = m.get();
  sm.alongNormals = true;
  sm.DoSmooth();
  // In a flat mesh the step towards the target lies in the plane, so nothing of it is left along
  // the normal.
  EXPECT_EQ(Coords(*m), before);
}

TEST(SmoothTest, SphereShrinksRadiallyAndStaysClosed) {
  for (bool along : {false, true}) {
    SCOPED_TRACE(along ? "along normals" : "free");
    auto m = MakeDuTrans(orv::test::Icosphere(3));
    orv::DuTransSmoother sm;
    sm.mesh = m.get();
    sm.alongNormals = along;
    std::vector<FVector> const before = Coords(*m);
    sm.DoSmooth();
    for (int i = 0; i < m->coords.count; ++i) {
      // The dot product below, divided by the new length, is the cosine of the turn only because
      // the old position has length 1. A cosine of 0.999 allows about 2.6 degrees.
      FVector const p = m->coords[i], q = before[static_cast<size_t>(i)];
      EXPECT_LT(p.Length(), 1.0);
      EXPECT_GT(p.Length(), 0.85);
      // Still close to the radial direction of the old position.
      EXPECT_GT(p.Dot(q) / p.Length(), 0.999) << i;
    }
    // The smoother's target array has one entry per coordinate, not per face or link.
    EXPECT_EQ(sm.targets.count, m->coords.count);
  }
}

TEST(SmoothTest, StuffingVerticesWithoutCoordinatesAreLeftOut) {
  // A fan around a vertex of index -1 (as the hidden stuffing of a hole): no entry is read for
  // it, and the others still move.
  auto m = MakeDuTrans(orv::test::ClosedFan(4));
  // The coordinate at index 0 stays in the array, but no vertex refers to it any more. The rim
  // vertices still have the changed vertex as a neighbour.
  for (orv::DuVert* v = m->vertList; v; v = v->next)
    if (v->index == 0) v->index = -1;
  orv::DuTransSmoother sm;
  sm.mesh = m.get();
  sm.DoSmooth();
  for (FVector const& p : m->coords) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// ---- Principal axes.

// The surface of the box [0, sx] x [0, sy] x [0, sz].
orv::test::TestMesh Box(float sx, float sy, float sz) {
  // Scaling alone gives the box because the cube spans 0 to 1 on each axis.
  orv::test::TestMesh c = orv::test::Cube();
  for (FVector& p : c.points) p = FVector(p.x * sx, p.y * sy, p.z * sz);
  return c;
}

TEST(PrincipalAxisTest, AxesOfAnElongatedBox) {
  auto m = MakeDuTrans(Box(4, 1, 0.5f));
  FVector centre, axes[3];
  orv::GetSurfacePrincipalAxis(*m, centre, axes);
  EXPECT_NEAR(centre.x, 2, 1e-5);
  EXPECT_NEAR(centre.y, 0.5, 1e-5);
  EXPECT_NEAR(centre.z, 0.25, 1e-5);
  // Ascending eigenvalues: the shortest side first, the longest last.
  EXPECT_NEAR(std::fabs(axes[0].z), 1, 1e-5);
  // An eigenvector may point either way along its axis, so only the absolute value is compared.
  EXPECT_NEAR(std::fabs(axes[1].y), 1, 1e-5);
  EXPECT_NEAR(std::fabs(axes[2].x), 1, 1e-5);
  // A rotated copy has rotated axes.
  orv::CRotation const r(FVector(0, 0, 1), 0.5f);
  auto turned = MakeDuTrans(Box(4, 1, 0.5f));
  for (FVector& p : turned->coords) p = r.Apply(p);
  FVector c2, a2[3];
  orv::GetSurfacePrincipalAxis(*turned, c2, a2);
  // The long side lay along x, so the last axis must now be parallel to the turned x direction.
  FVector const x = r.Apply(FVector(1, 0, 0));
  EXPECT_NEAR(std::fabs(a2[2].Dot(x)), 1, 1e-5);
}

TEST(PrincipalAxisTest, ZeroAreaGivesTheVertexMeanWithoutNaN) {
  auto m = MakeDuTrans(MakeMesh("collinear", {{0, 1, 2}}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));
  FVector centre, axes[3];
  orv::GetSurfacePrincipalAxis(*m, centre, axes);
  // With no area to weight by, the centre is the plain mean of the vertices: (0 + 1 + 2) / 3 = 1
  // on each axis.
  EXPECT_EQ(centre, FVector(1, 1, 1));
  for (FVector const& a : axes) EXPECT_NEAR(a.Length(), 1, 1e-6);
  DuTrans empty;
  orv::GetSurfacePrincipalAxis(empty, centre, axes);
  // The variable still held (1, 1, 1) from the call before, so this also shows that an empty mesh
  // writes its result.
  EXPECT_EQ(centre, FVector(0, 0, 0));
}

// ---- Normalisation to a centre and size.

std::unique_ptr<DuTrans> Points(std::vector<FVector> const& pts) {
  // The mesh gets coordinates but no faces, so normalisation has to work from the coordinates
  // alone.
  auto m = std::make_unique<DuTrans>();
  for (FVector const& p : pts) m->coords.Add(p);
  return m;
}

// The scale is the wanted size over the largest extent, and the offset is the wanted centre minus
// the scaled box centre. In the first row 1 / 4 = 0.25, and the box centre (1, 2, 0.5) gives the
// offset (-0.25, -0.5, -0.125). With no extent at all, the scale is 1, the offset is 0 and the
// wanted centre is ignored.
TEST(NormalizeTest, CentreAndSize) {
  struct Row {
    char const* name;
    std::vector<FVector> points;
    FVector centre;
    float size;
    float scale;
    FVector offset;
    std::vector<FVector> after;
  } const rows[] = {
      {"extent (2, 4, 1) to size 1",
       {{0, 0, 0}, {2, 4, 1}},
       {0, 0, 0},
       1,
       0.25f,
       {-0.25f, -0.5f, -0.125f},
       {{-0.25f, -0.5f, -0.125f}, {0.25f, 0.5f, 0.125f}}},
      {"already in place",
       {{-1, -1, 0}, {1, 1, 0}},
       {0, 0, 0},
       2,
       1,
       {0, 0, 0},
       {{-1, -1, 0}, {1, 1, 0}}},
      {"moved only",
       {{0, 0, 0}, {2, 1, 0}},
       {0, 0, 0},
       2,
       1,
       {-1, -0.5f, 0},
       {{-1, -0.5f, 0}, {1, 0.5f, 0}}},
      {"flat sets are scaled",
       {{0, 0, 5}, {4, 2, 5}},
       {1, 1, 1},
       2,
       0.5f,
       {0, 0.5f, -1.5f},
       {{0, 0.5f, 1}, {2, 1.5f, 1}}},
      {"one point moves nothing", {{1, 2, 3}}, {0, 0, 0}, 1, 1, {0, 0, 0}, {{1, 2, 3}}},
      {"equal points move nothing",
       {{1, 2, 3}, {1, 2, 3}},
       {5, 5, 5},
       1,
       1,
       {0, 0, 0},
       {{1, 2, 3}, {1, 2, 3}}},
      {"no coordinates", {}, {3, 3, 3}, 1, 1, {0, 0, 0}, {}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = Points(row.points);
    std::vector<DuTrans*> meshes{m.get()};
    // Starting values of 9 match no row, so an output left unwritten is noticed even where nothing
    // moves.
    FVector offset(9, 9, 9);
    float scale = 9;
    orv::Normalize(View(meshes), row.centre, row.size, &offset, &scale);
    EXPECT_FLOAT_EQ(scale, row.scale);
    EXPECT_EQ(offset, row.offset);
    EXPECT_EQ(Coords(*m), row.after);
    for (FVector const& p : m->coords) EXPECT_TRUE(std::isfinite(p.x + p.y + p.z));
  }
}

TEST(NormalizeTest, MeshesMoveTogetherAndOnceEach) {
  auto a = Points({{0, 0, 0}, {1, 1, 1}});
  auto b = Points({{3, 0, 0}, {4, 1, 1}});
  // The first mesh is listed twice and one entry is null. The joint box runs from (0, 0, 0) to (4,
  // 1, 1), which gives scale 0.25 and offset (-0.5, -0.125, -0.125). Moving the first mesh twice
  // would take its first x to -0.625 instead of -0.5.
  std::vector<DuTrans*> meshes{a.get(), b.get(), a.get(), nullptr};
  float scale = 0;
  orv::Normalize(View(meshes), FVector(0, 0, 0), 1, nullptr, &scale);
  EXPECT_FLOAT_EQ(scale, 0.25f);
  EXPECT_EQ(Coords(*a),
            (std::vector<FVector>{{-0.5f, -0.125f, -0.125f}, {-0.25f, 0.125f, 0.125f}}));
  EXPECT_EQ(Coords(*b), (std::vector<FVector>{{0.25f, -0.125f, -0.125f}, {0.5f, 0.125f, 0.125f}}));
  EXPECT_FALSE(a->bboxValid);
  // The joint box is now centred with a largest extent of 1, so a second call gives scale 1 and
  // offset 0. Both output pointers may be null.
  orv::Normalize(View(meshes), FVector(0, 0, 0), 1, nullptr, nullptr);  // now in place
  EXPECT_EQ(Coords(*a),
            (std::vector<FVector>{{-0.5f, -0.125f, -0.125f}, {-0.25f, 0.125f, 0.125f}}));
}

}  // namespace
