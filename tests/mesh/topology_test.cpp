#include <orv/mesh/topology.h>

#include <orv/mesh/linkforms.h>
#include <orv/mesh/meshquery.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

std::vector<int> Verts(DuFace const* f) {
  return {f->vert[0]->index, f->vert[1]->index, f->vert[2]->index};
}

// F = (0, 1, 2) and G = (2, 1, 3) sharing the edge 1-2, with neighbours on all four outer edges.
std::vector<IVector> Diamond() {
  return {{0, 1, 2}, {2, 1, 3}, {1, 0, 4}, {0, 2, 5}, {3, 1, 6}, {2, 3, 7}};
}

// Per-face triples that agree along shared edges (as texture coordinates without seams do): the
// vertex indices, times 10.
std::vector<IVector> Triples(std::vector<IVector> const& tris) {
  std::vector<IVector> t;
  for (IVector const& v : tris) t.push_back(IVector(10 * v.a, 10 * v.b, 10 * v.c));
  return t;
}

// A vertex-to-spot table for the whole mesh and a check that every entry still names a spot
// handle of its own vertex.
TAry<DuEFace> SpotTable(DuTriang& t) {
  TAry<DuEFace> table;
  orv::GetVFacesUMF(&t, table);
  return table;
}
::testing::AssertionResult TableHolds(TAry<DuEFace> const& table) {
  for (int i = 0; i < table.count; ++i)
    if (table[i] && table[i].SpotVert()->index != i)
      return ::testing::AssertionFailure() << "entry " << i;
  return ::testing::AssertionSuccess();
}

TEST(ManifoldFlipTest, TheDiamondFlipsAndFlopsBack) {
  std::vector<IVector> tris = Diamond();
  DuTriang t;
  std::vector<DuFace*> made = orv::test::LinkTriples(t, tris, 8);
  DuFace* F = made[0];
  DuFace* G = made[1];
  orv::test::Snapshot const before(t);
  std::vector<IVector> rows = Triples(tris);
  aryptr<IVector> triples = View(rows);
  TAry<DuEFace> table = SpotTable(t);
  aryptr<DuEFace> tv = table;
  orv::ManifoldFlip(DuEFace(F, 0), triples, tv);
  EXPECT_EQ(Verts(F), std::vector<int>({0, 1, 3}));
  EXPECT_EQ(Verts(G), std::vector<int>({2, 0, 3}));
  // row(F)[prev 0] := row(G)[j], row(G)[prev j] := row(F)[0]; here j = 2: the triples follow
  // the vertices.
  EXPECT_EQ(rows[0], IVector(0, 10, 30));
  EXPECT_EQ(rows[1], IVector(20, 0, 30));
  EXPECT_TRUE(TableHolds(table));
  EXPECT_EQ(table[1], DuEFace(F, 0));  // b = 1 keeps its corner in F
  EXPECT_EQ(table[2], DuEFace(G, 2));  // c = 2 keeps its corner in G
  EXPECT_TRUE(orv::test::IsSound(t));
  orv::ManifoldFlop(DuEFace(F, 1), triples, tv);
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_EQ(rows, Triples(tris));
  EXPECT_TRUE(TableHolds(table));
  // Flop then Flip at prev.
  orv::ManifoldFlop(DuEFace(F, 0), triples, tv);
  EXPECT_TRUE(orv::test::IsSound(t));
  EXPECT_TRUE(TableHolds(table));
  orv::ManifoldFlip(DuEFace(F, 2), triples, tv);
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_EQ(rows, Triples(tris));
}

