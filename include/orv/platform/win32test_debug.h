// Test-only hook of the layer's debugger check: make IsDebuggerPresent answer as a test wants.
// Not for production code.
//
//   win32test::ScopedDebuggerPresent pretend(true);   // IsDebuggerPresent() is TRUE now
//   // (install a SIGTRAP handler before anything calls DebugBreak)
#ifndef ORV_PLATFORM_WIN32TEST_DEBUG_H
#define ORV_PLATFORM_WIN32TEST_DEBUG_H

#include <orv/config.h>

namespace win32test {

// The answer IsDebuggerPresent gives: -1 asks the system (the default), 0 says no debugger,
// 1 says one is attached. Returns the setting in force before.
ORV_API int SetDebuggerPresent(int answer);

// SetDebuggerPresent for a scope; the destructor puts the previous setting back.
class ScopedDebuggerPresent {
 public:
  explicit ScopedDebuggerPresent(bool present) : m_previous(SetDebuggerPresent(present ? 1 : 0)) {}
  ~ScopedDebuggerPresent() { SetDebuggerPresent(m_previous); }
  ScopedDebuggerPresent(ScopedDebuggerPresent const&) = delete;
  ScopedDebuggerPresent& operator=(ScopedDebuggerPresent const&) = delete;

 private:
  int m_previous;
};

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_DEBUG_H
