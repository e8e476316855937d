/*
 * Tests the growable array, its traits, its pointer variants and the owning pointer that goes with
 * them. An array either owns a block or borrows foreign memory, and many tests follow the moment
 * when a borrowed or full array must take a new block. Element handling is checked with counted
 * objects, whose shared static counters must be reset before a test and balance after it. Failure
 * tests arm the allocation hook just before the operation under test, then check what the array
 * still holds.
 */
#include <orv/core/tary.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <support/counted.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using orv::A0;
using orv::A1;
using orv::aryptr;
using orv::cstring;
using orv::TAry;
using orv::test::Counted;

// Checked at compile time. The second traits argument is a plain value for int and float*, but a
// const reference for strings and nested arrays.
static_assert(std::is_same_v<TAry<int>::traits_type, A0<int, int>>);
static_assert(std::is_same_v<TAry<cstring>::traits_type, A1<cstring, cstring const&>>);
static_assert(std::is_same_v<TAry<float*>::traits_type, A1<float*, float*>>);
static_assert(
    std::is_same_v<TAry<TAry<double>>::traits_type, A1<TAry<double>, TAry<double> const&>>);

std::vector<int> Values(TAry<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

std::vector<int> Values(TAry<Counted> const& a) {
  std::vector<int> v;
  for (Counted const& c : a) v.push_back(c.value);
  return v;
}

std::vector<std::string> Values(TAry<cstring> const& a) {
  std::vector<std::string> v;
  // The length is passed so that a NUL inside the text would not shorten it.
  for (cstring const& s : a) v.emplace_back(s.GetChars(), size_t(s.GetLength()));
  return v;
}

// Adds one at a time, so the capacity is the next power of two: 4 values fill their block, 5 leave
// a capacity of 8. Several tests below count on this to know whether the next Add reallocates.
TAry<int> Ints(std::vector<int> const& v) {
  TAry<int> a;
  for (int x : v) a.Add(x);
  return a;
}

TAry<Counted> Objects(std::vector<int> const& v) {
  TAry<Counted> a;
  // The temporary dies at the end of each statement, leaving only the array's own element alive.
  for (int x : v) a.Add(Counted(x));
  return a;
}

// Counted objects must balance: every live one is held by an array the test still owns.
class CountedTest : public testing::Test {
 protected:
  // The counters are static and shared by all tests, so leftovers from an earlier one must be
  // cleared.
  void SetUp() override { Counted::Reset(); }
  // Runs after the locals of the test body are gone, so any object still counted here has leaked.
  // The closing reset keeps a failure from spreading to later tests.
  void TearDown() override {
    EXPECT_EQ(Counted::live, 0) << "objects leaked or destroyed twice";
    EXPECT_EQ(Counted::errors, 0) << "dead storage was copied, assigned or destroyed";
    Counted::Reset();
  }
};

TEST(TAryTest, GrowthDoublesAndExplicitResizesAreExact) {
  struct Case {
    char const* what;
    std::function<void(TAry<int>&)> setup;
    std::function<void(TAry<int>&)> op;
    int capacity;
    int count;
  };
  // Prepares an owned block of exactly four with n elements in use. Their values do not matter, as
  // the table compares only capacity and count.
  auto cap4 = [](int n) {
    return [n](TAry<int>& a) {
      a.Realloc(4);
      a.SetCount(n);
    };
  };
  auto none = [](TAry<int>&) {};
  // Reserving takes the larger of twice the old capacity and the need: 5 on 4 gives 8, but 9 on 4
  // gives 9. Reserve counts from the current count, so 2 more on 3 of 4 needs 5 and gives 8.
  // SetSize, Realloc and Compact do not round up.
  const Case cases[] = {
      {"first Add allocates one", none, [](TAry<int>& a) { a.Add(1); }, 1, 1},
      {"five Adds", none,
       [](TAry<int>& a) {
         // The capacity passes through 1, 2 and 4 before reaching 8.
         for (int i = 0; i < 5; ++i) a.Add(i);
       },
       8, 5},
      {"AbsReserve 5 on 4 doubles", cap4(0), [](TAry<int>& a) { a.AbsReserve(5); }, 8, 0},
      {"AbsReserve 9 on 4 takes 9", cap4(0), [](TAry<int>& a) { a.AbsReserve(9); }, 9, 0},
      {"AbsReserve below capacity", cap4(2), [](TAry<int>& a) { a.AbsReserve(3); }, 4, 2},
      {"Reserve 2 on 3 of 4", cap4(3), [](TAry<int>& a) { a.Reserve(2); }, 8, 3},
      {"SetSize 9 on 4 is exact", cap4(0), [](TAry<int>& a) { a.SetSize(9); }, 9, 9},
      {"SetSize within capacity", cap4(0), [](TAry<int>& a) { a.SetSize(3); }, 4, 3},
      {"AddN 3 on 3 of 4", cap4(3), [](TAry<int>& a) { a.AddN(3); }, 8, 6},
      {"AddNew on full", cap4(4), [](TAry<int>& a) { a.AddNew(); }, 8, 5},
      {"Realloc clips the count", cap4(4), [](TAry<int>& a) { a.Realloc(2); }, 2, 2},
      {"Realloc 0 frees", cap4(3), [](TAry<int>& a) { a.Realloc(0); }, 0, 0},
      {"Compact", cap4(3), [](TAry<int>& a) { a.Compact(); }, 3, 3},
      {"Compact of nothing frees", cap4(0), [](TAry<int>& a) { a.Compact(); }, 0, 0},
      {"Flush keeps storage", cap4(3), [](TAry<int>& a) { a.Flush(); }, 4, 0},
      {"Dealloc", cap4(3), [](TAry<int>& a) { a.Dealloc(); }, 0, 0},
      {"reserving constructor", none, [](TAry<int>& a) { a = TAry<int>(7); }, 7, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TAry<int> a;
    c.setup(a);
    c.op(a);
    EXPECT_EQ(a.capacity, c.capacity);
    EXPECT_EQ(a.count, c.count);
    // For an owned array, null data and zero capacity go together; a borrowed one breaks this
    // link, as shown further below.
    EXPECT_EQ(a.data == nullptr, c.capacity == 0);
    EXPECT_FALSE(a.IsBorrowed());
  }
}

TEST(TAryTest, RepeatedAddGivesPowersOfTwo) {
  TAry<int> a;
  std::vector<int> caps;
  for (int i = 0; i < 17; ++i) {
    a.Add(i);
    // Records a capacity only when it changes, so the list shows each growth step once; the 17th
    // Add causes the step to 32.
    if (caps.empty() || caps.back() != a.capacity) caps.push_back(a.capacity);
  }
  EXPECT_EQ(caps, (std::vector<int>{1, 2, 4, 8, 16, 32}));
  for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i], i);
}

