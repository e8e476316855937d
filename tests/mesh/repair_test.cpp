#include <orv/mesh/repair.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>

#include "support/log_capture.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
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

// The face's vertex indices rotated so that the smallest comes first (its cyclic order).
std::vector<int> Cyclic(DuFace const* f) {
  int v[3] = {f->vert[0]->index, f->vert[1]->index, f->vert[2]->index};
  int const m = static_cast<int>(std::min_element(v, v + 3) - v);
  return {v[m], v[(m + 1) % 3], v[(m + 2) % 3]};
}

// Links faces the way a caller might by hand: every edge shared by exactly two faces, whatever
// their directions (so inconsistently oriented neighbours get linked too).
void LinkUndirected(DuTriang& t) {
  std::map<std::pair<DuVert*, DuVert*>, std::vector<DuEFace>> edges;
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      DuVert* a = f->vert[orv::next3(k)];
      DuVert* b = f->vert[orv::prev3(k)];
      if (b < a) std::swap(a, b);
      edges[{a, b}].push_back(DuEFace(f, k));
    }
  for (auto& [key, slots] : edges)
    if (slots.size() == 2) {
      slots[0].Slot() = slots[1];
      slots[1].Slot() = slots[0];
    }
}

// Faces from triples, with vertex records per index, no links.
void AddFaces(DuTriang& t, std::vector<IVector> const& tris) {
  std::map<int, DuVert*> verts;
  for (size_t i = 0; i < tris.size(); ++i) {
    DuFace* f = t.AddNewFace(0, static_cast<int>(i));
    int const idx[3] = {tris[i].a, tris[i].b, tris[i].c};
    for (int k = 0; k < 3; ++k) {
      DuVert*& v = verts[idx[k]];
      if (!v) v = t.AddNewVert(0, idx[k]);
      f->vert[k] = v;
    }
  }
}

