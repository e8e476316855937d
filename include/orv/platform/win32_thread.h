// Events, waits and threads of the win32 stand-in layer.
//
// Events are auto- or manual-reset; waits take a time-out in milliseconds (INFINITE for none)
// and work on any waitable handle (events, threads). Threads start with `_beginthreadex`, the
// run-time library's call, and their handle is signalled when they end.
//
//   win32::HANDLE ev = win32::CreateEventA(nullptr, FALSE, FALSE, nullptr);  // auto-reset
//   win32::HANDLE th = reinterpret_cast<win32::HANDLE>(
//       win32::_beginthreadex(nullptr, 0, Worker, ev, 0, nullptr));
//   if (win32::WaitForSingleObject(ev, 1000) == win32::WAIT_TIMEOUT) ...
//   win32::WaitForSingleObject(th, win32::INFINITE);
//   win32::CloseHandle(th);
//   win32::CloseHandle(ev);
#ifndef ORV_PLATFORM_WIN32_THREAD_H
#define ORV_PLATFORM_WIN32_THREAD_H

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_file.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32_sync.h>  // GetCurrentThreadId

namespace win32 {

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

enum : int {
  THREAD_PRIORITY_IDLE = -15,
  THREAD_PRIORITY_LOWEST = -2,
  THREAD_PRIORITY_BELOW_NORMAL = -1,
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_ABOVE_NORMAL = 1,
  THREAD_PRIORITY_HIGHEST = 2,
  THREAD_PRIORITY_TIME_CRITICAL = 15,
};
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// A new event, signalled when initialState is set. A manual-reset event stays signalled until
// ResetEvent and releases every waiter (every thread waiting at a SetEvent is released, even
// when ResetEvent follows before it runs again); an auto-reset event releases one waiter and
// resets.
// Named events are not modelled (ERROR_CALL_NOT_IMPLEMENTED); security must be null or carry a
// null descriptor. Null on failure.
ORV_API HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState,
                            LPCSTR name);
ORV_API BOOL SetEvent(HANDLE event);
ORV_API BOOL ResetEvent(HANDLE event);

// Waits until the object is signalled or ms milliseconds have passed (0 tests at once, INFINITE
// waits for good). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a
// handle that is not waitable.
ORV_API DWORD WaitForSingleObject(HANDLE h, DWORD ms);
// Waits for one (waitAll false: WAIT_OBJECT_0 + the index of the first signalled) or all of 1 to
// MAXIMUM_WAIT_OBJECTS handles (ERROR_INVALID_PARAMETER otherwise, and for a handle given twice
// with waitAll). With waitAll nothing is acquired until every object is signalled at once.
ORV_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);
// Suspends the calling thread for ms milliseconds (0 yields).
ORV_API void Sleep(DWORD ms);

// The run-time library's thread start: runs start(arg) on a new thread and returns its handle
// (as an integer), 0 with errno and the last error set when it cannot start. stackSize 0 is the
// default; security must be null; initFlag must be 0 (CREATE_SUSPENDED is not modelled: EINVAL).
// *threadId, when given, gets the new thread's id. The handle is signalled when start returns;
// its value is the exit code (GetExitCodeThread).
ORV_API uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                                 void* arg, unsigned initFlag, unsigned* threadId);
// STILL_ACTIVE while the thread runs, then the value its start function returned.
ORV_API BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
// A pseudo-handle that stands for the calling thread in SetThreadPriority/GetThreadPriority.
ORV_API HANDLE GetCurrentThread();
// Records the priority (THREAD_PRIORITY_IDLE, LOWEST to HIGHEST, TIME_CRITICAL; others give
// ERROR_INVALID_PARAMETER) and applies it as the thread's nice value where the system allows
// (raising needs privileges; refusal is not an error, as priorities are a scheduling hint).
ORV_API BOOL SetThreadPriority(HANDLE thread, int priority);
// The priority last set (THREAD_PRIORITY_NORMAL at start); THREAD_PRIORITY_ERROR_RETURN on failure.
ORV_API int GetThreadPriority(HANDLE thread);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_THREAD_H
