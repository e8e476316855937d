/*
 * Checks that a fresh copy record is empty with a unit transform, and how a per-face property
 * array is extended after faces were copied. The array test pairs two destination faces with their
 * source faces, runs a table of array lengths and spans through one call and compares whole
 * results. A last call passes one array as both source and destination.
 */
#include <orv/mesh/copyinfo.h>

#include <orv/mesh/dutriang.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using orv::DuFace;
using orv::TAry;

TEST(DuTriangCopyInfoTest, StartsEmptyWithTheIdentity) {
  orv::DuTriangCopyInfo info;
  EXPECT_EQ(info.src, nullptr);
  EXPECT_EQ(info.dst, nullptr);
  EXPECT_EQ(info.numParts, 0);
  EXPECT_EQ(info.srcFaces.count + info.newFaces.count + info.srcVerts.count + info.newVerts.count,
            0);
  EXPECT_EQ(info.oldVertInds.count + info.oldFaceInds.count + info.partFaceCounts.count, 0);
  EXPECT_TRUE(info.xform.IsUnit());
}

std::vector<int> Vec(TAry<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

TEST(AppendCopiedPropsTest, TheArrayAppendRule) {
  // Two copied faces, made as destination faces 3 and 4 from source faces 1 and 0.
  orv::DuTriang mesh;
  orv::PtrTAry<DuFace> made;
  made.Add(mesh.AddNewFace(0, 3));
  made.Add(mesh.AddNewFace(0, 4));
  TAry<int> old;
  // Entry i of old belongs to made[i], so face 3 takes src[1] and face 4 takes src[0]; the crossed
  // order would expose copying by position.
  old.Add(1);
  old.Add(0);
  auto ary = [](std::vector<int> v) {
    TAry<int> a;
    for (int x : v) a.Add(x);
    return a;
  };
  struct Row {
    char const* name;
    std::vector<int> dst, src;
    int span;
    std::vector<int> expected;
  } const rows[] = {
      {"both empty: the property stays absent", {}, {}, 5, {}},
      {"source empty: grown with the default", {7, 7, 7}, {}, 5, {7, 7, 7, -1, -1}},
      {"source empty: cut to the span", {7, 7, 7, 7, 7, 7, 7}, {}, 5, {7, 7, 7, 7, 7}},
      {"destination empty: old faces get the default", {}, {10, 11}, 5, {-1, -1, -1, 11, 10}},
      {"both: old entries kept, copies placed", {1, 2, 3}, {10, 11}, 5, {1, 2, 3, 11, 10}},
      // Sparse destination indices: an old face above the new ones keeps its entry.
      {"sparse: nothing of the old faces is cut",
       {1, 2, 3, 4, 5, 6},
       {10, 11},
       6,
       {1, 2, 3, 11, 10, 6}},
      {"former index outside the source: the default", {}, {10}, 5, {-1, -1, -1, -1, 10}},
      {"span below a new index: that copy is left out", {1, 2, 3}, {10, 11}, 4, {1, 2, 3, 11}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    TAry<int> dst = ary(row.dst);
    TAry<int> const src = ary(row.src);
    // The -1 fills entries without a source value: with dst empty and span 5, entries 0 to 2
    // become -1.
    orv::AppendCopiedProps(dst, src, row.span, -1, made, old);
    EXPECT_EQ(Vec(dst), row.expected);
  }
  // The source may be the destination itself (a mesh appended to itself).
  TAry<int> self = ary({5, 6, 0, 0, 0});
  // Face 3 reads entry 1 (6) and face 4 reads entry 0 (5); both lie below the entries written, so
  // neither copy disturbs the other.
  orv::AppendCopiedProps(self, self, 5, -1, made, old);
  EXPECT_EQ(Vec(self), std::vector<int>({5, 6, 0, 6, 5}));
}

}  // namespace
