/*
 * Checks dense matrix and vector routines: products, determinants, normals, integer powers,
 * inverses and eigenvector solvers. Expected values come from small cases worked by hand or from
 * identities, such as a matrix times its inverse giving the identity. For the eigen solvers,
 * RandomSymmetric builds a matrix whose eigenvalues are chosen in advance, and Residual then
 * measures how well a returned pair satisfies M v = lambda v. Results that are exact in floating
 * point are mostly compared exactly, and the rest get a tolerance suited to their size.
 */
#include <orv/geometry/matrix.h>
#include <orv/geometry/tensor.h>

#include "support/text.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using orv::Array2D;
using orv::aryptr;
using orv::TAry;
using orv::test::CText;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Fills the matrix row by row, so a literal list reads like the matrix on paper. The vector must
// hold at least n * n values, since nothing checks its length.
Array2D<double> Mat(int n, std::vector<double> const& v) {
  Array2D<double> m(n, n);
  for (int i = 0; i < n * n; ++i) m.data[i] = v[size_t(i)];
  return m;
}

TAry<double> Vec(std::vector<double> const& v) {
  TAry<double> a(int(v.size()), true);
  for (size_t i = 0; i < v.size(); ++i) a.data[i] = v[i];
  return a;
}

// A symmetric n x n matrix R^T diag(values) R for a random rotation R (Householder product).
Array2D<double> RandomSymmetric(std::mt19937& rng, std::vector<double> const& values) {
  int n = int(values.size());
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> h(static_cast<size_t>(n), 0.0);
  // Independent normal draws give h a direction with no preferred axis. Its length does not
  // matter, because the formula below divides by |h|^2.
  for (auto& x : h) x = g(rng);
  double hh = 0;
  for (double x : h) hh += x * x;
  // Q = I - 2 h h^T / |h|^2, orthogonal and symmetric.
  Array2D<double> m(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) {
        // The comparison i == k supplies the identity matrix as 0 or 1.
        double qik = (i == k) - 2 * h[size_t(i)] * h[size_t(k)] / hh;
        double qjk = (j == k) - 2 * h[size_t(j)] * h[size_t(k)] / hh;
        s += qik * values[size_t(k)] * qjk;
      }
      // The sum over k is entry (i, j) of Q diag(values) Q, so column k of Q is an eigenvector
      // with eigenvalue values[k].
      m(i, j) = s;
    }
  }
  // Rounding can make m(i, j) and m(j, i) differ in the last bit, because the factors are
  // multiplied in another order. Copying one triangle onto the other makes the matrix exactly
  // symmetric.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) m(i, j) = m(j, i);
  }
  return m;
}

// Returns the length of M v - lambda v, which is zero for an exact eigenpair. It is an absolute
// measure, so limits on it assume a v of about unit length. With lambda = 0 it is simply the
// length of M v.
double Residual(Array2D<double> const& m, aryptr<double> v, double lambda) {
  TAry<double> mv(m.dim1, true);
  orv::MDV(m, v, mv);
  double r = 0;
  for (int i = 0; i < m.dim1; ++i)
    r += (mv.data[i] - lambda * v.data[i]) * (mv.data[i] - lambda * v.data[i]);
  return std::sqrt(r);
}

TEST(Array2D, ShapeOwnershipAndCopies) {
  Array2D<double> a(3, 3);
  double* block = a.data;
  a.SetSize(3, 3);
  EXPECT_EQ(a.data, block);  // same shape: nothing happens
  a.SetSize(2, 2);
  EXPECT_TRUE(a.owns);
  EXPECT_EQ(a.dim1, 2);
  a(1, 0) = 7;
  // Storage is row by row: entry (1, 0) of a matrix with two columns is at 1 * 2 + 0 = 2.
  EXPECT_EQ(a.data[2], 7.0);
  Array2D<double> b = a;
  EXPECT_NE(b.data, a.data);
  EXPECT_EQ(b(1, 0), 7.0);
  double raw[4] = {1, 2, 3, 4};
  {
    // The view uses the caller's stack array directly, so its destructor must not release the
    // block; owns records that.
    Array2D<double> view(raw, 2, 2);
    EXPECT_FALSE(view.owns);
    EXPECT_EQ(view(1, 1), 4.0);
  }  // a view frees nothing
  EXPECT_EQ(raw[3], 4.0);
  orv::Array<double> d(3);
  d[2] = 1.5;
  orv::Array<double> e = d;
  EXPECT_EQ(e[2], 1.5);
  EXPECT_EQ(e.n, 3);
}

