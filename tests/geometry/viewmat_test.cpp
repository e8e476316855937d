/*
 * Checks the 3x4 view matrix, the 4x4 projection matrix and the pair that caches their product and
 * the inverse view. Expected results come from a second route: the CTransform a matrix was built
 * from, a plain double-precision product, or numbers worked out by hand. Random inputs use fixed
 * seeds, so a failure repeats. Matrices act on column vectors, with the translation in column 3,
 * so in a product the right-hand factor acts first.
 */
#include <orv/geometry/viewmat.h>

#include "support/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>

#include "support/rotations.h"
#include "support/vectors.h"

namespace {

using orv::CRotation;
using orv::CTransform;
using orv::FVector;
using orv::Ort;
using orv::ProjMat;
using orv::ProjViewMat;
using orv::Tensor;
using orv::ViewMat;
using orv::test::CText;

// The float nearest to pi / 2, not the exact value, so quarter turns are compared with a small
// tolerance.
const float kHalfPi = 1.5707964f;

using orv::test::RandomRotation;
using orv::test::RandomTransform;

using orv::test::ExpectNear;
using orv::test::RandomPoint;

// A view matrix stores three rows of four, 12 elements; the row 0 0 0 1 of the full affine matrix
// is implied.
void ExpectMatNear(ViewMat const& a, ViewMat const& b, double tol) {
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void ExpectMatNear(ProjMat const& a, ProjMat const& b, double tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

ViewMat FromTransform(CTransform const& T) {
  ViewMat M;
  M.Set(T);
  return M;
}

// The 4x4 image (x', y', z', w') of p.
void Apply(ProjMat const& P, FVector const& p, double out[4]) {
  // The factors are widened to double so that the reference value adds almost no rounding of its
  // own. The last column is added as it stands because the point has w = 1.
  for (int i = 0; i < 4; ++i)
    out[i] = double(P(i, 0)) * p.x + double(P(i, 1)) * p.y + double(P(i, 2)) * p.z + P(i, 3);
}

// Each number takes at least six characters with two decimals, and a blank separates the columns.
// Rows are split by newlines, with none after the last.
TEST(ViewMat, TextForms) {
  EXPECT_EQ(CText(ViewMat()),
            "  1.00   0.00   0.00   0.00\n"
            "  0.00   1.00   0.00   0.00\n"
            "  0.00   0.00   1.00   0.00");
  ProjMat P;
  P.Ortho(-1, 1, -1, 1, -1, 1);
  P(0, 3) = -12.345f;
  // Ortho's translations are -(a + b) r: -0 for symmetric bounds, printed with its sign.
  EXPECT_EQ(CText(P),
            "  1.00   0.00   0.00 -12.35\n"
            "  0.00   1.00   0.00  -0.00\n"
            "  0.00   0.00  -1.00  -0.00\n"
            "  0.00   0.00   0.00   1.00");
  // Appends to what the string holds.
  orv::cstring s("M:\n");
  s << ViewMat();
  // Nine characters cover the three already in the string and the first six-character number.
  EXPECT_EQ(std::string(s.GetChars()).substr(0, 9), "M:\n  1.00");
}

TEST(ViewMat, SetFromTransformMatchesApply) {
  std::mt19937 rng(11);
  for (int k = 0; k < 20; ++k) {
    CTransform T = RandomTransform(rng);
    ViewMat M = FromTransform(T);
    for (int j = 0; j < 5; ++j) {
      FVector p = RandomPoint(rng);
      // Float errors grow with the size of the result, so the tolerance follows the scale of the
      // transform.
      ExpectNear(M * p, T.Apply(p), 2e-5 * T.scale + 1e-5);
      FVector out;
      M.Transform(p, out);
      EXPECT_EQ(out, M * p);
      // RotateVector applies the 3x3 part, scale included, but not the translation; adding column
      // 3 must give the full product.
      ExpectNear(M.RotateVector(p) + FVector(M(0, 3), M(1, 3), M(2, 3)), M * p, 1e-5);
    }
  }
  ViewMat R;
  CRotation q(FVector(0, 0, 1), kHalfPi);
  R.Set(q);
  ExpectNear(R * FVector(1, 0, 0), FVector(0, 1, 0), 1e-7);
  FVector t;
  R.GetTranslation(t);
  EXPECT_EQ(t, FVector(0, 0, 0));
}

TEST(ViewMat, SetAndGetWithTensorsAndScale) {
  // 9.1 has no exact float, so it shows that the tensor's doubles are narrowed when stored. The
  // whole numbers would pass either way.
  Tensor A(1, 2, 3, 4, 5, 6, 7, 8, 9.1);
  ViewMat M;
  M.Set(A, FVector(1, 2, 3));
  Tensor B;
  FVector v;
  M.Get(B, v);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(B.m[i], double(float(A.m[i])));
  EXPECT_EQ(v, FVector(1, 2, 3));

  std::mt19937 rng(5);
  CTransform T = RandomTransform(rng);
  T.scale = 2.5f;
  M = FromTransform(T);
  float s;
  Ort R;
  // Get splits the 3x3 part into a uniform scale and a pure rotation; the scale of 2.5 must not
  // remain in the rotation.
  M.Get(s, R, v);
  EXPECT_NEAR(s, 2.5f, 1e-5);
  Ort expected(T.rotation);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(R.m[i], expected.m[i], 1e-6);
  EXPECT_EQ(v, T.translation);

  // Set(s, A, v) gives Get(s, A, v) back.
  ViewMat N;
  N.Set(s, R, v);
  ExpectMatNear(N, M, 1e-5);

  // ToCTransform gives T back, the rotation up to its sign.
  CTransform U = M.ToCTransform();
  EXPECT_NEAR(U.scale, T.scale, 1e-5);
  ExpectNear(U.translation, T.translation, 0);
  // A quaternion and its negative describe the same rotation. For unit quaternions the dot product
  // is then 1 or -1, so its absolute value is compared.
  double dot = double(U.rotation.x) * T.rotation.x + double(U.rotation.y) * T.rotation.y +
               double(U.rotation.z) * T.rotation.z + double(U.rotation.w) * T.rotation.w;
  EXPECT_NEAR(std::fabs(dot), 1.0, 1e-5);

  // A zero matrix divides 0 by 0.
  ViewMat Z;
  Z.Set(Tensor(0, 0, 0, 0, 0, 0, 0, 0, 0), FVector(0, 0, 0));
  Z.Get(s, R, v);
  EXPECT_TRUE(std::isnan(s));
  EXPECT_TRUE(std::isnan(R.m[0]));
}

// The scale is not divided out before the rotation is extracted, so the angle is right only for a
// matrix of scale 1. Here the trace of the doubled quarter turn is 2. The usual formula gives w =
// sqrt(3) / 2 and z = 2 / sqrt(3), so the tangent of the half angle is 4 / 3 and the angle is
// 106.26 degrees instead of 90.
TEST(ViewMat, ToCTransformWithUnitScaleIgnoresTheScale) {
  CTransform T(2.0f, CRotation(FVector(0, 0, 1), kHalfPi), FVector(1, 2, 3));
  CTransform U = FromTransform(T).ToCTransformWithUnitScale();
  EXPECT_EQ(U.scale, 1.0f);
  EXPECT_EQ(U.translation, FVector(1, 2, 3));
  FVector axis;
  float angle;
  U.rotation.Get(axis, angle);
  EXPECT_NEAR(angle * 180.0 / M_PI, 106.26, 0.01);
  EXPECT_NEAR(axis.x, 0.0, 1e-6);
  EXPECT_NEAR(axis.y, 0.0, 1e-6);
  EXPECT_GT(axis.z, 0.0f);
}

TEST(ViewMat, InversesAgreeWithTheTransformInverse) {
  std::mt19937 rng(3);
  for (int k = 0; k < 20; ++k) {
    CTransform T = RandomTransform(rng);
    // The first two rounds fix the scale at 2 and 1, so both a scaled and an unscaled inverse are
    // covered whatever the generator yields.
    if (k == 0) T.scale = 2.0f;
    if (k == 1) T.scale = 1.0f;
    ViewMat M = FromTransform(T);
    ViewMat expected = FromTransform(T.GetInverse());
    // The inverse carries 1 / scale, so a small scale magnifies the errors. At scale 1 this comes
    // to 5e-6 * 2 * 10 = 1e-4.
    double tol = 5e-6 * (1 + 1 / T.scale) * 10;
    ExpectMatNear(M.Inverted(true), expected, tol);
    ExpectMatNear(M.Inverted(false), expected, tol);
    FVector origin;
    // Finds the point that the matrix sends to the origin, which for a view matrix is the eye
    // position. That point is also the translation of the inverse, and the two must agree exactly.
    orv::BackXFormOrigin(M, true, origin);
    ExpectNear(M * origin, FVector(0, 0, 0), 1e-4);
    FVector t;
    M.Inverted(true).GetTranslation(t);
    EXPECT_EQ(origin, t);
    for (int j = 0; j < 3; ++j) {
      FVector p = RandomPoint(rng);
      ExpectNear(M.Inverted(false) * (M * p), p, 1e-4);
    }
  }
  // InvertedNoScale is the transpose form for rotations.
  CTransform R(1.0f, CRotation(FVector(1, 2, 3), 0.7f), FVector(4, 5, 6));
  // Transposing inverts only at scale 1: with a scale s the transpose still carries s where the
  // inverse needs 1 / s.
  ExpectMatNear(FromTransform(R).InvertedNoScale(), FromTransform(R.GetInverse()), 1e-5);
  // A rigid inverse of a matrix whose first row has unit length to float precision is R^T.
  ViewMat I = FromTransform(R).Inverted(true);
  ViewMat J = FromTransform(R).InvertedNoScale();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(I.m[i], J.m[i]);
}

// Up is kept and the view direction gives way: its part along up is removed. That is why a centre
// at height 3 yields the same matrix as one at height 0. gluLookAt does the opposite and adjusts
// up to the direction.
TEST(ViewMat, LookAtTable) {
  struct Case {
    FVector eye, center, up;
  } cases[] = {
      {FVector(0, 0, 5), FVector(0, 0, 0), FVector(0, 1, 0)},
      {FVector(0, 0, 5), FVector(0, 3, 0), FVector(0, 1, 0)},  // tilted into the horizontal
      {FVector(0, 0, 5), FVector(0, 0, 0), FVector(0, 2, 0)},  // up needs no unit length
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "center.y " << c.center.y << " up.y " << c.up.y);
    ViewMat M;
    M.LookAt(c.eye, c.center, c.up);
    ViewMat expected;
    // A new matrix is the identity, so this is a pure shift that brings the eye at z = 5 to the
    // origin.
    expected(2, 3) = -5;
    ExpectMatNear(M, expected, 1e-7);
  }
  // A general case: the eye goes to the origin, the centre onto the -z axis, up stays in the
  // upper half of the y-z plane.
  ViewMat M;
  FVector eye(3, -2, 7), center(-1, 4, 0.5f), up(0.3f, 1, 0.2f);
  M.LookAt(eye, center, up);
  ExpectNear(M * eye, FVector(0, 0, 0), 1e-5);
  FVector c = M * center;
  EXPECT_NEAR(c.x, 0, 1e-5);
  EXPECT_LT(c.z, 0);
  // The direction of up becomes the y axis of the view, so its image has no x or z part and points
  // upwards.
  FVector u = M.RotateVector(up);
  EXPECT_NEAR(u.x, 0, 1e-6);
  EXPECT_NEAR(u.z, 0, 1e-6);
  EXPECT_GT(u.y, 0);
  // d parallel to up: rows x and z are zero vectors.
  M.LookAt(FVector(0, 5, 0), FVector(0, 0, 0), FVector(0, 1, 0));
  // Removing the part along up leaves nothing of the direction, and a cross product with it is
  // zero too. The rows must come out as zeros, not as NaN from dividing by a zero length.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(M(0, j), 0.0f);
    EXPECT_EQ(M(2, j), 0.0f);
  }
}

TEST(ViewMat, ProductsComposeInOrder) {
  std::mt19937 rng(9);
  for (int k = 0; k < 10; ++k) {
    CTransform A = RandomTransform(rng), B = RandomTransform(rng);
    ViewMat MA = FromTransform(A), MB = FromTransform(B);
    ViewMat AB = MA * MB;
    FVector p = RandomPoint(rng);
    // The combined matrix scales by the product of both scales, so the error bound does too; the
    // constant keeps it usable for small scales.
    double tol = 1e-4 * A.scale * B.scale + 1e-4;
    ExpectNear(AB * p, MA * (MB * p), tol);
    // operator*(CTransform) equals the product with the transform's matrix, for every scale.
    ExpectMatNear(MA * B, MA * MB, 1e-5 * A.scale * B.scale + 1e-5);
  }
}

// Model edits act on the point before the matrix does, world edits on the point it has already
// moved. Each block starts again from M, so the edits do not add up.
TEST(ViewMat, ModelAndWorldEdits) {
  std::mt19937 rng(21);
  CTransform T = RandomTransform(rng);
  ViewMat M = FromTransform(T);
  FVector p = RandomPoint(rng);

  ViewMat A = M;
  A.ModelTranslate(1, 2, 3);
  ExpectNear(A * p, M * (p + FVector(1, 2, 3)), 1e-4);

  CRotation q = RandomRotation(rng);
  A = M;
  // The second argument is a uniform scale applied together with the rotation.
  A.ModelRotate(q, 1.5f);
  ExpectNear(A * p, M * (q.Apply(p) * 1.5f), 1e-4);

  A = M;
  A.ModelScale(2);
  ExpectNear(A * p, M * (p * 2.0f), 1e-4);
  A = M;
  // The form with two arguments leaves z alone, unlike the one with a single argument, which
  // scales all three axes.
  A.ModelScale(2, 3);
  ExpectNear(A * p, M * FVector(p.x * 2, p.y * 3, p.z), 1e-4);
  A = M;
  A.ModelScale(2, 3, 4);
  ExpectNear(A * p, M * FVector(p.x * 2, p.y * 3, p.z * 4), 1e-4);

  FVector mp = M * p;
  A = M;
  // A world scale also stretches the translation, because it acts on the finished point mp.
  A.WorldScale(2, 3);
  ExpectNear(A * p, FVector(mp.x * 2, mp.y * 3, mp.z), 1e-4);
  A = M;
  A.WorldScale(2, 3, 4);
  ExpectNear(A * p, FVector(mp.x * 2, mp.y * 3, mp.z * 4), 1e-4);
}

TEST(ViewMat, OrthogonalizeRestoresAScaledRotation) {
  std::mt19937 rng(2);
  CTransform T = RandomTransform(rng);
  T.translation = FVector(1, 2, 3);
  for (float scale : {1.0f, 3.0f}) {
    SCOPED_TRACE(scale);
    T.scale = scale;
    ViewMat M = FromTransform(T);
    ViewMat exact = M;
    // The disturbance is multiplied by the scale, so both rounds are bent by the same proportion
    // and the result should not depend on size.
    M(0, 1) += 0.02f * scale;
    M(1, 2) -= 0.03f * scale;
    M(2, 0) += 0.01f * scale;
    M.Orthogonalize();
    double len[3];
    for (int i = 0; i < 3; ++i) {
      len[i] = std::sqrt(double(M(i, 0)) * M(i, 0) + double(M(i, 1)) * M(i, 1) +
                         double(M(i, 2)) * M(i, 2));
      for (int j = 0; j < i; ++j) {
        double d =
            double(M(i, 0)) * M(j, 0) + double(M(i, 1)) * M(j, 1) + double(M(i, 2)) * M(j, 2);
        // A dot product of two rows grows with the square of the scale, hence scale * scale in the
        // tolerance.
        EXPECT_NEAR(d, 0, 1e-5 * scale * scale);
      }
    }
    // The rows must match each other closely, but the scale only within 2 per cent, since the
    // disturbed entries have changed the lengths from which it is recovered.
    EXPECT_NEAR(len[0], len[1], 1e-5 * scale);
    EXPECT_NEAR(len[0], len[2], 1e-5 * scale);
    EXPECT_NEAR(len[0], scale, 0.02 * scale);
    // Only the 3x3 part is corrected; the translation must stay bit for bit the same.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(M(i, 3), exact(i, 3));
    // Close to the unperturbed matrix, right-handed.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(M(i, j), exact(i, j), 0.05 * scale);
  }
}

TEST(ProjMat, ConstructionTable) {
  struct Case {
    char const* name;
    ProjMat got;
    float expected[16];
    double tol;
  };
  ProjMat persp, ortho, frustum, asym, wide;
  persp.Perspective(90, 1, 1, 100, 1);
  ortho.Ortho(-1, 1, -1, 1, -1, 1);
  frustum.Frustum(-1, 1, -1, 1, 1, 100);
  // With bounds 0 to 2 and -1 to 3, near 2 and far 10, the factors are 2 * 2 / 2 = 2 and 2 * 2 / 4
  // = 1. The off-centre terms are 2 / 2 = 1 and 2 / 4 = 0.5, and the depth terms are -12 / 8 =
  // -1.5 and -40 / 8 = -5.
  asym.Frustum(0, 2, -1, 3, 2, 10);
  // The last argument multiplies the x and y factors: 90 degrees gives 1, so y gets 0.5 and x gets
  // 0.5 / 2 = 0.25 for the aspect of 2. Depth is unaffected: -4 / 2 = -2 and -6 / 2 = -3.
  wide.Perspective(90, 2, 1, 3, 0.5f);
  Case cases[] = {
      {"perspective",
       persp,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99, -200.0f / 99, 0, 0, -1, 0},
       2e-7},
      {"ortho", ortho, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, 0},
      {"frustum",
       frustum,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -101.0f / 99, -200.0f / 99, 0, 0, -1, 0},
       1e-7},
      {"asymmetric frustum", asym, {2, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0, -1.5f, -5, 0, 0, -1, 0}, 1e-7},
      {"aspect and k", wide, {0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0}, 2e-7},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(c.got.m[i], c.expected[i], c.tol) << "element " << i;
  }
  // A 90 degree opening at near distance 1 spans exactly -1 to 1, so both ways of building it must
  // agree.
  ExpectMatNear(frustum, persp, 2e-7);
}