TEST(TAryTest, AddOfOwnElementAcrossReallocation) {
  // The argument is a reference into the block that Add moves; ASan reports a read of the freed
  // block if the value is taken after the growth.
  TAry<int> a = Ints({7, 8});
  // The block must be full, or the next Add would not move it and the test would prove nothing.
  ASSERT_EQ(a.count, a.capacity);
  a.Add(a[0]);
  // Three of four slots are used now, so this Add reads its own element without any growth.
  a.Add(a[2]);
  EXPECT_EQ(Values(a), (std::vector<int>{7, 8, 7, 7}));

  TAry<cstring> s;
  s.Add(cstring("alpha"));
  s.Add(cstring("beta"));
  ASSERT_EQ(s.count, s.capacity);
  s.Add(s[1]);
  EXPECT_EQ(Values(s), (std::vector<std::string>{"alpha", "beta", "beta"}));

  // A borrowed array moves into an own block first.
  int raw[2] = {4, 5};
  TAry<int> b(raw, 2, false);
  b.Add(b[1]);
  EXPECT_EQ(Values(b), (std::vector<int>{4, 5, 5}));
  EXPECT_FALSE(b.IsBorrowed());
}

TEST(TAryTest, BorrowedMemoryIsNeverFreedOrDestroyed) {
  int raw[10];
  for (int i = 0; i < 10; ++i) raw[i] = 100 + i;
  {
    TAry<int> a(raw, 10, false);
    EXPECT_TRUE(a.IsBorrowed());
    EXPECT_EQ(a.count, 10);
    // A borrowed array has data and a count but capacity 0, so any need for room forces it into a
    // block of its own.
    EXPECT_EQ(a.capacity, 0);
    a.Flush();  // forgets the memory, leaves it alone
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0);
    EXPECT_FALSE(a.IsBorrowed());
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(raw[i], 100 + i);
  {
    TAry<int> a(raw, 10, false);
    // Destruction of a borrowed array frees nothing (ASan would report freeing stack memory).
  }
  TAry<int> a(raw, 10, false);
  // The source lies inside the very memory being borrowed. Its three values are copied into a new
  // block, of exactly 3 because doubling a capacity of 0 adds nothing.
  a = aryptr<int>(raw + 2, 3);
  EXPECT_FALSE(a.IsBorrowed());
  EXPECT_NE(a.data, raw);
  EXPECT_EQ(a.capacity, 3);
  EXPECT_EQ(Values(a), (std::vector<int>{102, 103, 104}));

  TAry<int> copy(raw, 4, true);
  EXPECT_FALSE(copy.IsBorrowed());
  EXPECT_EQ(copy.capacity, 4);
  // Changing the source afterwards proves that the constructor with true took a copy.
  raw[0] = -1;
  EXPECT_EQ(copy[0], 100);
}

