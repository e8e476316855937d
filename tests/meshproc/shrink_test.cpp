#include <orv/meshproc/shrink.h>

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

using orv::DuFace;
using orv::DuShrink;
using orv::DuTrans;
using orv::DuVert;
using orv::FVector;
using orv::IVector;

// A mesh object over triples and points in the manifold form, each face coloured (its index, 0,
// 0), so that the colours tell where a face's properties went.
std::unique_ptr<DuTrans> Make(std::vector<IVector> tris, std::vector<FVector> pts) {
  auto m = std::make_unique<DuTrans>();
  for (FVector const& p : pts) m->coords.Add(p);
  m->AddFaces(orv::test::View(tris));
  m->MakeManifold();
  m->faceColors.SetSize(orv::FacePropSpan(*m));
  for (int i = 0; i < m->faceColors.count; ++i) m->faceColors[i] = FVector(float(i), 0, 0);
  return m;
}

std::vector<FVector> Points(int n) {
  std::vector<FVector> p;
  for (int i = 0; i < n; ++i) p.push_back(FVector(float(i), float(i * i), 0));
  return p;
}

TEST(DuShrinkTest, WhatIsNotCompacted) {
  DuShrink s;
  s(nullptr);
  EXPECT_EQ(s.numDroppedVerts, 0);
  // A point set keeps its vertices although no face uses them.
  std::unique_ptr<DuTrans> points = Make({{0, 1, 2}}, Points(5));
  points->AddNewVert(0, 3);
  points->MakePointSet();
  int const nv = points->nVerts;
  DuShrink p(points.get());
  EXPECT_EQ(points->nVerts, nv);
  EXPECT_EQ(p.verts.count, 0);
  // A mesh below its finest position is left alone.
  std::unique_ptr<DuTrans> m = orv::test::MakeDuTrans(orv::test::Grid(4, 4), false);
  ASSERT_GT(orv::test::CoarsenWithHistory(*m, 3), 0);
  orv::test::Snapshot const before(*m);
  orv::test::PropSnapshot const props(*m);
  DuShrink h(m.get());
  EXPECT_EQ(h.numDroppedVerts, 0);
  EXPECT_EQ(h.faces.count, 0);
  EXPECT_EQ(h.oldVertInds.count, 0);
  EXPECT_EQ(orv::test::Snapshot(*m), before);
  EXPECT_EQ(orv::test::PropSnapshot(*m), props);
}

TEST(DuShrinkTest, ACompactMeshKeepsItsNumbering) {
  std::unique_ptr<DuTrans> m = Make({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, Points(5));
  orv::test::PropSnapshot const props(*m);
  DuShrink s(m.get());
  EXPECT_EQ(s.numDroppedVerts, 0);
  EXPECT_EQ(s.oldFaceInds.count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.oldFaceInds[i], i);
    EXPECT_EQ(s.faces[i]->index, i);
  }
  EXPECT_EQ(orv::test::PropSnapshot(*m), props);
}

TEST(DuShrinkTest, GapsCloseAndPropertiesFollowTheirRecords) {
  // Triple 1 names a vertex twice and is skipped (face index 1 unused); vertex 2 is used by no
  // face (no record); vertex 6 has a record but no face.
  std::unique_ptr<DuTrans> m = Make({{0, 1, 3}, {1, 1, 3}, {1, 4, 3}, {3, 4, 5}}, Points(7));
  m->AddNewVert(0, 6);
  ASSERT_EQ(orv::FacePropSpan(*m), 4);
  DuShrink s(m.get());
  EXPECT_EQ(s.numDroppedVerts, 1);  // vertex 6
  EXPECT_EQ(m->nVerts, 5);
  EXPECT_EQ(m->coords.count, 5);
  EXPECT_EQ(m->faceColors.count, 3);
  EXPECT_EQ(s.oldFaceInds.count, 3);
  // Every face kept its colour, every corner its position.
  std::vector<FVector> const orig = Points(7);
  for (DuFace* f = m->faceList; f; f = f->next) {
    EXPECT_EQ(m->faceColors[f->index].x, float(s.oldFaceInds[f->index]));
    for (DuVert* v : f->vert) EXPECT_EQ(m->coords[v->index], orig[s.oldVertInds[v->index]]);
  }
  // Creation order: the oldest face and vertex have the lowest indices.
  EXPECT_EQ(s.oldFaceInds[0], 0);
  EXPECT_EQ(s.oldFaceInds[2], 3);
  EXPECT_TRUE(orv::test::IsSound(*m));
  // Running it again changes nothing.
  orv::test::PropSnapshot const props(*m);
  DuShrink again(m.get());
  EXPECT_EQ(orv::test::PropSnapshot(*m), props);
  // Copies are deep.
  DuShrink copy(s);
  EXPECT_EQ(copy.oldFaceInds.count, 3);
  EXPECT_NE(copy.oldFaceInds.data, s.oldFaceInds.data);
}

TEST(DuShrinkTest, HiddenAndNewFacesShareNoIndexAndReadNoMissingEntry) {
  std::unique_ptr<DuTrans> m = orv::test::MakeDuTrans(orv::test::Grid(3, 3), false);
  m->faceColors.SetSize(orv::FacePropSpan(*m));
  for (int i = 0; i < m->faceColors.count; ++i) m->faceColors[i] = FVector(float(i), 1, 1);
  // A face hidden (as the faces that close a hole are), and a new visible face with index -1 (as
  // new faces of point insertion or hole filling have).
  orv::test::FaceOf(*m, 4)->flags |= orv::kDuHidden;
  DuFace* added = m->AddNewFace(0, -1);
  DuFace* some = orv::test::FaceOf(*m, 7);
  for (int k = 0; k < 3; ++k) added->vert[k] = some->vert[k];
  int const visible = m->nFaces - 1;
  DuShrink s(m.get());
  std::set<int> seen;
  for (DuFace* f = m->faceList; f; f = f->next) {
    if (f->flags & orv::kDuHidden) {
      EXPECT_EQ(f->index, -1);
      continue;
    }
    EXPECT_TRUE(seen.insert(f->index).second) << "index " << f->index << " twice";
    EXPECT_GE(f->index, 0);
    EXPECT_LT(f->index, visible);
  }
  EXPECT_EQ(m->faceColors.count, visible);
  EXPECT_EQ(m->faceColors[added->index], FVector(0.8f, 0.8f, 0.8f));  // the default
  EXPECT_EQ(m->faceColors[some->index].x, float(s.oldFaceInds[some->index]));
}

}  // namespace
