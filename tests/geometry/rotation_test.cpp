/*
 * Checks quaternion rotations and transforms made of a scale, a rotation and a translation, mostly
 * by moving points and comparing where they land. Fixed tables pin down the edge cases, such as
 * zero or NaN quaternions, half turns and a scale of 0. Randomized tests compare each composed or
 * inverted object with the same steps done one after another through Apply and UnApply. Results
 * that must be bit-identical use exact comparison; the rest get tolerances sized for float
 * arithmetic. Each randomized test seeds its own generator, so a failure repeats whatever order
 * the tests run in.
 */
#include <orv/geometry/rotation.h>

#include "support/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "support/rotations.h"
#include "support/vectors.h"

namespace {

using orv::CRotation;
using orv::CTransform;
using orv::DVector;
using orv::FPoint;
using orv::FVector;
using orv::test::CText;

// The nearest float to a quarter turn, not the exact value, so rotated axes miss 0 by about 4e-8
// and the checks below need tolerances.
const float kHalfPi = 1.5707964f;

using orv::test::Quat;
using orv::test::RandomRotation;

using orv::test::RandomTransform;

using orv::test::ExpectNear;
using orv::test::RandomPoint;

// Both arguments must have unit length: only then is the four-component dot product the cosine of
// half the angle between the rotations. The measure is flat near 1, falling short by about angle
// squared / 8, so a tol of 1e-6 still accepts a difference of roughly 0.003 radians.
void ExpectSameRotation(CRotation const& a, CRotation const& b, double tol) {
  // q and -q are the same rotation.
  double s = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
  EXPECT_NEAR(std::fabs(s), 1.0, tol);
}

// Sums in double, so that the 1e-6 length checks measure the error of the quaternion and not that
// of this helper.
double Length(CRotation const& q) {
  return std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
}

TEST(CRotation, ConstructionFromAxisAndAngle) {
  CRotation id;
  EXPECT_EQ(id.x, 0.0f);
  EXPECT_EQ(id.w, 1.0f);
  CRotation r(FVector(0, 0, 5), kHalfPi);  // the axis needs no unit length
  // The quaternion holds the half angle: a 90 degree turn gives sin 45 = cos 45 = 0.7071 in z and
  // w.
  EXPECT_NEAR(r.z, std::sqrt(0.5), 1e-7);
  EXPECT_NEAR(r.w, std::sqrt(0.5), 1e-7);
  ExpectNear(r.Apply(FVector(1, 0, 0)), FVector(0, 1, 0), 1e-6);
  ExpectNear(r.UnApply(FVector(0, 1, 0)), FVector(1, 0, 0), 1e-6);
  // A zero axis has no direction to normalize. The vector part must come out as exact zeros, not
  // NaN, while w keeps the cosine of the half angle, about 0.878.
  CRotation zero(FVector(0, 0, 0), 1.0f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  EXPECT_EQ(zero.w, float(std::cos(0.5)));  // not of unit length
  r.SetUnit();
  EXPECT_EQ(r.w, 1.0f);
  EXPECT_EQ(r.z, 0.0f);
}

TEST(CRotation, NormalizeFallsBackToTheIdentity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Lengths too small to divide by and NaN both end as the identity. The 1e-8 row shows that the
  // cutoff lies above zero: its square, 1e-16, is still an ordinary float. In the last row the
  // length is 5, so (0, -3, 0, 4) becomes (0, -0.6, 0, 0.8).
  struct Case {
    CRotation in, out;
  } cases[] = {{Quat(0, 0, 0, 0), Quat(0, 0, 0, 1)},
               {Quat(nan, 0, 0, 1), Quat(0, 0, 0, 1)},
               {Quat(1e-8f, 0, 0, 0), Quat(0, 0, 0, 1)},
               {Quat(0, 0, 0, 2), Quat(0, 0, 0, 1)},
               {Quat(1, 1, 1, 1), Quat(0.5f, 0.5f, 0.5f, 0.5f)},
               {Quat(0, -3, 0, 4), Quat(0, -0.6f, 0, 0.8f)}};
  for (auto const& c : cases) {
    SCOPED_TRACE(CText(c.in));
    CRotation q = c.in;
    q.Normalize();
    EXPECT_EQ(q.x, c.out.x);
    EXPECT_EQ(q.y, c.out.y);
    EXPECT_EQ(q.z, c.out.z);
    EXPECT_EQ(q.w, c.out.w);
  }
}

TEST(CRotation, ModelAndWorldComposition) {
  std::mt19937 rng(1);
  for (int i = 0; i < 200; ++i) {
    CRotation q = RandomRotation(rng), r = RandomRotation(rng);
    FVector v = RandomPoint(rng);
    // The model side applies r before q, the world side applies it after q. Swapping the two would
    // still give unit quaternions, so only moving a point tells them apart.
    ExpectNear(q.ModelRotated(r).Apply(v), q.Apply(r.Apply(v)), 2e-5);
    ExpectNear(q.WorldRotated(r).Apply(v), r.Apply(q.Apply(v)), 2e-5);
    CRotation m = q, w = q;
    m.ModelRotate(r);
    w.WorldRotate(r);
    // The in-place and the copying forms must agree to the bit, hence no tolerance here.
    EXPECT_EQ(m.x, q.ModelRotated(r).x);
    EXPECT_EQ(w.w, q.WorldRotated(r).w);
    EXPECT_NEAR(Length(m), 1.0, 1e-6);
    // The inverse undoes the rotation.
    ExpectNear(q.Inverted().Apply(q.Apply(v)), v, 2e-5);
    ExpectNear(q.UnApply(q.Apply(v)), v, 2e-5);
    CRotation inv = q;
    inv.Invert();
    EXPECT_EQ(inv.x, q.GetInverse().x);
    // The product may come out as the identity or its negation, so it is compared as a rotation
    // and not component by component.
    ExpectSameRotation(q.ModelRotated(inv), CRotation(), 1e-6);
  }
}

TEST(CRotation, ApplyXYZGivesScaledColumnsAndRows) {
  CRotation r(FVector(0, 0, 1), kHalfPi);
  FVector X, Y, Z;
  r.ApplyXYZ(X, Y, Z, 2.0f);
  ExpectNear(X, FVector(0, 2, 0), 1e-6);  // image of the x axis
  ExpectNear(Y, FVector(-2, 0, 0), 1e-6);
  ExpectNear(Z, FVector(0, 0, 2), 1e-6);
  // The rows of the matrix are also the images of the axes under the inverse rotation: x goes to
  // -y and y goes to x.
  r.UnApplyXYZ(X, Y, Z, 1.0f);
  ExpectNear(X, FVector(0, -1, 0), 1e-6);  // row 0
  ExpectNear(Y, FVector(1, 0, 0), 1e-6);
}

TEST(CRotation, GetAxisAndAngle) {
  FVector axis;
  float angle;
  CRotation().Get(axis, angle);
  EXPECT_EQ(axis, FVector(0, 0, 0));
  EXPECT_EQ(angle, 0.0f);
  // The sign of w is not folded away: w = -1 reports a full turn of 2 pi, although it moves points
  // just as the identity does.
  Quat(0, 0, 0, -1).Get(axis, angle);
  EXPECT_EQ(angle, float(2.0 * 3.141592653589793));
  CRotation(FVector(0, 2, 0), 1.0f).Get(axis, angle);
  EXPECT_NEAR(angle, 1.0f, 1e-6);
  // The axis is the raw vector part, of length sin(angle / 2), so for an angle of 1 it is 0.479
  // long. Callers that need a unit axis must normalize it.
  EXPECT_NEAR(axis.y, std::sin(0.5), 1e-7);
}

TEST(CRotation, StereoVectors) {
  CRotation half = Quat(0.5f, 0, 0, 0);
  EXPECT_EQ(half.ToStereoVector(), FVector(0.5f * 0x1p126f, 0, 0));  // times 1/FLT_MIN
  // The vector part is divided by w, and a w of 0 is replaced by the smallest normal number of the
  // type. Even 3 / DBL_MIN, which is 3 * 2^1022, stays below the double limit of 2^1024.
  EXPECT_EQ(Quat(1, 2, 3, 0).ToStereoDVector(), DVector(1 / DBL_MIN, 2 / DBL_MIN, 3 / DBL_MIN));
  EXPECT_EQ(Quat(1, -2, 0.5f, 2).ToStereoVector(), FVector(0.5f, -1, 0.25f));
  std::mt19937 rng(2);
  for (int i = 0; i < 200; ++i) {
    CRotation q = RandomRotation(rng);
    CRotation back;
    back.SetFromStereoVector(q.ToStereoDVector());
    EXPECT_GE(back.w, 0.0f);
    // Dividing by w loses the common sign of the quaternion. The way back picks w >= 0, so an
    // input with negative w returns negated.
    float sign = q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(back.x, sign * q.x, 1e-6);
    EXPECT_NEAR(back.y, sign * q.y, 1e-6);
    EXPECT_NEAR(back.z, sign * q.z, 1e-6);
    EXPECT_NEAR(back.w, sign * q.w, 1e-6);
  }
}

TEST(CRotation, HalfTurnsFromInfiniteStereoVectors) {
  const double inf = std::numeric_limits<double>::infinity();
  const float h = float(std::sqrt(0.5));
  // Squaring 1e200 would overflow a double, so these rows need a result that does not go through
  // the plain squared length. With infinite components the finite ones no longer count and the
  // infinite ones weigh equally: (inf, -inf, 1e300) gives (h, -h, 0).
  struct Case {
    DVector s;
    CRotation q;
  } cases[] = {{{0, 0, 0}, Quat(0, 0, 0, 1)},
               {{1e200, 0, 0}, Quat(1, 0, 0, 0)},
               {{3e200, -4e200, 0}, Quat(0.6f, -0.8f, 0, 0)},
               {{inf, 0, 0}, Quat(1, 0, 0, 0)},
               {{0, -inf, 5}, Quat(0, -1, 0, 0)},
               {{inf, -inf, 1e300}, Quat(h, -h, 0, 0)}};
  for (auto const& c : cases) {
    SCOPED_TRACE(CText(c.s));
    CRotation q;
    q.SetFromStereoVector(c.s);
    EXPECT_FLOAT_EQ(q.x, c.q.x);
    EXPECT_FLOAT_EQ(q.y, c.q.y);
    EXPECT_FLOAT_EQ(q.z, c.q.z);
    EXPECT_EQ(q.w, c.q.w);
  }
  // A half turn survives the round trip through its huge finite stereo vector.
  CRotation back;
  back.SetFromStereoVector(Quat(0, 0.6f, 0.8f, 0).ToStereoDVector());
  EXPECT_FLOAT_EQ(back.y, 0.6f);
  EXPECT_FLOAT_EQ(back.z, 0.8f);
  // The mathematical w is about 2e-308, far below the float range, so it must round to exactly 0.
  EXPECT_EQ(back.w, 0.0f);
}

TEST(CRotation, TrackballAndArcball) {
  const float r = 2.0f;
  EXPECT_EQ(CRotation::Trackball(FPoint(0.3f, 0.1f), FPoint(0.3f, 0.1f), r).w, 1.0f);
  CRotation same = CRotation::Arcball(FPoint(0.3f, 0.1f), FPoint(0.3f, 0.1f), r);
  EXPECT_EQ(same.x, 0.0f);
  EXPECT_EQ(same.w, 1.0f);

  // The length is 1 and 0.9 r is 1.8, so this point lifts onto the sphere at height sqrt(4 - 1).
  FPoint p1(0.6f, 0.8f);  // inside 0.9 r
  CRotation t = CRotation::Trackball(FPoint(0, 0), p1, r);
  EXPECT_NEAR(Length(t), 1.0, 1e-6);
  EXPECT_GE(t.w, 0.0f);
  // The centre lifts to (0, 0, r), and an axis perpendicular to that has no z component.
  EXPECT_EQ(t.z, 0.0f);
  // The axis points along (-p1.y, p1.x, 0).
  EXPECT_NEAR(t.x * p1.x + t.y * p1.y, 0.0, 1e-7);
  // The check above also passes for the opposite axis; this one fixes the direction of the turn.
  EXPECT_GT(-t.x * p1.y + t.y * p1.x, 0.0);
  // (0, 0, r) goes onto the direction of the lift of p1.
  FVector lift(p1.x, p1.y, float(std::sqrt(4.0 - 1.0)));
  ExpectNear(t.Apply(FVector(0, 0, r)), lift * (r / float(lift.Length())), 1e-5);
  // The arcball turns twice as far the other way.
  CRotation a = CRotation::Arcball(FPoint(0, 0), p1, r);
  FVector v(0.3f, -0.2f, 1.0f);
  ExpectNear(a.Apply(v), t.UnApply(t.UnApply(v)), 1e-5);

  // The lift is continuous where the sphere meets the hyperbolic sheet at 0.9 r.
  CRotation in = CRotation::Trackball(FPoint(0, 0), FPoint(1.7999990f, 0), r);   // sphere
  CRotation out = CRotation::Trackball(FPoint(0, 0), FPoint(1.8000010f, 0), r);  // sheet
  ExpectSameRotation(in, out, 1e-6);  // float quaternions; a jump would be far larger
  // Far out on the sheet the lifts are almost opposite; the result stays a unit rotation.
  CRotation far = CRotation::Trackball(FPoint(-1e30f, 0), FPoint(1e30f, 1.0f), r);
  EXPECT_FALSE(std::isnan(far.w));
  EXPECT_NEAR(Length(far), 1.0, 1e-6);
}

TEST(CTransform, IsUnitTable) {
  struct Case {
    CTransform t;
    bool unit;
  } cases[] = {
      {CTransform(), true},
      {CTransform(1.0f, Quat(0, 0, 0, -1), FVector(0, 0, 0)), true},
      {CTransform(1.0f, CRotation(), FVector(-0.0f, 0, -0.0f)), true},
      {CTransform(1.0f, Quat(0.5f, 0, 0, 1), FVector(0, 0, 0)), true},  // only w is examined
      {CTransform(-1.0f, CRotation(), FVector(0, 0, 0)), false},
      {CTransform(1.0000001f, CRotation(), FVector(0, 0, 0)), false},
      {CTransform(1.0f, Quat(0, 0, 0.01f, 0.99995f), FVector(0, 0, 0)), false},
      {CTransform(1.0f, CRotation(), FVector(0, 1e-30f, 0)), false},
  };
  // The comparison is exact: a scale one float step above 1 or a shift of 1e-30 already fails,
  // while -0.0 equals 0 and passes.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].t.IsUnit(), cases[i].unit);
  }
  // Scale, w and translation all start wrong, so SetUnit must reset each of them for IsUnit to
  // hold.
  CTransform t(3.0f, Quat(0, 1, 0, 0), FVector(1, 2, 3));
  t.SetUnit();
  EXPECT_TRUE(t.IsUnit());
}

// Each operation is checked against the map it must produce: new(p) in terms of the old T.
TEST(CTransform, EditsComposeOnTheRightSide) {
  using Map = std::function<FVector(CTransform const&, FVector const&)>;
  const CRotation r(FVector(1, 2, -1), 0.7f);
  const FVector c(0.5f, -1, 2), v(1, 1, -3);
  struct Case {
    char const* name;
    std::function<void(CTransform&)> edit;
    Map expected;
  } cases[] = {
      {"ModelScale", [](CTransform& t) { t.ModelScale(1.5f); },
       [](CTransform const& t, FVector const& p) { return t.Apply(p * 1.5f); }},
      {"WorldScale", [](CTransform& t) { t.WorldScale(1.5f); },
       [](CTransform const& t, FVector const& p) { return t.Apply(p) * 1.5f; }},
      {"ModelRotate", [&](CTransform& t) { t.ModelRotate(r); },
       [&](CTransform const& t, FVector const& p) { return t.Apply(r.Apply(p)); }},
      {"WorldRotate", [&](CTransform& t) { t.WorldRotate(r); },
       [&](CTransform const& t, FVector const& p) { return r.Apply(t.Apply(p)); }},
      {"WorldRotateAround", [&](CTransform& t) { t.WorldRotate(r, c); },
       [&](CTransform const& t, FVector const& p) { return r.Apply(t.Apply(p) - c) + c; }},
      {"ModelTranslate", [&](CTransform& t) { t.ModelTranslate(v); },
       [&](CTransform const& t, FVector const& p) { return t.Apply(p + v); }},
      {"WorldTranslate", [&](CTransform& t) { t.WorldTranslate(v); },
       [&](CTransform const& t, FVector const& p) { return t.Apply(p) + v; }},
      {"RotateLeft", [&](CTransform& t) { orv::RotateLeft(t, r, c); },
       [&](CTransform const& t, FVector const& p) {
         // The left form turns in world space around the image of c; the right form turns in model
         // space around c itself, before the old transform applies.
         return t.Apply(c) + r.Apply(t.Apply(p) - t.Apply(c));
       }},
      {"RotateRight", [&](CTransform& t) { orv::RotateRight(t, r, c); },
       [&](CTransform const& t, FVector const& p) { return t.Apply(c + r.Apply(p - c)); }},
  };
  std::mt19937 rng(3);
  for (auto const& cs : cases) {
    SCOPED_TRACE(cs.name);
    for (int i = 0; i < 50; ++i) {
      CTransform before = RandomTransform(rng);
      // The untouched copy is needed because the expected maps are written in terms of the
      // transform before the edit.
      CTransform after = before;
      cs.edit(after);
      EXPECT_NEAR(Length(after.rotation), 1.0, 1e-6);
      for (int k = 0; k < 3; ++k) {
        FVector p = RandomPoint(rng);
        ExpectNear(after.Apply(p), cs.expected(before, p), 2e-4);
      }
    }
  }
}

TEST(CTransform, RotateLeftAndRightKeepTheCentre) {
  std::mt19937 rng(4);
  for (int i = 0; i < 100; ++i) {
    CTransform t = RandomTransform(rng), l = t, rr = t;
    CRotation r = RandomRotation(rng);
    FVector c = RandomPoint(rng);
    orv::RotateLeft(l, r, c);
    orv::RotateRight(rr, r, c);
    // In both forms the rotated offset is zero at c, so its image stays where the old transform
    // put it.
    ExpectNear(l.Apply(c), t.Apply(c), 1e-4);
    ExpectNear(rr.Apply(c), t.Apply(c), 1e-4);
  }
}

TEST(CTransform, ModelAndWorldTransform) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    CTransform t = RandomTransform(rng), b = RandomTransform(rng);
    FVector p = RandomPoint(rng);
    CTransform m = t, w = t;
    m.ModelTransform(b);
    w.WorldTransform(b);
    ExpectNear(m.Apply(p), t.Apply(b.Apply(p)), 5e-4);
    ExpectNear(w.Apply(p), b.Apply(t.Apply(p)), 5e-4);
  }
}