TEST(TAryTest, BorrowedArrayTurnsOwnedWhenItMustGrow) {
  int raw[3] = {1, 2, 3};
  struct Case {
    char const* what;
    std::function<void(TAry<int>&)> op;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"Add", [](TAry<int>& a) { a.Add(4); }, {1, 2, 3, 4}},
      {"Reserve", [](TAry<int>& a) { a.Reserve(5); }, {1, 2, 3}},
      {"SetSize up", [](TAry<int>& a) { a.SetSize(4), a[3] = 9; }, {1, 2, 3, 9}},
      {"Realloc down", [](TAry<int>& a) { a.Realloc(2); }, {1, 2}},
      {"Compact", [](TAry<int>& a) { a.Compact(); }, {1, 2, 3}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case borrows the same raw array, so an operation that wrote through to it would upset
    // the next case as well as the checks after the loop.
    TAry<int> a(raw, 3, false);
    c.op(a);
    EXPECT_FALSE(a.IsBorrowed());
    EXPECT_EQ(Values(a), c.values);
  }
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[2], 3);
  // Shrinking only changes the count.
  TAry<int> a(raw, 3, false);
  // No room is needed, so the array goes on borrowing the same memory.
  a.SetSize(1);
  EXPECT_TRUE(a.IsBorrowed());
  EXPECT_EQ(a.count, 1);
}

TEST(TAryTest, AssigningAViewOrAnArray) {
  TAry<int> a = Ints({1, 2, 3, 4});
  // Kept to tell whether a later assignment reused the block or replaced it.
  int* block = a.data;
  a = aryptr<int>();  // an empty view keeps the block
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 4);
  EXPECT_EQ(a.data, block);

  int src[5] = {5, 6, 7, 8, 9};
  a = aryptr<int>(src, 5);  // growth doubles
  EXPECT_EQ(a.capacity, 8);
  EXPECT_EQ(Values(a), (std::vector<int>{5, 6, 7, 8, 9}));

  TAry<int> b;
  b = a;
  EXPECT_EQ(Values(b), Values(a));
  // Equal contents in different blocks: the assignment copies the elements and does not share
  // them.
  EXPECT_NE(b.data, a.data);
}

