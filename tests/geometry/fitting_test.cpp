/*
 * Checks the least-squares fits and nearest-point helpers against shapes whose answer is known
 * beforehand. Points are generated on an exact sphere, plane or moved copy, the fit is run, and
 * the result is compared with the generating parameters or used to map the points back. Mapping
 * back is the stronger check where several answers are equally good. The failing cases matter as
 * much: a fit without enough information has to report false and leave a defined result, such as
 * the unit frame or the unit transform.
 */
#include <orv/core/errorx.h>
#include <orv/core/tary.h>
#include <orv/geometry/fitting.h>

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>
#include "support/vectors.h"

namespace {

using orv::aryptr;
using orv::Conformal;
using orv::CRotation;
using orv::CTransform;
using orv::DPoint;
using orv::FitPlane;
using orv::FPoint;
using orv::FVector;
using orv::MDistorter;
using orv::Ort;
using orv::PlaneProjector;
using orv::TAry;

using orv::test::ExpectNear;

// The parameter is a non-const reference, so a temporary vector does not compile here. The
// caller's vector has a name and stays alive while the pointer into it is in use.
aryptr<FVector> View(std::vector<FVector>& v) { return aryptr<FVector>(v.data(), int(v.size())); }

// n points of the plane through o spanned by u and v, on a small irregular grid.
std::vector<FVector> PlanePoints(FVector o, FVector u, FVector v, int n = 12) {
  // The points fill rows of four, and the small drifts in s and t keep the grid from being
  // symmetric. For i = 5, s = 1 - 1.3 + 0.5 = 0.2 and t = 1 - 0.7 + 0.1 = 0.4. If u and v are
  // parallel the points fall on one line, which the collinear case relies on.
  std::vector<FVector> pts;
  for (int i = 0; i < n; ++i) {
    float s = float(i % 4) - 1.3f + 0.1f * i, t = float(i / 4) - 0.7f + 0.05f * (i % 3);
    pts.push_back(o + u * s + v * t);
  }
  return pts;
}

// Points of the plane x - z = const about a million units from the origin, spaced half a unit
// apart, all exactly representable in floats.
std::vector<FVector> FarPatch() {
  std::vector<FVector> pts;
  // The largest coordinate is 2^20, where neighbouring floats are 0.125 apart, so steps of 0.5 are
  // stored without rounding. Any error in the fitted normal therefore comes from the fit and not
  // from the data.
  FVector const o(1048576.0f, -524288.0f, 262144.0f);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) pts.push_back(o + FVector(0.5f * i, 0.5f * j, 0.5f * i));
  return pts;
}

// 26 points exactly on the sphere: the axes, the face diagonals and the cube corners.
std::vector<FVector> SpherePoints(FVector c, float r) {
  std::vector<FVector> pts;
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y)
      for (int z = -1; z <= 1; ++z)
        if (x || y || z) pts.push_back(c + FVector(float(x), float(y), float(z)).Normalized() * r);
  return pts;
}

TEST(FitSphere, ExactSphereBothFits) {
  std::vector<FVector> pts = SpherePoints(FVector(1, 2, 3), 2);
  FVector c;
  float r2;
  // FitSphere returns the squared radius, 4 for a sphere of radius 2, and FitCenterSphere expects
  // the squared radius as its input.
  orv::FitSphere(pts.data(), int(pts.size()), c, r2);
  ExpectNear(c, FVector(1, 2, 3), 1e-5);
  EXPECT_NEAR(r2, 4.0f, 1e-5);
  FVector c2;
  orv::FitCenterSphere(pts.data(), int(pts.size()), c2, 4.0f);
  ExpectNear(c2, FVector(1, 2, 3), 1e-5);

  // Points on one side of the sphere only: the given radius pins the centre.
  std::vector<FVector> cap;
  for (FVector const& p : pts)
    if (p.z > 3) cap.push_back(p);
  orv::FitCenterSphere(cap.data(), int(cap.size()), c2, 4.0f);
  ExpectNear(c2, FVector(1, 2, 3), 1e-4);
}

