// The main road on a real mesh (the Stanford bunny, data/bunny.txt): a mesh object repaired and
// compacted as a reader leaves it, brought into the manifold form, simplified vertex by vertex
// with a cost callback (the host's quadric simplifier of examples/) and every removal recorded,
// replayed down and up to the identical mesh, and its coarse end compacted into a plain mesh.
#include <orv/meshproc/cluster.h>
#include <orv/meshproc/fixarrays.h>
#include <orv/meshproc/remover.h>
#include <orv/meshproc/shrink.h>

#include <orv/mesh/dutrans.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include "../../examples/quadric_cost.h"
#include "support/bunny.h"
#include "support/log_capture.h"
#include "support/mesh_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

TEST(MainRoad, BunnySimplifiedWithAHistoryReplayedAndCompacted) {
  std::unique_ptr<DuTrans> m = test::LoadBunny();
  ASSERT_NE(m, nullptr);
  // As the reader leaves an object: repaired (nothing to say about a sound file), compacted.
  {
    test::ScopedLogCapture log;
    FixArrays(m.get(), false);
    DuTrans* list[] = {m.get()};
    FixBadParts(aryptr<DuTrans*>(list, 1), false);
    EXPECT_EQ(log.Text(), "");
  }
  DuShrink shrink(m.get());
  EXPECT_EQ(shrink.numDroppedVerts, 0);
  m->MakeManifold();
  ASSERT_TRUE(test::IsSound(*m));
  int const fullFaces = m->nFaces;
  int const fullVerts = m->nVerts;
  test::Snapshot const full(*m);

  std::vector<FVector> points(m->coords.begin(), m->coords.end());
  DuHistory* h = new DuHistory(m.get(), true, true);
  int removed = 0;
  {
    orv_example::QuadricSimplifier simp(m.get(), points);
    removed = simp.Run(fullFaces / 10, h);
  }
  ASSERT_GT(removed, fullVerts / 3);
  EXPECT_LE(m->nFaces, fullFaces / 10 + 2);
  ASSERT_TRUE(test::IsSound(*m));
  test::Snapshot const coarse(*m);
  int const coarseFaces = m->nFaces;

  h->Reverse();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(m->SetPos(removed), removed);
    m->OnResolutionChanged();
    EXPECT_EQ(test::Snapshot(*m), full);
    EXPECT_EQ(m->SetPos(0), 0);
    m->OnResolutionChanged();
    EXPECT_EQ(test::Snapshot(*m), coarse);
  }
  // Halfway: a sound mesh between the two.
  m->SetPos(removed / 2);
  EXPECT_TRUE(test::IsSound(*m));
  EXPECT_EQ(m->nFaces, coarseFaces + 2 * (removed / 2));
  // The arrays of a mesh with a history cover its finest counts.
  {
    test::ScopedLogCapture log;
    FixArrays(m.get(), false);
    EXPECT_EQ(log.Text(), "");
  }
  EXPECT_EQ(m->GetHistory()->GetPos(), removed / 2);

  // A copy at full resolution without history; the coarse end as a plain, compact mesh.
  DuTrans* list[] = {m.get()};
  PtrTAry<DuTrans> copies;
  DupTrans(aryptr<DuTrans*>(list, 1), copies, PropMask(PropMaskHistory));
  ASSERT_EQ(copies.count, 1);
  std::unique_ptr<DuTrans> copy(copies[0]);
  EXPECT_EQ(copy->nFaces, fullFaces);
  EXPECT_TRUE(test::IsSound(*copy));

  m->SetPos(0);
  m->DeleteHistory(nullptr);
  DuShrink compact(m.get());
  EXPECT_EQ(m->nFaces, coarseFaces);
  EXPECT_EQ(m->coords.count, m->nVerts);
  EXPECT_EQ(VertPropSpan(*m), m->nVerts);
  EXPECT_EQ(FacePropSpan(*m), m->nFaces);
  EXPECT_TRUE(test::IsSound(*m));
  // Every kept vertex kept its position.
  for (DuVert* v = m->vertList; v; v = v->next)
    EXPECT_EQ(m->coords[v->index], points[static_cast<size_t>(compact.oldVertInds[v->index])]);
}

}  // namespace
}  // namespace orv
