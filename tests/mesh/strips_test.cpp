#include <orv/mesh/strips.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::MakeDuTrans;

// The face's vertices rotated so that the smallest record address comes first: two readings of
// the same oriented triangle compare equal.
std::array<DuVert*, 3> Oriented(DuVert* a, DuVert* b, DuVert* c) {
  std::array<DuVert*, 3> t{a, b, c};
  auto m = std::min_element(t.begin(), t.end()) - t.begin();
  std::rotate(t.begin(), t.begin() + m, t.end());
  return t;
}

// Checks the strips of s over mesh: every face without a skip bit lies in exactly one strip, no
// strip is longer than maxLen, and the triangles read from each strip's vertex list are the
// mesh's faces in their own orientation; the iterator gives the same lists. Returns the number
// of vertex entries of all strips.
int CheckStrips(DuTriang& mesh, DuStripifier& s, int maxLen, uint32_t skip) {
  std::map<std::array<DuVert*, 3>, int> faces;
  int expected = 0;
  for (DuFace* f = mesh.faceList; f; f = f->next)
    if (!(f->flags & skip)) {
      ++faces[Oriented(f->vert[0], f->vert[1], f->vert[2])];
      ++expected;
    }
  DuStripIterator it;
  it.bitIndex = s.bitIndex;
  int covered = 0, entries = 0;
  for (DuFace* f = mesh.faceList; f; f = f->next) {
    if (!s.IsHead(f)) continue;
    EXPECT_TRUE(it.IsHead(f));
    PtrTAry<DuVert> strip;
    s.GetStrip(f, strip);
    int const n = strip.count - 2;
    EXPECT_EQ(n, s.GetLength(f));
    EXPECT_LE(n, maxLen);
    std::vector<DuVert*> walked;
    for (DuVert* v = it.Begin(f); v; v = it.Next()) walked.push_back(v);
    EXPECT_EQ(walked, std::vector<DuVert*>(strip.data, strip.data + strip.count));
    for (int i = 0; i < n; ++i) {
      DuVert* const* p = strip.data + i;
      auto const t = i % 2 == 0 ? Oriented(p[0], p[1], p[2]) : Oriented(p[1], p[0], p[2]);
      auto found = faces.find(t);
      if (found == faces.end() || found->second == 0) {
        ADD_FAILURE() << "strip triangle " << i << " is no face of the mesh (or seen twice)";
        return entries;
      }
      --found->second;
      ++covered;
    }
    entries += strip.count;
  }
  EXPECT_EQ(covered, expected);
  return entries;
}

TEST(Strips, SingleTriangleAndQuad) {
  DuTriang tri;
  test::LinkTriples(tri, {{0, 1, 2}}, 3);
  DuStripifier s(&tri);
  s.ClearFlags(0);
  s.Stripify(0);
  ASSERT_TRUE(s.IsHead(tri.faceList));
  TAry<int> idx;
  s.GetStripIndices(tri.faceList, idx);
  EXPECT_EQ((std::vector<int>(idx.data, idx.data + idx.count)), (std::vector<int>{0, 1, 2}));

  DuTriang quad;
  test::LinkTriples(quad, test::Grid(1, 1).tris, 4);
  DuStripifier q(&quad);
  q.ClearFlags(0);
  q.Stripify(0);
  int heads = 0;
  for (DuFace* f = quad.faceList; f; f = f->next)
    if (q.IsHead(f)) {
      ++heads;
      EXPECT_EQ(q.GetLength(f), 2);
    }
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(CheckStrips(quad, q, 512, 0), 4);
}

TEST(Strips, CanonicalMeshesAreCoveredInOrientation) {
  for (test::TestMesh const& m : test::ManifoldMeshes()) {
    SCOPED_TRACE(m.name);
    DuTriang t;
    test::LinkTriples(t, m.tris, m.numVerts);
    DuStripifier s(&t);
    s.ClearFlags(0);
    s.Stripify(0);
    CheckStrips(t, s, 512, 0);
  }
}

TEST(Strips, LongBandsAreCutAtTheMaximum) {
  DuTriang t;
  test::TestMesh const band = test::Strip(1100);
  test::LinkTriples(t, band.tris, band.numVerts);
  DuStripifier s(&t);
  s.ClearFlags(0);
  s.Stripify(0);
  CheckStrips(t, s, 512, 0);
  int longest = 0;
  for (DuFace* f = t.faceList; f; f = f->next)
    if (s.IsHead(f)) longest = std::max(longest, s.GetLength(f));
  EXPECT_EQ(longest, 512);
  s.ClearFlags(0);
  s.Stripify(7);
  CheckStrips(t, s, 7, 0);
}

TEST(Strips, SkippedFacesAndTrials) {
  DuTriang t;
  test::TestMesh const g = test::Grid(4, 4);
  test::LinkTriples(t, g.tris, g.numVerts);
  int n = 0;
  for (DuFace* f = t.faceList; f; f = f->next)
    if (++n % 5 == 0) f->flags |= kDuHidden;
  DuStripifier s(&t);
  s.ClearFlags(0);
  // A trial leaves no bit behind.
  int len = 0;
  DuFace* start = t.faceList->next;
  s.RunStrip(DuEFace(start, 1), s.usedMask | DuStripifier::kSkipBits, len, 512, true);
  EXPECT_GE(len, 1);
  uint32_t const bits = (15u << s.bitIndex) | s.usedMask;
  for (DuFace* f = t.faceList; f; f = f->next) EXPECT_EQ(f->flags & bits, 0u);
  s.Stripify(0);
  CheckStrips(t, s, 512, kDuHidden);
}

