/*
 * Exercises the mesh container by itself: its face and vertex lists, flag bit allocators, bulk
 * removal, index renumbering, disconnecting, copying and the ownership of its history. Records
 * come from the mesh's pools through NewFace and NewVert and join the lists in a separate step, so
 * a record that is outside the lists must be deleted by hand. Since new records go to the head of
 * a list, expected index sequences run from newest to oldest. Linked meshes come from the support
 * helpers, and IsSound checks them after edits that should leave a consistent structure.
 */
#include <orv/mesh/dutriang.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/mesh/history.h>
#include <orv/mesh/spotedit.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::PtrTAry;
using orv::TAry;

// Reads the indices from the head on, so a list built by adding 0, 1, 2 gives 2, 1, 0. An empty
// list gives an empty vector.
std::vector<int> Indices(DuFace* head) {
  std::vector<int> out;
  for (DuFace* f = head; f; f = f->next) out.push_back(f->index);
  return out;
}
std::vector<int> Indices(DuVert* head) {
  std::vector<int> out;
  for (DuVert* v = head; v; v = v->next) out.push_back(v->index);
  return out;
}

// Without a history there is nothing to refine or coarsen, so SetPos(5) stays at 0 and
// SetNumFaces(7) returns the current count. The three range values then coincide: after one face
// and two vertices they are 1, 1, 1 and 2, 2, 2.
TEST(DuTriangTest, NewMeshAnswersFromItsCounts) {
  DuTriang t;
  EXPECT_FALSE(t.umfMode);
  EXPECT_EQ(t.GetVIndSpan(), 0);
  EXPECT_EQ(t.GetFIndSpan(), 0);
  int a = -1, b = -1, c = -1;
  t.GetPosRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0, 0, 0}));
  t.GetFaceRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({0, 0, 0}));
  EXPECT_EQ(t.SetPos(5), 0);
  EXPECT_EQ(t.SetNumFaces(7), 0);
  t.AddNewFace(0, 0);
  t.AddNewVert(0, 0);
  t.AddNewVert(0, 1);
  t.GetFaceRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 1, 1}));
  t.GetVertRange(a, b, c);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({2, 2, 2}));
  EXPECT_EQ(t.GetMaxVerts(), 2);
  EXPECT_EQ(t.GetMinFaces(), 1);
}

TEST(DuTriangTest, NewRecordsHaveClearFieldsAndHeadTheLists) {
  DuTriang t;
  DuFace* f = t.AddNewFace(0x20, 3);
  DuFace* g = t.AddNewFace(0, 4);
  DuVert* v = t.NewVert(1, 9);
  EXPECT_EQ(t.nFaces, 2);
  EXPECT_EQ(t.nVerts, 0);  // NewVert does not list
  EXPECT_EQ(t.faceList, g);
  EXPECT_EQ(g->next, f);
  EXPECT_EQ(f->flags, 0x20u);
  EXPECT_EQ(f->index, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(f->neigh[k].IsNull());
    EXPECT_EQ(f->vert[k], nullptr);
  }
  EXPECT_EQ(v->index, 9);
  EXPECT_EQ(v->flags, 1u);
  // v never joined vertList, so it is given back here explicitly; f and g are listed and stay with
  // the mesh.
  t.DeleteVert(v);
}

// AddRLV leaves R at the head with L behind it, hence 1, 2, 0. RemRLV relies on that: it takes the
// two head faces and the head vertex, so it undoes AddRLV only while nothing else has been pushed
// in between. It frees nothing, which is why the three records are deleted at the end.
TEST(DuTriangTest, AddRLVAndRemRLVAreInverse) {
  DuTriang t;
  t.AddNewFace(0, 0);
  t.AddNewVert(0, 0);
  DuFace* head = t.faceList;
  DuVert* vhead = t.vertList;
  DuFace* R = t.NewFace(0, 1);
  DuFace* L = t.NewFace(0, 2);
  DuVert* V = t.NewVert(0, 1);
  t.AddRLV(R, L, V);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({1, 2, 0}));
  EXPECT_EQ(Indices(t.vertList), std::vector<int>({1, 0}));
  EXPECT_EQ(t.nFaces, 3);
  EXPECT_EQ(t.nVerts, 2);
  EXPECT_EQ(t.RemRLV(), R);
  EXPECT_EQ(t.faceList, head);
  EXPECT_EQ(t.vertList, vhead);
  EXPECT_EQ(t.nFaces, 1);
  EXPECT_EQ(t.nVerts, 1);
  t.DeleteFace(R);
  t.DeleteFace(L);
  t.DeleteVert(V);
}

