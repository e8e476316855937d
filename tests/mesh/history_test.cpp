#include <orv/mesh/history.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>

#include "support/mesh_checks.h"
#include "support/mesh_removal.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuHistory;
using orv::DuTriang;
using orv::DuVert;
using orv::PtrTAry;

// A mesh with a history: removes vertices one by one (each record checked), then turns the log
// into a history at the coarse mesh.
class HistoryTest : public ::testing::Test {
 protected:
  void Build(orv::test::TestMesh const& m) {
    made = orv::test::LinkTriples(t, m.tris, m.numVerts);
    ASSERT_TRUE(orv::test::IsSound(t));
    h = new DuHistory(&t, true, true);
  }
  // Removes the vertices of the given indices that can be removed; returns how many were.
  int RemoveAll(std::vector<int> const& indices) {
    int n = 0;
    for (int i : indices) {
      DuEFace const e = orv::test::CornerOfIndex(t, i);
      if (!e || !orv::test::RemoveVertex(e, h)) continue;
      ++n;
      orv::test::TakeOutRemoved(t);
      EXPECT_TRUE(orv::test::IsSound(t));
    }
    return n;
  }
  DuTriang t;
  DuHistory* h = nullptr;
  std::vector<DuFace*> made;
};

TEST_F(HistoryTest, ValenceThreeRecordHasThreeZeroRuns) {
  // The centre of a closed fan of three faces goes without a flop.
  Build(orv::test::ClosedFan(3));
  orv::test::Snapshot const full(t);
  ASSERT_EQ(RemoveAll({0}), 1);
  EXPECT_EQ(orv::test::BitListString(h->bits, 0, h->bits.pos),
            "0000");  // the leading 0, then 0, 0, 0
  EXPECT_EQ(t.nFaces, 1);
  h->Reverse();
  int a, b, c;
  h->GetPosRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0, 0, 1}));
  EXPECT_EQ(h->bits.pos, 1);
  EXPECT_EQ(t.SetPos(1), 1);
  EXPECT_EQ(orv::test::Snapshot(t), full);
  EXPECT_EQ(h->bits.pos, 4);
  EXPECT_TRUE(orv::test::IsSound(t));
  EXPECT_EQ(t.SetPos(0), 0);
  EXPECT_EQ(h->bits.pos, 1);  // the cursor is back where it was
  EXPECT_EQ(t.nFaces, 1);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST_F(HistoryTest, OneFlipAtTheSecondCorner) {
  // Removing the centre of a closed fan of four flops one spoke; re-inserting it flips once, at
  // the second corner of the record.
  Build(orv::test::ClosedFan(4));
  orv::test::Snapshot const full(t);
  ASSERT_TRUE(orv::test::RemoveVertex(DuEFace(made[0], 0), h));
  EXPECT_EQ(orv::test::BitListString(h->bits, 1, h->bits.pos), "01000");
  orv::test::TakeOutRemoved(t);
  h->Reverse();
  h->SetPos(1);
  EXPECT_EQ(orv::test::Snapshot(t), full);
  EXPECT_TRUE(orv::test::IsSound(t));
}

// The history's main road: remove many vertices of a real mesh, reverse the log, go down to the
// coarsest mesh and up to the finest, and compare with the original record by record.
TEST_F(HistoryTest, ReplaysDownAndUpToTheIdenticalMesh) {
  Build(orv::test::Icosphere(6));
  orv::test::Snapshot const full(t);
  std::vector<int> order;
  for (int i = 0; i < t.nVerts; i += 3) order.push_back(i);
  for (int i = 1; i < t.nVerts; i += 7) order.push_back(i);
  int const k = RemoveAll(order);
  ASSERT_GT(k, 60);
  int const coarseFaces = t.nFaces;
  orv::test::Snapshot const coarse(t);
  h->Reverse();
  int a, b, c;
  t.GetPosRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0, 0, k}));
  t.GetFaceRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}),
            std::vector<int>({coarseFaces, coarseFaces, coarseFaces + 2 * k}));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(t.SetPos(k), k);
    EXPECT_EQ(orv::test::Snapshot(t), full);
    EXPECT_TRUE(orv::test::IsSound(t));
    EXPECT_EQ(t.SetPos(0), 0);
    EXPECT_EQ(orv::test::Snapshot(t), coarse);
    EXPECT_TRUE(orv::test::IsSound(t));
  }
  // Step by step, each position sound.
  for (int p = 1; p <= k; p += 5) {
    t.SetPos(p);
    ASSERT_TRUE(orv::test::IsSound(t)) << "position " << p;
  }
  t.SetPos(k);
  EXPECT_EQ(orv::test::Snapshot(t), full);
  // SafeInsert tests every flip and gives the same mesh.
  t.SetPos(0);
  EXPECT_EQ(h->SafeInsert(k), k);
  EXPECT_EQ(orv::test::Snapshot(t), full);
}

