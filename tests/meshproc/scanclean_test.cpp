#include <orv/meshproc/scanclean.h>

#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>

#include "meshproc/scan_meshes.h"
#include "support/dutrans_support.h"
#include "support/comma_locale.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orv::DelPtrAry;
using orv::DuFace;
using orv::DuTriang;
using orv::Filt3D;
using orv::FVector;
using orv::PtrTAry;
using orv::TAry;
using orv::test::GridFacesAround;
using orv::test::HeightGrid;
using orv::test::Scan;

constexpr uint32_t kMark = 0x100;

Filt3D Off() { return Filt3D{0, 0, 0, 0, 0, 0, 0}; }

std::set<int> Ints(std::vector<int> v) { return std::set<int>(v.begin(), v.end()); }

// ---- Text form.

struct TextRow {
  char const* name;
  Filt3D filter;
  char const* text;
};

std::vector<TextRow> TextRows() {
  float const inf = std::numeric_limits<float>::infinity();
  return {
      {"plain", {0.5f, 0.25f, 0.3f, 0.01f, 3, 5.5f, 0.001f}, "0.5 0.25 0.3 0.01 3 5.5 0.001\n"},
      {"zeros", {0, 0, 0, 0, 0, 0, 0}, "0 0 0 0 0 0 0\n"},
      {"signs and exponents",
       {-1, 1e20f, 1e-5f, 2, -7, 100000, 1000000},
       "-1 1e+20 1e-05 2 -7 100000 1e+06\n"},
      {"seven digits lose the last", {1234567.0f, 0, 0, 0, 0, 0, 0}, "1.23457e+06 0 0 0 0 0 0\n"},
      {"infinity", {inf, -inf, 0, 0, 0, 0, 0}, "inf -inf 0 0 0 0 0\n"},
  };
}

TEST(Filt3DTextTest, WritesTheSevenFieldsInOrder) {
  for (TextRow const& row : TextRows()) {
    SCOPED_TRACE(row.name);
    orv::cstring s("x:");
    s << row.filter;
    EXPECT_STREQ(s.GetChars(), (std::string("x:") + row.text).c_str());
    std::ostringstream os;
    os.precision(2);
    os << std::fixed << std::showpoint << row.filter;  // the stream's own format plays no part
    EXPECT_EQ(os.str(), row.text);
  }
}

TEST(Filt3DTextTest, ReadsBackWhatItWrites) {
  for (TextRow const& row : TextRows()) {
    if (std::string(row.name) == "seven digits lose the last") continue;
    SCOPED_TRACE(row.name);
    std::istringstream is(std::string(row.text) + "next");
    Filt3D f{9, 9, 9, 9, 9, 9, 9};
    is >> f;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(is.get(), '\n');  // the line end is left
    EXPECT_EQ(f.maxEdge, row.filter.maxEdge);
    EXPECT_EQ(f.maxDepthSpan, row.filter.maxDepthSpan);
    EXPECT_EQ(f.badViewFraction, row.filter.badViewFraction);
    EXPECT_EQ(f.minClusterFraction, row.filter.minClusterFraction);
    EXPECT_EQ(f.maxClusters, row.filter.maxClusters);
    EXPECT_EQ(f.minAngleSum, row.filter.minAngleSum);
    EXPECT_EQ(f.forgiveFraction, row.filter.forgiveFraction);
  }
}

TEST(Filt3DTextTest, ReadsAnyWhiteSpaceAndTheWindowsForms) {
  std::istringstream is(" 1.5\t2\n\n 1.#INF -1.#IND +4 nan 7e-1");
  Filt3D f = Off();
  is >> f;
  EXPECT_FALSE(is.fail());
  EXPECT_EQ(f.maxEdge, 1.5f);
  EXPECT_EQ(f.maxDepthSpan, 2.0f);
  EXPECT_TRUE(std::isinf(f.badViewFraction));
  EXPECT_TRUE(std::isnan(f.minClusterFraction));
  EXPECT_EQ(f.maxClusters, 4);
  EXPECT_TRUE(std::isnan(f.minAngleSum));
  EXPECT_EQ(f.forgiveFraction, 0.7f);
}

