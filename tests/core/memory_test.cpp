#include <orv/core/memory.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/platform/win32test.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using orv::MemErrorX;
using orv::MemMgrBase;
using orv::SafetyPools;
namespace memtest = orv::memtest;

// Every test starts and ends with a full reserve and no injected failure.
class MemoryTest : public ::testing::Test {
 protected:
  memtest::MemoryHooksGuard m_hooks;
};

std::vector<int> ReserveSizes() {
  SafetyPools& pools = SafetyPools::GetSafetyPools();
  std::vector<int> sizes;
  for (int i = 0; i < pools.GetNumBlocks(); ++i) sizes.push_back(pools.GetBlockSize(i));
  return sizes;
}

// ---- checked allocation ----

TEST_F(MemoryTest, ZeroSizesAllocateNothing) {
  EXPECT_EQ(orv::malloc_chk(0), nullptr);
  EXPECT_EQ(orv::realloc_chk(nullptr, 0), nullptr);
  void* p = orv::malloc_chk(32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(orv::realloc_chk(p, 0), nullptr);  // frees p (ASan reports a leak otherwise)
  orv::free_chk(nullptr);
  // An injected failure is not consumed by zero-size calls.
  memtest::FailNthAllocation(1);
  EXPECT_EQ(orv::malloc_chk(0), nullptr);
  EXPECT_THROW(orv::malloc_chk(1), MemErrorX);
}

// A thread's own countdown counts only its calls: another thread allocating meanwhile neither
// uses it up nor fails.
TEST_F(MemoryTest, ThreadCountdownFailsOnlyThatThread) {
  memtest::FailNthAllocationOnThisThread(3);
  std::thread other([] {
    for (int i = 0; i < 100; ++i) orv::free_chk(orv::malloc_chk(16));
  });
  other.join();
  orv::free_chk(orv::malloc_chk(16));
  orv::free_chk(orv::realloc_chk(nullptr, 16));
  EXPECT_THROW(orv::malloc_chk(16), MemErrorX);
  orv::free_chk(orv::malloc_chk(16));  // used up: the next call succeeds
  memtest::FailNthAllocationOnThisThread(1);
  memtest::FailNthAllocationOnThisThread(0);  // cancels
  orv::free_chk(orv::malloc_chk(16));
}

TEST_F(MemoryTest, ReallocKeepsContents) {
  auto* p = static_cast<char*>(orv::realloc_chk(nullptr, 10));
  std::memcpy(p, "0123456789", 10);
  p = static_cast<char*>(orv::realloc_chk(p, 100000));
  EXPECT_EQ(std::memcmp(p, "0123456789", 10), 0);
  p = static_cast<char*>(orv::realloc_chk(p, 4));
  EXPECT_EQ(std::memcmp(p, "0123", 4), 0);
  orv::free_chk(p);
}

TEST_F(MemoryTest, NegativeSizeThrowsAtOnceAndKeepsTheReserve) {
  orv::test::ScopedLogCapture log;
  try {
    orv::malloc_chk(-1);
    FAIL() << "no throw";
  } catch (MemErrorX const& e) {
    EXPECT_EQ(e.size, -1);
    EXPECT_EQ(e.message, "malloc failed");
  }
  void* p = orv::malloc_chk(8);
  std::memcpy(p, "abcdefgh", 8);
  try {
    orv::realloc_chk(p, -100);
    FAIL() << "no throw";
  } catch (MemErrorX const& e) {
    EXPECT_EQ(e.size, -100);
    EXPECT_EQ(e.message, "realloc failed");
  }
  EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);  // the old block stays valid
  orv::free_chk(p);
  EXPECT_EQ(ReserveSizes(), (std::vector<int>{1024, 5120, 30720, 102400}));
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"malloc failed\r\n", "realloc failed\r\n"}));
}

TEST_F(MemoryTest, FailureIsCatchableAsErrorXWithPrefix) {
  orv::test::ScopedErrorPrefix prefix("Loading: ");
  orv::test::ScopedLogCapture log;
  memtest::FailNthAllocation(2);
  void* first = orv::malloc_chk(16);  // the first call still succeeds
  try {
    orv::realloc_chk(first, 64);
    FAIL() << "no throw";
  } catch (orv::ErrorX const& e) {
    EXPECT_EQ(e.message, "Loading: realloc failed");
  }
  orv::free_chk(first);
  EXPECT_EQ(log.Text(), "Loading: realloc failed\r\n");
  EXPECT_EQ(ReserveSizes().size(), 4u);  // an injected call failure bypasses the reserve
}

