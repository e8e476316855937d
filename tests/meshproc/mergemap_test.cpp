// The merge map: meshes cut into pieces and welded or stitched back to the original topology,
// T-junction splits, cracks, cancelled stitches that restore every record and array, scale
// independence, and the meshes it leaves alone.
#include <orv/meshproc/mergemap.h>

#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/spotedit.h>
#include <orv/meshproc/holes.h>

#include "support/dutrans_support.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace orv {
namespace {

using test::Form;
using test::TestMesh;

struct MapDeleter {
  void operator()(DuMergeMap* m) const { delete m; }
};
using MapPtr = std::unique_ptr<DuMergeMap, MapDeleter>;

// The mesh cut into pieces: every vertex gets one copy per piece that uses it (copies at the same
// point), so the pieces share no vertex record.
TestMesh Cut(TestMesh const& m, std::function<int(int face)> const& pieceOf) {
  TestMesh out;
  out.name = m.name + " in pieces";
  std::map<std::pair<int, int>, int> copyOf;
  for (size_t f = 0; f < m.tris.size(); ++f) {
    int const piece = pieceOf(static_cast<int>(f));
    IVector const& t = m.tris[f];
    int v[3] = {t.a, t.b, t.c};
    for (int& i : v) {
      auto it = copyOf.find({piece, i});
      if (it == copyOf.end()) {
        it = copyOf.emplace(std::make_pair(piece, i), static_cast<int>(out.points.size())).first;
        out.points.push_back(m.points[size_t(i)]);
      }
      i = it->second;
    }
    out.tris.push_back(IVector(v[0], v[1], v[2]));
  }
  out.numVerts = static_cast<int>(out.points.size());
  return out;
}

// The faces of a mesh as triples of positions, each rotated to start at its smallest position.
using FaceKey = std::array<std::array<float, 3>, 3>;
std::multiset<FaceKey> FacePositions(DuTrans const& m) {
  std::multiset<FaceKey> out;
  for (DuFace const* f = m.faceList; f; f = f->next) {
    FaceKey k;
    for (int c = 0; c < 3; ++c) {
      FVector const& p = m.coords.data[f->vert[c]->index];
      k[size_t(c)] = {p.x, p.y, p.z};
    }
    size_t const lo = size_t(std::min_element(k.begin(), k.end()) - k.begin());
    std::rotate(k.begin(), k.begin() + long(lo), k.end());
    out.insert(k);
  }
  return out;
}

std::multiset<FaceKey> FacePositions(TestMesh const& m) {
  return FacePositions(*test::MakeDuTrans(m));
}

int Loops(DuTriang* t) {
  DelPtrAry<TAry<DuEFace>> loops;
  FindEdges(t, loops);
  return loops.count;
}

int ListedVerts(DuTriang const& t) {
  int n = 0;
  for (DuVert const* v = t.vertList; v; v = v->next) ++n;
  return n;
}

// The pieces of the test meshes. Stitching pairs border vertices one to one, so it can close
// only cuts where two pieces meet at each point (bands, a slit); welding maps every copy of a
// point onto one, so it also closes cuts where three or more pieces meet (blocks, octants).
struct CutCase {
  char const* name;
  TestMesh whole;
  TestMesh pieces;
  bool stitchable;
};

std::vector<CutCase> CutCases() {
  std::vector<CutCase> cases;
  TestMesh const grid = test::Grid(6, 6);
  cases.push_back({"grid in 3 bands", grid, Cut(grid, [](int f) { return f / 24; }), true});
  for (int k : {2, 3}) {
    int const block = 6 / k;
    cases.push_back({k == 2 ? "grid in 4 blocks" : "grid in 9 blocks", grid,
                     Cut(grid,
                         [=](int f) {
                           int const q = f / 2;
                           return (q % 6) / block + k * ((q / 6) / block);
                         }),
                     false});
  }
  TestMesh const sphere = test::Icosphere(3);
  auto centre = [&](int f) {
    IVector const& t = sphere.tris[size_t(f)];
    return sphere.points[size_t(t.a)] + sphere.points[size_t(t.b)] + sphere.points[size_t(t.c)];
  };
  cases.push_back({"sphere in 3 bands", sphere,
                   Cut(sphere,
                       [&](int f) {
                         float const z = centre(f).z;
                         return (z > -1.0f) + (z > 1.0f);
                       }),
                   true});
  cases.push_back({"sphere in 8 octants", sphere,
                   Cut(sphere,
                       [&](int f) {
                         FVector const c = centre(f);
                         return (c.x > 0) + 2 * (c.y > 0) + 4 * (c.z > 0);
                       }),
                   false});
  // A slit from the lower border up the line x = 3 to (3, 3): the faces right of it take copies
  // of the slit's vertices below y = 3. The slit's two sides lie on one border.
  TestMesh slit = grid;
  slit.name = "grid with a slit";
  std::map<int, int> copy;
  for (size_t f = 0; f < grid.tris.size(); ++f) {
    int const q = static_cast<int>(f / 2);
    if (q % 6 < 3 || q / 6 >= 3) continue;
    for (int c = 0; c < 3; ++c) {
      int& v = slit.tris[f][c];
      if (v % 7 != 3 || v / 7 >= 3) continue;
      if (!copy.count(v)) {
        copy[v] = slit.numVerts++;
        slit.points.push_back(grid.points[size_t(v)]);
      }
      v = copy[v];
    }
  }
  cases.push_back({"grid with a slit", grid, slit, true});
  return cases;
}

TEST(MergeMapTest, PiecesAreStitchedAndWeldedBackToTheOriginal) {
  for (bool stitch : {true, false}) {
    for (CutCase& c : CutCases()) {
      if (stitch && !c.stitchable) continue;
      SCOPED_TRACE(::testing::Message() << c.name << (stitch ? ", stitched" : ", welded"));
      auto m = test::MakeDuTrans(c.pieces);
      int const extra = c.pieces.numVerts - c.whole.numVerts;
      ASSERT_GT(extra, 0);
      MapPtr map(CreateMergeMap(m.get()));
      ASSERT_TRUE(map);
      int const found = map->FindMerges(0.01f, false, stitch);
      EXPECT_EQ(found, extra);
      map->MoveMerged();
      EXPECT_EQ(ListedVerts(*m), c.whole.numVerts);
      EXPECT_EQ(m->coords.count, c.whole.numVerts) << "compacted";
      EXPECT_EQ(m->nFaces, static_cast<int>(c.whole.tris.size()));
      EXPECT_EQ(FacePositions(*m), FacePositions(c.whole));
      EXPECT_TRUE(test::IsSound(*m, Form::kRing));
      auto whole = test::MakeDuTrans(c.whole);
      EXPECT_EQ(Loops(m.get()), Loops(whole.get()));
      // Nothing is pending any more: a second application changes nothing.
      int const faces = m->nFaces;
      map->MoveMerged();
      EXPECT_EQ(m->nFaces, faces);
    }
  }
}

// Two strips facing each other along y = 0: the lower one has border vertices at x = 0, 1, 2, 3,
// the upper one at x = 0, 0.5, ..., 3. The lower edges are split at the upper vertices between
// them (T-junctions).
TestMesh FacingStrips(float gap) {
  std::vector<FVector> pts;
  std::vector<IVector> tris;
  for (int i = 0; i <= 3; ++i) pts.push_back(FVector(float(i), 0, 0));           // 0..3
  for (int i = 0; i <= 3; ++i) pts.push_back(FVector(float(i), -1, 0));          // 4..7
  for (int i = 0; i <= 6; ++i) pts.push_back(FVector(0.5f * float(i), gap, 0));  // 8..14
  for (int i = 0; i <= 6; ++i) pts.push_back(FVector(0.5f * float(i), 1, 0));    // 15..21
  for (int i = 0; i < 3; ++i) {
    tris.push_back(IVector(4 + i, 5 + i, 1 + i));
    tris.push_back(IVector(4 + i, 1 + i, 0 + i));
  }
  for (int i = 0; i < 6; ++i) {
    tris.push_back(IVector(8 + i, 9 + i, 16 + i));
    tris.push_back(IVector(8 + i, 16 + i, 15 + i));
  }
  return test::MakeMesh("facing strips", tris, pts);
}

TEST(MergeMapTest, TJunctionsAreSplitAndCancelledAgain) {
  auto m = test::MakeDuTrans(FacingStrips(0.0f));
  UpdateEdgeFlags(m.get());  // a search sets the edge flag on the border vertices
  test::Snapshot const records(*m);
  test::PropSnapshot const props(*m);
  int const verts = m->nVerts, faces = m->nFaces;
  MapPtr map(CreateMergeMap(m.get()));
  // 4 pairs of coincident vertices and 3 split vertices paired with the upper ones between.
  EXPECT_EQ(map->FindMerges(0.01f, false, true), 7);
  EXPECT_EQ(m->nVerts, verts + 3);
  EXPECT_EQ(m->nFaces, faces + 3);
  int merged = 0;
  for (DuVert* v = m->vertList; v; v = v->next)
    if (map->IsMergedVert(v)) {
      ++merged;
      FVector const& p = m->coords.data[v->index];
      EXPECT_EQ(p.y, 0.0f);
      EXPECT_EQ(p.x - std::floor(p.x), 0.5f);
    }
  EXPECT_EQ(merged, 3);
  EXPECT_TRUE(test::IsSound(*m, Form::kRing));
  EXPECT_EQ(map->CancelMerges(), 3);
  EXPECT_EQ(test::Snapshot(*m), records);
  EXPECT_EQ(test::PropSnapshot(*m), props);
  EXPECT_EQ(map->CancelMerges(), 0);

  // Found again and applied: one strip of 18 faces, the seam closed.
  EXPECT_EQ(map->FindMerges(0.01f, false, true), 7);
  map->MoveMerged();
  EXPECT_EQ(m->nFaces, faces + 3);
  EXPECT_EQ(ListedVerts(*m), verts - 4);
  EXPECT_EQ(Loops(m.get()), 1);
  EXPECT_TRUE(test::IsSound(*m, Form::kRing));
  for (DuVert* v = m->vertList; v; v = v->next) EXPECT_FALSE(map->IsMergedVert(v));
}

TEST(MergeMapTest, CancellingRestoresTextureCoordinateTriples) {
  auto m = test::MakeDuTrans(FacingStrips(0.0f));
  UpdateEdgeFlags(m.get());
  int const faces = m->nFaces;
  m->tcIdx.SetSize(faces);
  for (int i = 0; i < faces; ++i) m->tcIdx.data[i] = IVector(3 * i, 3 * i + 1, 3 * i + 2);
  for (int i = 0; i < 3 * faces; ++i) m->tcs.Add(FPoint(float(i), 0));
  m->parts.data[0].SetTexture(new TxtInfo());
  test::PropSnapshot const props(*m);
  test::Snapshot const records(*m);
  MapPtr map(CreateMergeMap(m.get()));
  EXPECT_EQ(map->FindMerges(0.01f, false, true), 7);
  EXPECT_GT(m->tcs.count, 3 * faces);
  EXPECT_EQ(map->CancelMerges(), 3);
  EXPECT_EQ(test::PropSnapshot(*m), props);
  EXPECT_EQ(test::Snapshot(*m), records);
}

// A pair that joins two pieces comes first unless a pair on one piece is more than sqrt(50)
// (about 7.07) times closer: V lies 1 from W1 (another piece) and r from W2 (its own triangle).
TEST(MergeMapTest, PairsAcrossPiecesComeFirst) {
  struct Case {
    float r;
    int partner;  // vertex index V is paired with
  };
  for (Case c : {Case{0.3f, 3}, Case{0.15f, 3}, Case{0.13f, 1}, Case{0.1f, 1}}) {
    SCOPED_TRACE(c.r);
    TestMesh two =
        test::MakeMesh("two triangles", {{0, 1, 2}, {3, 4, 5}},
                       {{0, 0, 0}, {-c.r, 0, 0}, {-0.05f, 5, 0}, {1, 0, 0}, {1, -5, 0}, {6, 0, 0}});
    auto m = test::MakeDuTrans(two);
    MapPtr map(CreateMergeMap(m.get()));
    EXPECT_GE(map->FindMerges(1.05f, false, true), 1);
    PtrTAry<DuVert>& vm = map->GetVertMap();
    DuVert* partner = nullptr;
    for (DuVert* v = m->vertList; v; v = v->next) {
      if (v->index == 0 && vm.data[0] != v) partner = vm.data[0];
      if (v->index != 0 && vm.data[v->index] && vm.data[v->index]->index == 0) partner = v;
    }
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->index, c.partner);
  }
}

