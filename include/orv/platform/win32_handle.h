// Kernel-object handles of the win32 stand-in layer: one table for every kind of HANDLE.
//
// Each component that hands out a HANDLE (files, find listings, events, threads, processes)
// derives its object from `win32::KernelObject` and registers it; `CloseHandle` is one function
// for every kind. Waitable kinds override `SignaledLocked`/`AcquireLocked` and report state
// changes with `NotifyWaitersLocked`, so `WaitForSingleObject`/`WaitForMultipleObjects` (in
// win32_thread.h) can wait on any mix of them.
//
//   struct MyObject : win32::KernelObject { ... };
//   win32::HANDLE h = win32::RegisterHandle(std::make_shared<MyObject>());
//   std::shared_ptr<MyObject> obj = win32::LookupHandleAs<MyObject>(h);  // null: invalid handle
//   win32::CloseHandle(h);
#ifndef ORV_PLATFORM_WIN32_HANDLE_H
#define ORV_PLATFORM_WIN32_HANDLE_H

#include <orv/platform/win32_base.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace win32 {

// Base of every object reachable through a HANDLE. The object lives while the table or a caller
// in the middle of a call holds it, so closing a handle never pulls an object from under a
// thread that is using it.
class ORV_API KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject();

  // False for kinds that have their own close call (find listings: `FindClose`); `CloseHandle`
  // then fails with ERROR_INVALID_HANDLE, as on Windows.
  virtual bool ClosableByCloseHandle() const { return true; }
  // Called once when the handle is closed, before the table lets go of the object.
  virtual void OnClose() {}

  // Waitable kinds: whether the object is signalled, read with the wait lock held.
  virtual bool WaitableQ() const { return false; }
  virtual bool SignaledLocked() const { return false; }
  // A wait that this object satisfied has ended (an auto-reset event resets itself here).
  virtual void AcquireLocked() {}
  // For kinds that release every waiter at once (manual-reset events): a count raised by each
  // such release. A waiter whose count changed during its wait is released even when the object
  // was reset before the waiter ran again, as Win32 releases every thread waiting at SetEvent.
  virtual uint64_t ReleaseCountLocked() const { return 0; }
};

// Puts the object into the table and returns its new handle (never null, never
// INVALID_HANDLE_VALUE, never reused in the life of the process).
ORV_API HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object of a handle; null with ERROR_INVALID_HANDLE when the handle is not in the table.
ORV_API std::shared_ptr<KernelObject> LookupHandle(HANDLE h);

// The object of a handle when it is of kind T; null with ERROR_INVALID_HANDLE otherwise.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  std::shared_ptr<T> obj = std::dynamic_pointer_cast<T>(LookupHandle(h));
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

// Takes the handle out of the table and returns its object (its OnClose already called); null
// with ERROR_INVALID_HANDLE when the handle is unknown. Kind-specific close calls (FindClose)
// use it after checking the kind.
ORV_API std::shared_ptr<KernelObject> UnregisterHandle(HANDLE h);

// Closes a handle of any kind that allows it. FALSE with ERROR_INVALID_HANDLE for an unknown
// handle, a pseudo-handle or a kind with its own close call.
ORV_API BOOL CloseHandle(HANDLE h);

// The one lock under which every waitable object's state changes and every wait tests it.
ORV_API std::mutex& WaitStateMutex();
// Wakes every waiter so it tests its objects again; call with WaitStateMutex() held.
ORV_API void NotifyWaitersLocked();
// The condition waiters sleep on (used by the wait functions).
ORV_API std::condition_variable& WaitStateCondition();

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_HANDLE_H