TEST(Filt3DTextTest, BadFieldsFailTheStream) {
  struct Row {
    char const* text;
    int goodFields;  // fields read before the failure
  } const rows[] = {
      {"", 0},
      {"1 2 3", 3},
      {"1 2 3 4 2.5 6 7", 4},          // the int field holds a real
      {"1 2 3 4 99999999999 6 7", 4},  // beyond the int range
      {"1 x 3 4 5 6 7", 1},
      {"1 2 3 4 5 6 1e39", 6},  // beyond the float range
      {"1 2 3 4 5 6 7", 7},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.text);
    std::istringstream is(row.text);
    Filt3D f{-2, -2, -2, -2, -2, -2, -2};
    is >> f;
    EXPECT_EQ(is.fail(), row.goodFields < 7);
    float const* floats[] = {&f.maxEdge, &f.maxDepthSpan, &f.badViewFraction, &f.minClusterFraction,
                             nullptr,    &f.minAngleSum,  &f.forgiveFraction};
    for (int i = row.goodFields + 1; i < 7; ++i) {  // untouched after the failing field
      if (floats[i]) {
        EXPECT_EQ(*floats[i], -2.0f) << i;
      } else {
        EXPECT_EQ(f.maxClusters, -2) << i;
      }
    }
  }
}

TEST(Filt3DTextTest, IgnoresTheProcessLocale) {
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  Filt3D const f{0.5f, 0.25f, 0, 0, 1, 1.5f, 0};
  orv::cstring s;
  s << f;
  EXPECT_STREQ(s.GetChars(), "0.5 0.25 0 0 1 1.5 0\n");
  std::istringstream is("0.5 0.25 0 0 1 1.5 0");
  is.imbue(std::locale(""));
  Filt3D g = Off();
  is >> g;
  EXPECT_FALSE(is.fail());
  EXPECT_EQ(g.minAngleSum, 1.5f);
}

// ---- MarkBadFaces.

// A 4 x 4 grid, flat but for a spike of height 3 at the interior vertex (2, 2).
orv::test::TestMesh SpikedGrid() {
  return HeightGrid(4, 4, [](float x, float y) { return x == 2 && y == 2 ? 3.0f : 0.0f; });
}

TEST(MarkBadFacesTest, EachTestMarksWhatItShould) {
  std::set<int> const spikeFan = GridFacesAround(4, 4, 2, 2);
  ASSERT_EQ(spikeFan.size(), 6u);
  struct Row {
    char const* name;
    Filt3D filter;
    std::set<int> marked;
  } const rows[] = {
      {"everything off", Off(), {}},
      {"long edges", {2, 0, 0, 0, 0, 0, 0}, spikeFan},
      {"edges below the limit", {4, 0, 0, 0, 0, 0, 0}, {}},
      {"depth span", {0, 1, 0, 0, 0, 0, 0}, spikeFan},
      {"depth span within the limit", {0, 3.5f, 0, 0, 0, 0, 0}, {}},
      {"spike by angle sum", {0, 0, 0, 0, 0, 3, 0}, spikeFan},
      {"angle sum limit below the spike's", {0, 0, 0, 0, 0, 0.5f, 0}, {}},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    Scan s(SpikedGrid());
    for (DuFace* f : s.faces) f->flags |= kMark;  // good faces lose the mask
    int const n = orv::MarkBadFaces(&s.mesh, s.coords, kMark, row.filter);
    EXPECT_EQ(s.FacesWith(kMark), row.marked);
    EXPECT_EQ(n, static_cast<int>(row.marked.size()));
  }
}

TEST(MarkBadFacesTest, BorderVerticesGetTheEdgeFlagAndAreNeverSpikes) {
  // The spike stands on the border vertex (0, 2): its angle sum is far below the limit.
  Scan s(HeightGrid(4, 4, [](float x, float y) { return x == 0 && y == 2 ? 3.0f : 0.0f; }));
  EXPECT_EQ(orv::MarkBadFaces(&s.mesh, s.coords, kMark, {0, 0, 0, 0, 0, 3, 0}), 0);
  for (orv::DuVert* v = s.mesh.vertList; v; v = v->next) {
    int const x = v->index % 5, y = v->index / 5;
    bool const border = x == 0 || x == 4 || y == 0 || y == 4;
    EXPECT_EQ((v->flags & orv::kDuEdgeFlag) != 0, border) << v->index;
  }
}