TEST(MergeMapTest, PairsMeetAtTheirMidpoint) {
  auto m = test::MakeDuTrans(FacingStrips(0.002f));
  MapPtr map(CreateMergeMap(m.get()));
  EXPECT_EQ(map->FindMerges(0.01f, false, true), 7);
  map->MoveMerged();
  std::set<float> seam;
  for (DuVert* v = m->vertList; v; v = v->next) {
    FVector const& p = m->coords.data[v->index];
    if (p.y > -0.5f && p.y < 0.5f) seam.insert(p.y);
  }
  // Coincident pairs and split vertices alike move halfway across the gap.
  EXPECT_EQ(seam, std::set<float>{0.001f});
}

TEST(MergeMapTest, DeletingTheMapCancelsAPendingStitch) {
  auto m = test::MakeDuTrans(FacingStrips(0.0f));
  UpdateEdgeFlags(m.get());
  test::Snapshot const records(*m);
  {
    MapPtr map(CreateMergeMap(m.get()));
    EXPECT_GT(map->FindMerges(0.01f, false, true), 0);
    // A new search cancels the pending one first.
    EXPECT_GT(map->FindMerges(0.01f, false, true), 0);
  }
  EXPECT_EQ(test::Snapshot(*m), records);
  EXPECT_EQ(m->vertFlags.used, 0xFF000007u);
}