TEST(MatrixKernels, BoundsFollowTheSmallerCounts) {
  // 1 * 4 + 2 * 5 = 14; the unmatched 3 is ignored.
  EXPECT_EQ(orv::VDV(Vec({1, 2, 3}), Vec({4, 5})), 14.0);
  EXPECT_EQ(orv::VDV(Vec({}), Vec({4, 5})), 0.0);
  Array2D<double> m = Mat(3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  TAry<double> out = Vec({-1, -1});
  // Rows 0 and 1 give 1 - 3 and 4 - 6, both -2. The 99 has no matching column and must not be
  // used.
  orv::MDV(m, Vec({1, 0, -1, 99}), out);  // rows < out.count, columns < n
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(out.data[0], -2.0);
  EXPECT_EQ(out.data[1], -2.0);
  TAry<double> out3 = Vec({0, 0, 0});
  orv::MDV(m, Vec({1, 1}), out3);  // columns < v.count
  EXPECT_EQ(out3.data[2], 15.0);
  // Here the vector multiplies from the left, so the sums run down the columns: column 0 gives 1 -
  // 7 and column 2 gives 3 - 9.
  orv::VDM(m, Vec({1, 0, -1}), out3);
  EXPECT_EQ(out3.data[0], -6.0);
  EXPECT_EQ(out3.data[2], -6.0);
  TAry<double> vv;
  orv::VVTS(Vec({1, 2, 3}), 2.0, vv);
  EXPECT_EQ(vv.count, 3);
  EXPECT_EQ(vv.capacity, 3);  // grown to exactly that size
  EXPECT_EQ(vv.data[2], 6.0);
  orv::VVTS(vv, 0.5, vv);  // in place
  EXPECT_EQ(vv.data[1], 2.0);
  TAry<double> big(10, true);
  orv::VVTS(Vec({4}), -1.0, big);  // room enough: the count shrinks, the block stays
  EXPECT_EQ(big.count, 1);
  EXPECT_EQ(big.capacity, 10);
  EXPECT_EQ(big.data[0], -4.0);
  orv::VTS(vv, 3.0);
  EXPECT_EQ(vv.data[0], 3.0);
  TAry<double> sum = Vec({0, 0, 0, 0});
  // Computes a + 10 * b over the shorter count: element 2 is 1 + 10 * 3 = 31, and element 3 keeps
  // its old 0.
  orv::VPVTS(Vec({1, 1, 1}), Vec({1, 2, 3, 4}), 10.0, sum);
  EXPECT_EQ(sum.data[2], 31.0);
  EXPECT_EQ(sum.data[3], 0.0);
  EXPECT_EQ(orv::Trace(m), 15.0);
  EXPECT_EQ(orv::Trace(Array2D<double>()), 0.0);
}

TEST(MatrixKernels, NormalizeComparesTheSquaredLength) {
  TAry<double> a = Vec({3, 4});
  // The squared length is 9 + 16 = 25, which is below 30, so the vector is refused and left as it
  // was. Against a limit of 1 it passes and is divided by its length 5.
  EXPECT_FALSE(orv::Normalize(a, 30.0));
  EXPECT_EQ(a.data[0], 3.0);
  EXPECT_TRUE(orv::Normalize(a, 1.0));
  EXPECT_EQ(a.data[0], 0.6);
  EXPECT_EQ(a.data[1], 0.8);
  TAry<double> z = Vec({0, 0});
  EXPECT_FALSE(orv::Normalize(z, 1e-40));
}

TEST(MatrixKernels, ProjectRemovesTheDirection) {
  Array2D<double> m = Mat(3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
  orv::Project(m, Vec({1, 0, 0}));
  EXPECT_EQ(m(0, 0), 0.0);
  EXPECT_EQ(m(1, 1), 2.0);
  std::mt19937 rng(8);
  Array2D<double> s = RandomSymmetric(rng, {1, -2, 3, 5});
  // Four halves give a vector of length 1. After the projection it must lie in the null space, so
  // the residual for lambda = 0 has to vanish up to rounding.
  TAry<double> v = Vec({0.5, 0.5, 0.5, 0.5});
  orv::Project(s, v);
  EXPECT_LT(Residual(s, v, 0.0), 1e-14);
}

TEST(MatrixText, CountThenValues) {
  EXPECT_EQ(CText(Vec({1.5, 2})), "2 1.5 2\r\n");
  // An empty array prints only its count, with no space before the line end.
  EXPECT_EQ(CText(Vec({})), "0\r\n");
  EXPECT_EQ(CText(Vec({-0.0, 1e-20, kInf})), "3 -0 1e-20 inf\r\n");
}

TEST(Det, Table) {
  // A tolerance of 0 marks cases that must come out exact. The empty matrix is defined here to
  // have determinant 0. The last row has two separate 2 x 2 blocks, so its value is (4 - 6) * (40
  // - 42) = 4.
  struct Case {
    int n;
    std::vector<double> a;
    double det, tol;
  } cases[] = {
      {0, {}, 0, 0},
      {1, {5}, 5, 0},
      {2, {1, 2, 3, 4}, -2, 0},
      {3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 0},
      {3, {0, 0, 1, 0, 1, 0, 1, 0, 0}, -1, 0},     // a row and a column swap
      {3, {1, 2, 3, 1, 2, 3, 4, 5, 6}, 0, 1e-14},  // equal rows
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, -3, 1e-13},
      {3, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {3, {0, 0, 9, 0, 2, 0, 1, 0, 0}, -18, 0},  // largest element off the diagonal
      {4, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0}, -120, 0},
      {4, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8}, 4, 1e-13},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " det=" << c.det);
    EXPECT_NEAR(orv::Det(c.a.data(), c.n), c.det, c.tol);
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int i = 0; i < 100; ++i) {
    double a[9];
    for (double& x : a) x = u(rng);
    // Tensor computes the same determinant as a cross-check. Transposing a matrix does not change
    // its determinant, so the comparison holds whichever way the nine arguments are laid out.
    orv::Tensor t(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    EXPECT_NEAR(orv::Det(a, 3), t.Det(), 1e-13);
  }
}

