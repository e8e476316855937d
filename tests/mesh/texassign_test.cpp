/*
 * Checks how texture coordinates follow the parts of a mesh when parts gain, swap or lose textures
 * or faces move between parts. The tests build small grids, record what each corner shows, run one
 * operation, and compare the result with the record and with the rule that an index serves one
 * part only. Coordinates come in two forms, which CornerUV hides: with tcIdx empty a corner uses
 * its vertex index into tcs, otherwise its face's triple. Further tests cover the search for
 * similar images, face groups by part, and wedges, the runs of corners with one normal index. The
 * last test sweeps part counts, coordinate forms and texture masks.
 */
#include <orv/mesh/texassign.h>

#include <orv/core/errorx.h>
#include <orv/imaging/envmaps.h>
#include <orv/imaging/snap.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace orv {
namespace {

using test::MakeDuTrans;
using test::PropSnapshot;

// A mapping that projects a point to (x / 2, y) through the library's body of ComputeTxtCoords
// and counts its calls; perVertex makes it answer PerVertexMappingIID.
class ProjectXY : public IProjMapping {
 public:
  bool perVertex;
  // Not owned. Clones share the counter, so a call made through a copy counts too; null switches
  // counting off.
  int* calls;
  ProjectXY(bool pv, int* c) : perVertex(pv), calls(c) {}
  // Compares the identifier byte by byte. A plain mapping answers null to everything, a per-vertex
  // one answers itself for that single identifier.
  void* CastTo(_GUID const& iid) override {
    return perVertex && std::memcmp(&iid, &PerVertexMappingIID, sizeof iid) == 0 ? this : nullptr;
  }
  void Clone(IProjMapping** out) const override { *out = new ProjectXY(perVertex, calls); }
  // Answers false even for the object itself, so no two of these mappings can pass as
  // interchangeable.
  bool IsEqual(IProjMapping const*) const override { return false; }
  // The qualified base call is needed: an unqualified one would dispatch back here and recurse
  // without end.
  void ComputeTxtCoords(DuTrans* mesh, int part, bitptr* done) override {
    if (calls) ++*calls;
    IProjMapping::ComputeTxtCoords(mesh, part, done);
  }
  float ApplyXForm(CTransform const&) override { return 0; }
  float Rescale(IPoint const&, IPoint const&) override { return 0; }
  IPoint GetSize() const override { return IPoint(0, 0); }
  void AddMemUsage(double&, double&, double&) const override {}
  // Drops z, so (2, 1, z) gives (1, 1). Halving 0, 1 and 2 is exact in floating point, which lets
  // the tests compare coordinates with plain equality.
  FPoint Project(FVector const& p) const override { return FPoint(p.x * 0.5f, p.y); }
};

refptr<TxtInfo> NewTexture() { return refptr<TxtInfo>(new TxtInfo()); }

// A 2 x 1 grid (vertices x 0..2, y 0..1; four faces), the right quad in part 1: vertices 1 and 4
// lie on the border of the parts. sparse gives the faces the indices 3i + 2 (arrays sized by the
// index span, gaps included); perVertexUV gives every vertex the coordinate (x / 2, y).
std::unique_ptr<DuTrans> TwoParts(bool sparse, bool perVertexUV) {
  auto m = MakeDuTrans(test::Grid(2, 1), false);
  // Renumbering comes before any per-face array is filled, since those arrays are addressed by
  // face index. The four faces 0 to 3 become 2, 5, 8 and 11, so an array needs at least 12 entries
  // for 4 faces.
  if (sparse)
    for (DuFace* f = m->faceList; f; f = f->next) f->index = 3 * f->index + 2;
  m->AddPart();
  for (DuFace* f = m->faceList; f; f = f->next) {
    // The x of the face's centroid decides the side. Triangles of the left quad give 1/3 or 2/3,
    // those of the right quad 4/3 or 5/3, so the test against 1 meets no tie.
    float const cx = (m->coords.data[f->vert[0]->index].x + m->coords.data[f->vert[1]->index].x +
                      m->coords.data[f->vert[2]->index].x) /
                     3;
    if (cx > 1) m->partIds.data[f->index] = 1;
  }
  // Coordinates are added in vertex order and tcIdx stays empty, so the vertex index doubles as
  // the coordinate index.
  if (perVertexUV)
    for (FVector const& p : m->coords) m->tcs.Add(FPoint(p.x * 0.5f, p.y));
  return m;
}

// The coordinate a corner shows (none for an index outside tcs).
std::optional<FPoint> CornerUV(DuTrans const& m, DuFace const* f, int k) {
  // An index of -1 and one past the end both read as no coordinate: with one entry in tcs, the
  // triple (0, -1, 7) shows a value at its first corner only.
  int const t = m.tcIdx.count ? m.tcIdx.data[f->index][k] : f->vert[k]->index;
  if (t < 0 || t >= m.tcs.count) return std::nullopt;
  return m.tcs.data[t];
}

// Corner coordinates by (face index, corner).
using UVMap = std::map<std::pair<int, int>, std::optional<FPoint>>;
// The key is the face index and corner, not the coordinate index, so a snapshot stays comparable
// after an operation renumbers tcs or changes from the per-vertex form to triples. Face indices
// must not change in between.
UVMap SeenUVs(DuTrans const& m) {
  UVMap out;
  for (DuFace const* f = m.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) out[{f->index, k}] = CornerUV(m, f, k);
  return out;
}

// A face whose part id lies outside the part list counts as untextured.
bool IsTextured(DuTrans const& m, DuFace const* f) {
  int const p = m.GetFacePart(f);
  return p >= 0 && p < m.parts.count && m.parts.data[p].texture;
}

// The per-part rule with index triples: untextured faces hold (-1, -1, -1), textured corners
// valid indices, and no index is shared by two (vertex, part) pairs.
::testing::AssertionResult PerPartRule(DuTrans const& m) {
  // Coordinates still held per vertex fail here, so a pass also proves that the mesh was converted
  // to triples.
  if (m.tcIdx.count == 0) return ::testing::AssertionFailure() << "no index triples";
  // Maps a coordinate index to the first (vertex, part) pair that uses it. One pair may own
  // several indices; the reverse is what fails.
  std::map<int, std::pair<int, int>> owner;
  for (DuFace const* f = m.faceList; f; f = f->next) {
    IVector const t = m.tcIdx.data[f->index];
    if (!IsTextured(m, f)) {
      if (t != IVector(-1, -1, -1))
        return ::testing::AssertionFailure() << "untextured face " << f->index << " has a triple";
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      if (t[k] < 0 || t[k] >= m.tcs.count)
        return ::testing::AssertionFailure() << "face " << f->index << " corner " << k;
      std::pair<int, int> const vp(f->vert[k]->index, m.GetFacePart(f));
      // emplace leaves an existing entry alone, so it->second is the first owner. If index 3
      // serves vertex 1 in part 0 and then vertex 1 in part 1, the pairs differ and the rule is
      // broken.
      auto [it, isNew] = owner.emplace(t[k], vp);
      if (!isNew && it->second != vp)
        return ::testing::AssertionFailure() << "index " << t[k] << " shared";
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- AssignTexture.

TEST(AssignTexture, FirstTextureGivesEachVertexOfThePartOneCoordinate) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse face indices" : "dense face indices");
    auto m = TwoParts(sparse, false);
    refptr<TxtInfo> tex = NewTexture();
    AssignTexture(m.get(), 1, tex);
    EXPECT_EQ(m->parts.data[1].texture, tex.Get());
    EXPECT_EQ(m->tcIdx.count, FacePropSpan(*m));
    EXPECT_TRUE(PerPartRule(*m));
    std::map<int, std::set<int>> byVertex;  // the indices each vertex's corners of part 1 use
    for (DuFace const* f = m->faceList; f; f = f->next) {
      if (m->GetFacePart(f) != 1) continue;
      for (int k = 0; k < 3; ++k) byVertex[f->vert[k]->index].insert(m->tcIdx.data[f->index][k]);
    }
    EXPECT_EQ(byVertex.size(), 4u);  // vertices 1, 2, 4, 5
    for (auto const& [v, set] : byVertex) EXPECT_EQ(set.size(), 1u) << "vertex " << v;
    // Four, not six: part 0 has no texture and so contributes nothing, and vertices 1 and 4 count
    // for part 1 alone. The mesh had no coordinates to carry over, hence the zeros.
    ASSERT_EQ(m->tcs.count, 4);
    for (FPoint const& p : m->tcs) EXPECT_EQ(p, FPoint(0, 0));
  }
}

TEST(AssignTexture, KeepsPerVertexCoordinatesOfThePart) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse face indices" : "dense face indices");
    auto m = TwoParts(sparse, true);
    // Taken while coordinates are per vertex and compared later with triples in place.
    UVMap const before = SeenUVs(*m);
    AssignTexture(m.get(), 0, NewTexture());
    EXPECT_TRUE(PerPartRule(*m));
    for (DuFace const* f = m->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        if (m->GetFacePart(f) == 0) {
          EXPECT_EQ(CornerUV(*m, f, k), before.at({f->index, k}));
        } else {
          // These corners showed a per-vertex coordinate before. Texturing part 0 moves the mesh
          // to triples, and the untextured part's faces get -1.
          EXPECT_FALSE(CornerUV(*m, f, k).has_value());
        }
      }
    // Part 1 textured next: its faces held no coordinates (untextured), so they get (0, 0), one
    // per vertex of the part; part 0 keeps its values.
    AssignTexture(m.get(), 1, NewTexture());
    EXPECT_TRUE(PerPartRule(*m));
    EXPECT_TRUE(AreTcIdxPerPart(m.get()));
    for (DuFace const* f = m->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(CornerUV(*m, f, k),
                  m->GetFacePart(f) == 0 ? before.at({f->index, k}) : FPoint(0, 0));
  }
}

TEST(AssignTexture, ReplacingATextureChangesNothingElse) {
  auto m = TwoParts(false, true);
  AssignTexture(m.get(), 0, NewTexture());
  // The first assignment converts the coordinates, so the snapshot has to follow it. The second
  // one should exchange the texture pointer only, which is checked apart from the snapshot.
  PropSnapshot const before(*m);
  refptr<TxtInfo> second = NewTexture();
  AssignTexture(m.get(), 0, second);
  EXPECT_EQ(m->parts.data[0].texture, second.Get());
  EXPECT_EQ(PropSnapshot(*m), before);
}

TEST(AssignTexture, NothingChangesWithAHistory) {
  auto m = MakeDuTrans(test::Grid(4, 4), false);
  m->AddPart();
  // Every second entry goes to part 1, so both parts have faces and a move of all faces into part
  // 1 would show up in the snapshot.
  for (int i = 0; i < m->partIds.count; i += 2) m->partIds.data[i] = 1;
  // Without a removal there would be no history to block the calls, and the checks below would
  // prove nothing.
  ASSERT_GT(test::CoarsenWithHistory(*m, 3), 0);
  refptr<TxtInfo> tex = NewTexture();
  PropSnapshot const before(*m);
  AssignTexture(m.get(), 1, tex);
  AssignTextureAndRemap(m.get(), 1, tex);
  EXPECT_EQ(m->parts.data[1].texture, nullptr);
  PtrTAry<DuFace> faces;
  m->GetFaceList(faces, true);
  AssignToPartAndMap(m.get(), faces, 1);
  EXPECT_EQ(PropSnapshot(*m), before);
  // Set directly on the part, because AssignTexture declines while a history exists. RemoveTexture
  // then has a texture that it must leave in place.
  m->parts.data[1].SetTexture(tex);
  RemoveTexture(m.get(), 1);
  EXPECT_EQ(m->parts.data[1].texture, tex.Get());
}

TEST(AssignTexture, BadArgumentsDoNothing) {
  auto m = TwoParts(false, true);
  PropSnapshot const before(*m);
  AssignTexture(nullptr, 0, NewTexture());
  // The mesh has parts 0 and 1, so 2 is the first id past the end; 5 and 7 below lie further out.
  AssignTexture(m.get(), 2, NewTexture());
  AssignTexture(m.get(), -1, NewTexture());
  RemoveTexture(m.get(), 5);
  AssignToPartAndMap(m.get(), aryptr<DuFace*>(), 7);
  EXPECT_EQ(PropSnapshot(*m), before);
  EXPECT_EQ(m->parts.data[0].texture, nullptr);
}

TEST(AssignTextureAndRemap, RunsTheMappingOverThePart) {
  for (bool perVertex : {false, true}) {
    SCOPED_TRACE(perVertex ? "per-vertex mapping" : "plain mapping");
    auto m = TwoParts(true, false);
    int calls = 0;
    // The part owns the mapping from here on. It has to be in place before the texture is
    // assigned, since the remapping runs the mapping it finds on the part.
    m->parts.data[1].mapping = new ProjectXY(perVertex, &calls);
    AssignTextureAndRemap(m.get(), 1, NewTexture());
    // One call serves the whole part, not one call per face or vertex.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(PerPartRule(*m));
    for (DuFace const* f = m->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        FVector const p = m->coords.data[f->vert[k]->index];
        if (m->GetFacePart(f) == 1) {
          EXPECT_EQ(CornerUV(*m, f, k), FPoint(p.x * 0.5f, p.y));
        }
      }
    // Without a texture the mapping is not asked.
    AssignTextureAndRemap(m.get(), 1, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m->parts.data[1].mapping, nullptr);  // SetTexture(null) deleted it
  }
}

// ---- RemoveTexture.

TEST(RemoveTexture, CompactsInFirstUseOrderAndDropsTheLastTexture) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse face indices" : "dense face indices");
    auto m = TwoParts(sparse, true);
    AssignTexture(m.get(), 0, NewTexture());
    AssignTexture(m.get(), 1, NewTexture());
    UVMap const before = SeenUVs(*m);
    // Holds the coordinates of both parts; the count must drop once part 1's are gone.
    int const had = m->tcs.count;
    RemoveTexture(m.get(), 1);
    EXPECT_EQ(m->parts.data[1].texture, nullptr);
    EXPECT_TRUE(PerPartRule(*m));
    EXPECT_LT(m->tcs.count, had);
    // First-use order: the face list's textured corners meet the indices 0, 1, 2, ... in order.
    int next = 0;
    for (DuFace const* f = m->faceList; f; f = f->next) {
      if (m->GetFacePart(f) != 0) continue;
      for (int k = 0; k < 3; ++k) {
        int const t = m->tcIdx.data[f->index][k];
        // A corner may reuse an index already met or bring in the next new one, but not skip
        // ahead. Corners 0, 1, 2 and then 0, 2, 3 raise next to 3, let 0 and 2 pass, and raise it
        // to 4.
        EXPECT_LE(t, next);
        if (t == next) ++next;
        EXPECT_EQ(CornerUV(*m, f, k), before.at({f->index, k}));
      }
    }
    // next ends one past the highest index in use, so equality means that no unused coordinate
    // stayed behind.
    EXPECT_EQ(next, m->tcs.count);
    RemoveTexture(m.get(), 1);  // no texture: nothing
    // With the last texture gone both arrays are released, not merely emptied, which is why the
    // data pointers are checked as well.
    RemoveTexture(m.get(), 0);
    EXPECT_EQ(m->tcs.count, 0);
    EXPECT_EQ(m->tcs.data, nullptr);
    EXPECT_EQ(m->tcIdx.count, 0);
    EXPECT_EQ(m->tcIdx.data, nullptr);
  }
}