// The camera looks along -z, and after division by w the near plane lies at -1 and the far plane
// at 1. The angle is the full vertical opening, so 60 degrees means 30 to each side.
TEST(ProjMat, PerspectiveMapsNearAndFarToTheDepthRange) {
  ProjMat P;
  P.Perspective(60, 1.5f, 0.5f, 50, 1);
  double v[4];
  Apply(P, FVector(0, 0, -0.5f), v);
  EXPECT_NEAR(v[2] / v[3], -1.0, 1e-5);
  Apply(P, FVector(0, 0, -50), v);
  EXPECT_NEAR(v[2] / v[3], 1.0, 1e-5);
  // A point on the upper edge of the cone maps to y = 1.
  double t = std::tan(30.0 * M_PI / 180.0);
  Apply(P, FVector(0, float(10 * t), -10), v);
  EXPECT_NEAR(v[1] / v[3], 1.0, 1e-5);
  // The aspect of 1.5 widens the cone sideways, so at depth 10 the right edge is at 15 * tan(30
  // degrees).
  Apply(P, FVector(float(15 * t), 0, -10), v);
  EXPECT_NEAR(v[0] / v[3], 1.0, 1e-5);
}

// Equal bounds would mean a division by zero. The factors must stay finite, because an infinity
// times a zero coordinate is NaN and would spoil the whole point.
TEST(ProjMat, DegenerateBoundsGiveHugeFiniteFactors) {
  ProjMat P;
  P.Ortho(1, 1, 0, 1, 0, 1);
  EXPECT_TRUE(std::isfinite(P(0, 0)));
  EXPECT_GT(P(0, 0), 1e37f);
  P.Perspective(0, 1, 1, 1, 1);
  EXPECT_TRUE(std::isfinite(P(0, 0)));
  EXPECT_GT(P(0, 0), 1e37f);
  EXPECT_TRUE(std::isfinite(P(2, 2)));
  P.Frustum(0, 1, 2, 2, 1, 5);
  EXPECT_TRUE(std::isfinite(P(1, 1)));
}

