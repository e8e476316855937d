#include <orv/core/errorx.h>
#include <orv/meshproc/triangline.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/log_capture.h"
#include "triang_checks.h"

namespace orv {
namespace {

using Loop = std::vector<FPoint>;

TAry<FPoint> ToAry(Loop const& v) {
  TAry<FPoint> a;
  for (FPoint const& p : v) a.Add(p);
  return a;
}

// The winding number of p around the closed loops, by signed crossings of the ray to +x
// (written without the library).
int Winding(std::vector<Loop> const& loops, FPoint p) {
  int w = 0;
  for (Loop const& l : loops)
    for (size_t i = 0; i < l.size(); ++i) {
      FPoint const a = l[i], b = l[(i + 1) % l.size()];
      double const cr =
          (double(b.x) - a.x) * (double(p.y) - a.y) - (double(p.x) - a.x) * (double(b.y) - a.y);
      if (a.y <= p.y) {
        if (b.y > p.y && cr > 0) ++w;
      } else if (b.y <= p.y && cr < 0) {
        --w;
      }
    }
  return w;
}

bool OutsideBy(int mode, int w) {
  switch (mode) {
    case 1:
      return w % 2 == 0;
    case 3:
      return w <= 0;
    default:
      return w == 0;
  }
}

FPoint Centroid(DuFace const* f) {
  FPoint const a = PlanePos(f->vert[0]), b = PlanePos(f->vert[1]), c = PlanePos(f->vert[2]);
  return FPoint((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
}

double Area(DuFace const* f) {
  FPoint const a = PlanePos(f->vert[0]), b = PlanePos(f->vert[1]), c = PlanePos(f->vert[2]);
  return ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) /
         2;
}

// Position of p along the segment a -> b (0 at a, 1 at b) when p lies within tol of it, else a
// value outside [0, 1].
double OnSegment(FPoint a, FPoint b, FPoint p, double tol) {
  double const dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  double const len2 = dx * dx + dy * dy;
  double const t = ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2;
  double const ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  if (ex * ex + ey * ey > tol * tol * len2) return -1;
  return t;
}

// Every directed edge of the triangulation carries as rank the number of input segments that
// run along it in its direction minus those that run against it: every segment is a chain of
// edges with the right ranks, and no other edge has a rank. An edge between two vertices of a
// segment counts for it only when no other vertex of the segment lies between them (rounded
// crossings can leave a thin triangle of three vertices of one segment, whose long edge is not
// part of the chain).
::testing::AssertionResult RanksMatchSegments(TriangLine const& tl,
                                              std::vector<std::pair<FPoint, FPoint>> const& segs,
                                              double tol = 1e-5) {
  double const e = 1e-6;
  // The positions along each segment of the vertices that lie on it.
  std::vector<std::vector<double>> along(segs.size());
  for (DuVert* v = tl.triangulation->vertList; v; v = v->next)
    for (size_t s = 0; s < segs.size(); ++s) {
      double const t = OnSegment(segs[s].first, segs[s].second, PlanePos(v), tol);
      if (t >= -e && t <= 1 + e) along[s].push_back(t);
    }
  for (DuFace* f = tl.triangulation->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      FPoint const u = PlanePos(f->vert[next3(k)]), v = PlanePos(f->vert[prev3(k)]);
      int want = 0;
      for (size_t s = 0; s < segs.size(); ++s) {
        auto const& [a, b] = segs[s];
        double const tu = OnSegment(a, b, u, tol), tv = OnSegment(a, b, v, tol);
        if (tu < -e || tu > 1 + e || tv < -e || tv > 1 + e) continue;
        bool between = false;
        for (double t : along[s])
          if (t > std::min(tu, tv) + 1e-9 && t < std::max(tu, tv) - 1e-9) between = true;
        if (!between) want += tv > tu ? 1 : -1;
      }
      int const got = tl.GetLinkRank(DuEFace(f, k));
      if (got != want)
        return ::testing::AssertionFailure() << "edge " << u.x << "," << u.y << " -> " << v.x << ","
                                             << v.y << ": rank " << got << ", segments " << want;
    }
  return ::testing::AssertionSuccess();
}

std::vector<std::pair<FPoint, FPoint>> Segments(std::vector<Loop> const& loops, bool closed) {
  std::vector<std::pair<FPoint, FPoint>> s;
  for (Loop const& l : loops)
    for (size_t i = 0; i + (closed ? 0 : 1) < l.size(); ++i)
      s.push_back({l[i], l[(i + 1) % l.size()]});
  return s;
}

Loop Square(float x0, float y0, float x1, float y1, bool ccw = true) {
  Loop s = {FPoint(x0, y0), FPoint(x1, y0), FPoint(x1, y1), FPoint(x0, y1)};
  if (!ccw) std::swap(s[1], s[3]);
  return s;
}

Loop Pentagram(double R, bool ccw) {
  Loop s;
  for (int i = 0; i < 5; ++i) {
    double const a = M_PI / 2 + (ccw ? 1 : -1) * 2 * (2 * M_PI / 5) * i;
    s.push_back(FPoint(float(R * std::cos(a)), float(R * std::sin(a))));
  }
  return s;
}

TEST(TriangLineTest, ClosedSquareLeavesTwoTriangles) {
  TriangLine tl;
  TAry<FPoint> sq = ToAry(Square(0, 0, 1, 1));
  tl.AddLine(sq, true);
  EXPECT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
  EXPECT_TRUE(RanksMatchSegments(tl, Segments({Square(0, 0, 1, 1)}, true)));
  tl.Purge(TriangWithLinkRank::kEvenOdd);
  EXPECT_EQ(tl.triangulation->nFaces, 2);
  double area = 0;
  for (DuFace* f = tl.triangulation->faceList; f; f = f->next) area += Area(f);
  EXPECT_DOUBLE_EQ(area, 1.0);
  EXPECT_EQ(tl.errors, 0);
}

TEST(TriangLineTest, WindingRulesOnNestedAndSelfCrossingPolygons) {
  double const R = 2, r = R * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
  double const star = 5 * R * r * std::sin(M_PI / 5);          // tips and centre
  double const centre = 2.5 * r * r * std::sin(2 * M_PI / 5);  // the inner pentagon
  struct Row {
    char const* name;
    std::vector<Loop> loops;
    double area[4];  // kept area by mode 0 .. 3
  };
  std::vector<Row> const rows = {
      {"nested, same direction", {Square(-3, -3, 3, 3), Square(-1, -1, 1, 1)}, {36, 32, 36, 36}},
      {"nested, opposite directions",
       {Square(-3, -3, 3, 3), Square(-1, -1, 1, 1, false)},
       {36, 32, 32, 32}},
      {"one clockwise square", {Square(-1, -1, 2, 2, false)}, {9, 9, 9, 0}},
      {"overlapping squares", {Square(-2, -2, 1, 1), Square(-1, -1, 2, 2)}, {14, 10, 14, 14}},
      {"pentagram", {Pentagram(R, true)}, {star, star - centre, star, star}},
      {"clockwise pentagram", {Pentagram(R, false)}, {star, star - centre, star, 0}},
  };
  for (Row const& row : rows)
    for (int mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(mode));
      TriangLine tl;
      std::vector<TAry<FPoint>> lines;
      for (Loop const& l : row.loops) lines.push_back(ToAry(l));
      TAry<TAry<FPoint>> all;
      for (auto& l : lines) all.Add(l);
      tl.AddLines(all, true);
      EXPECT_EQ(tl.errors, 0);
      ASSERT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
      EXPECT_TRUE(RanksMatchSegments(tl, Segments(row.loops, true)));
      // Every face is flagged exactly when the winding rule calls its centroid outside.
      int const flag = tl.triangulation->AllocFaceFlag(1);
      int const n = tl.Mark(flag, TriangWithLinkRank::Mode(mode));
      int flagged = 0;
      for (DuFace* f = tl.triangulation->faceList; f; f = f->next) {
        bool const got = (f->flags & uint32_t(flag)) != 0;
        flagged += got;
        if (mode == 0 || (f->flags & kDuHidden)) continue;
        EXPECT_EQ(got, OutsideBy(mode, Winding(row.loops, Centroid(f))));
      }
      EXPECT_EQ(n, flagged);
      tl.triangulation->FreeFaceFlag(flag, 1, false);
      tl.Purge(TriangWithLinkRank::Mode(mode));
      double area = 0;
      for (DuFace* f = tl.triangulation->faceList; f; f = f->next) area += Area(f);
      EXPECT_NEAR(area, row.area[mode], 1e-5);
    }
}

TEST(TriangLineTest, CrossingSegmentsGetAVertex) {
  struct CB : LineSplitCB {
    std::vector<float> weights;
    void OnSplit(DuEFace, float w) override { weights.push_back(w); }
  } cb;
  TriangLine tl;
  TPBBox<float> box(-2, -2, 2, 2);
  tl.SetBBox(box);
  tl.splitCB = &cb;
  TAry<FPoint> a = ToAry({FPoint(-1, 0), FPoint(1, 0)});
  TAry<FPoint> b = ToAry({FPoint(0, -1), FPoint(0, 1)});
  tl.AddLine(a, false);
  tl.AddLine(b, false);
  EXPECT_EQ(tl.lineCrossings, 1);
  EXPECT_EQ(tl.errors, 0);
  ASSERT_EQ(cb.weights.size(), 1u);
  EXPECT_FLOAT_EQ(cb.weights[0], 0.5f);
  EXPECT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
  EXPECT_TRUE(
      RanksMatchSegments(tl, {{FPoint(-1, 0), FPoint(1, 0)}, {FPoint(0, -1), FPoint(0, 1)}}));
  // The crossing vertex sits at the origin with the next automatic index.
  TAry<FPoint> pos;
  std::unique_ptr<DuPlaneTriang> t(tl.DetachTriang(&pos));
  ASSERT_EQ(pos.count, 5);
  EXPECT_EQ(pos[2], FPoint(0, -1));
  EXPECT_EQ(pos[3], FPoint(0, 1));
  EXPECT_EQ(pos[4], FPoint(0, 0));
  EXPECT_EQ(tl.mesh, nullptr);
  EXPECT_FALSE(tl.triangulation);
}

TEST(TriangLineTest, SplitWeightsInterpolateTheCrossing) {
  // The host interpolates a new vertex as w * right + (1 - w) * left from the crossed edge's
  // endpoints; the result must be the crossing itself.
  struct CB : LineSplitCB {
    std::vector<FPoint> interpolated;
    std::vector<float> weights;
    void OnSplit(DuEFace e, float w) override {
      FPoint const r = PlanePos(e.Face()->vert[next3(e.Tag())]);
      FPoint const l = PlanePos(e.Face()->vert[prev3(e.Tag())]);
      interpolated.push_back(FPoint(w * r.x + (1 - w) * l.x, w * r.y + (1 - w) * l.y));
      weights.push_back(w);
    }
  } cb;
  TriangLine tl;
  tl.SetBBox(TPBBox<float>(-1, -2, 5, 2));
  tl.splitCB = &cb;
  TAry<FPoint> a = ToAry({FPoint(0, 0), FPoint(4, 0)});
  tl.AddLine(a, false);
  TAry<FPoint> b = ToAry({FPoint(1, 1), FPoint(1, -1)});
  tl.AddLine(b, false);
  ASSERT_EQ(cb.weights.size(), 1u);
  EXPECT_EQ(tl.lineCrossings, 1);
  float const w = cb.weights[0];
  EXPECT_TRUE(std::fabs(w - 0.25f) < 1e-6f || std::fabs(w - 0.75f) < 1e-6f) << w;
  EXPECT_NEAR(cb.interpolated[0].x, 1, 1e-6);
  EXPECT_NEAR(cb.interpolated[0].y, 0, 1e-6);
  TAry<FPoint> pos;
  tl.GetPList(pos);
  ASSERT_EQ(pos.count, 5);
  EXPECT_EQ(pos[4], FPoint(1, 0));
}

TEST(TriangLineTest, LinesWithoutExtent) {
  // A line of one point, or of one point repeated, still gets a frame with room around it.
  for (auto const& line : std::vector<Loop>{{FPoint(3, -2)}, {FPoint(3, -2), FPoint(3, -2)}}) {
    SCOPED_TRACE(line.size());
    TriangLine tl;
    TAry<FPoint> a = ToAry(line);
    tl.AddLine(a, true);
    EXPECT_EQ(tl.errors, 0);
    int real = 0;
    for (DuVert* v = tl.triangulation->vertList; v; v = v->next) real += v->index >= 0;
    EXPECT_EQ(real, 1);
    EXPECT_LT(tl.triangulation->min.x, 3);
    EXPECT_GT(tl.triangulation->max.y, -2);
  }
}

TEST(TriangLineTest, IndexedPointsAndCrossingsKeepTheirIndices) {
  // A bow tie through indexed points: its two crossing segments meet at (1, 1), numbered after
  // the points.
  Loop const pts = {FPoint(0, 0), FPoint(2, 2), FPoint(2, 0), FPoint(0, 2)};
  TriangLine tl;
  tl.SetPList(aryptr<FPoint>(const_cast<FPoint*>(pts.data()), 4), -1);
  TAry<int> line;
  for (int i : {0, 1, 2, 3}) line.Add(i);
  tl.AddLine(line, true);
  EXPECT_EQ(tl.lineCrossings, 1);
  EXPECT_TRUE(RanksMatchSegments(tl, Segments({pts}, true)));
  TAry<FPoint> pos;
  std::unique_ptr<DuPlaneTriang> t(tl.DetachTriang(&pos));
  ASSERT_EQ(pos.count, 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pos[i], pts[i]);
  EXPECT_EQ(pos[4], FPoint(1, 1));
}

TEST(TriangLineTest, RepeatedAndNearPoints) {
  struct Row {
    char const* name;
    float proxy;
    Loop line;
    int tooClose, repeated, merged, vertices;
  };
  std::vector<Row> const rows = {
      {"repeated point", 0, {FPoint(0, 0), FPoint(1, 0), FPoint(1, 0), FPoint(1, 1)}, 1, 0, 0, 3},
      {"within the proxy of the previous",
       0.01f,
       {FPoint(0, 0), FPoint(1, 0), FPoint(1.005f, 0), FPoint(1, 1)},
       1,
       0,
       0,
       3},
      {"back on an earlier vertex",
       0,
       {FPoint(0, 0), FPoint(1, 0), FPoint(1, 1), FPoint(0, 0)},
       0,
       0,
       1,
       3},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    TriangLine tl(nullptr, r.proxy);
    TAry<FPoint> a = ToAry(r.line);
    tl.AddLine(a, false);
    EXPECT_EQ(tl.tooClose, r.tooClose);
    EXPECT_EQ(tl.repeated, r.repeated);
    EXPECT_EQ(tl.merged, r.merged);
    EXPECT_EQ(tl.errors, 0);
    int real = 0;
    for (DuVert* v = tl.triangulation->vertList; v; v = v->next) real += v->index >= 0;
    EXPECT_EQ(real, r.vertices);
  }
}

TEST(TriangLineTest, SegmentsThroughVertices) {
  // Proxy 0: the segment runs exactly through the vertex (1, 1) and is routed through it. Proxy
  // 0.01: a segment passing 1e-3 from (1, 3) is routed through it too.
  struct Row {
    char const* name;
    float proxy;
    FPoint vertex;
    FPoint a, b;
  };
  for (Row const& r :
       {Row{"exactly", 0, FPoint(1, 1), FPoint(0, 0), FPoint(2, 2)},
        Row{"within proxy", 0.01f, FPoint(1, 3), FPoint(0, 3.001f), FPoint(2, 3.001f)}}) {
    SCOPED_TRACE(r.name);
    TriangLine tl(nullptr, r.proxy);
    tl.SetBBox(TPBBox<float>(-1, -1, 4, 4));
    TAry<FPoint> v = ToAry({r.vertex});
    tl.AddLine(v, false);
    TAry<FPoint> s = ToAry({r.a, r.b});
    tl.AddLine(s, false);
    EXPECT_EQ(tl.edgeSplits + tl.lineCrossings, 0);
    EXPECT_EQ(tl.errors, 0);
    // Both pieces are edges through the vertex with rank 1 along the segment.
    EXPECT_TRUE(RanksMatchSegments(tl, {{r.a, r.vertex}, {r.vertex, r.b}}, 1e-3));
    EXPECT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
  }
}

TEST(TriangLineTest, PointOnAConstraintSplitsIt) {
  TriangLine tl;
  tl.SetBBox(TPBBox<float>(-1, -1, 5, 5));
  TAry<FPoint> s = ToAry({FPoint(0, 0), FPoint(4, 0)});
  tl.AddLine(s, false);
  TAry<FPoint> p = ToAry({FPoint(2, 0), FPoint(2, 3)});
  tl.AddLine(p, false);
  // Collinear overlap: a second segment along the middle of the first.
  TAry<FPoint> o = ToAry({FPoint(1, 0), FPoint(3, 0)});
  tl.AddLine(o, false);
  EXPECT_EQ(tl.errors, 0);
  EXPECT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
  EXPECT_TRUE(RanksMatchSegments(
      tl,
      {{FPoint(0, 0), FPoint(4, 0)}, {FPoint(2, 0), FPoint(2, 3)}, {FPoint(1, 0), FPoint(3, 0)}}));
}

TEST(TriangLineTest, ClosingSegmentOnlyForClosedLines) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    Loop const l = {FPoint(0, 0), FPoint(3, 0), FPoint(3, 3)};
    TriangLine tl;
    TAry<FPoint> a = ToAry(l);
    tl.AddLine(a, closed);
    EXPECT_TRUE(RanksMatchSegments(tl, Segments({l}, closed)));
  }
  // Two distinct vertices closed: the segment back makes the ranks cancel.
  TriangLine tl;
  TAry<FPoint> a = ToAry({FPoint(0, 0), FPoint(3, 1)});
  tl.AddLine(a, true);
  EXPECT_TRUE(RanksMatchSegments(tl, {{FPoint(0, 0), FPoint(3, 1)}, {FPoint(3, 1), FPoint(0, 0)}}));
}