TEST(MarkBadFacesTest, ThinConeApexIsASpike) {
  // A closed fan of eight faces whose centre stands 20 units above its rim: its angles add up to
  // about 0.3 radians, while a rim vertex lies on the border.
  orv::test::TestMesh cone = orv::test::ClosedFan(8);
  cone.points[0].z = 20;
  Scan s(cone);
  EXPECT_EQ(orv::MarkBadFaces(&s.mesh, s.coords, kMark, {0, 0, 0, 0, 0, 1, 0}), 8);
  EXPECT_EQ(s.FacesWith(kMark).size(), 8u);
  Scan flat(orv::test::ClosedFan(8));
  EXPECT_EQ(orv::MarkBadFaces(&flat.mesh, flat.coords, kMark, {0, 0, 0, 0, 0, 6.2f, 0}), 0);
}

TEST(MarkBadFacesTest, FacesOfNegativeVerticesAreBadAndFlagTheirOthers) {
  Scan s(orv::test::Grid(2, 2));
  orv::DuVert* corner = s.faces[0]->vert[0];  // vertex (0, 0): faces 0 and 1
  ASSERT_EQ(corner->index, 0);
  corner->index = -1;
  EXPECT_EQ(orv::MarkBadFaces(&s.mesh, s.coords, kMark, Off()), 2);
  EXPECT_EQ(s.FacesWith(kMark), Ints({0, 1}));
  EXPECT_EQ(corner->flags & orv::kDuEdgeFlag, 0u);
  for (int k = 1; k < 3; ++k) EXPECT_NE(s.faces[0]->vert[k]->flags & orv::kDuEdgeFlag, 0u);
}

TEST(MarkBadFacesTest, MissingCoordinatesAreAnErrorBeforeAnyChange) {
  Scan s(orv::test::Grid(2, 2));
  s.coords.SetSize(8);  // vertex 8 has no position
  try {
    orv::MarkBadFaces(&s.mesh, s.coords, kMark, {0.5f, 0, 0, 0, 0, 0, 0});
    FAIL() << "no error";
  } catch (orv::ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "MarkBadFaces: vertex index outside the coordinates");
  }
  EXPECT_TRUE(s.FacesWith(kMark).empty());
  for (orv::DuVert* v = s.mesh.vertList; v; v = v->next) EXPECT_EQ(v->flags, 0u);
}

// ---- Bad views.