TEST(Normal, Table) {
  // For an edge (dx, dy) in the plane the normal is (dy, -dx) scaled to length 1, so (3, 4) gives
  // (0.8, -0.6). The edge from INT_MIN to INT_MAX has differences of 2^32 - 1, which overflow int
  // and must be formed in a wider type.
  struct Case {
    int n;
    std::vector<std::vector<int>> pts;
    std::vector<double> normal;
  } cases[] = {
      {2, {{0, 0}, {2, 0}}, {0, -1}},
      {2, {{0, 0}, {0, 3}}, {1, 0}},
      {2, {{1, 1}, {4, 5}}, {0.8, -0.6}},
      {2, {{5, 5}, {2, 5}}, {0, 1}},
      {2, {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}, {std::sqrt(0.5), -std::sqrt(0.5)}},
      {2, {{3, 4}, {3, 4}}, {0, 0}},  // coincident
      {3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {3, {{1, 1, 1}, {1, 2, 1}, {2, 1, 1}}, {0, 0, -1}},
      {3, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 0, 0}},  // collinear
      {4, {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {0, 0, 0, -1}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n << " p1=" << c.pts[1][0]);
    std::vector<int const*> p;
    for (auto const& q : c.pts) p.push_back(q.data());
    // The output starts at 42, so coincident or collinear points must really write zeros instead
    // of leaving the buffer alone.
    std::vector<double> out(size_t(c.n), 42.0);
    orv::Normal(p.data(), out.data(), c.n);
    for (int k = 0; k < c.n; ++k) EXPECT_NEAR(out[size_t(k)], c.normal[size_t(k)], 1e-15) << k;
  }
}

TEST(IntPower, Table) {
  // An exponent of 0 gives 1 for every base, even NaN and infinity. INT_MIN is listed because its
  // negation does not fit in int. It is also even, so -1 raised to it is 1, while 2 raised to it
  // underflows to 0.
  struct Case {
    double x;
    int n;
    double r;
  } cases[] = {{2, -3, 0.125},
               {2, 0, 1},
               {kNaN, 0, 1},
               {0, 0, 1},
               {kInf, 0, 1},
               {7, 1, 7},
               {7, 2, 49},
               {3, 5, 243},
               {-2, 3, -8},
               {0.5, 10, 1.0 / 1024},
               {2, 31, 2147483648.0},
               {1, INT_MIN, 1},
               {2, INT_MIN, 0},
               {-1, INT_MIN, 1},
               {2, INT_MAX, kInf},
               {0.5, -1, 2},
               {4, -2, 0.0625}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "^" << c.n);
    EXPECT_EQ(orv::IntPower(c.x, c.n), c.r);
  }
}

