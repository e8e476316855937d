// Debugger calls of the win32 stand-in layer: is a debugger attached, and stop in it.
//
//   if (win32::IsDebuggerPresent()) win32::DebugBreak();   // stops in the debugger
//
// A debugger is any process tracing this one (the tracer of /proc/self/status): gdb, lldb, and
// also strace. Tests can pretend either way with <orv/platform/win32test_debug.h>.
#ifndef ORV_PLATFORM_WIN32_DEBUG_H
#define ORV_PLATFORM_WIN32_DEBUG_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

namespace win32 {

// TRUE (non-zero) when another process traces this one, FALSE when none does or the tracer
// cannot be read.
ORV_API BOOL IsDebuggerPresent();

// Raises a breakpoint trap (SIGTRAP) in the calling thread. With a debugger attached it stops
// there; with none, the default action of SIGTRAP ends the process unless the host handles the
// signal. Call it only when IsDebuggerPresent() says so.
ORV_API void DebugBreak();

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_DEBUG_H
