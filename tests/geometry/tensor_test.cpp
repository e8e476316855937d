/*
 * Checks the 3x3 double matrix Tensor: arithmetic, inverse, covariance, eigen solver and text
 * form. Elements lie row by row in m[0] to m[8]. Where inputs are small integers or powers of two
 * the results are compared exactly; elsewhere a tolerance is used. Eigen tests either pin exact
 * vectors, signs included, or pass the matrix to ExpectEigenSystem, which accepts whichever valid
 * frame the solver picks. Random inputs come from RandomRotation applied to a known spectrum, so
 * the expected eigenvalues are known beforehand.
 */
#include <orv/geometry/ort.h>
#include <orv/geometry/tensor.h>

#include "support/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using orv::DVector;
using orv::FVector;
using orv::Tensor;
using orv::test::CText;

Tensor Diag(double a, double b, double c) { return Tensor(a, 0, 0, 0, b, 0, 0, 0, c); }

// A random rotation matrix from a random unit quaternion.
Tensor RandomRotation(std::mt19937& rng) {
  // Four independent normal values, divided by their length, are spread evenly over the unit
  // quaternions, so no rotation axis is favoured.
  std::normal_distribution<double> n(0.0, 1.0);
  double x = n(rng), y = n(rng), z = n(rng), w = n(rng);
  double l = std::sqrt(x * x + y * y + z * z + w * w);
  orv::Ort r;
  r.SetFromQuaternion(x / l, y / l, z / l, w / l);
  return r;
}

// Scalar triple product of e[0], e[1], e[2]: +1 for a right-handed orthonormal frame, -1 for a
// left-handed one.
double Triple(DVector const* e) { return e[0].Cross(e[1]).Dot(e[2]); }

// Checks M e_k = lambda_k e_k, unit length, ascending order and a right-handed frame.
void ExpectEigenSystem(Tensor const& m, double tol) {
  DVector e[3], l;
  m.EigenSystem(e, &l);
  // The residual bound grows with the root of the sum of squared elements; the added 1e-300 keeps
  // it above zero for a zero matrix.
  double scale = std::sqrt(m.Sqr()) + 1e-300;
  EXPECT_LE(l.x, l.y);
  EXPECT_LE(l.y, l.z);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(e[k].Length(), 1.0, 1e-12);
    DVector r = m.Dot(e[k]) - e[k] * l[k];
    EXPECT_LE(r.Length(), tol * scale);
  }
  // For unit vectors a small tilt changes the triple product only by its square, so an error of
  // 1e-6 could pass here. The dot products below catch it at first order.
  EXPECT_NEAR(Triple(e), 1.0, 1e-12);
  EXPECT_NEAR(e[0].Dot(e[1]), 0.0, 1e-12);
  EXPECT_NEAR(e[1].Dot(e[2]), 0.0, 1e-12);
}

TEST(Tensor, AlgebraAndProducts) {
  Tensor a(1, 2, 3, 4, 5, 6, 7, 8, 10), b;
  b.Set(2.0);
  EXPECT_EQ(a + b, Tensor(3, 2, 3, 4, 7, 6, 7, 8, 12));
  EXPECT_EQ(a - b, Tensor(-1, 2, 3, 4, 3, 6, 7, 8, 8));
  EXPECT_EQ(-a * 2.0, Tensor(-2, -4, -6, -8, -10, -12, -14, -16, -20));
  EXPECT_EQ(a.Dot(b), a * 2.0);
  // Multiplying by this permutation on the right swaps columns 0 and 1; on the left it would swap
  // rows.
  EXPECT_EQ(a.Dot(Tensor(0, 1, 0, 1, 0, 0, 0, 0, 1)), Tensor(2, 1, 3, 5, 4, 6, 8, 7, 10));
  EXPECT_EQ(a.Transposed(), Tensor(1, 4, 7, 2, 5, 8, 3, 6, 10));
  Tensor t = a;
  t.Transpose();
  EXPECT_EQ(t, a.Transposed());
  EXPECT_EQ(a.Dot(DVector(1, 0, -1)), DVector(-2, -2, -3));
  // Tod puts the vector on the left, so it combines rows: row 0 minus row 2 is (1-7, 2-8, 3-10).
  EXPECT_EQ(a.Tod(DVector(1, 0, -1)), DVector(-6, -6, -7));
  EXPECT_EQ(a.Dot(FVector(1, 1, 1)), FVector(6, 15, 25));
  EXPECT_EQ(a.Det(), -3.0);
  EXPECT_EQ(a.Sqr(), 1 + 4 + 9 + 16 + 25 + 36 + 49 + 64 + 100.0);
  EXPECT_EQ(Tensor::Product(DVector(1, 2, 3), DVector(4, 5, 6)),
            Tensor(4, 5, 6, 8, 10, 12, 12, 15, 18));
  EXPECT_EQ(Tensor::Square(FVector(1, 2, 3)), Tensor(1, 2, 3, 2, 4, 6, 3, 6, 9));
  Tensor c = a;
  c += b;
  c -= a;
  c *= 3.0;
  EXPECT_EQ(c, Diag(6, 6, 6));
  EXPECT_EQ(a(2, 1), 8.0);
}

