#include <orv/mesh/meshquery.h>

#include <orv/mesh/linkforms.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using orv::aryptr;
using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::IVector;
using orv::PtrTAry;
using orv::TAry;

TEST(CornerTableTest, TablesAreSizedByTheIndexSpanAndSkipNegatives) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::OpenFan();
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  made[0]->vert[1]->index = 17;  // sparse: the span grows
  made[3]->vert[2]->index = -3;  // an auxiliary vertex
  TAry<DuEFace> table;
  table.SetSize(40);  // stale content is dropped
  table[30] = DuEFace(made[0], 0);
  orv::GetVFaces(&t, table);
  ASSERT_EQ(table.count, 18);
  EXPECT_TRUE(table[1].IsNull());
  EXPECT_EQ(table[17], DuEFace(made[0], 1));
  // The list runs 3, 2, 1, 0 and later faces overwrite earlier ones.
  EXPECT_EQ(table[0], DuEFace(made[0], 0));
  EXPECT_EQ(table[4], DuEFace(made[2], 2));  // face 3 has the vertex -3: skipped whole
  made[2]->flags |= 0x100;
  orv::GetVFacesFL(&t, table, 0x100);
  EXPECT_EQ(table[4], DuEFace(made[3], 1));  // here only the vertex -3 is skipped
  made[0]->flags |= 0x100;
  orv::GetVFacesFL(&t, table, 0x100);
  EXPECT_EQ(table[0], DuEFace(made[1], 0));
  EXPECT_TRUE(table[17].IsNull());  // only face 0 uses it
  orv::GetVFacesUMF(&t, table);
  ASSERT_EQ(table.count, 18);
  for (int i = 0; i < table.count; ++i) {
    if (!table[i]) continue;
    EXPECT_EQ(table[i].SpotVert()->index, i);
  }
  PtrTAry<DuVert> verts;
  PtrTAry<DuFace> faces;
  orv::GetVertsFaces(&t, verts, faces);
  // Faces in list order (3, 2, 1, 0), face 3 skipped: its vertex -3.
  std::vector<int> got;
  for (DuVert* v : verts) got.push_back(v->index);
  EXPECT_EQ(got, std::vector<int>({0, 3, 4, 2, 17}));
  EXPECT_EQ(faces.count, verts.count);
  EXPECT_EQ(faces[0], made[2]);
  EXPECT_EQ(faces[4], made[0]);
}

TEST(ClusterTest, ClustersFollowMutualLinks) {
  // Two separate triangles (faces 0 and 1) and one linked pair (faces 2 and 3).
  DuTriang t;
  std::vector<IVector> tris = {{4, 5, 6}, {7, 8, 9}, {0, 1, 2}, {2, 1, 3}};
  std::vector<DuFace*> made = orv::test::LinkTriples(t, tris, 10);
  // The list runs 3, 2, 1, 0: the pair comes first.
  PtrTAry<DuFace> faces;
  TAry<int> ends;
  orv::GetClusters(&t, faces, ends);
  EXPECT_EQ(std::vector<int>(ends.begin(), ends.end()), std::vector<int>({2, 3, 4}));
  // Relisted as 0, 1, 2, 3: the pair comes last.
  PtrTAry<DuFace> order;
  for (int i : {3, 2, 1, 0}) order.Add(made[static_cast<size_t>(i)]);
  PtrTAry<DuVert> none;
  t.faceList = nullptr;
  t.nFaces = 0;
  t.Init(order, none);
  orv::GetClusters(&t, faces, ends);
  EXPECT_EQ(std::vector<int>(ends.begin(), ends.end()), std::vector<int>({1, 2, 4}));
  EXPECT_EQ(faces[0], made[0]);
  EXPECT_EQ(faces[2], made[2]);
  EXPECT_EQ(faces[3], made[3]);
  EXPECT_TRUE(orv::AreOrderedFaces(faces));
  std::swap(faces.data[0], faces.data[1]);
  EXPECT_FALSE(orv::AreOrderedFaces(faces));
  // The cluster mark is gone from every face.
  int const bit = t.AllocFaceFlag(1);
  for (DuFace* f = t.faceList; f; f = f->next) EXPECT_EQ(f->flags & uint32_t(bit), 0u);
}

TEST(CleanUpTest, LoneVerticesGoAndReportTheirIndices) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::Strip(3);
  orv::test::LinkTriples(t, m.tris, m.numVerts);
  t.AddNewVert(0, 8);
  t.AddNewVert(orv::kDuRemoved, 9);  // flags of its own do not matter
  TAry<int> removed;
  removed.Add(77);
  orv::RemoveLoneVerts(&t, &removed);
  EXPECT_EQ(std::vector<int>(removed.begin(), removed.end()), std::vector<int>({8, 9}));
  EXPECT_EQ(t.nVerts, 5);
  // Nothing unused: removed is left as it was.
  orv::RemoveLoneVerts(&t, &removed);
  EXPECT_EQ(removed.count, 2);
  for (DuVert* v = t.vertList; v; v = v->next) EXPECT_EQ(v->flags, 0u);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(CleanUpTest, SteinerPointsGoExceptInTheRingForm) {
  orv::test::TestMesh m = orv::test::Grid(2, 2);
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring);
    DuTriang t;
    orv::test::LinkTriples(t, m.tris, m.numVerts);
    t.umfMode = ring;
    for (DuVert* v = t.vertList; v; v = v->next)
      if (v->index == 4) v->index = -1;  // the centre of the grid
    t.gopher = t.faceList;
    int const faces = t.nFaces;
    orv::RemoveSteinerPoints(&t, false);
    if (ring) {
      EXPECT_EQ(t.nFaces, faces);
      continue;
    }
    EXPECT_EQ(t.nFaces, faces - 6);
    EXPECT_EQ(t.nVerts, 8);
    EXPECT_EQ(t.gopher, t.faceList);
    EXPECT_TRUE(orv::test::IsSound(t));
  }
  orv::RemoveSteinerPoints(nullptr, false);
}

}  // namespace