TEST(TAryTest, AssigningAnOverlappingSubViewOfItself) {
  struct Case {
    char const* what;
    std::function<aryptr<int>(TAry<int>&)> view;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"From(1)", [](TAry<int>& a) { return a.From(1); }, {2, 3, 4, 5}},
      {"From(3)", [](TAry<int>& a) { return a.From(3); }, {4, 5}},
      {"LastN(4)", [](TAry<int>& a) { return a.LastN(4); }, {2, 3, 4, 5}},
      {"prefix", [](TAry<int>& a) { return aryptr<int>(a.data, 2); }, {1, 2}},
      {"middle", [](TAry<int>& a) { return aryptr<int>(a.data + 1, 3); }, {2, 3, 4}},
      {"whole", [](TAry<int>& a) { return aryptr<int>(a); }, {1, 2, 3, 4, 5}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    TAry<int> a = Ints({1, 2, 3, 4, 5});
    // The view points into the block being assigned. Each source element lies at or after its
    // target slot, so it has to be read before that slot is overwritten or the tail is released.
    // From(1) must move 2 into slot 0 before 3 replaces it in slot 1.
    a = c.view(a);
    EXPECT_EQ(Values(a), c.values);

    TAry<cstring> s;
    for (char const* t : {"1", "2", "3", "4", "5"}) s.Add(cstring(t));
    TAry<int> idx = Ints({1, 2, 3, 4, 5});
    aryptr<int> v = c.view(idx);
    // The view of idx serves only as an offset and a count, applied here to the string array.
    // From(3) becomes offset 3 and count 2, hence "4" and "5". Strings own memory, so releasing
    // one too early would matter here, unlike with ints.
    s = aryptr<cstring>(s.data + (v.data - idx.data), v.count);
    std::vector<std::string> expected;
    for (int x : c.values) expected.push_back(std::to_string(x));
    EXPECT_EQ(Values(s), expected);
  }
}

TEST(TAryTest, SelfAssignmentKeepsTheContents) {
  TAry<int> a = Ints({1, 2, 3});
  TAry<int>& alias = a;
  // Source and target are one object, so clearing the target first would lose the values.
  a = alias;
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));

  TAry<cstring> s;
  s.Add(cstring("x"));
  s.Add(cstring("y"));
  TAry<cstring>& salias = s;
  s = salias;
  EXPECT_EQ(Values(s), (std::vector<std::string>{"x", "y"}));

  int raw[2] = {8, 9};
  TAry<int> b(raw, 2, false);
  TAry<int>& balias = b;
  // Only the contents are checked; whether the array still borrows afterwards is left open.
  b = balias;
  EXPECT_EQ(Values(b), (std::vector<int>{8, 9}));
}

TEST(TAryTest, AddElemsIndexesTheGrownArray) {
  TAry<int> a = Ints({10, 20});
  int idx[] = {1, 0, 2, 3};
  // Index 1 appends 20, 0 appends 10, then 2 and 3 pick up those new elements, 20 and 10 again.
  a.AddElems(aryptr<int>(idx, 4));
  // Indices 2 and 3 name the elements this call appended first.
  EXPECT_EQ(Values(a), (std::vector<int>{10, 20, 20, 10, 20, 10}));

  TAry<int> b = Ints({4, 5});
  b.AddElems(aryptr<int>());
  EXPECT_EQ(Values(b), (std::vector<int>{4, 5}));
  TAry<int> empty;
  // An empty array has nothing to index; the call then appends nothing and allocates nothing,
  // although the list has two entries.
  empty.AddElems(aryptr<int>(idx, 2));
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.data, nullptr);

  // The index list may be a view of the array itself, which the growth moves.
  TAry<int> self = Ints({1, 0});
  ASSERT_EQ(self.count, self.capacity);
  // The list {1, 0} is read from the block that has to grow: index 1 appends 0, index 0 appends 1.
  // The number of indices must be fixed before the array gets longer.
  self.AddElems(self);
  EXPECT_EQ(Values(self), (std::vector<int>{1, 0, 0, 1}));
}

