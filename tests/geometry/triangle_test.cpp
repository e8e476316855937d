#include <orv/geometry/triangle.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace {

using orv::DPoint;
using orv::DVector;
using orv::FPoint;
using orv::FVector;

const double kPi = 3.141592653589793;
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

TEST(FastAtan2, SignedZerosAxesAndOctants) {
  struct Case {
    float y, x, want;
  } cases[] = {
      {0.0f, 0.0f, 3.1415927f},    {-0.0f, 0.0f, -3.1415927f}, {0.0f, -1.0f, 3.1415927f},
      {-0.0f, -1.0f, -3.1415927f}, {1.0f, 0.0f, 1.5707964f},   {-1.0f, 0.0f, -1.5707964f},
      {0.0f, 1.0f, 0.0f},          {0.0f, -0.0f, 3.1415927f},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "y=" << c.y << " x=" << c.x);
    float r = orv::FastAtan2(c.y, c.x);
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(std::signbit(r), std::signbit(c.y));
  }
  EXPECT_TRUE(std::signbit(orv::FastAtan2(-0.0f, 1.0f)));  // -0: the sign bit of y
  EXPECT_NEAR(orv::FastAtan2(1.0f, 1.0f), 0.78539819f, 1e-7f);
  EXPECT_TRUE(std::isnan(orv::FastAtan2(kNaNf, 1.0f)));
}

TEST(FastAtan2, SweepStaysWithinTheFitError) {
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    double a = -kPi + 2 * kPi * (i + 0.5) / 20000;
    for (float r : {1e-3f, 1.0f, 1e6f}) {
      float y = float(r * std::sin(a)), x = float(r * std::cos(a));
      double err = std::fabs(double(orv::FastAtan2(y, x)) - std::atan2(double(y), double(x)));
      if (err > worst) worst = err;
    }
  }
  EXPECT_LT(worst, 2.2e-4);
  EXPECT_GT(worst, 1e-5);  // an approximation, not a call of atan2
}

TEST(CircumCenter, PlanarForms) {
  EXPECT_EQ(orv::CircumCenter(FPoint(0, 0), FPoint(2, 0), FPoint(1, 1)), FPoint(1, 0));
  EXPECT_EQ(orv::CircumCenter(DPoint(0, 0), DPoint(2, 0), DPoint(1, 1)), DPoint(1, 0));
  DPoint c = orv::CircumCenter(DPoint(3, 1), DPoint(-1, 4), DPoint(0.5, -2));
  double r0 = (c - DPoint(3, 1)).Length();
  EXPECT_NEAR((c - DPoint(-1, 4)).Length(), r0, 1e-12);
  EXPECT_NEAR((c - DPoint(0.5, -2)).Length(), r0, 1e-12);
  // Collinear points: far away, not a failure.
  FPoint far = orv::CircumCenter(FPoint(0, 0), FPoint(1, 1), FPoint(2, 2));
  EXPECT_FALSE(std::fabs(far.x) < 1e30f && std::fabs(far.y) < 1e30f);
}

TEST(CircumCenter, SpaceFormRelativeToTheCommonVertex) {
  EXPECT_EQ(orv::CircumCenter(DVector(2, 0, 0), DVector(1, 1, 0)), DVector(1, 0, 0));
  EXPECT_EQ(orv::CircumCenter(DVector(1, 0, 0), DVector(2, 0, 0)),
            DVector(DBL_MAX, DBL_MAX, DBL_MAX));
  EXPECT_EQ(orv::CircumCenter(DVector(0, 0, 0), DVector(2, 4, 6)), DVector(1, 2, 3));
  EXPECT_EQ(orv::CircumCenter(DVector(2, 4, 6), DVector(0, 0, 0)), DVector(1, 2, 3));
  EXPECT_EQ(orv::CircumCenter(DVector(0, 0, 0), DVector(0, 0, 0)), DVector(0, 0, 0));
  // The cut-offs are relative: a tiny triangle gives its own centre, scaled.
  for (double s : {1.0, 1e-9, 1e9}) {
    SCOPED_TRACE(s);
    DVector c = orv::CircumCenter(DVector(2 * s, 0, 0), DVector(s, s, 0));
    EXPECT_NEAR(c.x / s, 1.0, 1e-12);
    EXPECT_NEAR(c.y / s, 0.0, 1e-12);
  }
}

