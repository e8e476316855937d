// The thread-local data registry: per-thread values that the host frees explicitly.
//
// The library gets no notice when a thread ends, so it cannot free per-thread state by itself.
// Every kind of per-thread value is a ThreadLocalData object (one static object per kind, made
// at load) registered with the process-wide ThreadLocalDataRegistry; before a thread ends, the
// host calls GetTLDRegistry().DeleteThreadObjects() on it, and every kind frees that thread's
// value. Values of threads that end without that call are never freed.
//
//   // a kind (ThreadLocal<T> follows the pattern; one static object per kind):
//   orv::ThreadLocal<orv::cstring>& Scratch() { static orv::ThreadLocal<orv::cstring> k; return k;
//   } orv::cstring& s = Scratch().Get();            // created on the thread's first use
//
//   // the host, on each thread it started, before the thread ends:
//   orv::GetTLDRegistry().DeleteThreadObjects();
//
// A process-wide creation hook (a Hook0V) runs after each first-use creation of a value, on the
// creating thread, so the host learns when a thread gets its first value.
#ifndef ORV_CORE_THREADDATA_H
#define ORV_CORE_THREADDATA_H

#include <orv/config.h>
#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_sync.h>

namespace orv {

// Base of every kind of per-thread value: one thread-local storage slot per kind.
class ORV_API ThreadLocalData {
 public:
  // Allocates the slot and registers the kind with GetTLDRegistry(). Throws ErrorX
  // "Cannot allocate a thread-local storage slot" when the system has none left, and MemErrorX
  // when registering fails (the slot is freed again then).
  ThreadLocalData();
  // Unregisters the kind and frees the slot (index -1). Values still held by threads are not
  // freed.
  virtual ~ThreadLocalData();
  ThreadLocalData(ThreadLocalData const&) = delete;
  ThreadLocalData& operator=(ThreadLocalData const&) = delete;

  // Frees the calling thread's value of this kind, if it has one, and clears the slot. Called by
  // the registry's DeleteThreadObjects (without its lock held); touches only the calling thread's
  // slot. The base knows no value type and frees nothing.
  virtual void DeleteThreadObject() noexcept;

  // The calling thread's value (null when it has none). The thread's last error is kept.
  void* GetValue() const noexcept;
  // Stores the calling thread's value.
  void SetValue(void* value) noexcept;

  win32::DWORD tlsIndex;  // the slot; (DWORD)-1 once freed
};

// The process-wide list of kinds and its lock. The lock is held only briefly: never while a
// kind frees a value, and nothing under it allocates.
class ORV_API ThreadLocalDataRegistry {
 public:
  ThreadLocalDataRegistry();
  // Deletes the lock and frees the array.
  ~ThreadLocalDataRegistry();
  ThreadLocalDataRegistry(ThreadLocalDataRegistry const&) = delete;
  ThreadLocalDataRegistry& operator=(ThreadLocalDataRegistry const&) = delete;

  // Appends the kind (a larger array is allocated before the lock is taken). Throws MemErrorX
  // when the array cannot grow; the registry is unchanged then.
  void Register(ThreadLocalData* kind);
  // Sets the kind's first entry to null; a kind not in the array is ignored. The array never
  // shrinks. When another thread is inside the kind's DeleteThreadObject (through
  // DeleteThreadObjects), waits until that call returns, so a kind can be destroyed while other
  // threads free their values.
  void Unregister(ThreadLocalData* kind);
  // Every registered kind that holds a value for the calling thread (its slot is not null) frees
  // it, in registration order. The kinds run without the lock held; a kind registered meanwhile
  // is reached too, one unregistered meanwhile is skipped. A thread without values frees nothing.
  void DeleteThreadObjects();
  // DeleteThreadObjects for the calling thread, then frees the array and leaves the registry
  // empty.
  void Dealloc();

  TAry<ThreadLocalData*> kinds;  // in registration order; null where a kind was unregistered
  win32::CRITICAL_SECTION lock;

 private:
  struct Pin;
  Pin* m_pins = nullptr;  // the kinds that DeleteThreadObjects calls right now, one per thread
};

// The process-wide registry, created on first use and destroyed on the exit list.
ORV_API ThreadLocalDataRegistry& GetTLDRegistry();

// The process-wide creation hook, empty until the host sets one. Set it before other threads
// create values: reading and writing it take no lock.
ORV_API Hook0V& GetTLDCreationHook();
// Replaces the creation hook (the whole record is copied).
ORV_API void SetTLDCreationHook(Hook0V const& hook);

// A kind whose per-thread value is a T made with new T() on the thread's first use.
template <class T>
class ThreadLocal : public ThreadLocalData {
 public:
  ThreadLocal() = default;
  // Unregisters before the value type is gone, so the registry never calls a half-destroyed kind.
  ~ThreadLocal() override { GetTLDRegistry().Unregister(this); }

  // The calling thread's value; on the first use (or the first after DeleteThreadObjects) a new
  // T is made, stored, and then the creation hook is run. Throws what new T() throws (nothing is
  // stored then) and what the hook throws (the value stays stored).
  T& Get() {
    if (void* p = GetValue()) return *static_cast<T*>(p);
    T* value = new T();
    SetValue(value);
    GetTLDCreationHook()();
    return *value;
  }
  // The calling thread's value, or null when it has none (nothing is created).
  T* Peek() const noexcept { return static_cast<T*>(GetValue()); }

  void DeleteThreadObject() noexcept override {
    if (T* value = Peek()) {
      SetValue(nullptr);
      delete value;
    }
  }
};

}  // namespace orv

#endif  // ORV_CORE_THREADDATA_H
