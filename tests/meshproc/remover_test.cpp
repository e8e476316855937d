#include <orv/meshproc/remover.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/history.h>

#include "support/mesh_checks.h"
#include "support/mesh_removal.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuHistory;
using orv::DuRemover;
using orv::DuTriang;
using orv::DuVert;
using orv::FlopCostCB;
using orv::FVector;
using orv::TAry;

// A cost function made of a std::function, so that each test states its own pricing.
struct Cost {
  std::function<double(DuEFace)> fn;
  int calls = 0;
  static double Call(DuEFace e, void* data, FlopCostCB*) {
    Cost* c = static_cast<Cost*>(data);
    ++c->calls;
    return c->fn(e);
  }
  void Install(DuRemover& r) {
    r.costCB.function = &Call;
    r.costCB.data = this;
  }
};

// The squared length of the edge a flop of the spoke of (X, x) would make, from the points of
// a test mesh: the shorter diagonal first.
double DiagonalCost(std::vector<FVector> const& pts, DuEFace e) {
  DuFace* X = e.Face();
  int const x = e.Tag();
  DuEFace const g = X->neigh[orv::prev3(x)];
  FVector const a = pts[static_cast<size_t>(X->vert[orv::prev3(x)]->index)];
  FVector const b = pts[static_cast<size_t>(g.Face()->vert[g.Tag()]->index)];
  FVector const d = a - b;
  return static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
         static_cast<double>(d.z) * d.z;
}

// Edges of a manifold-form mesh: every link once per pair, every null link once.
int EdgeCount(DuTriang const& t) {
  int twice = 0;
  for (DuFace const* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) twice += f->neigh[k] ? 1 : 2;
  return twice / 2;
}

int Euler(DuTriang const& t) { return t.nVerts - EdgeCount(t) + t.nFaces; }

void AddHook(orv::HookList_& list, std::function<void(DuRemover*)>* fn) {
  list.Add(orv::Hook_{[](void* arg, void* user, orv::Hook_ const*) {
                        (*static_cast<std::function<void(DuRemover*)>*>(user))(
                            static_cast<DuRemover*>(arg));
                      },
                      fn});
}

class RemoverTest : public ::testing::Test {
 protected:
  void Build(orv::test::TestMesh const& m) {
    mesh = m;
    made = orv::test::LinkTriples(t, mesh.tris, mesh.numVerts);
    ASSERT_TRUE(orv::test::IsSound(t));
  }
  orv::test::TestMesh mesh;
  DuTriang t;
  std::vector<DuFace*> made;
};

// ---- Removals that are refused: each gives 0, counts in the right counter and leaves the mesh
// exactly as it was.

