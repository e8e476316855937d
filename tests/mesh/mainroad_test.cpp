// The main road on a real mesh (the Stanford bunny, data/bunny.txt): a mesh object built from
// its triples, parts with texture coordinates, copies and appends, strips, the manifold form,
// normals and renderer queries, and recorded property edits undone and redone.
#include <orv/mesh/dutrans.h>

#include <orv/imaging/txtinfo.h>
#include <orv/mesh/propspan.h>

#include "support/bunny.h"
#include "support/dutrans_support.h"
#include "support/mesh_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

std::unique_ptr<DuTrans> LoadBunny() {
  std::unique_ptr<DuTrans> m = test::LoadBunny();
  if (m) m->SetName("bunny");
  return m;
}

TEST(MainRoad, BunnyThroughTheMeshObject) {
  std::unique_ptr<DuTrans> m = LoadBunny();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->nFaces, 3674);
  EXPECT_TRUE(test::IsSound(*m, test::Form::kRing));

  // Parts: the faces with x > 0 in a textured second part, per-vertex coordinates.
  m->AddPart().SetTexture(new TxtInfo());
  for (DuFace* f = m->faceList; f; f = f->next)
    m->partIds.data[f->index] = m->coords.data[f->vert[0]->index].x > 0 ? 1 : 0;
  for (FVector const& p : m->coords) m->tcs.Add(FPoint(p.x, p.y));
  m->MakeTxtCoordsPerCorner();
  ASSERT_EQ(m->tcIdx.count, m->nFaces);
  for (DuFace* f = m->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      int const t = m->tcIdx.data[f->index][k];
      if (m->partIds.data[f->index] == 0) {
        EXPECT_EQ(t, -1);
      } else {
        FVector const p = m->coords.data[f->vert[k]->index];
        EXPECT_EQ(m->tcs.data[t], FPoint(p.x, p.y));
      }
    }

  // Strips cover every face once.
  m->ComputeStrips();
  int inStrips = 0;
  for (DuFace* f = m->faceList; f; f = f->next)
    if (m->stripifier->IsHead(f)) inStrips += m->stripifier->GetLength(f);
  EXPECT_EQ(inStrips, m->nFaces);

  // A copy appended to the original: twice the faces, the parts of the copy added.
  DuTrans copy(*m);
  copy.xform.translation = FVector(10, 0, 0);
  DuTriangCopyInfo info;
  test::AppendAll(*m, copy, info);
  EXPECT_EQ(m->nFaces, 2 * 3674);
  EXPECT_EQ(m->parts.count, 4);
  EXPECT_EQ(m->tcIdx.count, 2 * 3674);
  EXPECT_FALSE(m->stripsValid);
  EXPECT_TRUE(test::IsSound(*m, test::Form::kRing));

  // The manifold form, normals and the corner queries.
  m->MakeManifold();
  EXPECT_TRUE(test::IsSound(*m, test::Form::kManifold));
  m->ComputeNorms(true);
  for (DuFace* f = m->faceList; f; f = f->next) {
    VRVert v[3];
    m->GetFace(f, v[0], v[1], v[2], VRVertNormal | VRVertTxtCoord);
    FVector n[3];
    m->GetNormals(f, n[0], n[1], n[2]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k].normal, n[k]);
  }

  // Recorded edits, undone back to the identical mesh and redone.
  test::PropSnapshot const before(*m);
  test::Recorder rec;
  int const nv = VertPropSpan(*m);
  std::vector<int> dup = {0, 5, 17};
  m->DupVertProps(aryptr<int>(dup.data(), 3), &rec);
  m->SetNumVertProps(nv + 3, true, &rec);
  m->SetNumFaceProps(FacePropSpan(*m) - 2, false, &rec);
  test::PropSnapshot const after(*m);
  rec.UndoAll(m.get());
  EXPECT_EQ(test::PropSnapshot(*m), before);
  rec.RedoAll(m.get());
  EXPECT_EQ(test::PropSnapshot(*m), after);
}

}  // namespace
}  // namespace orv
