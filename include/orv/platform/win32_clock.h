// The clock of the win32 stand-in layer: the high-resolution performance counter, the tick
// count and the run-time library's clock(), all read from one monotonic wall clock.
//
// The clock never jumps with the time of day and never stands still while the process sleeps
// or waits (it is not the process's CPU time). Tests can replace it for a scope with
// win32test::FakeClock (<orv/platform/win32test_clock.h>); every reading below follows the
// replacement.
//
//   win32::LARGE_INTEGER freq, t0, t1;
//   win32::QueryPerformanceFrequency(&freq);          // counts per second
//   win32::QueryPerformanceCounter(&t0);
//   Work();
//   win32::QueryPerformanceCounter(&t1);
//   double secs = double(t1.QuadPart - t0.QuadPart) / double(freq.QuadPart);
//
//   win32::DWORD ms = win32::GetTickCount();           // milliseconds, wraps after 49.7 days
#ifndef ORV_PLATFORM_WIN32_CLOCK_H
#define ORV_PLATFORM_WIN32_CLOCK_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

namespace win32 {

// A 64-bit count, readable whole (QuadPart) or as its two 32-bit halves (u.LowPart,
// u.HighPart; little-endian, as on Windows).
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8, "LARGE_INTEGER is 8 bytes");

// The counter's current value (nanoseconds of the monotonic clock from a fixed origin) into
// *count; TRUE. FALSE with ERROR_INVALID_PARAMETER when count is null.
ORV_API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// The counter's counts per second (1000000000: the counter counts nanoseconds) into *frequency;
// TRUE. The frequency never changes while the process runs. FALSE with ERROR_INVALID_PARAMETER
// when frequency is null.
ORV_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds of the same clock from its origin, truncated to 32 bits: it wraps to 0 after
// 2^32 ms (49.7 days), so callers compare two readings by their unsigned difference.
ORV_API DWORD GetTickCount();

// The run-time library's clock() as on Windows: wall-clock milliseconds (1000 per second) since
// the layer's first reading of it, which the library takes while it loads (so: since load).
// Reads the same monotonic clock, never the process's CPU time. Under a replaced clock that runs
// behind that first reading, the value is negative.
ORV_API long clock();

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_CLOCK_H