TEST(RemoverRunTest, RefusedRemovalsLeaveTheMeshAsItWas) {
  struct Row {
    char const* name;
    orv::test::TestMesh mesh;
    int vertex;
    std::function<void(DuRemover&, DuTriang&, Cost&)> setup;
    int DuRemover::*counter;  // null: no counter moves
  };
  auto none = [](DuRemover&, DuTriang&, Cost&) {};
  std::vector<Row> rows = {
      {"open spot", orv::test::OpenFan(), 0, none, &DuRemover::numBorder},
      {"border vertex of a hole", orv::test::GridWithHole(), 6, none, &DuRemover::numBorder},
      {"below minValence", orv::test::ClosedFan(5), 0,
       [](DuRemover& r, DuTriang&, Cost&) { r.minValence = 6; }, nullptr},
      {"every spoke too costly", orv::test::ClosedFan(6), 0,
       [](DuRemover& r, DuTriang&, Cost& c) {
         c.fn = [](DuEFace) { return 1e11; };
         r.exhaustive = 1;
       },
       &DuRemover::numTooCostly},
      {"too costly after some flops", orv::test::ClosedFan(6), 0,
       [](DuRemover& r, DuTriang&, Cost& c) {
         c.fn = [&c](DuEFace) { return c.calls > 8 ? 1e11 : 1.0; };
         r.exhaustive = 1;
       },
       &DuRemover::numTooCostly},
      {"two hidden faces at valence 3", orv::test::ClosedFan(3), 0,
       [](DuRemover&, DuTriang& t, Cost&) {
         orv::test::FaceOf(t, 0)->flags |= orv::kDuHidden;
         orv::test::FaceOf(t, 1)->flags |= orv::kDuHidden;
       },
       &DuRemover::numRejected},
      {"hidden faces apart leave nothing to price", orv::test::ClosedFan(4), 0,
       [](DuRemover&, DuTriang& t, Cost&) {
         orv::test::FaceOf(t, 0)->flags |= orv::kDuHidden;
         orv::test::FaceOf(t, 2)->flags |= orv::kDuHidden;
       },
       &DuRemover::numTooCostly},
      {"faces linked across their outer edges", orv::test::Tetrahedron(), 0,
       [](DuRemover&, DuTriang& t, Cost&) {
         // Vertex 0 has the faces 0, 1, 2; link the outer edges of faces 0 and 1 to each other
         // (as a double cover would).
         DuFace* a = orv::test::FaceOf(t, 0);
         DuFace* b = orv::test::FaceOf(t, 1);
         a->neigh[0] = DuEFace(b, 0);
         b->neigh[0] = DuEFace(a, 0);
       },
       &DuRemover::numRejected},
      {"vetoed by an accept hook", orv::test::ClosedFan(6), 0, none, &DuRemover::numRejected},
      {"the chosen spoke cannot be flopped", orv::test::ClosedFan(5), 0,
       [](DuRemover&, DuTriang&, Cost& c) {
         // The cost function hides the face across the spoke it prices: the spoke chosen then
         // has exactly one hidden face.
         c.fn = [](DuEFace e) {
           e.Face()->neigh[orv::prev3(e.Tag())].Face()->flags |= orv::kDuHidden;
           return -1.0;
         };
       },
       &DuRemover::numFlopFailed},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    DuTriang t;
    std::vector<DuFace*> made = orv::test::LinkTriples(t, row.mesh.tris, row.mesh.numVerts);
    DuRemover r(&t);
    Cost cost;
    cost.fn = [](DuEFace) { return -1.0; };
    cost.Install(r);
    int cancels = 0, accepts = 0;
    std::function<void(DuRemover*)> onCancel = [&](DuRemover*) { ++cancels; };
    std::function<void(DuRemover*)> onAccept = [&](DuRemover* rem) {
      ++accepts;
      rem->accept = 0;
    };
    AddHook(r.cancelHooks, &onCancel);
    if (std::string(row.name) == "vetoed by an accept hook") AddHook(r.acceptHooks, &onAccept);
    row.setup(r, t, cost);
    uint32_t hiddenBefore[64] = {};
    for (DuFace* f = t.faceList; f; f = f->next) hiddenBefore[f->index] = f->flags;
    orv::test::Snapshot const before(t);
    DuEFace const e = orv::test::CornerOfIndex(t, row.vertex);
    ASSERT_TRUE(e);
    EXPECT_EQ(r.Remove(e, nullptr, nullptr), 0);
    // The flop-failure row hides faces from its cost function: compare the links and vertices.
    if (row.counter == &DuRemover::numFlopFailed) {
      for (DuFace* f = t.faceList; f; f = f->next) f->flags = hiddenBefore[f->index];
    }
    EXPECT_EQ(orv::test::Snapshot(t), before);
    int const counters[4] = {r.numBorder, r.numTooCostly, r.numRejected, r.numFlopFailed};
    int const want = row.counter ? 1 : 0;
    int total = 0;
    for (int c : counters) total += c;
    EXPECT_EQ(total, want);
    if (row.counter) {
      EXPECT_EQ(r.*row.counter, 1);
    }
    EXPECT_EQ(r.numRemoved, 0);
    // Cancelled removals run the cancel hooks once; refusals before the passes run none.
    bool const cancelled = row.counter != nullptr && row.counter != &DuRemover::numBorder;
    EXPECT_EQ(cancels, cancelled ? 1 : 0);
  }
}

// ---- Removals that succeed.