TEST(TriangLineTest, SecondPointListKeepsEarlierLines) {
  // Two squares through two point lists: the first square's constraints survive the second
  // SetPList, so that the even-odd purge keeps both.
  Loop const a = Square(0, 0, 1, 1), b = Square(2, 0, 3, 1);
  TriangLine tl;
  tl.SetBBox(TPBBox<float>(-1, -1, 4, 2));
  tl.SetPList(aryptr<FPoint>(const_cast<FPoint*>(a.data()), 4), -1);
  TAry<int> idx;
  for (int i : {0, 1, 2, 3}) idx.Add(i);
  tl.AddLine(idx, true);
  tl.SetPList(aryptr<FPoint>(const_cast<FPoint*>(b.data()), 4), 4);
  tl.AddLine(idx, true);
  EXPECT_TRUE(RanksMatchSegments(tl, Segments({a, b}, true)));
  tl.Purge(TriangWithLinkRank::kEvenOdd);
  double area = 0;
  for (DuFace* f = tl.triangulation->faceList; f; f = f->next) area += Area(f);
  EXPECT_DOUBLE_EQ(area, 2.0);
}

TEST(TriangLineTest, ErrorsAreCountedAndLogged) {
  test::ScopedLogCapture log;
  TriangLine tl;
  tl.SetBBox(TPBBox<float>(0, 0, 1, 1));
  // The frame reaches 0.1 beyond the box: (5, 5) lies outside.
  TAry<FPoint> a = ToAry({FPoint(0.5f, 0.5f), FPoint(5, 5), FPoint(0.5f, 0.5f)});
  tl.AddLine(a, false);
  EXPECT_EQ(tl.errors, 1);
  EXPECT_EQ(tl.tooClose, 1);
  EXPECT_NE(log.Text().find("#1 - Error in planar triangulation\r\n"), std::string::npos);
  EXPECT_NE(log.Text().find("Point #2=0.5 0.5 too close to previous 0.5 0.5\r\n"),
            std::string::npos);
  // An index outside the point list is refused before anything changes.
  int const faces = tl.triangulation->nFaces;
  TAry<int> bad;
  bad.Add(0);
  bad.Add(7);
  EXPECT_THROW(tl.AddLine(bad, false), ErrorX);
  EXPECT_EQ(tl.triangulation->nFaces, faces);
  EXPECT_THROW(tl.SetBBox(TPBBox<float>()), ErrorX);
}