TEST(MergeMapTest, WeldMapsOntoTheFirstBorderVertex) {
  auto m = test::MakeDuTrans(FacingStrips(0.0f));
  MapPtr map(CreateMergeMap(m.get()));
  EXPECT_EQ(map->FindMerges(0.01f, false, false), 4);
  PtrTAry<DuVert>& vm = map->GetVertMap();
  ASSERT_EQ(vm.count, m->coords.count);
  int nulls = 0;
  for (DuVert* v = m->vertList; v; v = v->next) {
    DuVert* const t = vm.data[v->index];
    if (!t) {
      ++nulls;
      continue;
    }
    if (t == v) continue;
    EXPECT_EQ(m->coords.data[t->index], m->coords.data[v->index]);
    EXPECT_EQ(vm.data[t->index], nullptr) << "the target is a representative";
  }
  // Every border vertex that matched nothing earlier represents itself.
  EXPECT_EQ(nulls, 8 + 14 - 4);
  EXPECT_EQ(map->CancelMerges(), 0);
}

TEST(MergeMapTest, NothingToFind) {
  struct Case {
    char const* name;
    std::unique_ptr<DuTrans> mesh;
  };
  std::vector<Case> cases;
  cases.push_back({"closed", test::MakeDuTrans(test::Icosphere(2))});
  cases.push_back({"manifold form", test::MakeDuTrans(FacingStrips(0.0f), false)});
  cases.push_back({"empty", std::make_unique<DuTrans>()});
  cases.push_back({"far apart", test::MakeDuTrans(FacingStrips(0.5f))});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapPtr map(CreateMergeMap(c.mesh.get()));
    UpdateEdgeFlags(c.mesh.get());
    test::Snapshot const before(*c.mesh);
    EXPECT_EQ(map->FindMerges(0.01f, false, true), 0);
    map->MoveMerged();  // nothing pending
    EXPECT_EQ(test::Snapshot(*c.mesh), before);
    // A weld result is pending even when empty: applying it rebuilds the links and compacts,
    // leaving the same surface.
    auto const faces = FacePositions(*c.mesh);
    EXPECT_EQ(map->FindMerges(0.01f, false, false), 0);
    map->MoveMerged();
    EXPECT_EQ(FacePositions(*c.mesh), faces);
    if (c.mesh->umfMode) {
      EXPECT_TRUE(test::IsSound(*c.mesh, Form::kRing));
    }
  }
}