TEST(ProjMat, ScaleTranslateAndProductsActFirst) {
  std::mt19937 rng(4);
  ProjMat P;
  // The bounds are off centre on purpose, so that the terms in the third column are not zero and
  // take part in the checks.
  P.Frustum(-1, 2, -1.5f, 1, 0.5f, 20);
  FVector p = RandomPoint(rng);
  double base[4], got[4];

  ProjMat S = P;
  S.Scale(2, 3, 4);
  Apply(S, p, got);
  Apply(P, FVector(p.x * 2, p.y * 3, p.z * 4), base);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], base[i], 1e-5);
  S = P;
  S.Scale(2);
  Apply(S, p, got);
  Apply(P, p * 2.0f, base);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], base[i], 1e-5);

  ProjMat T = P;
  T.Translate(1, -2, 3);
  Apply(T, p, got);
  Apply(P, p + FVector(1, -2, 3), base);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], base[i], 1e-5);

  FVector out;
  float w;
  // The result is not yet divided by w, which is returned separately so that the caller can test
  // it before dividing.
  P.Transform(p, out, w);
  Apply(P, p, base);
  ExpectNear(out, FVector(float(base[0]), float(base[1]), float(base[2])), 1e-6);
  EXPECT_NEAR(w, base[3], 1e-6);
  float x, y, w2;
  // TransformXY leaves out z but must give exactly the same x, y and w.
  P.TransformXY(p, x, y, w2);
  EXPECT_EQ(x, out.x);
  EXPECT_EQ(y, out.y);
  EXPECT_EQ(w2, w);

  ViewMat V = FromTransform(RandomTransform(rng));
  Apply(P * V, p, got);
  Apply(P, V * p, base);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], base[i], 1e-4);

  ProjMat Q;
  Q.Perspective(45, 1, 1, 10, 1);
  Q.Translate(0.5f, 0, -1);
  ProjMat PQ = P * Q;
  double q[4];
  Apply(Q, p, q);
  Apply(PQ, p, got);
  for (int i = 0; i < 4; ++i) {
    // The row product is written out because Apply assumes w = 1, whereas the point coming out of
    // Q has its own w in q[3].
    double e = double(P(i, 0)) * q[0] + double(P(i, 1)) * q[1] + double(P(i, 2)) * q[2] +
               double(P(i, 3)) * q[3];
    EXPECT_NEAR(got[i], e, 1e-4);
  }
}

