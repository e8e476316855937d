#include <orv/mesh/parts.h>
#include <orv/mesh/wedgemap.h>

#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

using test::MakeDuTrans;

TEST(WedgeMap, OneEntryPerKeyAndPart) {
  TAry<FPoint> src;
  for (int i = 0; i < 4; ++i) src.Add(FPoint(float(i), 1));
  TAry<FPoint> dst;
  WedgeMap map(src, dst);
  EXPECT_EQ(map.Lookup(2, 0), 0);
  EXPECT_EQ(map.Lookup(3, 0), 1);
  EXPECT_EQ(map.Lookup(2, 0), 0);
  EXPECT_EQ(map.GetHashedNodeCount(), 0);  // one part per key: nothing hashed
  EXPECT_EQ(map.Lookup(2, 5), 2);
  EXPECT_EQ(map.GetHashedNodeCount(), 2);
  EXPECT_EQ(map.Lookup(2, 0), 0);
  EXPECT_EQ(map.Lookup(2, 5), 2);
  // Parts of any value, the former sentinels included.
  EXPECT_EQ(map.Lookup(2, -2), 3);
  EXPECT_EQ(map.Lookup(2, -1), 4);
  EXPECT_EQ(map.Lookup(2, -2), 3);
  EXPECT_EQ(map.Lookup(-1, 0), -1);  // no coordinate: nothing appended
  EXPECT_EQ(map.Lookup(4, 0), -1);
  ASSERT_EQ(dst.count, 5);
  EXPECT_EQ(dst.data[1], FPoint(3, 1));
  EXPECT_EQ(dst.data[4], FPoint(2, 1));
  // Many parts on one key make the table grow.
  for (int p = 10; p < 200; ++p) EXPECT_EQ(map.Lookup(1, p), 5 + (p - 10));
  for (int p = 10; p < 200; ++p) EXPECT_EQ(map.Lookup(1, p), 5 + (p - 10));
  TAry<FPoint> other;
  WedgeMap valued(3, other);
  EXPECT_EQ(valued.Lookup(1, 7, FPoint(9, 9)), 0);
  EXPECT_EQ(other.data[0], FPoint(9, 9));
}

// Two faces over the unit square, sharing the edge 0-2, with per-vertex coordinates = positions.
std::unique_ptr<DuTrans> Square() {
  auto m = MakeDuTrans(test::Grid(1, 1), false);
  for (FVector const& p : m->coords) m->tcs.Add(FPoint(p.x, p.y));
  return m;
}

TxtInfo* NewTexture() { return new TxtInfo(); }

TEST(PartCoords, PerCornerWithOneAndTwoTexturedParts) {
  auto one = Square();
  one->parts.data[0].SetTexture(NewTexture());
  one->MakeTxtCoordsPerCorner();
  EXPECT_EQ(one->tcs.count, 4);
  ASSERT_EQ(one->tcIdx.count, 2);
  for (DuFace* f = one->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      FVector const p = one->coords.data[f->vert[k]->index];
      EXPECT_EQ(one->tcs.data[one->tcIdx.data[f->index][k]], FPoint(p.x, p.y));
    }
  // Already per corner: nothing.
  one->MakeTxtCoordsPerCorner();
  EXPECT_EQ(one->tcs.count, 4);

  auto two = Square();
  two->parts.data[0].SetTexture(NewTexture());
  two->AddPart().SetTexture(NewTexture());
  two->partIds.data[1] = 1;
  two->MakeTxtCoordsPerCorner();
  EXPECT_EQ(two->tcs.count, 6);  // the edge's two vertices once per part
  DuFace* f0 = test::FaceOf(*two, 0);
  DuFace* f1 = test::FaceOf(*two, 1);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (f0->vert[k] == f1->vert[j]) {
        EXPECT_NE(two->tcIdx.data[0][k], two->tcIdx.data[1][j]);
        EXPECT_EQ(two->tcs.data[two->tcIdx.data[0][k]], two->tcs.data[two->tcIdx.data[1][j]]);
      }

  auto plain = Square();
  plain->AddPart().SetTexture(NewTexture());
  plain->partIds.data[1] = 1;
  plain->MakeTxtCoordsPerCorner();
  EXPECT_EQ(plain->tcIdx.data[0], IVector(-1, -1, -1));  // part 0 has no texture
  EXPECT_EQ(plain->tcs.count, 3);

  auto none = MakeDuTrans(test::Grid(1, 1), false);
  none->MakeTxtCoordsPerCorner();
  EXPECT_EQ(none->tcIdx.count, 0);
}

