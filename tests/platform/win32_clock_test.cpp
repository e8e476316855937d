/*
 * Checks that the performance counter, tick count and clock() all follow one time source, first
 * the system clock and then replacements. FakeClock freezes time for its scope and moves only
 * through its advance calls; SetClockSource installs a plain function. Either must be undone
 * before a test ends, since later tests read the same clock.
 */
#include <orv/platform/win32_clock.h>

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_thread.h>
#include <orv/platform/win32test_clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

long long Counter() {
  win32::LARGE_INTEGER c;
  EXPECT_NE(win32::QueryPerformanceCounter(&c), 0);
  return c.QuadPart;
}

TEST(Win32ClockTest, FrequencyIsNanosecondsAndNullArgumentsFail) {
  win32::LARGE_INTEGER f;
  f.QuadPart = 0;
  ASSERT_NE(win32::QueryPerformanceFrequency(&f), 0);
  // One count is one nanosecond, so the other tests use Counter differences directly as
  // nanoseconds.
  EXPECT_EQ(f.QuadPart, 1000000000LL);

  win32::SetLastError(0);
  EXPECT_EQ(win32::QueryPerformanceFrequency(nullptr), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  win32::SetLastError(0);
  EXPECT_EQ(win32::QueryPerformanceCounter(nullptr), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
}

TEST(Win32ClockTest, LargeIntegerHalvesAreLittleEndian) {
  win32::LARGE_INTEGER v;
  // The low half has its top bit set, so it must read back as unsigned and must not disturb the 1
  // in the high half.
  v.QuadPart = 0x0000000180000002LL;
  EXPECT_EQ(v.u.LowPart, 0x80000002u);
  EXPECT_EQ(v.u.HighPart, 1);
}

// The clock is wall time: it keeps running while the thread sleeps (a CPU-time clock would
// barely move). Only a lower bound is checked.
TEST(Win32ClockTest, ClockRunsWhileTheThreadSleeps) {
  long long const c0 = Counter();
  win32::DWORD const t0 = win32::GetTickCount();
  long const k0 = win32::clock();
  win32::Sleep(30);
  EXPECT_GE(Counter() - c0, 25000000LL);
  // The subtraction is done in DWORD, so the elapsed time stays right even if the tick count wraps
  // in between.
  EXPECT_GE(win32::DWORD(win32::GetTickCount() - t0), 25u);
  EXPECT_GE(win32::clock() - k0, 25L);
}

TEST(Win32ClockTest, ReadingsNeverGoBackwardsOnAnyThread) {
  std::atomic<bool> backwards{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&backwards] {
      long long prev = Counter();
      for (int i = 0; i < 20000; ++i) {
        long long const now = Counter();
        // Each thread compares only its own readings; nothing is claimed about the order between
        // threads.
        if (now < prev) backwards = true;
        prev = now;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(backwards.load());
}

TEST(Win32ClockTest, FakeClockStandsStillAndMovesOnlyWhenAdvanced) {
  long long const before = Counter();
  {
    win32test::FakeClock fake;
    long long const c0 = Counter();
    EXPECT_GE(c0, before);  // frozen at the reading it had
    EXPECT_EQ(fake.NowNs(), c0);
    // Sleep must still return while time is frozen, and must not move the fake clock.
    win32::Sleep(5);
    EXPECT_EQ(Counter(), c0);

    win32::DWORD const t0 = win32::GetTickCount();
    long const k0 = win32::clock();
    fake.Advance(1.5);
    // Advance takes seconds: 1.5 is 1500000000 ns, or 1500 in the millisecond readings.
    EXPECT_EQ(Counter(), c0 + 1500000000LL);
    EXPECT_EQ(win32::DWORD(win32::GetTickCount() - t0), 1500u);
    EXPECT_EQ(win32::clock() - k0, 1500L);

    fake.AdvanceNs(7);
    EXPECT_EQ(Counter(), c0 + 1500000007LL);
    // The clock never runs backwards.
    fake.Advance(-3.0);
    // Negative steps are ignored altogether, so the reading stays at the 7 ns added above.
    fake.AdvanceNs(-3);
    EXPECT_EQ(Counter(), c0 + 1500000007LL);
  }
  // The system clock is back.
  long long const a = Counter();
  win32::Sleep(2);
  EXPECT_GT(Counter(), a);
  EXPECT_GE(a, before);
}

TEST(Win32ClockTest, NestedFakeClockContinuesFromTheOuterTime) {
  win32test::FakeClock outer;
  outer.Advance(2.0);
  long long const t = Counter();
  {
    // Starts at the outer reading t, so its 1 second ends at t + 1000000000.
    win32test::FakeClock inner;
    EXPECT_EQ(Counter(), t);
    inner.Advance(1.0);
  }
  // The outer fake clock is in force again, where the inner one left it.
  EXPECT_EQ(Counter(), t + 1000000000LL);
}

// CustomSource takes no arguments, so the test sets its reading through this global.
long long g_customNs = 0;
long long CustomSource() { return g_customNs; }

TEST(Win32ClockTest, ClockSourceReplacesEveryReadingAndTickCountWraps) {
  // 2^32 + 5 milliseconds: the tick count wraps to 5.
  g_customNs = ((1LL << 32) + 5) * 1000000LL + 999999;
  win32test::ClockSource const previous = win32test::SetClockSource(&CustomSource);
  // Null means that no replacement was installed.
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(Counter(), g_customNs);
  // The extra 999999 ns are cut off; rounding up would give 6.
  EXPECT_EQ(win32::GetTickCount(), 5u);
  EXPECT_EQ(win32test::SetClockSource(previous), &CustomSource);
  EXPECT_NE(Counter(), g_customNs);
  // The system clock is readable whatever is installed.
  EXPECT_GT(win32test::SystemClockNs(), 0);
}

}  // namespace
