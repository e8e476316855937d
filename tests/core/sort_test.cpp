/*
 * Checks the sort templates against std::sort, hand-worked orders and guard elements, and the
 * byte-record permutation against its inverse. Most sort tests use a payload holding the original
 * position of each key, so after sorting, payload[i] tells which original key should now stand at
 * i. Ints, Iota and Shape build such inputs, and ExpectSortedWithPayload judges the outcome. The
 * generators have fixed seeds, so a failure repeats on the next run. A separate group of tests
 * counts comparisons, object lifetimes and failed allocations, where the sorted result alone would
 * not reveal a fault.
 */
#include <orv/core/sort.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/core/tary.h>

#include <support/counted.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using orv::TAry;

TAry<int> Ints(std::vector<int> const& v) {
  TAry<int> a;
  for (int x : v) a.Add(x);
  return a;
}

std::vector<int> Values(TAry<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

std::vector<int> Iota(int n) {
  std::vector<int> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

// Sorted in the key order, and every payload entry (the original position) still names its key.
void ExpectSortedWithPayload(std::vector<int> const& original, TAry<int> const& keys,
                             TAry<int> const& payload) {
  // A fatal assertion returns from this helper only, and the caller carries on. The two count
  // checks come first because the loops below index both arrays up to keys.count.
  ASSERT_EQ(keys.count, int(original.size()));
  ASSERT_EQ(payload.count, keys.count);
  for (int i = 1; i < keys.count; ++i) ASSERT_LE(keys[i - 1], keys[i]) << "at " << i;
  // With n entries, each in 0..n-1 and none repeated, the payload must be a full permutation, so
  // no position can have been lost.
  std::vector<bool> seen(original.size());
  for (int i = 0; i < keys.count; ++i) {
    int const from = payload[i];
    // The range test must precede the next lines, which use the entry as an index into seen and
    // original.
    ASSERT_TRUE(from >= 0 && from < keys.count);
    ASSERT_FALSE(seen[size_t(from)]) << "payload entry repeated";
    seen[size_t(from)] = true;
    ASSERT_EQ(original[size_t(from)], keys[i]) << "payload separated from its key at " << i;
  }
}

// Fills n values according to the shape's name; an unknown name would leave zeros. For n = 5,
// "reversed" gives 5 4 3 2 1 and "organ pipe" gives 0 1 2 2 1. Only "random" and "few distinct"
// draw from rng, so the order in which shapes are requested affects the numbers they get.
std::vector<int> Shape(char const* shape, int n, std::mt19937& rng) {
  std::vector<int> v(static_cast<size_t>(n));
  std::string s(shape);
  for (int i = 0; i < n; ++i) {
    if (s == "random") v[size_t(i)] = int(rng() % 1000000);
    if (s == "sorted") v[size_t(i)] = i;
    if (s == "reversed") v[size_t(i)] = n - i;
    if (s == "equal") v[size_t(i)] = 42;
    if (s == "organ pipe") v[size_t(i)] = std::min(i, n - i);
    if (s == "few distinct") v[size_t(i)] = int(rng() % 3);
    if (s == "sawtooth") v[size_t(i)] = i % 17;
  }
  return v;
}

TEST(SortTest, CoSortSortsEveryShapeAndSizeWithItsPayload) {
  std::mt19937 rng(12345);
  for (char const* shape :
       {"random", "sorted", "reversed", "equal", "organ pipe", "few distinct", "sawtooth"}) {
    // The sizes straddle the point between 19 and 20 keys where partitioning starts, as the
    // tie-order test below also shows, and include the empty and one-key cases.
    for (int n : {0, 1, 2, 3, 19, 20, 21, 22, 41, 100, 1000, 10000}) {
      SCOPED_TRACE(testing::Message() << shape << ", " << n << " keys");
      std::vector<int> original = Shape(shape, n, rng);
      TAry<int> keys = Ints(original);
      TAry<int> payload = Ints(Iota(n));
      orv::CoSort(keys, payload);
      ExpectSortedWithPayload(original, keys, payload);

      // The same input sorted without a payload. Equal ints cannot be told apart, so the result
      // must match std::sort exactly, whatever either sort does with ties.
      TAry<int> plain = Ints(original);
      orv::QuickSort(plain);
      std::vector<int> expected = original;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Values(plain), expected);
    }
  }
}

TEST(SortTest, DirectEntriesHandleTinyRangesAndEveryBudget) {
  std::mt19937 rng(7);
  // Small budgets make the sort give up on partitioning early, so the switch to heap sort is
  // exercised at different depths; with 0 it happens before the first pass.
  for (int budget : {0, 1, 2, 70}) {
    for (int n : {0, 1, 2, 5, 20, 21, 300}) {
      SCOPED_TRACE(testing::Message() << n << " keys, budget " << budget);
      std::vector<int> original = Shape("random", n, rng);
      // Guard elements on both sides: the sorts must read and write only [begin, end).
      std::vector<int> buf(size_t(n) + 2, -7);
      std::copy(original.begin(), original.end(), buf.begin() + 1);
      // Random keys lie in 0..999999 and positions in 0..n-1, so neither -7 nor -9 can be a
      // genuine value. A guard swapped into the range, or overwritten from it, therefore shows up
      // in the checks below.
      std::vector<int> pay(size_t(n) + 2, -9);
      std::iota(pay.begin() + 1, pay.end() - 1, 0);
      // The payload is passed by its start alone; its length is implied by the key range. For n =
      // 0, begin equals end and both point at the rear guard.
      orv::QuickCoSort(buf.data() + 1, buf.data() + 1 + n, budget, pay.data() + 1);
      EXPECT_EQ(buf.front(), -7);
      EXPECT_EQ(buf.back(), -7);
      EXPECT_EQ(pay.front(), -9);
      EXPECT_EQ(pay.back(), -9);
      TAry<int> keys = Ints(std::vector<int>(buf.begin() + 1, buf.end() - 1));
      TAry<int> payload = Ints(std::vector<int>(pay.begin() + 1, pay.end() - 1));
      ExpectSortedWithPayload(original, keys, payload);

      std::vector<int> plain = original;
      orv::IntroSort(plain.data(), plain.data() + n, budget);
      std::vector<int> expected = original;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(plain, expected);
    }
  }
  // Empty ranges through the other entries.
  int* none = nullptr;
  // Null begin and end form a valid empty range, which must return before anything is
  // dereferenced.
  orv::InsertionCoSort(none, none, none);
  orv::HeapCoSort(none, none, none);
  TAry<int> empty;
  // The same array serves as keys and payload, which works here only because there is no element
  // to move twice.
  orv::CoSort(empty, empty);
  orv::QuickSort(empty);
}

TEST(SortTest, SmallExampleFromTheContract) {
  // The smallest key, 1, stood at position 1 beside 'b', then 2 beside 'c' and 3 beside 'a', which
  // gives "bca".
  TAry<int> keys = Ints({3, 1, 2});
  TAry<char> payload;
  for (char c : {'a', 'b', 'c'}) payload.Add(c);
  orv::CoSort(keys, payload);
  EXPECT_EQ(Values(keys), (std::vector<int>{1, 2, 3}));
  // The payload has no terminating NUL, so the length must be given.
  EXPECT_EQ(std::string(payload.data, 3), "bca");

  int k[] = {3, 1, 2};
  char p[] = {'a', 'b', 'c'};
  orv::QuickCoSort(k, k + 3, 70, p);  // through one partition pass
  EXPECT_EQ(std::string(p, 3), "bca");
}

// The order of equal keys is fixed by the algorithm; these golden orders were worked out by hand
// from its steps.
TEST(SortTest, TieOrderIsExactlyTheAlgorithms) {
  struct Case {
    char const* what;
    int n;
    std::vector<int> payload;
  };
  // With 20 keys the mirror of position i is 19 - i, so 1 trades with 18 while 0 and 19 stay. With
  // 21 keys it is 20 - i, so 1 trades with 19 and the middle entry 10 keeps its place.
  const Case cases[] = {
      // Insertion sort only: stable.
      {"19 equal keys", 19, Iota(19)},
      // One partition pass swaps 1..9 with their mirrors, then both parts are insertion-sorted.
      {"20 equal keys", 20, {0, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 19}},
      {"21 equal keys", 21, {0, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                             9, 8,  7,  6,  5,  4,  3,  2,  1,  20}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // All keys are 5, so the keys look the same before and after and only the payload reveals
    // which swaps took place.
    TAry<int> keys = Ints(std::vector<int>(size_t(c.n), 5));
    TAry<int> payload = Ints(Iota(c.n));
    orv::CoSort(keys, payload);
    EXPECT_EQ(Values(payload), c.payload);
  }

  // Heap sort: keys {2, 1, 2, 1} with payload {0, 1, 2, 3}.
  int hk[] = {2, 1, 2, 1};
  int hp[] = {0, 1, 2, 3};
  orv::HeapCoSort(hk, hk + 4, hp);
  EXPECT_EQ(std::vector<int>(hk, hk + 4), (std::vector<int>{1, 1, 2, 2}));
  // The two keys equal to 1 come out as 3 before 1, against their input order, so heap sort is not
  // stable.
  EXPECT_EQ(std::vector<int>(hp, hp + 4), (std::vector<int>{3, 1, 2, 0}));
  // A budget of 0 heap-sorts the whole range, whatever its size.
  int qk[] = {2, 1, 2, 1};
  int qp[] = {0, 1, 2, 3};
  // A stable sort would give {1, 3, 0, 2}. Getting the order of HeapCoSort instead proves that the
  // budget is tested before the small-range case.
  orv::QuickCoSort(qk, qk + 4, 0, qp);
  EXPECT_EQ(std::vector<int>(qp, qp + 4), (std::vector<int>{3, 1, 2, 0}));
}

// McIlroy's adversary: values are decided lazily, during the sort, so that each partition pass
// goes as badly as possible. Without the budget this input makes the quicksort quadratic.
struct Adversary {
  // Indexed by item. The sort moves item numbers about, while the values stay in place here.
  std::vector<int> value;
  // Marks an undecided value. It equals n, above every frozen value, since those are handed out
  // from 0 and each item is frozen at most once.
  int gas;
  int solid = 0;
  // The undecided item seen in the latest comparison that had one, hence the probable pivot.
  int candidate = -1;
  long long comparisons = 0;

  explicit Adversary(int n) : value(size_t(n), n), gas(n) {}
  void Freeze(int x) { value[size_t(x)] = solid++; }
  // When two undecided items meet, one gets the next smallest value, preferably the candidate, so
  // a pivot ends up below nearly everything left. For example, Greater(0, 1) freezes item 1 to 0
  // and makes 0 the candidate; Greater(0, 2) then freezes item 0 to 1 and answers false. Earlier
  // answers stay true, because later frozen values are larger than earlier ones and still below
  // gas.
  bool Greater(int x, int y) {
    ++comparisons;
    if (value[size_t(x)] == gas && value[size_t(y)] == gas) Freeze(x == candidate ? x : y);
    if (value[size_t(x)] == gas)
      candidate = x;
    else if (value[size_t(y)] == gas)
      candidate = y;
    return value[size_t(x)] > value[size_t(y)];
  }
};

TEST(SortTest, TheBudgetBoundsTheWorkOnAnAdversarialInput) {
  int const n = 20000;
  Adversary adv(n);
  std::vector<int> items = Iota(n);
  // The capture is by reference, so copies of the comparator made inside the sort share one set of
  // values and one counter.
  auto greater = [&adv](int a, int b) { return adv.Greater(a, b); };
  orv::IntroSort(items.data(), items.data() + n, orv::kSortBudget, greater);
  // About 286,000 for n = 20000, far below the quadratic figure, so the bound separates the two
  // clearly.
  double const nlogn = n * std::log2(double(n));
  // A quadratic sort would need about n * n / 4 = 1e8 comparisons here.
  EXPECT_LT(double(adv.comparisons), 4.0 * nlogn + double(orv::kSortBudget) * n);
  // The items are looked up through value because they are only indices. Any still undecided share
  // the value n and belong at the end.
  for (int i = 1; i < n; ++i)
    ASSERT_LE(adv.value[size_t(items[i - 1])], adv.value[size_t(items[i])]);

  // The same holds for the frozen input sorted again with plain comparisons.
  std::vector<int> frozen(static_cast<size_t>(n));
  // Copied in index order, which is the order the items had before the first sort, so the second
  // run meets the hostile arrangement again.
  for (int i = 0; i < n; ++i) frozen[size_t(i)] = adv.value[size_t(i)];
  long long count = 0;
  auto counting = [&count](int a, int b) { return ++count, a > b; };
  orv::IntroSort(frozen.data(), frozen.data() + n, orv::kSortBudget, counting);
  EXPECT_TRUE(std::is_sorted(frozen.begin(), frozen.end()));
  EXPECT_LT(double(count), 4.0 * nlogn + double(orv::kSortBudget) * n);
}

TEST(SortTest, StringInstances) {
  // The operator table: longest names first.
  TAry<orv::cstring> names;
  for (char const* s : {"+", "<<=", "<<"}) names.Add(orv::cstring(s));
  TAry<int> ids = Ints({10, 11, 12});
  // A shorter name counts as greater and so moves to the back: lengths 1, 3, 2 become 3, 2, 1.
  orv::CoSort(names, ids, orv::ShorterGreater());
  EXPECT_STREQ(names[0].GetChars(), "<<=");
  EXPECT_STREQ(names[1].GetChars(), "<<");
  EXPECT_STREQ(names[2].GetChars(), "+");
  EXPECT_EQ(Values(ids), (std::vector<int>{11, 12, 10}));

  // The keyword table: strcmp order, bytes compared as unsigned.
  std::vector<char const*> words = {"\xe9t\xe9", "zeta", "alpha", "Beta", "alp"};
  std::vector<int> pos = Iota(int(words.size()));
  // As unsigned, byte 0xe9 is 233 and sorts after 'z'; as a signed char it would be -23 and come
  // first. "alp" precedes "alpha" because its terminator is smaller than 'h'.
  orv::QuickCoSort(words.data(), words.data() + words.size(), 70, pos.data(), orv::StrcmpGreater());
  // Converted to std::string so that the comparison below looks at the text, not at pointers.
  std::vector<std::string> got(words.begin(), words.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Beta", "alp", "alpha", "zeta", "\xe9t\xe9"}));
  EXPECT_EQ(pos, (std::vector<int>{3, 4, 2, 1, 0}));
}

TEST(SortTest, KeysWithAConstructorAreMovedNotLost) {
  orv::test::Counted::Reset();
  {
    std::mt19937 rng(3);
    TAry<orv::test::Counted> keys;
    TAry<int> payload;
    for (int i = 0; i < 500; ++i) {
      keys.Add(orv::test::Counted(int(rng() % 50)));
      payload.Add(i);
    }
    // The values are saved before the sort because the payload refers to positions in the unsorted
    // array.
    std::vector<int> original;
    for (auto const& k : keys) original.push_back(k.value);
    orv::CoSort(keys, payload);
    for (int i = 0; i < keys.count; ++i) {
      ASSERT_EQ(original[size_t(payload[i])], keys[i].value);
      if (i > 0) {
        ASSERT_LE(keys[i - 1].value, keys[i].value);
      }
    }
    // Checked while keys is still in scope: exactly the 500 elements may live, with no temporary
    // left over and none destroyed early.
    EXPECT_EQ(orv::test::Counted::live, 500);
  }
  EXPECT_EQ(orv::test::Counted::live, 0);
  EXPECT_EQ(orv::test::Counted::errors, 0);
}

TEST(SortTest, NaNKeysStayInBoundsAndWithTheirPayload) {
  std::mt19937 rng(11);
  int const n = 300;
  std::vector<float> keys(static_cast<size_t>(n));
  // Every seventh key is NaN, 43 of the 300. Comparisons with NaN are false both ways, so no
  // sorted order can be demanded, only that the payload remains a permutation.
  for (int i = 0; i < n; ++i)
    keys[size_t(i)] = i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(rng() % 100);
  std::vector<float> original = keys;
  std::vector<int> payload = Iota(n);
  orv::QuickCoSort(keys.data(), keys.data() + n, 70, payload.data());
  std::vector<int> sortedPayload = payload;
  std::sort(sortedPayload.begin(), sortedPayload.end());
  EXPECT_EQ(sortedPayload, Iota(n));
  for (int i = 0; i < n; ++i) {
    float const a = keys[size_t(i)];
    float const b = original[size_t(payload[size_t(i)])];
    // NaN is unequal even to itself, so pairs of NaNs need their own test.
    EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b);
  }
}

TEST(PermuteBytesTest, GatherAndScatterOfRecords) {
  unsigned char data[] = {'P', 'p', '1', 'Q', 'q', '2', 'R', 'r', '3'};
  // This permutation differs from its inverse {1, 2, 0}, so confusing gather with scatter would
  // give the order Q, R, P instead. Gathering puts old record perm[k] at k; scattering sends
  // record k back to perm[k].
  int const perm[] = {2, 0, 1};
  orv::PermuteBytes(data, perm, 3, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 9), "Rr3Pp1Qq2");
  orv::UnpermuteBytes(data, perm, 3, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 9), "Pp1Qq2Rr3");

  // Unpermute undoes Permute for any permutation.
  std::mt19937 rng(5);
  std::vector<int> p = Iota(1000);
  std::shuffle(p.begin(), p.end(), rng);
  std::vector<uint32_t> recs(1000);
  // The records are distinct, 7 to 1006, so a misplaced one cannot pass as another.
  std::iota(recs.begin(), recs.end(), 7u);
  std::vector<uint32_t> before = recs;
  orv::PermuteBytes(reinterpret_cast<unsigned char*>(recs.data()), p.data(), 1000, 4);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(recs[size_t(k)], before[size_t(p[size_t(k)])]);
  orv::UnpermuteBytes(reinterpret_cast<unsigned char*>(recs.data()), p.data(), 1000, 4);
  EXPECT_EQ(recs, before);

  orv::PermuteBytes(nullptr, nullptr, 0, 4);  // nothing to do
}

TEST(PermuteBytesTest, AFailedAllocationLeavesTheDataUnchanged) {
  orv::memtest::MemoryHooksGuard guard;
  unsigned char data[] = {1, 2, 3, 4};
  int const perm[] = {3, 2, 1, 0};
  orv::memtest::FailNthAllocation(1);
  EXPECT_THROW(orv::PermuteBytes(data, perm, 4, 1), orv::MemErrorX);
  // A gather by this reversing permutation would put 4 in data[0] and 1 in data[3], so either end
  // betrays a write made before the failure.
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 4);
}

}  // namespace