TEST(TAryTest, ViewsFindFillAndMemUsage) {
  TAry<int> a = Ints({3, 1, 4, 1, 5});
  // The value 1 occurs at 1 and 3, and the first position is wanted.
  EXPECT_EQ(a.Find(1), 1);
  EXPECT_EQ(a.Find(9), -1);
  aryptr<int> last = a.LastN(2);
  EXPECT_EQ(last.data, a.data + 3);
  EXPECT_EQ(last.count, 2);
  // Starting at the count itself is allowed and yields an empty view.
  aryptr<int> from = a.From(5);
  EXPECT_EQ(from.count, 0);
  a.Fill(7);
  EXPECT_EQ(Values(a), (std::vector<int>(5, 7)));

  double used = 0, allocated = 0, blocks = 0;
  // Adds to the three totals instead of setting them. Used bytes follow the count of 5, allocated
  // bytes the capacity of 8.
  a.AddMemUsage(used, allocated, blocks);
  EXPECT_EQ(used, 5 * sizeof(int));
  EXPECT_EQ(allocated, 8 * sizeof(int));
  EXPECT_EQ(blocks, 1);
  int raw[3] = {};
  // Borrowed memory and an empty array must add nothing, so the totals stay as they were.
  TAry<int>(raw, 3, false).AddMemUsage(used, allocated, blocks);
  TAry<int>().AddMemUsage(used, allocated, blocks);
  EXPECT_EQ(used, 5 * sizeof(int));
  EXPECT_EQ(blocks, 1);

  TAry<int> sized(4, true, 6);
  EXPECT_EQ(Values(sized), (std::vector<int>(4, 6)));
  EXPECT_EQ(sized.capacity, 4);
  TAry<int> swapped;
  // Swapping exchanges the blocks themselves, leaving the former owner with null data.
  swapped.Swap(sized);
  EXPECT_EQ(sized.data, nullptr);
  EXPECT_EQ(swapped.count, 4);
}

TEST(TAryTest, StringElementsAreReleasedAndDefaulted) {
  TAry<cstring> s;
  s.SetSize(3);
  for (cstring const& x : s) EXPECT_TRUE(x.IsEmpty());
  s[0] = "zero";
  s[2] = "two";
  s.SetSize(1);
  EXPECT_EQ(Values(s), (std::vector<std::string>{"zero"}));
  // After the shrink the slot beyond the count holds no live string, so growing again must
  // construct an empty one there.
  s.SetSize(2);
  EXPECT_EQ(Values(s), (std::vector<std::string>{"zero", ""}));

  TAry<TAry<double>> nested;
  nested.SetSize(2);
  EXPECT_EQ(nested[1].data, nullptr);
  nested[1].Add(2.5);
  TAry<TAry<double>> copy(nested);
  // The copy reaches into the nested arrays; sharing the inner block would have both outer arrays
  // free it.
  EXPECT_NE(copy[1].data, nested[1].data);
  EXPECT_EQ(copy[1][0], 2.5);
}