TEST(TriangLineTest, RandomSegmentsStayConsistent) {
  // Long random segments cross each other thousands of times; crossings that fall close
  // together leave thin faces, which the threading must get through without folding a face or
  // failing a segment.
  for (int count : {100, 400}) {
    SCOPED_TRACE(count);
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<std::pair<FPoint, FPoint>> segs;
    TriangLine tl;
    tl.SetBBox(TPBBox<float>(0, 0, 1, 1));
    for (int i = 0; i < count; ++i) {
      FPoint const a(u(rng), u(rng)), b(u(rng), u(rng));
      segs.push_back({a, b});
      TAry<FPoint> s = ToAry({a, b});
      tl.AddLine(s, false);
    }
    EXPECT_GT(tl.lineCrossings, count * count / 10);
    EXPECT_EQ(tl.errors, 0);
    ASSERT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
    for (DuFace* f = tl.triangulation->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(tl.GetLinkRank(DuEFace(f, k)), -tl.GetLinkRank(f->neigh[k]));
    // With many segments, vertices of one segment come within float rounding of others, and
    // the geometric membership test of the check would be ambiguous.
    if (count <= 100) {
      EXPECT_TRUE(RanksMatchSegments(tl, segs, 2e-6));
    }
  }
}

TEST(TriangLineTest, RandomPolygonsFollowTheWindingRule) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<Loop> loops(2);
    for (Loop& l : loops)
      for (int i = 0; i < 7; ++i) l.push_back(FPoint(u(rng), u(rng)));
    for (int mode = 1; mode <= 3; ++mode) {
      SCOPED_TRACE(mode);
      TriangLine tl;
      std::vector<TAry<FPoint>> lines;
      for (Loop const& l : loops) lines.push_back(ToAry(l));
      TAry<TAry<FPoint>> all;
      for (auto& l : lines) all.Add(l);
      tl.AddLines(all, true);
      EXPECT_EQ(tl.errors, 0);
      ASSERT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
      EXPECT_TRUE(RanksMatchSegments(tl, Segments(loops, true), 2e-6));
      int const flag = tl.triangulation->AllocFaceFlag(1);
      tl.Mark(flag, TriangWithLinkRank::Mode(mode));
      for (DuFace* f = tl.triangulation->faceList; f; f = f->next) {
        if (f->flags & kDuHidden) continue;
        EXPECT_EQ((f->flags & uint32_t(flag)) != 0, OutsideBy(mode, Winding(loops, Centroid(f))));
      }
      tl.triangulation->FreeFaceFlag(flag, 1, false);
    }
  }
}