TEST_F(RemoverTest, ValenceThreeGoesWithoutAFlopAndRecordsThreeZeroRuns) {
  Build(orv::test::ClosedFan(3));
  DuHistory* h = new DuHistory(&t, true, true);
  orv::test::Snapshot const full(t);
  DuRemover r(&t);
  ASSERT_EQ(r.Remove(DuEFace(made[0], 0), h, nullptr), 1);
  EXPECT_EQ(r.flopLog.count, 0);
  EXPECT_EQ(orv::test::BitListString(r.flipBits, 0, r.flipBits.pos), "0000");
  EXPECT_EQ(orv::test::BitListString(h->bits, 0, h->bits.pos), "0000");
  EXPECT_EQ(r.numRemoved, 1);
  // Removed records stay listed, flagged, until ClearFlags.
  EXPECT_EQ(t.nFaces, 3);
  EXPECT_EQ(t.nVerts, 4);
  int flagged = 0;
  for (DuFace* f = t.faceList; f; f = f->next)
    if (f->flags == (r.faceFlag | orv::kDuRemoved)) ++flagged;
  EXPECT_EQ(flagged, 2);
  r.ClearFlags();
  EXPECT_EQ(t.nFaces, 1);
  EXPECT_EQ(t.nVerts, 3);
  EXPECT_TRUE(orv::test::IsSound(t));
  h->Reverse();
  EXPECT_EQ(t.SetPos(1), 1);
  EXPECT_EQ(orv::test::Snapshot(t), full);
}

TEST_F(RemoverTest, TetrahedronApexLeavesTwoFacesOverTheSameVertices) {
  Build(orv::test::Tetrahedron());
  DuRemover r(&t);
  ASSERT_EQ(r.Remove(orv::test::CornerOfIndex(t, 0), nullptr, nullptr), 1);
  r.ClearFlags();
  ASSERT_EQ(t.nFaces, 2);
  DuFace* a = t.faceList;
  DuFace* b = a->next;
  std::vector<int> va, vb;
  for (int k = 0; k < 3; ++k) va.push_back(a->vert[k]->index), vb.push_back(b->vert[k]->index);
  std::sort(va.begin(), va.end());
  std::sort(vb.begin(), vb.end());
  EXPECT_EQ(va, vb);
  EXPECT_EQ(va, std::vector<int>({1, 2, 3}));
}

TEST_F(RemoverTest, OneHiddenFaceIsTheRemovedFace) {
  Build(orv::test::ClosedFan(5));
  DuFace* hidden = orv::test::FaceOf(t, 2);
  hidden->flags |= orv::kDuHidden;
  DuRemover r(&t);
  Cost cost;
  cost.fn = [](DuEFace) { return 1.0; };
  cost.Install(r);
  ASSERT_EQ(r.MakeFlops(DuEFace(made[0], 0), 0), 1);
  EXPECT_EQ(r.lastCorners[0].Face(), hidden);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.lastCorners[i].CornerVert()->index, 0);
  r.Disc(r.lastCorners[0]);
  r.ClearFlags();
  for (DuFace* f = t.faceList; f; f = f->next) EXPECT_NE(f, hidden);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(RemoverRunTest, ExhaustivePricesTheWholeTurnAndTheFirstOfEqualCostsWins) {
  // Fan of 6: 3 flops. Not exhaustive with a cost of -1: one call per pass. Exhaustive: every
  // priceable spoke each pass, and with equal costs the first spoke of the pass is flopped.
  for (int exhaustive = 0; exhaustive < 2; ++exhaustive) {
    SCOPED_TRACE(exhaustive);
    DuTriang t;
    orv::test::TestMesh m = orv::test::ClosedFan(6);
    std::vector<DuFace*> made = orv::test::LinkTriples(t, m.tris, m.numVerts);
    DuRemover r(&t);
    r.exhaustive = exhaustive;
    Cost cost;
    std::vector<DuFace*> priced;
    cost.fn = [&](DuEFace e) {
      priced.push_back(e.Face());
      return -1.0;
    };
    cost.Install(r);
    std::vector<DuFace*> flopped;
    std::function<void(DuRemover*)> onFlop = [&](DuRemover* rem) {
      flopped.push_back(rem->flopLog[rem->flopLog.count - 1].Face());
    };
    AddHook(r.flopHooks, &onFlop);
    ASSERT_EQ(r.MakeFlops(DuEFace(made[0], 0), 0), 1);
    ASSERT_EQ(r.flopLog.count, 3);
    ASSERT_EQ(flopped.size(), 3u);
    EXPECT_EQ(flopped[0], made[0]);  // the first spoke of the first pass
    if (exhaustive == 0) {
      EXPECT_EQ(cost.calls, 3);
    } else {
      EXPECT_EQ(cost.calls, 6 + 5 + 4);
    }
  }
}

