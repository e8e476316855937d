#include <orv/mesh/spotedit.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/meshquery.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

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

// Separate faces whose corner 0 serves as a free corner for spot editing.
class SpotEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DuVert* v = t.AddNewVert(0, 0);
    for (int i = 0; i < 4; ++i) {
      DuFace* f = t.AddNewFace(0, i);
      f->setverts(v, v, v);
      corner[i] = DuEFace(f, 0);
    }
    orv::ConstructSpot(a(), a());  // each corner alone to begin with
    for (int i = 1; i < 4; ++i) orv::ConstructSpot(corner[i], corner[i]);
  }
  DuEFace a() const { return corner[0]; }
  DuEFace b() const { return corner[1]; }
  DuEFace c() const { return corner[2]; }
  DuEFace d() const { return corner[3]; }
  // The corners met walking the spot from x, as indices of this fixture's corners.
  std::vector<int> Order(DuEFace x) const {
    std::vector<int> out;
    DuEFace h = x.CornerToSpot();
    do {
      for (int i = 0; i < 4; ++i)
        if (h.SpotToCorner() == corner[i]) out.push_back(i);
      h = h.SpotSucc();
    } while (h != x.CornerToSpot() && out.size() < 10);
    return out;
  }
  DuTriang t;
  DuEFace corner[4];
};

TEST_F(SpotEditTest, ConstructInsertRemove) {
  EXPECT_EQ(Order(a()), std::vector<int>({0}));
  orv::ConstructSpot(a(), b());
  orv::InsertAfter(a(), c());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 2, 1}));
  orv::RemoveFromSpot(c());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 1}));
  orv::RemoveFromSpot(a());
  EXPECT_EQ(Order(b()), std::vector<int>({1}));
  orv::RemoveFromSpot(b());  // alone: unchanged
  EXPECT_EQ(Order(b()), std::vector<int>({1}));
  orv::ConstructSpot(a(), b(), c());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 1, 2}));
  orv::ConstructSpot(a(), b());
  orv::InsertAfter(a(), c(), d());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 2, 3, 1}));
  orv::ConstructSpot(a(), a());
  orv::InsertAfter(a(), b(), c(), d());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 1, 2, 3}));
}

TEST(SpotStartsTest, OneSpotHandlePerVertexOfTheFace) {
  DuTriang t;
  orv::test::TestMesh m =
      orv::test::MakeMesh("one face", {{2, 0, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  DuFace* F = orv::test::LinkTriples(t, m.tris, m.numVerts)[0];
  TAry<DuEFace> table;
  table.SetSize(3);
  orv::TakeSpotStarts(table, F);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].Face(), F);
    EXPECT_EQ(table[i].SpotVert()->index, i);
  }
  F->vert[0]->index = -1;  // no entry for an auxiliary vertex
  table.Fill(DuEFace());
  orv::TakeSpotStarts(table, F);
  EXPECT_TRUE(table[2].IsNull());
  orv::TakeSpotStarts(TAry<DuEFace>(), F);  // no table: nothing
}

TEST_F(SpotEditTest, ReplaceCorners) {
  orv::ConstructSpot(a(), b(), c());
  orv::ReplaceCorner(b(), d());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 3, 2}));
  // A corner alone in its spot: the replacement becomes a spot of its own.
  orv::ConstructSpot(b(), b());
  orv::ReplaceCorner(b(), c());
  EXPECT_EQ(Order(c()), std::vector<int>({2}));
  orv::ConstructSpot(a(), b(), c());
  orv::ReplaceCorner(a(), d(), a());
  EXPECT_EQ(Order(d()), std::vector<int>({3, 0, 1, 2}));
  // Replace2Corners: b takes the place of a and its successor.
  orv::ConstructSpot(a(), c(), d());
  orv::Replace2Corners(a(), b());
  EXPECT_EQ(Order(b()), std::vector<int>({1, 3}));
  // A spot of two corners only is left alone.
  orv::ConstructSpot(a(), c());
  orv::ConstructSpot(b(), b());
  orv::Replace2Corners(a(), b());
  EXPECT_EQ(Order(a()), std::vector<int>({0, 2}));
  EXPECT_EQ(Order(b()), std::vector<int>({1}));
}

TEST_F(SpotEditTest, SwappingLinkFieldsJoinsAndSplitsSpots) {
  orv::ConstructSpot(a(), b());
  orv::ConstructSpot(c(), d());
  DuEFace const s = a().Next();  // the ring link field of a, as a slot handle
  DuEFace const u = c().Next();  // that of c
  EXPECT_EQ(orv::NonManifoldSpotSwap(DuEFace(), u), u.Next());
  orv::NonManifoldSpotSwap(s, u);
  EXPECT_EQ(orv::GetSpotSize(a().CornerToSpot()), 4);
  orv::NonManifoldSpotSwap(s, u);
  EXPECT_EQ(orv::GetSpotSize(a().CornerToSpot()), 2);
  EXPECT_EQ(orv::GetSpotSize(c().CornerToSpot()), 2);
}