TEST(TriangLineTest, DegenerateOutlinesFollowTheWindingRule) {
  // Outlines laid along rows of cocircular grid points, loops drawn twice, collinear edges that
  // overlap in part, and corners 1e-12 apart (distinct with proxy 0): every rule keeps the
  // hand-computed area, no face is folded and no segment fails.
  std::vector<FPoint> grid;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) grid.push_back(FPoint(float(i), float(j)));
  Loop const diamond = {FPoint(4, 0), FPoint(8, 4), FPoint(4, 8), FPoint(0, 4)};
  float const tiny = 1e-12f;
  Loop const nudged = {FPoint(tiny, tiny), FPoint(1, 0), FPoint(1, 1), FPoint(0, 1)};
  struct Row {
    char const* name;
    std::vector<FPoint> points;  // inserted first, one by one
    std::vector<Loop> loops;
    double area[4];  // kept area by mode 0 .. 3
    bool checkRanks;
  };
  std::vector<Row> const rows = {
      {"square and diamond through grid points",
       grid,
       {Square(0, 0, 8, 8), diamond},
       {64, 32, 64, 64},
       true},
      {"one loop drawn twice", {}, {Square(0, 0, 2, 2), Square(0, 0, 2, 2)}, {4, 0, 4, 4}, true},
      {"collinear overlapping edges, same direction",
       {},
       {Square(0, 0, 4, 2), Square(2, 0, 6, 2)},
       {12, 8, 12, 12},
       true},
      {"collinear overlapping edges, opposite directions",
       {},
       {Square(0, 0, 4, 2), Square(2, 0, 6, 2, false)},
       // The overlap's edges carry rank 0 where the lines cancel: the frame reaches it.
       {8, 8, 8, 4},
       true},
      // The geometric rank check cannot tell edges 1e-12 apart: only the areas are compared.
      {"corners 1e-12 apart", {}, {Square(0, 0, 1, 1), nudged}, {1, 0, 1, 1}, false},
  };
  for (Row const& row : rows)
    for (int mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(mode));
      TriangLine tl;
      tl.SetBBox(TPBBox<float>(-1, -1, 9, 9));
      for (FPoint const& p : row.points) {
        TAry<FPoint> one = ToAry({p});
        tl.AddLine(one, false);
      }
      for (Loop const& l : row.loops) {
        TAry<FPoint> a = ToAry(l);
        tl.AddLine(a, true);
      }
      EXPECT_EQ(tl.errors, 0);
      ASSERT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
      for (DuFace* f = tl.triangulation->faceList; f; f = f->next)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(tl.GetLinkRank(DuEFace(f, k)), -tl.GetLinkRank(f->neigh[k]));
      if (row.checkRanks) {
        EXPECT_TRUE(RanksMatchSegments(tl, Segments(row.loops, true)));
      }
      tl.Purge(TriangWithLinkRank::Mode(mode));
      double area = 0;
      for (DuFace* f = tl.triangulation->faceList; f; f = f->next) {
        EXPECT_GT(Area(f), 0) << "a folded or flat face";
        area += Area(f);
      }
      EXPECT_NEAR(area, row.area[mode], 1e-6);
    }
}