TEST(Tensor, DivisionIsGuarded) {
  Tensor a = Diag(1, -2, 4);
  EXPECT_EQ(a / 2.0, Diag(0.5, -1, 2));
  Tensor z = a / 0.0;
  // A zero divisor acts as DBL_MIN, 2^-1022. Element -2 then becomes -2^1023, which still fits a
  // double, while 4 would need 2^1024; hence m[4] is the one tested for being finite.
  EXPECT_EQ(z.m[0], 1.0 / DBL_MIN);
  EXPECT_TRUE(std::isfinite(z.m[4]));
  // The sign of a negative zero survives the replacement, so 1 turns into a large negative number.
  a /= -0.0;
  EXPECT_EQ(a.m[0], -1.0 / DBL_MIN);
}

TEST(Tensor, DualIsTheCrossProductMatrix) {
  DVector v(1, 2, 3), w(-4, 0.5, 7);
  // The operand order matters: the product is w x v, here (-12.5, 19, -8.5), and v x w would have
  // the opposite sign.
  EXPECT_EQ(Tensor::Dual(v).Dot(w), w.Cross(v));
  EXPECT_EQ(Tensor::Dual(v).DDual(), v);
  EXPECT_EQ(Tensor::Dual(FVector(1, 2, 3)).Dual(), FVector(1, 2, 3));
  Tensor sym(1, 2, 3, 2, 5, 6, 3, 6, 9);
  // Mirrored off-diagonal elements cancel, so a symmetric matrix has no dual vector.
  EXPECT_EQ(sym.DDual(), DVector(0, 0, 0));
}

TEST(Tensor, InverseWithSymmetricShortcut) {
  Tensor a(2, 1, 0, 1, 3, 1, 0, 1, 4);
  // The determinant is 18, so the inverse is rounded and the product is only a unit matrix within
  // IsUnit's tolerance.
  Tensor p = a.Dot(a.Inverse());
  EXPECT_TRUE(p.IsUnit());
  Tensor inv = a.Inverse();
  EXPECT_EQ(inv.m[3], inv.m[1]);  // mirrored, bit for bit
  EXPECT_EQ(inv.m[6], inv.m[2]);
  EXPECT_EQ(inv.m[7], inv.m[5]);
  Tensor g(1, 2, 3, 0, 1, 4, 5, 6, 0);
  // The determinant is 1, which makes the inverse all integers and allows exact comparison.
  EXPECT_EQ(g.Inverse(), Tensor(-24, 18, 5, 20, -15, -4, -5, 4, 1));
  DVector x = g.Inverse(DVector(1, 2, 3));
  EXPECT_EQ(g.Dot(x), DVector(1, 2, 3));
  EXPECT_EQ(g.Inverse(FVector(1, 2, 3)), FVector(27, -22, 6));
}

TEST(Tensor, SingularInverseGivesDblMax) {
  Tensor zero;
  zero.Set(0.0);
  EXPECT_EQ(zero.Inverse(), Diag(DBL_MAX, DBL_MAX, DBL_MAX));
  EXPECT_EQ(zero.Inverse(DVector(1, 2, 3)), DVector(DBL_MAX, DBL_MAX, DBL_MAX));
  FVector f = zero.Inverse(FVector(1, 2, 3));
  // DBL_MAX is beyond the range of float, so the FVector form reports infinity.
  EXPECT_TRUE(std::isinf(f.x) && std::isinf(f.y) && std::isinf(f.z));
  Tensor rank2(1, 2, 3, 2, 4, 6, 0, 0, 1);
  // Row 1 is twice row 0, so the determinant is exactly zero although the matrix is not.
  EXPECT_EQ(rank2.Inverse(), Diag(DBL_MAX, DBL_MAX, DBL_MAX));
}

TEST(Tensor, IsUnitTolerance) {
  Tensor t;
  EXPECT_TRUE(t.Set(1.0).IsUnit());
  t.m[5] = 2e-8;
  EXPECT_FALSE(t.IsUnit());
  t.m[5] = 5e-9;
  t.m[8] = 1.0 - 5e-9;
  EXPECT_TRUE(t.IsUnit());
  EXPECT_FALSE(t.Set(0.0).IsUnit());
}

