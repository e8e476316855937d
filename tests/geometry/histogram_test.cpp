/*
 * Checks three kinds of summary over float samples: a mean with a spread, histograms with equal
 * counts or fixed widths, and a sorted form that gives a median and a trimmed range. Ary turns
 * vectors into the arrays the functions take, and Vec turns results back so that whole arrays can
 * be compared. The equal-count and sorted functions reorder the caller's data, so their tests
 * build fresh arrays for each call, while the fixed-width function leaves its input alone and one
 * array serves several blocks. Rejection tests preset outputs to marker values such as -1 and
 * expect them back.
 */
#include <orv/geometry/histogram.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "support/arrays.h"

namespace {

using orv::TAry;

using orv::test::Ary;
using orv::test::Vec;

// Already ascending, so it serves both as the source for shuffles and as the expected array after
// a sort.
std::vector<float> OneToTen() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }

TEST(MeanAndVariance, PlainAndWeighted) {
  float mean = 0, spread = 0;
  meanAndVariance(Ary<float>({1, 3}), mean, spread);
  EXPECT_EQ(mean, 2.0f);
  EXPECT_FLOAT_EQ(spread, 1.2533141f);  // sqrt(pi/2) times the mean absolute deviation 1

  // For a large normal sample the spread estimates the standard deviation.
  std::mt19937 rng(5);
  // The sequence from std::normal_distribution may differ between standard libraries even with a
  // fixed seed, so the checks need tolerances. The mean of 20000 draws has a standard error of 2 /
  // sqrt(20000), about 0.014, which leaves 0.05 roughly 3.5 times as wide.
  std::normal_distribution<float> normal(10.0f, 2.0f);
  std::vector<float> v(20000);
  for (float& x : v) x = normal(rng);
  meanAndVariance(Ary(v), mean, spread);
  EXPECT_NEAR(mean, 10.0f, 0.05f);
  EXPECT_NEAR(spread, 2.0f, 0.05f);

  // Weights 1 and 3 on 0 and 4: mean 3, mean absolute deviation (3 + 3) / 4.
  TAry<float> w = Ary<float>({1, 3});
  meanAndVariance(Ary<float>({0, 4}), w, mean, spread);
  EXPECT_EQ(mean, 3.0f);
  EXPECT_FLOAT_EQ(spread, 1.2533141f * 1.5f);
}

TEST(EqualCountHistogram, SpecSample) {
  TAry<float> data = Ary<float>({5, 1, 3, 3, 3, 2, 4, 6}), start, frac;
  float median = 0, max = 0, min = 0;
  ASSERT_TRUE(simpleHistogram(data, 4, start, frac, median, max, min));
  EXPECT_EQ(Vec(data), (std::vector<float>{1, 2, 3, 3, 3, 4, 5, 6}));  // sorted in place
  EXPECT_EQ(median, 3.0f);
  EXPECT_EQ(max, 6.0f);
  EXPECT_EQ(min, 1.0f);
  // Two samples per bin, except that the third 3 joins the bin that starts at 3.
  EXPECT_EQ(Vec(start), (std::vector<float>{1, 3, 4, 5}));
  // The counts are 2, 3, 1 and 2 of 8. The bin of threes takes its extra sample from the next bin,
  // which keeps only the 4, so the last bin still starts at sorted index 6. Eighths are exact in
  // float, which allows an exact comparison.
  EXPECT_EQ(Vec(frac), (std::vector<float>{0.25f, 0.375f, 0.125f, 0.25f}));
}

