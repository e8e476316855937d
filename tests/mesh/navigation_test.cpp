#include <orv/mesh/navigation.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::PtrTAry;
using orv::TAry;

std::vector<int> VertIndices(PtrTAry<DuVert> const& a) {
  std::vector<int> out;
  for (DuVert* v : a) out.push_back(v->index);
  return out;
}

std::vector<int> FaceIndices(TAry<DuEFace> const& a) {
  std::vector<int> out;
  for (DuEFace e : a) out.push_back(e.Face()->index);
  return out;
}

// Faces of the fans are given in forward order around vertex 0, face i = triple i.
class SpotTest : public ::testing::Test {
 protected:
  void Build(orv::test::TestMesh const& m) {
    made = orv::test::LinkTriples(t, m.tris, m.numVerts);
    ASSERT_TRUE(orv::test::IsSound(t));
  }
  DuTriang t;
  std::vector<DuFace*> made;
};

TEST_F(SpotTest, ClosedSpotOfFiveFaces) {
  Build(orv::test::ClosedFan(5));
  DuEFace const e(made[2], 0);
  PtrTAry<DuVert> verts;
  orv::SpotVerts(e, verts, 0);
  // Six entries around the closed polygon, the last repeating the first.
  EXPECT_EQ(VertIndices(verts), std::vector<int>({3, 4, 5, 1, 2, 3}));
  TAry<DuEFace> corners;
  orv::SpotFaces(e, corners, 0);  // without border: starts at e, each corner once
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({2, 3, 4, 0, 1}));
  for (DuEFace c : corners) EXPECT_EQ(c.CornerVert()->index, 0);
  orv::SpotFaces(e, corners, 1);  // with border: starts at the corner that follows e
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({3, 4, 0, 1, 2}));
}

TEST_F(SpotTest, OpenSpotWithTheBorderOption) {
  Build(orv::test::OpenFan());
  // Vertex 2 lies in faces 0 = (0, 1, 2) and 1 = (0, 2, 3): an open spot of two faces.
  DuEFace const e(made[1], 1);
  PtrTAry<DuVert> verts;
  orv::SpotVerts(e, verts, 1);
  EXPECT_EQ(VertIndices(verts), std::vector<int>({3, 0, 1}));  // first border edge to the last
  TAry<DuEFace> corners;
  orv::SpotFaces(e, corners, 1);
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({1, 0}));
  // The centre of the open fan: every face, from the first border edge on, whatever corner is
  // given.
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    orv::SpotFaces(DuEFace(made[static_cast<size_t>(f)], 0), corners, 1);
    EXPECT_EQ(FaceIndices(corners), std::vector<int>({0, 1, 2, 3}));
    orv::SpotVerts(DuEFace(made[static_cast<size_t>(f)], 0), verts, 1);
    EXPECT_EQ(VertIndices(verts), std::vector<int>({1, 2, 3, 4, 5}));
  }
  // Without the border option the walk runs forward from e to the end.
  orv::SpotFaces(DuEFace(made[2], 0), corners, 0);
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({2, 3}));
}

TEST_F(SpotTest, FiltersDropFacesAndVertices) {
  Build(orv::test::ClosedFan(5));
  made[1]->flags |= 0x40;
  made[3]->index = -1;
  made[4]->vert[1]->index = -5;  // vertex 5 becomes auxiliary
  DuEFace const e(made[0], 0);
  TAry<DuEFace> corners;
  orv::SpotFacesFL(e, corners, 0x40, 0);
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({0, 2, -1, 4}));
  orv::SpotFacesFI(e, corners, 0);
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({0, 1, 2, 4}));
  orv::SpotFacesVI(e, corners, 0);  // faces 3 = (0, 4, 5) and 4 = (0, 5, 1) have vertex -5
  EXPECT_EQ(FaceIndices(corners), std::vector<int>({0, 1, 2}));
  PtrTAry<DuVert> verts;
  orv::SpotVertsI(e, verts, 0);
  EXPECT_EQ(VertIndices(verts), std::vector<int>({1, 2, 3, 4, 1}));
  made[2]->vert[1]->flags |= 0x10;  // vertex 3
  orv::SpotVertsFL(e, verts, 0x10, 0);
  EXPECT_EQ(VertIndices(verts), std::vector<int>({1, 2, 4, -5, 1}));
}

TEST_F(SpotTest, BorrowedOutputIsDroppedNotWritten) {
  Build(orv::test::ClosedFan(4));
  DuEFace outside[2];
  TAry<DuEFace> corners(outside, 2, false);
  orv::SpotFaces(DuEFace(made[0], 0), corners, 0);
  EXPECT_EQ(corners.count, 4);
  EXPECT_NE(corners.data, outside);
  EXPECT_TRUE(outside[0].IsNull() && outside[1].IsNull());
}

// Fans whose links were corrupted into loops that never come back to the start: every walk
// must end with an error instead of running forever.
TEST_F(SpotTest, CorruptSpotsEndTheWalk) {
  Build(orv::test::ClosedFan(6));
  DuEFace const e(made[0], 0);
  TAry<DuEFace> corners;
  PtrTAry<DuVert> verts;
  // Face 3's forward link points back at face 1: walking forward from face 0 cycles through
  // faces 1, 2, 3.
  DuEFace const keep = DuEFace(made[3], 0).RingSlot();
  DuEFace(made[3], 0).RingSlot() = DuEFace(made[1], 2);
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::SpotFaces(e, corners, 0); }),
            "Invalid Triangulation: Bad spot");
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::SpotVerts(e, verts, 0); }),
            "Invalid Triangulation: Bad spot");
  DuEFace(made[3], 0).RingSlot() = keep;
  ASSERT_TRUE(orv::test::IsSound(t));
  // Face 3's backward link points at face 4: the backward walk of the border option from face 0
  // cycles between faces 4 and 3.
  made[3]->neigh[2] = DuEFace(made[4], 1);
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::SpotFaces(e, corners, 1); }),
            "Invalid Triangulation: Bad spot");
  orv::spot_iterator it;
  EXPECT_EQ(orv::test::ErrorOf([&] { it.walk_right(e); }), "Invalid Triangulation: Bad spot");
}

}  // namespace
