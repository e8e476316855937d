/*
 * Checks a seeded random generator against its defining recurrence, a published value and simple
 * statistics, then checks the process-wide functions built on the same sequence. The reference is
 * a fresh generator read with a single bulk call, and other ways of drawing must reproduce it
 * exactly. Tests of the process-wide source set a seed before drawing, since its position is
 * shared by all callers, and their fixture resets it afterwards.
 */
#include <orv/core/random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using orv::KnuthRandom;

// One GetMany call on a new generator, so the result depends on the seed and the count alone.
std::vector<double> Stream(int seed, int n) {
  KnuthRandom r(seed);
  std::vector<double> v(static_cast<size_t>(n));
  r.GetMany(v.data(), n);
  return v;
}

// Puts the process-wide source back to a fresh process's state afterwards.
class RandomSourceTest : public testing::Test {
 protected:
  // GoogleTest runs this after a failed assertion too, so a failing test can't leave its seed
  // behind.
  void TearDown() override { orv::SetRandomSeed(0); }
};

TEST(KnuthRandomTest, TheOutputIsOneLaggedFibonacciStream) {
  // Every value is the sum mod 1 of the values 100 and 37 places before it, across refills and
  // block boundaries. The values are multiples of 2^-52 in [0, 1), so the sum is exact.
  for (int seed : {0, 1, 310952, 0x3fffffff}) {
    SCOPED_TRACE(seed);
    // 2345 is 11 times the 200-value buffer plus 145, so the stream crosses several refills and
    // ends inside a block.
    std::vector<double> x = Stream(seed, 2345);
    for (size_t j = 100; j < x.size(); ++j) {
      // The sum is below 2, so floor gives 0 or 1: 0.75 + 0.5 = 1.25 becomes 0.25.
      double const s = x[j - 100] + x[j - 37];
      ASSERT_EQ(x[j], s - std::floor(s)) << "at " << j;
    }
    for (double v : x) {
      ASSERT_GE(v, 0.0);
      ASSERT_LT(v, 1.0);
      // Scaling by a power of two is exact, so the result is whole just when v is a multiple of
      // 2^-52.
      double const scaled = std::ldexp(v, 52);
      ASSERT_EQ(scaled, std::floor(scaled)) << "not a multiple of 2^-52";
    }
  }
}

TEST(KnuthRandomTest, PublishedCheckValue) {
  // The procedure's own check: start with seed 310952, draw 2009 blocks of 1009 values; the
  // generator's next value (ran_u[0]) is then 0.2745262630...
  KnuthRandom r(310952);
  std::vector<double> block(1009);
  for (int m = 0; m < 2009; ++m) r.GetMany(block.data(), 1009);
  double next = 0;
  r.GetMany(&next, 1);
  // The published figure has ten decimals, hence a tolerance instead of equality.
  EXPECT_NEAR(next, 0.2745262630, 1e-10);
}

TEST(KnuthRandomTest, SeedsSelectSequencesByTheirLow30Bits) {
  EXPECT_EQ(Stream(7, 500), Stream(7, 500));
  EXPECT_NE(Stream(0, 100), Stream(1, 100));
  // The mask turns -5 into 2^30 - 5. Likewise -1 becomes 0x3fffffff, not 1, so the sign isn't
  // merely dropped.
  EXPECT_EQ(Stream(-5, 300), Stream(-5 & 0x3fffffff, 300));
  EXPECT_EQ(Stream((1 << 30) + 3, 300), Stream(3, 300));
  EXPECT_NE(Stream(-1, 100), Stream(1, 100));
}

