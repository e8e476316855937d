#include <orv/meshproc/cluster.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using orv::DuClusterizer;
using orv::DuFace;
using orv::DuTrans;
using orv::DuVert;
using orv::FVector;
using orv::PtrTAry;

// The faces of a mesh by index.
std::vector<DuFace*> ByIndex(DuTrans& m) {
  std::vector<DuFace*> out(static_cast<size_t>(orv::FacePropSpan(m)), nullptr);
  for (DuFace* f = m.faceList; f; f = f->next)
    if (f->index >= 0) out[static_cast<size_t>(f->index)] = f;
  return out;
}

// The positions of a face's corners, in order.
std::vector<FVector> Corners(DuTrans const& m, DuFace const* f) {
  std::vector<FVector> out;
  for (DuVert const* v : f->vert) out.push_back(m.coords[v->index]);
  return out;
}

TEST(DuClusterizerTest, FacesAreGroupedByPartInReverseOrderAndTheSourceIsUnchanged) {
  std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(2, 2), false);
  src->AddPart();
  std::vector<DuFace*> f = ByIndex(*src);
  src->partIds[0] = 1;
  src->partIds[2] = 1;
  orv::test::Snapshot const records(*src);
  orv::test::PropSnapshot const props(*src);
  PtrTAry<DuFace> given;
  for (int i : {0, 1, 2, 3}) given.Add(f[static_cast<size_t>(i)]);
  given.Add(f[1]);  // given twice, copied once
  DuTrans dst;
  dst.umfMode = false;
  DuClusterizer c;
  c.AddFaces(src.get(), given, &dst);
  EXPECT_EQ(orv::test::Snapshot(*src), records);
  EXPECT_EQ(orv::test::PropSnapshot(*src), props);
  // Part 0: faces 3, 1 (the reverse of the given order); part 1: faces 2, 0.
  std::vector<DuFace*> order(c.copyInfo.srcFaces.begin(), c.copyInfo.srcFaces.end());
  EXPECT_EQ(order, (std::vector<DuFace*>{f[3], f[1], f[2], f[0]}));
  EXPECT_EQ(c.copyInfo.numParts, 2);
  ASSERT_EQ(dst.nFaces, 4);
  for (int i = 0; i < 4; ++i) {
    DuFace* n = c.copyInfo.newFaces[i];
    EXPECT_EQ(n->index, i);
    EXPECT_EQ(Corners(dst, n), Corners(*src, c.copyInfo.srcFaces[i]));
    // Each source part becomes a part of its own after the destination's default part.
    EXPECT_EQ(dst.GetFacePart(n), i < 2 ? 1 : 2) << i;
  }
  EXPECT_TRUE(orv::test::IsSound(dst));
  // A second addition continues the numbering; FinishAdding merges the equal parts.
  c.AddObject(src.get(), &dst);
  EXPECT_EQ(dst.nFaces, 4 + src->nFaces);
  std::set<int> indices;
  for (DuFace* g = dst.faceList; g; g = g->next) indices.insert(g->index);
  EXPECT_EQ(static_cast<int>(indices.size()), dst.nFaces);
  c.FinishAdding(&dst);
  EXPECT_EQ(dst.parts.count, 1);
  EXPECT_TRUE(orv::test::IsSound(dst));
}

TEST(DuClusterizerTest, ARingFormCopyOfPartOfTheFacesIsASoundRing) {
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild);
    std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(3, 3), true);
    std::vector<DuFace*> f = ByIndex(*src);
    PtrTAry<DuFace> some;
    for (int i : {0, 1, 2, 3, 6, 7, 9}) some.Add(f[static_cast<size_t>(i)]);
    DuTrans dst;  // the ring form
    DuClusterizer c;
    c.rebuildLinks = rebuild;
    c.AddFaces(src.get(), some, &dst);
    EXPECT_EQ(dst.nFaces, 7);
    EXPECT_TRUE(orv::test::IsSound(dst, orv::test::Form::kRing));
    EXPECT_TRUE(orv::test::IsSound(*src, orv::test::Form::kRing));
  }
}

// Copies between the two link forms that share umfMode: the rings of a non-manifold source
// are open at its borders, and a non-manifold destination must not receive ring links.
TEST(DuClusterizerTest, CopiesKeepTheFormOfTheDestinationWhenUmfModeIsShared) {
  using orv::test::Form;
  struct Row {
    char const* name;
    bool srcRing, dstRing;
  } const rows[] = {
      {"non-manifold source into the ring form", false, true},
      {"ring source into the non-manifold form", true, false},
      {"non-manifold source into the non-manifold form", false, false},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(3, 3), row.srcRing);
    src->umfMode = true;  // a manifold mesh with umfMode set is in the non-manifold form
    std::vector<DuFace*> f = ByIndex(*src);
    PtrTAry<DuFace> some;
    for (int i : {0, 1, 2, 3, 6, 7, 9}) some.Add(f[static_cast<size_t>(i)]);
    std::unique_ptr<DuTrans> dst;
    if (row.dstRing) {
      dst = std::make_unique<DuTrans>();
    } else {
      dst = orv::test::MakeDuTrans(orv::test::Grid(1, 1), false);
      dst->umfMode = true;
    }
    int const before = dst->nFaces;
    DuClusterizer c;
    c.AddFaces(src.get(), some, dst.get());
    EXPECT_EQ(dst->nFaces, before + 7);
    EXPECT_TRUE(orv::test::IsSound(*dst, row.dstRing ? Form::kRing : Form::kNonManifold));
    EXPECT_TRUE(dst->umfMode);
    EXPECT_TRUE(orv::test::IsSound(*src, row.srcRing ? Form::kRing : Form::kNonManifold));
  }
}

