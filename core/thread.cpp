/*
 * Runs a plain function on a new thread and wraps the waits on thread and event handles. Start_
 * passes the function and its argument to ThreadEntry in a heap block, and a Wait that sees the
 * thread end closes the handle, which leaves the object ready for another start. SyncEvent owns
 * one event and logs waits that fail. Completion pairs such an event with a flag that its
 * destructor checks.
 */
#include <orv/core/thread.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_sync.h>
#include <orv/platform/win32_thread.h>

namespace orv {

namespace {

// _beginthreadex passes on a single pointer, so function and argument travel together. Once the
// thread has started, it owns the block.
struct StartPair {
  void (*fn)(void*);
  void* arg;
};

unsigned ThreadEntry(void* p) {
  StartPair* pair = static_cast<StartPair*>(p);
  void (*fn)(void*) = pair->fn;
  void* arg = pair->arg;
  // Freed before the call, so nothing is left behind if fn ends the thread itself and does not
  // return.
  delete pair;
  fn(arg);
  return 0;
}

// A time-out in milliseconds as the wait calls take it: never INFINITE, so a timed wait always
// ends (a negative time just tests).
win32::DWORD Limit(long ms) {
  if (ms <= 0) return 0;
  // Matters where long has 64 bits: 5000000000 becomes 4294967294, whereas the bare cast would
  // wrap it to 705032704.
  if (static_cast<unsigned long>(ms) >= win32::INFINITE) return win32::INFINITE - 1;
  return static_cast<win32::DWORD>(ms);
}

void LogWaitFailure() {
  if (!LogEnabledQ()) return;
  SaveLastError keep;
  cstring err = errstr();
  cstring& line = lock_log();
  line << "WaitEvent failed: " << err << "\r\n";
  unlock_log(line);
}

}  // namespace

// ---- Thread

Thread::Thread() : handle(nullptr) {}

// Closing the handle neither stops the thread nor waits for it; a running thread goes on.
Thread::~Thread() {
  if (handle) win32::CloseHandle(handle);
}

bool Thread::Start_(void (*fn)(void*), void* arg) {
  if (handle || !fn) return false;  // a second start would lose the first thread's handle
  StartPair* pair = new StartPair{fn, arg};
  uintptr_t h = win32::_beginthreadex(nullptr, 0, ThreadEntry, pair, 0, nullptr);
  if (h == 0) {
    delete pair;
    return false;
  }
  handle = reinterpret_cast<win32::HANDLE>(h);
  return true;
}

void Thread::Wait() {
  if (!handle) return;
  win32::WaitForSingleObject(handle, win32::INFINITE);
  win32::CloseHandle(handle);
  handle = nullptr;
}

bool Thread::Wait(long ms) {
  if (!handle) return false;
  // After a time-out the handle is kept, so the wait can be repeated.
  if (win32::WaitForSingleObject(handle, Limit(ms)) != win32::WAIT_OBJECT_0) return false;
  win32::CloseHandle(handle);
  handle = nullptr;
  return true;
}

unsigned long Thread::CurrentId() { return win32::GetCurrentThreadId(); }

void Thread::SetPriority(int p) {
  if (!handle || p < -2 || p > 2) return;
  // THREAD_PRIORITY_LOWEST .. THREAD_PRIORITY_HIGHEST are -2 .. 2.
  win32::SetThreadPriority(handle, p);
}

// ---- SyncEvent

SyncEvent::SyncEvent(bool manualReset, bool initiallySet)
    : handle(win32::CreateEventA(nullptr, manualReset ? 1 : 0, initiallySet ? 1 : 0, nullptr)) {
  if (!handle) throw ErrorX(cstring("Cannot create an event; Error: ") << errstr());
}

SyncEvent::~SyncEvent() {
  if (handle) win32::CloseHandle(handle);
}

void SyncEvent::Set() { win32::SetEvent(handle); }

void SyncEvent::Reset() { win32::ResetEvent(handle); }

void SyncEvent::Wait() {
  if (win32::WaitForSingleObject(handle, win32::INFINITE) == win32::WAIT_FAILED) LogWaitFailure();
}

bool SyncEvent::Wait(int ms) {
  win32::DWORD r = win32::WaitForSingleObject(handle, Limit(ms));
  if (r == win32::WAIT_OBJECT_0) return true;
  if (r != win32::WAIT_TIMEOUT) LogWaitFailure();
  return false;
}

// ---- Completion

Completion::Completion() : set(true), event(true, true) {}

Completion::~Completion() {
  try {
    if (!set.load() && LogEnabledQ()) {
      cstring& line = lock_log();
      line << "Warning: deleted unset completion"
           << "\r\n";
      unlock_log(line);
    }
  } catch (...) {
    // The event is closed by its own destructor all the same.
  }
}

void Completion::Set() {
  // The flag goes first, so that a thread released by this event finds it already true.
  set = true;
  event.Set();
}

void Completion::Reset() {
  set = false;
  event.Reset();
}

}  // namespace orv