TEST(TriangLineTest, OutlinesOnCoarseGridsThreadEverySegment) {
  // Polylines between the points of a coarse grid overlap along grid lines and cross at and
  // near vertices; their crossings, rounded to floats, leave faces thinner than float precision
  // next to other lines. Every segment must still become a chain of edges, without a folded face.
  struct Row {
    unsigned seed;
    int grid;     // points 0 .. grid on each axis
    float scale;  // grid step
    float proxy;
    int lines;
  };
  for (Row const& r :
       {Row{13, 4, 1, 1e-7f, 18}, Row{58, 13, 1, 0.01f, 23}, Row{141, 12, 1e-6f, 1e-13f, 26},
        Row{176, 11, 3e4f, 0, 21}, Row{190, 13, 1, 0.01f, 35}}) {
    SCOPED_TRACE("seed " + std::to_string(r.seed));
    std::mt19937 rng(r.seed);
    auto coord = [&] { return float(rng() % unsigned(r.grid + 1)) * r.scale; };
    TriangLine tl(nullptr, r.proxy);
    tl.SetBBox(TPBBox<float>(0, 0, r.grid * r.scale, r.grid * r.scale));
    for (int l = 0; l < r.lines; ++l) {
      unsigned const len = 2 + rng() % 6;
      TAry<FPoint> pts;
      for (unsigned i = 0; i < len; ++i) {
        float const jitter = rng() % 5 == 0 ? 1e-12f : 0.0f;  // a point 1e-12 off the grid
        float const x = coord() + jitter;
        float const y = coord();
        pts.Add(FPoint(x, y));
      }
      bool const closed = rng() % 2 != 0;
      tl.AddLine(pts, closed);
    }
    EXPECT_EQ(tl.errors, 0);
    ASSERT_TRUE(test::PlanarTriangOk(*tl.triangulation, false));
    for (DuFace* f = tl.triangulation->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(tl.GetLinkRank(DuEFace(f, k)), -tl.GetLinkRank(f->neigh[k]));
  }
}

TEST(TriangLineTest, TriangulationOwnership) {
  auto* t = new DuPlaneTriang(FPoint(-1, -1), FPoint(1, 1), 1);
  TriangLine tl(t, 0.5f);
  EXPECT_EQ(tl.mesh, t);
  EXPECT_FLOAT_EQ(t->epsilon, 0.5f);
  tl.SetProxy(0.25f);
  EXPECT_FLOAT_EQ(t->epsilon, 0.25f);
  EXPECT_EQ(tl.ranks.count, t->nFaces);
  // A borrowed triangulation replaces the owned one (which is deleted) and is not deleted.
  DuPlaneTriang mine(FPoint(0, 0), FPoint(1, 1), 1);
  tl.SetTriang(&mine, false);
  EXPECT_EQ(tl.mesh, &mine);
  EXPECT_FLOAT_EQ(mine.epsilon, 0.25f);
  EXPECT_EQ(tl.DetachTriang(), &mine);
  EXPECT_EQ(tl.mesh, nullptr);
  // Without a triangulation after SetBBox and SetTriang(null), the next line makes one.
  tl.SetBBox(TPBBox<float>(0, 0, 1, 1));
  tl.SetTriang(nullptr, false);
  TAry<FPoint> a = ToAry({FPoint(0, 0), FPoint(1, 1)});
  tl.AddLine(a, false);
  ASSERT_TRUE(tl.triangulation);
  EXPECT_EQ(tl.errors, 0);
}

}  // namespace
}  // namespace orv
