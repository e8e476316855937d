#include <orv/geometry/minimize.h>

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using orv::DPoint;
using orv::DVector;
using orv::minimum_private::Minimizable;
using orv::minimum_private::Minimum;
using orv::minimum_private::Minimum2;
using orv::minimum_private::Minimum3;
using orv::minimum_private::Minimum3Grad;
using orv::test::ScopedLogCapture;

// A one-dimensional objective that records where it was evaluated.
struct Recorder {
  double (*fn)(double);
  std::vector<double> at;
  double operator()(double t) {
    at.push_back(t);
    return fn(t);
  }
};

double ShiftedSquare(double t) { return (t - 0.25) * (t - 0.25); }
double ShiftedSquarePlusOne(double t) { return (t - 0.25) * (t - 0.25) + 1.0; }
double Identity(double t) { return t; }
double Negated(double t) { return -t; }

TEST(Minimum, OneDimensionalCases) {
  struct Case {
    char const* name;
    double (*fn)(double);
    double value, x, h;
    char const* log;
  };
  Case const cases[] = {
      // Samples at 0 and 0.5 tie; the later wins; the parabola through 0, 0.5, 1 hits 0.25
      // exactly, where the value is exactly 0: returned at once, h untouched.
      {"exact zero", ShiftedSquare, 0.0, 0.25, 1.0, ""},
      // Two parabolic steps land on 0.25; the second step has length 0.
      {"plus one", ShiftedSquarePlusOne, 1.0, 0.25, 0.0, ""},
      {"left edge", Identity, -1.0, -1.0, 1.0, "minimum at left edge\r\n"},
      {"right edge", Negated, -1.0, 1.0, 1.0, "minimum at right edge\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    double x = 0.0, h = 1.0;
    Recorder f{c.fn, {}};
    double const v = Minimum(f, 5, x, h, 1e-6, 10);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(log.Text(), c.log);
  }
}

TEST(Minimum, SampleCounts) {
  {
    SCOPED_TRACE("n = 3: one evaluation at x");
    Recorder f{ShiftedSquare, {}};
    double x = 2.0, h = 1.0;
    EXPECT_EQ(Minimum(f, 3, x, h, 1e-6, 10), ShiftedSquare(2.0));
    EXPECT_EQ(f.at, std::vector<double>{2.0});
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(h, 1.0);
  }
  {
    SCOPED_TRACE("n = 4 becomes 5: five grid samples, then one parabolic step");
    Recorder f{ShiftedSquare, {}};
    double x = 0.0, h = 1.0;
    EXPECT_EQ(Minimum(f, 4, x, h, 1e-6, 10), 0.0);
    EXPECT_EQ(f.at, (std::vector<double>{-1.0, 1.0, -0.5, 0.0, 0.5, 0.25}));
  }
}

TEST(Minimum, EdgeFollowingEndsWithoutPositiveTolerance) {
  // No grid step is below a tolerance of 0 (or NaN): the search must still end once the
  // interval cannot shrink any more, at the edge.
  // Toward the upper end the samples collapse onto the end itself, whose value then wins every
  // tie: without that stop the grid would repeat forever.
  for (double tol : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(tol);
    double x = 0.0, h = 1.0;
    EXPECT_EQ(Minimum([](double t) { return t; }, 5, x, h, tol, 10), -1.0);
    EXPECT_EQ(x, -1.0);
    ScopedLogCapture log;
    x = 0.0, h = 1.0;
    EXPECT_EQ(Minimum([](double t) { return -t; }, 5, x, h, tol, 10), -1.0);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(log.Text(), "minimum at right edge\r\n");
  }
}

TEST(Minimum, ParabolicBudgetAndNegativeBudget) {
  // A cusp never lets the parabola meet the tolerance; the budget bounds the steps.
  for (int maxIter : {0, 3, -5}) {
    SCOPED_TRACE(maxIter);
    int calls = 0;
    auto cusp = [&calls](double t) {
      ++calls;
      return std::sqrt(std::fabs(t - 0.3)) + 1.0;
    };
    double x = 0.0, h = 1.0;
    double const v = Minimum(cusp, 5, x, h, 1e-12, maxIter);
    int const steps = maxIter > 0 ? maxIter + 1 : 1;
    EXPECT_EQ(calls, 5 + steps);
    EXPECT_EQ(v, std::sqrt(std::fabs(x - 0.3)) + 1.0);  // the value belongs to the final x
  }
}

TEST(Minimum, NoUsableSampleLeavesXAlone) {
  double x = 0.5, h = 1.0;
  double const v =
      Minimum([](double) { return std::numeric_limits<double>::quiet_NaN(); }, 5, x, h, 1e-6, 5);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(h, 1.0);
}

// The client objective through member functions, as the minimisers were designed to be used.
struct Bowl : Minimizable {
  DVector centre{1, 2, 3};
  int gradCalls = 0;
  double F(DVector const& p) { return (p - centre).Sqr(); }
  DVector Grad(DVector const& p) {
    ++gradCalls;
    return (p - centre) * 2.0;
  }
};

TEST(Minimum3, QuadraticBowlStopsBelowTinyValueWithoutWarning) {
  ScopedLogCapture log;
  Bowl bowl;
  DVector x(0, 0, 0);
  double h = 4.0;
  double const v = Minimum3(bowl, &Bowl::F, 9, x, h, 1e-9, 50);
  EXPECT_LT(v, 1e-16);
  EXPECT_NEAR(x.x, 1.0, 1e-7);
  EXPECT_NEAR(x.y, 2.0, 1e-7);
  EXPECT_NEAR(x.z, 3.0, 1e-7);
  EXPECT_EQ(h, 4.0);  // only read
  EXPECT_EQ(log.Text(), "");
}

TEST(Minimum3, MemberPointerOfMinimizable) {
  // The classic form: the member function cast to a member of Minimizable.
  Bowl bowl;
  auto f = static_cast<double (Minimizable::*)(DVector const&)>(&Bowl::F);
  Minimizable& obj = bowl;
  DVector x(0, 0, 0);
  double h = 4.0;
  EXPECT_LT(Minimum3(obj, f, 9, x, h, 1e-9, 50), 1e-16);
  EXPECT_NEAR((x - bowl.centre).Length(), 0.0, 1e-7);
}

TEST(Minimum3, RotatedAnisotropicBowl) {
  // A bowl whose axes are not the coordinate axes: needs the turning direction set.
  auto f = [](DVector const& p) {
    double const u = p.x + p.y - 3.0, w = p.x - p.y + 1.0, z = p.z - 0.5;
    return u * u + 10.0 * w * w + 100.0 * z * z;
  };
  DVector x(5, -4, 2);
  double h = 2.0;
  ScopedLogCapture log;
  double const v = Minimum3(f, 9, x, h, 1e-10, 200);
  EXPECT_LT(v, 1e-12);
  EXPECT_NEAR(x.x, 1.0, 1e-5);
  EXPECT_NEAR(x.y, 2.0, 1e-5);
  EXPECT_NEAR(x.z, 0.5, 1e-5);
  EXPECT_EQ(log.Text().find("NO CONVERGENCE"), std::string::npos);
}

TEST(Minimum2, Rosenbrock) {
  struct Rosenbrock {
    double F(DPoint const& p) const {
      double const a = 1.0 - p.x, b = p.y - p.x * p.x;
      return a * a + 100.0 * b * b;
    }
  } rb;
  ScopedLogCapture log;
  DPoint x(-1.2, 1.0);
  double h = 1.0;
  double const v = Minimum2(rb, &Rosenbrock::F, 11, x, h, 1e-12, 2000);
  EXPECT_LT(v, 1e-10);
  EXPECT_NEAR(x.x, 1.0, 1e-4);
  EXPECT_NEAR(x.y, 1.0, 1e-4);
}

// g(x) + y^2 where g is a parabola with a spike at its vertex: the second line search (along x)
// ends on the spike, above the best value.
double Spiked(double t) {
  double const q = 2.0 * t * t - 0.5 * t + 0.2;
  return std::fabs(t - 0.125) < 0.01 ? q + 10.0 : q;
}

TEST(Minimum2, LineSearchAboveBestIsRejected) {
  ScopedLogCapture log;
  DPoint x(0, 0);
  double h = 1.0;
  double const v =
      Minimum2([](DPoint const& p) { return Spiked(p.x) + p.y * p.y; }, 5, x, h, 0.2, 10);
  EXPECT_EQ(log.Text(), "minimum increased!!!\r\n");
  EXPECT_EQ(x, DPoint(0, 0));
  EXPECT_NEAR(v, Spiked(0.125), 1e-12);  // the last value computed, not the best
}

TEST(Minimum3, LineSearchAboveBestIsRejected) {
  ScopedLogCapture log;
  DVector x(0, 0, 0);
  double h = 1.0;
  Minimum3([](DVector const& p) { return Spiked(p.x) + p.y * p.y + p.z * p.z; }, 5, x, h, 0.2, 10);
  EXPECT_EQ(log.Text(), "minimum increased!!!\r\n");
  EXPECT_EQ(x, DVector(0, 0, 0));
}

TEST(DirectionSets, NoIterationBudget) {
  ScopedLogCapture log;
  DPoint p(1, 1);
  DVector q(1, 1, 1);
  double h = 1.0;
  EXPECT_EQ(Minimum2([](DPoint const& a) { return a.Sqr(); }, 5, p, h, 1e-6, 0), 2.0);
  EXPECT_EQ(Minimum3([](DVector const& a) { return a.Sqr(); }, 5, q, h, 1e-6, 0), 3.0);
  EXPECT_EQ(Minimum3Grad([](DVector const& a) { return a.Sqr(); },
                         [](DVector const& a) { return a * 2.0; }, 5, q, h, 1e-6, 0),
            3.0);
  EXPECT_EQ(log.Entries(), std::vector<std::string>(3, "WARNING: NO CONVERGENCE!\r\n"));
  EXPECT_EQ(p, DPoint(1, 1));
  EXPECT_EQ(q, DVector(1, 1, 1));
}

TEST(DirectionSets, ZeroMoveWithZeroTolerance) {
  // From the minimum of a symmetric bowl every line search returns t = 0, so the move is exactly
  // 0; with tol = 0 that is no stop, and the direction set must not become 0/0.
  ScopedLogCapture log;
  auto bowl3 = [](DVector const& p) { return p.Sqr() + 1.0; };
  auto bowl2 = [](DPoint const& p) { return p.Sqr() + 1.0; };
  DVector x(0, 0, 0);
  DPoint y(0, 0);
  double h = 1.0;
  EXPECT_EQ(Minimum3(bowl3, 5, x, h, 0.0, 3), 1.0);
  EXPECT_EQ(Minimum2(bowl2, 5, y, h, 0.0, 3), 1.0);
  EXPECT_EQ(x, DVector(0, 0, 0));
  EXPECT_EQ(y, DPoint(0, 0));
  EXPECT_EQ(log.Entries(), std::vector<std::string>(2, "WARNING: NO CONVERGENCE!\r\n"));
}

TEST(Minimum3Grad, ZeroGradientReturnsAtOnce) {
  Bowl bowl;
  int fCalls = 0;
  DVector x = bowl.centre;
  double h = 1.0;
  double const v = Minimum3Grad(
      [&](DVector const& p) {
        ++fCalls;
        return bowl.F(p);
      },
      [&](DVector const& p) { return bowl.Grad(p); }, 9, x, h, 1e-9, 50);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(fCalls, 1);
  EXPECT_EQ(bowl.gradCalls, 1);
  EXPECT_EQ(x, bowl.centre);
}

TEST(Minimum3Grad, QuadraticBowls) {
  struct Case {
    char const* name;
    double offset;  // added to the objective: negative values converge too
  };
  for (Case c : {Case{"positive", 0.0}, Case{"negative", -5.0}}) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    DVector const m(1, -2, 3);
    auto f = [&](DVector const& p) {
      DVector const d = p - m;
      return d.x * d.x + 10.0 * d.y * d.y + 0.5 * d.z * d.z + c.offset;
    };
    auto g = [&](DVector const& p) {
      DVector const d = p - m;
      return DVector(2.0 * d.x, 20.0 * d.y, d.z);
    };
    // The line half-width h / |g| is fixed in the parameter of the conjugate direction, whose
    // length follows the gradient: h must span the distance to the minimum in units of the
    // first gradient's length (|g| = 40 here, the flattest curvature 1).
    DVector x(0, 0, 0);
    double h = 50.0;
    double const v = Minimum3Grad(f, g, 9, x, h, 1e-10, 100);
    EXPECT_NEAR(v, c.offset, 1e-6);
    EXPECT_NEAR((x - m).Length(), 0.0, 1e-3);
    // Near the minimum a flat line may end at an edge; it must converge all the same.
    EXPECT_EQ(log.Text().find("NO CONVERGENCE"), std::string::npos) << log.Text();
  }
}

TEST(Minimum3Grad, MemberFunctions) {
  Bowl bowl;
  DVector x(0, 0, 0);
  double h = 10.0;
  double const v = Minimum3Grad(bowl, &Bowl::F, &Bowl::Grad, 9, x, h, 1e-10, 100);
  EXPECT_NEAR(v, 0.0, 1e-8);
  EXPECT_NEAR((x - bowl.centre).Length(), 0.0, 1e-4);
}

}  // namespace
