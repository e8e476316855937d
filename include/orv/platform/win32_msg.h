// Thread timers and the thread message queue of the win32 stand-in layer.
//
// Every thread has its own queue. Timers made with SetTimer and no window belong to the thread
// that made them: when one is due, that thread's PeekMessageA or GetMessageA produces a WM_TIMER
// message for it (wParam = the timer id). Messages posted with PostThreadMessageA (from any
// thread) come first, then WM_QUIT after PostQuitMessage, then due timers. All times follow the
// layer's clock (<orv/platform/win32_clock.h>), so a test's FakeClock drives the timers too.
//
//   win32::UINT_PTR id = win32::SetTimer(nullptr, 0, 250, nullptr);   // every 250 ms
//   win32::MSG msg;
//   while (win32::GetMessageA(&msg, nullptr, 0, 0) > 0) {
//     if (msg.message == win32::WM_TIMER && msg.wParam == id) Tick();
//     win32::DispatchMessageA(&msg);
//   }
//
// A Linux host that runs its own poll loop asks how long it may sleep instead:
//
//   int ms = win32::GetQueueTimeoutMs();   // 0: a message is waiting; -1: nothing will come
//   poll(fds, n, ms);                      // but a post from another thread
//   while (win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE)) Handle(msg);
#ifndef ORV_PLATFORM_WIN32_MSG_H
#define ORV_PLATFORM_WIN32_MSG_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_shell.h>  // WM_USER

namespace win32 {

enum : UINT {
  WM_NULL = 0x0000,
  WM_QUIT = 0x0012,
  WM_TIMER = 0x0113,
  WM_APP = 0x8000,
};

enum : UINT { PM_NOREMOVE = 0x0, PM_REMOVE = 0x1, PM_NOYIELD = 0x2 };

// The shortest and longest periods of a timer, in milliseconds.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // GetTickCount() when the message was retrieved
  POINT pt;
};

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// A periodic timer of the calling thread, first due ms milliseconds from now and then every ms
// (clamped to USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM, as on Windows). When id names a timer of
// the calling thread, that timer restarts with the new period and keeps its id; otherwise id is
// ignored and a new id (never 0) is returned. Windows and timer procedures are not modelled: a
// non-null window gives 0 with ERROR_INVALID_WINDOW_HANDLE, a non-null procedure 0 with
// ERROR_CALL_NOT_IMPLEMENTED.
ORV_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc);

// Stops a timer of the calling thread; a due WM_TIMER of it is no longer produced. FALSE with
// ERROR_INVALID_PARAMETER for an id that is not a timer of the calling thread (another thread's
// timers included), and with ERROR_INVALID_WINDOW_HANDLE for a non-null window.
ORV_API BOOL KillTimer(HWND window, UINT_PTR id);

// Takes the next message of the calling thread's queue whose number lies in [first, last] (both
// 0: every message) without waiting. With PM_REMOVE it leaves the queue (a timer's WM_TIMER then
// waits a whole period again, missed periods are not made up); with PM_NOREMOVE it stays.
// TRUE and *msg filled, or FALSE when there is none. Only the thread queue exists: a non-null
// window gives FALSE with ERROR_INVALID_WINDOW_HANDLE; a null msg FALSE with
// ERROR_INVALID_PARAMETER.
ORV_API BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);

// Waits for the next message as PeekMessageA with PM_REMOVE would take it: 0 for WM_QUIT, a
// positive value for another message, -1 for bad arguments (as PeekMessageA). It sleeps until a
// timer is due or another thread posts; under a replaced clock it looks again every millisecond
// of real time, so a test that moves the clock from another thread wakes it.
ORV_API BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);

// Windowless messages have nowhere to go: returns 0 and does nothing.
ORV_API LRESULT DispatchMessageA(MSG const* msg);

// Appends a message to the queue of the thread with that id (the caller's own included) and
// wakes it. FALSE with ERROR_INVALID_THREAD_ID when that thread has no queue yet (a thread gets
// one with its first call of this header's functions other than this one, or of
// EnsureMessageQueue) or has ended. Messages from one thread arrive in the order posted.
ORV_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Makes GetMessageA of the calling thread return 0 (WM_QUIT, wParam = exitCode) once the
// messages already posted are taken.
ORV_API void PostQuitMessage(int exitCode);

// Gives the calling thread its queue now, so that other threads can post to it.
ORV_API void EnsureMessageQueue();

// Milliseconds until the calling thread's queue has a message: 0 when one is waiting already,
// the time to the earliest timer otherwise (rounded up, at most 0x7FFFFFFF), -1 when the thread
// has neither (only a post from another thread can bring one).
ORV_API int GetQueueTimeoutMs();

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_MSG_H
