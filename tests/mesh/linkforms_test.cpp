#include <orv/mesh/linkforms.h>

#include <orv/core/errorx.h>
#include <orv/mesh/repair.h>

#include "support/log_capture.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using orv::aryptr;
using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::IVector;
using orv::TAry;
using orv::test::FaceOf;
using orv::test::View;

bool Linked(DuFace const* f, DuFace const* g) {
  for (int k = 0; k < 3; ++k)
    if (f->neigh[k].Face() == g) return true;
  return false;
}

TEST(ToTriangTest, SkipsBadTriplesAndLinksTheRest) {
  std::vector<IVector> tris = {{0, 1, 2}, {0, 0, 1}, {2, 1, 3}, {0, 1, 4}, {-1, 1, 2}, {1, 2, 3}};
  TAry<int> split;
  std::unique_ptr<DuTriang> t(orv::ToTriang(View(tris), 4, split, nullptr));
  // (0, 0, 1) names a vertex twice, (0, 1, 4) and (-1, 1, 2) leave the range: skipped.
  ASSERT_EQ(t->nFaces, 3);
  EXPECT_FALSE(t->umfMode);
  DuFace* f0 = FaceOf(*t, 0);
  DuFace* f2 = FaceOf(*t, 2);
  DuFace* f5 = FaceOf(*t, 5);
  ASSERT_TRUE(f0 && f2 && f5);
  EXPECT_TRUE(Linked(f0, f2));   // across the edge 1-2, run in opposite directions
  EXPECT_FALSE(Linked(f0, f5));  // (1, 2, 3) runs 1-2 the same way as (0, 1, 2)
  EXPECT_EQ(t->nVerts, 4);
  EXPECT_TRUE(split.count == 0);
  EXPECT_TRUE(orv::test::IsSound(*t));
}

TEST(ToTriangTest, EdgesOfMoreThanTwoFacesLinkOnePairInOrder) {
  // (a, b, x), (a, b, y), (b, a, z): the second replaces the first in the pairing table, so the
  // second and third are linked and the first keeps a null link.
  std::vector<IVector> tris = {{0, 1, 2}, {0, 1, 3}, {1, 0, 4}};
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    TAry<int> split;
    std::unique_ptr<DuTriang> t(form == 0 ? orv::ToTriang(View(tris), 5, split, nullptr)
                                          : orv::ToNonManifoldTriang(View(tris), nullptr, 5));
    EXPECT_FALSE(Linked(FaceOf(*t, 0), FaceOf(*t, 1)));
    EXPECT_FALSE(Linked(FaceOf(*t, 0), FaceOf(*t, 2)));
    EXPECT_TRUE(Linked(FaceOf(*t, 1), FaceOf(*t, 2)));
    EXPECT_TRUE(orv::test::IsSound(
        *t, form == 0 ? orv::test::Form::kManifold : orv::test::Form::kNonManifold));
  }
}

TEST(ToTriangTest, BowTiesAreSplitWithNewIndices) {
  orv::test::TestMesh m = orv::test::BowTie();
  TAry<int> split;
  split.Add(99);  // emptied first
  std::unique_ptr<DuTriang> t(orv::ToTriang(View(m.tris), 5, split, nullptr));
  EXPECT_EQ(std::vector<int>(split.begin(), split.end()), std::vector<int>({0}));
  EXPECT_EQ(t->nVerts, 6);
  DuFace* f0 = FaceOf(*t, 0);
  DuFace* f1 = FaceOf(*t, 1);
  std::vector<int> const centre = {f0->vert[0]->index, f1->vert[0]->index};
  EXPECT_TRUE(centre == std::vector<int>({0, 5}) || centre == std::vector<int>({5, 0}));
  EXPECT_TRUE(orv::test::IsSound(*t));
  // The non-manifold form keeps the bow tie as one record.
  std::unique_ptr<DuTriang> n(orv::ToNonManifoldTriang(View(m.tris), nullptr, 5));
  EXPECT_TRUE(n->umfMode);
  EXPECT_EQ(FaceOf(*n, 0)->vert[0], FaceOf(*n, 1)->vert[0]);
  EXPECT_TRUE(orv::test::IsSound(*n, orv::test::Form::kNonManifold));
}