// The direct fit looks for n with n . p = 1 at all points, which gives n = (0, 0, 0.5) for z = 2.
// That has no solution for a plane through the origin and is numerically poor for a small patch
// far away, so the table holds both kinds next to the plain ones. Failing rows expect the z axis
// with tolerance 0.
TEST(FitPlane, Table) {
  float const h = std::sqrt(0.5f);
  struct Case {
    char const* name;
    std::vector<FVector> pts;
    bool ok;
    FVector normal;
    double tol;
  } cases[] = {
      {"z = 2", PlanePoints(FVector(0, 0, 2), FVector(1, 0, 0), FVector(0, 1, 0)), true,
       FVector(0, 0, 1), 1e-6},
      {"z = -2", PlanePoints(FVector(0, 0, -2), FVector(1, 0, 0), FVector(0, 1, 0)), true,
       FVector(0, 0, 1), 1e-6},
      {"tilted, off the origin", PlanePoints(FVector(1, 2, 3), FVector(1, 0, 1), FVector(0, 1, 0)),
       true, FVector(-h, 0, h), 1e-5},
      // Planes through the origin have no n.x = 1 form: the orthogonal fit takes over.
      {"z = x through the origin",
       PlanePoints(FVector(0, 0, 0), FVector(1, 0, 1), FVector(0, 1, 0)), true, FVector(-h, 0, h),
       1e-5},
      {"y = 0 through the origin",
       PlanePoints(FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 0, 1)), true, FVector(0, 1, 0),
       1e-6},
      // A small patch far away: M is too badly conditioned for its inverse.
      {"small patch far away", FarPatch(), true, FVector(-h, 0, h), 1e-5},
      {"collinear", PlanePoints(FVector(1, 1, 1), FVector(1, 2, 3), FVector(2, 4, 6)), false,
       FVector(0, 0, 1), 0},
      {"one point", {FVector(1, 2, 3)}, false, FVector(0, 0, 1), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FitPlane fit;
    bool ok = fit.Compute(View(c.pts));
    EXPECT_EQ(ok, c.ok);
    ExpectNear(fit.normal, c.normal, c.tol);
    // The frame takes the normal onto z.
    ExpectNear(fit.frame.Dot(fit.normal), FVector(0, 0, 1), 1e-5);
    if (!ok) {
      EXPECT_TRUE(fit.frame.IsUnit());
    } else {
      // Every point has the same height in the frame.
      FVector first = fit.frame.Dot(c.pts[0]);
      // The allowed spread grows with the height. The far patch lies about 556000 from the origin
      // along its normal, where float rounding alone is far larger than 1e-5.
      for (FVector const& p : c.pts)
        EXPECT_NEAR(fit.frame.Dot(p).z, first.z, 1e-5 * (1 + std::fabs(first.z)));
    }
    // GetNormal agrees up to the sign rule and leaves the frame alone.
    FitPlane other;
    FVector n = other.GetNormal(View(c.pts));
    EXPECT_TRUE(other.frame.IsUnit());
    ExpectNear(n, fit.normal, c.tol);
  }
}

TEST(FitPlane, GetNormalKeepsTheUnsignedNormal) {
  std::vector<FVector> pts = PlanePoints(FVector(0, 0, -2), FVector(1, 0, 0), FVector(0, 1, 0));
  FitPlane fit;
  FVector n = fit.GetNormal(View(pts));
  // The member and the return value can have opposite signs after GetNormal. Code that depends on
  // the orientation has to take the return value.
  ExpectNear(fit.normal, FVector(0, 0, -1), 1e-6);  // n = (0, 0, -0.5), normalised
  ExpectNear(n, FVector(0, 0, 1), 1e-6);            // negated: the z sum is negative
}