// A destination with a history loses it before records are added: the history takes its own
// records to head the lists, so moving it after a copy would pop the new records (the manifold
// form dropped it already through its repair; the ring form kept it).
TEST(DuClusterizerTest, ADestinationsHistoryIsDroppedBeforeTheCopy) {
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring);
    std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(2, 2), ring);
    std::unique_ptr<DuTrans> dst = orv::test::MakeDuTrans(orv::test::Grid(4, 4), false);
    ASSERT_GT(orv::test::CoarsenWithHistory(*dst, 4), 0);
    if (ring) orv::test::CloseBorderFans(*dst);
    ASSERT_NE(dst->GetHistory(), nullptr);
    int const before = dst->nFaces;
    DuClusterizer c;
    c.AddObject(src.get(), dst.get());
    EXPECT_EQ(dst->GetHistory(), nullptr);
    EXPECT_EQ(dst->nFaces, before + src->nFaces);
    using orv::test::Form;
    EXPECT_TRUE(orv::test::IsSound(*dst, ring ? Form::kRing : Form::kManifold));
  }
}

TEST(DuClusterizerTest, ExtractClustersMakesOneMeshPerNonEmptyCluster) {
  std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(3, 1), false);
  std::vector<DuFace*> f = ByIndex(*src);
  PtrTAry<DuFace> faces;
  for (DuFace* g : f) faces.Add(g);
  orv::TAry<int> ends;
  for (int e : {3, 3, 5}) ends.Add(e);
  PtrTAry<DuTrans> out;
  DuClusterizer c;
  c.ExtractClusters(src.get(), faces, ends, out);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out[0]->nFaces, 3);
  EXPECT_EQ(out[1]->nFaces, 2);
  for (DuTrans* m : out) {
    EXPECT_TRUE(orv::test::IsSound(*m, orv::test::Form::kRing));
    EXPECT_EQ(m->coords.count, m->nVerts);
    delete m;
  }
  // Ends out of order are refused before anything is made.
  PtrTAry<DuTrans> none;
  ends.Flush();
  for (int e : {4, 2}) ends.Add(e);
  EXPECT_THROW(c.ExtractClusters(src.get(), faces, ends, none), orv::ErrorX);
  ends.Flush();
  ends.Add(9);
  EXPECT_THROW(c.ExtractClusters(src.get(), faces, ends, none), orv::ErrorX);
  EXPECT_EQ(none.count, 0);
}

TEST(DupTransTest, CopiesStandWhereTheSourceStood) {
  std::unique_ptr<DuTrans> src = orv::test::MakeDuTrans(orv::test::Grid(4, 4), false);
  int const fullFaces = src->nFaces;
  int const removed = orv::test::CoarsenWithHistory(*src, 3);
  ASSERT_GE(removed, 2);
  src->SetPos(1);
  int const facesAt1 = src->nFaces;
  DuTrans* list[] = {src.get()};
  PtrTAry<DuTrans> out;
  orv::DupTrans(orv::aryptr<DuTrans*>(list, 1), out);
  orv::DupTrans(orv::aryptr<DuTrans*>(list, 1), out, orv::PropMask(orv::PropMaskHistory));
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(src->GetHistory()->GetPos(), 1);
  EXPECT_EQ(out[0]->GetHistory()->GetPos(), 1);
  EXPECT_EQ(out[0]->nFaces, facesAt1);
  out[0]->SetPos(removed);
  EXPECT_EQ(out[0]->nFaces, fullFaces);
  EXPECT_EQ(out[1]->GetHistory(), nullptr);
  EXPECT_EQ(out[1]->nFaces, fullFaces);  // without its history, a copy is the full mesh
  EXPECT_TRUE(orv::test::IsSound(*out[1]));
  for (DuTrans* m : out) delete m;
  PtrTAry<DuTrans> empty;
  orv::DupTrans(orv::aryptr<DuTrans*>(), empty);
  EXPECT_EQ(empty.count, 0);
}

TEST(DuTransJoinTest, OneMeshOutOfSeveral) {
  EXPECT_EQ(orv::DuTransJoin(orv::aryptr<DuTrans*>()), nullptr);
  std::unique_ptr<DuTrans> a = orv::test::MakeDuTrans(orv::test::Grid(2, 2), false);
  std::unique_ptr<DuTrans> b = orv::test::MakeDuTrans(orv::test::Grid(3, 1), false);
  ASSERT_GT(orv::test::CoarsenWithHistory(*a, 1), 0);  // a at its coarse end: copied in full
  int const aFull = a->GetMaxFaces();
  DuTrans* list[] = {a.get(), b.get()};
  std::unique_ptr<DuTrans> j(orv::DuTransJoin(orv::aryptr<DuTrans*>(list, 2)));
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->GetHistory(), nullptr);
  EXPECT_EQ(j->nFaces, aFull + b->nFaces);
  EXPECT_EQ(j->coords.count, orv::VertPropSpan(*j));
  EXPECT_EQ(j->parts.count, 1);
  EXPECT_TRUE(orv::test::IsSound(*j));
}

}  // namespace