TEST(Invert, DampedLdltAtEveryScale) {
  double d[4] = {2, 0, 0, 4};
  orv::Invert(d, 2);
  EXPECT_NEAR(d[0], 0.5, 1e-15);  // up to the damping
  EXPECT_NEAR(d[3], 0.25, 1e-15);
  EXPECT_EQ(d[1], 0.0);
  double zero[1] = {0};
  orv::Invert(zero, 1);
  EXPECT_EQ(zero[0], 0.0);
  double pivot0[4] = {0, 0, 0, 1};
  // The zero pivot is treated as having inverse 0 instead of being divided by, and the independent
  // second pivot is still inverted normally.
  orv::Invert(pivot0, 2);  // a zero pivot contributes 0
  EXPECT_EQ(pivot0[0], 0.0);
  EXPECT_NEAR(pivot0[3], 1.0, 1e-15);
  // The damping has to scale with the matrix: a fixed amount would swamp entries near 1e-150 and
  // mean nothing at 1e150.
  for (double scale : {1.0, 1e-8, 1e-6, 1e8, 1e-150, 1e150}) {
    SCOPED_TRACE(scale);
    const double a[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2};
    double inv[9];
    for (int i = 0; i < 9; ++i) inv[i] = a[i] * scale;
    // The junk value would spoil the product below if it were read. That product also uses the
    // upper half of the result, so Invert must fill both triangles.
    inv[1] = inv[2] = inv[5] = -77;  // the upper triangle is not read
    orv::Invert(inv, 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        // Multiplying a by inv first gives about 1 / scale, and the final factor brings each term
        // back near 1, so one tolerance serves all scales.
        for (int k = 0; k < 3; ++k) s += a[3 * i + k] * inv[3 * k + j] * scale;
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
      }
    }
  }
  double one[1] = {1e-8};
  orv::Invert(one, 1);
  EXPECT_NEAR(one[0], 1e8, 1e-6);
}

TEST(Invert, InvMatTakesTheShape) {
  Array2D<double> a = Mat(2, {2, 0, 0, 8});
  // Starts with the wrong shape on purpose: the output must be resized to 2 x 2, while the input
  // stays unchanged.
  Array2D<double> out(5, 5);
  orv::InvMat(a, out);
  EXPECT_EQ(out.dim1, 2);
  EXPECT_TRUE(out.owns);
  EXPECT_NEAR(out(0, 0), 0.5, 1e-14);
  EXPECT_NEAR(out(1, 1), 0.125, 1e-14);
  EXPECT_EQ(a(1, 1), 8.0);
}