TEST(FitPlane, NormalFromLoop) {
  std::vector<FVector> ccw = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0),
                              FVector(0, 1, 0)};
  FitPlane fit;
  fit.normal = FVector(9, 9, 9);
  ExpectNear(fit.GetNormalFromLoop(View(ccw)), FVector(0, 0, 1), 1e-7);
  EXPECT_EQ(fit.normal, FVector(9, 9, 9));  // untouched
  std::vector<FVector> cw(ccw.rbegin(), ccw.rend());
  ExpectNear(fit.GetNormalFromLoop(View(cw)), FVector(0, 0, -1), 1e-7);
  std::vector<FVector> two = {FVector(0, 0, 0), FVector(1, 0, 0)};
  // Two points span no area, so the answer is the zero vector. Callers must be ready for a normal
  // without length.
  EXPECT_EQ(fit.GetNormalFromLoop(View(two)), FVector(0, 0, 0));
  // A non-convex loop: the area-weighted normal still points up.
  std::vector<FVector> ell = {FVector(0, 0, 1), FVector(2, 0, 1), FVector(2, 1, 1),
                              FVector(1, 1, 1), FVector(1, 2, 1), FVector(0, 2, 1)};
  // At the inner corner (1, 1, 1) the loop turns clockwise, so a normal taken from that corner
  // alone would point down. Summed over the whole loop the signed area is 3, which keeps the
  // direction right.
  ExpectNear(fit.GetNormalFromLoop(View(ell)), FVector(0, 0, 1), 1e-7);
}

// The first vertex becomes the 2-D origin and the rest is a pure rotation into the plane, so all
// pairwise distances survive. The test does not fix the directions of the 2-D axes, only what
// follows from them.
TEST(PlaneProjector, KeepsDistancesAndMapsBack) {
  struct Case {
    char const* name;
    std::vector<FVector> poly;
  } cases[] = {
      {"unit square", {FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 1, 0), FVector(0, 1, 0)}},
      {"clockwise square",
       {FVector(0, 1, 0), FVector(1, 1, 0), FVector(1, 0, 0), FVector(0, 0, 0)}},
      {"tilted pentagon",
       PlanePoints(FVector(3, -1, 2), FVector(0.6f, 0.8f, 0), FVector(0, 0.6f, 0.8f), 5)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneProjector pp;
    TAry<FPoint> out;
    ASSERT_TRUE(pp.Project(View(c.poly), out));
    ASSERT_EQ(out.count, int(c.poly.size()));
    EXPECT_EQ(pp.origin, c.poly[0]);
    EXPECT_EQ(out[0], FPoint(0, 0));
    for (int i = 0; i < out.count; ++i) {
      for (int j = 0; j < i; ++j) {
        double d2 = double(out[i].x - out[j].x) * (out[i].x - out[j].x) +
                    double(out[i].y - out[j].y) * (out[i].y - out[j].y);
        EXPECT_NEAR(std::sqrt(d2), std::sqrt(c.poly[i].DistSqr(c.poly[j])), 1e-5);
      }
      // Back to 3-D as the simp reader does it.
      FVector back = pp.origin + pp.frame.Tod(FVector(out[i].x, out[i].y, 0));
      // Tod undoes the turn into the frame. Setting the third coordinate to 0 loses nothing
      // because the polygon is flat and origin lies in its plane.
      ExpectNear(back, c.poly[i], 1e-5);
    }
    // The same through the pointer form.
    TAry<FPoint> out2;
    PlaneProjector pp2;
    ASSERT_TRUE(pp2.Project(c.poly.data(), int(c.poly.size()), out2));
    for (int i = 0; i < out.count; ++i) EXPECT_EQ(out2[i], out[i]);
  }
}

// A false result still leaves out in a defined state: the stale (7, 7) is gone, and there is one
// point per input point. For the line these are all (0, 0), so loops over out stay in step with
// the polygon.
TEST(PlaneProjector, FailsWithoutAPlane) {
  PlaneProjector pp;
  TAry<FPoint> out;
  out.Add(FPoint(7, 7));
  std::vector<FVector> none;
  EXPECT_FALSE(pp.Project(View(none), out));
  EXPECT_EQ(out.count, 0);
  std::vector<FVector> line = {FVector(0, 0, 0), FVector(1, 1, 1), FVector(3, 3, 3)};
  EXPECT_FALSE(pp.Project(View(line), out));
  ASSERT_EQ(out.count, 3);
  for (FPoint const& p : out) EXPECT_EQ(p, FPoint(0, 0));
  EXPECT_TRUE(pp.frame.IsUnit());
  std::vector<FVector> same(4, FVector(1, 2, 3));
  EXPECT_FALSE(pp.Project(View(same), out));
  EXPECT_EQ(out.count, 4);
}

