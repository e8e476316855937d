/*
 * Runs tables of hand-worked cases, then random and extreme inputs, through the segment, sector,
 * periodic-cell and triangle routines. Most tests loop over a local Case table, where SCOPED_TRACE
 * names the failing row and results are mostly compared exactly, since the inputs were chosen to
 * give exact fractions. The periodic tests receive their output through a callback object that
 * gathers or counts pieces. The random tests check properties instead: total length, piece count,
 * and distance against a sampled triangle. Each test builds its own data, so they can run in any
 * order.
 */
#include <orv/geometry/segment.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using orv::DPoint;
using orv::FPoint;
using orv::FVector;

TEST(SegXing, TableOfCases) {
  // Chosen outside the values the table expects, so a result that was never assigned cannot pass
  // for a real one.
  const DPoint X(-9, -9);  // "not written"
  struct Case {
    const char* name;
    DPoint p0, p1, q0, q1;
    // 0 when the segments do not meet, 1 for a single common point, 2 for a shared stretch.
    int want;
    // Each point pairs the parameter along p (x) with the one along q (y). In "overlap", s = (0.5,
    // 0) says x = 1 is halfway along p and at the start of q, and t = (1, 0.5) says x = 2 is the
    // end of p and halfway along q. For a shared stretch, s and t follow the direction of p even
    // if q runs backwards.
    DPoint s, t;
  } cases[] = {
      {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, 1, {0.5, 0.5}, X},
      {"overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 2, {0.5, 0}, {1, 0.5}},
      {"reversed overlap", {0, 0}, {2, 0}, {3, 0}, {1, 0}, 2, {0.5, 1}, {1, 0.5}},
      {"second inside first", {0, 0}, {4, 0}, {1, 0}, {2, 0}, 2, {0.25, 0}, {0.5, 1}},
      {"first inside second", {1, 0}, {2, 0}, {0, 0}, {4, 0}, 2, {0, 0.25}, {1, 0.5}},
      {"touching ends", {0, 0}, {1, 0}, {1, 0}, {2, 0}, 1, {1, 0}, {1, 0}},
      {"touching ends reversed", {0, 0}, {1, 0}, {2, 0}, {1, 0}, 1, {1, 1}, {1, 1}},
      {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, 0, X, X},
      {"parallel lines", {0, 0}, {1, 0}, {0, 1}, {1, 1}, 0, X, X},
      {"crossing beyond p1", {0, 0}, {1, 0}, {2, -1}, {2, 1}, 0, {2, 0.5}, X},
      {"endpoint of q on p", {0, 0}, {2, 0}, {1, 0}, {1, 1}, 1, {0.5, 0}, X},
      {"point first segment on second", {1, 1}, {1, 1}, {0, 0}, {2, 2}, 1, {0, 0.5}, {0, 0.5}},
      {"point first segment off", {1, 2}, {1, 2}, {0, 0}, {2, 2}, 0, {0, 0}, {0, 0}},
      {"point first segment beyond", {3, 3}, {3, 3}, {0, 0}, {2, 2}, 0, {0, 1.5}, {0, 1.5}},
      {"point second segment on first", {0, 0}, {2, 0}, {1, 0}, {1, 0}, 1, {0.5, 0}, X},
      {"point against equal point", {1, 1}, {1, 1}, {1, 1}, {1, 1}, 1, {0, 0}, {0, 0}},
      {"point against other point", {1, 1}, {1, 1}, {1, 2}, {1, 2}, 0, {0, 0}, {0, 0}},
      // Both ends of q on one side by 1e-200 and 2e-200: their product underflows to 0, yet
      // the segments do not meet.
      {"tiny same-side values", {0, 0}, {1, 0}, {0.5, 1e-200}, {0.7, 2e-200}, 0, X, X},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    DPoint s = X, t = X;
    EXPECT_EQ(orv::SegXing(c.p0, c.p1, c.q0, c.q1, s, t), c.want);
    // A row that wants 0 and gives X leaves s unchecked, so X there means "unspecified". "crossing
    // beyond p1" also wants 0 but does give s: the lines meet at parameter 2, past the end of p,
    // and that value is still expected.
    if (c.s != X || c.want != 0) {
      EXPECT_EQ(s, c.s) << s.x << " " << s.y;
    }
    // t matters mainly for an overlap. With a result of 1 it is compared only where the row names
    // a value, as for touching collinear ends.
    if (c.t != X || c.want == 2) {
      EXPECT_EQ(t, c.t) << t.x << " " << t.y;
    }
  }
}

TEST(SegLineXing, TableOfCases) {
  struct Case {
    const char* name;
    DPoint p0, p1;
    int want;
    // First and last parameter along p0-p1 that lie on the line. For "crossing", y runs from -1 to
    // 3 and reaches 0 at 1/4, hence s = 0.25; t is 0 unless the whole segment is on the line.
    double s, t;
  } cases[] = {
      {"crossing", {0, -1}, {0, 3}, 1, 0.25, 0},
      {"on the line", {-1, 0}, {4, 0}, 2, 0, 1},
      {"only p1 on the line", {0, 2}, {1, 0}, 1, 1, 0},
      {"only p0 on the line", {0, 0}, {1, 2}, 1, 0, 0},
      {"one side", {0, 1}, {3, 2}, 0, 0, 0},
      {"point on the line", {7, 0}, {7, 0}, 1, 0, 0},
      {"point off the line", {7, 1}, {7, 1}, 0, 0, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs are compared in every row, so the function has to overwrite these -9 values
    // with 0 even when it finds no crossing.
    double s = -9, t = -9;
    EXPECT_EQ(orv::SegLineXing(c.p0, c.p1, DPoint(5, 0), DPoint(1, 0), s, t), c.want);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(t, c.t);
  }
}

TEST(InSector, TableOfCases) {
  struct Case {
    // The sector runs counterclockwise from a to b with both borders included. From (1, 0) to (0,
    // -1) it spans 270 degrees, so (-1, -1) is inside and (1, -1) is not. Equal a and b leave just
    // the ray: (2, 0) is in, (-1, 0) is out.
    DPoint a, b, p;
    bool want;
  } cases[] = {
      {{1, 0}, {0, 1}, {1, 1}, true},      {{1, 0}, {0, 1}, {-1, -1}, false},
      {{1, 0}, {0, 1}, {1, 0}, true},      {{1, 0}, {0, 1}, {0, 1}, true},
      {{1, 0}, {0, 1}, {1, -0.01}, false}, {{1, 0}, {0, -1}, {-1, -1}, true},
      {{1, 0}, {0, -1}, {1, -1}, false},   {{1, 0}, {0, -1}, {0, -1}, true},
      {{1, 0}, {1, 0}, {2, 0}, true},      {{1, 0}, {1, 0}, {-1, 0}, false},
      {{1, 0}, {1, 0}, {1, 1e-9}, false},  {{1, 0}, {-1, 0}, {0, 1}, true},
      {{1, 0}, {-1, 0}, {0, -1}, false},   {{1, 0}, {-1, 0}, {-3, 0}, true},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "a=" << c.a.x << "," << c.a.y << " b=" << c.b.x << ","
                                    << c.b.y << " p=" << c.p.x << "," << c.p.y);
    EXPECT_EQ(orv::InSector(c.a, c.b, c.p), c.want);
  }
}

TEST(IntersectsQ, TableOfCases) {
  struct Case {
    const char* name;
    FPoint p0, p1, q0, q1;
    bool want;
  } cases[] = {
      {"crossing diagonals", {0, 0}, {1, 1}, {1, 0}, {0, 1}, true},
      {"shared endpoint", {0, 0}, {1, 1}, {1, 1}, {2, 0}, true},
      {"collinear disjoint", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
      {"collinear touching", {0, 0}, {1, 0}, {1, 0}, {3, 0}, true},
      {"collinear reversed overlap", {0, 0}, {2, 0}, {3, 0}, {1, 0}, true},
      {"T junction", {0, 0}, {2, 0}, {1, 0}, {1, 5}, true},
      {"near miss", {0, 0}, {2, 0}, {1, 0.001f}, {1, 5}, false},
      {"point on segment", {1, 1}, {1, 1}, {0, 0}, {2, 2}, true},
      {"point off segment", {1, 1.5f}, {1, 1.5f}, {0, 0}, {2, 2}, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orv::IntersectsQ(c.p0, c.p1, c.q0, c.q1), c.want);
    // Swapping the two segments must not change the answer, so each row also covers the mirrored
    // roles, such as a point given as the second segment.
    EXPECT_EQ(orv::IntersectsQ(c.q0, c.q1, c.p0, c.p1), c.want);
  }
}

// Records the pieces handed to the callback.
struct Pieces : orv::PeriodicSegmentCB {
  // Kept in call order, which the tests rely on: pieces are expected from a towards b.
  std::vector<std::pair<FPoint, FPoint>> got;
  void Segment(FPoint const& a, FPoint const& b) override { got.emplace_back(a, b); }
};

TEST(BreakPeriodicSegment, PiecesInCellCoordinates) {
  struct Case {
    const char* name;
    FPoint a, b;
    // Cell coordinates run from 0 to 1, borders included. In "x then y" the segment meets y = 1 at
    // x = 0.75, then x = 1 at y = 1.25, giving three pieces, each starting on the border opposite
    // to where the last one ended. "through a corner" crosses both borders in one step and gives
    // two.
    std::vector<std::pair<FPoint, FPoint>> want;
  } cases[] = {
      {"inside", {0.25f, 0.5f}, {0.75f, 0.5f}, {{{0.25f, 0.5f}, {0.75f, 0.5f}}}},
      {"other cell", {2.25f, 0.5f}, {2.75f, 0.5f}, {{{0.25f, 0.5f}, {0.75f, 0.5f}}}},
      {"negative cell", {-1.75f, -0.5f}, {-1.25f, -0.75f}, {{{0.25f, 0.5f}, {0.75f, 0.25f}}}},
      {"point", {3.5f, 3.5f}, {3.5f, 3.5f}, {{{0.5f, 0.5f}, {0.5f, 0.5f}}}},
      {"one border right",
       {0.5f, 0.5f},
       {1.5f, 0.5f},
       {{{0.5f, 0.5f}, {1, 0.5f}}, {{0, 0.5f}, {0.5f, 0.5f}}}},
      {"one border left",
       {0.5f, 0.5f},
       {-0.5f, 0.5f},
       {{{0.5f, 0.5f}, {0, 0.5f}}, {{1, 0.5f}, {0.5f, 0.5f}}}},
      {"one border down",
       {0.5f, 0.25f},
       {0.5f, -0.25f},
       {{{0.5f, 0.25f}, {0.5f, 0}}, {{0.5f, 1}, {0.5f, 0.75f}}}},
      {"through a corner",
       {0.5f, 0.5f},
       {1.5f, 1.5f},
       {{{0.5f, 0.5f}, {1, 1}}, {{0, 0}, {0.5f, 0.5f}}}},
      {"three borders",
       {0.25f, 0.5f},
       {3.75f, 0.5f},
       {{{0.25f, 0.5f}, {1, 0.5f}},
        {{0, 0.5f}, {1, 0.5f}},
        {{0, 0.5f}, {1, 0.5f}},
        {{0, 0.5f}, {0.75f, 0.5f}}}},
      // A negative whole number lands on the right border of the lower cell; the walk goes on
      // from there without a zero-length piece.
      {"start on a right border", {-1, 0.5f}, {-0.5f, 0.5f}, {{{0, 0.5f}, {0.5f, 0.5f}}}},
      // The start on a left border, moving left: the walk leaves the cell the start rule gives.
      {"start on a left border", {1, 0.5f}, {0.5f, 0.5f}, {{{1, 0.5f}, {0.5f, 0.5f}}}},
      {"start on a left border, leaving",
       {2, 0.5f},
       {0.5f, 0.5f},
       {{{1, 0.5f}, {0, 0.5f}}, {{1, 0.5f}, {0.5f, 0.5f}}}},
      {"x then y",
       {0.5f, 0.75f},
       {1.5f, 1.75f},
       {{{0.5f, 0.75f}, {0.75f, 1}}, {{0.75f, 0}, {1, 0.25f}}, {{0, 0.25f}, {0.5f, 0.75f}}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces p;
    orv::BreakPeriodicSegment(c.a, c.b, &p);
    // Has to be an ASSERT: the loop below indexes p.got by the expected size and would read past
    // its end if pieces were lacking.
    ASSERT_EQ(p.got.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(p.got[i].first.x, c.want[i].first.x);
      EXPECT_FLOAT_EQ(p.got[i].first.y, c.want[i].first.y);
      EXPECT_FLOAT_EQ(p.got[i].second.x, c.want[i].second.x);
      EXPECT_FLOAT_EQ(p.got[i].second.y, c.want[i].second.y);
    }
  }
}

TEST(BreakPeriodicSegment, RandomSegmentsAreCoveredWhole) {
  // The fixed seed makes a failure repeatable with the same build.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-6, 6);
  for (int n = 0; n < 500; ++n) {
    FPoint a(u(rng), u(rng)), b(u(rng), u(rng));
    Pieces p;
    orv::BreakPeriodicSegment(a, b, &p);
    double len = 0;
    for (auto const& piece : p.got) {
      for (FPoint q : {piece.first, piece.second}) {
        ASSERT_TRUE(q.x >= 0 && q.x <= 1 && q.y >= 0 && q.y <= 1);
      }
      len += std::hypot(double(piece.second.x) - piece.first.x,
                        double(piece.second.y) - piece.first.y);
    }
    double want = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    // Every piece adds a little float rounding, so the tolerance grows with the length of the
    // segment.
    EXPECT_NEAR(len, want, 1e-4 * (1 + want));
    // One piece per cell: the vertical and horizontal lines crossed, plus one.
    int crossings = int(std::fabs(std::floor(b.x) - std::floor(a.x)) +
                        std::fabs(std::floor(b.y) - std::floor(a.y)));
    // Holds as long as no segment passes through a cell corner. (0.5, 0.5) to (1.5, 1.5) would
    // count 2 crossings and so 3 pieces, while the walk yields 2.
    EXPECT_EQ(int(p.got.size()), crossings + 1);
  }
}

TEST(BreakPeriodicSegment, BadInputNeverHangs) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Pieces p;
  orv::BreakPeriodicSegment(FPoint(0.5f, 0.5f), FPoint(inf, 0.5f), &p);
  orv::BreakPeriodicSegment(FPoint(nan, 0.5f), FPoint(0.5f, 0.5f), &p);
  // One recorder serves both calls, so this covers the infinite end and the NaN start together.
  EXPECT_TRUE(p.got.empty());
  // Nothing to compare: the call only has to return when there is no callback.
  orv::BreakPeriodicSegment(FPoint(0.5f, 0.5f), FPoint(0.5f, 0.5f), nullptr);

  // Beyond the resolution of the walk: cut off after the step limit, not looping forever.
  struct Counter : orv::PeriodicSegmentCB {
    // Counting avoids storing 16,777,216 pieces, which would take hundreds of megabytes in a
    // Pieces object.
    long n = 0;
    void Segment(FPoint const&, FPoint const&) override { ++n; }
  } count;
  orv::BreakPeriodicSegment(FPoint(0.5f, 0.5f), FPoint(1e30f, 0.5f), &count);
  EXPECT_EQ(count.n, 1 << 24);
}

// The triangle (0,0,0), (4,0,0), (0,4,0) and a point in each of the seven regions.
TEST(TriInfo, NearestPointInEveryRegion) {
  FVector a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
  orv::TriInfo t;
  t.Set(a, b, c);
  orv::XTriInfo x;
  x.Set(a, b, c);
  EXPECT_EQ(t.edge[0], FVector(4, 0, 0));
  // Edges run a to b, b to c, c to a, so edge[1] = c - b, with squared length 16 + 16 = 32.
  EXPECT_EQ(t.edge[1], FVector(-4, 4, 0));
  EXPECT_EQ(t.edge[2], FVector(0, -4, 0));
  EXPECT_EQ(t.edgeSqr[1], 32.0f);
  // The cross product of the first two edges, not normalised; its length 16 is twice the
  // triangle's area of 8.
  EXPECT_EQ(t.normal, FVector(0, 0, 16));
  EXPECT_EQ(t.normalLen, 16.0f);
  EXPECT_EQ(t.unitNormal, FVector(0, 0, 1));
  // edge[0] x normal = (4, 0, 0) x (0, 0, 16) = (0, -64, 0), which points away from the triangle.
  EXPECT_EQ(x.side[0].sideNormal, FVector(0, -64, 0));
  // The side normal of bc is (64, 64, 0), and its dot product with b or c is 64 * 4 = 256. A point
  // with a larger product is beyond that edge: (3, 3, 0) gives 384.
  EXPECT_EQ(x.side[1].sideOffset, 256.0f);

  struct Case {
    const char* name;
    FVector p, want;
  } cases[] = {
      {"above the inside", {1, 1, 5}, {1, 1, 0}},  {"beyond vertex a", {-1, -2, 3}, {0, 0, 0}},
      {"beyond vertex b", {6, -1, -2}, {4, 0, 0}}, {"beyond vertex c", {-1, 7, 1}, {0, 4, 0}},
      {"beyond edge ab", {2, -3, 1}, {2, 0, 0}},   {"beyond edge bc", {3, 3, -1}, {2, 2, 0}},
      {"beyond edge ca", {-2, 1, 0}, {0, 1, 0}},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(t.NAT(k.p), k.want);
    EXPECT_EQ(x.NAT(k.p), k.want);
  }
  // Vertices count as enclosed, and the next check shows that height above the plane plays no
  // part.
  for (FVector v : {a, b, c}) EXPECT_TRUE(t.IsProjEnclosed(v));
  EXPECT_TRUE(t.IsProjEnclosed(FVector(1, 1, -8)));
  EXPECT_FALSE(t.IsProjEnclosed(FVector(3, 3, 0)));
  // Ordered comparisons with NaN are false, so a test written as "accept if inside" instead of
  // "reject if outside" would return false here.
  EXPECT_TRUE(t.IsProjEnclosed(FVector(std::numeric_limits<float>::quiet_NaN(), 0, 0)));
}

TEST(TriInfo, MatchesBruteForceOnRandomTriangles) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-2, 2);
  for (int n = 0; n < 200; ++n) {
    FVector a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
    orv::TriInfo t;
    t.Set(a, b, c);
    orv::XTriInfo x;
    x.Set(a, b, c);
    // Drawn from twice the range of the vertices, so that points well outside the triangle occur
    // too.
    FVector p(2 * u(rng), 2 * u(rng), 2 * u(rng));
    FVector q = t.NAT(p);
    // No sampled point of the triangle is nearer than q.
    double best = 1e300;
    // Keeping i + j at 60 or less keeps s + r within 1, so a + s (b - a) + r (c - a) stays in the
    // triangle, edges and vertices included.
    for (int i = 0; i <= 60; ++i)
      for (int j = 0; i + j <= 60; ++j) {
        double s = i / 60.0, r = j / 60.0;
        double sx = a.x + s * (b.x - a.x) + r * (c.x - a.x);
        double sy = a.y + s * (b.y - a.y) + r * (c.y - a.y);
        double sz = a.z + s * (b.z - a.z) + r * (c.z - a.z);
        double d = (sx - p.x) * (sx - p.x) + (sy - p.y) * (sy - p.y) + (sz - p.z) * (sz - p.z);
        if (d < best) best = d;
      }
    // One-sided on purpose: the true nearest point usually falls between samples, so q may be
    // nearer than best. The slack absorbs float rounding.
    EXPECT_LE(p.DistSqr(q), best + 1e-4);
    FVector qx = x.NAT(p);
    // A squared distance, so the two classes may differ by about 1e-5 in position.
    EXPECT_LT(qx.DistSqr(q), 1e-10);
  }
}

}  // namespace