TEST_F(HistoryTest, CountsAreClampedToTheRecords) {
  Build(orv::test::Icosphere(2));
  int const k = RemoveAll({0, 3, 6, 9, 12, 15, 18, 21, 24, 27});
  ASSERT_GE(k, 6);
  h->Reverse();
  int const f = t.nFaces;
  EXPECT_EQ(t.SetNumFaces(f + 5), f + 4);  // two records
  EXPECT_EQ(h->GetPos(), 2);
  EXPECT_EQ(t.SetNumFaces(t.nFaces - 1), f + 4);  // (1 / 2) records: none
  int const v = t.nVerts;
  EXPECT_EQ(t.SetNumVerts(v + 1), v + 1);
  EXPECT_EQ(h->GetPos(), 3);
  EXPECT_EQ(t.SetPos(k + 100), k);
  EXPECT_EQ(t.SetPos(-100), 0);
  EXPECT_EQ(t.SetPos(2147483647), k);
  EXPECT_EQ(t.SetPos(-2147483647 - 1), 0);
  EXPECT_EQ(h->Insert(-3), 0);
  EXPECT_EQ(h->Remove(5), 0);
  int const coarseVerts = v - 2;  // v was counted at position 2
  EXPECT_EQ(t.SetNumVerts(-2147483647 - 1), coarseVerts);
  EXPECT_EQ(t.SetNumFaces(2147483647), f + 2 * k);
  EXPECT_EQ(t.SetNumVerts(-2147483647 - 1), coarseVerts);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST_F(HistoryTest, CropsAndUndo) {
  Build(orv::test::Icosphere(2));
  int const k = RemoveAll({0, 4, 8, 12, 16, 20, 24, 28, 32, 36});
  ASSERT_GE(k, 6);
  h->Reverse();
  // CropLeft at position 2: the first two records stay in the mesh for good.
  h->SetPos(2);
  int const faces = t.nFaces;
  h->CropLeft();
  EXPECT_EQ(h->GetPos(), 0);
  EXPECT_EQ(h->GetMaxPos(), k - 2);
  EXPECT_EQ(h->bits.pos, 1);
  EXPECT_EQ(t.nFaces, faces);
  EXPECT_EQ(t.SetPos(0), 0);
  EXPECT_EQ(t.nFaces, faces);
  EXPECT_TRUE(orv::test::IsSound(t));
  // CropRight at position 3: no refining beyond.
  h->SetPos(3);
  h->CropRight();
  EXPECT_EQ(h->GetMaxPos(), 3);
  EXPECT_EQ(t.SetPos(10), 3);
  // UndoLastVert at the finest position hands the last record back.
  DuEFace const last = h->records[2];
  EXPECT_EQ(h->UndoLastVert(), last);
  EXPECT_EQ(h->GetPos(), 2);
  EXPECT_EQ(h->GetMaxPos(), 2);
  EXPECT_TRUE(orv::test::IsSound(t));
  h->SetPos(1);
  EXPECT_TRUE(h->UndoLastVert().IsNull());  // only at the finest position
  EXPECT_EQ(h->GetMaxPos(), 2);
  // The caller owns the handed-back records now.
  t.DeleteVert(last.CornerVert());
  t.DeleteFace(last.Face()->next);
  t.DeleteFace(last.Face());
}

TEST_F(HistoryTest, SafeInsertRefusesAnIllegalFlipAndRestoresTheMesh) {
  Build(orv::test::ClosedFan(4));
  ASSERT_TRUE(orv::test::RemoveVertex(DuEFace(made[0], 0), h));
  orv::test::TakeOutRemoved(t);
  h->Reverse();
  // Ask for one more flip at the record's first corner, where the edge is a border.
  ASSERT_EQ(orv::test::BitListString(h->bits, 1, 6), "01000");
  h->bits.data[0] |= 1u << 1;
  orv::test::Snapshot const before(t);
  EXPECT_EQ(orv::test::ErrorOf([&] { h->SafeInsert(1); }),
            "Dynamic resolution: Illegal flip sequence");
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_EQ(h->GetPos(), 0);
  EXPECT_EQ(h->bits.pos, 1);
  EXPECT_TRUE(orv::test::IsSound(t));
  // A flip that is refused after others were made: all of them are undone.
  h->bits.data[0] = static_cast<unsigned char>((h->bits.data[0] & ~0x3Eu) | (0x0Eu << 1));
  EXPECT_EQ(orv::test::ErrorOf([&] { h->SafeInsert(1); }),
            "Dynamic resolution: Illegal flip sequence");
  EXPECT_EQ(orv::test::Snapshot(t), before);
}

TEST_F(HistoryTest, HooksLastSpotAndHiddenRecords) {
  Build(orv::test::Icosphere(2));
  int const k = RemoveAll({0, 10, 20, 30});
  ASSERT_GE(k, 2);
  h->Reverse();
  int inserted = 0, removed = 0;
  h->insertHooks.Add(orv::Hook_{[](void* arg, void* user, orv::Hook_ const*) {
                                  ++*static_cast<int*>(user);
                                  EXPECT_NE(static_cast<DuHistory*>(arg)->lastRecord, DuEFace());
                                },
                                &inserted});
  h->removeHooks.Add(orv::Hook_{
      [](void*, void* user, orv::Hook_ const*) { ++*static_cast<int*>(user); }, &removed});
  h->LastSpotOn();
  h->SetPos(k);
  EXPECT_EQ(inserted, k);
  // The last spot lists the corners of the vertex inserted last, all of that vertex.
  DuVert const* v = h->records[k - 1].CornerVert();
  ASSERT_GT(h->GetLastSpot().count, 2);
  for (DuEFace e : h->GetLastSpot()) EXPECT_EQ(e.CornerVert(), v);
  h->SetPos(1);
  EXPECT_EQ(removed, k - 1);
  h->LastSpotOff();
  // Hidden records: R and R.next of every record; V of every record.
  PtrTAry<DuFace> faces;
  h->GetHiddenFaces(faces);
  EXPECT_EQ(faces.count, 2 * k);
  PtrTAry<DuVert> verts;
  h->GetHiddenVerts(verts);
  EXPECT_EQ(verts.count, k);
  // Clearing a flag with alsoHidden reaches the records held out of the lists.
  for (DuVert* r : verts) r->flags |= 0x100;
  t.ClearVertFlags(0x100, true);
  for (DuVert* r : verts) EXPECT_EQ(r->flags & 0x100, 0u);
  for (DuFace* r : faces) r->flags |= 0x100;
  t.ClearFaceFlags(0x100, false);
  EXPECT_NE(faces[2 * k - 1]->flags & 0x100, 0u);  // the last record is removed: not listed
  t.ClearFaceFlags(0x100, true);
  EXPECT_EQ(faces[2 * k - 1]->flags & 0x100, 0u);
}

TEST_F(HistoryTest, HistMaxPosScope) {
  Build(orv::test::Icosphere(2));
  int const k = RemoveAll({0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33});
  ASSERT_GE(k, 10);
  h->Reverse();
  h->SetPos(3);
  {
    orv::HistMaxPos full(h);
    EXPECT_EQ(h->GetPos(), k);
    EXPECT_EQ(full.GetOrigPos(), 3);
  }
  EXPECT_EQ(h->GetPos(), 3);
  {
    orv::HistMaxPos full(h);
    full.Reset();
    EXPECT_EQ(h->GetPos(), 3);
    EXPECT_EQ(full.GetOrigPos(), -1);
    h->SetPos(5);
  }
  EXPECT_EQ(h->GetPos(), 5);  // after Reset the scope's end changes nothing
  orv::HistMaxPos none(nullptr);
  EXPECT_EQ(none.GetOrigPos(), -1);
}

TEST_F(HistoryTest, CopyOfAMeshBelowItsFinestPosition) {
  Build(orv::test::Icosphere(2));
  int const k = RemoveAll({0, 3, 6, 9, 12, 15, 18, 21});
  ASSERT_GE(k, 6);
  h->Reverse();
  h->SetPos(2);
  orv::test::Snapshot const srcNow(t);
  DuTriang copy(t);
  // The source is back where it was, the copy stands at the same position with its own history.
  EXPECT_EQ(orv::test::Snapshot(t), srcNow);
  EXPECT_EQ(h->GetPos(), 2);
  ASSERT_NE(copy.GetHistory(), nullptr);
  EXPECT_EQ(copy.GetHistory()->GetPos(), 2);
  EXPECT_EQ(copy.nFaces, t.nFaces);
  EXPECT_TRUE(orv::test::IsSound(copy));
  // Both replay to the same full mesh (compared by indices, the records being different).
  EXPECT_EQ(copy.SetPos(k), k);
  EXPECT_EQ(t.SetPos(k), k);
  EXPECT_TRUE(orv::test::IsSound(copy));
  EXPECT_EQ(copy.nFaces, t.nFaces);
  std::vector<std::vector<int>> a, b;
  for (DuFace* f = t.faceList; f; f = f->next)
    a.push_back({f->index, f->vert[0]->index, f->vert[1]->index, f->vert[2]->index});
  for (DuFace* f = copy.faceList; f; f = f->next)
    b.push_back({f->index, f->vert[0]->index, f->vert[1]->index, f->vert[2]->index});
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  copy.SetPos(0);
  EXPECT_TRUE(orv::test::IsSound(copy));
}

TEST(HistoryLifetimeTest, AMeshThatEndsFirstDetachesItsUnownedHistory) {
  auto* t = new DuTriang;
  orv::test::TestMesh m = orv::test::ClosedFan(3);
  orv::test::LinkTriples(*t, m.tris, m.numVerts);
  DuHistory h(t, true, false);
  ASSERT_TRUE(orv::test::RemoveVertex(orv::test::CornerOfIndex(*t, 0), &h));
  orv::test::TakeOutRemoved(*t);
  h.Reverse();
  delete t;  // h holds a removed record whose storage went with the mesh
  EXPECT_EQ(h.mesh, nullptr);
  EXPECT_EQ(h.SetPos(1), 0);  // a detached history does nothing
}

TEST(UMFMemStreamTest, GrowsExactlyAndCopiesBorrowedStorage) {
  orv::UMFMemStream s;
  s.Ary(3);
  EXPECT_EQ(s.capacity, 3);
  for (int i = 0; i < 3; ++i) s.data[i] = i + 1;
  s.Ary(2);
  EXPECT_EQ(s.capacity, 3);
  s.Ary(5);
  EXPECT_EQ(s.capacity, 5);
  EXPECT_EQ(s.data[1], 2);
  s.CopyRgn(0, 1, 3);  // overlapping move
  EXPECT_EQ(std::vector<int>(s.data, s.data + 4), std::vector<int>({1, 1, 2, 3}));
  int outside[2] = {7, 8};
  orv::UMFMemStream b;
  b.data = outside;
  b.count = 2;
  double u = 0, a = 0, n = 0;
  b.AddMemUsage(u, a, n);
  EXPECT_EQ(n, 0);  // borrowed storage is not counted
  b.Ary(4);         // copied, never reallocated
  EXPECT_NE(b.data, outside);
  EXPECT_EQ(b.data[1], 8);
  EXPECT_EQ(outside[0], 7);
  s.CopyRgn(b, 0, 2, 2);
  EXPECT_EQ(b.data[2], 1);
  EXPECT_EQ(b.data[3], 1);
}

}  // namespace