TEST(Secular, DominantEigenvector) {
  Array2D<double> d = Mat(3, {1, 0, 0, 0, 5, 0, 0, 0, 2});
  TAry<double> v(3, true);
  double lambda = 0;
  ASSERT_TRUE(orv::Secular(d, v, &lambda));
  EXPECT_EQ(v.data[0], 0.0);
  EXPECT_EQ(v.data[1], 1.0);
  EXPECT_EQ(v.data[2], 0.0);
  EXPECT_EQ(lambda, 5.0);

  Array2D<double> zero = Mat(3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The zero matrix has no dominant direction, so the call reports failure. The eigenvalue pointer
  // is optional and may be null.
  EXPECT_FALSE(orv::Secular(zero, v, nullptr));
  TAry<double> none;
  EXPECT_FALSE(orv::Secular(d, none, nullptr));

  // Rank one, with the start axis partly in the null space: the 2-D step meets an exact
  // zero coupling and must keep the direction it has found.
  Array2D<double> ones = Mat(2, {1, 1, 1, 1});
  TAry<double> w(2, true);
  // The eigenvalues are 2 for the direction (1, 1) and 0 for (1, -1). The sign of an eigenvector
  // is arbitrary, so the checks compare magnitudes and then require both components to agree.
  ASSERT_TRUE(orv::Secular(ones, w, &lambda));
  EXPECT_NEAR(lambda, 2.0, 1e-14);
  EXPECT_NEAR(std::fabs(w.data[0]), std::sqrt(0.5), 1e-14);
  EXPECT_NEAR(w.data[0], w.data[1], 1e-14);

  // Dominant in magnitude: a negative eigenvalue wins.
  Array2D<double> neg = Mat(4, {-4, 0, 0, 0, 0, -4, 0, 0, 0, 0, 0, 0, 0, 0, 0, -8});
  TAry<double> q(4, true);
  ASSERT_TRUE(orv::Secular(neg, q, &lambda));
  EXPECT_EQ(lambda, -8.0);
  EXPECT_EQ(std::fabs(q.data[3]), 1.0);
}

TEST(Secular, RandomSpectra) {
  std::mt19937 rng(10);
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // The last value, 9 to 13, is well clear of the next largest, 2, so the dominant direction is
    // never in doubt.
    std::vector<double> values = {1.0, -0.5, 2.0, 0.25, 9.0 + i % 5};
    Array2D<double> m = RandomSymmetric(rng, values);
    TAry<double> v(5, true);
    double lambda;
    ASSERT_TRUE(orv::Secular(m, v, &lambda));
    EXPECT_NEAR(lambda, values[4], 1e-12);
    // An angle error of 1e-10 times a spread of at most 13.5 leaves a residual near 1e-9, hence
    // the looser limit here. The eigenvalue error grows with the square of the angle, so it can be
    // held to 1e-12 above.
    EXPECT_LT(Residual(m, v, lambda), 1e-8);  // the solve stops at an angle of 1e-10
  }
}

TEST(Jacobi, DiagonalNeedsNoRotation) {
  Array2D<double> m = Mat(3, {3, 0, 0, 0, -1, 0, 0, 0, 2});
  TAry<double> d;
  TAry<TAry<double>> vecs;
  orv::jacobi(m, d, vecs);
  ASSERT_EQ(d.count, 3);
  ASSERT_EQ(vecs.count, 3);
  // With no rotations the eigenvalues stay in diagonal order, 3, -1, 2; they are not sorted by
  // size.
  EXPECT_EQ(d.data[0], 3.0);
  EXPECT_EQ(d.data[1], -1.0);
  EXPECT_EQ(d.data[2], 2.0);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vecs.data[k].data[i], i == k ? 1.0 : 0.0);
  }
  orv::Array<double> cd;
  Array2D<double> cv;
  int nrot = -1;
  jacobi(m, cd, cv, nrot);
  EXPECT_EQ(nrot, 0);
  EXPECT_EQ(cd[1], -1.0);
  EXPECT_EQ(cv(2, 2), 1.0);
}