// An allocation of n bits returns a mask of n adjacent bits. Faces start at bit 5, so one bit is
// 0x20 and the next two are 0xC0; vertices start at bit 3, so one bit is 0x8 and the next three
// are 0x70.
TEST(DuTriangTest, FlagAllocatorsHandOutTheSpecifiedBitsThenThrow) {
  DuTriang t;
  EXPECT_EQ(t.AllocFaceFlag(1), 0x20);
  EXPECT_EQ(t.AllocFaceFlag(2), 0xC0);
  EXPECT_EQ(t.AllocVertFlag(1), 0x8);
  EXPECT_EQ(t.AllocVertFlag(3), 0x70);
  t.FreeFaceFlag(0xC0, 0, false);
  EXPECT_EQ(t.AllocFaceFlag(2), 0xC0);  // freed bits are handed out again
  // 0xE0 is 0x20 | 0xC0, so one call gives back both earlier allocations and the loop below starts
  // again at bit 5. Its last mask is 0x20 << 18 = 0x800000, bit 23.
  t.FreeFaceFlag(0xE0, 0, false);
  // Bits 5 to 23: 19 one-bit face flags, then none.
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.AllocFaceFlag(1), 0x20 << i);
  }
  EXPECT_EQ(orv::test::ErrorOf([&] { t.AllocFaceFlag(1); }), "DuTriang: no free face flag bits");
  // Vertex bits 3 to 23 minus the four taken: 17 more.
  for (int i = 0; i < 16; ++i) t.AllocVertFlag(1);
  // Bits 3 to 6 were taken first and the loop took 7 to 22, which leaves bit 23 as the last one.
  EXPECT_EQ(t.AllocVertFlag(1), 0x800000);
  EXPECT_THROW(t.AllocVertFlag(1), orv::ErrorX);
  EXPECT_THROW(t.AllocVertFlag(0), orv::ErrorX);  // a run of no bits is no flag
}

// These bits are shared by the whole process, so each one taken must be freed before the test
// ends, or later tests would find fewer. The eighth mask is bit 31, which is negative as an int;
// the expected value is therefore shifted as unsigned and then cast.
TEST(DuTriangTest, ProcessWideAllocatorsHandOutBits24To31) {
  std::vector<int> taken;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    taken.push_back(DuTriang::StaticAllocFaceFlag(1));
    EXPECT_EQ(taken.back(), static_cast<int>(0x1000000u << i));
  }
  EXPECT_THROW(DuTriang::StaticAllocFaceFlag(1), orv::ErrorX);
  for (int m : taken) DuTriang::StaticFreeFaceFlag(m);
  EXPECT_EQ(DuTriang::StaticAllocVertFlag(2), 0x3000000);
  DuTriang::StaticFreeVertFlag(0x3000000);
  // Process-wide bits are free in every mesh.
  DuTriang t;
  int const m = DuTriang::StaticAllocFaceFlag(1);
  DuFace* f = t.AddNewFace(0, 0);
  f->flags |= static_cast<uint32_t>(m);
  t.ClearFaceFlags(m, false);
  EXPECT_EQ(f->flags, 0u);
  DuTriang::StaticFreeFaceFlag(m);
}

