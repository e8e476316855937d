// The growable bit set.
#include <orv/core/bitset.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

// Reads through GetBit and stops at nbits, so undefined bits in the last word never enter a
// comparison.
std::vector<bool> Bits(IBitSet const& s) {
  std::vector<bool> v(static_cast<size_t>(s.nbits));
  for (int i = 0; i < s.nbits; ++i) v[i] = s.GetBit(i);
  return v;
}

IBitSet FromBits(std::vector<bool> const& v) {
  IBitSet s(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) s.SetBit(static_cast<int>(i), v[i]);
  return s;
}

TEST(IBitSet, GrowthIsExactAndNewBitsAreZero) {
  IBitSet s(40);
  EXPECT_EQ(s.capacityWords, 2);
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(s.GetBit(i));
  s.SetBit(39, true);
  s.words[1] |= 0xFFFFFF00u;  // undefined bits above nbits in the last word
  // Growing must clear bits 40..63 of the old last word, which hold the ones just planted, as well
  // as the newly added third word.
  s.Ary(70);
  EXPECT_EQ(s.nbits, 70);
  EXPECT_EQ(s.capacityWords, 3);
  EXPECT_TRUE(s.GetBit(39));
  for (int i = 40; i < 70; ++i) EXPECT_FALSE(s.GetBit(i)) << i;

  IBitSet t(40);
  for (int i = 0; i < 40; ++i) t.SetBit(i, true);
  // The words kept by the shrink still hold ones in bits 10..39. Growing back to 40 has to zero
  // them although no allocation takes place.
  t.Ary(10);
  EXPECT_EQ(t.capacityWords, 2);  // shrinking keeps the words
  t.Ary(40);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(t.GetBit(i));
  for (int i = 10; i < 40; ++i) EXPECT_FALSE(t.GetBit(i)) << i;

  t.qAry(40);
  EXPECT_EQ(t.nbits, 40);
  t.AbsReserve(100);
  EXPECT_EQ(t.capacityWords, 4);
  t.AbsReserve(50);
  EXPECT_EQ(t.capacityWords, 4);
  t.Dealloc();
  EXPECT_EQ(t.nbits, 0);
  EXPECT_EQ(t.words, nullptr);
  EXPECT_EQ(t.capacityWords, 0);
  IBitSet e;
  e.Ary(1);
  EXPECT_EQ(e.capacityWords, 1);
  EXPECT_FALSE(e.GetBit(0));
}

// The indices refer to positions before the call, not to positions shifted by earlier removals.
// Old bit 6 loses both 0 and 5 below it and lands at 4. The set bits 0, 4 and 7 then make the word
// 0x91.
TEST(IBitSet, RemoveClosesTheGaps) {
  IBitSet s(10);
  for (int i = 0; i < 10; ++i) s.SetBit(i, i == 1 || i == 6 || i == 9);
  int idx[] = {0, 5};
  s.Remove(aryptr<int>(idx, 2));
  EXPECT_EQ(s.nbits, 8);
  EXPECT_EQ(s.capacityWords, 1);
  EXPECT_TRUE(s.GetBit(0));  // old bit 1
  EXPECT_TRUE(s.GetBit(4));  // old bit 6
  EXPECT_TRUE(s.GetBit(7));  // old bit 9
  EXPECT_EQ(s.GetAry()[0], 0x91);
  s.Remove(aryptr<int>());  // empty list: nothing
  EXPECT_EQ(s.nbits, 8);

  std::mt19937 rng(8);
  for (int iter = 0; iter < 50; ++iter) {
    int n = 1 + static_cast<int>(rng() % 200);
    std::vector<bool> bits(static_cast<size_t>(n));
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = rng() & 1;
    std::vector<int> del;
    std::vector<bool> want;
    // Going upwards makes del ascending and free of duplicates, and want collects the survivors in
    // their old order.
    for (int i = 0; i < n; ++i) {
      if (rng() % 3 == 0)
        del.push_back(i);
      else
        want.push_back(bits[i]);
    }
    IBitSet t = FromBits(bits);
    t.Remove(aryptr<int>(del.data(), static_cast<int>(del.size())));
    ASSERT_EQ(Bits(t), want);
    // Remove() also trims the block to the words the remaining bits need, down to none when
    // nothing is left.
    ASSERT_EQ(t.capacityWords, (static_cast<int>(want.size()) + 31) / 32);
  }
}

TEST(IBitSet, AddAndAddElems) {
  IBitSet s(30);
  s.SetBit(29, true);
  uint32_t w = 0x15;  // 10101
  // Appends bits 30..34, so the five new bits straddle words 0 and 1. Bit 0 of w comes first.
  s.Add(bitptr(&w, 5));
  EXPECT_EQ(s.nbits, 35);
  EXPECT_EQ(s.capacityWords, 2);
  std::vector<bool> tail;
  for (int i = 29; i < 35; ++i) tail.push_back(s.GetBit(i));
  EXPECT_EQ(tail, (std::vector<bool>{true, true, false, true, false, true}));

  int idx[] = {29, 0, 29};
  // Appends, for each index in turn, the set's own bit at that position. Repeats are allowed: 29,
  // 0, 29 add 1, 0, 1.
  s.AddElems(aryptr<int>(idx, 3));
  EXPECT_EQ(s.nbits, 38);
  EXPECT_TRUE(s.GetBit(35));
  EXPECT_FALSE(s.GetBit(36));
  EXPECT_TRUE(s.GetBit(37));
}