// The flags tell whether the cached product and inverse belong to the current matrices; the
// setters clear them instead of computing anything. Code that reads a cached matrix has to look at
// its flag first.
TEST(ProjViewMat, FlagsFollowTheSetters) {
  ProjViewMat pv;
  EXPECT_EQ(pv.projViewValid, 1);
  EXPECT_EQ(pv.viewInverseValid, 1);
  ProjMat P;
  P.Perspective(45, 1, 1, 10, 1);
  ViewMat V;
  V(0, 3) = 5;
  ViewMat inv = V.Inverted(true);
  // With the inverse passed in, only the product becomes stale. The view shifts x by 5, so the
  // inverse holds -5.
  pv.SetMatrices(P, V, inv);
  EXPECT_EQ(pv.projViewValid, 0);
  EXPECT_EQ(pv.viewInverseValid, 1);
  EXPECT_EQ(pv.viewInverse(0, 3), -5.0f);
  ViewMat W;
  W(1, 3) = 2;
  pv.SetMatrices(P, W);
  EXPECT_EQ(pv.projViewValid, 0);
  EXPECT_EQ(pv.viewInverseValid, 0);
  EXPECT_EQ(pv.viewInverse(0, 3), -5.0f);  // left as it was, marked invalid
  EXPECT_EQ(pv.view(1, 3), 2.0f);
  EXPECT_EQ(pv.proj(3, 2), -1.0f);
  // For identity matrices the product and the inverse are identities too, so both flags can be set
  // at once.
  pv.Identity();
  EXPECT_EQ(pv.projViewValid, 1);
  EXPECT_EQ(pv.viewInverseValid, 1);
  ExpectMatNear(pv.viewInverse, ViewMat(), 0);
  ExpectMatNear(pv.proj, ProjMat(), 0);
  ExpectMatNear(pv.projView, ProjMat(), 0);
}

}  // namespace
