#include <orv/core/errorx.h>
#include <orv/mesh/flips.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/linkrank.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "triang_checks.h"

namespace orv {
namespace {

// A Delaunay triangulation of the integer grid 0 .. 6 squared inside its frame: every unit edge
// of the grid is an edge of the triangulation, so grid-aligned polygons can be laid on it.
struct GridTriang {
  std::unique_ptr<DuPlaneTriang> t;
  TriangWithLinkRank lr;

  GridTriang() {
    TAry<FPoint> pts;
    for (int y = 0; y <= 6; ++y)
      for (int x = 0; x <= 6; ++x) pts.Add(FPoint(float(x), float(y)));
    t.reset(TriangulatePoints(pts));
    lr.AttachTriang(t.get());
  }

  // The corner handle whose face runs the edge from a to b.
  DuEFace Edge(FPoint a, FPoint b) const {
    for (DuFace* f = t->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        if (PlanePos(f->vert[next3(k)]) == a && PlanePos(f->vert[prev3(k)]) == b)
          return DuEFace(f, k);
    return DuEFace();
  }

  // Lays the closed polygon through the grid points (unit steps along the axes) with rank +1
  // in its direction.
  void AddLoop(std::vector<FPoint> const& corners) {
    for (size_t i = 0; i < corners.size(); ++i) {
      FPoint a = corners[i];
      FPoint const b = corners[(i + 1) % corners.size()];
      while (a != b) {
        FPoint n = a;
        if (a.x != b.x)
          n.x += a.x < b.x ? 1 : -1;
        else
          n.y += a.y < b.y ? 1 : -1;
        DuEFace const e = Edge(a, n);
        ASSERT_TRUE(e) << a.x << "," << a.y;
        lr.IncLinkRank(e);
        a = n;
      }
    }
  }
};

std::vector<FPoint> Square(float x0, float y0, float x1, float y1, bool ccw) {
  std::vector<FPoint> s = {FPoint(x0, y0), FPoint(x1, y0), FPoint(x1, y1), FPoint(x0, y1)};
  if (!ccw) std::swap(s[1], s[3]);
  return s;
}

FPoint Centroid(DuFace const* f) {
  FPoint const a = PlanePos(f->vert[0]), b = PlanePos(f->vert[1]), c = PlanePos(f->vert[2]);
  return FPoint((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
}

bool In(FPoint p, float x0, float y0, float x1, float y1) {
  return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

TEST(LinkRankTest, WindingRulesOnHandComputedRegions) {
  using Region = std::function<int(FPoint)>;  // the winding number at a point
  using Outer = std::function<bool(FPoint)>;  // reached from the frame without crossing a line
  struct Row {
    char const* name;
    std::vector<std::vector<FPoint>> loops;
    Region winding;
    Outer outer;
  };
  auto outsideOf15 = [](FPoint p) { return !In(p, 1, 1, 5, 5); };
  std::vector<Row> const rows = {
      {"nested, same direction",
       {Square(1, 1, 5, 5, true), Square(2, 2, 4, 4, true)},
       [](FPoint p) { return In(p, 1, 1, 5, 5) + In(p, 2, 2, 4, 4); },
       outsideOf15},
      {"nested, opposite directions",
       {Square(1, 1, 5, 5, true), Square(2, 2, 4, 4, false)},
       [](FPoint p) { return In(p, 1, 1, 5, 5) - In(p, 2, 2, 4, 4); },
       outsideOf15},
      {"one clockwise square",
       {Square(1, 1, 4, 4, false)},
       [](FPoint p) { return -int(In(p, 1, 1, 4, 4)); },
       [](FPoint p) { return !In(p, 1, 1, 4, 4); }},
      {"overlapping squares",
       {Square(1, 1, 4, 4, true), Square(2, 2, 5, 5, true)},
       [](FPoint p) { return In(p, 1, 1, 4, 4) + In(p, 2, 2, 5, 5); },
       [](FPoint p) { return !In(p, 1, 1, 4, 4) && !In(p, 2, 2, 5, 5); }},
      {"one polygon crossing itself",
       // 1,1 -> 4,1 -> 4,4 -> 2,4 -> 2,2 -> 5,2 -> 5,5 -> 1,5 crosses itself at 4,2: it winds
       // twice around the square 2,2 .. 4,4, not at all around the cell 4,1 .. 5,2 (which opens
       // to the outside) and once around the rest of the square 1,1 .. 5,5.
       {{FPoint(1, 1), FPoint(4, 1), FPoint(4, 4), FPoint(2, 4), FPoint(2, 2), FPoint(5, 2),
         FPoint(5, 5), FPoint(1, 5)}},
       [](FPoint p) { return In(p, 1, 1, 5, 5) - In(p, 4, 1, 5, 2) + In(p, 2, 2, 4, 4); },
       [](FPoint p) { return !In(p, 1, 1, 5, 5) || In(p, 4, 1, 5, 2); }},
  };
  for (Row const& r : rows) {
    for (int mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(r.name) + ", mode " + std::to_string(mode));
      GridTriang g;
      for (auto const& loop : r.loops) g.AddLoop(loop);
      int const flag = g.t->AllocFaceFlag(1);
      int const n = g.lr.Mark(flag, TriangWithLinkRank::Mode(mode));
      int flagged = 0;
      for (DuFace* f = g.t->faceList; f; f = f->next) {
        bool const got = (f->flags & uint32_t(flag)) != 0;
        flagged += got;
        if (f->flags & kDuHidden) {
          EXPECT_TRUE(got);
          continue;
        }
        int const w = r.winding(Centroid(f));
        bool want;
        switch (mode) {
          case 0:
            want = r.outer(Centroid(f));
            break;
          case 1:
            want = w % 2 == 0;
            break;
          case 3:
            want = w <= 0;
            break;
          default:
            want = w == 0;
            break;
        }
        EXPECT_EQ(got, want) << "winding " << w << " at " << Centroid(f).x << "," << Centroid(f).y;
      }
      // The count is that of every face flagged, the inside faces of the rule included.
      EXPECT_EQ(n, flagged);
      g.t->FreeFaceFlag(flag, 1, false);
    }
  }
}

TEST(LinkRankTest, OpenPolylineEnclosesNothing) {
  GridTriang g;
  for (DuEFace e : {g.Edge(FPoint(1, 1), FPoint(2, 1)), g.Edge(FPoint(2, 1), FPoint(2, 2)),
                    g.Edge(FPoint(2, 2), FPoint(1, 2))})
    g.lr.IncLinkRank(e);
  for (int mode = 0; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    int const flag = g.t->AllocFaceFlag(1);
    EXPECT_EQ(g.lr.Mark(flag, TriangWithLinkRank::Mode(mode)), g.t->nFaces);
    g.t->FreeFaceFlag(flag, 1, false);
  }
}

TEST(LinkRankTest, PurgeDeletesTheOutside) {
  GridTriang g;
  g.AddLoop(Square(1, 1, 5, 5, true));
  g.AddLoop(Square(2, 2, 4, 4, true));
  int const before = g.t->nFaces;
  int const n = g.lr.Purge(TriangWithLinkRank::kEvenOdd);
  EXPECT_EQ(g.t->nFaces, before - n);
  double area = 0;
  for (DuFace* f = g.t->faceList; f; f = f->next) {
    FPoint const a = PlanePos(f->vert[0]), b = PlanePos(f->vert[1]), c = PlanePos(f->vert[2]);
    area += ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
    FPoint const m = Centroid(f);
    EXPECT_TRUE(In(m, 1, 1, 5, 5) && !In(m, 2, 2, 4, 4));
  }
  EXPECT_DOUBLE_EQ(area, 16.0 - 4.0);
  EXPECT_TRUE(test::IsSound(*g.t));
  EXPECT_EQ(TriangWithLinkRank().Purge(TriangWithLinkRank::kEvenOdd), 0);
}

TEST(LinkRankTest, RanksAreAntisymmetric) {
  GridTriang g;
  DuEFace const e = g.Edge(FPoint(1, 1), FPoint(2, 1));
  DuEFace const twin = e.Slot();
  g.lr.SetLinkRank(e, 2);
  EXPECT_EQ(g.lr.GetLinkRank(e), 2);
  EXPECT_EQ(g.lr.GetLinkRank(twin), -2);
  g.lr.SetLinkRank(e, 0);
  g.lr.IncLinkRank(e);
  g.lr.IncLinkRank(e);
  g.lr.IncLinkRank(twin);
  EXPECT_EQ(g.lr.GetLinkRank(e), 1);
  EXPECT_EQ(g.lr.GetLinkRank(twin), -1);
  // The other two corners of the face keep 0.
  EXPECT_EQ(g.lr.GetLinkRank(e.Next()), 0);
  EXPECT_EQ(g.lr.GetLinkRank(e.Prev()), 0);
}

TEST(LinkRankTest, RankOverflowIsAnError) {
  GridTriang g;
  DuEFace const e = g.Edge(FPoint(1, 1), FPoint(2, 1));
  g.lr.SetLinkRank(e, 127);
  EXPECT_THROW(g.lr.IncLinkRank(e), ErrorX);
  EXPECT_EQ(g.lr.GetLinkRank(e), 127);
  EXPECT_EQ(g.lr.GetLinkRank(e.Slot()), -127);
  EXPECT_THROW(g.lr.SetLinkRank(e, -128), ErrorX);
  EXPECT_THROW(g.lr.IncLinkRank(e.Slot(), -1), ErrorX);
  EXPECT_EQ(g.lr.GetLinkRank(e), 127);
  // A face outside the table.
  DuFace stray{};
  stray.index = g.lr.ranks.count;
  EXPECT_THROW(g.lr.GetLinkRank(DuEFace(&stray, 0)), ErrorX);
  EXPECT_THROW(g.lr.GetLinkRank(DuEFace()), ErrorX);
  // A flip needs a face across the edge.
  DuFace lone{};
  lone.index = 0;
  EXPECT_THROW(g.lr.Flip(DuEFace(&lone, 1)), ErrorX);
  EXPECT_THROW(g.lr.FlipHardLink(DuEFace(&lone, 1), true), ErrorX);
}

// The four outer edges of the quadrilateral around an interior edge of the grid triangulation,
// each named by its endpoints, with its rank.
struct Quad {
  DuVert *P, *Q, *S, *X;
};

TEST(LinkRankTest, FlipsCarryTheRanks) {
  for (int side = -1; side <= 1; ++side) {
    SCOPED_TRACE(side);
    GridTriang g;
    // A diagonal of one grid cell: its quadrilateral is the cell, which is convex.
    DuEFace e;
    for (DuFace* f = g.t->faceList; f && !e; f = f->next)
      for (int k = 0; k < 3; ++k) {
        FPoint const a = PlanePos(f->vert[next3(k)]), b = PlanePos(f->vert[prev3(k)]);
        if (a.x >= 1 && a.y >= 1 && a.x != b.x && a.y != b.y) {
          e = DuEFace(f, k);
          break;
        }
      }
    ASSERT_TRUE(e);
    DuFace* F = e.Face();
    int const c = e.Tag();
    DuEFace const gl = F->neigh[c];
    Quad const q{F->vert[c], F->vert[next3(c)], F->vert[prev3(c)], gl.Face()->vert[gl.Tag()]};
    auto rankOf = [&](DuVert* a, DuVert* b) {
      for (DuFace* f = g.t->faceList; f; f = f->next)
        for (int k = 0; k < 3; ++k)
          if (f->vert[next3(k)] == a && f->vert[prev3(k)] == b)
            return g.lr.GetLinkRank(DuEFace(f, k));
      ADD_FAILURE() << "no edge";
      return 99;
    };
    auto edgeOf = [&](DuVert* a, DuVert* b) {
      for (DuFace* f = g.t->faceList; f; f = f->next)
        for (int k = 0; k < 3; ++k)
          if (f->vert[next3(k)] == a && f->vert[prev3(k)] == b) return DuEFace(f, k);
      return DuEFace();
    };
    // Distinct ranks on the four outer edges (as run by the quadrilateral) and on the diagonal.
    g.lr.SetLinkRank(edgeOf(q.P, q.Q), 1);
    g.lr.SetLinkRank(edgeOf(q.Q, q.X), 2);
    g.lr.SetLinkRank(edgeOf(q.X, q.S), 3);
    g.lr.SetLinkRank(edgeOf(q.S, q.P), 4);
    g.lr.SetLinkRank(e, side == -1 ? 0 : 5);
    if (side == -1) {
      g.lr.Flip(e);
    } else {
      g.lr.FlipHardLink(e, side == 1);
    }
    EXPECT_TRUE(test::IsSound(*g.t));
    // The outer edges kept their ranks; the old diagonal Q-S is gone, P-X is new.
    int const r = side == -1 ? 0 : 5;
    EXPECT_EQ(rankOf(q.P, q.Q), 1 - (side == 1 ? r : 0));
    EXPECT_EQ(rankOf(q.Q, q.X), 2 + (side == 0 ? r : 0));
    EXPECT_EQ(rankOf(q.X, q.S), 3 + (side == 0 ? r : 0));
    EXPECT_EQ(rankOf(q.S, q.P), 4 - (side == 1 ? r : 0));
    EXPECT_EQ(rankOf(q.P, q.X), 0);
    EXPECT_FALSE(edgeOf(q.Q, q.S));
    // Twins stay the negatives.
    for (DuFace* f = g.t->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(g.lr.GetLinkRank(DuEFace(f, k)), -g.lr.GetLinkRank(f->neigh[k]));
  }
}

TEST(LinkRankTest, PostInsertAndNewFaces) {
  DuPlaneTriang t(FPoint(0, 0), FPoint(4, 4), 1);
  TriangWithLinkRank lr;
  lr.AttachTriang(&t);
  EXPECT_EQ(lr.ranks.count, 6);
  for (DuFace* f = t.faceList; f; f = f->next) EXPECT_LT(unsigned(f->index), 6u);
  // Ranks on the first visible face, then a split of it.
  DuFace* F = t.faceList;
  lr.SetLinkRank(DuEFace(F, 0), 1);
  lr.SetLinkRank(DuEFace(F, 1), 2);
  lr.SetLinkRank(DuEFace(F, 2), 3);
  DuEFace const far1 = F->neigh[1], far2 = F->neigh[2];
  FPoint const p(3, 1);
  DuFace *R, *L;
  DuVert* V;
  t.MakeRLV(&p, 0, R, L, V);
  Insert(F, L, R, V, aryptr<DuEFace>());
  lr.PostInsert(F);
  EXPECT_EQ(lr.ranks.count, 8);
  EXPECT_EQ(L->index, 6);
  EXPECT_EQ(R->index, 7);
  EXPECT_EQ(lr.GetLinkRank(DuEFace(F, 0)), 1);
  EXPECT_EQ(lr.GetLinkRank(DuEFace(L, 0)), 2);
  EXPECT_EQ(lr.GetLinkRank(DuEFace(R, 0)), 3);
  EXPECT_EQ(lr.GetLinkRank(far1), -2);
  EXPECT_EQ(lr.GetLinkRank(far2), -3);
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(lr.GetLinkRank(DuEFace(F, k)), 0);
    EXPECT_EQ(lr.GetLinkRank(DuEFace(L, k)), 0);
    EXPECT_EQ(lr.GetLinkRank(DuEFace(R, k)), 0);
  }
  EXPECT_EQ(lr.DetachTriang(), &t);
  EXPECT_EQ(lr.mesh, nullptr);
  EXPECT_EQ(lr.ranks.count, 0);
  EXPECT_EQ(lr.Mark(1, TriangWithLinkRank::kEvenOdd), 0);
}

}  // namespace
}  // namespace orv