TEST(Jacobi, RandomSpectraBothForms) {
  std::mt19937 rng(11);
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    std::vector<double> values = {1.0, -3.0, 2.5, 0.0, 7.0, -0.125};
    Array2D<double> m = RandomSymmetric(rng, values);
    // The classic form below works in place on m, so the residuals and the unchanged check need a
    // separate copy.
    Array2D<double> keep = m;
    TAry<double> d;
    TAry<TAry<double>> vecs;
    orv::jacobi(m, d, vecs);
    ASSERT_EQ(vecs.count, 6);
    for (int k = 0; k < 6; ++k) EXPECT_LT(Residual(keep, vecs.data[k], d.data[k]), 1e-12);
    for (int j = 0; j < 36; ++j) EXPECT_EQ(m.data[j], keep.data[j]);  // M is only read
    std::vector<double> got(d.data, d.data + 6), want = values;
    // The solver promises no order for the eigenvalues, so both lists are sorted before they are
    // paired.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[size_t(k)], want[size_t(k)], 1e-12);

    orv::Array<double> cd;
    Array2D<double> cv;
    int nrot = 0;
    jacobi(m, cd, cv, nrot);  // the classic form, in place
    EXPECT_GT(nrot, 0);
    for (int k = 0; k < 6; ++k) {
      // Exact equality requires both forms to carry out the same arithmetic in the same order.
      // Column k of cv corresponds to vecs.data[k].
      EXPECT_EQ(cd[k], d.data[k]);
      for (int r = 0; r < 6; ++r) EXPECT_EQ(cv(r, k), vecs.data[k].data[r]);
    }
  }
}

TEST(Jacobi, TinyMatricesAreSolvedNotSkipped) {
  // The eigenvalues are 0 and 2e-17. A fixed cut-off such as 1e-15 on the off-diagonal entries
  // would take this matrix for diagonal and return 1e-17 twice.
  Array2D<double> m = Mat(2, {1e-17, 1e-17, 1e-17, 1e-17});
  TAry<double> d;
  TAry<TAry<double>> vecs;
  orv::jacobi(m, d, vecs);
  ASSERT_EQ(d.count, 2);
  double lo = std::min(d.data[0], d.data[1]), hi = std::max(d.data[0], d.data[1]);
  EXPECT_NEAR(lo, 0.0, 1e-32);
  EXPECT_NEAR(hi, 2e-17, 1e-32);
}

TEST(Jacobi, NonConvergenceIsLoggedAndWritesNoVectors) {
  // A NaN off the diagonal never becomes small enough to stop the sweeps, so the iteration limit
  // has to end the loop.
  Array2D<double> m = Mat(2, {1, kNaN, kNaN, 1});
  TAry<double> d;
  TAry<TAry<double>> vecs;
  {
    // The capture lasts only for this block, so the later calls run with no log client and must
    // cope with that.
    orv::test::ScopedLogCapture log;
    orv::jacobi(m, d, vecs);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0], "too many iterations 50\r\n");
  }
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(vecs.count, 0);
  orv::jacobi(m, d, vecs);  // no log client: nothing to write to
  TAry<double> v = Vec({9, 9});
  double lambda[2];
  // MainVector must pass on the failed solve and leave v unwritten.
  EXPECT_FALSE(orv::MainVector(m, v, lambda));
  EXPECT_EQ(v.data[0], 9.0);
}

TEST(MainVector, LargestPositiveEigenvalue) {
  Array2D<double> m = Mat(2, {2, 1, 1, 2});
  TAry<double> v;
  double lambda[2] = {0, 0};
  // The eigenvalues are 3 for (1, 1) and 1 for (1, -1). Both are returned through lambda, and the
  // checks below do not depend on their order.
  ASSERT_TRUE(orv::MainVector(m, v, lambda));
  ASSERT_EQ(v.count, 2);
  EXPECT_NEAR(std::fabs(v.data[0]), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(v.data[0], v.data[1], 1e-15);
  EXPECT_NEAR(std::max(lambda[0], lambda[1]), 3.0, 1e-15);
  EXPECT_NEAR(std::min(lambda[0], lambda[1]), 1.0, 1e-15);
  Array2D<double> negdef = Mat(2, {-2, 1, 1, -2});
  // The eigenvalues are -1 and -3. Unlike Secular, which picks by magnitude, this function needs a
  // positive one, so it fails here and also for the zero matrix.
  EXPECT_FALSE(orv::MainVector(negdef, v, nullptr));
  Array2D<double> zero = Mat(2, {0, 0, 0, 0});
  EXPECT_FALSE(orv::MainVector(zero, v, nullptr));
  Array2D<double> empty;
  EXPECT_FALSE(orv::MainVector(empty, v, nullptr));
}

}  // namespace