TEST(RemoveTexture, TexturedCornersWithoutCoordinateKeepMinusOne) {
  auto m = TwoParts(false, false);
  // SetTexture on the part changes the texture alone, which leaves room for triples made up by
  // hand; AssignTexture would build its own.
  m->parts.data[0].SetTexture(NewTexture());
  m->parts.data[1].SetTexture(NewTexture());
  m->tcs.Add(FPoint(1, 2));
  m->tcIdx.SetSize(FacePropSpan(*m));
  m->tcIdx.Fill(IVector(0, -1, 7));  // 7: outside tcs
  RemoveTexture(m.get(), 1);
  // Compaction keeps index 0, as it is the first one used, and turns the out-of-range 7 into -1
  // like the corner that had none.
  for (DuFace const* f = m->faceList; f; f = f->next)
    EXPECT_EQ(m->tcIdx.data[f->index],
              m->GetFacePart(f) == 0 ? IVector(0, -1, -1) : IVector(-1, -1, -1));
  ASSERT_EQ(m->tcs.count, 1);
  EXPECT_EQ(m->tcs.data[0], FPoint(1, 2));
}

// ---- AreTcIdxPerPart and MakeTcIdxPerPart.

TEST(AreTcIdxPerPart, Table) {
  // The setups capture nothing, so the lambdas convert to plain function pointers. Each one starts
  // from two untextured parts without coordinates.
  struct Row {
    char const* name;
    void (*setup)(DuTrans&);
    bool expected;
  } const rows[] = {
      {"no coordinates", [](DuTrans&) {}, true},
      {"one part, per vertex",
       [](DuTrans& m) {
         m.ShrinkParts();  // back to one part
         for (int v = 0; v < m.coords.count; ++v) m.tcs.Add(FPoint(0, 0));
       },
       true},
      {"two parts, per vertex",
       [](DuTrans& m) {
         // No part is textured here, yet the expected answer is false: in the per-vertex form with
         // two parts, vertices 1 and 4 serve both, and the missing textures do not excuse it.
         for (int v = 0; v < m.coords.count; ++v) m.tcs.Add(FPoint(0, 0));
       },
       false},
      {"one index in two textured parts",
       [](DuTrans& m) {
         m.parts.data[0].SetTexture(NewTexture());
         m.parts.data[1].SetTexture(NewTexture());
         m.tcs.Add(FPoint(0, 0));
         m.tcIdx.SetSize(FacePropSpan(m));
         m.tcIdx.Fill(IVector(0, 0, 0));
       },
       false},
      {"one index, one part untextured",
       [](DuTrans& m) {
         // Only part 1 is textured, so the zeros held by part 0's faces do not count as a second
         // use of index 0.
         m.parts.data[1].SetTexture(NewTexture());
         m.tcs.Add(FPoint(0, 0));
         m.tcIdx.SetSize(FacePropSpan(m));
         m.tcIdx.Fill(IVector(0, 0, 0));
       },
       true},
      {"-1 triples in textured parts",
       [](DuTrans& m) {
         m.parts.data[0].SetTexture(NewTexture());
         m.parts.data[1].SetTexture(NewTexture());
         m.tcs.Add(FPoint(0, 0));
         m.tcIdx.SetSize(FacePropSpan(m));
         // -1 stands for no coordinate, so its appearance in both parts is not sharing.
         m.tcIdx.Fill(IVector(-1, -1, -1));
       },
       true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = TwoParts(true, false);
    r.setup(*m);
    EXPECT_EQ(AreTcIdxPerPart(m.get()), r.expected);
  }
  // The cast gives the null a mesh pointer type, which selects the overload for a single mesh. No
  // mesh counts as keeping the rule.
  EXPECT_TRUE(AreTcIdxPerPart(static_cast<DuTrans*>(nullptr)));
}

TEST(AreTcIdxPerPart, ListFillsEveryAnswer) {
  auto good = TwoParts(false, false);
  auto bad = TwoParts(false, true);
  // The failing mesh stands in the middle, so a correct third answer shows that the scan goes on
  // after the first false when the caller wants results.
  DuTrans* list[] = {good.get(), bad.get(), good.get()};
  TAry<bool> results;
  results.Add(true);  // emptied first
  EXPECT_FALSE(AreTcIdxPerPart(aryptr<DuTrans*>(list, 3), &results));
  ASSERT_EQ(results.count, 3);
  EXPECT_TRUE(results.data[0]);
  EXPECT_FALSE(results.data[1]);
  EXPECT_TRUE(results.data[2]);
  // Without a results array only the combined answer is returned.
  EXPECT_FALSE(AreTcIdxPerPart(aryptr<DuTrans*>(list, 3), nullptr));
  DuTrans* goods[] = {good.get(), good.get()};
  // The array still holds three answers from the earlier call, so a count of two shows that it is
  // emptied again.
  EXPECT_TRUE(AreTcIdxPerPart(aryptr<DuTrans*>(goods, 2), &results));
  EXPECT_EQ(results.count, 2);
}

TEST(MakeTcIdxPerPart, SplitsSharedCoordinatesAndKeepsTheirValues) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse face indices" : "dense face indices");
    auto m = TwoParts(sparse, false);
    m->parts.data[0].SetTexture(NewTexture());
    m->parts.data[1].SetTexture(NewTexture());
    // Per-corner coordinates shared across the parts, one textured corner without coordinate.
    for (int v = 0; v < m->coords.count; ++v) m->tcs.Add(FPoint(float(v), 1));
    m->tcIdx.SetSize(FacePropSpan(*m));
    for (DuFace const* f = m->faceList; f; f = f->next)
      m->tcIdx.data[f->index] = IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index);
    DuFace* const odd = m->faceList;
    // The first face's middle corner loses its coordinate. The conversion must carry that gap over
    // instead of inventing a value.
    m->tcIdx.data[odd->index].b = -1;
    // Confirms that the setup breaks the rule, so that the conversion has something to do.
    ASSERT_FALSE(AreTcIdxPerPart(m.get()));
    UVMap const before = SeenUVs(*m);
    std::set<std::pair<int, int>> pairs;  // (old index, part) of the textured corners
    for (DuFace const* f = m->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        if (m->tcIdx.data[f->index][k] >= 0)
          pairs.insert({m->tcIdx.data[f->index][k], m->GetFacePart(f)});
    MakeTcIdxPerPart(m.get());
    EXPECT_TRUE(AreTcIdxPerPart(m.get()));
    EXPECT_EQ(SeenUVs(*m), before);  // every corner shows the value it showed
    EXPECT_EQ(m->tcIdx.data[odd->index].b, -1);
    // The rebuilt array is sized exactly, with no spare capacity.
    EXPECT_EQ(m->tcs.capacity, m->tcs.count);
    // One coordinate per (old coordinate, part): the parts' border vertices get two.
    EXPECT_EQ(m->tcs.count, static_cast<int>(pairs.size()));
    // Vertices 1 and 4 count once per part, which makes 8 pairs, and the corner set to -1 can take
    // away at most one. At least 7 coordinates therefore stand against 6 vertices.
    EXPECT_GT(m->tcs.count, m->coords.count);
  }
}

