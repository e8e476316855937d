#include <orv/mesh/strips.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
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
#include <random>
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

// The greedy search written with the stripifier's own runs: each free face of the list, in list
// order, tried from corners 0, 1 and 2 (a later corner only while the best is below the
// maximum), then the longest committed, ties to the lower corner.
void GreedyByRuns(DuTriang& mesh, DuStripifier& s, int maxLen) {
  if (maxLen <= 0) maxLen = s.maxLength;
  uint32_t const skip = s.usedMask | DuStripifier::kSkipBits;
  for (DuFace* f = mesh.faceList; f; f = f->next) {
    if (f->flags & skip) continue;
    int len[3] = {0, 0, 0};
    s.RunStrip(DuEFace(f, 0), skip, len[0], maxLen, true);
    int best = 0;
    if (len[0] < maxLen) {
      s.RunStrip(DuEFace(f, 1), skip, len[1], maxLen, true);
      if (len[1] > len[0]) best = 1;
      if (len[1] < maxLen) {
        s.RunStrip(DuEFace(f, 2), skip, len[2], maxLen, true);
        if (len[2] > len[best]) best = 2;
      }
    }
    int n = 0;
    s.RunStrip(DuEFace(f, best), skip, n, maxLen, false);
  }
}

// The strip bits of s on every face of the list, in list order.
std::vector<uint32_t> StripBits(DuTriang& mesh, DuStripifier const& s) {
  uint32_t const bits = (15u << s.bitIndex) | s.usedMask;
  std::vector<uint32_t> v;
  for (DuFace* f = mesh.faceList; f; f = f->next) v.push_back(f->flags & bits);
  return v;
}

// A torus of n x m quads, each cut into two faces: strips that run around it come back to
// their own start.
test::TestMesh Torus(int n, int m) {
  std::vector<IVector> tris;
  auto at = [&](int i, int j) { return (i % n) * m + j % m; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      tris.push_back(IVector(at(i, j), at(i + 1, j), at(i + 1, j + 1)));
      tris.push_back(IVector(at(i, j), at(i + 1, j + 1), at(i, j + 1)));
    }
  test::TestMesh t;
  t.name = "torus";
  t.tris = tris;
  t.numVerts = n * m;
  return t;
}

// The faces of m in a shuffled order, each with its corners turned by a random step.
test::TestMesh Shuffled(test::TestMesh m, unsigned seed) {
  std::mt19937 rng(seed);
  for (size_t i = m.tris.size(); i > 1; --i) std::swap(m.tris[i - 1], m.tris[rng() % i]);
  for (IVector& t : m.tris)
    for (unsigned r = rng() % 3; r > 0; --r) t = IVector(t.b, t.c, t.a);
  m.name += ", shuffled";
  return m;
}

TEST(Strips, StripifyIsTheGreedyOfSingleRuns) {
  std::vector<test::TestMesh> meshes = test::ManifoldMeshes();
  for (test::TestMesh const& m :
       {test::Icosphere(8), test::Grid(14, 9), Torus(40, 3), Torus(5, 60), test::Strip(300)}) {
    meshes.push_back(m);
    meshes.push_back(Shuffled(m, 7));
  }
  for (test::TestMesh const& m : meshes) {
    for (bool hide : {false, true}) {
      DuTriang t;
      test::LinkTriples(t, m.tris, m.numVerts);
      int n = 0;
      if (hide)
        for (DuFace* f = t.faceList; f; f = f->next)
          if (++n % 7 == 0) f->flags |= kDuHidden;
      DuStripifier s(&t);
      for (int maxLen : {1, 2, 3, 6, 0, 1 << 30}) {
        SCOPED_TRACE(m.name + (hide ? ", faces hidden" : "") + ", maximum " +
                     std::to_string(maxLen));
        s.ClearFlags(0);
        s.Stripify(maxLen);
        std::vector<uint32_t> const got = StripBits(t, s);
        s.ClearFlags(0);
        GreedyByRuns(t, s, maxLen);
        EXPECT_EQ(got, StripBits(t, s));
      }
    }
  }
}

TEST(Strips, StripifyWithAttributesIsTheGreedyOfSingleRuns) {
  auto m = MakeDuTrans(Shuffled(test::Icosphere(7), 3), false);
  std::mt19937 rng(11);
  m->AddPart();
  m->AddPart();
  for (int i = 0; i < m->partIds.count; ++i) m->partIds.data[i] = rng() % 9 == 0 ? 1 : 0;
  m->smoothIds.SetSize(FacePropSpan(*m));
  for (int i = 0; i < m->smoothIds.count; ++i) m->smoothIds.data[i] = rng() % 11 == 0 ? 2 : 1;
  m->normIdx.SetSize(FacePropSpan(*m));
  for (DuFace* f = m->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      m->normIdx.data[f->index][k] = f->vert[k]->index * (rng() % 13 == 0 ? -1 : 1);
  DuStripifier s(m.get());
  for (int maxLen : {2, 5, 0, 1 << 30}) {
    SCOPED_TRACE(maxLen);
    s.ClearFlags(1);
    s.Stripify(maxLen);
    CheckStrips(*m, s, maxLen > 0 ? maxLen : 512, 0);
    std::vector<uint32_t> const got = StripBits(*m, s);
    s.ClearFlags(1);
    GreedyByRuns(*m, s, maxLen);
    EXPECT_EQ(got, StripBits(*m, s));
  }
}

TEST(Strips, AllocationFailuresAndStaleBitsLeaveTheStripsUnchanged) {
  DuTriang t;
  test::LinkTriples(t, Shuffled(test::Icosphere(6), 5).tris, test::Icosphere(6).numVerts);
  DuStripifier s(&t);
  s.ClearFlags(0);
  GreedyByRuns(t, s, 1 << 30);
  std::vector<uint32_t> const want = StripBits(t, s);
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    memtest::MemoryHooksGuard guard;
    s.ClearFlags(0);
    memtest::FailNthAllocation(n);
    s.Stripify(1 << 30);
    memtest::FailNthAllocation(0);
    EXPECT_EQ(StripBits(t, s), want);
  }
  // Strip fields left set on free faces (by an earlier owner of the bits) are not read.
  s.ClearFlags(0);
  int n = 0;
  for (DuFace* f = t.faceList; f; f = f->next) f->flags |= (++n % 8) << s.bitIndex;
  s.Stripify(1 << 30);
  EXPECT_EQ(StripBits(t, s), want);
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