// Points are treated as complex numbers and the map is z -> factor * z + translation. For the last
// row, (1 + i)(2 + 3i) = -1 + 5i, and adding 2 - i gives 1 + 4i, the fourth target point. One pair
// cannot determine a turn or scale, so factor stays 1 and only the shift (3, -3) is found.
TEST(GetTransform, Table) {
  struct Case {
    char const* name;
    std::vector<FPoint> from, to;
    DPoint factor, translation;
  } cases[] = {
      {"no points", {}, {}, DPoint(1, 0), DPoint(0, 0)},
      {"one pair", {FPoint(1, 2)}, {FPoint(4, -1)}, DPoint(1, 0), DPoint(3, -3)},
      {"turn and scale",
       {FPoint(0, 0), FPoint(1, 0)},
       {FPoint(0, 0), FPoint(0, 2)},
       DPoint(0, 2),
       DPoint(0, 0)},
      // z -> (1 + i) z + (2 - i) on four points.
      {"similarity",
       {FPoint(0, 0), FPoint(1, 0), FPoint(0, 1), FPoint(2, 3)},
       {FPoint(2, -1), FPoint(3, 0), FPoint(1, 0), FPoint(1, 4)},
       DPoint(1, 1),
       DPoint(2, -1)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    aryptr<FPoint> from(c.from.data(), int(c.from.size())), to(c.to.data(), int(c.to.size()));
    Conformal m = orv::GetTransform(from, to);
    EXPECT_NEAR(m.factor.x, c.factor.x, 1e-12);
    EXPECT_NEAR(m.factor.y, c.factor.y, 1e-12);
    EXPECT_NEAR(m.translation.x, c.translation.x, 1e-12);
    EXPECT_NEAR(m.translation.y, c.translation.y, 1e-12);
  }
  std::vector<FPoint> three = {FPoint(0, 0), FPoint(1, 0), FPoint(0, 1)};
  // The arrays are matched by index, so different lengths are refused with an ErrorX. The cast to
  // void only discards the result, which is of no interest here.
  EXPECT_THROW(
      (void)orv::GetTransform(aryptr<FPoint>(three.data(), 3), aryptr<FPoint>(three.data(), 2)),
      orv::ErrorX);
}

TEST(MDistorter, ConformalAndTransform) {
  // One point: S = w d / |d|^2 and W = w, so v becomes d = v - p whatever the weight.
  FVector v(3, 4, 0);
  std::vector<FVector> pts = {FVector(1, 1, 0)};
  std::vector<float> w = {2};
  // v is both input and output. With d = (2, 3, 0) and w = 2, S = 2 d / 13 and |S|^2 = 4 / 13, so
  // S W / |S|^2 = d and the weight cancels.
  MDistorter::Conformal(v, View(pts), aryptr<float>(w.data(), 1), 1);
  ExpectNear(v, FVector(2, 3, 0), 1e-6);
  // Two points: the weighted inversion of the mean of the inverted differences.
  v = FVector(0, 0, 0);
  std::vector<FVector> two = {FVector(1, 0, 0), FVector(-2, 0, 0)};
  std::vector<float> w2 = {1, 1};
  MDistorter::Conformal(v, View(two), aryptr<float>(w2.data(), 2), 2);
  // S = (-1, 0, 0) + (0.5, 0, 0) = (-0.5, 0, 0), W = 2: v = S W / |S|^2 = (-4, 0, 0).
  ExpectNear(v, FVector(-4, 0, 0), 1e-6);
  v = FVector(3, 4, 0);
  // The last argument is the number of points to use. None gives the zero vector, and more than
  // the arrays hold is refused with an ErrorX, as the call with 2 shows.
  MDistorter::Conformal(v, View(pts), aryptr<float>(w.data(), 1), 0);
  EXPECT_EQ(v, FVector(0, 0, 0));
  EXPECT_THROW(MDistorter::Conformal(v, View(pts), aryptr<float>(w.data(), 1), 2), orv::ErrorX);

  // Points spread in the x-z plane... rotated: the thin axis goes onto y.
  std::vector<FVector> flat;
  CRotation q(FVector(1, 2, 3), 0.8f);
  for (int i = 0; i < 20; ++i)
    flat.push_back(q.Apply(FVector(float(i % 5) - 2, 0.01f * (i % 2), float(i / 5) - 1.5f)));
  Ort R = MDistorter::Transform(View(flat));
  // The y axis before the rotation q is the thin direction, as y varies by only 0.01 there. Its
  // sign after the fit is arbitrary, so the check takes the absolute value.
  FVector thin = R.Dot(q.Apply(FVector(0, 1, 0)));
  EXPECT_NEAR(std::fabs(thin.y), 1.0, 1e-4);
}

// The line is treated as a segment: the position along it is limited to 0..1. For (1.5, 3, -2) it
// is 3 / 4, giving x = 1.5; for (5, 1, 0) it is 10 / 4 and is cut to the end b.
TEST(NearestPoints, LineAndTriangle) {
  FVector a(0, 0, 0), b(2, 0, 0);
  EXPECT_EQ(orv::NearestAtLine(FVector(5, 1, 0), a, b), b);
  EXPECT_EQ(orv::NearestAtLine(FVector(-1, 1, 0), a, b), a);
  EXPECT_EQ(orv::NearestAtLine(FVector(1.5f, 3, -2), a, b), FVector(1.5f, 0, 0));
  EXPECT_EQ(orv::NearestAtLine(FVector(1, 1, 1), a, a), a);
  // A segment of zero length and a NaN position both fall back to a, so no NaN reaches the result.
  EXPECT_EQ(orv::NearestAtLine(FVector(NAN, 1, 1), a, b), a);

  FVector c(0, 2, 0);
  // The four queries cover the inside, a corner, an edge on an axis and the slanted edge. (2, 2,
  // 0) lies beyond x + y = 2, and its nearest point is the middle (1, 1, 0).
  ExpectNear(orv::NearestAtTriangle(FVector(0.5f, 0.5f, 3), a, b, c), FVector(0.5f, 0.5f, 0), 1e-7);
  ExpectNear(orv::NearestAtTriangle(FVector(4, -1, 1), a, b, c), b, 1e-7);
  ExpectNear(orv::NearestAtTriangle(FVector(1, -1, 0.5f), a, b, c), FVector(1, 0, 0), 1e-7);
  ExpectNear(orv::NearestAtTriangle(FVector(2, 2, 0), a, b, c), FVector(1, 1, 0), 1e-6);
}

// b_i = R0 (a_i) scaled and shifted; FitDiff must carry b back onto a.
struct DiffCase {
  char const* name;
  FVector axis;
  float angle;
  float scale;
  bool planar;
};

// Half turns are the hard cases: the real part of the rotation's quaternion is 0 there, so a
// method that divides by it would break. The planar square adds the difficulty that its points
// have no extent along the normal.
TEST(FitDiff, RecoversTransformTable) {
  DiffCase const cases[] = {
      {"identity", FVector(0, 0, 1), 0, 1, false},
      {"quarter turn", FVector(0, 0, 1), 1.5707964f, 1, false},
      {"179 degrees", FVector(1, 2, -1), 3.1241393f, 1, false},
      {"half turn of a planar set about its normal", FVector(0, 0, 1), 3.1415927f, 1, true},
      {"half turn about x of a planar set", FVector(1, 0, 0), 3.1415927f, 1, true},
      {"half turn about an oblique axis", FVector(1, -1, 2), 3.1415927f, 1, false},
      {"scale 2", FVector(0, 1, 0), 0.7f, 2, false},
  };
  std::vector<FVector> const cloud = {FVector(1, 0, 0),       FVector(-1, 0.2f, 0.5f),
                                      FVector(0, 1, -0.3f),   FVector(0.3f, -1, 0.1f),
                                      FVector(0.5f, 0.5f, 1), FVector(-0.4f, -0.6f, -1)};
  std::vector<FVector> const square = {FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, 1, 0),
                                       FVector(0, -1, 0)};
  FVector const shift(0.5f, -2, 3);
  for (DiffCase const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FVector> const& a = c.planar ? square : cloud;
    CTransform T0(c.scale, CRotation(c.axis, c.angle), shift);
    std::vector<FVector> b;
    for (FVector const& p : a) b.push_back(T0.Apply(p));
    CTransform out;
    ASSERT_TRUE(orv::FitDiff(a.data(), b.data(), int(a.size()), out, c.scale != 1, nullptr));
    // out maps b back onto a, so it is the inverse of T0 and carries the inverse scale: 0.5 for
    // the case with scale 2. The flag asks for a scale only where one was applied; otherwise it
    // has to stay 1.
    EXPECT_NEAR(out.scale, 1 / c.scale, 1e-5);
    for (size_t i = 0; i < a.size(); ++i) ExpectNear(out.Apply(b[i]), a[i], 2e-5);
  }
}

