/*
 * Pins down the arithmetic, rounding and text forms of the small geometry value types and of the
 * free functions that work on them. Expected values are worked out by hand, and compared exactly
 * where the rounding itself is the point, with a tolerance where sines or roots come in. The text
 * tests write through cstring and the standard streams and read back through the stream
 * extractors, so writer and reader have to agree. The random generator keeps its state between
 * tests, so the test that seeds it seeds it again at the end.
 */
#include <orv/core/random.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/color.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/vector.h>

#include "support/text.h"
#include "support/comma_locale.h"
#include "support/float_midpoints.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

using orv::DPoint;
using orv::DVector;
using orv::FPoint;
using orv::FVector;
using orv::IPoint;
using orv::IVector;
using orv::test::CText;

// NaN compares unequal even to itself, so results that should be NaN are tested with isnan or
// through their text, not with EXPECT_EQ.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();

TEST(FVector, ProductsAreTakenInDouble) {
  // x v.y = 1 + 2^-19 + 2^-40 is lost in float (ulp 2^-23) but exact in double.
  const float e = 1.0f + 0x1p-20f;
  // The z of the cross product is e * e - (1 + 2^-19). The two terms agree except for the 2^-40,
  // so it survives only if both products and the difference are formed in double.
  FVector a(e, 1.0f, 0.0f), b(1.0f + 0x1p-19f, e, 0.0f);
  EXPECT_EQ(a.Cross(b).z, 0x1p-40f);
  EXPECT_EQ(e * e - (1.0f + 0x1p-19f), 0.0f);  // what float arithmetic would give
  // The sum needs 41 significant bits and a float has 24, so the return type has to be double as
  // well as the arithmetic.
  EXPECT_EQ(a.Dot(FVector(e, 0.0f, 0.0f)), 1.0 + 0x1p-19 + 0x1p-40);
  EXPECT_EQ(FVector(e, 0.0f, 0.0f).Sqr(), 1.0 + 0x1p-19 + 0x1p-40);
  EXPECT_EQ(FPoint(e, 1.0f).Cross(FPoint(1.0f + 0x1p-19f, e)), 0x1p-40);
  EXPECT_EQ(FVector(e, 0, 0).DistSqr(FVector(0, 0, 0)), 1.0 + 0x1p-19 + 0x1p-40);
}

TEST(FVector, CrossFollowsTheRightHandRule) {
  FVector x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  EXPECT_EQ(x.Cross(y), z);
  EXPECT_EQ(y.Cross(z), x);
  EXPECT_EQ(z.Cross(x), y);
  EXPECT_EQ(DVector(1, 0, 0).Cross(DVector(0, 1, 0)), DVector(0, 0, 1));
  // Perp is a quarter turn counterclockwise, (x, y) to (-y, x); the opposite turn would give (3,
  // -2).
  EXPECT_EQ(DPoint(2, 3).Perp(), DPoint(-3, 2));
}

// The optional argument is the square of the wanted length: 4.0 gives length 2 and 9.0 gives
// length 3. A zero vector has no direction and comes back as zero, not as NaN.
TEST(FVector, NormalizedKeepsZeroAndScalesToSqrtR) {
  EXPECT_EQ(FVector(0, 0, 0).Normalized(), FVector(0, 0, 0));
  EXPECT_EQ(FVector(3, 4, 0).Normalized(), FVector(0.6f, 0.8f, 0.0f));
  EXPECT_NEAR(FVector(3, 4, 0).Normalized(4.0).Length(), 2.0, 1e-7);
  DVector d(0, 0, 0);
  d.Normalize();
  EXPECT_EQ(d, DVector(0, 0, 0));
  DVector e(0, 3, 4);
  // The length is 5 and its reciprocal 0.2. In double 3 * 0.2 is 0.6000000000000001, while 3 / 5
  // would give 0.6, so the last digit shows a multiplication by the reciprocal.
  EXPECT_EQ(e.Normalized(), DVector(0, 0.6000000000000001, 0.8));
  e.Normalize(9.0);
  EXPECT_NEAR(e.Length(), 3.0, 1e-15);
}

TEST(DVector, DivisionIsByTheUnguardedReciprocal) {
  DVector v(1, -2, 3);
  EXPECT_EQ(v / 4.0, DVector(0.25, -0.5, 0.75));
  // No component is zero here, because zero over zero would be NaN and fail the isinf checks.
  DVector w = v / 0.0;
  EXPECT_TRUE(std::isinf(w.x) && std::isinf(w.y) && std::isinf(w.z));
  v /= 2.0;
  EXPECT_EQ(v, DVector(0.5, -1, 1.5));
  EXPECT_EQ(-v + v * 2.0 - v, DVector(0, 0, 0));
}

// Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4, and both -0.5 and 0.5 give 0.
// Values outside the int range stop at INT_MAX or INT_MIN, and NaN becomes 0, where a plain cast
// would be undefined behaviour.
TEST(IPoint, FromFPointRoundsHalfToEven) {
  struct Case {
    FPoint in;
    IPoint out;
  } cases[] = {{{2.5f, -1.5f}, {2, -2}},
               {{0.4f, 0.6f}, {0, 1}},
               {{3.5f, -2.5f}, {4, -2}},
               {{-0.5f, 0.5f}, {0, 0}},
               {{1e20f, -1e20f}, {INT_MAX, INT_MIN}},
               {{kNaNf, kInff}, {0, INT_MAX}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y);
    EXPECT_EQ(IPoint(c.in), c.out);
  }
}

// Draws six numbers, rewinds the generator and rebuilds two vectors from them. This fixes both the
// number of draws per vector and their order x, y, z, so seeded sequences stay reproducible.
TEST(RandFVector, ThreeDrawsInOrderScaledToUnitLength) {
  orv::SetRandomSeed(31);
  double d[6];
  orv::NRandomNumbers(d, 6);
  orv::SetRandomSeed(31);
  for (int k = 0; k < 2; ++k) {
    double x = d[3 * k] - 0.5, y = d[3 * k + 1] - 0.5, z = d[3 * k + 2] - 0.5;
    // DBL_MIN keeps the divisor above zero when all three draws are exactly 0.5. Next to a sum of
    // ordinary size it is far too small to change the result.
    double s = std::sqrt(1.0 / (x * x + y * y + z * z + DBL_MIN));
    FVector v = orv::RandFVector();
    EXPECT_EQ(v, FVector(float(x * s), float(y * s), float(z * s)));
    EXPECT_NEAR(v.Length(), 1.0, 1e-7);
  }
  // The seed outlives the test, so it is set anew instead of leaving later code in the middle of
  // the sequence of seed 31.
  orv::SetRandomSeed(0);
}

TEST(IVector, SetAndIndex) {
  IVector v(0, 0, 0);
  v.Set(7, 3, 9);
  EXPECT_EQ(v, IVector(7, 3, 9));
  EXPECT_EQ(v[0] + v[1] + v[2], 19);
  // Writing through the index must reach the named member, so operator[] has to return a
  // reference.
  v[2] = 1;
  EXPECT_EQ(v.c, 1);
}

// The sphere is projected from its south pole onto the plane that touches the north pole. The
// north pole maps to the origin and the equator to the circle of radius 2, so (1, 0, 0) gives (2,
// 0).
TEST(Stereographic, PolesAndRoundTrip) {
  EXPECT_EQ(orv::FromSphere(FVector(0, 0, 1)), FPoint(0, 0));
  EXPECT_EQ(orv::FromSphere(FVector(1, 0, 0)), FPoint(2, 0));
  EXPECT_EQ(orv::ToSphere(FPoint(0, 0)), FVector(0, 0, 1));
  EXPECT_EQ(orv::ToSphere(FPoint(2, 0)), FVector(1, 0, 0));
  EXPECT_EQ(orv::ToSphere(FPoint(0, -2)), FVector(0, -1, 0));
  // The south pole has no image: 0 / 0.
  FPoint s = orv::FromSphere(FVector(0, 0, -1));
  EXPECT_TRUE(std::isnan(s.x) && std::isnan(s.y));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) {
    // The order in which the three arguments are evaluated is unspecified, so compilers may assign
    // the draws to x, y and z differently. The round trip must hold for whichever vector results.
    FVector v = FVector(u(rng), u(rng), u(rng)).Normalized();
    // Towards the south pole the divisor 1 + z goes to zero and the image runs off to infinity, so
    // rounding errors there could exceed the tolerance.
    if (v.z < -0.9f) continue;
    FVector back = orv::ToSphere(orv::FromSphere(v));
    EXPECT_NEAR(back.x, v.x, 1e-6);
    EXPECT_NEAR(back.y, v.y, 1e-6);
    EXPECT_NEAR(back.z, v.z, 1e-6);
  }
}

