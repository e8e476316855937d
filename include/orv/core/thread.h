// Threading tools for hosts that run threads (the library starts none): Thread, SyncEvent and
// Completion.
//
//   orv::Completion done;
//   done.Reset();
//   orv::Thread t;
//   if (!t.Start_([](void* p) { Work(); static_cast<orv::Completion*>(p)->Set(); }, &done)) ...
//   if (!done.Wait(5000)) ...           // false: 5 s passed without Set
//   t.Wait();                           // the thread has ended; its handle is closed
#ifndef ORV_CORE_THREAD_H
#define ORV_CORE_THREAD_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <atomic>

namespace orv {

// One started thread.
class ORV_API Thread {
 public:
  // No thread.
  Thread();
  // Closes the handle when there is one; the thread itself runs on.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts a thread that runs fn(arg) at once and keeps its handle. False when the thread cannot
  // start, and false without starting anything when this Thread already has a handle (Wait for
  // it first).
  [[nodiscard]] bool Start_(void (*fn)(void*), void* arg);
  // Waits without time limit for the thread to end, then closes and forgets the handle. Nothing
  // without a handle.
  void Wait();
  // Waits up to ms milliseconds (0: just tests). True when the thread has ended (the handle is
  // then closed and forgotten); false on time-out, on failure, and without a handle.
  [[nodiscard]] bool Wait(long ms);
  // The calling thread's id.
  static unsigned long CurrentId();
  // p from -2 to 2 sets the thread's priority to lowest, below normal, normal, above normal or
  // highest; other values, or no handle, change nothing.
  void SetPriority(int p);

  // The started thread's handle; null when none.
  win32::HANDLE handle;
};

// An event to wait on: auto-reset by default (each Set releases one wait), or manual-reset
// (Set releases every waiter and stays set until Reset).
class ORV_API SyncEvent {
 public:
  explicit SyncEvent(bool manualReset = false, bool initiallySet = false);
  // Closes the handle.
  ~SyncEvent();
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Set();
  void Reset();
  // Waits without time limit. A failed wait is logged as in Wait(ms).
  void Wait();
  // Waits up to ms milliseconds: true when the event was set, false when the time ran out. A
  // failed wait is logged, when logging is enabled, as "WaitEvent failed: " + the error text +
  // "\r\n", and gives false (nothing was signalled).
  [[nodiscard]] bool Wait(int ms);

  win32::HANDLE handle;
};

// A flag with a manual-reset event: Set releases every waiter. Starts set.
class ORV_API Completion {
 public:
  Completion();
  // Logs "Warning: deleted unset completion\r\n" (when logging is enabled) when it was never set
  // after the last Reset; never throws.
  ~Completion();
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // set = true and the event signalled.
  void Set();
  // set = false and the event reset.
  void Reset();
  bool IsSet() const { return set.load(); }
  // Waits for Set (through the event).
  void Wait() { event.Wait(); }
  [[nodiscard]] bool Wait(int ms) { return event.Wait(ms); }

  std::atomic<bool> set;
  SyncEvent event;
};

}  // namespace orv

#endif  // ORV_CORE_THREAD_H