// The same scene scaled by 1000 (a relative tolerance) gives the same result: cells follow the
// box, whatever its size.
TEST(MergeMapTest, ScaleDoesNotMatter) {
  for (float scale : {1.0f, 1000.0f, 1e6f}) {
    SCOPED_TRACE(scale);
    TestMesh g = CutCases()[0].pieces;
    for (FVector& p : g.points) p = p * scale;
    auto m = test::MakeDuTrans(g);
    MapPtr map(CreateMergeMap(m.get()));
    EXPECT_EQ(map->FindMerges(0.001f, true, true), g.numVerts - 49);
    map->MoveMerged();
    EXPECT_EQ(ListedVerts(*m), 49);
    EXPECT_EQ(Loops(m.get()), 1);
  }
}

TEST(MergeMapTest, StuffingIsRemovedFirst) {
  // Two pieces with their holes stuffed in the manifold form, then in the ring form again.
  auto m = test::MakeDuTrans(FacingStrips(0.0f), false);
  StuffHoles(m.get());
  m->MakeUMF();
  MapPtr map(CreateMergeMap(m.get()));
  for (DuFace* f = m->faceList; f; f = f->next) EXPECT_FALSE(f->flags & kDuHidden);
  EXPECT_EQ(map->FindMerges(0.01f, false, true), 7);
}

}  // namespace
}  // namespace orv