TEST(CTransform, InverseAndUnApply) {
  std::mt19937 rng(6);
  for (int i = 0; i < 200; ++i) {
    CTransform t = RandomTransform(rng);
    FVector p = RandomPoint(rng);
    ExpectNear(t.UnApply(t.Apply(p)), p, 1e-4);
    ExpectNear(t.GetInverse().Apply(t.Apply(p)), p, 1e-4);
    CTransform both = t;
    // This applies the inverse first and then t; the check above covers the opposite order.
    both.ModelTransform(t.GetInverse());
    ExpectNear(both.Apply(p), p, 1e-4);
    EXPECT_NEAR(both.scale, 1.0f, 1e-6);
  }
  CTransform flat(0.0f, CRotation(), FVector(1, 0, 0));
  flat.Invert();
  EXPECT_EQ(flat.scale, 8.507059e37f);  // 1/FLT_MIN, not infinity
  EXPECT_TRUE(
      std::isfinite(CTransform(0.0f, CRotation(), FVector(0, 0, 0)).UnApply(FVector(1, 1, 1)).x));
}

TEST(RotationText, CstringForms) {
  EXPECT_EQ(CText(CRotation()), "Rotation: ");
  // The printed axis is the raw vector part, so a quarter turn shows 0.707107 and not 1.
  EXPECT_EQ(CText(CRotation(FVector(0, 0, 1), kHalfPi)), "Rotation: 90 deg around 0 0 0.707107");
  // Get reports a full turn for this quaternion, but the text treats it as no rotation and leaves
  // out angle and axis.
  EXPECT_EQ(CText(Quat(0, 0, 0, -1)), "Rotation: ");
  EXPECT_EQ(CText(Quat(1, 0, 0, 0)), "Rotation: 180 deg around 1 0 0");
  EXPECT_EQ(CText(CTransform()), "Rotation: ; Translation: 0 0 0; Scale: 1");
  CTransform t(2.5f, CRotation(FVector(0, 0, 1), kHalfPi), FVector(1, -2, 0.5f));
  EXPECT_EQ(CText(t), "Rotation: 90 deg around 0 0 0.707107; Translation: 1 -2 0.5; Scale: 2.5");
}

}  // namespace