TEST_F(RemoverTest, TheCheapestSpokeIsFlopped) {
  Build(orv::test::ClosedFan(7));
  DuRemover r(&t);
  r.exhaustive = 1;
  Cost cost;
  // Cheapest: the spoke to the neighbour of highest index.
  cost.fn = [](DuEFace e) { return 100.0 - e.Face()->vert[orv::next3(e.Tag())]->index; };
  cost.Install(r);
  std::vector<int> ends;
  std::function<void(DuRemover*)> onFlop = [&](DuRemover* rem) {
    DuEFace const l = rem->flopLog[rem->flopLog.count - 1];
    ends.push_back(l.CornerVert()->index);  // (X, next x): the spoke's far end
  };
  AddHook(r.flopHooks, &onFlop);
  ASSERT_EQ(r.MakeFlops(DuEFace(made[0], 0), 0), 1);
  EXPECT_EQ(ends, std::vector<int>({7, 6, 5, 4}));
}

TEST_F(RemoverTest, MakeFlipsShowsTheFormerSpotAndFlopsComeBack) {
  Build(orv::test::Icosphere(2));
  for (int v : {0, 13, 20, 31}) {
    SCOPED_TRACE(v);
    DuRemover r(&t);
    Cost cost;
    cost.fn = [this](DuEFace e) { return DiagonalCost(mesh.points, e); };
    cost.Install(r);
    orv::test::Snapshot const before(t);
    DuEFace const e = orv::test::CornerOfIndex(t, v);
    ASSERT_EQ(r.MakeFlops(e, 0), 1);
    ASSERT_GT(r.flopLog.count, 0);
    orv::test::Snapshot const flopped(t);
    orv::MakeFlips(r.lastCorners[0], r.spotRing, r.flipBits);
    EXPECT_EQ(orv::test::Snapshot(t), before);
    // One leading 0, then one run per former corner: n zeros and n - 3 ones.
    int const n = r.spotRing.count;
    std::string const bits = orv::test::BitListString(r.flipBits, 1, r.flipBits.pos);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), '0'), n);
    EXPECT_EQ(std::count(bits.begin(), bits.end(), '1'), n - 3);
    r.Flops();
    EXPECT_EQ(orv::test::Snapshot(t), flopped);
    r.CancelFlops();
    EXPECT_EQ(orv::test::Snapshot(t), before);
    EXPECT_EQ(r.flipBits.pos, 0);
  }
}

TEST_F(RemoverTest, LongFlipRunsAreWrittenAWordAtATime) {
  // The centre of a fan of 40, its hole fanned out from one neighbour: re-inserting it takes a
  // run of 37 flips at one corner.
  Build(orv::test::ClosedFan(40));
  DuHistory* h = new DuHistory(&t, true, true);
  orv::test::Snapshot const full(t);
  DuRemover r(&t);
  Cost cost;
  // Flops whose new edge ends at vertex 1 first: the hole is fanned out from vertex 1.
  cost.fn = [](DuEFace e) {
    DuFace* X = e.Face();
    int const x = e.Tag();
    DuEFace const g = X->neigh[orv::prev3(x)];
    bool const at1 = X->vert[orv::prev3(x)]->index == 1 || g.Face()->vert[g.Tag()]->index == 1;
    return at1 ? -1.0 : 1.0;
  };
  cost.Install(r);
  ASSERT_EQ(r.Remove(DuEFace(made[0], 0), h, nullptr), 1);
  std::string const bits = orv::test::BitListString(h->bits, 1, h->bits.pos);
  // The second corner takes all 37 flips (one whole word, then 5 ones), the others none.
  EXPECT_EQ(bits, "0" + std::string(37, '1') + std::string(39, '0'));
  r.ClearFlags();
  h->Reverse();
  t.SetPos(1);
  EXPECT_EQ(orv::test::Snapshot(t), full);
  EXPECT_TRUE(orv::test::IsSound(t));
}