TEST(FixOrientationTest, AChainMostlyAgainstItsFirstFaceIsInverted) {
  // F1 = (0, 1, 2) first in the list; F2 and F3 against it, consistent with each other.
  DuTriang t;
  DuVert* v[5];
  for (int i = 4; i >= 0; --i) v[i] = t.AddNewVert(0, i);
  DuFace* F3 = t.AddNewFace(0, 3);
  DuFace* F2 = t.AddNewFace(0, 2);
  DuFace* F1 = t.AddNewFace(0, 1);
  F1->setverts(v[0], v[1], v[2]);
  F2->setverts(v[1], v[2], v[3]);
  F3->setverts(v[3], v[2], v[4]);
  F1->neigh[0] = DuEFace(F2, 2);
  F2->neigh[2] = DuEFace(F1, 0);
  F2->neigh[0] = DuEFace(F3, 2);
  F3->neigh[2] = DuEFace(F2, 0);
  orv::test::ScopedLogCapture log;
  TAry<int> split;
  orv::FixOrientation(&t, 5, &split);
  ASSERT_EQ(log.Entries().size(), 2u);
  EXPECT_EQ(log.Entries()[0], "FixOrientation: 1 cluster inversions\r\n");
  EXPECT_EQ(log.Entries()[1], "FixOrientation: 2 rotations, 0 disconnects.\r\n");
  // Every face ends in the former orientation of F2 and F3.
  EXPECT_EQ(Cyclic(F1), std::vector<int>({0, 2, 1}));
  EXPECT_EQ(Cyclic(F2), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(Cyclic(F3), std::vector<int>({2, 4, 3}));
  EXPECT_TRUE(orv::test::IsSound(t));
  // Nothing more to do the second time, and nothing to log.
  log.Clear();
  orv::FixOrientation(&t, 5, &split);
  EXPECT_TRUE(log.Entries().empty());
}

TEST(FixOrientationTest, InconsistentLinksInsideAClusterAreCut) {
  // A fan around vertex 0 closed by hand with one face reversed: going round, the reversed face
  // is reached from both sides, so one of its links must be cut.
  orv::test::TestMesh m = orv::test::ClosedFan(5);
  std::swap(m.tris[2].b, m.tris[2].c);
  DuTriang t;
  AddFaces(t, m.tris);
  LinkUndirected(t);
  orv::test::ScopedLogCapture log;
  TAry<int> split;
  orv::FixOrientation(&t, m.numVerts, &split);
  EXPECT_TRUE(orv::test::IsSound(t));
  std::string const text = log.Text();
  EXPECT_NE(text.find("FixOrientation: 1 rotations, 0 disconnects.\r\n"), std::string::npos)
      << text;
}

TEST(FixOrientationTest, RealMeshWithFlippedFacesEndsConsistent) {
  orv::test::TestMesh m = orv::test::Icosphere(4);
  std::mt19937 rng(5);
  std::set<size_t> flipped;
  for (int i = 0; i < 30; ++i) flipped.insert(rng() % m.tris.size());
  for (size_t i : flipped) std::swap(m.tris[i].b, m.tris[i].c);
  DuTriang t;
  AddFaces(t, m.tris);
  LinkUndirected(t);
  TAry<int> split;
  orv::FixOrientation(&t, m.numVerts, &split);
  EXPECT_TRUE(orv::test::IsSound(t));
  EXPECT_EQ(split.count, 0);
  // The majority orientation (outward) wins: each face runs its vertices counter-clockwise seen
  // from outside.
  for (DuFace* f = t.faceList; f; f = f->next) {
    orv::FVector const& a = m.points[static_cast<size_t>(f->vert[0]->index)];
    orv::FVector const& b = m.points[static_cast<size_t>(f->vert[1]->index)];
    orv::FVector const& c = m.points[static_cast<size_t>(f->vert[2]->index)];
    double const ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double const wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
    double const nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
    EXPECT_GT(nx * a.x + ny * a.y + nz * a.z, 0) << "face " << f->index;
  }
}

TEST(CutBadLinksTest, OneWayAndInconsistentLinksGo) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::Grid(2, 1);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  orv::test::Snapshot const good(t);
  // A one-way link (into a border slot of face 1) and a link with a wrong tag.
  made[0]->neigh[0] = DuEFace(made[1], 0);
  made[2]->neigh[1] = made[2]->neigh[1].WithTag(0);
  orv::CutBadLinks(&t);
  EXPECT_TRUE(made[0]->neigh[0].IsNull());
  EXPECT_TRUE(made[2]->neigh[1].IsNull());
  // What is left is mutual and consistent; the re-pairing of the repair restores the rest.
  EXPECT_TRUE(orv::test::IsSoundOwn(t, orv::test::Form::kNonManifold));
  TAry<int> split;
  orv::FixTriang(&t, t.GetVIndSpan(), split, false);
  EXPECT_EQ(orv::test::Snapshot(t), good);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(RemoveDegenerateFacesTest, FacesHoldingAVertexTwice) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::ClosedFan(4);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  made[1]->vert[2] = made[1]->vert[1];  // (0, 2, 2)
  EXPECT_EQ(orv::RemoveDegenerateFaces(&t), 1);
  EXPECT_EQ(t.nFaces, 3);
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) EXPECT_NE(f->neigh[k].Face(), made[1]);
  EXPECT_EQ(orv::RemoveDegenerateFaces(&t), 0);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(BreakBowTiesTest, RingFormFansGetTheirOwnRings) {
  orv::test::TestMesh m = orv::test::BowTie();
  orv::ToUMFTriang ring(View(m.tris), nullptr, m.numVerts);
  std::unique_ptr<DuTriang> t(ring.triang);
  TAry<int> split;
  orv::BreakBowTies(t.get(), 5, split);
  EXPECT_EQ(std::vector<int>(split.begin(), split.end()), std::vector<int>({0}));
  std::vector<int> const centre = {FaceOf(*t, 0)->vert[0]->index, FaceOf(*t, 1)->vert[0]->index};
  EXPECT_TRUE(centre == std::vector<int>({0, 5}) || centre == std::vector<int>({5, 0}));
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  // Each fan's closing link points to its own first corner: a ring of one corner each.
  for (int i = 0; i < 2; ++i) {
    DuEFace const s = DuEFace(FaceOf(*t, i), 0).CornerToSpot();
    EXPECT_EQ(s.SpotSucc(), s);
  }
  EXPECT_EQ(orv::test::ErrorOf([&] { orv::BreakBowTies(t.get(), 3, split); }),
            "BreakBowTies: the first free index is below the vertex index span");
}