TEST_F(SpotEditTest, DistancesAndSteps) {
  orv::ConstructSpot(a(), b(), c());
  DuEFace const e = a().CornerToSpot();
  EXPECT_EQ(orv::GetSpotSize(e), 3);
  EXPECT_EQ(orv::GetSpotSize(DuEFace()), 0);
  EXPECT_EQ(orv::GetSpotDist(e, e), 0);
  EXPECT_EQ(orv::GetSpotDist(e, c().CornerToSpot()), 2);
  EXPECT_EQ(orv::GetSpotDist(e, d().CornerToSpot()), -1);  // not on the spot
  EXPECT_EQ(orv::GetNthFace(e, 3), e);
  EXPECT_EQ(orv::GetNthFace(e, 1), b().CornerToSpot());
  EXPECT_EQ(orv::GetNthFace(e, -2), e);
  TAry<DuEFace> handles;
  orv::GetSpotFaces(e, handles);
  ASSERT_EQ(handles.count, 3);
  EXPECT_EQ(handles[2], c().CornerToSpot());
  PtrTAry<DuFace> faces;
  orv::GetSpotFaces(e, faces);
  EXPECT_EQ(faces[1], b().Face());
  // A spot that does not close gives an error, never a hang.
  c().RingSlot() = b().CornerToSpot();  // c -> b -> c, a left outside
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::GetSpotSize(e); }), "Invalid Triangulation: Bad spot");
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::RemoveFromSpot(a()); }),
            "Invalid Triangulation: Bad spot");
  a().RingSlot() = DuEFace();
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::GetSpotSize(e); }), "Invalid Triangulation: Bad spot");
}

TEST(SortedVertsTest, InsertAndRemoveKeepTheOrder) {
  DuVert v5{5, 0, nullptr}, v2{2, 0, nullptr}, v9{9, 0, nullptr}, other2{2, 0, nullptr};
  PtrTAry<DuVert> list;
  for (DuVert* v : {&v5, &v2, &v9, &v2}) orv::InsertUniqueVert(v, list);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list[0], &v2);
  EXPECT_EQ(list[1], &v5);
  EXPECT_EQ(list[2], &v9);
  orv::RemoveUniqueVert(&other2, list);  // the same index, another record: kept
  EXPECT_EQ(list.count, 3);
  orv::RemoveUniqueVert(&v5, list);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list[1], &v9);
  orv::RemoveUniqueVert(&v2, list);
  orv::RemoveUniqueVert(&v9, list);
  EXPECT_EQ(list.count, 0);
  orv::RemoveUniqueVert(&v9, list);
}

TEST(SpotQueryTest, EdgeFlagsAndSplitsInTheRingForm) {
  std::vector<IVector> tris = {{0, 1, 2}, {2, 1, 3}};
  orv::ToUMFTriang ring(aryptr<IVector>(tris.data(), 2), nullptr, 4);
  std::unique_ptr<DuTriang> t(ring.triang);
  EXPECT_EQ(orv::UpdateEdgeFlags(t.get()), 2);  // four one-way border links
  for (DuVert* v = t->vertList; v; v = v->next) EXPECT_NE(v->flags & orv::kDuEdgeFlag, 0u);
  TAry<DuEFace> spots;
  orv::GetVFacesUMF(t.get(), spots);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(orv::ComputeEdgeFlag(spots[i]));
    PtrTAry<DuVert> near;
    orv::GetSpotVerts(spots[i], near);
    // Vertices 1 and 2 see the other three, 0 and 3 see two.
    EXPECT_EQ(near.count, (i == 1 || i == 2) ? 3 : 2);
    for (int k = 1; k < near.count; ++k) EXPECT_LT(near[k - 1]->index, near[k]->index);
    // The split slot of a spot with a border: its one-way link.
    DuEFace const s = orv::FindSplit(spots[i]);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s.IsMutual());
  }
  // A closed surface has no edge flags.
  orv::test::TestMesh m = orv::test::Icosphere(1);
  orv::ToUMFTriang closed(aryptr<IVector>(m.tris.data(), static_cast<int>(m.tris.size())), nullptr,
                          m.numVerts);
  std::unique_ptr<DuTriang> c(closed.triang);
  EXPECT_EQ(orv::UpdateEdgeFlags(c.get()), 0);
  orv::GetVFacesUMF(c.get(), spots);
  EXPECT_FALSE(orv::ComputeEdgeFlag(spots[0]));
  orv::UpdateEdgeFlag(spots[0]);
  EXPECT_EQ(spots[0].SpotVert()->flags & orv::kDuEdgeFlag, 0u);
  EXPECT_EQ(orv::FindSplit(spots[0]), spots[0].Prev());  // every link mutual: the first slot
  // A removed face next in the walk: the slot before it.
  DuEFace const next = spots[0].SpotSucc();
  next.Face()->flags |= orv::kDuRemoved;
  EXPECT_EQ(orv::FindSplit(spots[0]), spots[0].Prev());
  next.Face()->flags &= ~orv::kDuRemoved;
  EXPECT_TRUE(orv::FindSplit(DuEFace()).IsNull());
}

}  // namespace