// The main road: a real mesh simplified vertex by vertex with a cost function, each removal
// recorded; then down and up through the history to the identical mesh.
TEST(RemoverRunTest, DecimationRecordsAHistoryThatReplaysToTheIdenticalMesh) {
  for (orv::test::TestMesh const& m : {orv::test::Icosphere(4), orv::test::Grid(9, 7)}) {
    SCOPED_TRACE(m.name);
    DuTriang t;
    orv::test::TestMesh mesh = m;
    orv::test::LinkTriples(t, mesh.tris, mesh.numVerts);
    int const euler = Euler(t);
    orv::test::Snapshot const full(t);
    DuHistory* h = new DuHistory(&t, true, true);
    TAry<DuEFace> table(mesh.numVerts, true, DuEFace());
    for (DuFace* f = t.faceList; f; f = f->next)
      for (int c = 0; c < 3; ++c) table[f->vert[c]->index] = DuEFace(f, c);
    int removed = 0, refused = 0;
    {
      DuRemover r(&t);
      Cost cost;
      cost.fn = [&mesh](DuEFace e) { return DiagonalCost(mesh.points, e); };
      cost.Install(r);
      std::vector<bool> gone(static_cast<size_t>(mesh.numVerts), false);
      for (int pass = 0; pass < 3; ++pass)
        for (int v = pass; v < mesh.numVerts; v += 2) {
          if (gone[static_cast<size_t>(v)] || t.nFaces <= 8) continue;
          int const changedBefore = r.numBorder + r.numRejected + r.numTooCostly + r.numFlopFailed;
          if (r.Remove(table[v], h, &table) == 0) {
            // One counter says why, unless the spot was below minValence.
            EXPECT_LE(r.numBorder + r.numRejected + r.numTooCostly + r.numFlopFailed,
                      changedBefore + 1);
            ++refused;
            continue;
          }
          gone[static_cast<size_t>(v)] = true;
          ++removed;
          r.ClearFlags();
          ASSERT_TRUE(orv::test::IsSound(t)) << "after removing " << v;
          ASSERT_EQ(Euler(t), euler);
          // The table names a corner of each remaining vertex.
          for (int u = 0; u < mesh.numVerts; ++u) {
            if (!gone[static_cast<size_t>(u)]) {
              ASSERT_EQ(table[u].CornerVert()->index, u);
            }
          }
        }
      EXPECT_EQ(r.numRemoved, removed);
    }
    ASSERT_GT(removed, mesh.numVerts / 3);
    EXPECT_GT(refused, 0);  // border vertices at least
    orv::test::Snapshot const coarse(t);
    h->Reverse();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(t.SetPos(removed), removed);
      EXPECT_EQ(orv::test::Snapshot(t), full);
      EXPECT_EQ(t.SetPos(0), 0);
      EXPECT_EQ(orv::test::Snapshot(t), coarse);
    }
    EXPECT_EQ(h->SafeInsert(removed), removed);
    EXPECT_EQ(orv::test::Snapshot(t), full);
    EXPECT_TRUE(orv::test::IsSound(t));
  }
}

// ---- Lifetime.

TEST_F(RemoverTest, TheDestructorReturnsUnrecordedRemovalsToThePools) {
  Build(orv::test::Icosphere(2));
  int const nf = t.nFaces, nv = t.nVerts;
  {
    DuRemover r(&t);
    Cost cost;
    cost.fn = [](DuEFace) { return -1.0; };
    cost.Install(r);
    ASSERT_EQ(r.Remove(orv::test::CornerOfIndex(t, 0), nullptr, nullptr), 1);
    ASSERT_EQ(r.Remove(orv::test::CornerOfIndex(t, 20), nullptr, nullptr), 1);
    EXPECT_EQ(t.nFaces, nf);
  }
  EXPECT_EQ(t.nFaces, nf - 4);
  EXPECT_EQ(t.nVerts, nv - 2);
  EXPECT_TRUE(orv::test::IsSound(t));
  // Both flag bits are free again.
  EXPECT_EQ(t.AllocVertFlag(1), 0x8);
  EXPECT_EQ(t.AllocFaceFlag(1), 0x20);
}

