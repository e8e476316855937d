#include <orv/core/memdiag.h>

#include <orv/core/errorx.h>
#include <orv/core/random.h>
#include <orv/platform/win32test_clock.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/text.h"

namespace {

using orv::test::Str;

using orv::cstring;
using orv::SerialAlloc;
using orv::test::ScopedLogCapture;
using Piece = orv::aryptr<unsigned char>;

TEST(MemUsageTextTest, PrintsAllocatedUsedAndBuffers) {
  struct Case {
    double allocated, used, buffers;
    char const* text;
  };
  const Case cases[] = {
      {2048, 1024, 3, "[2 KB allocated]; [1 KB used]; [3 buffers]"},
      {0, 0, 0, "[0 Bytes allocated]; [0 Bytes used]; [0 buffers]"},
      {3 * 1048576.0, 100, 1e6, "[3 MB allocated]; [100 Bytes used]; [1e+06 buffers]"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    orv::MemUsageInfo info;
    info.allocated = c.allocated;
    info.used = c.used;
    info.buffers = c.buffers;
    cstring s("> ");
    s << info;
    EXPECT_EQ(Str(s), std::string("> ") + c.text);
  }
}

// ---- SerialAlloc ----

int BucketOf(SerialAlloc const& a, Piece p) {
  for (int k = 0; k < a.buckets.count; ++k)
    for (Piece const& q : a.buckets[k])
      if (q.data == p.data && q.count == p.count) return k;
  return -1;
}

TEST(SerialAllocTest, StartsEmpty) {
  SerialAlloc a;
  EXPECT_EQ(a.blocks.count, 0);
  EXPECT_EQ(a.reserve, 0);
  EXPECT_EQ(a.frees, 0);
  EXPECT_EQ(a.defaultSize, 1024);
  EXPECT_EQ(a.buckets.count, 0);
  EXPECT_EQ(a.buckets.capacity, 32);
}

// A new block leaves the old one where it was: pieces handed out from it stay valid and keep
// their bytes; the old block only stops handing out its unused end.
TEST(SerialAllocTest, NewBlockLeavesTheOldOneInPlace) {
  SerialAlloc a;
  Piece const first = a.Alloc(10);
  ASSERT_EQ(a.blocks.count, 1);
  EXPECT_EQ(a.blocks[0].capacity, 1024);
  EXPECT_EQ(a.blocks[0].used, 10);
  EXPECT_EQ(first.data, a.blocks[0].data);
  EXPECT_EQ(first.count, 10);
  std::memset(first.data, 0xAB, 10);

  Piece const big = a.Alloc(2000);
  ASSERT_EQ(a.blocks.count, 2);
  EXPECT_EQ(a.blocks[1].capacity, 2000);
  EXPECT_EQ(a.blocks[1].used, 2000);
  EXPECT_EQ(big.data, a.blocks[1].data);
  EXPECT_EQ(a.blocks[0].capacity, 10);
  EXPECT_EQ(a.blocks[0].data, first.data);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(first.data[i], 0xAB);
  std::memset(big.data, 0, 2000);

  // The old block's end is not handed out any more.
  Piece const next = a.Alloc(5);
  EXPECT_EQ(a.blocks.count, 3);
  EXPECT_EQ(next.data, a.blocks[2].data);
}

TEST(SerialAllocTest, FreeingTheLastPieceReturnsItsBytesToTheBlock) {
  SerialAlloc a;
  (void)a.Alloc(30);
  Piece const p = a.Alloc(50);
  a.Free(p);
  EXPECT_EQ(a.blocks[0].used, 30);
  EXPECT_EQ(a.frees, 0);
  EXPECT_EQ(a.Alloc(50).data, p.data);
  // A piece of length 0 is ignored.
  a.Free(Piece(p.data, 0));
  EXPECT_EQ(a.blocks[0].used, 80);
  EXPECT_EQ(a.buckets.count, 0);
}

TEST(SerialAllocTest, FreedPieceIsSplitWhenTheBlockIsFull) {
  SerialAlloc a;
  Piece const p = a.Alloc(100);
  (void)a.Alloc(924);  // the block is full
  a.Free(p);
  EXPECT_EQ(a.frees, 1);
  ASSERT_EQ(a.buckets.count, 7);
  EXPECT_EQ(BucketOf(a, p), 6);

  Piece const q = a.Alloc(40);
  EXPECT_EQ(q.data, p.data);
  EXPECT_EQ(q.count, 40);
  // The remaining 60 bytes are in bucket 5; the empty bucket 6 is gone.
  EXPECT_EQ(a.buckets.count, 6);
  EXPECT_EQ(BucketOf(a, Piece(p.data + 40, 60)), 5);
  EXPECT_EQ(a.blocks.count, 1);

  // A request no bucket surely fits makes a new block although a large enough piece exists:
  // bucket 5 holds 32..63 bytes, 60 does not surely fit 60 (k = 6).
  Piece const r = a.Alloc(60);
  EXPECT_EQ(a.blocks.count, 2);
  EXPECT_EQ(r.data, a.blocks[1].data);
}

TEST(SerialAllocTest, RestOfASplitPieceFiledInTheSameBucketKeepsItsOrder) {
  SerialAlloc a;
  Piece const p1 = a.Alloc(100);
  Piece const gap1 = a.Alloc(1);
  Piece const p2 = a.Alloc(120);
  (void)a.Alloc(1024 - 221);
  a.Free(p1);
  a.Free(p2);  // bucket 6: p1, p2
  (void)gap1;
  // Takes p2 (the last piece of bucket 6); its rest of 116 bytes goes to bucket 6 too.
  Piece const q = a.Alloc(4);
  EXPECT_EQ(q.data, p2.data);
  ASSERT_EQ(a.buckets.count, 7);
  ASSERT_EQ(a.buckets[6].count, 2);
  EXPECT_EQ(a.buckets[6][0].data, p1.data);
  EXPECT_EQ(a.buckets[6][1].data, p2.data + 4);
  EXPECT_EQ(a.buckets[6][1].count, 116);
}

TEST(SerialAllocTest, CoalesceMergesNeighboursAndReturnsTheEndToTheBlock) {
  SerialAlloc a;
  Piece const x = a.Alloc(100);
  Piece const y = a.Alloc(100);
  Piece const z = a.Alloc(100);
  Piece const w = a.Alloc(100);
  a.Free(x);
  a.Free(y);
  EXPECT_EQ(a.buckets[6].count, 2);
  a.CoalesceFreeBlocks();
  ASSERT_EQ(a.buckets.count, 8);
  EXPECT_EQ(BucketOf(a, Piece(x.data, 200)), 7);
  EXPECT_EQ(a.buckets[6].count, 0);

  // z is filed (not at the end); w goes back to the block, which leaves z at the end.
  a.Free(z);
  a.Free(w);
  EXPECT_EQ(a.blocks[0].used, 300);
  a.CoalesceFreeBlocks();
  // x, y and z are one piece at the used end: the block takes all of it back.
  EXPECT_EQ(a.blocks[0].used, 0);
  int pieces = 0;
  for (auto const& b : a.buckets) pieces += b.count;
  EXPECT_EQ(pieces, 0);
}

TEST(SerialAllocTest, CoalesceRunsAfterMoreThanAThousandFrees) {
  SerialAlloc a;
  a.SetDefaultSize(8 * 2002);
  std::vector<Piece> pieces;
  for (int i = 0; i < 2002; ++i) pieces.push_back(a.Alloc(8));
  ASSERT_EQ(a.blocks.count, 1);
  ASSERT_EQ(a.blocks[0].used, a.blocks[0].capacity);
  // Free every piece but the last in order: 1001 neighbours in bucket 3.
  for (int i = 0; i < 1001; ++i) a.Free(pieces[size_t(i)]);
  EXPECT_EQ(a.frees, 1001);
  // The block is full: the request merges the 1001 pieces first and takes its 16 bytes from
  // the front of the merged one.
  Piece const p = a.Alloc(16);
  EXPECT_EQ(a.frees, 1);  // counted from 0 again: only the rest of the split piece
  EXPECT_EQ(p.data, pieces[0].data);
  int filed = 0;
  for (auto const& b : a.buckets) filed += b.count;
  EXPECT_EQ(filed, 1);
  EXPECT_EQ(BucketOf(a, Piece(pieces[0].data + 16, 8 * 1001 - 16)), 12);
}

TEST(SerialAllocTest, ReserveSizesTheNextBlock) {
  struct Case {
    int reserve, absReserve, alloc, blockSize;
  };
  const Case cases[] = {
      {5000, 0, 10, 5000},                          // Reserve before the first Alloc
      {0, 3000, 10, 3000}, {5000, 3000, 10, 5000},  // AbsReserve never lowers it
      {100, 0, 10, 1024},                           // the default size is the least
      {0, 0, 4000, 4000},                           // a large request sizes its block
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reserve << " " << c.absReserve << " " << c.alloc);
    SerialAlloc a;
    a.Reserve(c.reserve);
    a.AbsReserve(c.absReserve);
    (void)a.Alloc(c.alloc);
    EXPECT_EQ(a.blocks[0].capacity, c.blockSize);
    EXPECT_EQ(a.reserve, 0);
  }
  SerialAlloc twice;
  twice.Reserve(600);
  twice.Reserve(700);
  EXPECT_EQ(twice.reserve, 1300);
}

TEST(SerialAllocTest, FlushForgetsEverythingAndCompactKeepsTheBlockInPlace) {
  SerialAlloc a;
  Piece const p = a.Alloc(100);
  (void)a.Alloc(2000);
  a.Free(p);
  a.Reserve(50);
  a.Flush();
  EXPECT_EQ(a.blocks.count, 0);
  EXPECT_EQ(a.buckets.count, 0);
  EXPECT_EQ(a.frees, 0);
  EXPECT_EQ(a.reserve, 0);
  EXPECT_GT(a.blocks.capacity, 0);  // the arrays keep their storage

  Piece const q = a.Alloc(10);
  EXPECT_EQ(a.blocks.count, 1);
  std::memset(q.data, 7, 10);
  a.Compact();
  EXPECT_EQ(a.blocks[0].capacity, 10);
  EXPECT_EQ(a.blocks[0].data, q.data);
  EXPECT_EQ(q.data[9], 7);
  (void)a.Alloc(1);
  EXPECT_EQ(a.blocks.count, 2);
}

TEST(SerialAllocTest, MemUsageCountsTheBlockArrayAndEachBlock) {
  double const rec = sizeof(SerialAlloc::Block);
  SerialAlloc a;
  orv::MemUsageInfo none;
  a.AddMemUsage(none.used, none.allocated, none.buffers);
  EXPECT_EQ(none.buffers, 0);
  EXPECT_EQ(none.allocated, 0);

  (void)a.Alloc(10);
  (void)a.Alloc(2000);
  Piece const p = a.Alloc(100);
  a.Free(Piece(p.data, 0));  // free lists are not counted anyway
  orv::MemUsageInfo m;
  a.AddMemUsage(m.used, m.allocated, m.buffers);
  int const cap = a.blocks.capacity;
  ASSERT_EQ(a.blocks.count, 3);
  EXPECT_EQ(m.used, rec * 3 + 10 + 2000 + 100);
  // The shrunk first block still holds its 1024 heap bytes.
  EXPECT_EQ(m.allocated, rec * cap + 1024 + 2000 + 1024);
  EXPECT_EQ(m.buffers, 4);
}

TEST(SerialAllocTest, TextGivesBlockCountAndAverageUse) {
  SerialAlloc a;
  cstring s;
  s << a;
  EXPECT_EQ(Str(s), "blocks: 0\r\navg block size: 0 elems\r\n");
  (void)a.Alloc(10);
  (void)a.Alloc(2001);
  cstring t;
  t << a;
  EXPECT_EQ(Str(t), "blocks: 2\r\navg block size: 1005.5 elems\r\n");
}

// Random pieces against a model: live pieces never overlap, keep their bytes through new blocks,
// splits, merges and compaction, and all lie inside the allocator's blocks. Under ASan a block
// that moved while pieces were out would show as a use after free.
TEST(SerialAllocTest, RandomWorkloadKeepsPiecesApartAndIntact) {
  struct Live {
    Piece p;
    unsigned char fill;
  };
  std::mt19937 rng(12345);
  SerialAlloc a;
  a.SetDefaultSize(4096);
  std::vector<Live> live;
  auto check = [&](int step) {
    std::vector<std::pair<uintptr_t, int>> spans;
    for (Live const& l : live) {
      for (int i = 0; i < l.p.count; ++i)
        if (l.p.data[i] != l.fill) {
          ADD_FAILURE() << "step " << step << ": piece bytes changed";
          return;
        }
      spans.emplace_back(reinterpret_cast<uintptr_t>(l.p.data), l.p.count);
      bool inside = false;
      for (SerialAlloc::Block const& b : a.blocks)
        inside = inside || (l.p.data >= b.data && l.p.data + l.p.count <= b.data + b.used);
      if (!inside && l.p.count > 0) {
        ADD_FAILURE() << "step " << step << ": piece outside the used bytes of every block";
        return;
      }
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i - 1].first + uintptr_t(spans[i - 1].second) > spans[i].first) {
        ADD_FAILURE() << "step " << step << ": pieces overlap";
        return;
      }
  };
  for (int step = 0; step < 20000; ++step) {
    unsigned const r = rng() % 100;
    if (r < 55 || live.empty()) {
      int const n = static_cast<int>(rng() % 3000);
      Piece const p = a.Alloc(n);
      auto const fill = static_cast<unsigned char>(step);
      if (n > 0) std::memset(p.data, fill, size_t(n));
      live.push_back({p, fill});
    } else if (r < 97) {
      size_t const i = rng() % live.size();
      a.Free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    } else if (r < 99) {
      a.CoalesceFreeBlocks();
    } else {
      a.Compact();
    }
    if (step % 500 == 0) check(step);
  }
  check(-1);
  for (Live const& l : live) a.Free(l.p);
  a.CoalesceFreeBlocks();
}

