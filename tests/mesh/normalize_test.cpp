#include <orv/mesh/normalize.h>

#include <orv/mesh/dutrans.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using orv::DuTrans;
using orv::FVector;
using orv::NormalizeRule;

std::unique_ptr<DuTrans> Points(std::vector<FVector> const& pts) {
  auto m = std::make_unique<DuTrans>();
  for (FVector const& p : pts) m->coords.Add(p);
  return m;
}

std::vector<FVector> Coords(DuTrans const& m) { return {m.coords.begin(), m.coords.end()}; }

// The unit-cube rule of mesh collections: centre (0.5, 0.5, 0.5), size 1, sets flat along an
// axis left alone, coordinates clamped into the cube.
NormalizeRule UnitCube() {
  NormalizeRule r;
  r.centre = FVector(0.5f, 0.5f, 0.5f);
  r.needEveryAxis = true;
  r.clampToUnitCube = true;
  return r;
}

TEST(NormalizeMeshesTest, UnitCubeRule) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    char const* name;
    std::vector<FVector> points;
    float scale;
    FVector offset;
    std::vector<FVector> after;
  } const rows[] = {
      {"into the cube",
       {{0, 0, 0}, {2, 1, 1}},
       0.5f,
       {0, 0.25f, 0.25f},
       {{0, 0.25f, 0.25f}, {1, 0.75f, 0.75f}}},
      {"flat along z", {{0, 0, 3}, {2, 1, 3}}, 1, {0, 0, 0}, {{0, 0, 3}, {2, 1, 3}}},
      {"already the cube", {{0, 0, 0}, {1, 1, 1}}, 1, {0, 0, 0}, {{0, 0, 0}, {1, 1, 1}}},
      {"a point that is not a number is clamped to 0",
       {{0, 0, 0}, {nan, 1, 1}, {2, 2, 2}},
       0.5f,
       {0, 0, 0},
       {{0, 0, 0}, {0, 0.5f, 0.5f}, {1, 1, 1}}},
      {"an infinite box moves nothing",
       {{0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}},
       1,
       {0, 0, 0},
       {{0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = Points(row.points);
    std::vector<DuTrans*> meshes{m.get()};
    FVector offset(9, 9, 9);
    float scale = 9;
    orv::NormalizeMeshes(orv::aryptr<DuTrans*>(meshes.data(), 1), UnitCube(), &offset, &scale);
    EXPECT_FLOAT_EQ(scale, row.scale);
    EXPECT_EQ(offset, row.offset);
    EXPECT_EQ(Coords(*m), row.after);
  }
}

TEST(NormalizeMeshesTest, BoxesComeFromTheCoordinateLayer) {
  // A stale valid box is used as it stands (no forcing), and the moved mesh's box is invalid.
  auto m = Points({{0, 0, 0}, {4, 4, 4}});
  m->UpdateBBox(false);
  m->bboxMax = FVector(2, 2, 2);
  std::vector<DuTrans*> meshes{m.get()};
  float scale = 0;
  NormalizeRule r;
  r.size = 1;
  orv::NormalizeMeshes(orv::aryptr<DuTrans*>(meshes.data(), 1), r, nullptr, &scale);
  EXPECT_FLOAT_EQ(scale, 0.5f);
  EXPECT_FALSE(m->bboxValid);
  m->UpdateBBox(false);
  EXPECT_EQ(m->bboxMin, FVector(-0.5f, -0.5f, -0.5f));
}

}  // namespace