// Four points of the plane z = 0: p0p1 is a diameter of the unit circle through p3.
TEST(SpaceFlipTest, SignTableAtEveryScale) {
  for (float s : {1.0f, 1e-5f, 1e4f}) {
    SCOPED_TRACE(s);
    FVector p0(s, 0, 0), p1(-s, 0, 0), p3(0, -s, 0);
    EXPECT_GT(orv::SpaceFlipTest(p0, p1, FVector(0, 0.5f * s, 0), p3), 0.1);
    EXPECT_NEAR(orv::SpaceFlipTest(p0, p1, FVector(0, s, 0), p3), 0.0, 1e-6);
    EXPECT_LT(orv::SpaceFlipTest(p0, p1, FVector(0, 2 * s, 0), p3), -0.1);
    // Out of the plane: p2 and p3 are moved along the normal first, which changes nothing here.
    EXPECT_NEAR(orv::SpaceFlipTest(p0, p1, FVector(0, s, 0.5f * s), FVector(0, -s, 0.5f * s)), 0.0,
                1e-6);
  }
}

TEST(SpaceFlipTest, DegenerateQuadsGiveZero) {
  // Parallel diagonals.
  EXPECT_EQ(
      orv::SpaceFlipTest(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(1, 1, 0)),
      0.0);
  // The moved p3 on the line p0p1: the circle is a line; 0, not NaN.
  double v =
      orv::SpaceFlipTest(FVector(0, 0, 0), FVector(2, 0, 0), FVector(1, 1, 0), FVector(3, 0, 0));
  EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(v, 0.0);
}

TEST(NotRightQ, BaseByMemoryOrder) {
  FPoint pts[4] = {FPoint(0, 0), FPoint(2, 0), FPoint(1, 1), FPoint(1, -1)};
  EXPECT_TRUE(orv::NotRightQ(pts[0], pts[1], pts[2]));
  EXPECT_FALSE(orv::NotRightQ(pts[1], pts[0], pts[2]));
  EXPECT_FALSE(orv::NotRightQ(pts[0], pts[1], pts[3]));
  EXPECT_TRUE(orv::NotRightQ(pts[1], pts[0], pts[3]));

  // Collinear c: beyond the later endpoint true, behind the earlier endpoint false, on the
  // earlier endpoint true, between true; both edge directions agree.
  FPoint line[2] = {FPoint(0, 0), FPoint(1, 1)};
  struct Case {
    FPoint c;
    bool want;
  } cases[] = {{FPoint(2, 2), true},
               {FPoint(-1, -1), false},
               {FPoint(0, 0), true},
               {FPoint(0.5f, 0.5f), true},
               {FPoint(1, 1), true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.c.x << "," << c.c.y);
    EXPECT_EQ(orv::NotRightQ(line[0], line[1], c.c), c.want);
    EXPECT_EQ(orv::NotRightQ(line[1], line[0], c.c), c.want);
  }
}

TEST(NotRightQ, OppositeDirectionsNeverBothTrue) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  FPoint pts[64];
  for (auto& p : pts) p = FPoint(u(rng), u(rng));
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      for (int k = 0; k < 64; k += 7) {
        if (i == j || k == i || k == j) continue;
        bool ab = orv::NotRightQ(pts[i], pts[j], pts[k]);
        bool ba = orv::NotRightQ(pts[j], pts[i], pts[k]);
        double cross = (double(pts[j].x) - pts[i].x) * (double(pts[k].y) - pts[i].y) -
                       (double(pts[j].y) - pts[i].y) * (double(pts[k].x) - pts[i].x);
        ASSERT_NE(ab, ba);
        ASSERT_EQ(ab, cross > 0);
      }
}

void ExpectAngles(FVector got, double a, double b, double c) {
  EXPECT_NEAR(got.x, a, 1e-6);
  EXPECT_NEAR(got.y, b, 1e-6);
  EXPECT_NEAR(got.z, c, 1e-6);
}

TEST(GetFWeights, CornerAnglesIn2DAnd3D) {
  ExpectAngles(orv::GetFWeights(FPoint(0, 0), FPoint(1, 0), FPoint(0, 1)), kPi / 2, kPi / 4,
               kPi / 4);
  // Clockwise input gives the same angles.
  ExpectAngles(orv::GetFWeights(FPoint(0, 0), FPoint(0, 1), FPoint(1, 0)), kPi / 2, kPi / 4,
               kPi / 4);
  // An obtuse corner is pi minus the others, never the acute asin value.
  ExpectAngles(orv::GetFWeights(FPoint(0, 0), FPoint(4, 0), FPoint(-1, 1)), 3 * kPi / 4,
               std::atan2(1.0, 5.0), kPi / 4 - std::atan2(1.0, 5.0));
  FVector n(7, 7, 7);
  ExpectAngles(orv::GetFWeights(FVector(0, 0, 2), FVector(0, 3, 2), FVector(0, 0, 5), n), kPi / 2,
               kPi / 4, kPi / 4);
  EXPECT_EQ(n, FVector(1, 0, 0));
  ExpectAngles(orv::GetFWeights(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0)), kPi / 2,
               kPi / 4, kPi / 4);
}

