/*
 * Checks debugger detection against the kernel's own record of a tracer, then with nested
 * overrides, and checks that DebugBreak delivers one SIGTRAP. Both tests put back the process
 * state they change.
 */
#include <orv/platform/win32_debug.h>

#include <orv/platform/win32test_debug.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The tracer as the system reports it, read independently of the layer.
bool TracedBySystem() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The label is 10 characters long, so the number starts after it; atol skips the tab. Pid 0
    // means no tracer.
    if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
  }
  return false;
}

TEST(Win32DebugTest, IsDebuggerPresentFollowsTheTracerAndTheOverride) {
  EXPECT_EQ(win32::IsDebuggerPresent() != 0, TracedBySystem());
  {
    win32test::ScopedDebuggerPresent yes(true);
    EXPECT_NE(win32::IsDebuggerPresent(), 0);
    {
      win32test::ScopedDebuggerPresent no(false);
      EXPECT_EQ(win32::IsDebuggerPresent(), 0);
    }
    // The inner override gives way to the outer one, not to the real state.
    EXPECT_NE(win32::IsDebuggerPresent(), 0);
  }
  EXPECT_EQ(win32::IsDebuggerPresent() != 0, TracedBySystem());
}

// The type a signal handler may write to portably.
volatile std::sig_atomic_t g_traps = 0;
void OnTrap(int) { g_traps = g_traps + 1; }

TEST(Win32DebugTest, DebugBreakRaisesSigtrap) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = &OnTrap;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGTRAP, &sa, &old), 0);
  g_traps = 0;
  win32::DebugBreak();
  EXPECT_EQ(g_traps, 1);
  // Without this, later traps in the process would be swallowed by the counter.
  sigaction(SIGTRAP, &old, nullptr);
}

}  // namespace