TEST_F(CountedTest, EveryMemberConstructsAndDestroysExactlyWhatItHolds) {
  struct Case {
    char const* what;
    std::function<void(TAry<Counted>&)> op;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"Add", [](TAry<Counted>& a) { a.Add(Counted(9)); }, {1, 2, 3, 9}},
      {"qAdd", [](TAry<Counted>& a) { a.Reserve(1), a.qAdd(Counted(9)); }, {1, 2, 3, 9}},
      {"AddNew", [](TAry<Counted>& a) { a.AddNew()->value = 9; }, {1, 2, 3, 9}},
      {"AddN", [](TAry<Counted>& a) { a.AddN(2); }, {1, 2, 3, 0, 0}},
      {"AddElems",
       [](TAry<Counted>& a) {
         // Appends the elements at 2 and 0, which are 3 and 1.
         int idx[] = {2, 0};
         a.AddElems(aryptr<int>(idx, 2));
       },
       {1, 2, 3, 3, 1}},
      {"SetSize up", [](TAry<Counted>& a) { a.SetSize(5); }, {1, 2, 3, 0, 0}},
      {"SetSize down", [](TAry<Counted>& a) { a.SetSize(1); }, {1}},
      {"Realloc down", [](TAry<Counted>& a) { a.Realloc(2); }, {1, 2}},
      {"Realloc up", [](TAry<Counted>& a) { a.Realloc(9); }, {1, 2, 3}},
      {"Realloc 0", [](TAry<Counted>& a) { a.Realloc(0); }, {}},
      {"Compact", [](TAry<Counted>& a) { a.Compact(); }, {1, 2, 3}},
      {"Flush", [](TAry<Counted>& a) { a.Flush(); }, {}},
      {"Dealloc", [](TAry<Counted>& a) { a.Dealloc(); }, {}},
      {"Fill", [](TAry<Counted>& a) { a.Fill(Counted(4)); }, {4, 4, 4}},
      {"assign larger",
       [](TAry<Counted>& a) {
         a = Objects({5, 6, 7, 8, 9});
       },
       {5, 6, 7, 8, 9}},
      {"assign smaller", [](TAry<Counted>& a) { a = Objects({5}); }, {5}},
      {"assign From(1)", [](TAry<Counted>& a) { a = a.From(1); }, {2, 3}},
      {"assign empty", [](TAry<Counted>& a) { a = aryptr<Counted>(); }, {}},
      {"copy construct", [](TAry<Counted>& a) { a = TAry<Counted>(TAry<Counted>(a)); }, {1, 2, 3}},
      {"move",
       [](TAry<Counted>& a) {
         // The contents travel to b and back. The emptied b is destroyed when the lambda ends and
         // must not touch elements it has given away.
         TAry<Counted> b(std::move(a));
         a = std::move(b);
       },
       {1, 2, 3}},
      {"sized with value",
       [](TAry<Counted>& a) { a = TAry<Counted>(2, true, Counted(6)); },
       {6, 6}},
      {"sized", [](TAry<Counted>& a) { a = TAry<Counted>(2, true); }, {0, 0}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TAry<Counted> a = Objects({1, 2, 3});
      c.op(a);
      EXPECT_EQ(Values(a), c.values);
      // Temporaries of the operation are gone by now, so the live objects must be exactly the
      // counted elements: one more is a leak, one fewer a double destruction.
      EXPECT_EQ(Counted::live, a.count);
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::errors, 0);
  }
}

TEST_F(CountedTest, AssignmentAssignsOverTheCommonPart) {
  TAry<Counted> a = Objects({1, 2, 3});
  TAry<Counted> b = Objects({4, 5, 6, 7, 8});
  Counted::Reset();
  // The reset also cleared the count of living objects, so it is set back to the 3 + 5 that exist.
  Counted::live = 8;
  a = b;
  EXPECT_EQ(Counted::assignments, 3);
  EXPECT_EQ(Counted::copies, 5);  // three assigned, two copy-constructed
  // Three elements fill a block of 4, so taking five makes it grow. No destructor may run for
  // that, which means the old elements are relocated as they are.
  EXPECT_EQ(Counted::destroyed, 0);
  b = Objects({9});
  EXPECT_EQ(Values(b), (std::vector<int>{9}));
  // Five elements in a and one in b.
  EXPECT_EQ(Counted::live, 6);
}

