// Test-only inspection of the calling thread's windowless timers. Not for production code.
//
//   win32::UINT_PTR id = win32::SetTimer(nullptr, 0, 5, nullptr);
//   EXPECT_EQ(win32test::ThreadTimerPeriod(id), 10u);   // raised to USER_TIMER_MINIMUM
#ifndef ORV_PLATFORM_WIN32TEST_MSG_H
#define ORV_PLATFORM_WIN32TEST_MSG_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

namespace win32test {

// The number of timers the calling thread has running.
ORV_API int ThreadTimerCount();
// The period in milliseconds of the calling thread's timer id; 0 when it has no such timer.
ORV_API win32::UINT ThreadTimerPeriod(win32::UINT_PTR id);

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_MSG_H