TEST(FixUMFTriangTest, RebuildsTheRingFormKeepingOrientation) {
  orv::test::TestMesh m = orv::test::Grid(3, 2);
  orv::ToUMFTriang ring(View(m.tris), nullptr, m.numVerts + 1);
  std::unique_ptr<DuTriang> t(ring.triang);
  // Damage: a degenerate face, a vertex no face uses, a few broken links.
  DuFace* d = t->AddNewFace(0, 50);
  d->setverts(t->faceList->next->vert[0], t->faceList->next->vert[0], t->faceList->next->vert[1]);
  t->AddNewVert(0, m.numVerts);
  t->faceList->next->neigh[1] = DuEFace();
  t->faceList->next->next->neigh[0] = DuEFace(t->faceList->next->next->next, 2);
  std::map<int, std::vector<int>> before;
  for (DuFace* f = t->faceList; f; f = f->next)
    if (f != d) before[f->index] = Cyclic(f);
  orv::FixUMFTriang(t.get(), -1);
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  EXPECT_EQ(t->nFaces, static_cast<int>(m.tris.size()));
  EXPECT_EQ(t->nVerts, m.numVerts);
  for (DuFace* f = t->faceList; f; f = f->next) EXPECT_EQ(Cyclic(f), before[f->index]);
}

TEST(FixTriangTest, RealMeshesWithKnownDefects) {
  // A sphere with holes, a face given twice (three faces on each of its edges), a degenerate
  // triple, an out-of-range triple and a flipped face.
  orv::test::TestMesh m = orv::test::Icosphere(4);
  std::vector<IVector> tris;
  for (size_t i = 0; i < m.tris.size(); ++i)
    if (i % 97 != 5) tris.push_back(m.tris[i]);
  tris.push_back(tris[10]);
  tris.push_back(IVector(3, 3, 4));
  tris.push_back(IVector(0, 1, m.numVerts + 7));
  std::swap(tris[40].b, tris[40].c);
  TAry<int> split;
  std::unique_ptr<DuTriang> t(orv::ToTriang(View(tris), m.numVerts, split, nullptr));
  EXPECT_TRUE(orv::test::IsSound(*t));
  EXPECT_EQ(t->nFaces, static_cast<int>(tris.size()) - 2);
  // The ring form and back to the manifold form.
  orv::ConvertNonManifoldToUMF(t.get());
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  t->umfMode = false;
  orv::FixTriang(t.get(), t->GetVIndSpan(), split, false);
  EXPECT_TRUE(orv::test::IsSound(*t));
  // The history goes with every repair.
  new orv::DuHistory(t.get(), true, true);
  orv::FixTriang(t.get(), t->GetVIndSpan(), split, true);
  EXPECT_EQ(t->GetHistory(), nullptr);
  EXPECT_TRUE(orv::test::IsSound(*t));
}

TEST(FixTriangTest, RemovesSteinerPointsAndLoneVertices) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::ClosedFan(5);
  orv::test::LinkTriples(t, m.tris, m.numVerts);
  t.faceList->vert[0]->index = -1;  // the centre becomes a Steiner point
  t.AddNewVert(0, 30);              // used by no face
  t.gopher = t.faceList->next;
  TAry<int> split;
  orv::FixTriang(&t, 31, split, false);
  EXPECT_EQ(t.nFaces, 0);  // every face used the centre
  EXPECT_EQ(t.nVerts, 0);
  EXPECT_EQ(t.gopher, nullptr);
}

}  // namespace