// The two flags leave by different routes. vf is cleared and freed by hand, which zeroes its mask,
// while ff is released by its destructor as the exception unwinds the scope. Only the first route
// takes the mark off the records.
TEST(DuTriangTest, TempFlagsAreReleasedOnEveryPath) {
  DuTriang t;
  DuFace* f = t.AddNewFace(0, 0);
  DuVert* v = t.AddNewVert(0, 0);
  try {
    orv::TempFaceFlag ff(&t, 1);
    orv::TempVertFlag vf(&t, 1);
    EXPECT_EQ(ff.mask, 0x20);
    EXPECT_EQ(vf.mask, 0x8);
    f->flags |= static_cast<uint32_t>(ff.mask);
    v->flags |= static_cast<uint32_t>(vf.mask);
    vf.ClearAllAndFree();
    EXPECT_EQ(v->flags, 0u);
    EXPECT_EQ(vf.mask, 0);
    throw orv::ErrorX("leaving the scope");
  } catch (orv::ErrorX const&) {
  }
  // Both bits are back; the face flag was given back without clearing.
  EXPECT_EQ(f->flags, 0x20u);
  EXPECT_EQ(t.AllocFaceFlag(1), 0x20);
  EXPECT_EQ(t.AllocVertFlag(1), 0x8);
}

// A list of three linked faces f0 - f1 - f2 (list order f2, f1, f0 after pushing) over a strip.
class ExpungeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::test::TestMesh m = orv::test::Strip(3);
    made = orv::test::LinkTriples(t, m.tris, m.numVerts);
    ASSERT_TRUE(orv::test::IsSound(t));
  }
  DuTriang t;
  // made[i] is the face with index i, whereas the list runs the other way. The pointers belong to
  // t's pool and go stale once a test deletes the face.
  std::vector<DuFace*> made;
};

// The result is as if each marked face were pushed onto the chain during a walk from the head: f2
// first, then f0, giving f0, f2. The removed array and the old indices follow the order of the
// chain, not that of the list.
TEST_F(ExpungeTest, KeepModeChainsTheMarkedFacesInReverseOrder) {
  // List order is f2, f1, f0; mark the first and the third.
  made[2]->flags |= 0x20;
  made[0]->flags |= 0x20;
  PtrTAry<DuFace> removed;
  removed.Add(made[1]);  // emptied first
  TAry<int> old;
  DuFace* chain = t.ExpungeFaces(0x20, DuTriang::kExpungeClearMask, &removed, &old);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({1}));
  EXPECT_EQ(t.nFaces, 1);
  ASSERT_EQ(chain, made[0]);
  EXPECT_EQ(chain->next, made[2]);
  EXPECT_EQ(chain->next->next, nullptr);
  EXPECT_EQ(made[0]->flags, 0u);
  EXPECT_EQ(made[2]->flags, 0u);
  ASSERT_EQ(removed.count, 2);
  EXPECT_EQ(removed[0], made[0]);
  EXPECT_EQ(removed[1], made[2]);
  EXPECT_EQ(std::vector<int>(old.begin(), old.end()), std::vector<int>({0, 2}));
  // Without the cut-links mode the survivor still links to them.
  EXPECT_FALSE(made[1]->neigh[0].IsNull() && made[1]->neigh[1].IsNull() &&
               made[1]->neigh[2].IsNull());
  // In keep mode the caller owns the chained faces. The survivor still links to them, so nothing
  // may follow its links after these deletions.
  t.DeleteFace(made[0]);
  t.DeleteFace(made[2]);
}