TEST(FitDiff, WeightsAndFailures) {
  std::vector<FVector> a = {FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1), FVector(1, 1, 1)};
  CTransform T0(1, CRotation(FVector(0, 1, 1), 0.9f), FVector(1, 2, 3));
  std::vector<FVector> b;
  for (FVector const& p : a) b.push_back(T0.Apply(p));
  b[3] = FVector(40, -40, 40);  // an outlier without weight
  std::vector<float> w = {1, 2, 1, 0};
  CTransform out;
  ASSERT_TRUE(orv::FitDiff(a.data(), b.data(), 4, out, false, w.data()));
  // Only the first three points are compared. The fourth has weight 0, so it must not influence
  // the fit and cannot be expected to map back.
  for (int i = 0; i < 3; ++i) ExpectNear(out.Apply(b[i]), a[i], 2e-5);

  // With b = 2 a the scale is 0.5.
  std::vector<FVector> b2;
  for (FVector const& p : a) b2.push_back(p * 2.0f);
  ASSERT_TRUE(orv::FitDiff(a.data(), b2.data(), 4, out, true, nullptr));
  EXPECT_NEAR(out.scale, 0.5f, 1e-6);

  // Capturing starts after the successful fits, so the entry counted below can only come from the
  // failing calls.
  orv::test::ScopedLogCapture log;
  // out is loaded with a transform that is not the unit before each failing call. Otherwise the
  // check could not tell a reset from a result that was never written.
  out = T0;
  EXPECT_FALSE(orv::FitDiff(a.data(), b.data(), 2, out, false, nullptr));
  EXPECT_TRUE(out.IsUnit());
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0], "FitDiff: less than 3 points received.\r\n");

  // Weights that sum to nothing, and points that determine no rotation.
  std::vector<float> zero = {0, 0, 0, 0};
  out = T0;
  EXPECT_FALSE(orv::FitDiff(a.data(), b.data(), 4, out, false, zero.data()));
  EXPECT_TRUE(out.IsUnit());
  std::vector<FVector> same(4, FVector(1, 2, 3));
  out = T0;
  EXPECT_FALSE(orv::FitDiff(same.data(), same.data(), 4, out, true, nullptr));
  EXPECT_TRUE(out.IsUnit());
  // Too few points is the only one of these failures that writes to the log; zero weights and
  // coincident points are reported by the return value alone.
  EXPECT_EQ(log.Entries().size(), 1u);
}

TEST(FitDiff, RandomRigidMotions) {
  std::mt19937 rng(31);
  std::normal_distribution<float> n(0, 1);
  for (int k = 0; k < 50; ++k) {
    CRotation q;
    // Four normal deviates, normalised, give a rotation with no preferred axis. The order in which
    // arguments are evaluated is left to the compiler, so the same seed may give other motions
    // elsewhere; the check holds for any rigid motion and does not depend on it.
    q.SetQuaternion(n(rng), n(rng), n(rng), n(rng));
    q.Normalize();
    CTransform T0(1, q, FVector(n(rng), n(rng), n(rng)));
    std::vector<FVector> a, b;
    for (int i = 0; i < 8; ++i) {
      a.push_back(FVector(n(rng), n(rng), n(rng)));
      b.push_back(T0.Apply(a.back()));
    }
    CTransform out;
    ASSERT_TRUE(orv::FitDiff(a.data(), b.data(), 8, out, false, nullptr));
    for (int i = 0; i < 8; ++i) ExpectNear(out.Apply(b[i]), a[i], 5e-5);
  }
}

}  // namespace