TEST(ManifoldFlipTest, LegalityTestsInTheirOrder) {
  std::vector<IVector> tris = Diamond();
  struct Case {
    char const* name;
    std::function<void(DuTriang&, std::vector<DuFace*>&, std::vector<int>&, std::vector<IVector>&)>
        spoil;
    bool manifold;
    bool nonManifold;
  };
  std::vector<Case> const cases = {
      {"legal", [](DuTriang&, std::vector<DuFace*>&, std::vector<int>&, std::vector<IVector>&) {},
       true, true},
      {"classes differ",
       [](DuTriang&, std::vector<DuFace*>&, std::vector<int>& cls, std::vector<IVector>&) {
         cls[1] = 7;
       },
       false, false},
      {"triples differ along the edge",
       [](DuTriang&, std::vector<DuFace*>&, std::vector<int>&, std::vector<IVector>& tr) {
         tr[1].b = 99;  // G's corner at vertex 1
       },
       false, false},
      {"apexes are one vertex",
       [](DuTriang&, std::vector<DuFace*>& f, std::vector<int>&, std::vector<IVector>&) {
         f[1]->vert[2] = f[0]->vert[0];
       },
       false, false},
      {"an outer link is a border",
       [](DuTriang&, std::vector<DuFace*>& f, std::vector<int>&, std::vector<IVector>&) {
         DuEFace const l = f[0]->neigh[1];
         l.Slot() = DuEFace();
         f[0]->neigh[1] = DuEFace();
       },
       false, true},
      {"the link is one-way",
       [](DuTriang&, std::vector<DuFace*>& f, std::vector<int>&, std::vector<IVector>&) {
         f[1]->neigh[2] = DuEFace();
       },
       false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    DuTriang t;
    std::vector<DuFace*> made = orv::test::LinkTriples(t, tris, 8);
    std::vector<int> cls(6, 1);
    // Triples that agree along every shared edge: one per vertex.
    std::vector<IVector> tr;
    for (IVector const& v : tris) tr.push_back(v);
    c.spoil(t, made, cls, tr);
    aryptr<int> cv(cls.data(), 6);
    aryptr<IVector> trv = View(tr);
    DuEFace const e(made[0], 0);
    EXPECT_EQ(orv::CanManifoldFlip(e, cv, trv), c.manifold);
    std::vector<int> mask(6, 1);
    aryptr<int> mv(mask.data(), 6);
    EXPECT_EQ(orv::CanNonManifoldFlip(e, mv, cv, trv), c.nonManifold);
  }
  // Masks that share no bit.
  DuTriang t;
  std::vector<DuFace*> made = orv::test::LinkTriples(t, tris, 8);
  std::vector<int> mask = {1, 2, 1, 1, 1, 1};
  aryptr<int> mv(mask.data(), 6), none;
  aryptr<IVector> noTriples;
  EXPECT_FALSE(orv::CanNonManifoldFlip(DuEFace(made[0], 0), mv, none, noTriples));
  mask[1] = 3;
  EXPECT_TRUE(orv::CanNonManifoldFlip(DuEFace(made[0], 0), mv, none, noTriples));
  EXPECT_FALSE(orv::CanManifoldFlip(DuEFace(made[2], 0), none, noTriples));  // a border edge
}

// Ring-form flips and flops over every interior edge of ring-form meshes, with borders and bow
// ties: every spot still closes after each edit, the spot table stays right, and the inverse
// gives back the exact records.
TEST(RingFlipTest, EveryEdgeFlipsAndFlopsBackWithSpotsClosed) {
  std::vector<orv::test::TestMesh> meshes = {orv::test::Grid(3, 2), orv::test::OpenFan(),
                                             orv::test::GridWithHole(), orv::test::Icosphere(1)};
  for (orv::test::TestMesh& m : meshes) {
    SCOPED_TRACE(m.name);
    orv::ToUMFTriang ring(View(m.tris), nullptr, m.numVerts);
    std::unique_ptr<DuTriang> t(ring.triang);
    ASSERT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
    std::vector<IVector> rows = Triples(m.tris);
    aryptr<IVector> triples = View(rows);
    TAry<DuEFace> table = SpotTable(*t);
    aryptr<DuEFace> tv = table;
    aryptr<int> none;
    std::vector<DuEFace> edges;
    for (DuFace* f = t->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        if (DuEFace(f, k).IsMutual()) edges.push_back(DuEFace(f, k));
    int flipped = 0;
    for (DuEFace e : edges) {
      if (!orv::CanNonManifoldFlip(e, none, none, triples)) continue;
      orv::test::Snapshot const before(*t);
      std::vector<IVector> const rowsBefore = rows;
      orv::NonManifoldFlip(e, triples, tv);
      ASSERT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
      ASSERT_TRUE(TableHolds(table));
      orv::NonManifoldFlop(e.Next(), triples, tv);
      ASSERT_EQ(orv::test::Snapshot(*t), before);
      ASSERT_EQ(rows, rowsBefore);
      orv::NonManifoldFlop(e, triples, tv);
      ASSERT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
      ASSERT_TRUE(TableHolds(table));
      orv::NonManifoldFlip(e.Prev(), triples, tv);
      ASSERT_EQ(orv::test::Snapshot(*t), before);
      ++flipped;
    }
    EXPECT_GT(flipped, 0);
  }
}

TEST(RingFlipTest, ABorderLinkMovesWithItsEdge) {
  // Two triangles in the ring form: flipping their shared edge moves the one-way border links
  // with their edges, and every spot (four vertices) still closes.
  std::vector<IVector> tris = {{0, 1, 2}, {2, 1, 3}};
  orv::ToUMFTriang ring(View(tris), nullptr, 4);
  std::unique_ptr<DuTriang> t(ring.triang);
  DuFace* F = FaceOf(*t, 0);
  TAry<DuEFace> table = SpotTable(*t);
  aryptr<DuEFace> tv = table;
  aryptr<IVector> none;
  orv::NonManifoldFlip(DuEFace(F, 0), none, tv);
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  EXPECT_TRUE(TableHolds(table));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(table[i]);
    DuEFace h = table[i];
    int n = 0;
    do {
      h = h.SpotSucc();
      ++n;
    } while (h != table[i] && n < 10);
    EXPECT_LT(n, 10);
  }
  // The same with the triples addressed through a row map.
  std::vector<IVector> rows = {{0, 0, 0}, {7, 8, 9}, {1, 2, 3}};
  std::vector<int> map = {2, 1};
  aryptr<IVector> rv = View(rows);
  aryptr<int> mv(map.data(), 2);
  orv::NonManifoldFlop(DuEFace(F, 1), rv, mv, tv);
  EXPECT_TRUE(orv::test::IsSound(*t, orv::test::Form::kRing));
  orv::NonManifoldFlip(DuEFace(F, 0), rv, mv, tv);
  orv::NonManifoldFlop(DuEFace(F, 1), rv, mv, tv);
  EXPECT_EQ(rows[0], IVector(0, 0, 0));  // not a row of either face
}

TEST(SplitPairTest, CollapseAndSplitAreInverse) {
  // A pair around vertex 0: F1 = (0, 1, 2) and F2 = (0, 2, 3) share the edge 0-2 (F1's edge 1 and
  // F2's edge 2), each with neighbours on its other edges.
  std::vector<IVector> tris = {{0, 1, 2}, {0, 2, 3}, {2, 1, 4}, {1, 0, 5}, {3, 2, 6}, {0, 3, 7}};
  DuTriang t;
  std::vector<DuFace*> made = orv::test::LinkTriples(t, tris, 8);
  DuFace* F1 = made[0];
  DuFace* F2 = made[1];
  ASSERT_EQ(F1->neigh[1], DuEFace(F2, 2));
  orv::test::Snapshot const before(t);
  EXPECT_FALSE(orv::CanManifoldCollapse(F1, F2, F1->vert[2]));
  orv::ManifoldCollapse(F1, F2);
  // The outer neighbours now link to each other past the pair.
  EXPECT_EQ(F1->neigh[2].Slot(), F1->neigh[0]);
  EXPECT_EQ(F1->neigh[0].Slot(), F1->neigh[2]);
  EXPECT_EQ(F2->neigh[0].Slot(), F2->neigh[1]);
  EXPECT_TRUE(orv::CanManifoldCollapse(F1, F2, F1->vert[2]));
  EXPECT_FALSE(orv::CanManifoldCollapse(F1, F2, F1->vert[1]));
  orv::ManifoldSplit(F1, F2);
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_TRUE(orv::test::IsSound(t));
}

}  // namespace