TEST(ToTriangTest, ATargetWithLargerIndicesIsRefusedUntouched) {
  DuTriang t;
  t.AddNewVert(0, 9);
  std::vector<IVector> tris = {{0, 1, 2}};
  TAry<int> split;
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::ToTriang(View(tris), 4, split, &t); }),
            "ToTriang: numVerts is below the target's vertex index span");
  EXPECT_EQ(t.nFaces, 0);
}

TEST(RingFormTest, OneTriangleLinksToItself) {
  std::vector<IVector> tris = {{0, 1, 2}};
  orv::ToUMFTriang ring(View(tris), nullptr, 3);
  std::unique_ptr<DuTriang> t(ring.triang);
  DuFace* F = t->faceList;
  EXPECT_EQ(F->neigh[0], DuEFace(F, 1));
  EXPECT_EQ(F->neigh[1], DuEFace(F, 2));
  EXPECT_EQ(F->neigh[2], DuEFace(F, 0));
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(DuEFace(F, k).IsMutual());
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  // A second conversion changes nothing.
  orv::test::Snapshot const once(*t);
  orv::ConvertNonManifoldToUMF(t.get());
  EXPECT_EQ(orv::test::Snapshot(*t), once);
}

TEST(RingFormTest, TwoTrianglesSharingAnEdge) {
  std::vector<IVector> tris = {{0, 1, 2}, {2, 1, 3}};
  orv::ToUMFTriang ring(View(tris), nullptr, 4);
  std::unique_ptr<DuTriang> t(ring.triang);
  ASSERT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  int mutual = 0;
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) mutual += DuEFace(f, k).IsMutual() ? 1 : 0;
  EXPECT_EQ(mutual, 2);  // the shared edge; the four border slots hold one-way links
  // The shared vertices have cycles of two corners.
  DuFace* f0 = FaceOf(*t, 0);
  DuEFace const one(f0, 1);
  EXPECT_EQ(one.CornerToSpot().SpotSucc().SpotSucc(), one.CornerToSpot());
  EXPECT_NE(one.CornerToSpot().SpotSucc(), one.CornerToSpot());
}

TEST(RingFormTest, BowTieRingsAreSplicedIntoOneCycle) {
  orv::test::TestMesh m = orv::test::BowTie();
  orv::ToUMFTriang ring(View(m.tris), nullptr, m.numVerts);
  std::unique_ptr<DuTriang> t(ring.triang);
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  DuEFace const c(FaceOf(*t, 0), 0);
  EXPECT_EQ(c.CornerToSpot().SpotSucc().Face(), FaceOf(*t, 1));
}

// Every canonical mesh through every form and back, each state checked by our own check and by
// the validator.
TEST(LinkFormsTest, EveryCanonicalMeshThroughEveryForm) {
  std::vector<orv::test::TestMesh> meshes = orv::test::ManifoldMeshes();
  meshes.push_back(orv::test::BowTie());
  meshes.push_back(orv::test::NonManifoldEdge());
  meshes.push_back(orv::test::ZeroAreaFace());
  meshes.push_back(orv::test::StripWithFlippedFace(5, 2));
  for (orv::test::TestMesh& m : meshes) {
    SCOPED_TRACE(m.name);
    TAry<int> split;
    std::unique_ptr<DuTriang> manifold(orv::ToTriang(View(m.tris), m.numVerts, split, nullptr));
    EXPECT_TRUE(orv::test::IsSound(*manifold, orv::test::Form::kManifold));
    std::unique_ptr<DuTriang> nonManifold(
        orv::ToNonManifoldTriang(View(m.tris), nullptr, m.numVerts));
    EXPECT_TRUE(orv::test::IsSound(*nonManifold, orv::test::Form::kNonManifold));
    orv::ToUMFTriang ringMaker(View(m.tris), nullptr, m.numVerts);
    std::unique_ptr<DuTriang> ring(ringMaker.triang);
    EXPECT_TRUE(orv::test::IsSound(*ring, orv::test::Form::kRing));
    int const faces = ring->nFaces;
    // Manifold and non-manifold to ring.
    orv::ConvertNonManifoldToUMF(manifold.get());
    EXPECT_TRUE(orv::test::IsSound(*manifold, orv::test::Form::kRing));
    orv::ConvertNonManifoldToUMF(nonManifold.get());
    EXPECT_TRUE(orv::test::IsSound(*nonManifold, orv::test::Form::kRing));
    // Ring back to manifold: clear the form flag and repair.
    ring->umfMode = false;
    orv::FixTriang(ring.get(), ring->GetVIndSpan(), split, false);
    EXPECT_TRUE(orv::test::IsSound(*ring, orv::test::Form::kManifold));
    EXPECT_EQ(ring->nFaces, faces);
    // And again to the ring form by the ring repair.
    orv::FixUMFTriang(ring.get(), -1);
    EXPECT_TRUE(orv::test::IsSound(*ring, orv::test::Form::kRing));
    EXPECT_EQ(ring->nFaces, faces);
  }
}

