#include <orv/platform/win32_clock.h>
#include <orv/platform/win32test_clock.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <ctime>

namespace {

// CLOCK_MONOTONIC: wall-clock time that no one can set. CLOCK_PROCESS_CPUTIME_ID (what glibc's
// ::clock() reads) would stop while the process sleeps, which no caller of these functions wants.
long long MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::atomic<win32test::ClockSource> g_source{nullptr};

long long CurrentNs() {
  win32test::ClockSource const source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : MonotonicNs();
}

// The frozen time of the fake clock.
std::atomic<long long> g_fakeNs{0};

long long FakeNow() { return g_fakeNs.load(std::memory_order_acquire); }

// The origin of clock(): the first reading, taken while the library loads.
constexpr long long kNoBase = LLONG_MIN;
std::atomic<long long> g_clockBase{kNoBase};

}  // namespace

namespace win32 {

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  count->QuadPart = CurrentNs();
  return 1;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  frequency->QuadPart = 1000000000LL;
  return 1;
}

DWORD GetTickCount() {
  // Unsigned arithmetic keeps the wrap well defined for any origin, negative ones included.
  return static_cast<DWORD>(static_cast<unsigned long long>(CurrentNs() / 1000000LL));
}

long clock() {
  long long const now = CurrentNs();
  long long base = g_clockBase.load(std::memory_order_acquire);
  // The first reader fixes the origin; a concurrent first reader adopts the winner's (a failed
  // exchange loads it into base).
  if (base == kNoBase && g_clockBase.compare_exchange_strong(base, now, std::memory_order_acq_rel))
    base = now;
  return static_cast<long>((now - base) / 1000000LL);
}

}  // namespace win32

namespace win32test {

ClockSource SetClockSource(ClockSource source) {
  return g_source.exchange(source, std::memory_order_acq_rel);
}

ClockSource GetClockSource() { return g_source.load(std::memory_order_acquire); }

long long SystemClockNs() { return MonotonicNs(); }

FakeClock::FakeClock() {
  g_fakeNs.store(CurrentNs(), std::memory_order_release);
  m_previous = SetClockSource(&FakeNow);
}

FakeClock::~FakeClock() { SetClockSource(m_previous); }

void FakeClock::Advance(double seconds) {
  if (!(seconds > 0)) return;
  AdvanceNs(static_cast<long long>(std::llround(seconds * 1e9)));
}

void FakeClock::AdvanceNs(long long ns) {
  if (ns > 0) g_fakeNs.fetch_add(ns, std::memory_order_acq_rel);
}

long long FakeClock::NowNs() const { return FakeNow(); }

}  // namespace win32test