TEST(MakeTcIdxPerPart, PerVertexCoordinatesBecomePerCorner) {
  auto m = TwoParts(false, true);
  m->parts.data[0].SetTexture(NewTexture());
  m->parts.data[1].SetTexture(NewTexture());
  UVMap const before = SeenUVs(*m);
  ASSERT_FALSE(AreTcIdxPerPart(m.get()));
  MakeTcIdxPerPart(m.get());
  EXPECT_TRUE(AreTcIdxPerPart(m.get()));
  EXPECT_TRUE(PerPartRule(*m));
  EXPECT_EQ(SeenUVs(*m), before);
  // A null mesh is accepted and ignored.
  MakeTcIdxPerPart(nullptr);
}

// With a history, the faces it holds are converted too: at the finest position every corner
// still shows its coordinate.
TEST(MakeTcIdxPerPart, ConvertsTheFacesAHistoryHolds) {
  auto m = MakeDuTrans(test::Grid(4, 4), false);
  m->AddPart();
  // Blocks of four face entries alternate: 0 to 3 go to part 0, 4 to 7 to part 1, 8 to 11 to part
  // 0 again. Neighbouring blocks share vertices and so coordinates across parts.
  for (int i = 0; i < m->partIds.count; ++i) m->partIds.data[i] = (i / 4) % 2;
  m->parts.data[0].SetTexture(NewTexture());
  m->parts.data[1].SetTexture(NewTexture());
  for (FVector const& p : m->coords) m->tcs.Add(FPoint(p.x, p.y));
  m->tcIdx.SetSize(FacePropSpan(*m));
  for (DuFace const* f = m->faceList; f; f = f->next)
    m->tcIdx.data[f->index] = IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index);
  // Recorded on the full mesh, before coarsening takes faces out of the face list.
  UVMap const before = SeenUVs(*m);
  int const removed = test::CoarsenWithHistory(*m, 4);
  ASSERT_GT(removed, 0);
  MakeTcIdxPerPart(m.get());
  // The conversion has to leave the mesh at the coarse position where it found it.
  EXPECT_EQ(m->GetHistory()->GetPos(), 0);
  // Moving forward by the number of removals brings the faces back. They return under their old
  // indices, so the early snapshot still fits, and a face skipped by the conversion would show a
  // different value.
  m->SetPos(removed);
  EXPECT_EQ(SeenUVs(*m), before);
  EXPECT_TRUE(AreTcIdxPerPart(m.get()));
}