TEST(Strips, AttributeBordersEndStrips) {
  struct Row {
    char const* name;
    void (*decorate)(DuTrans&);
  } const rows[] = {
      {"parts",
       [](DuTrans& m) {
         m.AddPart();
         for (int i = 0; i < m.partIds.count; ++i) m.partIds.data[i] = (i / 4) % 2;
       }},
      {"smoothing ids",
       [](DuTrans& m) {
         m.smoothIds.SetSize(FacePropSpan(m));
         for (int i = 0; i < m.smoothIds.count; ++i) m.smoothIds.data[i] = 1 + (i / 4) % 2;
       }},
      {"normal triples",
       [](DuTrans& m) {
         m.normIdx.SetSize(FacePropSpan(m));
         for (int i = 0; i < m.normIdx.count; ++i) m.normIdx.data[i] = IVector(i / 4, i / 4, i / 4);
       }},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = MakeDuTrans(test::Grid(4, 2), false);
    r.decorate(*m);
    // With the attribute tests no strip crosses a group border.
    DuStripifier with(m.get());
    with.ClearFlags(1);
    with.Stripify(0);
    CheckStrips(*m, with, 512, 0);
    std::vector<DuFace*> byIndex(static_cast<size_t>(FacePropSpan(*m)));
    for (DuFace* f = m->faceList; f; f = f->next) byIndex[static_cast<size_t>(f->index)] = f;
    int longest = 0;
    for (DuFace* f = m->faceList; f; f = f->next) {
      if (!with.IsHead(f)) continue;
      longest = std::max(longest, with.GetLength(f));
      int const group = f->index / 4;
      for (DuFace* g = f; with.OutCorner(g) != 3;) {
        g = g->neigh[with.OutCorner(g)].Face();
        EXPECT_EQ(g->index / 4, group);
      }
    }
    EXPECT_LE(longest, 4);
  }
  // Without a mesh object the same faces may share a strip.
  auto m = MakeDuTrans(test::Grid(4, 2), false);
  rows[0].decorate(*m);
  DuStripifier plain(static_cast<DuTriang*>(m.get()));
  plain.ClearFlags(1);
  plain.Stripify(0);
  int longest = 0;
  for (DuFace* f = m->faceList; f; f = f->next)
    if (plain.IsHead(f)) longest = std::max(longest, plain.GetLength(f));
  EXPECT_GT(longest, 4);
}

TEST(Strips, AuxiliaryVerticesByLinkForm) {
  // A fan whose centre has a negative index: left out in the manifold form only.
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring ? "ring form" : "manifold form");
    DuTrans m;
    test::TestMesh const fan = test::ClosedFan(6);
    test::LinkTriples(m, fan.tris, fan.numVerts);
    if (ring) test::CloseBorderFans(m);
    m.umfMode = ring;
    for (DuVert* v = m.vertList; v; v = v->next)
      if (v->index == 0) v->index = -1;
    DuStripIterator it = m.GetStripIterator();
    int heads = 0;
    for (DuFace* f = m.faceList; f; f = f->next) heads += it.IsHead(f) ? 1 : 0;
    EXPECT_EQ(heads > 0, ring);
    EXPECT_TRUE(m.stripsValid);
    if (ring) CheckStrips(m, *m.stripifier, 512, 0);
  }
}

TEST(Strips, LayerBuildsOnDemandAndFreesItsBits) {
  auto m = MakeDuTrans(test::Icosphere(2), false);
  uint32_t const before = m->faceFlags.used;
  m->ComputeStrips();
  ASSERT_NE(m->stripifier, nullptr);
  EXPECT_NE(m->stripifier->meshObject, nullptr);  // the mesh object's testing form
  EXPECT_NE(m->faceFlags.used, before);
  CheckStrips(*m, *m->stripifier, 512, 0);
  m->DeleteStrips();
  EXPECT_EQ(m->stripifier, nullptr);
  EXPECT_EQ(m->faceFlags.used, before);
  for (DuFace* f = m->faceList; f; f = f->next) EXPECT_EQ(f->flags, 0u);
}

TEST(Strips, NoFreeFlagBitsIsAnError) {
  DuTriang t;
  test::LinkTriples(t, test::Grid(1, 1).tris, 4);
  std::vector<int> taken;
  try {
    for (;;) taken.push_back(t.AllocFaceFlag(1));
  } catch (ErrorX const&) {
  }
  t.FreeFaceFlag(taken.back(), 0, false);  // one bit free: not enough
  uint32_t const used = t.faceFlags.used;
  EXPECT_THROW(DuStripifier s(&t), ErrorX);
  EXPECT_EQ(t.faceFlags.used, used);  // nothing was kept
  ObjStrips layer;
  layer.stripMesh = &t;
  EXPECT_THROW(layer.ComputeStrips(), ErrorX);
  EXPECT_FALSE(layer.stripsValid);
}

}  // namespace
}  // namespace orv
