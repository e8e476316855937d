/*
 * Tests a triangle mesh object through its public fields and calls, mostly on small generated
 * meshes whose face and vertex counts are known. The object ties together face and vertex records,
 * property arrays keyed by the index in those records, an optional history of resolution steps,
 * triangle strips, and reference-counted aggregates. Many of the tests change one of these and
 * check that the others were updated, dropped or left alone as they should be. Two forms of
 * connectivity occur, the ring form and the manifold form, and the histories here are built on
 * meshes in the manifold form. CountingAgg::live counts aggregates across tests, so tests that
 * read it reset it to zero first.
 */
#include <orv/mesh/dutrans.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <set>
#include <vector>

namespace orv {
namespace {

using test::CountingAgg;
using test::Form;
using test::IsSound;
using test::MakeDuTrans;
using test::PropSnapshot;

TEST(DuTrans, DefaultsAndWiring) {
  DuTrans m;
  EXPECT_TRUE(m.umfMode);
  EXPECT_EQ(m.GetHistory(), nullptr);
  EXPECT_EQ(m.parts.count, 1);
  EXPECT_EQ(m.creaseAngle, 60.0f);
  EXPECT_EQ(m.shareTolerance, 0.5f);
  EXPECT_TRUE(m.xform.IsUnit());
  EXPECT_EQ(m.stripifier, nullptr);
  EXPECT_FALSE(m.stripsValid);
  EXPECT_EQ(m.GetFlags(), 0);
  EXPECT_TRUE(m.IsTriang());
  EXPECT_EQ(m.GetName().GetLength(), 0);
  // These base-class pointers must lead back to the object that contains them. Copying them member
  // by member would leave a new mesh working on the old one, which is why the copy and swap tests
  // check some of them again.
  EXPECT_EQ(m.stripMesh, static_cast<DuTriang*>(&m));
  EXPECT_EQ(m.ObjNorms::mesh, static_cast<DuTriang*>(&m));
  EXPECT_EQ(m.coordLayer, static_cast<ObjCoords*>(&m));
  EXPECT_EQ(m.owner, static_cast<DuTriang*>(&m));
}

TEST(DuTrans, KindFlags) {
  struct Row {
    char const* name;
    void (*make)(DuTrans&);
    bool tri, point, line, segs;
  } const rows[] = {
      {"point set", [](DuTrans& m) { m.MakePointSet(); }, false, true, false, false},
      {"line set", [](DuTrans& m) { m.MakeLineSet(); }, false, false, true, false},
      {"segment set", [](DuTrans& m) { m.MakeLineSegSet(); }, false, false, true, true},
      {"segments then lines",
       [](DuTrans& m) {
         // The later call decides the kind. MakeLineSet after MakeLineSegSet must clear the
         // segment property yet stay a line set, and MakePointSet must clear both.
         m.MakeLineSegSet();
         m.MakeLineSet();
       },
       false, false, true, false},
      {"lines then points",
       [](DuTrans& m) {
         m.MakeLineSegSet();
         m.MakePointSet();
       },
       false, true, false, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    DuTrans m;
    m.SetFlags(0x1);  // a caller's bit survives
    // Double-sidedness is set before the kind changes, so a kind setter that overwrote the whole
    // flag word would lose it as well as the caller's bit.
    m.MakeDblSided(true);
    r.make(m);
    EXPECT_EQ(m.IsTriang(), r.tri);
    EXPECT_EQ(m.IsPointSet(), r.point);
    EXPECT_EQ(m.IsLineSet(), r.line);
    EXPECT_EQ(m.IsLineSegs(), r.segs);
    EXPECT_TRUE(m.IsDblSided());
    EXPECT_EQ(m.GetFlags() & 0x1, 0x1);
  }
  DuTrans m;
  m.MakeWireframe(true);
  // The comparison is with the whole word, so it also shows that no other bit was touched. The
  // next one, 0x80000 alone, proves that the wireframe bit was cleared again.
  EXPECT_EQ(m.GetFlags(), 0x20000);
  m.MakeWireframe(false);
  m.MakeDblSided(true);
  EXPECT_EQ(m.GetFlags(), 0x80000);
}

TEST(DuTrans, NamePropertiesAndInterface) {
  DuTrans m;
  m.SetName("bunny");
  m.SetName("rabbit");
  EXPECT_STREQ(m.GetName(), "rabbit");
  // Setting the name twice replaces the value under one key, so a single property remains.
  EXPECT_EQ(m.GetProperties().GetCount(), 1);
  EXPECT_EQ(m.GetProperties().Find("Name"), nullptr);  // keys are case-sensitive

  EXPECT_EQ(m.CastTo(DuTrans::GetIID()), static_cast<void*>(&m));
  // The copy has another address but equal bytes, so interface ids must be compared by value.
  // Flipping one bit in the last byte must then be enough to make the cast fail.
  _GUID copy;
  std::memcpy(&copy, &DuTrans::GetIID(), sizeof copy);
  EXPECT_EQ(m.CastTo(copy), static_cast<void*>(&m));
  copy.Data4[7] ^= 1;
  EXPECT_EQ(m.CastTo(copy), nullptr);
  DuTriang* base = &m;
  EXPECT_EQ(base->CastTo(DuTrans::GetIID()), static_cast<void*>(&m));  // virtual
}

TEST(DuTrans, RegisterAggCountsUp) {
  // Ids come from a counter that outlives this test, so only the lower bound and the step of one
  // can be relied on, not a fixed first value.
  int const a = DuTrans::RegisterAgg();
  int const b = DuTrans::RegisterAgg();
  EXPECT_GE(a, 1);
  EXPECT_EQ(b, a + 1);
}

TEST(DuTrans, AggregatesAttachReplaceDetach) {
  CountingAgg::live = 0;
  {
    DuTrans m;
    auto* a = new CountingAgg(3);
    m.SetAgg(3, a);
    // The slot array grows to id + 1, here 3 + 1 = 4, and the skipped slots read as null.
    EXPECT_EQ(m.aggs.count, 4);
    EXPECT_EQ(m.GetAgg(0), nullptr);
    EXPECT_EQ(m.GetAgg(3), a);
    // The mesh holds the only reference, so replacing or clearing the slot destroys the aggregate.
    EXPECT_EQ(a->refs, 1);
    auto* b = new CountingAgg(3);
    m.SetAgg(3, b);  // a is released and goes
    EXPECT_EQ(CountingAgg::live, 1);
    m.SetAgg(3, nullptr);
    EXPECT_EQ(CountingAgg::live, 0);
    m.SetAgg(1, new CountingAgg(1));
    // An id is used as a slot index, so a negative one is refused with an exception, even when the
    // call would only clear the slot.
    EXPECT_THROW(m.SetAgg(-1, nullptr), ErrorX);
  }
  EXPECT_EQ(CountingAgg::live, 0);  // the destructor released the last one
}

TEST(DuTrans, AggregatesFollowCopiesInIdOrder) {
  CountingAgg::live = 0;
  std::vector<std::string> log;
  {
    DuTrans m;
    // Attached as 5 then 2, yet copied and reported as 2 then 5: the order is that of the slots,
    // not of attachment.
    m.SetAgg(5, new CountingAgg(5, &log));
    m.SetAgg(2, new CountingAgg(2, &log));
    DuTrans copy(m);
    EXPECT_EQ((std::vector<std::string>{"Copy 2", "Copy 5"}), log);
    ASSERT_EQ(copy.aggs.count, 6);
    EXPECT_NE(copy.GetAgg(2), m.GetAgg(2));
    // Two in m and two separate ones in the copy; shared aggregates would give 2.
    EXPECT_EQ(CountingAgg::live, 4);

    DuTrans other;
    other.SetAgg(7, new CountingAgg(7, &log));
    other = m;  // other's own aggregate is released, m's copy themselves in
    EXPECT_EQ(other.GetAgg(7), nullptr);
    EXPECT_NE(other.GetAgg(5), nullptr);
    // From 4, the aggregate 7 of other makes 5, its release by the assignment makes 4 again, and
    // the copies of 2 and 5 make 6.
    EXPECT_EQ(CountingAgg::live, 6);

    log.clear();
    DuTrans& self = m;
    m = self;  // self-assignment keeps everything
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(CountingAgg::live, 6);
    // A release and re-attach during self-assignment could have destroyed the aggregate or left a
    // surplus reference; the count must still be 1.
    EXPECT_EQ(static_cast<CountingAgg*>(m.GetAgg(2))->refs, 1);

    cstring report;
    m.ReportAggs(report);
    EXPECT_STREQ(report, "Agg counting\r\nid 2\r\nAgg counting\r\nid 5\r\n");
    cstring none = "x";
    // With no aggregates the report string is left as it was, not emptied.
    DuTrans().ReportAggs(none);
    EXPECT_STREQ(none, "x");

    double used = 0, allocated = 0, blocks = 0;
    DuTrans empty;
    // Measured once without and once with an aggregate, so the differences below leave out the
    // mesh's own usage.
    empty.AddMemUsage(used, allocated, blocks);
    double u2 = 0, a2 = 0, b2 = 0;
    empty.SetAgg(1, new CountingAgg(1));
    empty.AddMemUsage(u2, a2, b2);
    EXPECT_EQ(u2 - used, 1);
    EXPECT_EQ(a2 - allocated, 2);
    EXPECT_EQ(b2 - blocks, 1);
  }
  EXPECT_EQ(CountingAgg::live, 0);
}

TEST(DuTrans, EditsAndNotificationsReachAggregates) {
  auto m = MakeDuTrans(test::Grid(2, 1));
  auto* a = new CountingAgg(1);
  m->SetAgg(1, a);
  m->SetNumVertProps(m->coords.count, true, nullptr);
  m->SetNumFaceProps(8, true, nullptr);
  int const src[] = {0};
  // The two overloads of DupVertProps are counted apart: plain source indices under DupVertProps,
  // PropDupInfo entries under DupVertPropsMix.
  m->DupVertProps(aryptr<int>(const_cast<int*>(src), 1), nullptr);
  PropDupInfo d = {{0, 1, 2}, {1, 0, 0}};
  m->DupVertProps(aryptr<PropDupInfo>(&d, 1), nullptr);
  m->DupFaceProps(aryptr<int>(const_cast<int*>(src), 1), nullptr);
  // Even empty arrays must be passed on, since the aggregates are told of the call whatever its
  // size.
  m->RemapVertProps(aryptr<DuVert*>(), aryptr<int>(), nullptr);
  m->RemapFaceProps(aryptr<DuFace*>(), aryptr<int>(), nullptr);
  m->GeometryChanged();
  m->TopologyChanged(nullptr);
  m->OnResolutionChanged();
  m->ApplyXForm(CTransform());
  for (char const* op : {"SetNumVertProps", "SetNumFaceProps", "DupVertProps", "DupVertPropsMix",
                         "DupFaceProps", "RemapVertProps", "RemapFaceProps", "GeometryChanged",
                         "TopologyChanged", "OnResolutionChanged", "ApplyXForm"}) {
    SCOPED_TRACE(op);
    // Counted after all operations have run, so a count of 1 also shows that none of them reaches
    // an aggregate through another. If ApplyXForm raised GeometryChanged on it too, that count
    // would be 2.
    EXPECT_EQ(a->calls[op], 1);
  }
}

// What each notification clears: box, normals, face normals, strips.
TEST(DuTrans, NotificationsInvalidate) {
  struct Row {
    char const* name;
    bool withHistory;
    void (*op)(DuTrans&);
    // True means the operation must clear that cache, false that it must leave it valid; both
    // directions are checked.
    bool box, norms, faceNorms, strips;
  } const rows[] = {
      {"GeometryChanged", false, [](DuTrans& m) { m.GeometryChanged(); }, true, true, true, false},
      {"TopologyChanged", false, [](DuTrans& m) { m.TopologyChanged(nullptr); }, false, true, true,
       true},
      {"OnResolutionChanged", false, [](DuTrans& m) { m.OnResolutionChanged(); }, false, false,
       false, true},
      {"OnResolutionChanged with history", true, [](DuTrans& m) { m.OnResolutionChanged(); }, false,
       true, true, true},
      {"Flush", false, [](DuTrans& m) { m.Flush(); }, true, true, true, true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = MakeDuTrans(test::Icosphere(1), false);
    // With a history, a change of resolution also invalidates the normals; without one only the
    // strips go.
    if (r.withHistory) {
      ASSERT_GT(test::CoarsenWithHistory(*m, 2), 0);
    }
    m->UpdateBBox(true);
    m->ComputeNorms(true);
    m->ComputeStrips();
    // Everything has to be valid beforehand, or a flag found false later would say nothing about
    // the operation.
    ASSERT_TRUE(m->bboxValid && m->normsValid && m->faceNormsValid && m->stripsValid);
    r.op(*m);
    EXPECT_EQ(!m->bboxValid, r.box);
    EXPECT_EQ(!m->normsValid, r.norms);
    EXPECT_EQ(!m->faceNormsValid, r.faceNorms);
    EXPECT_EQ(!m->stripsValid, r.strips);
  }
}

TEST(DuTrans, CopyIsDeepAndIndependent) {
  auto m = MakeDuTrans(test::Icosphere(2), false);
  m->SetName("ball");
  m->MakeDblSided(true);
  m->vertColors.SetSize(m->coords.count);
  m->vertColors.Fill(FVector(1, 0, 0));
  m->lineSegs.Add(3);
  m->xform.translation = FVector(1, 2, 3);
  // The source gets strips so that their absence in the copy means something.
  m->ComputeStrips();
  DuTrans c(*m);
  EXPECT_TRUE(IsSound(c, Form::kManifold));
  EXPECT_EQ(c.nFaces, m->nFaces);
  EXPECT_EQ(PropSnapshot(c), PropSnapshot(*m));
  EXPECT_STREQ(c.GetName(), "ball");
  EXPECT_TRUE(c.IsDblSided());
  EXPECT_EQ(c.lineSegs.count, 1);
  EXPECT_EQ(c.xform.translation, FVector(1, 2, 3));
  EXPECT_EQ(c.stripifier, nullptr);  // strips are never copied
  EXPECT_EQ(c.owner, static_cast<DuTriang*>(&c));
  // Writing to the copy must not show in the source, which it would if the two shared one
  // coordinate array.
  c.coords.data[0] = FVector(9, 9, 9);
  EXPECT_NE(m->coords.data[0], FVector(9, 9, 9));

  DuTrans a;
  // The target of an assignment has strips of its own here. They describe faces that the
  // assignment replaces, so they must go as well.
  a.ComputeStrips();
  a = *m;
  EXPECT_EQ(a.stripifier, nullptr);
  EXPECT_FALSE(a.stripsValid);
  EXPECT_TRUE(IsSound(a, Form::kManifold));
  EXPECT_EQ(PropSnapshot(a), PropSnapshot(*m));
  EXPECT_EQ(a.ObjNorms::mesh, static_cast<DuTriang*>(&a));
}

TEST(DuTrans, CopyOfCoarseMeshReplaysItsHistory) {
  auto m = MakeDuTrans(test::Grid(4, 4), false);
  int const removed = test::CoarsenWithHistory(*m, 4);
  ASSERT_GT(removed, 0);
  DuTrans c(*m);
  // Position 0 is the coarsest state and position removed the finest. The copy starts where the
  // source stands and must replay on its own records, leaving the source at 0.
  EXPECT_EQ(c.GetHistory()->GetPos(), 0);
  EXPECT_EQ(c.SetPos(removed), removed);
  EXPECT_EQ(c.nVerts, m->coords.count);
  EXPECT_TRUE(IsSound(c, Form::kManifold));
  EXPECT_EQ(m->GetHistory()->GetPos(), 0);
}

TEST(DuTrans, SwapRewiresHistoriesAndStrips) {
  auto a = MakeDuTrans(test::Grid(4, 4), false);
  auto b = MakeDuTrans(test::Icosphere(1), false);
  int const removed = test::CoarsenWithHistory(*a, 3);
  ASSERT_GT(removed, 0);
  b->ComputeStrips();
  int const aFaces = a->nFaces, bFaces = b->nFaces;
  a->Swap(*b);
  EXPECT_EQ(a->nFaces, bFaces);
  EXPECT_EQ(b->nFaces, aFaces);
  EXPECT_EQ(a->GetHistory(), nullptr);
  ASSERT_NE(b->GetHistory(), nullptr);
  // The history moves to the other mesh with the records it refers to, so its mesh pointer has to
  // follow; otherwise SetPos would change the counts of the wrong object.
  EXPECT_EQ(static_cast<DuHistory*>(b->GetHistory())->mesh, static_cast<DuTriang*>(b.get()));
  EXPECT_EQ(b->SetPos(removed), removed);  // replays into b, where the records are
  EXPECT_TRUE(IsSound(*b, Form::kManifold));
  ASSERT_NE(a->stripifier, nullptr);
  EXPECT_EQ(a->stripifier->mesh, static_cast<DuTriang*>(a.get()));
  EXPECT_EQ(a->stripMesh, static_cast<DuTriang*>(a.get()));
  EXPECT_EQ(b->owner, static_cast<DuTriang*>(b.get()));
  // The swapped strips arrive valid, so they are invalidated first to make ComputeStrips work
  // through the pointers that the swap has rewired.
  a->TopologyChanged(nullptr);
  a->ComputeStrips();  // still strips a's own faces
  // Each strip is counted once, at its head. The lengths add up to the face count only if every
  // face of a lies in exactly one strip.
  int faces = 0;
  for (DuFace* f = a->faceList; f; f = f->next)
    if (a->stripifier->IsHead(f)) faces += a->stripifier->GetLength(f);
  EXPECT_EQ(faces, a->nFaces);
}

TEST(DuTrans, FlushKeepsColoursAndDropsRecords) {
  auto m = MakeDuTrans(test::Tetrahedron());
  m->vertColors.SetSize(4);
  m->SetName("t");
  m->Flush();
  EXPECT_EQ(m->nFaces, 0);
  EXPECT_EQ(m->nVerts, 0);
  EXPECT_EQ(m->coords.count, 0);
  EXPECT_EQ(m->parts.count, 1);
  // Vertex colours stay at 4 entries although no vertex is left, so after a flush this array's
  // size says nothing about the vertex count.
  EXPECT_EQ(m->vertColors.count, 4);
  EXPECT_STREQ(m->GetName(), "t");
}

TEST(DuTrans, AddFacesInBothFormsAndAgain) {
  auto ring = MakeDuTrans(test::GridWithHole());
  EXPECT_TRUE(IsSound(*ring, Form::kRing));
  auto bow = MakeDuTrans(test::BowTie(), false);
  EXPECT_TRUE(IsSound(*bow, Form::kManifold));
  // The bow tie's centre was split: the new vertex has a copy of vertex 0's coordinate.
  ASSERT_EQ(bow->coords.count, 6);
  EXPECT_EQ(bow->coords.data[5], bow->coords.data[0]);

  // A second batch of faces gets indices after the first, so arrays keyed by face stay apart.
  DuTrans m;
  // One cell gives 4 points and 2 triangles, so two batches must be numbered 0 to 3 without a
  // repeat.
  test::TestMesh const g = test::Grid(1, 1);
  for (FVector const& p : g.points) m.coords.Add(p);
  std::vector<IVector> tris = g.tris;
  m.AddFaces(test::View(tris));
  m.AddFaces(test::View(tris));
  std::vector<int> seen;
  for (DuFace* f = m.faceList; f; f = f->next) seen.push_back(f->index);
  // Sorted because the order of the face list is not part of what is checked.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen);
  EXPECT_TRUE(IsSound(m, Form::kRing));
}

// Faces added to a ring-form mesh in two batches meet at shared vertex indices: the mesh has
// one record per index, and going to the manifold form links the batches without turning any
// face over.
TEST(DuTrans, BatchesOfFacesJoinAtSharedVertices) {
  test::TestMesh const g = test::Grid(3, 2);
  DuTrans m;
  for (FVector const& p : g.points) m.coords.Add(p);
  // The grid has 3 x 2 cells with two triangles each, 12 in all, so each batch holds 6 and they
  // share the vertices along the seam.
  std::vector<IVector> first(g.tris.begin(), g.tris.begin() + 6);
  std::vector<IVector> second(g.tris.begin() + 6, g.tris.end());
  m.AddFaces(test::View(first));
  std::set<DuVert*> before;  // the existing records stay, with their flags
  for (DuVert* v = m.vertList; v; v = v->next) before.insert(v);
  // A marker on one existing record: if the second batch rebuilt the records the flag would be
  // lost, and if it were copied to others the count below would exceed 1.
  m.vertList->flags |= orv::kDuHidden;
  m.AddFaces(test::View(second));
  EXPECT_TRUE(IsSound(m, Form::kRing));
  std::set<int> indices;
  std::set<DuVert*> after;
  for (DuVert* v = m.vertList; v; v = v->next) {
    // The insertion fails on an index seen before, which would mean two records for one vertex.
    EXPECT_TRUE(indices.insert(v->index).second);
    after.insert(v);
  }
  EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  int hidden = 0;
  for (DuVert* v = m.vertList; v; v = v->next) hidden += (v->flags & orv::kDuHidden) ? 1 : 0;
  EXPECT_EQ(hidden, 1);
  m.MakeManifold();
  EXPECT_TRUE(IsSound(m, Form::kManifold));
  EXPECT_EQ(m.coords.count, g.numVerts);  // nothing split
  // Every face keeps its input orientation, and the grid is one connected piece.
  std::set<std::vector<int>> want;
  for (IVector const& t : g.tris) {
    std::vector<int> v = {t.a, t.b, t.c};
    // Turning the smallest index to the front keeps the cyclic order, so equal triangles compare
    // equal whichever corner they start at. (5, 1, 4) becomes (1, 4, 5), while the flipped (5, 4,
    // 1) becomes (1, 5, 4) and is not found.
    std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
    want.insert(v);
  }
  int links = 0;
  for (DuFace* f = m.faceList; f; f = f->next) {
    std::vector<int> v = {f->vert[0]->index, f->vert[1]->index, f->vert[2]->index};
    std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
    EXPECT_EQ(want.count(v), 1u);
    for (int k = 0; k < 3; ++k) links += f->neigh[k] ? 1 : 0;
  }
  // Three edges per cell make 18, less 3 and 2 along the border leaves 13 interior edges, hence 26
  // links. Counted the other way, 12 faces have 36 sides and 10 of them lie on the border.
  EXPECT_EQ(links, 2 * (3 * 2 * 3 - 3 - 2));  // every interior edge of the 3 x 2 grid, both ways
}

TEST(DuTrans, MakeManifoldAndBack) {
  auto m = MakeDuTrans(test::BowTie());
  m->vertColors.SetSize(5);
  for (int i = 0; i < 5; ++i) m->vertColors.data[i] = FVector(float(i), 0, 0);
  m->ComputeStrips();
  m->MakeManifold();
  EXPECT_FALSE(m->umfMode);
  // The conversion may split vertices, so strips built on the ring form no longer count as valid.
  EXPECT_FALSE(m->stripsValid);
  EXPECT_TRUE(IsSound(*m, Form::kManifold));
  ASSERT_EQ(m->coords.count, 6);
  // The colour array has to grow together with the coordinates, since both are read by the same
  // vertex index.
  ASSERT_EQ(m->vertColors.count, 6);
  EXPECT_EQ(m->vertColors.data[5], FVector(0, 0, 0));  // copied from vertex 0
  m->MakeUMF();
  EXPECT_TRUE(m->umfMode);
  EXPECT_TRUE(IsSound(*m, Form::kRing));
}

// Below the finest position, live records keep indices up to the full span: dropping the history
// must keep the properties of every live vertex.
TEST(DuTrans, DeleteHistoryAtCoarsePositionKeepsLiveProperties) {
  for (bool manifold : {true, false}) {
    SCOPED_TRACE(manifold ? "MakeManifold" : "DeleteHistory");
    auto m = MakeDuTrans(test::Grid(4, 4), false);
    m->vertColors.SetSize(m->coords.count);
    // Each colour holds its own vertex index, so a property that was moved or cut off shows up
    // below.
    for (int i = 0; i < m->coords.count; ++i) m->vertColors.data[i] = FVector(float(i), 0, 0);
    ASSERT_GT(test::CoarsenWithHistory(*m, 5), 0);
    if (manifold) {
      // Going to the ring form drops the history as well, so this route must keep the live
      // properties just as the direct call does.
      m->MakeUMF();
    } else {
      m->DeleteHistory(nullptr);
    }
    EXPECT_EQ(m->GetHistory(), nullptr);
    // The arrays are cut to the span of the live indices, not to the number of live vertices,
    // because the remaining indices may have gaps.
    EXPECT_EQ(m->coords.count, m->GetVIndSpan());
    for (DuVert* v = m->vertList; v; v = v->next) {
      ASSERT_LT(v->index, m->coords.count);
      EXPECT_EQ(m->vertColors.data[v->index].x, float(v->index));
    }
  }
}

TEST(DuTrans, DeleteHistoryWithRecorderUndoesAndRedoes) {
  auto m = MakeDuTrans(test::Grid(4, 4), false);
  m->vertColors.SetSize(m->coords.count);
  ASSERT_GT(test::CoarsenWithHistory(*m, 4), 0);
  VirtHistory* h = m->GetHistory();
  PropSnapshot const before(*m);
  {
    test::Recorder rec;
    m->DeleteHistory(&rec);
    ASSERT_FALSE(rec.records.empty());
    // The history must be the first record of the step.
    EXPECT_EQ(rec.records[0]->GetPropMask(), PropHistory);
    EXPECT_EQ(m->GetHistory(), nullptr);
    PropSnapshot const after(*m);
    rec.UndoAll(m.get());
    // The same pointer comes back: the record took over the history itself and did not clone it.
    EXPECT_EQ(m->GetHistory(), h);
    EXPECT_EQ(PropSnapshot(*m), before);
    // The restored history must still replay in both directions. The return to 0 puts the mesh
    // back where the history was deleted, the state that the redo starts from.
    EXPECT_EQ(m->SetPos(h->GetMaxPos()), h->GetMaxPos());
    EXPECT_EQ(m->SetPos(0), 0);
    rec.RedoAll(m.get());
    EXPECT_EQ(m->GetHistory(), nullptr);
    EXPECT_EQ(PropSnapshot(*m), after);
  }  // the record held the history and deleted it (leak checks catch the opposite)
  EXPECT_TRUE(IsSound(*m, Form::kManifold));
}

TEST(DuTrans, TransformsAndMerge) {
  auto m = MakeDuTrans(test::Tetrahedron(), false);
  m->ComputeNorms(true);
  m->UpdateBBox(true);
  CTransform t;
  t.translation = FVector(1, 0, 0);
  t.scale = 2;
  m->SetXForm(t);
  FVector const p0 = m->coords.data[0];
  FVector const n0 = m->faceNorms.data[0];
  m->MergeXForm();
  EXPECT_TRUE(m->xform.IsUnit());
  // Scale comes before translation: x becomes 2x + 1, whereas the other order would give 2x + 2.
  EXPECT_EQ(m->coords.data[0], FVector(2 * p0.x + 1, 2 * p0.y, 2 * p0.z));
  EXPECT_EQ(m->faceNorms.data[0], n0);  // rotation only
  EXPECT_FALSE(m->bboxValid);
  // Merging resets the transform to unit, so a second call must not apply it again, which would
  // turn 2x + 1 into 4x + 3.
  m->MergeXForm();  // unit: nothing
  EXPECT_EQ(m->coords.data[0], FVector(2 * p0.x + 1, 2 * p0.y, 2 * p0.z));
}

TEST(DuTrans, AppendCarriesColoursKindsAndCoordinates) {
  struct Row {
    char const* name;
    bool dstColors, srcColors;
    // In each row the wanted flags are the bits that both meshes have: 0x400 appended to by a mesh
    // with 0 gives 0, and 0x20400 with 0x400 gives 0x400.
    int dstKind, srcKind, wantKind;
  } const rows[] = {
      {"no colours", false, false, 0, 0, 0},
      {"source coloured", false, true, 0x400, 0, 0},
      {"destination coloured", true, false, 0x80000, 0x80000, 0x80000},
      {"both coloured, point sets", true, true, 0x400 | 0x20000, 0x400, 0x400},
      {"line segments", false, false, 0x1800, 0x1800, 0x1800},
  };
  // Stands in for the vertices of whichever mesh has no colours when the other one has them.
  FVector const grey(0.8f, 0.8f, 0.8f);
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto dst = MakeDuTrans(test::Grid(1, 1));
    auto src = MakeDuTrans(test::Tetrahedron());
    dst->SetFlags(r.dstKind);
    src->SetFlags(r.srcKind);
    if (r.dstColors) {
      dst->vertColors.SetSize(4);
      dst->vertColors.Fill(FVector(1, 0, 0));
    }
    if (r.srcColors) {
      src->vertColors.SetSize(4);
      src->vertColors.Fill(FVector(0, 1, 0));
    }
    src->xform.translation = FVector(0, 0, 5);
    dst->UpdateBBox(true);
    DuTriangCopyInfo info;
    test::AppendAll(*dst, *src, info);
    EXPECT_EQ(dst->GetFlags(), r.wantKind);
    EXPECT_FALSE(info.xform.IsUnit());
    ASSERT_EQ(dst->coords.count, 8);
    for (int k = 0; k < 4; ++k) {
      // The two arrays of the copy info run in parallel: entry k names the new vertex and the
      // source index it came from.
      int const at = info.newVerts.data[k]->index;
      FVector const p = src->coords.data[info.oldVertInds.data[k]];
      // The source's transform is worked into the appended coordinates, so a point at height z
      // arrives at z + 5.
      EXPECT_EQ(dst->coords.data[at], FVector(p.x, p.y, p.z + 5));
    }
    // The box was valid before the append and must be extended, not merely invalidated. The
    // source's highest point, at z = 1, lifts the top to 1 + 5 = 6.
    EXPECT_TRUE(dst->bboxValid);
    EXPECT_EQ(dst->bboxMax.z, 6.0f);
    if (!r.dstColors && !r.srcColors) {
      EXPECT_EQ(dst->vertColors.count, 0);
    } else {
      ASSERT_EQ(dst->vertColors.count, 8);
      // Vertices 0 to 3 belong to the destination and 4 to 7 to the source, so the first and last
      // entries stand for one mesh each.
      EXPECT_EQ(dst->vertColors.data[0], r.dstColors ? FVector(1, 0, 0) : grey);
      EXPECT_EQ(dst->vertColors.data[7], r.srcColors ? FVector(0, 1, 0) : grey);
    }
    EXPECT_EQ(dst->parts.count, 2);  // the source's part arrives as a new part
    EXPECT_TRUE(IsSound(*dst, Form::kRing));
  }
}

TEST(DuTrans, AppendCallsAggregates) {
  CountingAgg::live = 0;
  {
    auto dst = MakeDuTrans(test::Grid(1, 1));
    auto src = MakeDuTrans(test::Tetrahedron());
    auto* s = new CountingAgg(2);
    src->SetAgg(2, s);
    auto* own = new CountingAgg(1);
    dst->SetAgg(1, own);
    DuTriangCopyInfo info;
    test::AppendAll(*dst, *src, info);
    EXPECT_EQ(s->calls["Append"], 1);
    // The destination's aggregate 1 has no counterpart in the source, so it is told separately and
    // can still keep step with the new records. Aggregate 2 exists only in the source and must
    // appear in the destination.
    EXPECT_EQ(own->calls["AppendWithoutSource"], 1);
    EXPECT_NE(dst->GetAgg(2), nullptr);
  }
  EXPECT_EQ(CountingAgg::live, 0);
}

TEST(DuTrans, RendererQueriesByShadingMode) {
  auto m = MakeDuTrans(test::Cube(), false);
  // Sized by the span of face indices, since the colours are looked up by f->index.
  m->faceColors.SetSize(FacePropSpan(*m));
  m->faceColors.Fill(FVector(0, 0, 1));
  for (float crease : {0.0f, 180.0f, 60.0f}) {
    SCOPED_TRACE(crease);
    m->creaseAngle = crease;
    // Writing creaseAngle is a plain store, so the normals are computed again before they are
    // queried in the new mode.
    m->ComputeNorms(true);
    for (DuFace* f = m->faceList; f; f = f->next) {
      VRVert v[3];
      m->GetFace(f, v[0], v[1], v[2], VRVertNormal | VRVertColor);
      FVector n[3];
      m->GetNormals(f, n[0], n[1], n[2]);
      for (int k = 0; k < 3; ++k) {
        // Both ways of asking for corner normals must agree in every shading mode.
        EXPECT_EQ(v[k].normal, n[k]);
        EXPECT_EQ(v[k].pos, m->coords.data[f->vert[k]->index]);
        EXPECT_EQ(v[k].color, (FColor{0, 0, 1, 1}));
      }
      if (crease == 0.0f) {
        // At a crease angle of 0 nothing is smoothed, and each corner takes the normal of its
        // face.
        EXPECT_EQ(v[0].normal, m->faceNorms.data[f->index]);
      }
      m->GetFace(f, v[0], v[1], v[2], VRVertIndex);
      EXPECT_EQ(v[1].index, f->vert[1]->index);
    }
  }
  // Texture coordinates by vertex, then per corner.
  m->tcs.SetSize(8);
  for (int i = 0; i < 8; ++i) m->tcs.data[i] = FPoint(float(i), 0);
  VRVert v;
  // Without corner indices the coordinate is found by the vertex index, here that of corner 2.
  m->GetVert(DuEFace(m->faceList, 2), v, VRVertTxtCoord);
  EXPECT_EQ(v.tc, FPoint(float(m->faceList->vert[2]->index), 0));
  m->parts.data[0].texture = nullptr;
  m->tcIdx.SetSize(FacePropSpan(*m));
  m->tcIdx.Fill(IVector(7, 6, 5));
  m->GetVert(DuEFace(m->faceList, 2), v, VRVertTxtCoord);
  // Corner indices take precedence: corner 2 of (7, 6, 5) selects entry 5, whose coordinate is (5,
  // 0), whatever vertex lies there.
  EXPECT_EQ(v.tc, FPoint(5, 0));
  FVector c0, c1, c2;
  m->GetColors(m->faceList, c0, c1, c2);
  EXPECT_EQ(c2, FVector(0, 0, 1));
}

}  // namespace
}  // namespace orv