// Appending the set to itself, or a view of its own words, must read the bits before the block
// moves (ASan reports a read of the freed block otherwise).
TEST(IBitSet, AddOfItsOwnWords) {
  IBitSet s(32);
  for (int i = 0; i < 32; ++i) s.SetBit(i, i % 3 == 0);
  std::vector<bool> before = Bits(s);
  s.Add(s);
  ASSERT_EQ(s.nbits, 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(s.GetBit(i), before[i % 32]) << i;

  // In a bitalias nbits is the end position, not the length: for the last 8 of 64 bits it is 64.
  // The view built from it therefore covers the whole set, and 64 + 64 gives 128.
  bitalias last = s.LastN(8);
  s.Add(bitptr(s.words, last.nbits));  // the whole set again, the block must grow
  EXPECT_EQ(s.nbits, 128);
  EXPECT_EQ(s.GetBit(64 + 63), before[31]);

  IBitSet t(64);
  for (int i = 0; i < 64; ++i) t.SetBit(i, i & 1);
  // Source and destination share one block, so the bits must be moved down within it. New bit i is
  // old bit 32 + i, which keeps the odd-even pattern.
  t = bitptr(t.words + 1, 32);  // a view of the set's own second word, no growth
  EXPECT_EQ(t.nbits, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t.GetBit(i), (i & 1) != 0);
}

TEST(IBitSet, CopiesOwnTheirWords) {
  IBitSet a(40);
  a.SetBit(3, true);
  IBitSet b(a);
  EXPECT_NE(b.words, a.words);
  EXPECT_EQ(b.capacityWords, 2);
  IBitSet c(5);
  c = a;  // copy assignment: its own block, not a shared pointer
  EXPECT_NE(c.words, a.words);
  EXPECT_EQ(c.nbits, 40);
  c.SetBit(3, false);
  EXPECT_TRUE(a.GetBit(3));
  c = c;
  EXPECT_EQ(c.nbits, 40);

  uint32_t ext[3] = {0xFFFFFFFFu, 0x1u, 0x0u};
  c = bitptr(ext, 33);
  EXPECT_EQ(c.nbits, 33);
  EXPECT_TRUE(c.GetBit(32));
  bitptr self = c;
  c = self;  // the set itself: nothing
  EXPECT_EQ(c.nbits, 33);

  a.Swap(c);
  EXPECT_EQ(a.nbits, 33);
  EXPECT_EQ(c.nbits, 40);
}

TEST(IBitSet, GetAryLastNAndMemUsage) {
  IBitSet s(33);
  s.words[1] = 0xFFFFFFFFu;
  // GetAry() clears the bits past nbits in the last word before handing out the words. Of the ones
  // stored there only bit 32 belongs to the set, so the word reads 1.
  aryptr<int> w = s.GetAry();
  EXPECT_EQ(w.count, 2);
  EXPECT_EQ(w[1], 1);

  bitalias z = s.LastN(0);
  EXPECT_EQ(z.nbits, 0);
  EXPECT_EQ(z.words, nullptr);
  EXPECT_EQ(z.first, 0);
  z = s.LastN(-3);
  EXPECT_EQ(z.words, nullptr);
  IBitSet e(8);
  bitalias l = e.LastN(20);
  // A request for more bits than the set has is cut to the whole set instead of giving a negative
  // start.
  EXPECT_EQ(l.first, 0);
  EXPECT_EQ(l.nbits, 8);
  l = s.LastN(5);
  EXPECT_EQ(l.first, 28);
  EXPECT_EQ(l.words, s.words);

  double used = 0, alloc = 0, blocks = 0;
  s.AddMemUsage(used, alloc, blocks);
  // 33 bits round up to 5 used bytes, while the two allocated words count as 8.
  EXPECT_EQ(used, 5);
  EXPECT_EQ(alloc, 8);
  EXPECT_EQ(blocks, 1);
}

TEST(SetBit, OneBitOfAByteArray) {
  unsigned char bytes[2] = {0, 0xFF};
  // Bit 11 is bit 3 of byte 1, so clearing it turns 0xFF into 0xF7.
  SetBit(bytes, 11, false);
  EXPECT_EQ(bytes[1], 0xF7);
  SetBit(bytes, 11, true);
  EXPECT_EQ(bytes[1], 0xFF);
  SetBit(bytes, 0, true);
  EXPECT_EQ(bytes[0], 0x01);
}

// A failed allocation leaves the set as it was.
TEST(IBitSet, AllocationFailureChangesNothing) {
  memtest::MemoryHooksGuard guard;
  IBitSet s(40);
  s.SetBit(7, true);
  std::vector<bool> before = Bits(s);
  int idx[] = {1, 2};
  // Remove() takes a new block even though the set shrinks, so it can fail too. The failure is
  // armed again before each call, and the old words must stay in place until the new block exists.
  memtest::FailNthAllocation(1);
  EXPECT_THROW(s.Remove(aryptr<int>(idx, 2)), MemErrorX);
  EXPECT_EQ(Bits(s), before);
  memtest::FailNthAllocation(1);
  EXPECT_THROW(s.Ary(100), MemErrorX);
  EXPECT_EQ(Bits(s), before);
  EXPECT_EQ(s.capacityWords, 2);
  for (int n = 1; n <= 2; ++n) {
    memtest::FailNthAllocation(n);
    EXPECT_THROW(s.Add(s), MemErrorX);  // the private copy, then the growth
    EXPECT_EQ(Bits(s), before);
  }
}

}  // namespace
}  // namespace orv