// The first parameter is the turn around z, starting at +y and going towards +x; the second runs
// from the south pole at 0 to the north pole at 1. For (0.125, 0.25) both angles are 45 degrees,
// so x and y are 0.7071 * 0.7071 = 0.5 and z is -0.7071. At a pole the turn has no effect, as the
// row with 0.3 shows.
TEST(Spherize, MapsTheSquareOntoTheSphere) {
  struct Case {
    double u, v;
    FVector out;
  } cases[] = {{0.0, 0.0, {0, 0, -1}},
               {0.3, 0.0, {0, 0, -1}},
               {0.0, 0.5, {0, 1, 0}},
               {0.25, 0.5, {1, 0, 0}},
               {0.5, 0.5, {0, -1, 0}},
               {0.0, 1.0, {0, 0, 1}},
               {0.125, 0.25, {0.5f, 0.5f, -0.70710678f}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.u << "," << c.v);
    double uv[2] = {c.u, c.v};
    FVector out;
    orv::Spherize(uv, out);
    EXPECT_NEAR(out.x, c.out.x, 1e-7);
    EXPECT_NEAR(out.y, c.out.y, 1e-7);
    EXPECT_NEAR(out.z, c.out.z, 1e-7);
  }
}

TEST(Rotate, AboutEachAxisRightHanded) {
  // The float nearest to pi / 2 is slightly too large, so its cosine is about -4e-8 and not zero;
  // hence the tolerance below.
  const float q = 1.5707964f;
  struct Case {
    FVector in;
    int axis;
    float angle;
    FVector out;
  } cases[] = {{{1, 0, 0}, 2, q, {0, 1, 0}},   {{0, 1, 0}, 0, q, {0, 0, 1}},
               {{0, 0, 1}, 1, q, {1, 0, 0}},   {{1, 2, 3}, 0, 0.0f, {1, 2, 3}},
               {{1, 2, 3}, 2, -q, {2, -1, 3}}, {{1, 2, 3}, 1, 2 * q, {-1, 2, -3}}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.axis);
    float v[3] = {c.in.x, c.in.y, c.in.z};
    orv::Rotate(v, c.axis, c.angle);
    EXPECT_NEAR(v[0], c.out.x, 1e-6);
    EXPECT_NEAR(v[1], c.out.y, 1e-6);
    EXPECT_NEAR(v[2], c.out.z, 1e-6);
  }
}

TEST(Rotate, AxisOutOfRangeLeavesTheVector) {
  // The vector has only three elements, so the axis must be checked before it is used as an index.
  // The values cover both sides just outside the range and far beyond it.
  for (int axis : {-1, 3, 1000, INT_MIN}) {
    float v[3] = {1, 2, 3};
    orv::Rotate(v, axis, 1.0f);
    EXPECT_EQ(FVector(v[0], v[1], v[2]), FVector(1, 2, 3)) << axis;
  }
}

// The result is not simply the nearest power of two: 70 goes up to 128 although 64 is closer,
// while 1100, about 7 per cent above 1024, goes down. Zero and negative sizes give 1, and INT_MAX
// gives 2^30 because 2^31 does not fit an int.
TEST(AdjustToPow2, Table) {
  struct Case {
    int in, out;
  } cases[] = {{0, 1},
               {1, 1},
               {2, 2},
               {3, 4},
               {64, 64},
               {70, 128},
               {100, 128},
               {101, 128},
               {105, 128},
               {110, 128},
               {1100, 1024},
               {2200, 2048},
               {-7, 1},
               {1073741824, 1073741824},
               {INT_MAX, 1073741824}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    // The other coordinate is already a power of two and must stay as it is, which shows that each
    // axis is adjusted on its own.
    EXPECT_EQ(orv::AdjustToPow2(IPoint(c.in, 1)), IPoint(c.out, 1));
    EXPECT_EQ(orv::AdjustToPow2(IPoint(2, c.in)), IPoint(2, c.out));
  }
  EXPECT_EQ(orv::AdjustToPow2(IPoint(100, 101)), IPoint(128, 128));
}

