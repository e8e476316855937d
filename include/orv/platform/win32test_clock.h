// Test-only hooks of the layer's clock: replace the monotonic clock behind
// QueryPerformanceCounter, GetTickCount and clock() (and so behind every timer of the library
// that reads them). Not for production code.
//
//   {
//     win32test::FakeClock clock;      // frozen at the current reading
//     orv::RealTimer t(nullptr);
//     clock.Advance(1.5);              // 1.5 seconds pass at once
//     EXPECT_EQ(~t, 1.5);
//   }                                  // the previous clock is back
#ifndef ORV_PLATFORM_WIN32TEST_CLOCK_H
#define ORV_PLATFORM_WIN32TEST_CLOCK_H

#include <orv/config.h>

namespace win32test {

// A replacement clock: nanoseconds from any fixed origin; it must never run backwards and must
// be safe to call from every thread.
using ClockSource = long long (*)();

// Makes every clock reading of the layer call source (null: the system's monotonic clock again).
// Returns the source in use before (null for the system clock), to be put back by the caller.
ORV_API ClockSource SetClockSource(ClockSource source);

// The source in use (null for the system clock).
ORV_API ClockSource GetClockSource();

// The system's monotonic clock in nanoseconds, whatever source is installed.
ORV_API long long SystemClockNs();

// For the lifetime of the object the layer's clock stands still at the reading it had when the
// object was made, and moves only when the test says so. The destructor puts the previous clock
// back. One FakeClock at a time (a nested one continues from the outer one's time and leaves it
// there).
class ORV_API FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(FakeClock const&) = delete;
  FakeClock& operator=(FakeClock const&) = delete;

  // The clock moves forward by the given seconds (rounded to whole nanoseconds; a negative
  // amount is ignored, since the clock never runs backwards).
  void Advance(double seconds);
  // The same in nanoseconds.
  void AdvanceNs(long long ns);
  // The clock's current value in nanoseconds.
  long long NowNs() const;

 private:
  ClockSource m_previous;
};

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_CLOCK_H