TEST_F(RemoverTest, RecordsAHistoryHoldsAreNeverDeletedByTheDestructor) {
  // A host that forgets ClearFlags: the destructor takes the records out of the lists instead
  // of returning them to the pools under the history, so the history still replays.
  Build(orv::test::Icosphere(2));
  orv::test::Snapshot const full(t);
  DuHistory* h = new DuHistory(&t, true, true);
  {
    DuRemover r(&t);
    Cost cost;
    cost.fn = [](DuEFace) { return -1.0; };
    cost.Install(r);
    ASSERT_EQ(r.Remove(orv::test::CornerOfIndex(t, 0), h, nullptr), 1);
    ASSERT_EQ(r.Remove(orv::test::CornerOfIndex(t, 20), h, nullptr), 1);
  }
  EXPECT_TRUE(orv::test::IsSound(t));
  h->Reverse();
  EXPECT_EQ(t.SetPos(2), 2);
  EXPECT_EQ(orv::test::Snapshot(t), full);
}

TEST_F(RemoverTest, ExhaustedFlagAllocatorsThrowAndReleaseWhatWasTaken) {
  Build(orv::test::ClosedFan(4));
  // Take every per-mesh face bit (5 to 23); the vertex bit taken first must come back.
  for (int i = 5; i <= 23; ++i) t.AllocFaceFlag(1);
  EXPECT_THROW(DuRemover r(&t), orv::ErrorX);
  EXPECT_EQ(t.AllocVertFlag(1), 0x8);
}

// ---- Contract errors.

TEST_F(RemoverTest, MissingCostFunctionThrowsWithTheMeshUnchanged) {
  Build(orv::test::ClosedFan(6));
  orv::test::Snapshot const before(t);
  DuRemover r(&t);
  try {
    r.Remove(DuEFace(made[0], 0), nullptr, nullptr);
    FAIL() << "no exception";
  } catch (orv::ErrorX const& e) {
    EXPECT_EQ(std::string(e.message.GetChars()), "DuRemover: no cost function");
  }
  EXPECT_EQ(orv::test::Snapshot(t), before);
}

TEST_F(RemoverTest, MakeFlipsWithAWrongSpotThrowsAndUndoesItsFlips) {
  Build(orv::test::ClosedFan(7));
  DuRemover r(&t);
  Cost cost;
  cost.fn = [](DuEFace) { return -1.0; };
  cost.Install(r);
  ASSERT_EQ(r.MakeFlops(DuEFace(made[0], 0), 0), 1);
  orv::test::Snapshot const flopped(t);
  // A spot that names faces V never had: no number of flips rebuilds it.
  TAry<DuEFace> wrong;
  for (int i = 0; i < 7; ++i) wrong.Add(DuEFace(made[0], 0));
  orv::BitList bits;
  EXPECT_THROW(orv::MakeFlips(r.lastCorners[0], wrong, bits), orv::ErrorX);
  EXPECT_EQ(orv::test::Snapshot(t), flopped);
}

TEST_F(RemoverTest, HistAccumRefusesARecordWithoutRuns) {
  Build(orv::test::ClosedFan(3));
  DuHistory h(&t, false, false);
  orv::BitList bits;
  EXPECT_THROW(orv::HistAccum(DuEFace(made[0], 0), bits, &h), orv::ErrorX);
  EXPECT_EQ(h.records.count, 0);
  EXPECT_EQ(h.pos, 0);
  EXPECT_EQ(h.bits.pos, 1);
  orv::HistAccum(DuEFace(made[0], 0), bits, nullptr);  // no history: nothing
}