TEST(MarkBadViewFacesTest, MarksTheSmallestTextureAreaPerSurfaceArea) {
  // Ten faces of area 0.5; face f gets the texture triangle (0, 0), (c, 0), (0, c), a ratio of
  // c^2. Faces 8 and 9 lie in a second, untextured part.
  float const c[10] = {1.0f, 0.3f, 2.0f, 0.5f, 1.5f, -0.1f, 3.0f, 0.9f, 0.01f, 0.02f};
  auto m = orv::test::MakeDuTrans(orv::test::Strip(10));
  orv::refptr<orv::TxtInfo> tex = new orv::TxtInfo;
  m->parts[0].SetTexture(tex);
  m->AddPart();
  m->partIds.SetSize(10);
  m->tcIdx.SetSize(10);
  for (int f = 0; f < 10; ++f) {
    m->partIds[f] = f >= 8 ? 1 : 0;
    m->tcs.Add(orv::FPoint(0, 0));
    m->tcs.Add(orv::FPoint(c[f], 0));
    m->tcs.Add(orv::FPoint(0, c[f]));
    m->tcIdx[f] = orv::IVector(3 * f, 3 * f + 1, 3 * f + 2);
  }
  struct Row {
    float fraction;
    std::set<int> marked;
  } const rows[] = {
      {0.3f, {5, 1, 3}},  // c^2 = 0.01, 0.09, 0.25
      {0.0f, {}},
      {-1.0f, {}},
      {1.0f, {0, 1, 2, 3, 4, 5, 6, 7}},  // the untextured faces never
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.fraction);
    for (DuFace* f = m->faceList; f; f = f->next) f->flags = 0;
    Filt3D filter = Off();
    filter.badViewFraction = row.fraction;
    int const n = orv::MarkBadViewFaces(m.get(), m->coords, kMark, filter);
    std::set<int> got;
    for (DuFace* f = m->faceList; f; f = f->next)
      if (f->flags & kMark) got.insert(f->index);
    EXPECT_EQ(got, row.marked);
    EXPECT_EQ(n, static_cast<int>(row.marked.size()));
  }
  // Hidden faces are not looked at.
  for (DuFace* f = m->faceList; f; f = f->next) f->flags = f->index == 5 ? orv::kDuHidden : 0;
  Filt3D filter = Off();
  filter.badViewFraction = 0.2f;  // 9 visible faces: one
  EXPECT_EQ(orv::MarkBadViewFaces(m.get(), m->coords, kMark, filter), 1);
  for (DuFace* f = m->faceList; f; f = f->next)
    EXPECT_EQ((f->flags & kMark) != 0, f->index == 1) << f->index;
  // Part ids that name no part (read from a file) make untextured faces, never a bad view.
  for (DuFace* f = m->faceList; f; f = f->next) f->flags = 0;
  m->partIds[5] = -1;
  m->partIds[1] = 7;
  m->partIds[3] = -2147483647 - 1;
  filter.badViewFraction = 0.3f;  // three faces: the next smallest ratios
  EXPECT_EQ(orv::MarkBadViewFaces(m.get(), m->coords, kMark, filter), 3);
  for (DuFace* f = m->faceList; f; f = f->next)
    EXPECT_EQ((f->flags & kMark) != 0, f->index == 7 || f->index == 0 || f->index == 4) << f->index;
}

// ---- Clusters.

// Components of 18, 4 and 2 faces (Grid(3, 3), Grid(2, 1), Grid(1, 1)), in that index order.
orv::test::TestMesh ThreeComponents() {
  using orv::test::Grid;
  using orv::test::Merged;
  return Merged(Merged(Grid(3, 3), Grid(2, 1), FVector(10, 0, 0)), Grid(1, 1), FVector(20, 0, 0));
}

std::set<int> Range(int from, int to) {
  std::set<int> out;
  for (int i = from; i < to; ++i) out.insert(i);
  return out;
}

std::set<int> IndicesOf(PtrTAry<DuFace> const& c) {
  std::set<int> out;
  for (DuFace* f : c) out.insert(f->index);
  return out;
}

TEST(ClusterizeTest, SplitsMarkedAndUnmarkedComponents) {
  Scan s(ThreeComponents());
  // Marked: two faces in the middle of the big grid (quad (1, 1)) and the whole 2-face grid.
  for (int i : {8, 9, 22, 23}) s.faces[static_cast<size_t>(i)]->flags |= kMark;
  DelPtrAry<PtrTAry<DuFace>> bad, good;
  bad.Add(new PtrTAry<DuFace>());  // emptied first
  PtrTAry<DuFace> work;
  orv::Clusterize(&s.mesh, kMark, bad, good, work);
  ASSERT_EQ(bad.count, 2);
  ASSERT_EQ(good.count, 2);
  std::set<std::set<int>> badSets, goodSets;
  for (auto* c : bad) badSets.insert(IndicesOf(*c));
  for (auto* c : good) goodSets.insert(IndicesOf(*c));
  EXPECT_EQ(badSets, (std::set<std::set<int>>{Ints({8, 9}), Ints({22, 23})}));
  std::set<int> rest = Range(0, 18);
  rest.erase(8);
  rest.erase(9);
  EXPECT_EQ(goodSets, (std::set<std::set<int>>{rest, Range(18, 22)}));
  // The temporary bit is gone again.
  for (DuFace* f = s.mesh.faceList; f; f = f->next) EXPECT_EQ(f->flags & ~kMark, 0u);
}