TEST_F(ExpungeTest, DeleteModesReturnRecordsToThePool) {
  made[2]->flags |= 0x20;
  made[0]->flags |= 0x20;
  int const inUse = t.facePool.GetNumAllocatedElems();
  EXPECT_EQ(
      t.ExpungeFaces(0x20, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(t.facePool.GetNumAllocatedElems(), inUse - 2);
  // The links into the deleted faces were cut, so the survivor is sound on its own.
  EXPECT_TRUE(made[1]->neigh[0].IsNull() && made[1]->neigh[1].IsNull() &&
              made[1]->neigh[2].IsNull());
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST_F(ExpungeTest, GopherMovesToTheNewHead) {
  // The gopher must not be left pointing at a deleted record, so removing its face moves it to the
  // new head, f1.
  t.gopher = made[2];  // the list head
  made[2]->flags |= 0x20;
  t.ExpungeFaces(0x20, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr, nullptr);
  EXPECT_EQ(t.gopher, made[1]);
  // f0 is not the head of the remaining list f1, f0, so a gopher reset without need would show up
  // here.
  t.gopher = made[0];
  t.ExpungeFaces(0x40, DuTriang::kExpungeDelete, nullptr, nullptr);  // nothing marked
  EXPECT_EQ(t.gopher, made[0]);
  EXPECT_TRUE(orv::test::IsSound(t));
}

// Five vertices are listed as 4, 3, 2, 1, 0 and the odd ones go. Their old indices come out
// reversed, as 1, 3, and are reported even though the records are deleted and no chain is
// returned.
TEST_F(ExpungeTest, VerticesTooAndCountsStayRight) {
  for (DuVert* v = t.vertList; v; v = v->next)
    if (v->index % 2 == 1) v->flags |= 0x8;
  TAry<int> old;
  DuVert* chain = t.ExpungeVerts(0x8, DuTriang::kExpungeDelete, nullptr, &old);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(t.nVerts, 3);
  EXPECT_EQ(Indices(t.vertList), std::vector<int>({4, 2, 0}));
  EXPECT_EQ(std::vector<int>(old.begin(), old.end()), std::vector<int>({1, 3}));
}

// The span is the highest index plus one, 7 + 1 = 8, and indices without a vertex leave null
// entries. The table includes the hidden vertex, unlike GetVertList with false; that list does
// include the vertex with index -1.
TEST(DuTriangTest, IndexTablesAreSizedByTheIndexSpan) {
  DuTriang t;
  t.umfMode = true;  // the same in every form
  DuVert* a = t.AddNewVert(0, 7);
  t.AddNewVert(0, -1);  // a Steiner point: skipped
  DuVert* c = t.AddNewVert(orv::kDuHidden, 2);
  PtrTAry<DuVert> table;
  t.GetIndVertList(table);
  ASSERT_EQ(table.count, 8);
  EXPECT_EQ(table[7], a);
  EXPECT_EQ(table[2], c);
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(t.GetVIndSpan(), 8);
  PtrTAry<DuVert> list;
  t.GetVertList(list, false);
  EXPECT_EQ(list.count, 2);  // the hidden one skipped
  t.GetVertList(list, true);
  EXPECT_EQ(list.count, 3);
}

// Faces are numbered from the head, so 12, 11, 10 become 0, -1, 1 when the hidden one is left out.
// The saved array holds bare integers matched by list position, so the list must keep its order
// between GetFInds and SetFInds.
TEST(DuTriangTest, IndicesToOrderAndBack) {
  DuTriang t;
  // List order: visible, hidden, visible.
  t.AddNewFace(0, 10);
  t.AddNewFace(orv::kDuHidden, 11);
  t.AddNewFace(0, 12);
  t.SetFIndsToOrder(false);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({0, -1, 1}));
  TAry<int> saved;
  t.GetFInds(saved, true);
  t.SetFIndsToOrder(true);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({0, 1, 2}));
  t.SetFInds(saved, true);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({0, -1, 1}));
  TAry<int> visible;
  t.GetFInds(visible, false);
  EXPECT_EQ(std::vector<int>(visible.begin(), visible.end()), std::vector<int>({0, 1}));
  EXPECT_EQ(t.GetFIndSpan(), 2);
}

// The records are created unlisted by the same mesh, and Init pushes them in array order, so the
// last one becomes the head. The gopher is set beforehand to show that Init resets it.
TEST(DuTriangTest, InitPushesFacesThenVertices) {
  DuTriang t;
  PtrTAry<DuFace> faces;
  PtrTAry<DuVert> verts;
  for (int i = 0; i < 3; ++i) faces.Add(t.NewFace(0, i));
  verts.Add(t.NewVert(0, 5));
  t.gopher = faces[0];
  t.Init(faces, verts);
  EXPECT_EQ(Indices(t.faceList), std::vector<int>({2, 1, 0}));
  EXPECT_EQ(t.nFaces, 3);
  EXPECT_EQ(t.nVerts, 1);
  EXPECT_EQ(t.gopher, nullptr);
}