TEST(GetFWeights, DegenerateTriangles) {
  FVector n(7, 7, 7);
  EXPECT_EQ(orv::GetFWeights(FVector(1, 1, 1), FVector(1, 1, 1), FVector(0, 1, 0), n),
            FVector(0, 0, 0));
  EXPECT_EQ(n, FVector(7, 7, 7));  // left unchanged
  EXPECT_EQ(orv::GetFWeights(FPoint(1, 1), FPoint(2, 2), FPoint(2, 2)), FVector(0, 0, 0));
  // Collinear distinct points: pi at the corner opposite the longest edge.
  FVector w = orv::GetFWeights(FPoint(0, 0), FPoint(3, 0), FPoint(1, 0));
  EXPECT_EQ(w.x, 0.0f);
  EXPECT_EQ(w.y, 0.0f);
  EXPECT_FLOAT_EQ(w.z, float(kPi));
  w = orv::GetFWeights(FVector(0, 0, 0), FVector(1, 0, 0), FVector(3, 0, 0), n);
  EXPECT_FLOAT_EQ(w.y, float(kPi));
}

TEST(SmallestTan, EquilateralAndOrientation) {
  FPoint a(0, 0), b(1, 0), c(0.5f, float(std::sqrt(3.0) / 2));
  FPoint t = orv::SmallestTan(a, b, c);
  EXPECT_FLOAT_EQ(t.x, 1.0f);
  EXPECT_FLOAT_EQ(t.y, float(std::sqrt(3.0) / 2));
  EXPECT_FLOAT_EQ(orv::SmallestAngle(a, b, c), 0.7137244f);
  // Clockwise: the 2-D form is signed, the 3-D form is a length.
  EXPECT_LT(orv::SmallestTan(a, c, b).y, 0.0f);
  FPoint t3 = orv::SmallestTan(FVector(0, 0, 0), FVector(0.5f, float(std::sqrt(3.0) / 2), 0),
                               FVector(1, 0, 0));
  EXPECT_FLOAT_EQ(t3.y, float(std::sqrt(3.0) / 2));
  EXPECT_FLOAT_EQ(orv::SmallestAngle(FVector(0, 0, 0), FVector(1, 0, 0),
                                     FVector(0.5f, float(std::sqrt(3.0) / 2), 0)),
                  0.7137244f);
  // x picks the two longer sides whatever the order of the corners: sides 3, 4, 5.
  for (int r = 0; r < 3; ++r) {
    FPoint p[3] = {FPoint(0, 0), FPoint(4, 0), FPoint(0, 3)};
    FPoint s = orv::SmallestTan(p[r], p[(r + 1) % 3], p[(r + 2) % 3]);
    EXPECT_EQ(s.x, 32.0f);  // 16 + 25 - 9
    EXPECT_EQ(s.y, 12.0f);
  }
}

TEST(GetWeights, TableOfPlanarCases) {
  FPoint a(0, 0), b(4, 0), c(0, 4);
  struct Case {
    FPoint p;
    FVector want;
  } cases[] = {
      {FPoint(4.0f / 3, 4.0f / 3), FVector(1.0f / 3, 1.0f / 3, 1.0f / 3)},
      {a, FVector(1, 0, 0)},
      {b, FVector(0, 1, 0)},
      {c, FVector(0, 0, 1)},
      {FPoint(1, 1), FVector(0.5f, 0.25f, 0.25f)},
      // Beyond bc: t = |p - c| / |b - c|, not a projection.
      {FPoint(3, 3), FVector(0, float(std::sqrt(10.0) / std::sqrt(32.0)),
                             1 - float(std::sqrt(10.0) / std::sqrt(32.0)))},
      // Beyond ca (x < 0): (1 - t, 0, t) with t = |p - a| / |c - a|.
      {FPoint(-1, 2), FVector(1 - float(std::sqrt(5.0) / 4), 0, float(std::sqrt(5.0) / 4))},
      // Beyond ab (y < 0): (t, 1 - t, 0) with t = |p - b| / |a - b|.
      {FPoint(1, -1), FVector(float(std::sqrt(10.0) / 4), 1 - float(std::sqrt(10.0) / 4), 0)},
      // Far beyond: clamped to the far vertex.
      {FPoint(-100, 2), FVector(0, 0, 1)},
  };
  for (auto const& k : cases) {
    SCOPED_TRACE(testing::Message() << k.p.x << "," << k.p.y);
    FVector w = orv::GetWeights(a, b, c, k.p);
    EXPECT_NEAR(w.x, k.want.x, 1e-6);
    EXPECT_NEAR(w.y, k.want.y, 1e-6);
    EXPECT_NEAR(w.z, k.want.z, 1e-6);
    DVector d = orv::DGetWeights(a, b, c, k.p);
    EXPECT_NEAR(d.x + d.y + d.z, 1.0, 1e-12);
  }
  // Clockwise input: Wa < 0 at once, the edge bc fallback.
  FVector w = orv::GetWeights(a, c, b, FPoint(1, 1));
  EXPECT_EQ(w.x, 0.0f);
}