TEST(ClusterizeTest, SetsAsideTheFrameAndTheMarkedFacesTouchingIt) {
  // Grid(3, 1) is a chain of faces 1, 0, 3, 2, 5, 4 (each linked to the next).
  Scan s(orv::test::Grid(3, 1));
  s.faces[0]->vert[0]->index = -1;  // vertex (0, 0): a frame vertex, faces 0 and 1
  for (int i : {0, 1, 3, 4}) s.faces[static_cast<size_t>(i)]->flags |= kMark;
  DelPtrAry<PtrTAry<DuFace>> bad, good;
  PtrTAry<DuFace> work;
  orv::Clusterize(&s.mesh, kMark, bad, good, work);
  // 0 and 1 are the frame and 3 is marked next to it: set aside. 4 is a bad cluster alone.
  ASSERT_EQ(bad.count, 1);
  EXPECT_EQ(IndicesOf(*bad[0]), Ints({4}));
  ASSERT_EQ(good.count, 1);
  EXPECT_EQ(IndicesOf(*good[0]), Ints({2, 5}));
}

TEST(FilterClustersTest, KeepsTheLargestAndForgivesSmallBadOnes) {
  struct Row {
    char const* name;
    Filt3D filter;
    std::set<int> marked;  // after filtering
  };
  std::set<int> const small = Range(18, 24);
  Row const rows[] = {
      {"one cluster", {0, 0, 0, 0, 1, 0, 0}, small},
      {"no limit on the count", {0, 0, 0, 0, 0, 0, 0}, {}},
      {"two clusters", {0, 0, 0, 0, 2, 0, 0}, Range(22, 24)},
      {"size threshold", {0, 0, 0, 0.1f, 0, 0, 0}, Range(22, 24)},  // 24 x 0.1 = 2: not above
      {"largest below the threshold", {0, 0, 0, 0.75f, 0, 0, 0}, Range(0, 24)},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    Scan s(ThreeComponents());
    DelPtrAry<PtrTAry<DuFace>> bad, good;
    PtrTAry<DuFace> work;
    orv::Clusterize(&s.mesh, kMark, bad, good, work);
    orv::FilterClusters(kMark, bad, good, row.filter);
    EXPECT_EQ(s.FacesWith(kMark), row.marked);
    ASSERT_EQ(good.count, 3);
    EXPECT_EQ(good[0]->count, 18);  // ordered by size
    EXPECT_EQ(good[2]->count, 2);
  }
  // Forgiving: bad clusters of 1 and 4 faces beside 19 good faces; 19 x 0.1 gives 1.
  Scan s(ThreeComponents());
  s.faces[8]->flags |= kMark;
  for (int i : {18, 19, 20, 21}) s.faces[static_cast<size_t>(i)]->flags |= kMark;
  DelPtrAry<PtrTAry<DuFace>> bad, good;
  PtrTAry<DuFace> work;
  orv::Clusterize(&s.mesh, kMark, bad, good, work);
  orv::FilterClusters(kMark, bad, good, {0, 0, 0, 0, 0, 0, 0.1f});
  EXPECT_EQ(s.FacesWith(kMark), Ints({18, 19, 20, 21}));
}

TEST(MarkSmallClustersTest, AbsoluteAndPercentLimits) {
  struct Row {
    int size;
    std::set<int> marked;
  } const rows[] = {
      {-5, Range(18, 24)},                                // components of at most five faces
      {-2, Range(22, 24)}, {0, {}}, {10, Range(22, 24)},  // 24 x 10 % = 2.4, rounded to 2
      {13, Range(22, 24)},                                // 3.12 -> 3
      {16, Range(18, 24)},                                // 3.84 -> 4
      {100, Range(0, 24)},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.size);
    Scan s(ThreeComponents());
    PtrTAry<DuFace> out;
    int const n = orv::MarkSmallClusters(&s.mesh, out, kMark, row.size);
    EXPECT_EQ(n, static_cast<int>(row.marked.size()));
    EXPECT_EQ(IndicesOf(out), row.marked);
    EXPECT_EQ(s.FacesWith(kMark), row.marked);
    for (DuFace* f = s.mesh.faceList; f; f = f->next) EXPECT_EQ(f->flags & ~kMark, 0u);
  }
  // Entries out held before the call are marked too.
  Scan s(ThreeComponents());
  PtrTAry<DuFace> out;
  out.Add(s.faces[0]);
  EXPECT_EQ(orv::MarkSmallClusters(&s.mesh, out, kMark, -2), 3);
  EXPECT_EQ(s.FacesWith(kMark), Ints({0, 22, 23}));
}