// ---- the reserve ----

TEST_F(MemoryTest, EachHeapFailureGivesBackOneReserveBlockLargestFirst) {
  EXPECT_EQ(ReserveSizes(), (std::vector<int>{1024, 5120, 30720, 102400}));
  std::vector<std::vector<int>> const after = {{1024, 5120, 30720}, {1024, 5120}, {1024}, {}};
  std::vector<void*> blocks;
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    memtest::FailHeapRequests(1);
    // The retry after the released block succeeds; alternate the two entry points.
    void* p = i % 2 ? orv::realloc_chk(nullptr, 100) : orv::malloc_chk(100);
    ASSERT_NE(p, nullptr);
    blocks.push_back(p);
    EXPECT_EQ(ReserveSizes(), after[i]);
  }
  memtest::FailHeapRequests(1);
  try {
    orv::malloc_chk(100);
    FAIL() << "no throw";
  } catch (orv::ErrorX const& e) {  // a MemErrorX, caught as its base
    EXPECT_EQ(e.message, "malloc failed");
  }
  memtest::FailHeapRequests(1);
  try {
    orv::malloc_chk(77);
    FAIL() << "no throw";
  } catch (MemErrorX const& e) {
    EXPECT_EQ(e.size, 77);
  }
  for (void* p : blocks) orv::free_chk(p);
  // The heap works again once it has room; the reserve is not rebuilt.
  orv::free_chk(orv::malloc_chk(100));
  EXPECT_TRUE(ReserveSizes().empty());
}

TEST_F(MemoryTest, PersistentFailureDrainsTheReserveInOneCall) {
  memtest::FailHeapRequests(5);
  EXPECT_THROW(orv::malloc_chk(10), MemErrorX);
  EXPECT_TRUE(ReserveSizes().empty());
}

TEST_F(MemoryTest, FreeUpSomeMemoryReturnsZeroWhenEmpty) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SafetyPools::FreeUpSomeMemory(100), 1) << i;
  EXPECT_EQ(SafetyPools::FreeUpSomeMemory(100), 0);
  EXPECT_EQ(SafetyPools::FreeUpSomeMemory(0), 0);
}

TEST_F(MemoryTest, ReserveIsSafeAgainstConcurrentFailures) {
  // Many threads failing at once share the four blocks: each is released exactly once (ASan
  // reports a double free otherwise).
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) released += SafetyPools::FreeUpSomeMemory(0);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_TRUE(ReserveSizes().empty());
}

TEST_F(MemoryTest, NewHandlerThrowsOnceTheReserveIsGone) {
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(handler()) << i;  // one block each
  EXPECT_TRUE(ReserveSizes().empty());
  // A handler that returned here would make operator new retry for ever.
  EXPECT_THROW(handler(), std::bad_alloc);
}

TEST_F(MemoryTest, AnotherInstanceLeavesTheProcessReserveAlone) {
  {
    SafetyPools extra;
    EXPECT_EQ(extra.GetNumBlocks(), 4);
  }
  EXPECT_NE(std::get_new_handler(), nullptr);
  EXPECT_EQ(SafetyPools::FreeUpSomeMemory(0), 1);
  EXPECT_EQ(ReserveSizes(), (std::vector<int>{1024, 5120, 30720}));
}