// The cut is one-sided: neighbours lose their links to F, but F still knows them. Only links 1 and
// 2 are checked, as they cross the spokes; the edge opposite corner 0 lies on the rim.
TEST(DuTriangTest, DisconnectFaceCutsTheLinksIntoIt) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::ClosedFan(5);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  DuFace* F = made[2];
  t.DisconnectFace(F);
  for (DuFace* g = t.faceList; g; g = g->next) {
    if (g == F) continue;
    for (int k = 0; k < 3; ++k) EXPECT_NE(g->neigh[k].Face(), F);
  }
  EXPECT_FALSE(F->neigh[1].IsNull());  // F keeps its own links
  EXPECT_FALSE(F->neigh[2].IsNull());
}

TEST(DuTriangTest, DisconnectFaceInTheRingFormTakesItsCornersOutOfTheRings) {
  // A closed surface: its manifold links are ring links as well.
  DuTriang t;
  orv::test::TestMesh m = orv::test::Icosphere(1);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  ASSERT_TRUE(orv::test::IsSound(t, orv::test::Form::kRing));
  // The flag selects how DisconnectFace works, so it is set only once the links are known to be
  // valid as rings.
  t.umfMode = true;
  DuFace* F = made[7];
  std::vector<DuEFace> others;  // one other corner of each of F's vertices
  // These corners must be found before the disconnect, while F's links and its neighbours' still
  // agree. They give a way into each ring that does not pass through F.
  for (int c = 0; c < 3; ++c) others.push_back(DuEFace(F, c).ForwardCorner());
  t.DisconnectFace(F);
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    DuEFace const start = others[static_cast<size_t>(c)].CornerToSpot();
    int n = 0;
    DuEFace h = start;
    // The body runs before the test because h begins equal to start. The limit of ten steps ends
    // the walk if the ring does not close, and the comparison after the loop then fails.
    do {
      EXPECT_NE(h.Face(), F);
      h = h.SpotSucc();
    } while (++n < 10 && h != start);
    EXPECT_EQ(h, start);
  }
}

TEST(DuTriangTest, SetCopiesRecordsLinksAndFixedFlagBits) {
  orv::test::TestMesh m = orv::test::Grid(2, 2);
  DuTriang src;
  orv::test::LinkTriples(src, m.tris, m.numVerts);
  src.umfMode = false;
  // 0x8 is the first bit the mesh's own vertex allocator hands out and does not reach the copy.
  // The process-wide bit 24 and the fixed low bit do. Likewise for faces: 0x20 is dropped, while
  // 0x10 and bit 31 are kept.
  for (DuVert* v = src.vertList; v; v = v->next) v->flags |= 0x8 | 0x1000000 | orv::kDuEdgeFlag;
  for (DuFace* f = src.faceList; f; f = f->next) f->flags |= 0x20 | 0x10 | 0x80000000u;
  src.gopher = src.faceList;
  std::vector<int> const vIdx = Indices(src.vertList);
  std::vector<int> const fIdx = Indices(src.faceList);

  DuTriang copy(src);
  EXPECT_EQ(Indices(src.vertList), vIdx);  // the source's indices are back
  EXPECT_EQ(Indices(src.faceList), fIdx);
  EXPECT_EQ(Indices(copy.vertList), vIdx);
  EXPECT_EQ(Indices(copy.faceList), fIdx);
  EXPECT_EQ(copy.gopher, nullptr);
  EXPECT_TRUE(orv::test::IsSound(copy));
  for (DuVert* v = copy.vertList; v; v = v->next) EXPECT_EQ(v->flags, 0x1000000u | 4u);
  for (DuFace* f = copy.faceList; f; f = f->next) EXPECT_EQ(f->flags, 0x80000010u);
  // Same structure: face i of the copy links to the faces with the same indices as in src.
  for (DuFace *a = src.faceList, *b = copy.faceList; a; a = a->next, b = b->next)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(a->vert[k]->index, b->vert[k]->index);
      EXPECT_EQ(a->neigh[k].IsNull(), b->neigh[k].IsNull());
      if (a->neigh[k]) {
        // The records differ between the meshes, so neighbours are compared by index and tag; the
        // pointer check makes sure that no link of the copy leads back into src.
        EXPECT_EQ(a->neigh[k].Face()->index, b->neigh[k].Face()->index);
        EXPECT_EQ(a->neigh[k].Tag(), b->neigh[k].Tag());
        EXPECT_NE(b->neigh[k].Face(), a->neigh[k].Face());
      }
    }
  // Copying a mesh onto itself must leave it as it is, since the target's records are also the
  // source.
  copy.Set(copy);  // nothing
  EXPECT_TRUE(orv::test::IsSound(copy));
}