TEST(EqualCountHistogram, EveryBinGetsItsShare) {
  // Distinct values: bin k holds floor(m / nbins) or one more samples, the last bin included.
  for (int m : {10, 11, 50, 97}) {
    for (int nbins : {1, 2, 3, 7, 9}) {
      // The function needs more samples than bins and returns false otherwise, so such pairs would
      // fail the assertion below.
      if (m <= nbins) continue;
      SCOPED_TRACE(testing::Message() << "m " << m << " nbins " << nbins);
      std::vector<float> v;
      // 37 shares no factor with the sizes used, so this visits each of 0 to m - 1 once in
      // scrambled order: for m = 10 it begins 0, 7, 4, 1. A size that is a multiple of 37 would
      // make all values 0 and break the distinctness this test relies on.
      for (int i = 0; i < m; ++i) v.push_back(float((i * 37) % m));
      TAry<float> data = Ary(v), start, frac;
      float median, max, min;
      ASSERT_TRUE(simpleHistogram(data, nbins, start, frac, median, max, min));
      ASSERT_EQ(start.count, nbins);
      float total = 0;
      for (int k = 0; k < nbins; ++k) {
        // The bins report shares of the total, so multiplying by m and rounding recovers the whole
        // count despite float error.
        int const count = int(std::lround(frac.data[k] * m));
        EXPECT_GE(count, m / nbins) << "bin " << k;
        EXPECT_LE(count, m / nbins + 1) << "bin " << k;
        total += frac.data[k];
        if (k > 0) {
          EXPECT_GT(start.data[k], start.data[k - 1]);
        }
      }
      EXPECT_NEAR(total, 1.0f, 1e-5f);
      // The sorted values are 0 to m - 1. For m = 11 the middle one is 5; for m = 10 the median is
      // the mean of 4 and 5, which is 4.5.
      EXPECT_EQ(median, float(m / 2) - (m % 2 == 0 ? 0.5f : 0.0f));
    }
  }
}

TEST(EqualCountHistogram, EqualValuesAndEmptyBins) {
  TAry<float> data = Ary<float>({4, 4, 4, 4, 4}), start, frac;
  float median, max, min;
  ASSERT_TRUE(simpleHistogram(data, 2, start, frac, median, max, min));
  EXPECT_EQ(Vec(frac), (std::vector<float>{1.0f, 0.0f}));
  // The empty bin has a defined start: zero width at the top.
  EXPECT_EQ(Vec(start), (std::vector<float>{4, 4}));

  // Bins passed over inside the range start where the next bin starts.
  TAry<float> d2 = Ary<float>({1, 1, 1, 1, 1, 1, 2, 3}), s2, f2;
  // With 8 samples in 4 bins the nominal starts are sorted indices 0, 2, 4 and 6. The six ones
  // cover indices 0 to 5, so bins 1 and 2 are used up, and bin 3 holds the 2 and the 3: shares
  // 6/8, 0, 0 and 2/8.
  ASSERT_TRUE(simpleHistogram(d2, 4, s2, f2, median, max, min));
  EXPECT_EQ(Vec(s2), (std::vector<float>{1, 2, 2, 2}));
  EXPECT_EQ(Vec(f2), (std::vector<float>{0.75f, 0.0f, 0.0f, 0.25f}));
}

TEST(EqualCountHistogram, TooFewSamplesChangeNothing) {
  // Eight samples are too few even for 8 bins, since the count must be strictly greater. Zero and
  // negative bin counts are refused as well.
  for (int nbins : {8, 9, 0, -1}) {
    SCOPED_TRACE(nbins);
    std::vector<float> const v = {5, 1, 3, 3, 3, 2, 4, 6};
    TAry<float> data = Ary(v), start = Ary<float>({7}), frac = Ary<float>({8});
    float median = -1, max = -1, min = -1;
    EXPECT_FALSE(simpleHistogram(data, nbins, start, frac, median, max, min));
    // The original order survives, so the refusal has to come before the in-place sort.
    EXPECT_EQ(Vec(data), v);
    EXPECT_EQ(Vec(start), std::vector<float>{7});
    EXPECT_EQ(Vec(frac), std::vector<float>{8});
    EXPECT_EQ(median, -1.0f);
  }
}

TEST(FixedWidthHistogram, BinCountFollowsTrim) {
  struct Case {
    float f;
    int nbins;
  };
  // 2 / (1 - 0.9f) is 19.999995 in float and truncates to 19.
  for (Case c : {Case{0.0f, 2}, Case{0.5f, 4}, Case{0.75f, 8}, Case{0.9f, 19}}) {
    SCOPED_TRACE(c.f);
    std::vector<float> v;
    // This makes nbins + 1 values, the smallest number accepted for that many bins.
    for (int i = 0; i <= c.nbins; ++i) v.push_back(float(i));
    TAry<float> values = Ary(v), weights = Ary(std::vector<float>(v.size(), 1.0f)), top, frac;
    float median, hi, lo;
    ASSERT_TRUE(simpleHistogram(values, weights, c.f, top, frac, median, hi, lo));
    EXPECT_EQ(top.count, c.nbins);
    EXPECT_EQ(frac.count, c.nbins);
    // One sample fewer is not enough.
    values.SetSize(c.nbins);
    // Only the values were shortened. The weights still have nbins + 1 entries, so a shortage of
    // weights cannot be the reason for the refusal.
    EXPECT_FALSE(simpleHistogram(values, weights, c.f, top, frac, median, hi, lo));
  }
}