// ---- AssignToPartAndMap.

TEST(AssignToPartAndMap, MovedFacesGetCoordinatesOfTheirNewPart) {
  struct Row {
    char const* name;
    bool perVertex;
    bool sparse;
  } const rows[] = {
      {"plain mapping", false, false},
      {"per-vertex mapping", true, false},
      {"plain mapping, sparse", false, true},
      {"per-vertex mapping, sparse", true, true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = TwoParts(r.sparse, false);
    int calls = 0;
    m->parts.data[1].mapping = new ProjectXY(r.perVertex, &calls);
    AssignTextureAndRemap(m.get(), 1, NewTexture());
    ASSERT_EQ(calls, 1);
    // Collected before the move, because the part ids that select these faces change with it.
    std::vector<DuFace*> left;
    for (DuFace* f = m->faceList; f; f = f->next)
      if (m->GetFacePart(f) == 0) left.push_back(f);
    ASSERT_EQ(left.size(), 2u);
    AssignToPartAndMap(m.get(), aryptr<DuFace*>(left.data(), 2), 1);
    // The second call maps the target part again, once, including the faces that were there
    // already.
    EXPECT_EQ(calls, 2);
    for (DuFace* f : left) EXPECT_EQ(m->GetFacePart(f), 1);
    EXPECT_TRUE(PerPartRule(*m));
    EXPECT_TRUE(AreTcIdxPerPart(m.get()));
    // The mapping ran over the whole part: every corner shows its projection.
    for (DuFace const* f = m->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        FVector const p = m->coords.data[f->vert[k]->index];
        EXPECT_EQ(CornerUV(*m, f, k), FPoint(p.x * 0.5f, p.y));
      }
    // Per (vertex, part) with a per-vertex mapping: 6 vertices, 6 coordinates. A plain mapping
    // keeps the moved faces' coordinates apart on the border vertices 1 and 4.
    EXPECT_EQ(m->tcs.count, r.perVertex ? 6 : 8);
    // No face moves now; the mapping still runs.
    AssignToPartAndMap(m.get(), aryptr<DuFace*>(left.data(), 2), 1);
    EXPECT_EQ(calls, 3);
    // Asks for 19 bits at once and expects bits 5 to 23. A bit still held from the call above
    // would break that run.
    EXPECT_EQ(m->AllocFaceFlag(19), 0x00FFFFE0);  // the temporary bit came back
  }
}

TEST(AssignToPartAndMap, PerVertexCoordinatesAndUntexturedParts) {
  struct Row {
    char const* name;
    bool bothTextured;
    bool perCornerAfter;  // the per-part rule was broken: per-vertex coordinates became per corner
  } const rows[] = {
      {"only the target part textured", false, false},
      {"both parts textured", true, true},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = TwoParts(false, true);
    // Textures are set directly on the parts to keep the coordinates per vertex until the call
    // under test.
    if (r.bothTextured) m->parts.data[0].SetTexture(NewTexture());
    m->parts.data[1].SetTexture(NewTexture());
    UVMap const before = SeenUVs(*m);
    DuFace* f0 = nullptr;
    // Runs through the whole list without stopping, so f0 ends as the last face of part 0.
    for (DuFace* f = m->faceList; f; f = f->next)
      if (m->GetFacePart(f) == 0) f0 = f;
    AssignToPartAndMap(m.get(), aryptr<DuFace*>(&f0, 1), 1);
    EXPECT_EQ(m->GetFacePart(f0), 1);
    // With one textured part no vertex serves two textured parts, and the per-vertex form can
    // stay. With both textured, the border vertices 1 and 4 do, so triples are needed.
    EXPECT_EQ(m->tcIdx.count != 0, r.perCornerAfter);
    if (r.perCornerAfter) {
      EXPECT_TRUE(PerPartRule(*m));
      // Part 1 has no mapping here, so even the face that moved keeps the values it showed.
      EXPECT_EQ(SeenUVs(*m), before);
    }
  }

  // A part with a mapping but no texture: the library's body skips its (-1) corners.
  auto u = TwoParts(false, false);
  AssignTexture(u.get(), 0, NewTexture());
  int calls = 0;
  u->parts.data[1].mapping = new ProjectXY(false, &calls);
  PropSnapshot const before(*u);
  // An empty face list is valid: nothing moves, but the part's mapping still runs.
  AssignToPartAndMap(u.get(), aryptr<DuFace*>(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PropSnapshot(*u), before);
}

// ---- ComputeTxtCoords.

TEST(ComputeTxtCoords, DoneSetOfTheRightSizeIsHonoured) {
  auto m = TwoParts(false, true);  // per-vertex: indices are vertex indices
  ProjectXY mapping(false, nullptr);
  // A marker that the projection cannot produce on this grid, where x and y are not negative, so
  // an untouched coordinate can be told from a written one.
  for (FPoint& p : m->tcs) p = FPoint(-1, -1);
  int const n = m->tcs.count;
  // Rounds up to whole 32-bit words: 6 coordinates need (6 + 31) / 32 = 1 word, 33 would need 2.
  // The bit set only refers to these words, so the vector must outlive it.
  std::vector<uint32_t> words(static_cast<size_t>((n + 31) / 32), 0);
  bitptr done(words.data(), n);
  // Vertex 1 belongs to part 1 but is marked as done, so it must keep the marker value.
  done.SetBit(1, true);
  mapping.ComputeTxtCoords(m.get(), 1, &done);
  for (int v = 0; v < n; ++v) {
    FVector const p = m->coords.data[v];
    // Border vertices have x = 1 and belong to part 1 as well as to part 0.
    bool const inPart1 = p.x >= 1;
    if (v == 1 || !inPart1) {
      EXPECT_EQ(m->tcs.data[v], FPoint(-1, -1)) << v;
    } else {
      EXPECT_EQ(m->tcs.data[v], FPoint(p.x * 0.5f, p.y)) << v;
      EXPECT_TRUE(done.GetBit(v));
    }
  }
  // A set of another size is not used: a fresh one is.
  std::vector<uint32_t> small(1, 0xFFFFFFFFu);
  // Both of its bits are set. If this set were honoured, vertex 1 would be skipped again and keep
  // (-1, -1) rather than get (0.5, 0).
  bitptr wrong(small.data(), 2);
  mapping.ComputeTxtCoords(m.get(), 1, &wrong);
  EXPECT_EQ(m->tcs.data[1], FPoint(0.5f, 0));
  mapping.ComputeTxtCoords(nullptr, 0, nullptr);
}

// ---- Texture search.

refptr<TxtInfo> Image(unsigned char value) {
  refptr<TxtInfo> t = NewTexture();
  t->CreateSnap(4, 4, 3);
  Snap* s = t->GetSnap();
  // Four pixels of three bytes make 12 bytes a row. Filling row by row respects rowbytes, which
  // may be larger than that.
  for (int y = 0; y < s->height; ++y) std::memset(s->data + y * s->rowbytes, value, 12);
  return t;
}

TEST(FindSimilarImage, FirstEqualTextureOverMeshesAndParts) {
  auto a = TwoParts(false, false);
  auto b = TwoParts(false, false);
  // Against the probe value of 50 these differ by 40, 2 and 1, which places them on either side of
  // the tolerances used below.
  refptr<TxtInfo> far = Image(10), near1 = Image(52), near2 = Image(49);
  a->parts.data[0].SetTexture(far);
  b->parts.data[0].SetTxt(TxtLightmap, near2);
  b->parts.data[1].SetTexture(near1);
  // The null entry shows that the search passes over missing meshes.
  DuTrans* list[] = {nullptr, a.get(), b.get()};
  aryptr<DuTrans*> const meshes(list, 3);
  refptr<TxtInfo> probe = Image(50);
  // Only the requested slot is searched: near1 is found although near2, in the lightmap slot of
  // the same mesh, is closer.
  EXPECT_EQ(FindSimilarImage(meshes, probe, 3, TxtTexture).Get(), near1.Get());
  EXPECT_EQ(FindSimilarImage(meshes, probe, 3, TxtLightmap).Get(), near2.Get());
  // A difference of 2 exceeds the tolerance of 1, so nothing matches and the probe comes back.
  EXPECT_EQ(FindSimilarImage(meshes, probe, 1, TxtTexture).Get(), probe.Get());
  EXPECT_EQ(FindSimilarImage(meshes, nullptr, 3, TxtTexture).Get(), nullptr);
  // The probe itself comes back with a reference of its own.
  TxtInfo* raw = new TxtInfo();
  {
    // After the call only back holds the record, so raw must not be used once the block ends.
    refptr<TxtInfo> back = FindSimilarImage(meshes, raw, 3, TxtTexture);
    EXPECT_EQ(back.Get(), raw);
  }  // the only reference: the record is gone again (leak checks catch the opposite)
}

TEST(FindSimilarImage, EnvironmentMapsAreSharedOrCreated) {
  auto a = TwoParts(false, false);
  DuTrans* list[] = {a.get()};
  aryptr<DuTrans*> const meshes(list, 1);
  refptr<TxtInfo> const diffuse = GetOrCreateDiffuseEnvmap();
  EXPECT_EQ(FindOrCreateDiffuseEnvmap(meshes).Get(), diffuse.Get());
  // A copy of the map's image in a part's lightmap slot is found instead.
  refptr<TxtInfo> copy = diffuse->Clone(TxtInfoCloneFlags(0));
  a->parts.data[1].SetTxt(TxtLightmap, copy);
  // The pointers tell the two equal images apart: a map already used by a mesh is preferred to the
  // shared one.
  EXPECT_EQ(FindOrCreateDiffuseEnvmap(meshes).Get(), copy.Get());
  refptr<TxtInfo> const nolight = GetOrCreateNoLightEnvmap();
  // The diffuse copy still sits in the lightmap slot and must not be taken for this other map.
  EXPECT_EQ(FindOrCreateNoLightEnvmap(meshes).Get(), nolight.Get());
}

// ---- PartFaceGroups.

TEST(PartFaceGroups, GroupsByPartAndRefreshesOnDemand) {
  auto m = TwoParts(true, false);
  PartFaceGroups g;
  EXPECT_EQ(g.GetGroupCount(), 0);
  EXPECT_EQ(g.GetGroup(0).count, 0);
  // Set records the mesh and mask and marks the groups stale; the grouping itself waits for
  // Update.
  g.Set(m.get(), 0);
  EXPECT_FALSE(g.current);
  g.Update(false);
  EXPECT_TRUE(g.current);
  ASSERT_EQ(g.GetGroupCount(), 2);
  EXPECT_EQ(g.GetGroupId(1), 1);
  for (int p = 0; p < 2; ++p) {
    aryptr<DuFace*> const faces = g.GetGroup(p);
    EXPECT_EQ(faces.count, 2);
    for (DuFace* f : faces) EXPECT_EQ(m->GetFacePart(f), p);
  }
  // Ids outside the group range give an empty list, on either side.
  EXPECT_EQ(g.GetGroup(2).count, 0);
  EXPECT_EQ(g.GetGroup(-1).count, 0);
  g.Set(m.get(), 0);
  EXPECT_TRUE(g.current);  // the same mesh and mask: still current
  // A new mask makes it stale; the flagged faces are left out at the next Update.
  m->faceList->flags |= 0x20;
  g.Set(m.get(), 0x20);
  EXPECT_FALSE(g.current);
  g.Update(false);
  // One of the four faces carries the masked flag, which leaves three.
  EXPECT_EQ(g.GetGroup(0).count + g.GetGroup(1).count, 3);
  // Clearing a face flag changes neither the mesh pointer nor the mask, so the groups cannot
  // notice it. They stay at 3 faces until Update(true) forces a rebuild, which gives 4.
  m->faceList->flags &= ~0x20u;
  g.Update(false);  // current: no refresh
  EXPECT_EQ(g.GetGroup(0).count + g.GetGroup(1).count, 3);
  g.Update(true);
  EXPECT_EQ(g.GetGroup(0).count + g.GetGroup(1).count, 4);
}

// ---- Wedges.

// Normal index triples made up by hand: corner k of the face of index i gets key(i, k).
void SetNormIdx(DuTrans& m, int (*key)(int, int)) {
  // Sized by index span, as the triples are addressed by face index; entries that belong to no
  // face are not filled here.
  m.normIdx.SetSize(FacePropSpan(m));
  for (DuFace const* f = m.faceList; f; f = f->next)
    m.normIdx.data[f->index] = IVector(key(f->index, 0), key(f->index, 1), key(f->index, 2));
}

::testing::AssertionResult WedgesMatch(Wedges const& w, DuTrans const& m) {
  if (w.corners.count != 3 * m.nFaces) return ::testing::AssertionFailure() << "corner count";
  std::set<std::pair<DuFace*, int>> seen;
  // at is the position in corners where the next run must start. lastKey starts below any valid
  // index, so a first key of 0 passes.
  int at = 0, lastKey = -1;
  for (Wedges::Run const& r : w.runs) {
    // Each run has to begin exactly where the previous one ended, so gaps, overlaps and pointers
    // into an older array are rejected.
    if (r.first != w.corners.data + at || r.count <= 0)
      return ::testing::AssertionFailure() << "run at " << at << " does not point into corners";
    int const key = m.normIdx.data[r.first->Face()->index][r.first->Tag()];
    // Strictly ascending keys also rule out two runs for one index.
    if (key <= lastKey) return ::testing::AssertionFailure() << "runs not ascending";
    lastKey = key;
    for (int i = 0; i < r.count; ++i) {
      DuEFace const c = r.first[i];
      if (m.normIdx.data[c.Face()->index][c.Tag()] != key)
        return ::testing::AssertionFailure() << "mixed run";
      seen.insert({c.Face(), c.Tag()});
    }
    at += r.count;
  }
  // The set drops repeats, so its size equals the sum of the run lengths only if no corner occurs
  // twice. With three corners per face in total, each is then covered once.
  if (at != w.corners.count || static_cast<int>(seen.size()) != at)
    return ::testing::AssertionFailure() << "corners not covered once";
  return ::testing::AssertionSuccess();
}

TEST(Wedges, RunsOfEqualNormalIndexInAscendingOrder) {
  struct Row {
    char const* name;
    test::TestMesh mesh;
    int (*key)(int, int);
    // Expected number of runs; -1 stands for one run per corner. The by-face key (i * 7) % 11
    // takes the values 0 to 10, since 7 and 11 have no common factor, hence 11 runs. The by-corner
    // key descends within a face, so the corners really have to be sorted.
    int runs;
  } const rows[] = {
      {"one shared index", test::Grid(2, 2), [](int, int) { return 4; }, 1},
      {"by corner", test::Grid(2, 2), [](int, int k) { return 2 - k; }, 3},
      {"by face", test::Icosphere(1), [](int i, int) { return (i * 7) % 11; }, 11},
      {"many", test::Icosphere(2), [](int i, int k) { return 3 * i + k; }, -1},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = MakeDuTrans(r.mesh, false);
    SetNormIdx(*m, r.key);
    Wedges w;
    w.ComputeWedges(m.get());
    EXPECT_TRUE(WedgesMatch(w, *m));
    EXPECT_EQ(w.runs.count, r.runs < 0 ? 3 * m->nFaces : r.runs);
  }
}

// A second computation, on a larger mesh, rebuilds the runs into the new corners.
TEST(Wedges, SecondComputationPointsIntoTheNewCorners) {
  auto small = MakeDuTrans(test::Grid(1, 1), false);
  auto big = MakeDuTrans(test::Icosphere(2), false);
  SetNormIdx(*small, [](int i, int) { return i; });
  SetNormIdx(*big, [](int i, int k) { return (i + k) % 5; });
  Wedges w;
  w.ComputeWedges(small.get());
  // Two faces with one index each give two runs of three corners.
  EXPECT_EQ(w.runs.count, 2);
  w.ComputeWedges(big.get());
  EXPECT_EQ(w.runs.count, 5);
  // The larger mesh needs more room for corners; runs kept from the first computation would fail
  // the pointer check.
  EXPECT_TRUE(WedgesMatch(w, *big));
  DuTrans empty;
  w.ComputeWedges(&empty);
  EXPECT_EQ(w.runs.count, 0);
  EXPECT_EQ(w.corners.count, 0);
}

TEST(Wedges, FaceWithoutNormalTripleIsAnError) {
  auto good = MakeDuTrans(test::Grid(1, 1), false);
  SetNormIdx(*good, [](int i, int) { return i; });
  auto m = MakeDuTrans(test::Grid(2, 2), false);
  SetNormIdx(*m, [](int, int) { return 0; });
  // Cutting the last entry leaves the face with the highest index without a triple.
  m->normIdx.SetSize(m->normIdx.count - 1);
  Wedges w;
  // Gives the object a valid state first, so that the check after the exception can show that the
  // failed call left it alone.
  w.ComputeWedges(good.get());
  try {
    w.ComputeWedges(m.get());
    ADD_FAILURE() << "no error";
  } catch (ErrorX const& e) {
    EXPECT_STREQ(e.message, "Wedges::ComputeWedges: face without normal index triple");
  }
  EXPECT_TRUE(WedgesMatch(w, *good));  // unchanged
  // Unlike the failed call, a null mesh does clear the earlier result.
  w.ComputeWedges(nullptr);
  EXPECT_EQ(w.runs.count, 0);
}

// ---- The per-part rule over part counts and coordinate forms.

namespace {

// The last two forms show the same values at every corner. kSharedCorners stores the vertex
// indices as explicit triples, so border vertices use one index in two parts.
enum class UVForm { kNone, kPerVertex, kSharedCorners };

// A 3 x 1 grid whose quad q lies in part min(q, parts - 1); the parts of texturedMask textured;
// coordinates (x / 3, y) per vertex, or per corner through triples shared by every part.
std::unique_ptr<DuTrans> Quads(int parts, UVForm form, unsigned texturedMask) {
  auto m = MakeDuTrans(test::Grid(3, 1), false);
  for (int p = 1; p < parts; ++p) m->AddPart();
  for (DuFace* f = m->faceList; f; f = f->next) {
    float x = 0;
    for (DuVert* v : f->vert) x += m->coords.data[v->index].x;
    // Truncation gives the quad: the faces of the middle quad have centroids at 4/3 and 5/3, and
    // both become 1.
    int const q = static_cast<int>(x / 3);  // the quad of the face's centroid
    // Quads past the last part fall into it: two parts give 0, 1, 1 and three give 0, 1, 2. A
    // single part needs no ids, so partIds is left alone.
    if (parts > 1) m->partIds.data[f->index] = q < parts - 1 ? q : parts - 1;
  }
  // Bit p stands for part p, so mask 5 with three parts textures parts 0 and 2.
  for (int p = 0; p < parts; ++p)
    if (texturedMask & (1u << p)) m->parts.data[p].SetTexture(NewTexture());
  if (form != UVForm::kNone)
    for (FVector const& p : m->coords) m->tcs.Add(FPoint(p.x / 3, p.y));
  if (form == UVForm::kSharedCorners) {
    m->tcIdx.SetSize(FacePropSpan(*m));
    for (DuFace const* f = m->faceList; f; f = f->next)
      m->tcIdx.data[f->index] = IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index);
  }
  return m;
}

}  // namespace

// Every operation keeps the coordinate that each textured corner shows (a newly textured corner
// keeps the one it had, or gets (0, 0) without one), and the operations that assign leave the
// coordinates per part: untextured faces (-1, -1, -1), no index shared by two (vertex, part)
// pairs.
TEST(TextureAssignment, KeepsWhatCornersShowAndThePerPartRule) {
  // Bits that can be combined; 0 promises neither property.
  enum { kRule = 1, kCleared = 2 };
  struct Op {
    char const* name;
    // Applies the operation; returns the faces that changed part, and what must hold
    // afterwards: kRule, the per-part rule; kCleared, (-1, -1, -1) on every untextured face.
    int (*apply)(DuTrans& m, std::set<DuFace const*>& moved);
  };
  static Op const ops[] = {
      {"AssignTexture to part 0",
       [](DuTrans& m, std::set<DuFace const*>&) {
         // Read before the call, which fills the slot. Replacing a texture leaves the coordinates
         // as they are, so a mesh that broke the rule before may still break it, and nothing is
         // promised.
         bool const had = m.parts.data[0].texture;
         AssignTexture(&m, 0, NewTexture());
         return had ? 0 : kRule | kCleared;
       }},
      {"AssignTexture to the last part",
       [](DuTrans& m, std::set<DuFace const*>&) {
         bool const had = m.parts.data[m.parts.count - 1].texture;
         AssignTexture(&m, m.parts.count - 1, NewTexture());
         return had ? 0 : kRule | kCleared;
       }},
      {"RemoveTexture of part 0",
       [](DuTrans& m, std::set<DuFace const*>&) {
         bool const had = m.parts.data[0].texture;
         RemoveTexture(&m, 0);
         // Removal clears the faces that lost their texture but does not split indices shared by
         // the remaining parts, so only kCleared is promised.
         return had ? kCleared : 0;
       }},
      {"MakeTcIdxPerPart",
       [](DuTrans& m, std::set<DuFace const*>&) {
         MakeTcIdxPerPart(&m);
         return kRule | kCleared;
       }},
      {"AssignToPartAndMap of a face of part 0 to the last part",
       [](DuTrans& m, std::set<DuFace const*>& moved) {
         int const last = m.parts.count - 1;
         // Quad 0 lies in part 0 for each part count, so the search ends before the list does.
         DuFace* f = m.faceList;
         while (m.GetFacePart(f) != 0) f = f->next;
         // With a single part the last part is part 0 itself, and the face stays where it is.
         if (last != 0) moved.insert(f);
         AssignToPartAndMap(&m, aryptr<DuFace*>(&f, 1), last);
         return last != 0 && m.parts.data[last].texture != nullptr && m.tcs.count != 0 ? kRule : 0;
       }},
  };
  // 2, 4 and 8 masks for one, two and three parts make 14, which with 3 forms and 5 operations
  // gives 210 cases, each on a fresh mesh.
  for (int parts = 1; parts <= 3; ++parts)
    for (UVForm form : {UVForm::kNone, UVForm::kPerVertex, UVForm::kSharedCorners})
      for (unsigned mask = 0; mask < (1u << parts); ++mask)
        for (Op const& op : ops) {
          SCOPED_TRACE(::testing::Message() << parts << " parts, form " << int(form)
                                            << ", textured " << mask << ", " << op.name);
          auto m = Quads(parts, form, mask);
          // Keyed by face pointer, which relies on the operations keeping the face objects.
          std::map<DuFace const*, bool> texturedBefore;
          for (DuFace const* f = m->faceList; f; f = f->next) texturedBefore[f] = IsTextured(*m, f);
          UVMap const before = SeenUVs(*m);
          std::set<DuFace const*> moved;
          int const after = op.apply(*m, moved);
          bool const ruleAfter = (after & kRule) != 0;
          // Fatal, because the loops below walk the face list and index arrays by it.
          ASSERT_TRUE(test::IsSound(*m));
          for (DuFace const* f = m->faceList; f; f = f->next) {
            // Untextured faces may lose their coordinates, and a moved face is judged by the rule
            // alone.
            if (!IsTextured(*m, f) || moved.count(f)) continue;
            for (int k = 0; k < 3; ++k) {
              std::optional<FPoint> const was = before.at({f->index, k});
              std::optional<FPoint> const now = CornerUV(*m, f, k);
              // A value shown before must stay the same. A corner without one may stay empty or
              // get (0, 0), but no other value.
              if (was) {
                EXPECT_EQ(now, was) << "face " << f->index << " corner " << k;
              } else if (now) {
                EXPECT_EQ(*now, FPoint(0, 0)) << "face " << f->index << " corner " << k;
              }
              // A face that has just become textured may not stay without coordinates when the
              // operation promises the rule.
              if (!texturedBefore[f] && ruleAfter) {
                EXPECT_TRUE(now.has_value()) << "face " << f->index << " corner " << k;
              }
            }
          }
          bool anyTexture = false;
          for (ObjPart const& p : m->parts) anyTexture = anyTexture || p.texture;
          // Needs a texture at the start: a mesh that had none keeps its coordinates, since no
          // last texture was removed.
          if (mask != 0 && !anyTexture) {  // the last texture went
            EXPECT_EQ(m->tcs.count, 0);
            EXPECT_EQ(m->tcIdx.count, 0);
          }
          if ((after & kCleared) && m->tcIdx.count != 0)
            for (DuFace const* f = m->faceList; f; f = f->next)
              if (!IsTextured(*m, f)) {
                EXPECT_EQ(m->tcIdx.data[f->index], IVector(-1, -1, -1)) << "face " << f->index;
              }
          if (ruleAfter && m->tcIdx.count == 0 && m->tcs.count != 0) {
            // Left per vertex: then no vertex is used by two textured parts.
            std::map<int, int> partOf;
            for (DuFace const* f = m->faceList; f; f = f->next)
              if (IsTextured(*m, f))
                for (DuVert const* v : f->vert) {
                  // The first textured part to use a vertex claims it; a face of another textured
                  // part on the same vertex then fails the check.
                  auto const [it, isNew] = partOf.emplace(v->index, m->GetFacePart(f));
                  EXPECT_TRUE(isNew || it->second == m->GetFacePart(f)) << "vertex " << v->index;
                }
          } else if (ruleAfter) {
            EXPECT_TRUE(AreTcIdxPerPart(m.get()));
            // PerPartRule fails on a mesh without triples, so it is asked only where some exist.
            if (m->tcIdx.count != 0 && anyTexture) {
              EXPECT_TRUE(PerPartRule(*m));
            }
          }
        }
}

}  // namespace
}  // namespace orv