TEST(PartCoords, ShrinkBackToPerVertexOrDropUnused) {
  auto m = Square();
  m->parts.data[0].SetTexture(NewTexture());
  m->MakeTxtCoordsPerCorner();
  m->tcs.Add(FPoint(7, 7));  // unused
  m->ShrinkTxtCoords();
  EXPECT_EQ(m->tcIdx.count, 0);
  ASSERT_EQ(m->tcs.count, 4);
  EXPECT_EQ(m->tcs.capacity, 4);
  for (int v = 0; v < 4; ++v)
    EXPECT_EQ(m->tcs.data[v], FPoint(m->coords.data[v].x, m->coords.data[v].y));

  // One vertex with two different coordinates: the triples stay, the unused entry goes.
  auto seam = Square();
  seam->parts.data[0].SetTexture(NewTexture());
  seam->MakeTxtCoordsPerCorner();
  seam->tcs.Add(FPoint(5, 5));
  seam->tcs.Add(FPoint(6, 6));
  seam->tcIdx.data[1][0] = 4;
  seam->ShrinkTxtCoords();
  EXPECT_EQ(seam->tcIdx.count, 2);
  EXPECT_EQ(seam->tcs.count, 5);  // the four of the vertices, (5, 5); (6, 6) was unused

  // A part without texture keeps the triples too.
  auto mixed = Square();
  mixed->AddPart().SetTexture(NewTexture());
  mixed->partIds.data[1] = 1;
  mixed->MakeTxtCoordsPerCorner();
  mixed->ShrinkTxtCoords();
  EXPECT_EQ(mixed->tcIdx.count, 2);
  EXPECT_EQ(mixed->tcs.count, 3);
  EXPECT_EQ(mixed->tcIdx.data[0], IVector(-1, -1, -1));

  // No texture anywhere: all coordinates go.
  auto bare = Square();
  bare->tcIdx.SetSize(2);
  bare->tcIdx.Fill(IVector(0, 1, 2));
  bare->ShrinkTxtCoords();
  EXPECT_EQ(bare->tcs.count, 0);
  EXPECT_EQ(bare->tcIdx.count, 0);

  // With a history nothing changes.
  auto h = MakeDuTrans(test::Grid(3, 3), false);
  for (int i = 0; i < h->coords.count; ++i) h->tcs.Add(FPoint(0, 0));
  h->parts.data[0].SetTexture(NewTexture());
  h->MakeTxtCoordsPerCorner();
  ASSERT_GT(test::CoarsenWithHistory(*h, 1), 0);
  int const n = h->tcs.count;
  h->ShrinkTxtCoords();
  EXPECT_EQ(h->tcs.count, n);
  EXPECT_NE(h->tcIdx.count, 0);
}

// A mapping that counts its transforms, for the append test.
class TestMapping : public IProjMapping {
 public:
  int* transforms;
  explicit TestMapping(int* t) : transforms(t) {}
  void* CastTo(_GUID const&) override { return nullptr; }
  void Clone(IProjMapping** out) const override { *out = new TestMapping(transforms); }
  bool IsEqual(IProjMapping const*) const override { return false; }
  void ComputeTxtCoords(DuTrans*, int, bitptr*) override {}
  float ApplyXForm(CTransform const&) override {
    ++*transforms;
    return 0;
  }
  float Rescale(IPoint const&, IPoint const&) override { return 0; }
  IPoint GetSize() const override { return IPoint(0, 0); }
  void AddMemUsage(double&, double&, double&) const override {}
  FPoint Project(FVector const&) const override { return FPoint(0, 0); }
};