// Zero centres the rectangle on pos, a negative align puts its left edge there and a positive one
// its right edge, so 7 acts like 1. Half the width is truncated towards zero: width 5 at 10 starts
// at 10 - 2 = 8, and the reversed width -5 starts at 10 + 2 = 12.
TEST(PositionRect, AlignmentTable) {
  struct Case {
    int left, right, pos, align, newLeft, newRight;
  } cases[] = {{0, 5, 10, 0, 8, 13}, {0, 5, 10, -1, 10, 15},  {0, 5, 10, 1, 5, 10},
               {3, 7, 0, 0, -2, 2},  {0, 5, -10, 0, -12, -7}, {5, 0, 10, 0, 12, 7},
               {2, 2, 4, 0, 4, 4},   {0, 6, 9, 7, 3, 9}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << " " << c.right << " " << c.align);
    // The 100 and 200 are the edges of the other axis, which the call must not move. The second
    // rectangle runs the same table with the axes swapped.
    orv::IUpsideRect r{c.left, 100, c.right, 200};
    orv::PositionRectX(r, c.pos, c.align);
    EXPECT_EQ(r, (orv::IUpsideRect{c.newLeft, 100, c.newRight, 200}));
    orv::IUpsideRect v{100, c.left, 200, c.right};
    orv::PositionRectY(v, c.pos, c.align);
    EXPECT_EQ(v, (orv::IUpsideRect{100, c.newLeft, 200, c.newRight}));
  }
}

TEST(TRect, FromPointsIsHalfOpen) {
  orv::TRect<int> r(IPoint(1, 2), IPoint(5, 9));
  EXPECT_EQ(r, orv::TRect<int>(1, 2, 5, 9));
  // The right and bottom edges lie outside the rectangle, so the width is 5 - 1 = 4 with nothing
  // added.
  EXPECT_EQ(r.Width(), 4);
  EXPECT_EQ(r.Height(), 7);
}

