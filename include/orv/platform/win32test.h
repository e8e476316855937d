// Test-only hooks into the win32 stand-in layer: inspection and fault injection. Not for
// production code. Each component of the layer adds its hooks here.
//
//   long long before = win32test::WorkingSetTrims();
//   orv::ReduceMemUsage();
//   EXPECT_EQ(win32test::WorkingSetTrims(), before + 1);
#ifndef ORV_PLATFORM_WIN32TEST_H
#define ORV_PLATFORM_WIN32TEST_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

namespace win32test {

// Processes: how often SetProcessWorkingSetSize has trimmed the heap so far.
ORV_API long long WorkingSetTrims();

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_H
