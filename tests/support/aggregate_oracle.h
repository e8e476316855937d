// An oracle for the aggregates that ride along with mesh edits: the mesh's own colour arrays,
// which every property edit keeps in step, decide what a morph aggregate and face groups built
// afresh on the mesh would hold. The morph channels hold (index, colour.y) for every vertex or
// face whose colour has x > 0.5, and the face groups "x" and "z" the faces whose colour has x,
// or z, above 0.5. The vertex list holds one element per vertex of the channel, and a second one
// when the colour's z is above 0.5.
//
//   orv::test::ColourMesh(mesh);
//   orv::test::AttachAggregates(mesh);
//   ... edit the mesh ...
//   EXPECT_TRUE(orv::test::AggregatesInStep(mesh));   // equal to the aggregates built afresh
#ifndef ORV_TESTS_SUPPORT_AGGREGATE_ORACLE_H
#define ORV_TESTS_SUPPORT_AGGREGATE_ORACLE_H

#include <orv/core/bits.h>
#include <orv/mesh/aggregates.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/morph.h>
#include <orv/mesh/propspan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace orv::test {

// Colours every vertex and face index of the spans by a fixed rule of its index.
inline void ColourMesh(DuTrans& m) {
  int const nv = VertPropSpan(m), nf = FacePropSpan(m);
  m.vertColors.SetSize(nv);
  for (int v = 0; v < nv; ++v)
    m.vertColors.data[v] =
        FVector(v % 3 == 0 ? 1.0f : 0.0f, 0.25f * float(v), v % 2 == 0 ? 1.0f : 0.0f);
  m.faceColors.SetSize(nf);
  for (int f = 0; f < nf; ++f)
    m.faceColors.data[f] = FVector(f % 2 == 0 ? 1.0f : 0.0f, float(f), f % 3 == 0 ? 1.0f : 0.0f);
}

// A vertex-list element of vertex v: y in its first four data bytes, tag in the others.
inline MorphVertexEntry Element(int v, float y, unsigned char tag) {
  MorphVertexEntry e;
  e.vertex = v;
  std::memset(e.data, tag, sizeof e.data);
  std::memcpy(e.data, &y, sizeof y);
  return e;
}

// The morph payload and the groups built from the arrays.
struct Fresh {
  std::vector<std::pair<int, float>> vertexChannel, faceChannel;
  std::vector<std::tuple<int, float, unsigned char>> elements;  // sorted
  std::vector<bool> groupX, groupZ;                             // by face index

  explicit Fresh(DuTrans const& m) {
    for (int v = 0; v < m.vertColors.count; ++v) {
      FVector const c = m.vertColors.data[v];
      if (c.x <= 0.5f) continue;
      vertexChannel.push_back({v, c.y});
      elements.push_back({v, c.y, 1});
      if (c.z > 0.5f) elements.push_back({v, c.y, 2});
    }
    for (int f = 0; f < m.faceColors.count; ++f) {
      FVector const c = m.faceColors.data[f];
      if (c.x > 0.5f) faceChannel.push_back({f, c.y});
      groupX.push_back(c.x > 0.5f);
      groupZ.push_back(c.z > 0.5f);
    }
    std::sort(elements.begin(), elements.end());
  }
};

// Attaches a morph aggregate and face groups built afresh.
inline MorphTargetAgg* AttachAggregates(DuTrans& m) {
  Fresh const fresh(m);
  auto* morph = new MorphTargetAgg;
  MorphChannel& vc = *morph->channels.AddNew();
  vc.kind = kMorphPerVertex;
  for (auto const& [i, y] : fresh.vertexChannel) {
    vc.indices.Add(i);
    vc.values.Add(y);
  }
  MorphChannel& fc = *morph->channels.AddNew();
  fc.kind = kMorphPerFace;
  for (auto const& [i, y] : fresh.faceChannel) {
    fc.indices.Add(i);
    fc.values.Add(y);
  }
  MorphVertexList& list = *morph->vertexLists.AddNew();
  // In an order of the host's own: the even vertices' second elements after all the first ones.
  for (auto const& [v, y, tag] : fresh.elements)
    if (tag == 1) list.entries.Add(Element(v, y, tag));
  for (auto const& [v, y, tag] : fresh.elements)
    if (tag == 2) list.entries.Add(Element(v, y, tag));
  m.SetAgg(MorphTargetAgg::GetAggID(), morph);

  UMF2FaceGroupsAgg* groups = UMF2FaceGroupsAgg::GetOrCreate(&m);
  for (char const* name : {"x", "z"}) {
    FaceGroup& g = *groups->groups.AddNew();
    g.name = name;
    std::vector<bool> const& bits = name[0] == 'x' ? fresh.groupX : fresh.groupZ;
    g.faces.Ary(static_cast<int>(bits.size()));
    for (size_t i = 0; i < bits.size(); ++i) bit_put_n(g.faces.data, int(i), bits[i] ? 1 : 0, 1);
  }
  return morph;
}

// The (index, value) entries of a channel.
inline std::vector<std::pair<int, float>> ChannelOf(MorphChannel const& c) {
  std::vector<std::pair<int, float>> out;
  for (int i = 0; i < c.indices.count; ++i) out.push_back({c.indices.data[i], c.values.data[i]});
  return out;
}

// The mesh's face groups equal the ones built afresh (bits past a list's end read as clear).
inline ::testing::AssertionResult FaceGroupsInStep(DuTrans& m) {
  Fresh const fresh(m);
  UMF2FaceGroupsAgg* groups = UMF2FaceGroupsAgg::Get(&m);
  if (!groups || groups->groups.count != 2) return ::testing::AssertionFailure() << "groups";
  for (int g = 0; g < 2; ++g) {
    std::vector<bool> const& want = g == 0 ? fresh.groupX : fresh.groupZ;
    int const len = std::max(groups->groups.data[g].faces.size, int(want.size()));
    for (int i = 0; i < len; ++i) {
      bool const w = i < int(want.size()) && want[size_t(i)];
      if (GetFaceGroupBit(groups->groups.data[g], i) != w)
        return ::testing::AssertionFailure() << "group " << g << " bit " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// The mesh's morph aggregate and face groups equal the ones built afresh (the order of the
// vertex-list elements aside, which is the host's).
inline ::testing::AssertionResult AggregatesInStep(DuTrans& m) {
  Fresh const fresh(m);
  auto* morph = dynamic_cast<MorphTargetAgg*>(m.GetAgg(MorphTargetAgg::GetAggID()));
  if (!morph) return ::testing::AssertionFailure() << "no morph aggregate";
  if (ChannelOf(morph->channels.data[0]) != fresh.vertexChannel)
    return ::testing::AssertionFailure() << "per-vertex channel differs";
  if (ChannelOf(morph->channels.data[1]) != fresh.faceChannel)
    return ::testing::AssertionFailure() << "per-face channel differs";
  std::vector<std::tuple<int, float, unsigned char>> elements;
  for (MorphVertexEntry const& e : morph->vertexLists.data[0].entries) {
    float y;
    std::memcpy(&y, e.data, sizeof y);
    elements.push_back({e.vertex, y, e.data[11]});
  }
  std::sort(elements.begin(), elements.end());
  if (elements != fresh.elements) return ::testing::AssertionFailure() << "vertex list differs";
  return FaceGroupsInStep(m);
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_AGGREGATE_ORACLE_H