TEST(Tensor, InertiaIsTheCovarianceAboutTheCentroid) {
  EXPECT_EQ(Tensor::Inertia(nullptr, 0), Diag(0, 0, 0));
  FVector two[2] = {FVector(0, 0, 0), FVector(2, 0, 0)};
  // The centroid is (1, 0, 0) and the squared offsets sum to 2; dividing by the count 2, not by n
  // - 1, gives 1.
  EXPECT_EQ(Tensor::Inertia(two, 2), Diag(1, 0, 0));
  orv::TAry<FVector> pts;
  pts.Add(FVector(1, 1, 1));
  pts.Add(FVector(-1, -1, 1));
  pts.Add(FVector(1, -1, 1));
  pts.Add(FVector(-1, 1, 1));
  EXPECT_EQ(Tensor::Inertia(pts), Diag(1, 1, 0));
}

TEST(TensorEigen, DiagonalCases) {
  struct Case {
    Tensor m;
    DVector values;
    DVector v0, v1, v2;
  } cases[] = {
      {Diag(5, 1, 3), {1, 3, 5}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {Diag(3, 1, 2), {1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {Diag(1, 2, 3), {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      // Odd index orders: the last axis is negated to keep the frame right-handed.
      {Diag(1, 1, 1), {1, 1, 1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {Diag(-2, -2, -2), {-2, -2, -2}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {Diag(1, 3, 2), {1, 2, 3}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {Diag(2, 1, 3), {1, 2, 3}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {Diag(0, 0, 0), {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      // Off-diagonal elements below max|d| 2^-52 count as zero.
      {Tensor(4, 1e-16, 0, 1e-16, 2, 0, 0, 0, 1), {1, 2, 4}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
  };
  // With equal eigenvalues many frames are valid, so the table also pins which axis order the
  // solver chooses.
  for (auto const& c : cases) {
    SCOPED_TRACE(CText(c.m));
    DVector e[3], l;
    c.m.EigenSystem(e, &l);
    EXPECT_EQ(l, c.values);
    EXPECT_EQ(e[0], c.v0);
    EXPECT_EQ(e[1], c.v1);
    EXPECT_EQ(e[2], c.v2);
    EXPECT_EQ(Triple(e), 1.0);
    EXPECT_EQ(c.m.DEigenValues(), c.values);
  }
}

TEST(TensorEigen, ClosedFormCase) {
  Tensor m(2, 1, 0, 1, 2, 0, 0, 0, 10);
  DVector e[3], l;
  m.EigenSystem(e, &l);
  EXPECT_NEAR(l.x, 1.0, 1e-13);
  EXPECT_NEAR(l.y, 3.0, 1e-13);
  EXPECT_NEAR(l.z, 10.0, 1e-13);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(e[2].x, 0.0, 1e-13);
  EXPECT_NEAR(e[2].z, 1.0, 1e-13);
  // An eigenvector's sign is free; these lines fix the one the solver returns. Negating both e[0]
  // and e[1] would still be right-handed but fails here.
  EXPECT_NEAR(e[1].x, -h, 1e-13);
  EXPECT_NEAR(e[1].y, -h, 1e-13);
  EXPECT_NEAR(e[0].x, -h, 1e-13);
  EXPECT_NEAR(e[0].y, h, 1e-13);
  // The lower triangle is not read.
  Tensor upper(2, 1, 0, 99, 2, 0, -5, 7, 10);
  DVector l2;
  upper.EigenSystem(e, &l2);
  EXPECT_EQ(l2, l);
}

TEST(TensorEigen, VectorAndValueAccessors) {
  Tensor m(4, 1, 0.5, 1, 3, 0.25, 0.5, 0.25, 1);
  DVector e[3], l;
  m.EigenSystem(e, &l);
  for (int k = 0; k < 3; ++k) {
    DVector lk;
    EXPECT_EQ(m.DEigenVector(k, &lk), e[k]);
    // The pointer receives all three eigenvalues, not just the k-th.
    EXPECT_EQ(lk, l);
    FVector fl;
    EXPECT_EQ(m.EigenVector(k, &fl), e[k].ToFVector());
    EXPECT_EQ(fl, l.ToFVector());
  }
  EXPECT_EQ(m.EigenValues(), l.ToFVector());
  // An index outside 0 to 2 yields a zero vector, and the eigenvalue pointer may be null.
  EXPECT_EQ(m.DEigenVector(3, nullptr), DVector(0, 0, 0));
  EXPECT_EQ(m.EigenVector(-1, nullptr), FVector(0, 0, 0));
  FVector fe[3];
  m.EigenSystem(fe, nullptr);
  EXPECT_EQ(fe[1], e[1].ToFVector());
}

TEST(TensorEigen, RandomSpectraAreRecoveredRightHanded) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    Tensor r = RandomRotation(rng);
    double a = u(rng), b = u(rng), c = u(rng);
    switch (i % 3) {
      case 1:  // a double eigenvalue
        b = a;
        break;
      case 2:  // a triple eigenvalue, up to rounding
        b = c = a;
        break;
      default:
        break;
    }
    // The rows of r are the eigenvectors of m, with a, b and c as their eigenvalues.
    Tensor m = r.Transposed().Dot(Diag(a, b, c)).Dot(r);
    // Rounding can leave the two triangles slightly different. The solver reads only the upper one
    // while the residual check uses all nine elements, so both must describe the same matrix.
    m.m[3] = m.m[1], m.m[6] = m.m[2], m.m[7] = m.m[5];  // exactly symmetric
    // The closed form loses half the digits of a repeated root (acos near +-1).
    double tol = i % 3 == 0 ? 1e-12 : 1e-6;
    ExpectEigenSystem(m, tol);
    DVector l = m.DEigenValues();
    double s[3] = {a, b, c};
    std::sort(s, s + 3);
    // The bound is absolute near zero and relative for large values; the expected values are
    // sorted because the solver returns them ascending.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(l[k], s[k], 10 * tol * (1 + std::fabs(s[k])));
  }
}

TEST(TensorEigen, ExactlyRepeatedEigenvalueStillGivesAFrame) {
  // diag(1, 1, 4) turned about z by a rotation with exact entries (3-4-5 triangle).
  Tensor r(0.6, -0.8, 0, 0.8, 0.6, 0, 0, 0, 1);
  Tensor m = r.Dot(Diag(1, 4, 4)).Dot(r.Transposed());
  // The entries are about 2.92, -1.44, 2.08 and 4, so the double eigenvalue 4 is hidden behind an
  // off-diagonal element.
  m.m[3] = m.m[1], m.m[6] = m.m[2], m.m[7] = m.m[5];
  ExpectEigenSystem(m, 1e-12);
  Tensor rank1(1, 1, 1, 1, 1, 1, 1, 1, 1);
  ExpectEigenSystem(rank1, 1e-12);
}

TEST(TensorEigen, ExtremeScalesNeitherOverflowNorUnderflow) {
  Tensor base(4, 1, 0.5, 1, 3, 0.25, 0.5, 0.25, 1);
  DVector e[3], l;
  base.EigenSystem(e, &l);
  // Squares of elements near 2^900 overflow and those near 2^-900 underflow, so a solver working
  // on the unscaled elements would fail.
  for (double s : {0x1p-900, 0x1p-300, 0x1p300, 0x1p900}) {
    SCOPED_TRACE(s);
    DVector es[3], ls;
    (base * s).EigenSystem(es, &ls);
    EXPECT_EQ(ls, l * s);  // a power-of-two scale changes no bit
    for (int k = 0; k < 3; ++k) EXPECT_EQ(es[k], e[k]);
  }
  // Off-diagonal only, so tiny that its square underflows.
  Tensor tiny(0, 1e-200, 0, 1e-200, 0, 0, 0, 0, 0);
  tiny.EigenSystem(e, &l);
  // Dividing by 1e-200 first makes the tolerance relative; compared directly, a result of 0 would
  // pass.
  EXPECT_NEAR(l.x / 1e-200, -1.0, 1e-12);
  EXPECT_NEAR(l.y, 0.0, 1e-210);
  EXPECT_NEAR(l.z / 1e-200, 1.0, 1e-12);
  EXPECT_NEAR(Triple(e), 1.0, 1e-12);
}

TEST(TensorText, CstringAndStreams) {
  Tensor id;
  id.Set(1.0);
  EXPECT_EQ(CText(id), "1 0 0\r\n0 1 0\r\n0 0 1");
  EXPECT_EQ(CText(Tensor(0.5, -2, 1e20, 0, 0, 0, 1.0 / 3.0, -0.0, 7)),
            "0.5 -2 1e+20\r\n0 0 0\r\n0.333333 -0 7");
  std::ostringstream os;
  // At precision 2 the stream itself would print 0.125 with two digits.
  os.precision(2);
  os << Tensor(0.125, 0, 0, 0, 1, 0, 0, 0, 1);
  EXPECT_EQ(os.str(), "0.125 0 0\r\n0 1 0\r\n0 0 1");  // the stream's precision plays no part
  // Rows may end in either line break when read, while writing uses \r\n.
  std::istringstream is("1 2 3\n4 5 6\r\n7 8 9.5");
  Tensor t;
  is >> t;
  ASSERT_TRUE(is);
  EXPECT_EQ(t, Tensor(1, 2, 3, 4, 5, 6, 7, 8, 9.5));
  // Three numbers out of nine must set the fail bit; what t then holds is not checked.
  std::istringstream shortIn("1 2 3");
  shortIn >> t;
  EXPECT_TRUE(shortIn.fail());
}

}  // namespace