TEST(PartCoords, AppendAddsSourcePartsAndCoordinates) {
  // Two textured source parts, per-vertex coordinates, into an empty mesh.
  auto src = Square();
  src->parts.data[0].SetTexture(NewTexture());
  src->parts.data[0].name = "a";
  src->AddPart().SetTexture(NewTexture());
  src->parts.data[1].name = "b";
  src->partIds.data[1] = 1;
  {
    DuTrans dst;
    DuTriangCopyInfo info;
    test::AppendAll(dst, *src, info);
    ASSERT_EQ(dst.parts.count, 3);
    EXPECT_STREQ(dst.parts.data[1].name, "a");
    EXPECT_STREQ(dst.parts.data[2].name, "b");
    EXPECT_EQ(dst.tcIdx.count, 0);  // per vertex stays per vertex
    ASSERT_EQ(dst.tcs.count, 4);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(dst.tcs.data[info.newVerts.data[k]->index],
                src->tcs.data[info.oldVertInds.data[k]]);
  }
  // From index triples: index triples, values kept per corner.
  src->MakeTxtCoordsPerCorner();
  {
    DuTrans dst;
    DuTriangCopyInfo info;
    test::AppendAll(dst, *src, info);
    ASSERT_EQ(dst.tcIdx.count, 2);
    for (int i = 0; i < info.newFaces.count; ++i) {
      DuFace* g = info.newFaces.data[i];
      int const from = info.oldFaceInds.data[i];
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(dst.tcs.data[dst.tcIdx.data[g->index][k]],
                  src->tcs.data[src->tcIdx.data[from][k]]);
      EXPECT_EQ(dst.partIds.data[g->index], 1 + src->GetFacePart(info.srcFaces.data[i]));
    }
  }
  // A textured part from a source without coordinates arrives bare; a mapping follows the
  // transform.
  int transforms = 0;
  auto bare = MakeDuTrans(test::Grid(1, 1), false);
  bare->parts.data[0].SetTexture(NewTexture());
  bare->parts.data[0].mapping = new TestMapping(&transforms);
  bare->xform.translation = FVector(1, 0, 0);
  auto dst = Square();
  DuTriangCopyInfo info;
  test::AppendAll(*dst, *bare, info);
  ASSERT_EQ(dst->parts.count, 2);
  EXPECT_EQ(dst->parts.data[1].texture, nullptr);
  EXPECT_EQ(dst->parts.data[1].mapping, nullptr);
  EXPECT_EQ(transforms, 1);
  ASSERT_EQ(dst->partIds.count, 4);
  EXPECT_EQ(dst->partIds.data[0], 0);
  EXPECT_EQ(dst->partIds.data[3], 1);
  EXPECT_EQ(dst->tcs.count, 8);  // the layout kept: per vertex, new vertices (0, 0)
}

TEST(PartCoords, AppendGivesNewFacesTriplesAlsoWithoutCoordinates) {
  // A per-corner layout whose faces are all untextured keeps no coordinate but one triple per
  // face; faces of an untextured source part still get their (-1, -1, -1).
  auto dst = Square();
  dst->MakeTxtCoordsPerCorner();
  ASSERT_EQ(dst->tcs.count, 0);
  ASSERT_EQ(dst->tcIdx.count, 2);
  auto src = Square();
  DuTriangCopyInfo info;
  test::AppendAll(*dst, *src, info);
  ASSERT_EQ(dst->tcIdx.count, FacePropSpan(*dst));
  for (DuFace* g : info.newFaces) EXPECT_EQ(dst->tcIdx.data[g->index], IVector(-1, -1, -1));
}

}  // namespace
}  // namespace orv
