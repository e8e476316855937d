/*
 * Checks rotation matrices against the other forms of a rotation: quaternion, axis and angle, and
 * stereo vector (the axis times the tangent of half the angle). Most tests build the same rotation
 * in two ways and compare the matrices, over random rotations from a fixed seed or over special
 * cases such as half turns. Tolerances follow precision: about 1e-12 where all steps are in
 * double, 1e-5 to 1e-7 where a float form takes part. The remaining tests cover turning one
 * direction onto another, blending keyed rotations, complex eigenvectors and the random numbers
 * drawn by the library's self tests.
 */
#include <orv/core/random.h>
#include <orv/geometry/ort.h>

#include "support/text.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/rotations.h"

namespace {

using orv::CRotation;
using orv::DVector;
using orv::FVector;
using orv::Ort;
using orv::TAry;
using orv::Tensor;
using orv::test::CText;

// sqrt(1/2) as a float: sine and cosine of 45 degrees, the half angle of a quarter turn, and also
// the components of a unit axis along a face diagonal.
const float kH = 0.70710677f;

using orv::test::Quat;
using orv::test::RandomRotation;

// Three independent normal values have no preferred direction, so the normalised vector is uniform
// on the sphere.
DVector RandomDirection(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  return DVector(n(rng), n(rng), n(rng)).Normalized();
}

// Largest absolute difference between corresponding entries, so a tolerance bounds all nine at
// once.
double MaxDiff(Tensor const& a, Tensor const& b) {
  double d = 0;
  for (int i = 0; i < 9; ++i) d = std::fmax(d, std::fabs(a.m[i] - b.m[i]));
  return d;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. The sign rule of ToCRotation is tested through this; where the sign must not matter,
// compare matrices with MaxDiff instead. A tolerance of 0 asks for equality.
void ExpectQuat(CRotation const& q, CRotation const& want, double tol) {
  EXPECT_NEAR(q.x, want.x, tol);
  EXPECT_NEAR(q.y, want.y, tol);
  EXPECT_NEAR(q.z, want.z, tol);
  EXPECT_NEAR(q.w, want.w, tol);
}

TEST(Ort, UnitAndTensorViews) {
  Ort id = orv::_UNIT_STRUCT();
  EXPECT_TRUE(id.IsUnit());
  // The arguments fill the matrix row by row: the x axis is sent to the first column, (0, 1, 0).
  Ort r(Tensor(0, -1, 0, 1, 0, 0, 0, 0, 1));
  EXPECT_EQ(r.Dot(DVector(1, 0, 0)), DVector(0, 1, 0));
  Tensor t(1, 2, 3, 4, 5, 6, 7, 8, 9);
  Ort& view = t;  // the same object, seen as an Ort
  EXPECT_EQ(&static_cast<Tensor&>(view), &t);
  view.SetUnit();
  EXPECT_TRUE(t.IsUnit());
  // Viewing a Tensor as an Ort in place relies on Ort adding no fields of its own.
  EXPECT_EQ(sizeof(Ort), sizeof(Tensor));
}

// A half turn has w = 0 and trace -1, so w cannot fix the sign: the first nonzero component must
// come out positive. The half turn about (-1, 0, 1) therefore returns as (kH, 0, -kH, 0).
TEST(Ort, ToCRotationHalfTurnsAndSigns) {
  struct Case {
    char const* name;
    Tensor m;
    CRotation q;
  } cases[] = {
      {"identity", Tensor(1, 0, 0, 0, 1, 0, 0, 0, 1), Quat(0, 0, 0, 1)},
      {"half turn x", Tensor(1, 0, 0, 0, -1, 0, 0, 0, -1), Quat(1, 0, 0, 0)},
      {"half turn y", Tensor(-1, 0, 0, 0, 1, 0, 0, 0, -1), Quat(0, 1, 0, 0)},
      {"half turn z", Tensor(-1, 0, 0, 0, -1, 0, 0, 0, 1), Quat(0, 0, 1, 0)},
      {"half turn (1,1,0)", Tensor(0, 1, 0, 1, 0, 0, 0, 0, -1), Quat(kH, kH, 0, 0)},
      {"half turn (1,-1,0)", Tensor(0, -1, 0, -1, 0, 0, 0, 0, -1), Quat(kH, -kH, 0, 0)},
      {"half turn (0,1,-1)", Tensor(-1, 0, 0, 0, 0, -1, 0, -1, 0), Quat(0, kH, -kH, 0)},
      {"half turn (-1,0,1)", Tensor(0, 0, -1, 0, -1, 0, -1, 0, 0), Quat(kH, 0, -kH, 0)},
      {"90 about z", Tensor(0, -1, 0, 1, 0, 0, 0, 0, 1), Quat(0, 0, kH, kH)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectQuat(Ort(c.m).ToCRotation(true), c.q, 1e-7);
  }
  // (-1, 0, 0, 0) comes back with its first clear component positive.
  ExpectQuat(Ort(Quat(-1, 0, 0, 0)).ToCRotation(false), Quat(1, 0, 0, 0), 0);
}

TEST(Ort, ToCRotationOfNonRotations) {
  // The point reflection is orthogonal but has determinant -1, so no quaternion stands for it. The
  // result is all zeros, with one logged message.
  Tensor minusI(-1, 0, 0, 0, -1, 0, 0, 0, -1);
  {
    orv::test::ScopedLogCapture log;
    CRotation q = Ort(minusI).ToCRotation(false);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0], "wrong  quaternion!\r\n");
  }
  // With all entries zero, 1 + trace = 1 = 4 w^2 gives w = 0.5. The flag true then scales the
  // quaternion to unit length, which makes w = 1.
  Tensor zero;
  zero.Set(0.0);
  ExpectQuat(Ort(zero).ToCRotation(false), Quat(0, 0, 0, 0.5f), 0);
  ExpectQuat(Ort(zero).ToCRotation(true), Quat(0, 0, 0, 1), 0);
}

TEST(Ort, QuaternionRoundTripsFollowTheSignRule) {
  std::mt19937 rng(21);
  std::normal_distribution<double> n(0.0, 1.0);
  // The first 20 rounds shrink w by 1e-4, giving rotations close to a half turn, where w is the
  // hardest component to recover.
  for (int i = 0; i < 300; ++i) {
    // Unit in double: w comes from 1 + trace = 4 w^2 + 2 (|q|^2 - 1), so a float quaternion's
    // length error would swamp a small w.
    double x = n(rng), y = n(rng), z = n(rng), w = i < 20 ? 1e-4 * n(rng) : n(rng);
    double l = std::sqrt(x * x + y * y + z * z + w * w);
    x /= l, y /= l, z /= l, w /= l;
    // The expected sign below is taken from w, which stops deciding it once w is about zero.
    if (std::fabs(w) <= 1e-6) continue;
    double sign = w < 0 ? -1.0 : 1.0;
    Ort m;
    m.SetFromQuaternion(x, y, z, w);
    CRotation back = m.ToCRotation(true);
    EXPECT_GE(back.w, 0.0f);
    ExpectQuat(back, Quat(float(sign * x), float(sign * y), float(sign * z), float(sign * w)),
               2e-6);
  }
}

TEST(Ort, AxisAngleStereoAndQuaternionAgree) {
  std::mt19937 rng(22);
  // Angles stay within 3 radians, short of pi, so tan(theta / 2) is at most about 14 and the
  // stereo vector stays finite.
  std::uniform_real_distribution<double> ang(-3.0, 3.0);
  for (int i = 0; i < 200; ++i) {
    DVector axis = RandomDirection(rng);
    double theta = ang(rng);
    Ort a, b, c;
    a.SetFromAxisAngle(axis, std::cos(theta), std::sin(theta));
    b.SetFromCRotation(CRotation(axis.ToFVector(), float(theta)));
    EXPECT_LT(MaxDiff(a, b), 1e-6);
    // This round trip never leaves double, hence 1e-12; the comparison above passes through a
    // float quaternion and gets 1e-6.
    c.SetFromStereoVector(a.ToStereoDVector());
    EXPECT_LT(MaxDiff(a, c), 1e-12);
    EXPECT_NEAR(a.Det(), 1.0, 1e-12);
    EXPECT_TRUE(a.Dot(a.Transposed()).IsUnit());
    // Both SetFromStereoVector forms give the same rotation.
    DVector s = axis * std::tan(theta / 2);
    CRotation q;
    q.SetFromStereoVector(s);
    c.SetFromStereoVector(s);
    EXPECT_LT(MaxDiff(Ort(q), c), 1e-6);
    // Rodrigues: the axis stays put, and a perpendicular turns by theta.
    EXPECT_NEAR((a.Dot(axis) - axis).Length(), 0.0, 1e-12);
  }
}

TEST(Ort, ProductsOfQuaternionsAndStereoVectors) {
  std::mt19937 rng(23);
  for (int i = 0; i < 200; ++i) {
    CRotation a = RandomRotation(rng), b = RandomRotation(rng);
    float fa[4] = {a.x, a.y, a.z, a.w}, fb[4] = {b.x, b.y, b.z, b.w};
    // The result with flag 1 is compared as a matrix, so its overall sign is free. The result with
    // flag 0 is compared by component and must match ModelRotated in sign too.
    CRotation ba = Ort::Product(fa, fb, 1);
    // a first, then b.
    EXPECT_LT(MaxDiff(Ort(ba), Ort(b).Dot(Ort(a))), 1e-6);
    ExpectQuat(Ort::Product(fa, fb, 0), b.ModelRotated(a), 1e-6);

    // Lengths 0.7 and 1.3 keep the combined turn short of a half turn, where the stereo vector
    // would be infinite. The worst case is parallel axes: (0.7 + 1.3) / (1 - 0.91) is about 22,
    // which is why the tolerance below grows with the expected component.
    DVector sa = RandomDirection(rng) * 0.7, sb = RandomDirection(rng) * 1.3;
    FVector s = Ort::Product(sa.ToFVector(), sb.ToFVector());
    Ort ra, rb;
    // Built from the vectors already rounded to float, so that both sides start from the same
    // input.
    ra.SetFromStereoVector(ToDVector(sa.ToFVector()));
    rb.SetFromStereoVector(ToDVector(sb.ToFVector()));
    DVector want = Ort(rb.Dot(ra)).ToStereoDVector();
    EXPECT_NEAR(s.x, want.x, 1e-5 * (1 + std::fabs(want.x)));
    EXPECT_NEAR(s.y, want.y, 1e-5 * (1 + std::fabs(want.y)));
    EXPECT_NEAR(s.z, want.z, 1e-5 * (1 + std::fabs(want.z)));
  }
}

// RotateTo(a, b, n) gives a rotation that, applied n times, takes the direction of b to that of a.
// The order of the arguments matters: the result acts on b, not on a.
TEST(RotateTo, SameOppositeAndPartialTurns) {
  DVector z(0, 0, 1);
  EXPECT_TRUE(orv::RotateTo(z, z, 1).IsUnit());
  Ort flip = orv::RotateTo(z, DVector(0, 0, -1), 1);  // half turn about (-1, 0, 0)
  EXPECT_LT(MaxDiff(flip, Tensor(1, 0, 0, 0, -1, 0, 0, 0, -1)), 1e-15);
  EXPECT_NEAR(flip.Dot(DVector(0, 1, 0)).y, -1.0, 1e-15);
  for (DVector a : {DVector(1, 0, 0), DVector(0, 1, 0), DVector(0, 0, 1), DVector(0, -2, 0)}) {
    SCOPED_TRACE(CText(a));
    EXPECT_TRUE(orv::RotateTo(a, a * 3.0, 1).IsUnit());
    // For opposite vectors any perpendicular axis will do, so the test checks the effect and not
    // the axis. The determinant is needed as well: -I also takes -a to a, but has determinant -1.
    Ort o = orv::RotateTo(a, -a, 1);
    EXPECT_LT((o.Dot(-a) - a).Length(), 1e-14);
    EXPECT_NEAR(o.Det(), 1.0, 1e-14);
  }
  std::mt19937 rng(24);
  for (int i = 0; i < 200; ++i) {
    DVector a = RandomDirection(rng), b = RandomDirection(rng) * 2.5;
    Ort full = orv::RotateTo(a, b, 1);
    // Here b has length 2.5 and a length 1; the result turns without scaling, so b is normalised
    // before comparing.
    EXPECT_LT((full.Dot(b.Normalized()) - a).Length(), 1e-13);
    Ort half = orv::RotateTo(a, b, 2);
    EXPECT_LT((half.Dot(half.Dot(b.Normalized())) - a).Length(), 1e-13);
    EXPECT_NEAR(half.Det(), 1.0, 1e-13);
  }
}

TEST(RotateTo, DegenerateInputs) {
  // A zero vector has no direction: the identity, never -I.
  EXPECT_TRUE(orv::RotateTo(DVector(0, 0, 0), DVector(1, 0, 0), 1).IsUnit());
  EXPECT_TRUE(orv::RotateTo(DVector(0, 1, 0), DVector(0, 0, 0), 1).IsUnit());
  EXPECT_TRUE(orv::RotateTo(DVector(0, 0, 0), DVector(0, 0, 0), 3).IsUnit());
  // Short vectors at right angles are not parallel.
  Ort o = orv::RotateTo(DVector(1e-9, 0, 0), DVector(0, 1e-9, 0), 1);
  // The cross product of the two inputs has length 1e-18, so an absolute cutoff on it would take
  // them for parallel.
  EXPECT_LT((o.Dot(DVector(0, 1, 0)) - DVector(1, 0, 0)).Length(), 1e-14);
}

// The first and last keys are never blended in. With no keys, or with two, there is no interior
// key and the result is the identity; with three, key 1 is the answer at all four times tried.
TEST(Interpolate, FewKeysAndKeyTimes) {
  TAry<CRotation> rots;
  TAry<float> times;
  Ort m;
  m.Interpolate(rots, times, 0.5f);
  EXPECT_TRUE(m.IsUnit());
  rots.Add(CRotation(FVector(0, 0, 1), 0.3f));
  rots.Add(CRotation(FVector(0, 0, 1), 0.6f));
  times.Add(0.0f);
  times.Add(1.0f);
  m.Interpolate(rots, times, 0.5f);
  EXPECT_TRUE(m.IsUnit());
  CRotation mid = Quat(0, 0.6f, 0, 0.8f);
  rots.data[1] = mid;
  rots.Add(CRotation(FVector(1, 0, 0), 1.0f));
  times.Add(2.0f);
  for (float t : {0.25f, 1.0f, 1.5f, 1.99f}) {
    m.Interpolate(rots, times, t);
    EXPECT_LT(MaxDiff(m, Ort(mid)), 1e-6) << t;
  }
  // At an interior key time the stored rotation is used as it is, not renormalised.
  rots.data[1] = Quat(0, 0, 0, 2);
  m.Interpolate(rots, times, 1.0f);
  // The diagonal entry is 2 (w^2 + x^2) - 1, so w = 2 gives 7; a renormalised quaternion would
  // give 1.
  EXPECT_EQ(m.m[0], 7.0);
}

TEST(Interpolate, OnlyNeighbouringKeysBlend) {
  // Five keys: turns about z at keys 1 and 2, a turn about x at key 3.
  TAry<CRotation> rots;
  TAry<float> times;
  float angles[5] = {0.0f, 0.2f, 0.8f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    rots.Add(i == 3 ? CRotation(FVector(1, 0, 0), 1.2f) : CRotation(FVector(0, 0, 1), angles[i]));
    times.Add(float(i));
  }
  Ort m;
  m.Interpolate(rots, times, 1.5f);  // between keys 1 and 2: key 3 must not weigh in
  CRotation q = m.ToCRotation(true);
  // Keys 1 and 2 turn about z, so an x component could come only from key 3.
  EXPECT_NEAR(q.x, 0.0, 1e-7);
  FVector axis;
  float angle;
  q.Get(axis, angle);
  EXPECT_GT(angle, 0.2f);
  EXPECT_LT(angle, 0.8f);
  // Close to a key, that key dominates.
  m.Interpolate(rots, times, 1.001f);
  // A linear blend would fail here: z is about 0.100 at key 1 and 0.389 at key 2, so 0.001 of the
  // way would shift it by 3e-4, thirty times the tolerance.
  EXPECT_NEAR(m.ToCRotation(true).z, rots.data[1].z, 1e-5);
  // Between the first two keys only key 1 encloses t; beyond the ends the nearest interior
  // key is used.
  for (float t : {0.5f, 0.0f, -3.0f}) {
    m.Interpolate(rots, times, t);
    EXPECT_LT(MaxDiff(m, Ort(rots.data[1])), 1e-6) << t;
  }
  m.Interpolate(rots, times, 9.0f);
  EXPECT_LT(MaxDiff(m, Ort(rots.data[3])), 1e-6);
  // A NaN time matches no key and no interval, and the result is the identity.
  m.Interpolate(rots, times, std::nanf(""));
  EXPECT_TRUE(m.IsUnit());
}

TEST(Ort, AddWithWeightAndPrepare) {
  Ort a(CRotation(FVector(0, 0, 1), 0.2f)), b(CRotation(FVector(0, 0, 1), 1.0f));
  Ort m = a;
  m.AddWithWeight(0.0f, b);
  EXPECT_LT(MaxDiff(m, a), 1e-6);
  m = a;
  m.AddWithWeight(1.0f, b);
  EXPECT_LT(MaxDiff(m, b), 1e-6);
  m = a;
  // Equal weights on turns of 0.2 and 1.0 about the same axis must give the middle angle, 0.6.
  m.AddWithWeight(0.5f, b);
  EXPECT_LT(MaxDiff(m, Ort(CRotation(FVector(0, 0, 1), 0.6f))), 1e-6);

  TAry<CRotation> out;
  out.Add(Quat(1, 0, 0, 0));
  TAry<Ort> in;
  in.Add(a);
  in.Add(Ort(orv::_UNIT_STRUCT()));
  // Converted matrices are appended after what the output already holds: one old entry and two new
  // ones make three.
  Ort::PrepareCRotations(out, in);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(out.data[0].x, 1.0f);  // kept
  ExpectQuat(out.data[1], CRotation(FVector(0, 0, 1), 0.2f), 1e-7);
  EXPECT_EQ(out.data[2].w, 1.0f);
}

TEST(Ort, ComplexEigenVector) {
  std::mt19937 rng(25);
  // Angles keep away from 0 and pi, where the eigenvalues of the turn become real and no longer
  // form a complex pair.
  std::uniform_real_distribution<double> ang(0.1, 3.0);
  for (int i = 0; i < 100; ++i) {
    DVector axis = RandomDirection(rng);
    double theta = ang(rng);
    Ort m;
    m.SetFromAxisAngle(axis, std::cos(theta), std::sin(theta));
    FVector re, im;
    m.ComplexEigenVector(re, im);
    DVector r = ToDVector(re), j = ToDVector(im);
    // Two perpendicular halves of length sqrt(1/2) make a complex vector of length 1.
    EXPECT_NEAR(r.Length(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(j.Length(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(r.Dot(j), 0.0, 1e-6);
    EXPECT_NEAR(r.Dot(axis), 0.0, 1e-6);
    // M (re + i im) = e^(-i theta) (re + i im).
    double c = std::cos(theta), s = std::sin(theta);
    EXPECT_LT((m.Dot(r) - (r * c + j * s)).Length(), 1e-5);
    EXPECT_LT((m.Dot(j) - (j * c - r * s)).Length(), 1e-5);
  }
}

// Each self test must draw an exact count of numbers, since callers that share the source would
// otherwise see another sequence. One number more than the count is recorded; after reseeding and
// running the function, the next draw must be that last one. For TestOrt that is the 65th.
TEST(SelfTests, OnlyAdvanceTheRandomSource) {
  struct Case {
    void (*fn)();
    int draws;
  } cases[] = {{orv::TestOrt, 64}, {orv::TestCRotation, 96}, {orv::TestCTransform, 128}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.draws);
    orv::SetRandomSeed(77);
    std::vector<double> ref(size_t(c.draws + 1));
    orv::NRandomNumbers(ref.data(), c.draws + 1);
    orv::SetRandomSeed(77);
    c.fn();
    EXPECT_EQ(orv::RandomNumber(), ref.back());
  }
  // The source is shared, so the seed set above must not carry over into later tests.
  orv::SetRandomSeed(0);
}

}  // namespace
