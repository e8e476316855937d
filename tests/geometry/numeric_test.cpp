/*
 * Checks scalar helpers that must give a defined result for zero, NaN, infinite and out-of-range
 * input. The rounding, conversion and clamping tests walk tables of input and expected output,
 * with SCOPED_TRACE naming the input that failed. The tests share no state beyond two constants,
 * so they can run in any order.
 */
#include <orv/geometry/numeric.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(Numeric, GuardsKeepTheSignAndNeverGiveZero) {
  EXPECT_EQ(orv::GuardF(0.0f), FLT_MIN);
  EXPECT_EQ(orv::GuardF(-0.0f), -FLT_MIN);
  EXPECT_EQ(orv::GuardF(2.0f), 2.0f);
  EXPECT_EQ(orv::GuardF(-3.5f), -3.5f);
  EXPECT_EQ(orv::GuardD(0.0), DBL_MIN);
  EXPECT_EQ(orv::GuardD(-0.0), -DBL_MIN);
  // The guard shifts a double by DBL_MIN, which still shows at 1e-300; beside 2.0f a shift of
  // FLT_MIN is lost in rounding.
  EXPECT_EQ(orv::GuardD(1e-300), 1e-300 + DBL_MIN);
  EXPECT_EQ(1.0 / orv::GuardD(0.0), 1.0 / DBL_MIN);  // finite
  EXPECT_TRUE(std::isfinite(1.0f / orv::GuardF(0.0f)));
}

TEST(Numeric, UnitScaleLeavesZeroFinite) {
  // The argument is a squared length: 1/sqrt(4) = 0.5, and towards a squared length of 9 the
  // factor is sqrt(9/4) = 1.5.
  EXPECT_EQ(orv::UnitScale(4.0), 0.5);
  EXPECT_EQ(orv::UnitScale(4.0, 9.0), 1.5);
  EXPECT_TRUE(std::isfinite(orv::UnitScale(0.0)));
  EXPECT_EQ(0.0 * orv::UnitScale(0.0), 0.0);
}

// At 2^52 + 1 doubles are 1 apart, so rounding by adding 0.5 would give 2^52 + 2. EXPECT_EQ treats
// -0.0 and 0.0 as equal, so the sign of a zero result is left open.
TEST(Numeric, RoundHalfEvenTable) {
  struct Case {
    double in, out;
  } cases[] = {{2.5, 2.0},
               {-1.5, -2.0},
               {3.5, 4.0},
               {0.6, 1.0},
               {0.4, 0.0},
               {-0.5, 0.0},
               {0.5, 0.0},
               {1.5, 2.0},
               {-2.5, -2.0},
               {511.5, 512.0},
               {512.5, 512.0},
               {-0.49999999999999994, 0.0},
               {4503599627370497.0, 4503599627370497.0},
               {1e300, 1e300},
               {2.4999999999999996, 2.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(orv::RoundHalfEven(c.in), c.out);
  }
  EXPECT_TRUE(std::isnan(orv::RoundHalfEven(kNaN)));
  EXPECT_EQ(orv::RoundHalfEven(kInf), kInf);
  EXPECT_EQ(orv::RoundHalfEven(-kInf), -kInf);
}

TEST(Numeric, SaturatingConversionsAreDefinedEverywhere) {
  struct Case {
    double in;
    int trunc, round;
  } cases[] = {{0.0, 0, 0},
               {2.5, 2, 2},
               {-2.5, -2, -2},
               {-2.7, -2, -3},
               {2147483646.6, 2147483646, 2147483647},
               {2147483647.0, INT_MAX, INT_MAX},
               {1e30, INT_MAX, INT_MAX},
               {-2147483648.0, INT_MIN, INT_MIN},
               {-2147483648.6, INT_MIN, INT_MIN},
               {-1e30, INT_MIN, INT_MIN},
               {kInf, INT_MAX, INT_MAX},
               {-kInf, INT_MIN, INT_MIN},
               {kNaN, 0, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(orv::SaturateToInt(c.in), c.trunc);
    EXPECT_EQ(orv::RoundToInt(c.in), c.round);
  }
}

TEST(Numeric, Clamp01BothWidths) {
  struct Case {
    double in, out;
  } cases[] = {{-1.0, 0.0}, {0.0, 0.0},  {0.25, 0.25}, {1.0, 1.0},
               {7.0, 1.0},  {kInf, 1.0}, {-kInf, 0.0}, {kNaN, 0.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(orv::Clamp01(c.in), c.out);
    EXPECT_EQ(orv::Clamp01(float(c.in)), float(c.out));
  }
}

}  // namespace