TEST_F(MemoryTest, DeleteSafetyPoolsLeavesNothingToGiveBack) {
  SafetyPools::DeleteSafetyPools();
  EXPECT_TRUE(ReserveSizes().empty());
  EXPECT_EQ(SafetyPools::FreeUpSomeMemory(0), 0);
  EXPECT_THROW(std::get_new_handler()(), std::bad_alloc);
  memtest::FailHeapRequests(1);
  EXPECT_THROW(orv::malloc_chk(10), MemErrorX);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a sanitizer an impossible request stops the process instead of failing.
TEST_F(MemoryTest, FailingOperatorNewUsesTheReserveThenThrowsBadAlloc) {
  volatile int shift = 62;  // not a constant, so the compiler does not reject the size
  size_t const impossible = size_t(1) << shift;
  EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
  EXPECT_TRUE(ReserveSizes().empty());
  EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
}
#endif

TEST_F(MemoryTest, ExhaustedHeapDoesNotRecurseWhileBuildingTheError) {
  orv::test::ScopedErrorPrefix prefix("Context: ");
  orv::test::ScopedLogCapture log;
  SafetyPools::DeleteSafetyPools();
  // Every heap request fails, also those that building the message and its log entry make.
  memtest::FailHeapRequests(1 << 30);
  try {
    orv::malloc_chk(100);
    FAIL() << "no throw";
  } catch (MemErrorX const& e) {
    EXPECT_EQ(e.size, 100);
    EXPECT_TRUE(e.message.IsEmpty());
    orv::cstring text;
    memtest::ClearAllocationFailures();
    text << e;
    EXPECT_EQ(text, "Unknown Error");
  }
  memtest::ClearAllocationFailures();
  EXPECT_TRUE(log.Entries().empty());
}

// ---- MemMgrBase ----

// Elements in the pool's newest chunk, from its memory figures (one chunk allocated).
int ElementsInOnlyChunk(MemMgrBase const& pool) {
  double used = 0, allocated = 0, buffers = 0;
  pool.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(buffers, 1);
  return int((allocated - sizeof(MemMgrBase::ChunkHeader)) / pool.GetElemSize());
}

TEST(MemMgrBaseTest, ElementAndChunkSizes) {
  struct Case {
    int elemSize, chunkSize, reserve;
    int wantElem, wantFirst, wantSecond;
  };
  const Case cases[] = {
      // Elements are at least 8 bytes and a multiple of 8, so the free-list link fits.
      {0, 10, 0, 8, 10, 10},
      {1, 10, 0, 8, 10, 10},
      {3, 10, 0, 8, 10, 10},
      {5, 10, 0, 8, 10, 10},
      {8, 10, 0, 8, 10, 10},
      {9, 10, 0, 16, 10, 10},
      {24, 10, 0, 24, 10, 10},
      {25, 10, 0, 32, 10, 10},
      // Chunks hold at least 10 elements.
      {8, -5, 0, 8, 10, 10},
      {8, 0, 0, 8, 10, 10},
      {8, 9, 0, 8, 10, 10},
      {8, 50, 0, 8, 50, 50},
      // Reserve raises only the next chunk.
      {8, 10, 50, 8, 50, 10},
      {8, 10, 5, 8, 10, 10},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "elem " << c.elemSize << " chunk " << c.chunkSize << " reserve " << c.reserve);
    MemMgrBase pool(c.elemSize, c.chunkSize);
    EXPECT_EQ(pool.GetElemSize(), c.wantElem);
    if (c.reserve) pool.Reserve(c.reserve);
    double used = 0, allocated = 0, buffers = 0;
    pool.AddMemUsage(used, allocated, buffers);
    EXPECT_EQ(allocated, 0);  // nothing before the first New
    EXPECT_EQ(buffers, 0);

    std::set<char*> seen;
    auto take = [&] {
      auto* p = static_cast<char*>(pool.New());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      std::memset(p, 0xAB, size_t(pool.GetElemSize()));  // ASan catches an overrun
      EXPECT_TRUE(seen.insert(p).second);
    };
    take();
    EXPECT_EQ(ElementsInOnlyChunk(pool), c.wantFirst);
    for (int i = 1; i < c.wantFirst; ++i) take();
    EXPECT_EQ(ElementsInOnlyChunk(pool), c.wantFirst);  // still one chunk
    take();
    pool.AddMemUsage(used, allocated, buffers);
    EXPECT_EQ(buffers, 2);
    EXPECT_EQ(allocated, double(c.wantFirst + c.wantSecond) * c.wantElem +
                             2 * sizeof(MemMgrBase::ChunkHeader));
    EXPECT_EQ(pool.GetNumAllocatedElems(), c.wantFirst + 1);
  }
}

TEST(MemMgrBaseTest, LastFreedIsFirstReused) {
  MemMgrBase pool(16, 10);
  void* a = pool.New();
  void* b = pool.New();
  pool.Delete(a);
  pool.Delete(b);
  EXPECT_EQ(pool.New(), b);
  EXPECT_EQ(pool.New(), a);
}

TEST(MemMgrBaseTest, CountsAndMemoryFiguresAgree) {
  MemMgrBase pool(12, 10);  // 16-byte elements
  std::vector<void*> live;
  for (int i = 0; i < 25; ++i) live.push_back(pool.New());  // chunks of 10, 10, 10
  for (int i = 0; i < 7; ++i) {
    pool.Delete(live.back());
    live.pop_back();
  }
  pool.SetChunkSize(40);                                    // shows from the chunk after next
  for (int i = 0; i < 12; ++i) live.push_back(pool.New());  // 7 reused, 5 bumped
  live.push_back(pool.New());                               // a fourth chunk, still of 10
  for (int i = 0; i < 10; ++i) live.push_back(pool.New());  // a fifth chunk, of 40
  EXPECT_EQ(pool.GetNumAllocatedElems(), int(live.size()));
  double used = 0, allocated = 0, buffers = 0;
  pool.AddMemUsage(used, allocated, buffers);
  double const header = sizeof(MemMgrBase::ChunkHeader);
  EXPECT_EQ(buffers, 5);
  EXPECT_EQ(allocated, 80 * 16 + 5 * header);
  // Chunk headers count as used; free and never-used elements do not.
  EXPECT_EQ(live.size(), 41u);
  EXPECT_EQ(used, allocated - 39 * 16);
  for (void* p : live) pool.Delete(p);
  EXPECT_EQ(pool.GetNumAllocatedElems(), 0);
}