TEST_F(CountedTest, BorrowedElementsAreNotDestroyed) {
  std::vector<Counted> owner(3);
  {
    TAry<Counted> view(owner.data(), 3, false);
    // Two elements leave the view, but they belong to owner and must stay alive.
    view.SetSize(1);
    view.Flush();
  }
  EXPECT_EQ(Counted::live, 3);
  {
    TAry<Counted> view(owner.data(), 3, false);
    view = aryptr<Counted>(owner.data(), 2);  // now an own copy
    // The three in owner plus two copies in the view's own block. When the scope ends only those
    // two may be destroyed.
    EXPECT_EQ(Counted::live, 5);
  }
  EXPECT_EQ(Counted::live, 3);
  owner.clear();
}

TEST_F(CountedTest, ThrowingCopyLeavesNoHalfBuiltElement) {
  TAry<Counted> a = Objects({1, 2, 3, 4});
  // Makes a copy fail partway through the four elements; those already copied into b must be
  // destroyed, which returns the count to 4.
  Counted::ThrowOnCopy(2);
  EXPECT_THROW({ TAry<Counted> b(a); }, std::runtime_error);
  EXPECT_EQ(Counted::live, 4);

  TAry<Counted> target = Objects({7});
  Counted::ThrowOnCopy(2);  // fails after the assignment and one construction
  EXPECT_THROW(target = a, std::runtime_error);
  EXPECT_EQ(target.count, 1);
  // The count must match what was really built. A constructed element left uncounted would leak,
  // and a counted one never constructed would later be destroyed as dead storage.
  EXPECT_EQ(Counted::live, 4 + target.count);
}

TEST(TAryFailureTest, FailedGrowthKeepsTheOldBlock) {
  orv::memtest::MemoryHooksGuard guard;
  // Four single Adds leave the block exactly full, so the next Add has to allocate.
  TAry<int> a = Ints({1, 2, 3, 4});
  int* block = a.data;
  orv::memtest::FailNthAllocation(1);
  EXPECT_THROW(a.Add(5), orv::MemErrorX);
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.capacity, 4);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3, 4}));
  // The injected failure strikes once, and the array must still be usable: this Add grows it from
  // 4 to 8.
  a.Add(5);
  EXPECT_EQ(a.capacity, 8);
}

TEST(TAryFailureTest, FailedAssignmentLeavesAnEmptyArrayAndNoLeak) {
  orv::memtest::MemoryHooksGuard guard;
  Counted::Reset();
  {
    TAry<Counted> a = Objects({1, 2});
    TAry<Counted> b = Objects({3, 4, 5});
    int const live = Counted::live;
    // Three elements do not fit into the capacity of 2, so the assignment must allocate and fail.
    orv::memtest::FailNthAllocation(1);
    EXPECT_THROW(a = b, orv::MemErrorX);
    // Unlike a failed Add, a failed assignment gives up the old elements. The block of 2 remains,
    // and only the three objects of b are still alive.
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.capacity, 2);
    EXPECT_EQ(Counted::live, live - 2);
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::errors, 0);
}

TEST(TAryFailureTest, EveryAllocationOfAnOperationMayFail) {
  Counted::Reset();
  // Fails the first allocation, then the second, and so on, until a round gets through without
  // reaching the armed one. The hook is set only after a is built, so the failure always falls
  // within the operations in the try block.
  for (int n = 1;; ++n) {
    orv::memtest::MemoryHooksGuard guard;
    TAry<Counted> a = Objects({1, 2, 3});
    orv::memtest::FailNthAllocation(n);
    try {
      TAry<Counted> b(a);
      b.AddElems(aryptr<int>(nullptr, 0));
      // Adds the array's own elements, so the argument often points into a block that this very
      // call replaces.
      for (int i = 0; i < 40; ++i) b.Add(b[i % 3]);
      a = b;
    } catch (orv::MemErrorX const&) {
      // Unwinding has already destroyed b, so only the elements of a may be alive, however many
      // the failure left there.
      EXPECT_EQ(Counted::live, a.count);
      continue;
    }
    // Disarms the hook, as the round has ended with the failure still pending.
    orv::memtest::FailNthAllocation(0);
    // The 3 copied elements and the 40 added ones.
    EXPECT_EQ(a.count, 43);
    break;
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::errors, 0);
}