TEST_F(RemoverTest, ARecordThatCannotBeStoredUndoesTheRemoval) {
  // A history whose bit list cannot grow: the removal throws MemErrorX after its flops were
  // made again, and must hand back the mesh and the history as they were.
  Build(orv::test::ClosedFan(7));
  orv::test::Snapshot const before(t);
  DuHistory h(&t, false, false);
  int const pos = h.bits.pos;
  h.bits.pos = h.bits.size = INT_MAX - 2;  // any record overflows an int position
  DuRemover r(&t);
  Cost cost;
  cost.fn = [](DuEFace) { return -1.0; };
  cost.Install(r);
  EXPECT_THROW(r.Remove(DuEFace(made[0], 0), &h, nullptr), orv::MemErrorX);
  h.bits.pos = h.bits.size = pos;
  EXPECT_EQ(orv::test::Snapshot(t), before);
  EXPECT_EQ(h.records.count, 0);
  EXPECT_EQ(h.pos, 0);
  EXPECT_EQ(r.numRemoved, 0);
  EXPECT_TRUE(orv::test::IsSound(t));
  // The same removal goes through once the history can take it.
  EXPECT_EQ(r.Remove(DuEFace(made[0], 0), &h, nullptr), 1);
  EXPECT_EQ(h.records.count, 1);
}

TEST_F(RemoverTest, AdjVFacesSkipsIndicesOutsideTheTable) {
  Build(orv::test::ClosedFan(4));
  TAry<DuEFace> table(2, true, DuEFace());
  TAry<DuEFace> flops;
  flops.Add(DuEFace(made[1], 2));
  orv::AdjVFaces(made[0], flops, table);  // vertices 0, 1, 2 and 3: only 0 and 1 fit
  EXPECT_EQ(table[0], DuEFace(made[0], 0));
  EXPECT_EQ(table[1], DuEFace(made[0], 1));
}

// ---- Polygon budgets.

TEST(PolyBudgetTest, SharesFollowTheWeights) {
  struct Row {
    char const* name;
    std::vector<orv::ObjectBudget> in;
    int total, minChange, maxChange;
    std::vector<int> want;
  };
  int const big = 1 << 30;
  std::vector<Row> rows = {
      {"weights 1, 1, 2",
       {{0, big, 1, false}, {0, big, 1, false}, {0, big, 2, false}},
       100,
       0,
       big,
       {25, 25, 50}},
      {"a fixed record at the end",
       {{0, big, 1, false}, {0, big, 2, false}, {7, big, 5, true}},
       100,
       0,
       big,
       {33, 67, 7}},
      {"the last non-fixed record takes what rests before a fixed one",
       {{0, big, 0.1f, false}, {0, big, 0.1f, false}, {0, big, 0.1f, false}, {9, big, 1, true}},
       100,
       0,
       big,
       {33, 33, 34, 9}},
      {"maxCount caps a share", {{0, 10, 1, false}, {0, big, 1, false}}, 100, 0, big, {10, 90}},
      {"a small change is not made",
       {{48, big, 1, false}, {52, big, 1, false}},
       100,
       5,
       big,
       {48, 52}},
      {"maxChange limits the move", {{0, big, 1, false}, {0, big, 1, false}}, 100, 0, 20, {20, 20}},
      {"an overdrawn budget gives 0, never less",
       {{100, big, 1, false}, {0, big, 1, false}},
       10,
       0,
       5,
       {95, 0}},
      {"zero weights take no share before the last",
       {{0, big, 0, false}, {0, big, 0, false}, {0, big, 0, false}},
       30,
       0,
       big,
       {0, 0, 30}},
      {"no records to share", {{5, big, 1, true}}, 100, 0, big, {5}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    TAry<orv::ObjectBudget> objs;
    for (orv::ObjectBudget const& o : row.in) objs.Add(o);
    orv::PolyBudget(objs, 0.5f, row.total, row.minChange, row.maxChange);
    std::vector<int> got;
    for (orv::ObjectBudget const& o : objs) got.push_back(o.count);
    EXPECT_EQ(got, row.want);
  }
}

}  // namespace