// ---- the monitor ----

TEST(MemDebugTest, TracksPeakAndCurrentAndPrintsThem) {
  orv::MemDebug m;
  EXPECT_EQ(m.peak, 0);
  EXPECT_EQ(m.busy, 0);
  m.OnChange(100);
  m.OnChange(2000);
  m.OnChange(-1900);
  EXPECT_EQ(m.current, 200);
  EXPECT_EQ(m.peak, 2100);
  ScopedLogCapture log;
  m.Print();
  m.busy = 1;  // an OnChange running elsewhere: Print skips
  m.Print();
  m.busy = 0;
  EXPECT_EQ(log.Entries(),
            std::vector<std::string>{"max_usage = 2.1 KB; cur_usage = 200 Bytes\r\n"});
}

TEST(MemDebugTest, LastCheckMovesAfterASecondAndAThousandAllocations) {
  win32test::FakeClock clock;
  orv::MemDebug m;
  double const t0 = m.lastCheckTime;
  m.count = 1001;
  m.OnChange(1);  // not a second yet
  EXPECT_EQ(m.lastCheckCount, 0);
  clock.Advance(1.5);
  m.count = 1000;  // a second, but not more than 1000 allocations
  m.OnChange(1);
  EXPECT_EQ(m.lastCheckCount, 0);
  m.count = 1001;
  m.OnChange(1);
  EXPECT_EQ(m.lastCheckCount, 1001);
  EXPECT_NEAR(m.lastCheckTime - t0, 1.5, 1e-9);
}

TEST(ReportMemChangeTest, WithoutAMonitorNothingIsLogged) {
  ASSERT_EQ(orv::GetMemDebug(), nullptr);
  ScopedLogCapture log;
  {
    orv::ReportMemChange outer("outer");
    EXPECT_EQ(outer.monitor, nullptr);
    {
      orv::ReportMemChange inner;
      inner.Print();
    }
    outer.Again("second");
    outer.Print();
  }
  EXPECT_TRUE(log.Entries().empty());
  { orv::LeakCounter counter; }
}

}  // namespace