TEST(KnuthRandomTest, GetManyServesBufferThenBlocksThenRemainder) {
  // Long enough for the largest split: 201 + 600 + 1 = 802 values.
  std::vector<double> ref = Stream(9, 1000);
  // Any split of the draws gives the same stream.
  for (int first : {0, 1, 10, 199, 200, 201}) {
    for (int second : {0, 1, 190, 200, 450, 600}) {
      SCOPED_TRACE(testing::Message() << first << " then " << second);
      KnuthRandom r(9);
      std::vector<double> got(size_t(first + second + 1));
      r.GetMany(got.data(), first);
      r.GetMany(got.data() + first, second);
      // One more draw shows that the position is right after both calls, including calls for zero
      // values.
      r.GetMany(got.data() + first + second, 1);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin()));
      // Counts of zero or less must leave the pointer untouched, so null is allowed.
      r.GetMany(nullptr, 0);
      r.GetMany(nullptr, -3);
    }
  }
  KnuthRandom r(9);
  double tmp[10];
  r.GetMany(tmp, 10);
  EXPECT_EQ(r.used, 10);
  std::vector<double> big(450);
  r.GetMany(big.data(), 450);  // 190 buffered, 200 straight, 60 from a refilled buffer
  EXPECT_EQ(r.used, 60);
  // 10 + 450 values are consumed, so the next unread buffer entry is number 460 of the stream.
  EXPECT_EQ(r.buffer[60], ref[460]);
}

TEST(KnuthRandomTest, ValuesAreSpreadOverTheUnitInterval) {
  std::vector<double> x = Stream(12345, 100000);
  double sum = 0;
  int buckets[10] = {};
  for (double v : x) {
    sum += v;
    // v is below 1, which keeps the index at 9 or less.
    ++buckets[int(v * 10)];
  }
  EXPECT_NEAR(sum / double(x.size()), 0.5, 0.01);
  // The standard deviation of a bucket is about 95, so 500 leaves more than five of them; the
  // fixed seed makes the outcome repeatable.
  for (int b : buckets) EXPECT_NEAR(b, 10000, 500);
}

TEST_F(RandomSourceTest, ProcessWideSourceFollowsTheSeededStream) {
  orv::SetRandomSeed(0);
  std::vector<double> ref = Stream(0, 1000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(orv::RandomNumber(), ref[size_t(i)]);
  std::vector<double> many(450);
  orv::NRandomNumbers(many.data(), 450);
  EXPECT_TRUE(std::equal(many.begin(), many.end(), ref.begin() + 10));
  EXPECT_EQ(orv::RandomNumber(), ref[460]);  // the 61st value of the refilled buffer

  orv::SetRandomSeed(42);
  std::vector<double> ref42 = Stream(42, 3);
  // Reseeding discards the values still buffered from seed 0.
  EXPECT_EQ(orv::RandomNumber(), ref42[0]);
  orv::NRandomNumbers(many.data(), 2);
  EXPECT_EQ(many[0], ref42[1]);
  EXPECT_EQ(many[1], ref42[2]);
  orv::NRandomNumbers(many.data(), 0);
}

TEST_F(RandomSourceTest, ConcurrentCallersShareOneSequence) {
  orv::SetRandomSeed(3);
  int const kThreads = 4, kDraws = 2000;
  std::vector<std::vector<double>> got(kThreads);
  std::vector<std::thread> threads;
  // Each thread appends to its own vector, so the test itself needs no lock.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kDraws; ++i) {
        // A pair counts as two draws through the extra increment below, so each thread takes
        // exactly 2000 values.
        if (i % 3 == 0) {
          double two[2];
          orv::NRandomNumbers(two, 2);
          got[size_t(t)].push_back(two[0]);
          got[size_t(t)].push_back(two[1]);
          ++i;
        } else {
          got[size_t(t)].push_back(orv::RandomNumber());
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::vector<double> all;
  for (auto const& g : got) all.insert(all.end(), g.begin(), g.end());
  std::vector<double> ref = Stream(3, int(all.size()));
  // How the threads interleave is unpredictable, so both sides are sorted; a value lost or handed
  // out twice would still break the equality.
  std::sort(all.begin(), all.end());
  std::sort(ref.begin(), ref.end());
  EXPECT_EQ(all, ref);
}

}  // namespace