TEST(FixedWidthHistogram, MedianAndTrimmedRange) {
  std::vector<float> v;
  for (int i = 0; i < 10; ++i) v.push_back(float(i));
  TAry<float> values = Ary(v), top, frac;
  float median = -1, hi = -1, lo = -1;
  {
    SCOPED_TRACE("f = 0.5: 4 bins of width 2.25 holding 3, 2, 2, 3 values");
    // Only relative weight matters: three values of weight 2 out of a total of 20 give the same
    // 0.3 as three of ten.
    TAry<float> weights = Ary(std::vector<float>(10, 2.0f));
    ASSERT_TRUE(simpleHistogram(values, weights, 0.5f, top, frac, median, hi, lo));
    // These are upper edges, in steps of (9 - 0) / 4. The largest value, 9, lies on the last edge
    // and counts in the last bin instead of opening a fifth.
    EXPECT_EQ(Vec(top), (std::vector<float>{2.25f, 4.5f, 6.75f, 9.0f}));
    EXPECT_EQ(Vec(frac), (std::vector<float>{0.3f, 0.2f, 0.2f, 0.3f}));
    // The running share is exactly one half after bin 1: the median is the edge between the
    // halves, and trimming half from each side leaves that edge too.
    EXPECT_EQ(median, 4.5f);
    EXPECT_EQ(lo, 4.5f);
    EXPECT_EQ(hi, 4.5f);
    EXPECT_EQ(Vec(values), v);  // values and weights are not changed
    EXPECT_EQ(Vec(weights), std::vector<float>(10, 2.0f));
  }
  {
    SCOPED_TRACE("f = 0: weight piled on bin 0, whose centre is the median");
    TAry<float> weights = Ary<float>({5, 5, 5, 1, 1, 1, 1, 1, 1, 1});
    ASSERT_TRUE(simpleHistogram(values, weights, 0.0f, top, frac, median, hi, lo));
    EXPECT_EQ(Vec(top), (std::vector<float>{4.5f, 9.0f}));
    // Values 0 to 4 carry 17 of the total weight 22, so the running share passes one half inside
    // bin 0, which spans 0 to 4.5. With no trimming, the range below is the full 0 to 9.
    EXPECT_EQ(median, 2.25f);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 9.0f);
  }
  {
    SCOPED_TRACE("f = 0.25: a quarter of the weight in bin 0 is trimmed whole");
    TAry<float> weights = Ary<float>({1, 1, 1, 1, 1, 3, 3, 3, 3, 3});
    ASSERT_TRUE(simpleHistogram(values, weights, 0.25f, top, frac, median, hi, lo));
    EXPECT_EQ(Vec(frac), (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(median, 6.75f);
    // Bin 0 holds 5 of 20, exactly the share to trim, so the low end moves up to its upper edge.
    // At the other end, bin 1 holds 0.75, more than the quarter to trim, and stays whole, leaving
    // the high end at 9.
    EXPECT_EQ(lo, 4.5f);
    EXPECT_EQ(hi, 9.0f);
  }
}

TEST(FixedWidthHistogram, AllValuesEqual) {
  // Width 0: every value belongs to bin 0 (no undefined conversion of NaN).
  TAry<float> values = Ary(std::vector<float>(6, 3.5f));
  TAry<float> weights = Ary(std::vector<float>(6, 1.0f)), top, frac;
  float median = -1, hi = -1, lo = -1;
  ASSERT_TRUE(simpleHistogram(values, weights, 0.2f, top, frac, median, hi, lo));
  // 2 / (1 - 0.2) is 2.5, which truncates to two bins.
  ASSERT_EQ(frac.count, 2);
  EXPECT_EQ(Vec(frac), (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(median, 3.5f);
  EXPECT_EQ(lo, 3.5f);
  EXPECT_EQ(hi, 3.5f);
}

TEST(FixedWidthHistogram, RejectedInputLeavesOutputsAlone) {
  std::vector<float> v = {1, 2, 3, 4, 5};
  struct Case {
    char const* name;
    float f;
    std::vector<float> w;
  };
  // Five values are enough for the two bins that f = 0 asks for, so each row is refused for its
  // named reason. NaN needs its own row because it compares false with everything: a test of the
  // form f < 0 || f >= 1 would let it through.
  Case const cases[] = {
      {"f = 1", 1.0f, {1, 1, 1, 1, 1}},          {"f < 0", -0.1f, {1, 1, 1, 1, 1}},
      {"f NaN", std::nanf(""), {1, 1, 1, 1, 1}}, {"short weights", 0.0f, {1, 1, 1, 1}},
      {"zero weight", 0.0f, {0, 0, 0, 0, 0}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TAry<float> values = Ary(v), weights = Ary(c.w), top = Ary<float>({7}), frac;
    float median = -1, hi = -1, lo = -1;
    EXPECT_FALSE(simpleHistogram(values, weights, c.f, top, frac, median, hi, lo));
    EXPECT_EQ(Vec(top), std::vector<float>{7});
    EXPECT_EQ(frac.count, 0);
    EXPECT_EQ(median, -1.0f);
    EXPECT_EQ(hi, -1.0f);
    EXPECT_EQ(lo, -1.0f);
  }
}

TEST(SortedHistogram, Unweighted) {
  struct Case {
    float f;
    float lo, hi;
  };
  // Symmetric trimming: f = 0.1 of 10 values drops one at each end.
  for (Case c : {Case{0.0f, 1, 10}, Case{0.1f, 2, 9}, Case{0.25f, 3, 8}, Case{0.3f, 4, 7}}) {
    SCOPED_TRACE(c.f);
    std::vector<float> v = OneToTen();
    std::shuffle(v.begin(), v.end(), std::mt19937(1));
    TAry<float> values = Ary(v);
    float median = -1, hi = -1, lo = -1;
    ASSERT_TRUE(sortedHistogram(values, c.f, median, hi, lo));
    EXPECT_EQ(Vec(values), OneToTen());  // sorted in place
    EXPECT_EQ(median, 5.5f);
    // The number dropped at each end is rounded down: 0.25 of 10 is 2.5, so two values go and the
    // range is 3 to 8.
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
  }
  TAry<float> odd = Ary<float>({9, 1, 5});
  float median, hi, lo;
  ASSERT_TRUE(sortedHistogram(odd, 0.0f, median, hi, lo));
  // With an odd count the median is the middle sample itself, here 5 of 1, 5, 9.
  EXPECT_EQ(median, 5.0f);
}

TEST(SortedHistogram, UnweightedRejects) {
  for (float f : {1.0f, -0.5f, std::nanf("")}) {
    SCOPED_TRACE(f);
    std::vector<float> const v = {3, 1, 2};
    TAry<float> values = Ary(v);
    float median = -1, hi = -1, lo = -1;
    EXPECT_FALSE(sortedHistogram(values, f, median, hi, lo));
    // Unsorted input must come back in its old order, so f has to be checked before the sort.
    EXPECT_EQ(Vec(values), v);
    EXPECT_EQ(median, -1.0f);
  }
  TAry<float> empty;
  float median = -1, hi = -1, lo = -1;
  EXPECT_FALSE(sortedHistogram(empty, 0.0f, median, hi, lo));
  EXPECT_EQ(lo, -1.0f);
}

TEST(SortedHistogram, WeightedMedian) {
  struct Case {
    char const* name;
    std::vector<float> values, weights;
    float median;
  };
  Case const cases[] = {
      // Sorted (1, 2, 3) with weights (0.25, 0.5, 0.25): the median of this symmetric
      // distribution is 2.
      {"symmetric", {3, 1, 2}, {1, 1, 2}, 2.0f},
      // Exactly half the weight below: the mean of the two values around the middle.
      {"half split", {1, 2, 3, 4}, {1, 1, 1, 1}, 2.5f},
      {"one third each side", {1, 2, 3, 4}, {1, 1, 1, 3}, 3.5f},
      {"zero weight between", {1, 2, 3}, {1, 0, 1}, 2.0f},
      {"heavy top", {1, 2, 3}, {1, 1, 5}, 3.0f},
      {"single", {7}, {2}, 7.0f},
  };
  // In the row with a third on each side, the weights 1, 1, 1, 3 sum to 6 and the running share
  // reaches exactly one half at 3, so the median is the mean of 3 and 4. In the heavy top row only
  // 2/7 lies below 3, so 3 itself is the median.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TAry<float> values = Ary(c.values), weights = Ary(c.weights);
    float median = -1, hi = -1, lo = -1;
    ASSERT_TRUE(sortedHistogram(values, weights, 0.0f, median, hi, lo));
    EXPECT_EQ(median, c.median);
    std::vector<float> sorted = c.values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Vec(values), sorted);
    float total = 0;
    for (float w : Vec(weights)) total += w;
    EXPECT_NEAR(total, 1.0f, 1e-6f);  // the caller's weights are normalised
  }
  // The worked example's side effects: values sorted carrying their weights, which now sum to 1.
  TAry<float> values = Ary<float>({3, 1, 2}), weights = Ary<float>({1, 1, 2});
  float median, hi, lo;
  ASSERT_TRUE(sortedHistogram(values, weights, 0.0f, median, hi, lo));
  EXPECT_EQ(Vec(values), (std::vector<float>{1, 2, 3}));
  // The total is 4, so the shares are exact quarters. The weight 2 given with the value 2 must
  // move with it to the middle.
  EXPECT_EQ(Vec(weights), (std::vector<float>{0.25f, 0.5f, 0.25f}));
  EXPECT_EQ(lo, 1.0f);
  EXPECT_EQ(hi, 3.0f);
}

TEST(SortedHistogram, WeightedTrimMatchesUnweighted) {
  for (float f : {0.0f, 0.1f, 0.2f, 0.25f, 0.3f, 0.45f}) {
    SCOPED_TRACE(f);
    std::vector<float> v = OneToTen();
    std::shuffle(v.begin(), v.end(), std::mt19937(2));
    // Each call gets its own copy because both sort in place and the weighted one also rescales w.
    // The equal weights become 0.1 each, which float cannot hold exactly, yet running sums of them
    // must cut at the same samples as plain counting does.
    TAry<float> a = Ary(v), b = Ary(v), w = Ary(std::vector<float>(10, 3.0f));
    float m1, h1, l1, m2, h2, l2;
    ASSERT_TRUE(sortedHistogram(a, f, m1, h1, l1));
    ASSERT_TRUE(sortedHistogram(b, w, f, m2, h2, l2));
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(l1, l2);
    // Dropping k values at each end of 1 to 10 leaves k + 1 and 10 - k, whose sum is 11 for every
    // k.
    EXPECT_EQ(h1, 11.0f - l1);  // symmetric
  }
}

TEST(SortedHistogram, WeightedRejectsLeaveArraysAlone) {
  struct Case {
    char const* name;
    float f;
    std::vector<float> values, weights;
  };
  Case const cases[] = {
      {"f = 1", 1.0f, {3, 1, 2}, {1, 1, 1}},
      {"f < 0", -0.25f, {3, 1, 2}, {1, 1, 1}},
      {"empty", 0.0f, {}, {}},
      {"short weights", 0.0f, {3, 1, 2}, {1, 1}},
      {"zero total", 0.0f, {3, 1, 2}, {0, 0, 0}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    TAry<float> values = Ary(c.values), weights = Ary(c.weights);
    float median = -1, hi = -1, lo = -1;
    EXPECT_FALSE(sortedHistogram(values, weights, c.f, median, hi, lo));
    EXPECT_EQ(Vec(values), c.values);
    // The weights must not be rescaled either, so a zero total has to be found before anything is
    // divided by it.
    EXPECT_EQ(Vec(weights), c.weights);
    EXPECT_EQ(median, -1.0f);
    EXPECT_EQ(hi, -1.0f);
    EXPECT_EQ(lo, -1.0f);
  }
}

}  // namespace
