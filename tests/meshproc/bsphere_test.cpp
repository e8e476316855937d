/*
 * Checks the bounding spheres computed for lists of meshes against values worked out by hand.
 * ComputeBSphere is tested on untransformed coordinates with an area-weighted centre.
 * XFormedBSphere works on placed meshes in stages: the centre is accumulated, then finished, and
 * only then are the radii grown about it. Some tests run those stages through
 * ComputeXFormedBSphere, others call them one by one or set the centre by hand.
 */
#include <orv/meshproc/bsphere.h>

#include <orv/mesh/dutrans.h>

#include "support/dutrans_support.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using orv::DuBSphere;
using orv::DuTrans;
using orv::FVector;
using orv::XFormedBSphere;
using orv::test::MakeDuTrans;
using orv::test::MakeMesh;

orv::aryptr<DuTrans*> View(std::vector<DuTrans*>& v) {
  // The view takes the vector's current pointer and size, so build a new one after each push_back;
  // an older view would miss the added mesh and might point at freed storage.
  return orv::aryptr<DuTrans*>(v.data(), static_cast<int>(v.size()));
}

void ExpectNear(FVector a, FVector b, double eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

orv::test::TestMesh RightTriangle() {
  return MakeMesh("right triangle", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
}

TEST(BSphereTest, CentreIsTheAreaWeightedCentroid) {
  auto m = MakeDuTrans(RightTriangle());
  std::vector<DuTrans*> meshes{m.get()};
  DuBSphere s;
  orv::ComputeBSphere(View(meshes), s);
  ExpectNear(s.centre, FVector(1.0f / 3, 1.0f / 3, 0), 1e-7);
  EXPECT_NEAR(s.radius, std::sqrt(5.0) / 3, 1e-6);  // the distance to (1, 0, 0)

  // A second triangle of four times the area pulls the centre four times as hard.
  auto big = MakeDuTrans(MakeMesh("big", {{0, 1, 2}}, {{2, 0, 0}, {4, 0, 0}, {2, 2, 0}}));
  meshes.push_back(big.get());
  // The areas are 0.5 and 2, hence weights 1 and 4 and the factor 0.2. The centre becomes (2.2,
  // 0.6, 0) and the radius sqrt(5.2), about 2.28. Reusing s also shows that a call starts afresh.
  orv::ComputeBSphere(View(meshes), s);
  FVector const c = (FVector(1.0f / 3, 1.0f / 3, 0) + FVector(8.0f / 3, 2.0f / 3, 0) * 4) * 0.2f;
  ExpectNear(s.centre, c, 1e-6);
  EXPECT_NEAR(s.radius, c.Length(), 1e-6);  // the farthest point is (0, 0, 0)
}

TEST(BSphereTest, HiddenFacesDoNotMoveTheCentreButEveryCoordinateCounts) {
  auto m =
      MakeDuTrans(MakeMesh("two", {{0, 1, 2}, {3, 4, 5}},
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
  for (orv::DuFace* f = m->faceList; f; f = f->next)
    if (f->index == 1) f->flags |= orv::kDuHidden;
  m->coords.Add(FVector(0, 0, 10));  // used by no face
  std::vector<DuTrans*> meshes{m.get()};
  DuBSphere s;
  orv::ComputeBSphere(View(meshes), s);
  ExpectNear(s.centre, FVector(1.0f / 3, 1.0f / 3, 0), 1e-7);
  // About 10.01, set by the unused point; the hidden face's farthest corner (6, 0, 0) is only
  // about 5.68 away.
  EXPECT_NEAR(s.radius, (FVector(0, 0, 10) - s.centre).Length(), 1e-5);
  // Swaps the hidden flag for the removed flag on face 1, so the second run shows that the removed
  // flag alone also keeps a face out of the centre. The tolerance of 0 below demands the identical
  // centre.
  for (orv::DuFace* f = m->faceList; f; f = f->next) f->flags = f->index == 1 ? orv::kDuRemoved : 0;
  DuBSphere r;
  orv::ComputeBSphere(View(meshes), r);
  ExpectNear(r.centre, s.centre, 0);
}

TEST(BSphereTest, DegenerateInput) {
  // Faces of zero area only: the centre stays at the origin.
  auto flat = MakeDuTrans(MakeMesh("collinear", {{0, 1, 2}}, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}));
  std::vector<DuTrans*> meshes{flat.get()};
  DuBSphere s;
  orv::ComputeBSphere(View(meshes), s);
  ExpectNear(s.centre, FVector(0, 0, 0), 0);
  // With the centre at the origin, the farthest point is (3, 3, 3), at sqrt(27).
  EXPECT_NEAR(s.radius, std::sqrt(27.0), 1e-5);
  // No meshes at all (and null entries).
  std::vector<DuTrans*> none{nullptr};
  // s still holds sqrt(27) from the run above, so this also checks that an empty result replaces
  // old values.
  orv::ComputeBSphere(View(none), s);
  ExpectNear(s.centre, FVector(0, 0, 0), 0);
  EXPECT_FLOAT_EQ(s.radius, std::sqrt(1e-10f));
  // Faces whose vertices have no coordinates add nothing.
  auto m = MakeDuTrans(RightTriangle());
  // Drops the coordinate of vertex 2, leaving the only face with a corner index past the end of
  // the array.
  m->coords.SetSize(2);
  meshes = {m.get()};
  orv::ComputeBSphere(View(meshes), s);
  ExpectNear(s.centre, FVector(0, 0, 0), 0);
}

// A unit cube [0, 1]^3 placed by translation t and scale.
std::unique_ptr<DuTrans> PlacedCube(FVector t, float scale) {
  auto m = MakeDuTrans(orv::test::Grid(1, 1));
  m->coords.Add(FVector(0, 0, 1));  // the box spans the unit cube
  // Only the bounding box is a cube; the mesh is still the two grid faces, with one corner lifted.
  m->coords[3] = FVector(1, 1, 1);
  m->xform = orv::CTransform(scale, orv::CRotation(), t);
  return m;
}

TEST(XFormedBSphereTest, BoxCentresOfTwoTranslatedMeshes) {
  auto a = PlacedCube(FVector(-5, 0, 0), 1);
  auto b = PlacedCube(FVector(5, 0, 0), 1);
  std::vector<DuTrans*> meshes{a.get(), b.get()};
  XFormedBSphere s;
  orv::ComputeXFormedBSphere(View(meshes), s);
  EXPECT_TRUE(s.centreReady);
  // The weight reads exactly 1 once the centre is finished, not the number of meshes added.
  EXPECT_EQ(s.weight, 1.0);
  EXPECT_NEAR(s.centre.x, 0.5, 1e-9);  // midpoint of the box centres (-4.5, ...) and (5.5, ...)
  EXPECT_NEAR(s.centre.y, 0.5, 1e-9);
  EXPECT_NEAR(s.centre.z, 0.5, 1e-9);
  double const h = std::sqrt(3.0) / 2;
  // The radius is the distance to a mesh's box centre plus that mesh's own reach, 5 + 0.866. This
  // is looser than the farthest corner, which is about 5.55 away.
  EXPECT_NEAR(s.radius, 5 + h, 1e-6);
  EXPECT_NEAR(s.decorRadius, 5 + h, 1e-6);
}

TEST(XFormedBSphereTest, ScaleDoublesTheBoxAndPointReach) {
  for (bool boxes : {true, false}) {
    SCOPED_TRACE(boxes ? "box centres" : "area centroids");
    double radius[2];
    double decor[2];
    for (int i = 0; i < 2; ++i) {
      auto m = PlacedCube(FVector(0, 0, 0), i == 0 ? 1.0f : 2.0f);
      std::vector<DuTrans*> meshes{m.get()};
      XFormedBSphere s;
      s.boxCentres = boxes;
      s.centre = orv::DVector(0, 0, 0);
      // Setting the centre by hand skips the centre stages. A computed centre would sit on the
      // cube's own centre and leave the distance term at 0.
      s.centreReady = true;  // the centre at the world origin
      s.UpdateRadius(View(meshes));
      radius[i] = s.radius;
      decor[i] = s.decorRadius;
    }
    // d = |(0.5, 0.5, 0.5)| s, h = sqrt(3) / 2 s, r = sqrt(3) / 2 s (the farthest coordinate).
    double const unit = std::sqrt(0.75) + std::sqrt(3.0) / 2;
    EXPECT_NEAR(radius[0], unit, 1e-6);
    EXPECT_NEAR(radius[1], 2 * unit, 1e-6);
    EXPECT_NEAR(decor[1], 2 * unit, 1e-6);
  }
}

TEST(XFormedBSphereTest, AreaModeWeighsByFaceCount) {
  // Mesh a: 2 faces centred at (0.5, 0.5, 0); mesh b: 8 faces centred at (11, 1, 0).
  auto a = MakeDuTrans(orv::test::Grid(1, 1));
  auto b = MakeDuTrans(orv::test::Grid(2, 2));
  b->xform = orv::CTransform(1, orv::CRotation(), FVector(10, 0, 0));
  std::vector<DuTrans*> meshes{a.get(), b.get()};
  XFormedBSphere s;
  s.boxCentres = false;
  s.UpdateCenter(View(meshes));
  s.EndUpdateCenter();
  // Gives x = 8.9 and y = 0.9; an equal weight for each mesh would give x = 5.75.
  EXPECT_NEAR(s.centre.x, (2 * 0.5 + 8 * 11.0) / 10, 1e-6);
  EXPECT_NEAR(s.centre.y, (2 * 0.5 + 8 * 1.0) / 10, 1e-6);
  EXPECT_NEAR(s.centre.z, 0, 1e-9);
}

TEST(XFormedBSphereTest, EmptyBoxesChangeNothingAndResetKeepsTheMode) {
  DuTrans empty;
  std::vector<DuTrans*> meshes{&empty};
  XFormedBSphere s;
  s.boxCentres = false;
  s.UpdateCenter(View(meshes));
  s.EndUpdateCenter();
  s.UpdateRadius(View(meshes));
  s.UpdateRadius(orv::TVBBox<float>());  // the empty box
  s.UpdateDecorRadius(orv::TVBBox<float>());
  s.UpdateRadius(orv::aryptr<FVector>());
  // Finishing a centre to which nothing was added must leave the origin, not a NaN from a division
  // by zero. The radii are compared exactly because they must still hold their starting value.
  EXPECT_EQ(s.centre, orv::DVector(0, 0, 0));
  EXPECT_EQ(s.radius, 1e-10);
  EXPECT_EQ(s.decorRadius, 1e-10);
  s.Reset();
  // Reset restores the accumulated state but keeps the mode, which is a setting chosen by the
  // caller.
  EXPECT_FALSE(s.boxCentres);
  EXPECT_FALSE(s.centreReady);
  EXPECT_EQ(s.weight, 1e-10);
}

TEST(XFormedBSphereTest, PointsAndBoxesGrowTheirOwnRadiusOnly) {
  XFormedBSphere s;
  s.EndUpdateCenter();  // centre (0, 0, 0)
  FVector pts[2] = {FVector(3, 4, 0), FVector(0, 0, 1)};
  s.UpdateRadius(orv::aryptr<FVector>(pts, 2));
  EXPECT_NEAR(s.radius, 5, 1e-6);
  EXPECT_EQ(s.decorRadius, 1e-10);
  s.UpdateDecorRadius(orv::TVBBox<float>(FVector(-1, -2, -2), FVector(0, 0, 0)));
  // The farthest corner from the origin is (-1, -2, -2), at distance 3.
  EXPECT_NEAR(s.decorRadius, 3, 1e-6);
  // This box reaches only sqrt(3), about 1.73, and an update can enlarge a radius but not shrink
  // it.
  s.UpdateRadius(orv::TVBBox<float>(FVector(0, 0, 0), FVector(1, 1, 1)));
  EXPECT_NEAR(s.radius, 5, 1e-6);  // smaller: unchanged
}

}  // namespace