TEST(DuTriangTest, SetThatRunsOutOfMemoryLeavesTheSourceIntact) {
  orv::test::TestMesh m = orv::test::Icosphere(2);
  DuTriang src;
  orv::test::LinkTriples(src, m.tris, m.numVerts);
  // Sparse indices, so that a renumbering left behind would show.
  for (DuFace* f = src.faceList; f; f = f->next) f->index = 3 * f->index + 1;
  orv::test::Snapshot const before(src);
  // Each round makes a later allocation fail, with a new target. If Set needs four allocations,
  // rounds 1 to 4 fail and round 5 succeeds, which ends the loop.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    DuTriang dst;
    bool copied = false;
    {
      // The guard lives only in this inner block, so the snapshots and checks below allocate
      // normally. dst is built before it and its construction does not count towards n.
      orv::memtest::MemoryHooksGuard guard;
      orv::memtest::FailNthAllocation(n);
      try {
        dst.Set(src);
        copied = true;
      } catch (orv::MemErrorX const&) {
      }
    }
    if (!copied) {
      EXPECT_EQ(orv::test::Snapshot(src), before);
      EXPECT_EQ(dst.nFaces, 0);
      EXPECT_EQ(dst.nVerts, 0);
      continue;
    }
    EXPECT_TRUE(orv::test::IsSound(dst));
    EXPECT_EQ(dst.nFaces, src.nFaces);
    break;
  }
}

// A history that counts its deletions, to follow ownership.
class CountingHistory : public orv::DuHistory {
 public:
  explicit CountingHistory(int* deleted) : DuHistory(nullptr, false, false), m_deleted(deleted) {}
  // The base destructor is virtual, so a deletion through a DuHistory pointer is counted too. The
  // counter must outlive the history.
  ~CountingHistory() override { ++*m_deleted; }

 private:
  int* m_deleted;
};

TEST(DuTriangTest, HistoryOwnership) {
  int deleted = 0;
  {
    DuTriang t;
    auto* h = new CountingHistory(&deleted);
    t.SetHistory(h, true);
    t.SetHistory(h, true);  // the same history is kept
    EXPECT_EQ(deleted, 0);
    // This one lives on the stack, so it is passed as not owned; the mesh must not delete it. It
    // is destroyed before t, and DeleteHistory has detached it by then.
    CountingHistory other(&deleted);
    t.SetHistory(&other, false);  // the owned one is deleted
    EXPECT_EQ(deleted, 1);
    t.DeleteHistory();  // not owned: only detached
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(t.GetHistory(), nullptr);
    t.SetHistory(new CountingHistory(&deleted), true);
  }
  // The mesh deleted its owned history, and `other` ended with its scope.
  EXPECT_EQ(deleted, 3);
}

TEST(DuTriangTest, MemoryUsageCountsPoolsAndAnOwnedHistory) {
  DuTriang t;
  for (int i = 0; i < 300; ++i) t.AddNewFace(0, i);
  double used = 0, allocated = 0, buffers = 0;
  t.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(buffers, 2);  // two face chunks of 256, no vertex chunk yet
  // Two chunks hold 512 faces and 300 are in use, which leaves 212 unused.
  EXPECT_EQ(allocated - used, 212.0 * t.facePool.GetElemSize());
  // The constructor attaches the history to the mesh, and the last argument makes the mesh its
  // owner, so no delete is needed here.
  new orv::DuHistory(&t, true, true);
  double u2 = 0, a2 = 0, b2 = 0;
  t.AddMemUsage(u2, a2, b2);
  EXPECT_EQ(b2, buffers + 2);           // the history's pointer and its bits
  EXPECT_EQ(u2, used + sizeof(void*));  // the one bit in use counts as size / 8 = 0 bytes
}

}  // namespace