TEST(TAryFailureTest, BlocksBeyondTheAllocatorRangeThrow) {
  TAry<double> a;
  try {
    a.AbsReserve(INT_MAX);
    FAIL() << "no MemErrorX";
  } catch (orv::MemErrorX const& e) {
    // INT_MAX doubles take about 17 billion bytes, more than an int can hold, so the reported size
    // is capped at INT_MAX.
    EXPECT_EQ(e.size, INT_MAX);
    EXPECT_STREQ(e.message.GetChars(), "realloc failed");
  }
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
  TAry<int> b = Ints({1});
  // One element plus INT_MAX more overflows an int. The request must end in an exception, with the
  // old contents intact, and not wrap to a small size.
  EXPECT_THROW(b.Reserve(INT_MAX), orv::MemErrorX);
  EXPECT_EQ(Values(b), (std::vector<int>{1}));
}

TEST(PtrTAryTest, NewPointersAreNullAndObjectsAreNotOwned) {
  Counted::Reset();
  Counted obj(1);
  {
    orv::PtrTAry<Counted> p;
    p.SetSize(3);
    EXPECT_EQ(p[0], nullptr);
    EXPECT_EQ(p[2], nullptr);
    p[1] = &obj;
    // Finds by address, not by the object's value.
    EXPECT_EQ(p.Find(&obj), 1);
  }
  // The array is gone, but the object it pointed to was never its to delete.
  EXPECT_EQ(Counted::live, 1);
}

TEST_F(CountedTest, DelPtrAryDeletesWhatItOwns) {
  {
    orv::DelPtrAry<Counted> d;
    d.Add(new Counted(1));
    // Null entries are allowed and take a slot without an object, which is why four entries give
    // three live objects.
    d.Add(nullptr);
    d.Add(new Counted(3));
    d.Add(new Counted(4));
    EXPECT_EQ(Counted::live, 3);
    d.SetSize(3);  // deletes the fourth
    EXPECT_EQ(Counted::live, 2);
    d.Realloc(2);  // deletes the third
    EXPECT_EQ(Counted::live, 1);
    // Ownership moves with the pointers, so d must delete nothing when it is destroyed at the end
    // of the scope.
    orv::DelPtrAry<Counted> moved(std::move(d));
    EXPECT_EQ(Counted::live, 1);
    moved.Flush();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(moved.count, 0);
    // Left in place on purpose of the final check: the destructor has to delete it.
    moved.Add(new Counted(5));
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(CountedTest, DelptrDeletesOnlyWhatItOwns) {
  Counted kept(0);
  {
    orv::delptr<Counted> p;
    p = new Counted(1);
    EXPECT_TRUE(p.owns);
    Counted* same = p.Get();
    p = same;  // the same object: not deleted
    // The object in p and kept, which lives through the whole test and adds one to each count.
    EXPECT_EQ(Counted::live, 2);
    p = new Counted(2);  // the old owned one is deleted
    EXPECT_EQ(Counted::live, 2);
    // The owned object is deleted when replaced, while kept is only referred to.
    p.Set(&kept, false);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_FALSE(p.owns);
    // Must not delete kept, which p does not own.
    p = nullptr;
    EXPECT_FALSE(p.owns);
    p.Set(new Counted(3));
    // Hands the object over together with the duty to delete it, so p ends up null and without
    // ownership.
    Counted* taken = p.Detach();
    EXPECT_EQ(p.Get(), nullptr);
    EXPECT_FALSE(p.owns);
    delete taken;
    // Without a second argument Set takes ownership, so the destructor deletes this object at the
    // end of the scope.
    p.Set(new Counted(4));
  }
  EXPECT_EQ(Counted::live, 1);  // kept, still alive
}

}  // namespace