TEST(GetClusterTest, BreadthFirstWithAndWithoutAMaskTest) {
  Scan s(orv::test::Grid(3, 1));  // a chain of faces 1, 0, 3, 2, 5, 4
  PtrTAry<DuFace> out;
  orv::GetCluster(s.faces[2], 0x200, out);
  ASSERT_EQ(out.count, 6);
  EXPECT_EQ(out[0], s.faces[2]);
  EXPECT_EQ(IndicesOf(out), Range(0, 6));
  for (DuFace* f : s.faces) EXPECT_EQ(f->flags, 0x200u);
  // Following only faces without 0x10: face 3 cuts the chain.
  for (DuFace* f : s.faces) f->flags = 0;
  s.faces[3]->flags = 0x10;
  out.Flush();
  out.Add(s.faces[0]);  // appended to
  orv::GetCluster(s.faces[2], 0x200, 0x10, 0, out);
  ASSERT_EQ(out.count, 4);
  EXPECT_EQ(out[1], s.faces[2]);
  EXPECT_EQ(IndicesOf(out), Ints({0, 2, 4, 5}));
  EXPECT_EQ(s.faces[3]->flags, 0x10u);
  EXPECT_EQ(s.faces[0]->flags, 0u);
}

// ---- Scans of a known surface.

float Surface(float x, float y) { return 0.3f * std::sin(x * 0.4f) + 0.05f * y; }

struct NoisyScan {
  orv::test::TestMesh mesh;
  std::vector<int> spikes;  // vertex indices
  int islandFirstVertex;
};

// A 24 x 24 grid over the surface with noise of at most 0.01, spikes of height 3 at a few
// scattered interior vertices, and an island of 8 faces far away.
NoisyScan MakeNoisyScan() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  NoisyScan s;
  orv::test::TestMesh g = HeightGrid(24, 24, Surface);
  for (FVector& p : g.points) p.z += noise(rng);
  s.spikes = {5 * 25 + 5, 12 * 25 + 17, 20 * 25 + 3, 9 * 25 + 20};
  for (int v : s.spikes) g.points[static_cast<size_t>(v)].z += 3;
  s.islandFirstVertex = g.numVerts;
  orv::test::TestMesh island = HeightGrid(2, 2, Surface);
  s.mesh = orv::test::Merged(g, island, FVector(40, 40, 5));
  return s;
}

void ExpectBackOnTheSurface(Scan const& s, NoisyScan const& scan) {
  std::set<int> const left = s.VertexIndices();
  for (int v : scan.spikes) EXPECT_EQ(left.count(v), 0u) << "spike " << v;
  for (int v : left) {
    EXPECT_LT(v, scan.islandFirstVertex) << "island vertex " << v;
    FVector const p = s.coords.data[v];
    EXPECT_NEAR(p.z, Surface(p.x, p.y), 0.0101f) << v;
  }
  // Only the spikes' fans and the island went.
  EXPECT_EQ(s.mesh.nFaces, 24 * 24 * 2 - 6 * static_cast<int>(scan.spikes.size()));
  EXPECT_TRUE(orv::test::IsSound(s.mesh));
}

TEST(ScanCleanTest, DepthSpanAndClusterFilterRestoreTheSurface) {
  NoisyScan const scan = MakeNoisyScan();
  Scan s(scan.mesh);
  orv::PurgeTriang(&s.mesh, s.coords, {0, 1, 0, 0.05f, 0, 0, 0.001f});
  ExpectBackOnTheSurface(s, scan);
}

TEST(ScanCleanTest, AngleSumsAloneFindTheSpikes) {
  NoisyScan const scan = MakeNoisyScan();
  Scan s(scan.mesh);
  orv::PurgeTriang(&s.mesh, s.coords, {0, 0, 0, 0.05f, 1, 4, 0});
  ExpectBackOnTheSurface(s, scan);
}

