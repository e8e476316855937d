#include <orv/mesh/flips.h>

#include <orv/mesh/dutriang.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using orv::aryptr;
using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::TAry;

std::vector<int> Verts(DuFace const* f) {
  return {f->vert[0]->index, f->vert[1]->index, f->vert[2]->index};
}

// A corner table (one corner per vertex index) for the whole mesh, and a check that each entry
// still names a corner of its vertex.
TAry<DuEFace> CornerTable(DuTriang& t) {
  TAry<DuEFace> table;
  table.SetSize(t.GetVIndSpan());
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) table[f->vert[c]->index] = DuEFace(f, c);
  return table;
}
::testing::AssertionResult TableHolds(TAry<DuEFace> const& table) {
  for (int i = 0; i < table.count; ++i)
    if (table[i] && table[i].CornerVert()->index != i)
      return ::testing::AssertionFailure()
             << "entry " << i << " names vertex " << table[i].CornerVert()->index;
  return ::testing::AssertionSuccess();
}

TEST(InsertTest, SingleFaceSplitsIntoAClosedSpot) {
  DuTriang t;
  orv::test::TestMesh m =
      orv::test::MakeMesh("one face", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  DuFace* F = orv::test::LinkTriples(t, m.tris, m.numVerts)[0];
  orv::test::Snapshot const before(t);
  DuFace* R = t.NewFace(0, -1);
  DuFace* L = t.NewFace(0, -1);
  DuVert* V = t.NewVert(0, 3);
  orv::Insert(F, L, R, V, aryptr<DuEFace>());
  EXPECT_EQ(Verts(R), std::vector<int>({3, 0, 1}));
  EXPECT_EQ(Verts(L), std::vector<int>({3, 2, 0}));
  EXPECT_EQ(Verts(F), std::vector<int>({3, 1, 2}));
  t.AddRLV(R, L, V);
  EXPECT_TRUE(orv::test::IsSound(t));
  // V's spot is closed: R, F, L and back.
  DuEFace const e(R, 0);
  EXPECT_EQ(e.ForwardCorner(), DuEFace(F, 0));
  EXPECT_EQ(e.ForwardCorner().ForwardCorner(), DuEFace(L, 0));
  EXPECT_EQ(e.ForwardCorner().ForwardCorner().ForwardCorner(), e);
  EXPECT_EQ(R->neigh[2].Face(), L);  // how a removal record finds its second face
  t.RemRLV();
  orv::DisconnectFace(e, aryptr<DuEFace>());
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_TRUE(F->neigh[0].IsNull() && F->neigh[1].IsNull() && F->neigh[2].IsNull());
  t.DeleteFace(R);
  t.DeleteFace(L);
  t.DeleteVert(V);
}

// Each edit followed by its inverse gives back the exact records, links, far sides and corner
// table entries, on faces with null links and on faces with neighbours all around.
struct RoundTrip {
  char const* name;
  // Applies the edit at corner e of the mesh and returns the corner where the inverse applies.
  std::function<DuEFace(DuTriang&, DuEFace, TAry<DuEFace>&)> edit;
  std::function<void(DuTriang&, DuEFace, TAry<DuEFace>&)> undo;
};

TEST(FlipTest, EditsAndTheirInversesRestoreEverything) {
  std::vector<RoundTrip> const trips = {
      {"Flip then Flop at next",
       [](DuTriang&, DuEFace e, TAry<DuEFace>& tb) {
         e.Flip(tb);
         return e.Next();
       },
       [](DuTriang&, DuEFace e, TAry<DuEFace>& tb) { e.Flop(tb); }},
      {"Flop then Flip at prev",
       [](DuTriang&, DuEFace e, TAry<DuEFace>& tb) {
         e.Flop(tb);
         return e.Prev();
       },
       [](DuTriang&, DuEFace e, TAry<DuEFace>& tb) { e.Flip(tb); }},
      {"Insert then DisconnectFace",
       [](DuTriang& t, DuEFace e, TAry<DuEFace>& tb) {
         tb.SetSize(tb.count + 1);  // room for the new vertex's entry
         DuFace* R = t.NewFace(0, -1);
         DuFace* L = t.NewFace(0, -1);
         DuVert* V = t.NewVert(0, tb.count - 1);
         orv::Insert(e.Face(), L, R, V, tb);
         t.AddRLV(R, L, V);
         return DuEFace(R, 0);
       },
       [](DuTriang& t, DuEFace e, TAry<DuEFace>& tb) {
         t.RemRLV();
         orv::DisconnectFace(e, tb);
         tb.SetSize(tb.count - 1);
       }},
      {"DisconnectFace then ConnectFace",
       [](DuTriang& t, DuEFace e, TAry<DuEFace>& tb) {
         // Give the face a vertex of valence 3 first; the round trip is around that vertex.
         DuFace* R = t.NewFace(0, -1);
         DuFace* L = t.NewFace(0, -1);
         DuVert* V = t.NewVert(0, tb.count);
         tb.SetSize(tb.count + 1);
         orv::Insert(e.Face(), L, R, V, tb);
         t.AddRLV(R, L, V);
         EXPECT_TRUE(orv::test::IsSound(t));
         t.RemRLV();
         orv::DisconnectFace(DuEFace(R, 0), tb);
         return DuEFace(R, 0);
       },
       [](DuTriang& t, DuEFace e, TAry<DuEFace>& tb) {
         // Connect again, check, and take the vertex out for the comparison.
         orv::ConnectFace(e, tb);
         DuFace* R = e.Face();
         t.AddRLV(R, R->neigh[2].Face(), R->vert[0]);
         EXPECT_TRUE(orv::test::IsSound(t));
         t.RemRLV();
         orv::DisconnectFace(e, tb);
         tb.SetSize(tb.count - 1);
       }},
  };
  // An interior face of a grid (neighbours all around) and a corner face (null links).
  struct Site {
    char const* name;
    int face;
    int corner;
  };
  std::vector<Site> const sites = {{"interior", 8, 0}, {"interior", 8, 2}, {"corner", 1, 1}};
  for (RoundTrip const& trip : trips)
    for (Site const& site : sites) {
      SCOPED_TRACE(std::string(trip.name) + " at " + site.name + " corner " +
                   std::to_string(site.corner));
      DuTriang t;
      orv::test::TestMesh m = orv::test::Grid(3, 3);
      std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
      DuEFace const e(made[static_cast<size_t>(site.face)], site.corner);
      bool const flip = std::string(trip.name).rfind("Fl", 0) == 0;
      if (flip && !e.Slot()) continue;  // flips need a neighbour across the edge
      TAry<DuEFace> table = CornerTable(t);
      orv::test::Snapshot const before(t);
      DuEFace const back = trip.edit(t, e, table);
      if (flip) {
        EXPECT_TRUE(orv::test::IsSound(t));
      }
      EXPECT_TRUE(TableHolds(table));
      trip.undo(t, back, table);
      EXPECT_TRUE(TableHolds(table));
      EXPECT_EQ(orv::test::Snapshot(t), before);
      EXPECT_TRUE(orv::test::IsSound(t));
    }
}

TEST(FlipTest, FlipAndFlopReplaceTheEdgeAsSpecified) {
  // F = (P, Q, S) = (0, 1, 2) and G = (X, S, Q) = (3, 2, 1) share the edge 1-2.
  DuTriang t;
  orv::test::TestMesh m = orv::test::MakeMesh("pair", {{0, 1, 2}, {3, 2, 1}},
                                              {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  DuFace* F = made[0];
  DuFace* G = made[1];
  TAry<DuEFace> table = CornerTable(t);
  DuEFace(F, 0).Flip(table);
  EXPECT_EQ(Verts(F), std::vector<int>({0, 1, 3}));
  EXPECT_EQ(Verts(G), std::vector<int>({3, 2, 0}));
  EXPECT_EQ(table[1], DuEFace(F, 1));  // Q and S lost a face
  EXPECT_EQ(table[2], DuEFace(G, 1));
  EXPECT_TRUE(orv::test::IsSound(t));
  DuEFace(F, 1).Flop(table);
  EXPECT_EQ(Verts(F), std::vector<int>({0, 1, 2}));
  EXPECT_EQ(Verts(G), std::vector<int>({3, 2, 1}));
  DuEFace(F, 0).Flop(table);
  EXPECT_EQ(Verts(F), std::vector<int>({0, 3, 2}));
  EXPECT_EQ(Verts(G), std::vector<int>({3, 0, 1}));
  EXPECT_EQ(table[2], DuEFace(F, 2));
  EXPECT_EQ(table[1], DuEFace(G, 2));
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(FlipTest, LegalityTestsSideBySide) {
  struct Case {
    char const* name;
    orv::test::TestMesh mesh;
    int face;
    int corner;
    bool canFlip;
    bool canFlop;
  };
  std::vector<Case> const cases = {
      {"interior edge of a grid", orv::test::Grid(2, 2), 2, 1, true, true},
      {"border edge", orv::test::Grid(2, 2), 0, 2, false, false},
      // Two faces over the same three vertices: the apexes are one vertex record.
      {"pillow",
       orv::test::MakeMesh("pillow", {{0, 1, 2}, {0, 2, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 0,
       0, false, false},
      // Topologically allowed, although the new edge exists already (vertex removal's own
      // checks deal with the tetrahedron).
      {"tetrahedron edge", orv::test::Tetrahedron(), 0, 0, true, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    DuTriang t;
    std::vector<DuFace*> made = orv::test::LinkTriples(t, c.mesh.tris, c.mesh.numVerts);
    DuEFace const e(made[static_cast<size_t>(c.face)], c.corner);
    EXPECT_EQ(orv::CanFlipNonUMF(e), c.canFlip);
    EXPECT_EQ(orv::CanFlopNonUMF(e), c.canFlop);
  }
  // Links that would tie a face to itself: G's link across its next edge names F.
  DuTriang t;
  orv::test::TestMesh m = orv::test::Grid(2, 2);
  std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
  DuEFace const e(made[2], 1);
  DuEFace const g = e.Slot();
  g.Face()->neigh[orv::next3(g.Tag())] = DuEFace(made[2], 0);
  EXPECT_FALSE(orv::CanFlipNonUMF(e));
  EXPECT_TRUE(orv::CanFlopNonUMF(e));
  g.Face()->neigh[orv::prev3(g.Tag())] = DuEFace(made[2], 0);
  EXPECT_FALSE(orv::CanFlopNonUMF(e));
}

TEST(FixEneighsTest, TagsAreRederivedFromTheVertices) {
  DuTriang t;
  orv::test::TestMesh m = orv::test::Icosphere(1);
  orv::test::LinkTriples(t, m.tris, m.numVerts);
  orv::test::Snapshot const good(t);
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    // Scramble every tag, then one pass over all faces repairs them.
    for (DuFace* f = t.faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) f->neigh[k] = f->neigh[k].WithTag((f->neigh[k].Tag() + 1) % 3);
    for (DuFace* f = t.faceList; f; f = f->next) f->FixEneighs(all);
    EXPECT_EQ(orv::test::Snapshot(t), good);
  }
}

}  // namespace
