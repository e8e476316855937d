#include <orv/mesh/normalize.h>

#include <orv/mesh/dutrans.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace orv {
namespace {

// A mesh object holding only coordinates (normalisation reads nothing else).
struct PointMesh {
  DuTrans mesh;
  explicit PointMesh(std::vector<FVector> const& pts) {
    for (FVector const& p : pts) mesh.coords.Add(p);
  }
  std::vector<FVector> Coords() const {
    return std::vector<FVector>(mesh.coords.data, mesh.coords.data + mesh.coords.count);
  }
};

void ExpectVec(FVector const& got, FVector const& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

float const kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(NormalizeToUnitCube, Table) {
  struct Row {
    char const* name;
    std::vector<FVector> in, out;  // out empty: the coordinates stay
    FVector offset;
    float scale;
  } const rows[] = {
      {"box (0,0,0)-(2,1,1)",
       {{0, 0, 0}, {2, 1, 1}},
       {{0, 0.25f, 0.25f}, {1, 0.75f, 0.75f}},
       {0, 0.25f, 0.25f},
       0.5f},
      // Flat along z: scaled by its largest side like any other set, the flat axis at 0.5.
      {"flat along z",
       {{0, 0, 3}, {4, 2, 3}},
       {{0, 0.25f, 0.5f}, {1, 0.75f, 0.5f}},
       {0, 0.25f, -0.25f},
       0.25f},
      {"already the unit cube", {{0, 0, 0}, {1, 1, 1}, {0.5f, 0.25f, 1}}, {}, {0, 0, 0}, 1},
      {"unit size, shifted", {{2, 2, 2}, {3, 3, 3}}, {{0, 0, 0}, {1, 1, 1}}, {-2, -2, -2}, 1},
      // No extent: no scale 1 / FLT_MIN, nothing moves.
      {"single point", {{5, 6, 7}}, {}, {0, 0, 0}, 1},
      {"coincident points", {{5, 6, 7}, {5, 6, 7}}, {}, {0, 0, 0}, 1},
      {"no coordinates", {}, {}, {0, 0, 0}, 1},
      // A NaN component is left out of the box and clamped to 0 when moved.
      {"NaN coordinate",
       {{0, 0, 0}, {2, 2, 2}, {kNaN, 1, 1}},
       {{0, 0, 0}, {1, 1, 1}, {0, 0.5f, 0.5f}},
       {0, 0, 0},
       0.5f},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    PointMesh m(r.in);
    m.mesh.UpdateBBox(false);
    DuTrans* list[1] = {&m.mesh};
    FVector offset(9, 9, 9);
    float scale = 9;
    Normalize(aryptr<DuTrans*>(list, 1), &offset, &scale);
    ExpectVec(offset, r.offset);
    EXPECT_EQ(scale, r.scale);
    std::vector<FVector> const want = r.out.empty() ? r.in : r.out;
    std::vector<FVector> const got = m.Coords();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      if (std::isnan(want[i].x)) {
        EXPECT_TRUE(std::isnan(got[i].x));
      } else {
        ExpectVec(got[i], want[i]);
      }
    }
    EXPECT_EQ(m.mesh.bboxValid, !r.out.empty() ? false : true);
  }
}

// The set moves as one: the joint box fills the cube, each mesh keeps its place in it.
TEST(NormalizeToUnitCube, SetMovesTogether) {
  PointMesh a({{0, 0, 0}, {1, 1, 1}});
  PointMesh b({{3, 1, 1}, {4, 2, 2}});
  DuTrans* list[] = {&a.mesh, nullptr, &b.mesh};
  FVector offset;
  float scale;
  Normalize(aryptr<DuTrans*>(list, 3), &offset, &scale);
  EXPECT_EQ(scale, 0.25f);
  ExpectVec(offset, FVector(0, 0.25f, 0.25f));
  ExpectVec(a.mesh.coords.data[1], FVector(0.25f, 0.5f, 0.5f));
  ExpectVec(b.mesh.coords.data[0], FVector(0.75f, 0.5f, 0.5f));
  ExpectVec(b.mesh.coords.data[1], FVector(1, 0.75f, 0.75f));
  EXPECT_FALSE(a.mesh.bboxValid);
  EXPECT_FALSE(b.mesh.bboxValid);
}

// A mesh listed twice is moved once.
TEST(NormalizeToUnitCube, RepeatedMeshMovesOnce) {
  PointMesh a({{0, 0, 0}, {2, 2, 2}});
  DuTrans* list[] = {&a.mesh, &a.mesh};
  Normalize(aryptr<DuTrans*>(list, 2), nullptr, nullptr);
  ExpectVec(a.mesh.coords.data[1], FVector(1, 1, 1));
  ExpectVec(a.mesh.coords.data[0], FVector(0, 0, 0));
}

// A valid cached box is trusted; the clamp keeps the coordinates in the cube even then.
TEST(NormalizeToUnitCube, StaleBoxIsTrustedAndClamped) {
  PointMesh a({{0, 0, 0}, {2, 2, 2}});
  a.mesh.UpdateBBox(false);
  a.mesh.coords.data[1] = FVector(4, 4, 4);  // behind the layer's back
  DuTrans* list[] = {&a.mesh};
  float scale;
  Normalize(aryptr<DuTrans*>(list, 1), nullptr, &scale);
  EXPECT_EQ(scale, 0.5f);
  ExpectVec(a.mesh.coords.data[1], FVector(1, 1, 1));
}

TEST(NormalizeMeshes, CentreAndSizeWithoutClamp) {
  struct Row {
    char const* name;
    std::vector<FVector> in;
    FVector centre;
    float size;
    FVector offset;
    float scale;
    FVector first;  // where in[0] goes
  } const rows[] = {
      // Extent (2, 4, 1) to size 1: scale 0.25; the box centre (1, 2, 0.5) goes to the origin.
      {"extent (2,4,1) to size 1",
       {{0, 0, 0}, {2, 4, 1}},
       {0, 0, 0},
       1,
       {-0.25f, -0.5f, -0.125f},
       0.25f,
       {-0.25f, -0.5f, -0.125f}},
      {"already centred and sized",
       {{-1, -1, -1}, {1, 1, 1}},
       {0, 0, 0},
       2,
       {0, 0, 0},
       1,
       {-1, -1, -1}},
      {"translation only", {{0, 0, 0}, {2, 2, 2}}, {10, 0, 0}, 2, {9, -1, -1}, 1, {9, -1, -1}},
      {"outside [0,1] is kept",
       {{0, 0, 0}, {1, 1, 1}},
       {0, 0, 0},
       4,
       {-2, -2, -2},
       4,
       {-2, -2, -2}},
      {"no coordinates", {}, {1, 2, 3}, 5, {0, 0, 0}, 1, {0, 0, 0}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    PointMesh m(r.in);
    DuTrans* list[] = {&m.mesh};
    FVector offset;
    float scale;
    NormalizeMeshes(aryptr<DuTrans*>(list, 1), r.centre, r.size, false, &offset, &scale);
    ExpectVec(offset, r.offset);
    EXPECT_EQ(scale, r.scale);
    if (!r.in.empty()) ExpectVec(m.mesh.coords.data[0], r.first);
  }
}

// A map that is not finite would turn every coordinate into a NaN or an infinity: nothing moves.
TEST(NormalizeMeshes, ANonFiniteMapMovesNothing) {
  float const inf = std::numeric_limits<float>::infinity();
  struct Row {
    char const* name;
    std::vector<FVector> in;
    FVector centre;
    float size;
    bool clamp;
  } const rows[] = {
      // The scale is 0 and the offset inf x 0.
      {"infinite coordinate", {{0, 0, 0}, {inf, 1, 1}, {2, 2, 2}}, {0, 0, 0}, 1, false},
      {"infinite coordinate, unit cube", {{0, 0, 0}, {1, -inf, 1}}, {0.5f, 0.5f, 0.5f}, 1, true},
      // 10 / (1e-40 + FLT_MIN) is beyond the float range.
      {"size too large for the extent", {{0, 0, 0}, {1e-40f, 0, 0}}, {0, 0, 0}, 10, false},
      {"infinite size", {{0, 0, 0}, {1, 1, 1}}, {0, 0, 0}, inf, false},
      {"NaN size", {{0, 0, 0}, {1, 1, 1}}, {0, 0, 0}, kNaN, false},
      {"infinite centre", {{0, 0, 0}, {1, 1, 1}}, {inf, 0, 0}, 1, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    PointMesh m(r.in);
    m.mesh.UpdateBBox(false);
    DuTrans* list[] = {&m.mesh};
    FVector offset(9, 9, 9);
    float scale = 9;
    NormalizeMeshes(aryptr<DuTrans*>(list, 1), r.centre, r.size, r.clamp, &offset, &scale);
    ExpectVec(offset, FVector(0, 0, 0));
    EXPECT_EQ(scale, 1.0f);
    std::vector<FVector> const got = m.Coords();
    ASSERT_EQ(got.size(), r.in.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectVec(got[i], r.in[i]);
    }
    EXPECT_TRUE(m.mesh.bboxValid);
  }
}

TEST(WidenByMeshBoxes, KeepsWhatTheBoxHeldAndSkipsEmptyMeshes) {
  PointMesh a({{0, 1, 2}, {1, 2, 3}});
  PointMesh empty({});
  TVBBox<float> box;
  box.Extend(FVector(-100, 50, 2));
  DuTrans* list[] = {&a.mesh, &empty.mesh, nullptr};
  WidenByMeshBoxes(aryptr<DuTrans*>(list, 3), box);
  ExpectVec(box.min, FVector(-100, 1, 2));
  ExpectVec(box.max, FVector(1, 50, 3));
  EXPECT_TRUE(a.mesh.bboxValid);
}

}  // namespace
}  // namespace orv