TEST(ScanCleanTest, ZeroFilterDeletesNothing) {
  // Every test off and no cluster limit: nothing is bad and every good cluster is kept.
  NoisyScan const scan = MakeNoisyScan();
  Scan s(scan.mesh);
  int const faces = s.mesh.nFaces, verts = s.mesh.nVerts;
  orv::PurgeTriang(&s.mesh, s.coords, Off());
  EXPECT_EQ(s.mesh.nFaces, faces);
  EXPECT_EQ(s.mesh.nVerts, verts);
}

TEST(ScanCleanTest, RemSpikesLeavesTheMarksToTheCaller) {
  NoisyScan const scan = MakeNoisyScan();
  Scan s(scan.mesh);
  orv::RemSpikes(&s.mesh, s.coords, {0, 1, 0, 0.05f, 0, 0, 0.001f}, kMark);
  EXPECT_EQ(s.mesh.nFaces, 24 * 24 * 2 + 8);
  EXPECT_EQ(static_cast<int>(s.FacesWith(kMark).size()),
            6 * static_cast<int>(scan.spikes.size()) + 8);
}

// ---- Raw scan points.

struct PointScan {
  TAry<orv::FPoint> p2;
  TAry<FVector> p3;
  std::set<int> spikes, island;
};

// Samples of the surface over a jittered 20 x 20 grid (noise at most 0.01), spikes of height 3
// at a few samples, and an island of 9 samples 40 units away.
PointScan MakePointScan() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f), noise(-0.01f, 0.01f);
  PointScan s;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      float const px = x + jitter(rng), py = y + jitter(rng);
      s.p2.Add(orv::FPoint(px, py));
      s.p3.Add(FVector(px, py, Surface(px, py) + noise(rng)));
    }
  for (int i : {3 * 20 + 4, 10 * 20 + 11, 15 * 20 + 6}) {
    s.p3[i].z += 3;
    s.spikes.insert(i);
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      s.island.insert(s.p2.count);
      s.p2.Add(orv::FPoint(60.0f + x, 60.0f + y));
      s.p3.Add(FVector(60.0f + x, 60.0f + y, 0));
    }
  return s;
}

TEST(RemSpikesPointsTest, SpikesAndIslandsLeaveTheArrays) {
  PointScan s = MakePointScan();
  std::vector<FVector> const before(s.p3.begin(), s.p3.end());
  TAry<int> removed;
  removed.Add(-1);  // emptied first
  int const n = orv::RemSpikes(removed, s.p2, s.p3, {3, 1, 0, 0.05f, 0, 0, 0.001f});
  std::set<int> expect = s.spikes;
  expect.insert(s.island.begin(), s.island.end());
  EXPECT_EQ(std::set<int>(removed.begin(), removed.end()), expect);
  EXPECT_EQ(n, static_cast<int>(expect.size()));
  EXPECT_TRUE(std::is_sorted(removed.begin(), removed.end()));
  // The rest keep their order, in both arrays.
  ASSERT_EQ(s.p3.count, static_cast<int>(before.size()) - n);
  ASSERT_EQ(s.p2.count, s.p3.count);
  int at = 0;
  for (int i = 0; i < static_cast<int>(before.size()); ++i) {
    if (expect.count(i)) continue;
    EXPECT_EQ(s.p3[at], before[static_cast<size_t>(i)]);
    EXPECT_EQ(s.p2[at].x, before[static_cast<size_t>(i)].x);
    EXPECT_NEAR(s.p3[at].z, Surface(s.p3[at].x, s.p3[at].y), 0.0101f);
    ++at;
  }
}

TEST(RemSpikesPointsTest, CleanDataLosesNothingAndNoFramePointIsReported) {
  PointScan s = MakePointScan();
  TAry<int> removed;
  EXPECT_EQ(orv::RemSpikes(removed, s.p2, s.p3, Off()), 0);
  EXPECT_EQ(removed.count, 0);
  EXPECT_EQ(s.p3.count, 409);
  s.p3.SetSize(10);
  try {
    orv::RemSpikes(removed, s.p2, s.p3, Off());
    FAIL() << "no error";
  } catch (orv::ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "RemSpikes: points2d and points3d differ in length");
  }
  EXPECT_EQ(s.p2.count, 409);
}

}  // namespace
