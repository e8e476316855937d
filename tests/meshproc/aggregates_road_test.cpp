// The aggregates and per-part texture coordinates of a mesh object through the edits of mesh
// processing: vertices removed by DuRemover and recorded in a history, the history replayed down
// and up, deep copies (DupTrans) and compaction (DuShrink). After each step the morph channels,
// vertex lists and face groups the mesh kept must equal the ones built afresh on the edited mesh
// (support/aggregate_oracle.h), and the texture coordinates must still be per part. Then a
// collection of simplified meshes driven as one resolution range.
#include <orv/meshproc/cluster.h>
#include <orv/meshproc/remover.h>
#include <orv/meshproc/shrink.h>

#include <orv/mesh/aggregates.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/dutranscoll.h>
#include <orv/mesh/history.h>
#include <orv/mesh/morph.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/texassign.h>

#include "../../examples/quadric_cost.h"
#include "support/aggregate_oracle.h"
#include "support/dutrans_support.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace orv {
namespace {

using test::AggregatesInStep;
using test::FaceGroupsInStep;

// The coordinate a textured corner at position p of part `part` was given: the two parts map
// the same point to different places, so a coordinate shared across the parts would show.
FPoint UVOf(FVector const& p, int part) { return FPoint(p.x + 3.0f * float(part), p.y); }

bool Textured(DuTrans const& m, DuFace const* f) {
  int const p = m.GetFacePart(f);
  return p >= 0 && p < m.parts.count && m.parts.data[p].texture;
}

// A sphere of the given radius in two parts (the faces above z = 0 in part 1), both textured, every
// textured corner showing UVOf(its position, its part); colours and aggregates from the oracle, and
// one set of alternative coordinates.
std::unique_ptr<DuTrans> TexturedSphere(int freq, float radius) {
  auto m = test::MakeDuTrans(test::Icosphere(freq), false);
  for (FVector& p : m->coords) p = p * radius;
  m->AddPart();
  for (DuFace* f = m->faceList; f; f = f->next) {
    float z = 0;
    for (DuVert* v : f->vert) z += m->coords.data[v->index].z;
    if (z > 0) m->partIds.data[f->index] = 1;
  }
  AssignTexture(m.get(), 0, refptr<TxtInfo>(new TxtInfo()));
  AssignTexture(m.get(), 1, refptr<TxtInfo>(new TxtInfo()));
  for (DuFace* f = m->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      m->tcs.data[m->tcIdx.data[f->index][k]] =
          UVOf(m->coords.data[f->vert[k]->index], m->GetFacePart(f));
  test::ColourMesh(*m);
  test::AttachAggregates(*m);
  AltTxtCoords& alt = *GetOrCreateAltTxtCoords(m.get())->AddNew();
  alt.name = "lightmap";
  alt.coords.Add(FPoint(0.25f, 0.75f));
  return m;
}

// Every textured corner shows the coordinate of its position and part (valid at the full
// resolution, where every face has the corners it was given).
::testing::AssertionResult CoordinatesFollowPositions(DuTrans const& m) {
  for (DuFace const* f = m.faceList; f; f = f->next) {
    if (!Textured(m, f)) continue;
    for (int k = 0; k < 3; ++k) {
      int const t = m.tcIdx.data[f->index][k];
      if (t < 0 || t >= m.tcs.count)
        return ::testing::AssertionFailure() << "face " << f->index << " without coordinate";
      FPoint const want = UVOf(m.coords.data[f->vert[k]->index], m.GetFacePart(f));
      if (m.tcs.data[t] != want)
        return ::testing::AssertionFailure() << "face " << f->index << " corner " << k;
    }
  }
  return ::testing::AssertionSuccess();
}

// The coordinate each corner shows, by face record and corner.
std::map<std::pair<DuFace const*, int>, FPoint> CornerCoords(DuTrans const& m) {
  std::map<std::pair<DuFace const*, int>, FPoint> out;
  for (DuFace const* f = m.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      int const t = m.tcIdx.data[f->index][k];
      if (t >= 0 && t < m.tcs.count) out[{f, k}] = m.tcs.data[t];
    }
  return out;
}

// Simplifies the mesh to about a quarter of its faces, each removal recorded; the history then
// stands at its coarse end. Returns the number of vertices removed.
int Simplify(DuTrans& m) {
  std::vector<FVector> const points(m.coords.begin(), m.coords.end());
  DuHistory* const h = new DuHistory(&m, true, true);
  int removed = 0;
  {
    orv_example::QuadricSimplifier simp(&m, points);
    removed = simp.Run(m.nFaces / 4, h);
  }
  h->Reverse();
  return removed;
}

TEST(AggregatesRoad, ThroughSimplificationReplayCopyAndCompaction) {
  std::unique_ptr<DuTrans> m = TexturedSphere(4, 1.0f);
  ASSERT_TRUE(AggregatesInStep(*m));
  ASSERT_TRUE(AreTcIdxPerPart(m.get()));
  ASSERT_TRUE(CoordinatesFollowPositions(*m));
  test::Snapshot const full(*m);
  int const fullFaces = m->nFaces;

  int const removed = Simplify(*m);
  ASSERT_GT(removed, 40);
  ASSERT_TRUE(test::IsSound(*m));
  EXPECT_TRUE(AggregatesInStep(*m));
  EXPECT_TRUE(AreTcIdxPerPart(m.get()));
  EXPECT_EQ(m->GetHistory()->GetPos(), 0);  // the check looked at the finest state and came back

  // Replay down and up: the aggregates stay in step at every position, and at the full end every
  // corner shows its coordinate again.
  for (int pos : {removed, 0, removed / 3, removed, removed / 2}) {
    SCOPED_TRACE(pos);
    ASSERT_EQ(m->SetPos(pos), pos);
    m->OnResolutionChanged();
    EXPECT_TRUE(test::IsSound(*m));
    EXPECT_TRUE(AggregatesInStep(*m));
    EXPECT_TRUE(AreTcIdxPerPart(m.get()));
    if (pos == removed) {
      EXPECT_EQ(test::Snapshot(*m), full);
      EXPECT_TRUE(CoordinatesFollowPositions(*m));
    }
  }

  // A deep copy at full resolution without history, compacted: its face groups equal the ones
  // built afresh on it, it has no morph aggregate and no alternative coordinates, and its
  // coordinates are per part and where they were. The source is back at its position.
  {
    DuTrans* list[] = {m.get()};
    PtrTAry<DuTrans> copies;
    DupTrans(aryptr<DuTrans*>(list, 1), copies, PropMask(PropMaskHistory));
    ASSERT_EQ(copies.count, 1);
    std::unique_ptr<DuTrans> copy(copies[0]);
    EXPECT_EQ(copy->nFaces, fullFaces);
    EXPECT_EQ(copy->GetAgg(MorphTargetAgg::GetAggID()), nullptr);
    EXPECT_EQ(GetAltTxtCoords(copy.get()), nullptr);
    EXPECT_TRUE(FaceGroupsInStep(*copy));
    EXPECT_TRUE(AreTcIdxPerPart(copy.get()));
    EXPECT_TRUE(CoordinatesFollowPositions(*copy));
    EXPECT_EQ(m->GetHistory()->GetPos(), removed / 2);
    EXPECT_TRUE(AggregatesInStep(*m));
  }

  // The coarse end kept as a plain mesh and compacted: the removed records leave gaps that the
  // compaction closes by a renumbering.
  m->SetPos(0);
  m->OnResolutionChanged();
  auto const coarseCoords = CornerCoords(*m);
  m->DeleteHistory(nullptr);
  EXPECT_TRUE(AggregatesInStep(*m));
  DuShrink const compact(m.get());
  EXPECT_EQ(VertPropSpan(*m), m->nVerts);
  EXPECT_EQ(FacePropSpan(*m), m->nFaces);
  EXPECT_TRUE(AggregatesInStep(*m));
  EXPECT_TRUE(AreTcIdxPerPart(m.get()));
  EXPECT_EQ(CornerCoords(*m), coarseCoords);
  AltTxtCoordsSet const* alt = GetAltTxtCoords(m.get());
  ASSERT_NE(alt, nullptr);
  ASSERT_EQ(alt->count, 1);
  EXPECT_EQ(alt->data[0].coords.count, 1);
}

// Two simplified spheres as one object: a target shared in proportion to their ranges, each
// member sound and in step at its share; the whole range back to the full meshes; the set
// normalised together.
TEST(AggregatesRoad, CollectionOfSimplifiedMeshes) {
  DuTransColl scene;
  scene.ownsMembers = true;
  std::vector<test::Snapshot> fulls;
  for (int freq : {3, 4}) {
    std::unique_ptr<DuTrans> m = TexturedSphere(freq, float(freq));
    fulls.emplace_back(*m);
    ASSERT_GT(Simplify(*m), 20);
    scene.members.Add(m.release());
  }
  int min, num, max;
  scene.GetFaceRange(min, num, max);
  EXPECT_EQ(num, min);
  EXPECT_EQ(min, scene.members[0]->nFaces + scene.members[1]->nFaces);
  int const target = min + (max - min) * 2 / 3;
  int const got = scene.SetNumFaces(target);
  EXPECT_EQ(got, scene.GetNumFaces());
  EXPECT_NEAR(got, target, 4);  // each member moves by two faces per vertex
  for (DuTrans* m : scene.members) {
    int mi, ni, xi;
    m->GetFaceRange(mi, ni, xi);
    EXPECT_GT(ni, mi);
    EXPECT_LT(ni, xi);
    EXPECT_TRUE(test::IsSound(*m));
    EXPECT_TRUE(AggregatesInStep(*m));
  }
  EXPECT_EQ(scene.SetNumFaces(max + 100), max);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(test::Snapshot(*scene.members[i]), fulls[size_t(i)]);
    EXPECT_TRUE(CoordinatesFollowPositions(*scene.members[i]));
  }

  scene.NormToCube();
  TVBBox<float> const box = scene.GetBBox();
  FVector const e = box.max - box.min;
  EXPECT_NEAR(std::max(e.x, std::max(e.y, e.z)), 1.0f, 1e-5f);
  EXPECT_GE(box.min.x, 0.0f);
  EXPECT_LE(box.max.x, 1.0f);
  scene.Flush();
  EXPECT_EQ(scene.members.count, 0);
}

}  // namespace
}  // namespace orv