TEST(TVBBox, EmptyPointAndBoxRules) {
  orv::TVBBox<float> box;
  EXPECT_FALSE(box.IsValid());
  // The empty box is inverted on purpose: any ordinary coordinate is below FLT_MAX and above
  // -FLT_MAX, so the first point replaces both corners without a special case.
  EXPECT_EQ(box.min, FVector(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(box.max, FVector(-FLT_MAX, -FLT_MAX, -FLT_MAX));
  orv::TVBBox<float> empty = box;
  box.Extend(empty);
  EXPECT_FALSE(box.IsValid());
  box.Extend(FVector(1, 2, 3));
  EXPECT_TRUE(box.IsValid());
  EXPECT_EQ(box.min, FVector(1, 2, 3));
  EXPECT_EQ(box.max, FVector(1, 2, 3));
  box.Extend(FVector(-1, 5, 3));
  EXPECT_EQ(box.min, FVector(-1, 2, 3));
  EXPECT_EQ(box.max, FVector(1, 5, 3));
  orv::TVBBox<float> copy = box;
  copy.Extend(empty);  // an invalid box changes nothing
  EXPECT_EQ(copy.min, box.min);
  EXPECT_EQ(copy.max, box.max);
  empty.Extend(box);  // an empty box takes a valid one whole
  EXPECT_EQ(empty.min, box.min);
  EXPECT_EQ(empty.max, box.max);
  box.Extend(FVector(kNaNf, 0, 9));  // NaN components do not enter
  // Each component is handled on its own: y = 0 lowers min.y from 2, z = 9 raises max.z from 3,
  // and x keeps its bounds.
  EXPECT_EQ(box.min, FVector(-1, 0, 3));
  EXPECT_EQ(box.max, FVector(1, 5, 9));
  EXPECT_TRUE(box.IsValid());
  box.Reset();
  EXPECT_FALSE(box.IsValid());
  // One inverted axis is enough to make a box invalid, even when the other two are in order.
  orv::TVBBox<float> flat(FVector(0, 0, 0), FVector(1, 1, -0.5f));
  EXPECT_FALSE(flat.IsValid());
}

TEST(TPBBox, EmptyAndExtend) {
  orv::TPBBox<float> b;
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(b.minx, FLT_MAX);
  EXPECT_EQ(b.maxy, -FLT_MAX);
  b.Extend(FPoint(2, -1));
  EXPECT_TRUE(b.IsValid());
  b.Extend(FPoint(-3, 4));
  EXPECT_EQ(b.minx, -3.0f);
  EXPECT_EQ(b.miny, -1.0f);
  EXPECT_EQ(b.maxx, 2.0f);
  EXPECT_EQ(b.maxy, 4.0f);
  FPoint lo(5, 5), hi(5, 5);
  // SetMin and SetMax work per component and store into their first argument, so the result may
  // mix both points: min(5, 3) = 3 and min(5, 7) = 5.
  FPoint::SetMin(lo, FPoint(3, 7));
  FPoint::SetMax(hi, FPoint(3, 7));
  EXPECT_EQ(lo, FPoint(3, 5));
  EXPECT_EQ(hi, FPoint(5, 7));
}

TEST(FColor, IsAPlainRgbaValue) {
  orv::FColor c{0.1f, 0.2f, 0.3f, 1.0f};
  orv::FColor d = c;
  EXPECT_EQ(c, d);
  d.a = 0.5f;
  EXPECT_NE(c, d);
  // The size check rules out padding and hidden members, so a colour is exactly four consecutive
  // floats.
  EXPECT_EQ(sizeof(orv::FColor), 4 * sizeof(float));
}

// Numbers are written with six significant digits and no trailing zeros, as %g does. Text is
// therefore lossy for many values: 123456789 becomes 1.23457e+08.
TEST(ValueTypeText, CstringForms) {
  EXPECT_EQ(CText(FVector(1, 0.5f, -2)), "1 0.5 -2");
  EXPECT_EQ(CText(IVector(3, 4, 5)), "3 4 5");
  EXPECT_EQ(CText(IVector(-1, 0, INT_MIN)), "-1 0 -2147483648");
  EXPECT_EQ(CText(IPoint(640, -480)), "640 -480");
  EXPECT_EQ(CText(FPoint(0.1f, 1e20f)), "0.1 1e+20");
  EXPECT_EQ(CText(FVector(-0.0f, kInff, kNaNf)), "-0 inf nan");
  EXPECT_EQ(CText(DVector(0.1, 1.0 / 3.0, 1e-300)), "0.1 0.333333 1e-300");
  EXPECT_EQ(CText(DPoint(123456789.0, -2.5)), "1.23457e+08 -2.5");
  orv::cstring s("p=");
  s << FVector(1, 2, 3) << ';';
  EXPECT_EQ(std::string(s.GetChars()), "p=1 2 3;");
}

// Under a decimal comma the C functions printf and strtod would write 0,5 and stop reading 0.5 at
// the dot. Both directions are tested, as stored text must not depend on the user's locale.
TEST(ValueTypeText, CstringFormsIgnoreTheProcessLocale) {
  orv::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma";
  EXPECT_EQ(CText(FVector(1, 0.5f, -2)), "1 0.5 -2");
  EXPECT_EQ(CText(DPoint(0.25, 1.5)), "0.25 1.5");
  std::istringstream is("0.5 1.25 -2");
  FVector v;
  is >> v;
  EXPECT_FALSE(is.fail());
  EXPECT_EQ(v, FVector(0.5f, 1.25f, -2));
}

TEST(ValueTypeText, StreamWritersUseTheStreamsFormatting) {
  std::ostringstream os;
  os << FVector(1, 0.5f, -2) << '|' << IVector(3, 4, 5) << '|' << IPoint(1, 2) << '|'
     << FPoint(0.25f, 8) << '|' << DPoint(1e-3, 2);
  EXPECT_EQ(os.str(), "1 0.5 -2|3 4 5|1 2|0.25 8|0.001 2");
  std::ostringstream fixed;
  // The precision applies to each component and counts significant digits, since std::fixed is not
  // set: 1.23456 becomes 1.23.
  fixed.precision(3);
  fixed << DVector(1.23456, 2, 1.0 / 3.0);
  EXPECT_EQ(fixed.str(), "1.23 2 0.333");
}

// Besides the standard spellings in either case, the readers take the 1.#INF family that older
// Microsoft C runtimes print. A value too small for a double, such as 1e-400, reads as zero
// without failing.
TEST(ValueTypeText, StreamReadersAcceptTheNonFiniteForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const* text;
    double x, y, z;
  } cases[] = {{"inf -inf nan", inf, -inf, NAN},
               {"INF Infinity -NaN", inf, inf, NAN},
               {"1.#INF -1.#IND 1.#QNAN", inf, NAN, NAN},
               {"-1.#INF00 1.#SNAN 2.5e-3", -inf, NAN, 0.0025},
               {"+4 .5 -7.", 4, 0.5, -7},
               {"1e+20 -0 1e-400", 1e20, -0.0, 0.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream is(c.text);
    DVector v;
    is >> v;
    EXPECT_FALSE(is.fail());
    // Reaching the end proves that the whole token was consumed, including the zeros that pad
    // 1.#INF00.
    EXPECT_TRUE(is.eof());
    double want[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; ++k) {
      if (std::isnan(want[k])) {
        EXPECT_TRUE(std::isnan(v[k])) << k;
      } else {
        EXPECT_EQ(v[k], want[k]) << k;
        // -0.0 == 0.0 holds, so only the sign bit shows that the sign of a zero was kept.
        EXPECT_EQ(std::signbit(v[k]), std::signbit(want[k])) << k;
      }
    }
  }
  // What the library writes reads back.
  std::istringstream back(CText(FVector(-0.0f, kInff, kNaNf)) + " " + CText(FPoint(0.1f, 1e20f)));
  FVector w;
  FPoint p;
  back >> w >> p;
  ASSERT_FALSE(back.fail());
  EXPECT_TRUE(std::signbit(w.x) && std::isinf(w.y) && std::isnan(w.z));
  EXPECT_EQ(p, FPoint(0.1f, 1e20f));
}

// Floats are rounded once, from the text, as strtof reads them (a read through a double rounds
// twice and misses at the midpoints between floats).
TEST(ValueTypeText, FloatReadersRoundOnceFromTheText) {
  std::vector<orv::test::FloatText> const cases = orv::test::FloatMidpointTexts();
  for (orv::test::FloatText const& c : cases) {
    SCOPED_TRACE(c.text);
    // Builds two numbers from one text, first the magnitude with an explicit plus sign, then the
    // text itself: -1.5 would become "+1.5 -1.5".
    std::istringstream is("+" + (c.text[0] == '-' ? c.text.substr(1) : c.text) + " " + c.text);
    FPoint p;
    is >> p;
    ASSERT_FALSE(is.fail());
    EXPECT_TRUE(orv::test::SameFloat(p.x, std::fabs(c.value))) << p.x;
    EXPECT_TRUE(orv::test::SameFloat(p.y, c.value)) << p.y;
  }
}

TEST(ValueTypeText, StreamReadersRejectWhatIsNoNumber) {
  struct Case {
    char const* text;
  } cases[] = {{"1 2 x"},        {"1 2 1e"}, {"1 2 -"}, {"1 2 1.#XYZ"},
               {"1 2 infinite"}, {"1 2 ."},  {"1 2"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream is(c.text);
    // The nines show which components were stored: the first two are written before the third one
    // fails.
    FVector v(9, 9, 9);
    is >> v;
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
  }
  // Beyond the range: the largest value with its sign, and failbit, as the extractors do.
  std::istringstream big("1e39 -1e39");
  FPoint p;
  big >> p;
  EXPECT_TRUE(big.fail());
  EXPECT_EQ(p.x, FLT_MAX);
  std::istringstream dbig("-1e400");
  DPoint d;
  dbig >> d;
  EXPECT_TRUE(dbig.fail());
  EXPECT_EQ(d.x, -DBL_MAX);
  // The rest of a token stays in the stream, as with the standard extractors.
  std::istringstream tail("1 2 3abc");
  FVector t;
  tail >> t;
  EXPECT_FALSE(tail.fail());
  EXPECT_EQ(t.z, 3.0f);
  // Reading stops at the first character that cannot continue the number, and that character must
  // not be lost.
  EXPECT_EQ(tail.get(), 'a');
}

TEST(ValueTypeText, StreamReadersChainTheExtractors) {
  // Newlines, tabs and repeated blanks all separate numbers, so a value may be spread over several
  // lines.
  std::istringstream is("1 2.5\n-3\t 7 8 9  4 5 0.5 -1e2 6 7 8 0.25 1");
  FVector v;
  IVector iv;
  IPoint ip;
  FPoint fp;
  DVector dv;
  DPoint dp;
  is >> v >> iv >> ip >> fp >> dv >> dp;
  ASSERT_TRUE(is);
  EXPECT_EQ(v, FVector(1, 2.5f, -3));
  EXPECT_EQ(iv, IVector(7, 8, 9));
  EXPECT_EQ(ip, IPoint(4, 5));
  EXPECT_EQ(fp, FPoint(0.5f, -100));
  EXPECT_EQ(dv, DVector(6, 7, 8));
  EXPECT_EQ(dp, DPoint(0.25, 1));
  std::istringstream bad("1 x 3");
  FVector w(9, 9, 9);
  bad >> w;
  EXPECT_TRUE(bad.fail());
  EXPECT_EQ(w.x, 1.0f);
  std::istringstream shortIn("4 5");
  IVector t;
  shortIn >> t;
  EXPECT_TRUE(shortIn.fail());
}

}  // namespace