TEST(GetWeights, SpaceFormMatchesThePlanarForm) {
  // The same triangle in a tilted plane: x' = x, y' = 0.6 y, z' = 0.8 y.
  auto lift = [](FPoint p) { return FVector(p.x, 0.6f * p.y, 0.8f * p.y); };
  FPoint a(0, 0), b(4, 0), c(1, 5);
  for (FPoint p : {FPoint(1, 1), FPoint(2, 2), FPoint(-1, 1), FPoint(2, -3), FPoint(5, 5)}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    FVector w2 = orv::GetWeights(a, b, c, p);
    DVector w3 = orv::DGetWeights(lift(a), lift(b), lift(c), lift(p));
    EXPECT_NEAR(w3.x, w2.x, 1e-6);
    EXPECT_NEAR(w3.y, w2.y, 1e-6);
    EXPECT_NEAR(w3.z, w2.z, 1e-6);
  }
  // A degenerate triangle never gives NaN weights.
  FVector w =
      orv::GetWeights(FVector(1, 1, 1), FVector(1, 1, 1), FVector(1, 1, 1), FVector(2, 2, 2));
  EXPECT_FALSE(std::isnan(w.x) || std::isnan(w.y) || std::isnan(w.z));
}

TEST(DistSqrToSeg, AllForms) {
  struct Case {
    double px, py, want;
  } cases[] = {{1, 2, 4}, {-2, 0, 4}, {7, 4, 9 + 16}, {0, 0, 0}, {3, -1, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
    EXPECT_DOUBLE_EQ(
        orv::DistSqrToSeg(FPoint(float(c.px), float(c.py)), FPoint(0, 0), FPoint(4, 0)), c.want);
    EXPECT_DOUBLE_EQ(orv::DistSqrToSeg(DPoint(c.px, c.py), DPoint(0, 0), DPoint(4, 0)), c.want);
    EXPECT_DOUBLE_EQ(
        orv::DistSqrToSeg(FVector(float(c.px), 0, float(c.py)), FVector(0, 0, 0), FVector(4, 0, 0)),
        c.want);
    EXPECT_DOUBLE_EQ(orv::DistSqrToSeg(DVector(0, c.px, c.py), DVector(0, 0, 0), DVector(0, 4, 0)),
                     c.want);
  }
  // a = b: the distance to that point.
  EXPECT_DOUBLE_EQ(orv::DistSqrToSeg(FPoint(3, 4), FPoint(0, 0), FPoint(0, 0)), 25.0);
  EXPECT_DOUBLE_EQ(orv::DistSqrToSeg(DVector(1, 2, 2), DVector(0, 0, 0), DVector(0, 0, 0)), 9.0);
}

TEST(NormalsAndAreas, ValuesAndDegenerateInput) {
  FVector a(1, 1, 1), b(3, 1, 1), c(1, 4, 1);
  EXPECT_EQ(orv::Normal(a, b, c), FVector(0, 0, 6));
  EXPECT_EQ(orv::DNormal(a, b, c), DVector(0, 0, 6));
  EXPECT_EQ(orv::Normal(DVector(1, 1, 1), DVector(3, 1, 1), DVector(1, 4, 1)), DVector(0, 0, 6));
  EXPECT_EQ(orv::UnitNormal(a, b, c), FVector(0, 0, 1));
  EXPECT_EQ(orv::UnitNormal(c, b, a), FVector(0, 0, -1));
  EXPECT_EQ(orv::UnitNormal(a, a, a), FVector(0, 0, 0));
  EXPECT_DOUBLE_EQ(orv::Area(a, b, c), 3.0);
  EXPECT_DOUBLE_EQ(orv::Area(DVector(0, 0, 0), DVector(0, 2, 0), DVector(0, 0, 2)), 2.0);
  EXPECT_EQ(orv::Area(a, b, b), 0.0);
}

}  // namespace