TEST(MemMgrBaseTest, ReserveCountsFreeAndLeftElements) {
  MemMgrBase pool(8, 10);
  void* a = pool.New();  // chunk of 10: 9 left
  pool.Delete(a);        // 1 free
  pool.Reserve(15);      // 15 - 9 - 1 = 5: no bigger chunk needed
  for (int i = 0; i < 10; ++i) pool.New();
  EXPECT_EQ(ElementsInOnlyChunk(pool), 10);
  pool.Reserve(30);  // 0 left, 0 free: the next chunk holds 30
  for (int i = 0; i < 30; ++i) pool.New();
  double used = 0, allocated = 0, buffers = 0;
  pool.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(buffers, 2);
  EXPECT_EQ(pool.GetNumAllocatedElems(), 40);
}

TEST_F(MemoryTest, PoolUnchangedWhenAChunkCannotBeHad) {
  MemMgrBase pool(8, 10);
  for (int i = 0; i < 10; ++i) pool.New();
  memtest::FailNthAllocation(1);
  EXPECT_THROW(pool.New(), MemErrorX);
  EXPECT_EQ(pool.GetNumAllocatedElems(), 10);
  double used = 0, allocated = 0, buffers = 0;
  pool.AddMemUsage(used, allocated, buffers);
  EXPECT_EQ(buffers, 1);
  EXPECT_NE(pool.New(), nullptr);  // the next try succeeds
  EXPECT_EQ(pool.GetNumAllocatedElems(), 11);
}

TEST(MemMgrBaseTest, SwapExchangesEverything) {
  MemMgrBase a(8, 10), b(32, 20);
  void* fromA = a.New();
  b.New();
  b.New();
  a.Swap(b);
  EXPECT_EQ(a.GetElemSize(), 32);
  EXPECT_EQ(a.GetNumAllocatedElems(), 2);
  EXPECT_EQ(b.GetElemSize(), 8);
  EXPECT_EQ(b.GetNumAllocatedElems(), 1);
  b.Delete(fromA);
  EXPECT_EQ(b.New(), fromA);
}

struct Record {
  static int live;
  explicit Record(bool fail) : value(7) {
    if (fail) throw std::runtime_error("constructor failed");
    ++live;
  }
  ~Record() { --live; }
  long long value;
};
int Record::live = 0;

TEST(MemMgrBaseTest, PlacementNewGivesTheElementBackWhenTheConstructorThrows) {
  MemMgrBase pool(sizeof(Record), 10);
  Record* r = new (&pool) Record(false);
  EXPECT_EQ(r->value, 7);
  EXPECT_THROW(new (&pool) Record(true), std::runtime_error);
  EXPECT_EQ(pool.GetNumAllocatedElems(), 1);
  r->~Record();
  pool.Delete(r);
  EXPECT_EQ(Record::live, 0);
}

TEST(ReduceMemUsageTest, TrimsTheHeapOnce) {
  long long const before = win32test::WorkingSetTrims();
  win32::SetLastError(win32::ERROR_ACCESS_DENIED);
  orv::ReduceMemUsage();
  EXPECT_EQ(win32test::WorkingSetTrims(), before + 1);
}

// ---- MemUsageInfo ----

TEST(MemUsageInfoTest, AddsAndResets) {
  orv::MemUsageInfo a;
  EXPECT_EQ(a.used + a.allocated + a.buffers, 0);
  MemMgrBase pool(8, 10);
  pool.New();
  pool.AddMemUsage(a.used, a.allocated, a.buffers);
  orv::MemUsageInfo total;
  total += a;
  total += a;
  EXPECT_EQ(total.allocated, 2 * a.allocated);
  EXPECT_EQ(total.used, 2 * a.used);
  EXPECT_EQ(total.buffers, 2);
  total.Reset();
  EXPECT_EQ(total.used + total.allocated + total.buffers, 0);
}

}  // namespace
