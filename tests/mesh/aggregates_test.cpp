/*
 * Checks that data attached to a mesh stays in step when faces and vertices are renumbered, cut,
 * duplicated or split, and that GeomInstance trees give the right global matrices and visiting
 * order. The first tests run real mesh edits and ask the oracle AggregatesInStep to compare the
 * aggregates with the mesh around the edit. The tests below them call the remap, cut and
 * duplication functions directly on small hand-made index lists. There the values are derived from
 * the indices, so a misplaced entry shows which one it was.
 */
#include <orv/mesh/aggregates.h>
#include <orv/mesh/geominstance.h>
#include <orv/mesh/morph.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include "support/aggregate_oracle.h"
#include "support/dutrans_support.h"
#include "support/layer_meshes.h"
#include "support/mesh_removal.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orv {
namespace {

using test::AggregatesInStep;
using test::AttachAggregates;
using test::ChannelOf;
using test::ColourMesh;
using test::Element;
using test::MakeDuTrans;

// ---- The aggregates kept in step with mesh edits (see support/aggregate_oracle.h).

// Gives every record of the list at head the index newIndex(position in the list, old index)
// and remaps the mesh's arrays; with cut they are then cut to the record count, as the
// compaction of a mesh does.
template <class R, class NewIndex>
void Renumber(DuTrans& m, R* head, NewIndex newIndex, bool cut) {
  // The remap functions take the new index from the record and the old one from this list, so old
  // indices must be saved before the first record is changed.
  PtrTAry<R> records;
  TAry<int> old;
  for (R* r = head; r; r = r->next) {
    records.Add(r);
    old.Add(r->index);
  }
  for (int i = 0; i < records.count; ++i) records.data[i]->index = newIndex(i, old.data[i]);
  if constexpr (std::is_same_v<R, DuFace>) {
    m.RemapFaceProps(records, old, nullptr);
    // The cut follows the remap: with old indices 0, 2 and 4 the remap fills slots 0 to 2, whereas
    // cutting to 3 first would lose the data in slot 4.
    if (cut) m.SetNumFaceProps(records.count, false, nullptr);
  } else {
    m.RemapVertProps(records, old, nullptr);
    if (cut) m.SetNumVertProps(records.count, false, nullptr);
  }
}

// Renumbers the records in list order and compacts the arrays.
void CompactIndices(DuTrans& m) {
  auto inOrder = [](int i, int) { return i; };
  Renumber(m, m.faceList, inOrder, true);
  Renumber(m, m.vertList, inOrder, true);
}

// Reverses the index order of faces and vertices (a non-monotone permutation).
void ReverseIndices(DuTrans& m) {
  // Both spans are read before any index changes. With a span of 10, index 2 becomes 7 and 7
  // becomes 2, so a remap cannot work front to back in place without overwriting values it still
  // needs.
  int const nf = FacePropSpan(m), nv = VertPropSpan(m);
  Renumber(
      m, m.faceList, [nf](int, int old) { return nf - 1 - old; }, false);
  Renumber(
      m, m.vertList, [nv](int, int old) { return nv - 1 - old; }, false);
}

// An interior vertex's corner.
DuEFace InteriorCorner(DuTrans& m, int index) {
  // Takes the first corner that refers to the vertex; choosing an interior index is up to the
  // caller. An unknown index gives an empty DuEFace.
  for (DuFace* f = m.faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c)
      if (f->vert[c]->index == index) return DuEFace(f, c);
  return DuEFace();
}

TEST(AggregatesInStep, ThroughMeshEdits) {
  struct Row {
    char const* name;
    std::function<std::unique_ptr<DuTrans>()> make;
    std::function<void(DuTrans&)> edit;
  };
  auto grid = [] { return MakeDuTrans(test::Grid(4, 4), false); };
  Row const rows[] = {
      {"removal, then compaction", grid,
       [](DuTrans& m) {
         ASSERT_TRUE(test::RemoveVertex(InteriorCorner(m, 6), nullptr));
         ASSERT_TRUE(test::RemoveVertex(InteriorCorner(m, 18), nullptr));
         // The expunge calls delete what carries kDuRemoved, faces before the vertices they point
         // to. That leaves gaps in the numbering, which CompactIndices then closes.
         m.ExpungeFaces(int(kDuRemoved), DuTriang::kExpungeDelete, nullptr, nullptr);
         m.ExpungeVerts(int(kDuRemoved), DuTriang::kExpungeDelete, nullptr, nullptr);
         m.TopologyChanged(nullptr);
         CompactIndices(m);
       }},
      {"replay down and up, then the history dropped at its coarse end", grid,
       [](DuTrans& m) {
         // The return value is the length of the history, so positions run from 0 to removed.
         // Stopping at both ends and at 1 checks the aggregates in each direction of the replay,
         // where a final comparison alone could hide errors that cancel out.
         int const removed = test::CoarsenWithHistory(m, 4);
         ASSERT_GT(removed, 0);
         EXPECT_TRUE(AggregatesInStep(m));
         EXPECT_EQ(m.SetPos(removed), removed);
         m.OnResolutionChanged();
         EXPECT_TRUE(AggregatesInStep(m));
         EXPECT_EQ(m.SetPos(1), 1);
         m.OnResolutionChanged();
         EXPECT_TRUE(AggregatesInStep(m));
         EXPECT_EQ(m.SetPos(0), 0);
         m.OnResolutionChanged();
         m.DeleteHistory(nullptr);  // cuts the arrays to the records that remain
       }},
      {"duplication of vertices and faces", grid,
       [](DuTrans& m) {
         int const span = VertPropSpan(m);
         // The new vertices take the indices from span upwards in the order of sources, so vertex
         // span + 1 gets the data of vertex 4.
         for (int i = 0; i < 3; ++i) m.AddNewVert(0, span + i);
         int const sources[] = {0, 4, 3};  // 0 and 3 are in the channel, 4 is not
         m.DupVertProps(aryptr<int>(const_cast<int*>(sources), 3), nullptr);
         DupFace(&m, m.faceList);
         DupFace(&m, m.faceList->next->next);
         DupFace(&m, m.faceList);  // a duplicate of a duplicate
       }},
      {"remap by a permutation", grid, [](DuTrans& m) { ReverseIndices(m); }},
      {"remap, then a cut", grid,
       [](DuTrans& m) {
         // After the reversal the last five vertex slots hold the data of old vertices 0 to 4, so
         // the cut removes other entries than it would without it.
         ReverseIndices(m);
         m.SetNumVertProps(VertPropSpan(m) - 5, false, nullptr);
         m.SetNumFaceProps(FacePropSpan(m) - 3, false, nullptr);
       }},
      {"edge split in the ring form", [] { return MakeDuTrans(test::Grid(2, 2), true); },
       [](DuTrans& m) {
         // Finds the first edge with no face on its other side; the loops stop as soon as border
         // is set.
         DuEFace border;
         for (DuFace* f = m.faceList; f && !border; f = f->next)
           for (int c = 0; c < 3 && !border; ++c)
             if (!DuEFace(f, c).IsMutual()) border = DuEFace(f, c);
         ASSERT_TRUE(border);
         DuFace* const F = border.Face();
         // The edge of a DuEFace lies opposite its corner, between the previous and the next one.
         // The end points are copied by value because the split adds a vertex, which may move the
         // coords array.
         FVector const a = m.coords.data[F->vert[prev3(border.Tag())]->index];
         FVector const b = m.coords.data[F->vert[next3(border.Tag())]->index];
         SplitEdgeFace(&m, border, (a + b) * 0.5f, 0);
         // An interpolated vertex gets no morph data: mark it outside the channel.
         m.vertColors.data[m.vertColors.count - 1].x = 0;
       }},
      {"bow tie split by the manifold conversion", [] { return MakeDuTrans(test::BowTie(), true); },
       [](DuTrans& m) {
         // The two triangles of a bow tie meet in one vertex; the conversion gives each its own
         // copy, hence one more.
         int const before = m.nVerts;
         m.MakeManifold();
         EXPECT_EQ(m.nVerts, before + 1);
       }},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    auto m = r.make();
    ColourMesh(*m);
    AttachAggregates(*m);
    // Checking before the edit ensures that a later mismatch was caused by the edit.
    ASSERT_TRUE(AggregatesInStep(*m));
    r.edit(*m);
    EXPECT_TRUE(AggregatesInStep(*m));
  }
}

// With no per-face array taking part, a duplicated face's index comes from the index span.
TEST(AggregatesInStep, DuplicationWithoutFaceArrays) {
  auto m = MakeDuTrans(test::Grid(2, 2), false);
  ASSERT_EQ(m->partIds.count, 0);
  UMF2FaceGroupsAgg* groups = UMF2FaceGroupsAgg::GetOrCreate(m.get());
  FaceGroup& g = *groups->groups.AddNew();
  DuFace* const f = m->faceList;
  SetFaceGroupBit(g, f->index, true);
  int const span = FacePropSpan(*m);
  DuFace* const copy = DupFace(m.get(), f);
  EXPECT_EQ(copy->index, span);
  EXPECT_TRUE(GetFaceGroupBit(g, span));
  EXPECT_FALSE(GetFaceGroupBit(g, span + 1));
}

// Copies get equal groups of their own, and no morph aggregate; appends leave the groups.
TEST(AggregatesInStep, CopiesAndAppends) {
  auto m = MakeDuTrans(test::Grid(2, 2), false);
  ColourMesh(*m);
  AttachAggregates(*m);
  DuTrans copy(*m);
  EXPECT_EQ(copy.GetAgg(MorphTargetAgg::GetAggID()), nullptr);
  UMF2FaceGroupsAgg* const mine = UMF2FaceGroupsAgg::Get(m.get());
  UMF2FaceGroupsAgg* const theirs = UMF2FaceGroupsAgg::Get(&copy);
  ASSERT_NE(theirs, nullptr);
  ASSERT_NE(theirs, mine);
  ASSERT_EQ(theirs->groups.count, 2);
  for (int g = 0; g < 2; ++g) {
    EXPECT_STREQ(theirs->groups.data[g].name, mine->groups.data[g].name);
    for (int i = 0; i < FacePropSpan(*m); ++i)
      EXPECT_EQ(GetFaceGroupBit(theirs->groups.data[g], i),
                GetFaceGroupBit(mine->groups.data[g], i));
  }
  // Changing one side and finding the other unchanged shows that the bits and names were copied
  // and are not shared.
  SetFaceGroupBit(theirs->groups.data[0], 1, !GetFaceGroupBit(mine->groups.data[0], 1));
  theirs->groups.data[1].name = "changed";
  EXPECT_NE(GetFaceGroupBit(theirs->groups.data[0], 1), GetFaceGroupBit(mine->groups.data[0], 1));
  EXPECT_STREQ(mine->groups.data[1].name, "z");

  // Assignment replaces the destination's groups by equal ones.
  DuTrans other;
  // The destination starts with a group of its own; a count of 2 and not 3 afterwards shows that
  // it was replaced and not appended to.
  UMF2FaceGroupsAgg::GetOrCreate(&other)->groups.AddNew();
  other = *m;
  ASSERT_NE(UMF2FaceGroupsAgg::Get(&other), nullptr);
  EXPECT_EQ(UMF2FaceGroupsAgg::Get(&other)->groups.count, 2);

  // An append adds faces outside every group and keeps the bits of the faces there were.
  std::vector<bool> before;
  // The bits are saved first because the append lengthens the mesh. For faces beyond the saved
  // list the size test below short-circuits, so the index stays in range and the expected bit is
  // false.
  for (int i = 0; i < FacePropSpan(*m); ++i)
    before.push_back(GetFaceGroupBit(mine->groups.data[0], i));
  auto src = MakeDuTrans(test::Grid(1, 1), false);
  DuTriangCopyInfo info;
  test::AppendAll(*m, *src, info);
  for (int i = 0; i < FacePropSpan(*m); ++i)
    EXPECT_EQ(GetFaceGroupBit(mine->groups.data[0], i),
              i < int(before.size()) && before[size_t(i)]);
}

TEST(UMF2FaceGroupsAgg, RemapSwapsBitsAndReadsPastTheEndAsClear) {
  DuTrans m;
  UMF2FaceGroupsAgg* groups = UMF2FaceGroupsAgg::GetOrCreate(&m);
  EXPECT_EQ(UMF2FaceGroupsAgg::GetOrCreate(&m), groups);
  // All three groups are added before references are taken, since a later addition could move the
  // array.
  groups->groups.AddN(3);
  FaceGroup& a = groups->groups.data[0];
  FaceGroup& b = groups->groups.data[1];
  FaceGroup& empty = groups->groups.data[2];
  SetFaceGroupBit(a, 0, true);
  SetFaceGroupBit(b, 1, true);
  SetFaceGroupBit(b, 2, false);  // past the end and clear: nothing grows
  EXPECT_EQ(b.faces.size, 2);
  DuFace f0, f1;
  // The face carries the new index and old[i] the previous one. Because the two slots trade
  // places, both old bits must be read before the first is written.
  f0.index = 1;  // face 0 becomes 1, face 1 becomes 0
  f1.index = 0;
  DuFace* faces[] = {&f0, &f1};
  int old[] = {0, 1};
  groups->RemapFaceProps(aryptr<DuFace*>(faces, 2), aryptr<int>(old, 2), nullptr);
  EXPECT_FALSE(GetFaceGroupBit(a, 0));
  EXPECT_TRUE(GetFaceGroupBit(a, 1));
  EXPECT_TRUE(GetFaceGroupBit(b, 0));
  EXPECT_FALSE(GetFaceGroupBit(b, 1));
  EXPECT_EQ(empty.faces.size, 0);  // groups without bits are left alone
  // Reads past the end are clear bits; writes past it grow the list.
  f0.index = 40;
  // Bit 1000 lies past the end and reads as clear, so nothing is set at 40. With old index 1
  // further down, a set bit moves to 41 and the list grows to 42.
  old[0] = 1000;
  groups->RemapFaceProps(aryptr<DuFace*>(faces, 1), aryptr<int>(old, 1), nullptr);
  EXPECT_FALSE(GetFaceGroupBit(a, 40));
  f0.index = 41;
  old[0] = 1;
  groups->RemapFaceProps(aryptr<DuFace*>(faces, 1), aryptr<int>(old, 1), nullptr);
  EXPECT_TRUE(GetFaceGroupBit(a, 41));
  EXPECT_EQ(a.faces.size, 42);
  // The count is set exactly: a is cut from 42, and the empty group grows from 0 to 3.
  groups->SetNumFaceProps(3, false, nullptr);
  for (FaceGroup const& g : groups->groups) EXPECT_EQ(g.faces.size, 3);
  // Bit 41 of a was set before the cut, so growing again must clear the storage and not bring the
  // old bit back.
  groups->SetNumFaceProps(70, false, nullptr);
  for (int i = 2; i < 70; ++i) EXPECT_FALSE(GetFaceGroupBit(a, i));  // new bits are clear
  double used = 0, allocated = 0, blocks = 0;
  groups->AddMemUsage(used, allocated, blocks);
  EXPECT_GE(used, 3.0 * sizeof(FaceGroup));
  EXPECT_EQ(blocks, 4);  // the group array and three bit lists (the names are empty)
  EXPECT_EQ(groups->CastTo(DuTrans::GetIID()), nullptr);
  EXPECT_TRUE(UMF2FaceGroupsAgg::Remove(&m));
  EXPECT_FALSE(UMF2FaceGroupsAgg::Remove(&m));
  EXPECT_EQ(UMF2FaceGroupsAgg::Get(&m), nullptr);
  EXPECT_EQ(UMF2FaceGroupsAgg::Get(nullptr), nullptr);
  EXPECT_FALSE(UMF2FaceGroupsAgg::Remove(nullptr));
}

// ---- Morph channels.

MorphChannel Channel(int kind, std::vector<int> const& idx) {
  // Gives each index ten times its value, so 4 carries 40 and keeps it when the entry is moved.
  MorphChannel c;
  c.kind = kind;
  for (int i : idx) {
    c.indices.Add(i);
    c.values.Add(10.0f * float(i));
  }
  return c;
}

std::vector<int> Indices(MorphChannel const& c) {
  return std::vector<int>(c.indices.data, c.indices.data + c.indices.count);
}

TEST(MorphTargetAgg, ChannelEditsKeepIndicesAscending) {
  struct Row {
    char const* name;
    std::function<void(MorphTargetAgg&)> op;
    std::vector<int> vertexChannel, faceChannel;
  };
  // Source s[i] is copied to index first + i. The list is taken by value because aryptr needs
  // writable data.
  auto dupV = [](MorphTargetAgg& a, int first, std::vector<int> s) {
    a.DupVertPropsAt(first, aryptr<int>(s.data(), int(s.size())), nullptr);
  };
  Row const rows[] = {
      {"cut (1, 4, 7) at 5",
       [](MorphTargetAgg& a) { a.SetNumVertProps(5, true, nullptr); },
       {1, 4},
       {1, 4, 7}},
      {"cut at 0", [](MorphTargetAgg& a) { a.SetNumVertProps(0, true, nullptr); }, {}, {1, 4, 7}},
      {"face cut", [](MorphTargetAgg& a) { a.SetNumFaceProps(2, true, nullptr); }, {1, 4, 7}, {1}},
      {"duplication appends the new index",
       [dupV](MorphTargetAgg& a) {
         // 4 goes to 10 and 1 to 12. Vertex 5 is not in the channel, so 11 is left out.
         dupV(a, 10, {4, 5, 1});
       },
       {1, 4, 7, 10, 12},
       {1, 4, 7}},
      {"duplication, then a cut",
       [dupV](MorphTargetAgg& a) {
         dupV(a, 10, {4});
         a.SetNumVertProps(8, false, nullptr);
       },
       {1, 4, 7},
       {1, 4, 7}},
      {"duplication below the end is sorted in",
       [dupV](MorphTargetAgg& a) { dupV(a, 5, {7}); },
       {1, 4, 5, 7},
       {1, 4, 7}},
      {"duplication without the index goes past the largest",
       [](MorphTargetAgg& a) {
         int s = 1;
         a.DupVertProps(aryptr<int>(&s, 1), nullptr);
       },
       {1, 4, 7, 8},
       {1, 4, 7}},
      {"face duplication",
       [](MorphTargetAgg& a) {
         int s = 7;
         a.DupFacePropsAt(9, aryptr<int>(&s, 1), nullptr);
       },
       {1, 4, 7},
       {1, 4, 7, 9}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    // No mesh is involved: the test holds the one reference, and the Release at the end frees the
    // aggregate. Two channels of different kind show that a vertex edit leaves the face channel
    // alone and the other way round.
    MorphTargetAgg* a = new MorphTargetAgg;
    a->AddRef();
    a->channels.Add(Channel(kMorphPerVertex, {1, 4, 7}));
    a->channels.Add(Channel(kMorphPerFace, {1, 4, 7}));
    r.op(*a);
    EXPECT_EQ(Indices(a->channels.data[0]), r.vertexChannel);
    EXPECT_EQ(Indices(a->channels.data[1]), r.faceChannel);
    // Every value stays with the index it came from (a copy carries its source's value).
    for (MorphChannel const& c : a->channels) {
      ASSERT_EQ(c.values.count, c.indices.count);
      for (int i = 0; i < c.indices.count; ++i) {
        float const v = c.values.data[i];
        EXPECT_TRUE(v == 10.0f || v == 40.0f || v == 70.0f) << v;
      }
    }
    a->Release();
  }
}

TEST(MorphTargetAgg, RemapFollowsTheArrays) {
  struct Row {
    char const* name;
    std::vector<int> from, to;
    std::vector<std::pair<int, float>> want;
  } const rows[] = {
      // (1, 4, 7) under the reversal i -> 9 - i of the indices 0..9.
      {"non-monotone permutation",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
       {{2, 70}, {5, 40}, {8, 10}}},
      {"swap of two", {1, 7}, {7, 1}, {{1, 70}, {4, 40}, {7, 10}}},
      // Compaction from (0, 2, 4, 7) to (0, 1, 2, 3): index 1's slot is overwritten by 2, whose
      // entry is absent, so the entry of old 1 goes; 4 moves to 2 and 7 to 3.
      {"compaction", {0, 2, 4, 7}, {0, 1, 2, 3}, {{2, 40}, {3, 70}}},
      {"indices without a pair stay", {9}, {8}, {{1, 10}, {4, 40}, {7, 70}}},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    MorphTargetAgg* a = new MorphTargetAgg;
    a->AddRef();
    a->channels.Add(Channel(kMorphPerVertex, {1, 4, 7}));
    a->channels.Add(Channel(kMorphPerFace, {1, 4, 7}));
    // Unlike a channel, a vertex list is unsorted and may name a vertex twice.
    MorphVertexList& list = *a->vertexLists.AddNew();
    for (int v : {7, 1, 4, 1}) list.entries.Add(Element(v, float(v), 0));
    std::vector<DuVert> verts(r.to.size());
    std::vector<DuVert*> vp;
    for (size_t i = 0; i < verts.size(); ++i) {
      // A vertex record supplies its new index; the matching old one is in from at the same
      // position.
      verts[i].index = r.to[i];
      vp.push_back(&verts[i]);
    }
    std::vector<int> from = r.from;
    a->RemapVertProps(aryptr<DuVert*>(vp.data(), int(vp.size())),
                      aryptr<int>(from.data(), int(from.size())), nullptr);
    EXPECT_EQ(ChannelOf(a->channels.data[0]), r.want);
    EXPECT_EQ(Indices(a->channels.data[1]), std::vector<int>({1, 4, 7}));  // per face: untouched
    // The vertex list follows element by element, in its own order.
    std::vector<std::pair<int, float>> elements;
    for (MorphVertexEntry const& e : list.entries) {
      float y;
      std::memcpy(&y, e.data, sizeof y);
      elements.push_back({e.vertex, y});
    }
    std::vector<std::pair<int, float>> want;
    // Works out the expected list: an element whose index is in from moves, and one without a pair
    // stays unless its index is the target of another. For the compaction, 7 moves to 3 and 4 to
    // 2, while both entries of 1 vanish because vertex 2 takes index 1.
    for (int v : {7, 1, 4, 1}) {
      auto it = std::find(r.from.begin(), r.from.end(), v);
      if (it != r.from.end()) {
        want.push_back({r.to[size_t(it - r.from.begin())], float(v)});
      } else if (std::find(r.to.begin(), r.to.end(), v) == r.to.end()) {
        want.push_back({v, float(v)});
      }
    }
    EXPECT_EQ(elements, want);
    a->Release();
  }
}

TEST(MorphTargetAgg, VertexListsCutAndDuplicate) {
  MorphTargetAgg* a = new MorphTargetAgg;
  a->AddRef();
  MorphVertexList& list = *a->vertexLists.AddNew();
  for (int v : {6, 2, 9, 2, 4})
    list.entries.Add(Element(v, float(v), static_cast<unsigned char>(v)));
  int s[] = {2, 4};
  // Vertex 2 occurs twice, so two copies go to 10, and vertex 4 gives one at 11. Copies are
  // appended in the order of the sources.
  a->DupVertPropsAt(10, aryptr<int>(s, 2), nullptr);
  std::vector<int> got;
  for (MorphVertexEntry const& e : list.entries) got.push_back(e.vertex);
  EXPECT_EQ(got, std::vector<int>({6, 2, 9, 2, 4, 10, 10, 11}));
  EXPECT_EQ(list.entries.data[5].data[11], 2);  // the data bytes come along
  a->SetNumVertProps(7, false, nullptr);
  got.clear();
  for (MorphVertexEntry const& e : list.entries) got.push_back(e.vertex);
  EXPECT_EQ(got, std::vector<int>({6, 2, 2, 4}));
  a->Release();
}

// ---- Blending.

TEST(MorphTargetSet, GenerateCoords) {
  FVector const p(2, 4, 6), q(4, 8, 2);
  // The second position is twice the first, so one expected value serves both vertices.
  auto target = [](FVector v) {
    AbsoluteMorphTarget t;
    t.positions.Add(v);
    t.positions.Add(v * 2.0f);
    return t;
  };
  // The weighted sum is divided by the sum of the weights. For (3, 1) the x value is (3 * 2 + 1 *
  // 4) / 4 = 2.5 and the y value (3 * 4 + 1 * 8) / 4 = 5.
  struct Row {
    char const* name;
    std::vector<float> weights;
    FVector want0;
  } const rows[] = {
      {"(1, 1): the mean", {1, 1}, FVector(3, 6, 4)},
      {"(0, 2): the second alone, factor 1", {0, 2}, q},
      {"(3, 1)", {3, 1}, FVector(2.5f, 5, 5)},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    MorphTargetSet set;
    set.targets.Add(target(p));
    set.targets.Add(target(q));
    for (float w : r.weights) set.weights.Add(w);
    TAry<FVector> coords;
    set.GenerateCoords(coords);
    ASSERT_EQ(coords.count, 2);
    EXPECT_EQ(coords.data[0], r.want0);
    EXPECT_EQ(coords.data[1], r.want0 * 2.0f);
  }
  // No non-zero weight: untouched; weights summing to zero: an error, untouched.
  MorphTargetSet set;
  set.targets.Add(target(p));
  set.targets.Add(target(q));
  set.weights.Add(0);
  set.weights.Add(0);
  TAry<FVector> coords;
  // A single recognisable entry shows whether coords was resized to 2 or overwritten.
  coords.Add(FVector(7, 7, 7));
  set.GenerateCoords(coords);
  EXPECT_EQ(coords.count, 1);
  // The weights are non-zero but add up to 0, which leaves nothing to divide by.
  set.weights.data[0] = 1;
  set.weights.data[1] = -1;
  try {
    set.GenerateCoords(coords);
    ADD_FAILURE() << "no error";
  } catch (ErrorX const& e) {
    EXPECT_STREQ(e.message, "MorphTargetSet::GenerateCoords: the weights sum to zero");
  }
  EXPECT_EQ(coords.count, 1);
  EXPECT_EQ(coords.data[0], FVector(7, 7, 7));
}

TEST(MorphTargets, RelativeAndAbsoluteWeighing) {
  RelativeMorphTarget rel;
  rel.offsets.Add(FVector(1, 0, 0));
  rel.offsets.Add(FVector(0, 1, 0));
  rel.offsets.Add(FVector(0, 0, 1));
  TAry<FVector> coords(3, true, FVector(1, 1, 1));
  rel.AddWeighed(coords, 0);
  for (FVector const& c : coords) EXPECT_EQ(c, FVector(1, 1, 1));
  // Without indices offset i goes to vertex i, which leaves (2, 1, 1), (1, 2, 1) and (1, 1, 2).
  rel.AddWeighed(coords, 1);
  EXPECT_EQ(coords.data[1], FVector(1, 2, 1));
  // With indices: offset i to vertex indices[i]; indices outside coords are skipped.
  rel.indices.Add(2);
  rel.indices.Add(99);
  rel.indices.Add(-1);
  // Half of offset 0 reaches vertex 2: (1, 1, 2) + (0.5, 0, 0) = (1.5, 1, 2).
  rel.AddWeighed(coords, 0.5f);
  EXPECT_EQ(coords.data[2], FVector(1.5f, 1, 2));
  EXPECT_EQ(coords.data[0], FVector(2, 1, 1));

  AbsoluteMorphTarget abs;
  abs.positions.Add(FVector(2, 2, 2));
  abs.positions.Add(FVector(4, 4, 4));
  RelativeMorphTarget up;
  up.offsets.Add(FVector(0, 0, 10));
  abs.relatives.Add(up);
  abs.weights.Add(0.5f);
  TAry<FVector> out;
  abs.GenerateWeighed(out, 2);
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.data[0], FVector(4, 4, 14));  // 2 p + (2 x 0.5) offset
  EXPECT_EQ(out.data[1], FVector(8, 8, 8));
  TAry<FVector> shorter(1, true, FVector(0, 0, 0));
  // Adds to the zero entry: z is 2 + 0.5 * 10 = 7. The second position is ignored and the array
  // does not grow.
  abs.AddWeighed(shorter, 1);  // only the entries coords has
  ASSERT_EQ(shorter.count, 1);
  EXPECT_EQ(shorter.data[0], FVector(2, 2, 7));
}

// ---- Alternative texture coordinates.

TEST(AltTxtCoordsSet, FindAttachDetachAndMemory) {
  EXPECT_EQ(GetAltTxtCoords(nullptr), nullptr);
  EXPECT_EQ(GetOrCreateAltTxtCoords(nullptr), nullptr);
  EXPECT_FALSE(RemoveAltTxtCoords(nullptr));
  auto m = MakeDuTrans(test::Grid(2, 2), false);
  EXPECT_EQ(GetAltTxtCoords(m.get()), nullptr);
  AltTxtCoordsSet* set = GetOrCreateAltTxtCoords(m.get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(GetOrCreateAltTxtCoords(m.get()), set);
  EXPECT_EQ(set->Find("uv2"), -1);
  // The name uv2 is used twice: duplicates are allowed, and Find returns the first.
  for (char const* name : {"uv2", "light", "uv2"}) {
    AltTxtCoords& e = *set->AddNew();
    e.name = name;
    e.coords.Add(FPoint(1, 2));
  }
  EXPECT_EQ(set->Find("uv2"), 0);
  EXPECT_EQ(set->Find("light"), 1);
  EXPECT_EQ(set->Find("ligh"), -1);
  double used = 0, allocated = 0, blocks = 0;
  m->AddMemUsage(used, allocated, blocks);
  double used0 = 0, allocated0 = 0, blocks0 = 0;
  // Copying the mesh without its sets gives a baseline; subtracting it leaves the memory of the
  // sets alone.
  DuTrans plain(*m);  // the copy has no sets
  EXPECT_EQ(GetAltTxtCoords(&plain), nullptr);
  plain.AddMemUsage(used0, allocated0, blocks0);
  // The entry array, three coordinate arrays and three names.
  EXPECT_EQ(blocks - blocks0, 7);
  EXPECT_GE(used - used0, 3.0 * sizeof(AltTxtCoords) + 3 * sizeof(FPoint));
  // Mesh edits leave the sets as they are.
  ColourMesh(*m);
  ReverseIndices(*m);
  m->SetNumVertProps(2, false, nullptr);
  EXPECT_EQ(set->count, 3);
  EXPECT_EQ(set->data[1].coords.count, 1);
  EXPECT_TRUE(RemoveAltTxtCoords(m.get()));
  EXPECT_FALSE(RemoveAltTxtCoords(m.get()));
}

TEST(Aggregates, ClassIdsAreDistinctAndStable) {
  int const ids[] = {MorphTargetAgg::GetAggID(), VertexSetAgg::GetAggID(),
                     UMF2FaceGroupsAgg::GetAggID()};
  EXPECT_GE(ids[0], 1);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
  EXPECT_EQ(MorphTargetAgg::GetAggID(), ids[0]);
  EXPECT_EQ(VertexSetAgg::GetAggID(), ids[1]);
  EXPECT_EQ(UMF2FaceGroupsAgg::GetAggID(), ids[2]);
  // Under the id of face groups a foreign object is not taken for them.
  DuTrans m;
  // The slot is filled by an object of another class, which Get must recognise and not cast
  // blindly.
  m.SetAgg(UMF2FaceGroupsAgg::GetAggID(), new test::CountingAgg(UMF2FaceGroupsAgg::GetAggID()));
  EXPECT_EQ(UMF2FaceGroupsAgg::Get(&m), nullptr);
  // Counted before the replacement, so the drop by one shows that the foreign object was freed and
  // not just unhooked.
  int const live = test::CountingAgg::live;
  EXPECT_NE(UMF2FaceGroupsAgg::GetOrCreate(&m), nullptr);  // replaces (and releases) it
  EXPECT_EQ(test::CountingAgg::live, live - 1);
}

// ---- GeomInstance.

TEST(GeomInstance, RegisterAggCountsFromOne) {
  // No other test of this program takes ids of this family.
  EXPECT_EQ(GeomInstance::RegisterAgg(), 1);
  EXPECT_EQ(GeomInstance::RegisterAgg(), 2);
  EXPECT_EQ(GeomInstance::RegisterAgg(), 3);
}

TEST(GeomInstance, GlobalMatrixIsCachedUntilTheHostClearsIt) {
  GeomInstance root, child;
  EXPECT_FALSE(root.globalValid);
  EXPECT_EQ(root.parent, nullptr);
  EXPECT_EQ(root.clientData, nullptr);
  child.parent = &root;
  root.children.Add(&child);
  root.local.ModelTranslate(1, 2, 3);
  child.local.ModelTranslate(10, 20, 30);
  FVector t;
  child.GetGlobalMat().GetTranslation(t);
  EXPECT_EQ(t, FVector(11, 22, 33));
  EXPECT_TRUE(root.globalValid);
  // Changing local does not invalidate the cached matrix; whoever changes it must clear
  // globalValid.
  child.local.ModelTranslate(100, 0, 0);
  child.GetGlobalMat().GetTranslation(t);
  EXPECT_EQ(t, FVector(11, 22, 33));  // cached
  // Clearing the child is enough, since its parent did not change: 1 + 10 + 100 = 111.
  child.globalValid = false;
  child.GetGlobalMat().GetTranslation(t);
  EXPECT_EQ(t, FVector(111, 22, 33));

  // With a rotation the order shows: the parent's matrix acts first, then the local one.
  GeomInstance a, b;
  b.parent = &a;
  a.local.m[3] = 1;  // a: p -> p + (1, 0, 0)
  b.local = ViewMat();
  // Entries 0, 1, 4 and 5 are the upper left 2 x 2 block of a matrix stored by rows of four, with
  // entry 3 the x translation.
  b.local.m[0] = 0;  // b: a quarter turn about z, (x, y) -> (-y, x)
  b.local.m[1] = -1;
  b.local.m[4] = 1;
  b.local.m[5] = 0;
  FVector const q = b.GetGlobalMat() * FVector(1, 0, 0);
  EXPECT_EQ(q, FVector(0, 2, 0));  // (1,0,0) + (1,0,0) = (2,0,0), then turned to (0,2,0)

  // A deep chain and a parent cycle end without recursion.
  std::vector<GeomInstance> chain(100000);
  // The vector has its final size, so pointers between elements stay valid. All nodes but the last
  // move x by 1, which sums to 99999 at the end.
  for (size_t i = 1; i < chain.size(); ++i) {
    chain[i].parent = &chain[i - 1];
    chain[i - 1].local.m[3] = 1;
  }
  chain.back().GetGlobalMat().GetTranslation(t);
  EXPECT_EQ(t.x, float(chain.size() - 1));
  GeomInstance c1, c2;
  c1.parent = &c2;
  c2.parent = &c1;
  // With no root to start from, the walk must stop by itself; both nodes count as computed
  // afterwards, and the matrices are not compared.
  c1.GetGlobalMat();
  EXPECT_TRUE(c1.globalValid && c2.globalValid);
}

// Logs the calls with the node's number (its clientData points at it; -1 without).
class Recording : public ITraverseGeomInstance {
 public:
  std::vector<std::string> log;
  static std::string Name(GeomInstance* n) {
    return std::to_string(n->clientData ? *static_cast<int*>(n->clientData) : -1);
  }
  void Enter(GeomInstance* n) override { log.push_back("Enter " + Name(n)); }
  void Leave(GeomInstance* n) override { log.push_back("Leave " + Name(n)); }
};

TEST(GeomInstance, TraverseIsDepthFirst) {
  int ids[] = {0, 1, 2, 3};
  GeomInstance root, c1, c2, g;
  GeomInstance* nodes[] = {&root, &c1, &c2, &g};
  for (int i = 0; i < 4; ++i) nodes[i]->clientData = &ids[i];
  root.children.Add(&c1);
  root.children.Add(nullptr);
  root.children.Add(&c2);
  Recording r;
  root.Traverse(&r);
  EXPECT_EQ(r.log, std::vector<std::string>(
                       {"Enter 0", "Enter 1", "Leave 1", "Enter 2", "Leave 2", "Leave 0"}));
  root.Traverse(nullptr);
  // A node may be reached twice; a node below itself is a cycle.
  c1.children.Add(&g);
  c2.children.Add(&g);
  r.log.clear();
  root.Traverse(&r);
  // Visits are root, c1, g, c2 and g again, so 5 visits with Enter and Leave each give 10 entries.
  EXPECT_EQ(r.log.size(), 10u);
  // g now leads back to the root, which is still being visited; reaching g twice by separate paths
  // was no such case.
  g.children.Add(&root);
  r.log.clear();
  try {
    root.Traverse(&r);
    ADD_FAILURE() << "no error";
  } catch (ErrorX const& e) {
    EXPECT_STREQ(e.message, "GeomInstance::Traverse: the hierarchy has a cycle");
  }
  // Deep hierarchies need no deep stack.
  std::vector<GeomInstance> chain(100000);
  for (size_t i = 1; i < chain.size(); ++i) chain[i - 1].children.Add(&chain[i]);
  r.log.clear();
  chain[0].Traverse(&r);
  EXPECT_EQ(r.log.size(), 2 * chain.size());
}

}  // namespace
}  // namespace orv