// Random soups of triples (repeated, reversed, out-of-range, non-manifold) through every builder:
// the result is always sound in its form.
TEST(LinkFormsTest, RandomSoupsAlwaysGiveSoundMeshes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    int const numVerts = 3 + static_cast<int>(rng() % 12);
    std::uniform_int_distribution<int> index(-2, numVerts + 1);
    std::vector<IVector> tris(static_cast<size_t>(rng() % 40));
    for (IVector& t : tris) t = IVector(index(rng), index(rng), index(rng));
    TAry<int> split;
    std::unique_ptr<DuTriang> manifold(orv::ToTriang(View(tris), numVerts, split, nullptr));
    ASSERT_TRUE(orv::test::IsSound(*manifold, orv::test::Form::kManifold));
    for (int i = 0; i < split.count; ++i) EXPECT_LT(split[i], numVerts + i);
    std::unique_ptr<DuTriang> nm(orv::ToNonManifoldTriang(View(tris), nullptr, numVerts));
    ASSERT_TRUE(orv::test::IsSound(*nm, orv::test::Form::kNonManifold));
    orv::ToUMFTriang ringMaker(View(tris), nullptr, numVerts);
    std::unique_ptr<DuTriang> ring(ringMaker.triang);
    ASSERT_TRUE(orv::test::IsSound(*ring, orv::test::Form::kRing));
    ring->umfMode = false;
    orv::FixTriang(ring.get(), ring->GetVIndSpan(), split, false);
    ASSERT_TRUE(orv::test::IsSound(*ring, orv::test::Form::kManifold));
  }
}

TEST(LinkFormsTest, AddingFacesToAMeshThatHasSome) {
  // The second batch joins a ring-form mesh: the old faces keep their links (those that cutting
  // the one-way links cleared are paired again), the new ones are linked among themselves.
  orv::test::TestMesh m = orv::test::Grid(3, 3);
  orv::ToUMFTriang ring(View(m.tris), nullptr, m.numVerts);
  std::unique_ptr<DuTriang> t(ring.triang);
  std::vector<IVector> more = {{20, 21, 22}, {22, 21, 23}};
  orv::ToUMFTriang again(View(more), t.get(), 24);
  EXPECT_EQ(again.triang, t.get());
  EXPECT_EQ(t->nFaces, 20);
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  int mutual = 0;
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) mutual += DuEFace(f, k).IsMutual() ? 1 : 0;
  EXPECT_EQ(mutual, 2 * 21 + 2);  // the grid's 21 interior edges and the new pair's one
}

TEST(ConverterTest, PolygonsAndStrips) {
  struct Case {
    char const* name;
    bool strips;
    std::vector<int> list;
    std::vector<IVector> want;
  };
  std::vector<Case> const cases = {
      {"two polygons", false, {0, 1, 2, 3, -1, 4, 5, 6}, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}}},
      {"a polygon too short", false, {0, 1, -1}, {}},
      {"separators only", false, {-1, -1}, {}},
      {"one strip", true, {0, 1, 2, 3, 4}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}},
      {"strips too short", true, {0, -1, 1, 2, -1, 3, 4, 5}, {{3, 4, 5}}},
      {"a strip repeating an index", true, {0, 1, 1, 2}, {{0, 1, 1}, {1, 1, 2}}},
      {"empty", true, {}, {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> list = c.list;
    TAry<IVector> out;
    out.Add(IVector(9, 9, 9));  // emptied first
    aryptr<int> view(list.data(), static_cast<int>(list.size()));
    if (c.strips) {
      orv::CvtITSS(view, out);
    } else {
      orv::CvtIFS(view, out);
    }
    EXPECT_EQ(std::vector<IVector>(out.begin(), out.end()), c.want);
  }
}

}  // namespace
