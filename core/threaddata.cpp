// The thread-local data registry and the base of the per-thread kinds.
#include <orv/core/threaddata.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/platform/win32_thread.h>

#include <utility>

namespace orv {

namespace {

constexpr win32::DWORD kNoSlot = static_cast<win32::DWORD>(-1);

}  // namespace

ThreadLocalData::ThreadLocalData() : tlsIndex(win32::TlsAlloc()) {
  if (tlsIndex == win32::TLS_OUT_OF_INDEXES) {
    tlsIndex = kNoSlot;
    throw ErrorX("Cannot allocate a thread-local storage slot");
  }
  try {
    GetTLDRegistry().Register(this);
  } catch (...) {
    win32::TlsFree(tlsIndex);
    tlsIndex = kNoSlot;
    throw;
  }
}

ThreadLocalData::~ThreadLocalData() {
  GetTLDRegistry().Unregister(this);
  if (tlsIndex != kNoSlot) win32::TlsFree(tlsIndex);
  tlsIndex = kNoSlot;
}

void ThreadLocalData::DeleteThreadObject() noexcept {}

void* ThreadLocalData::GetValue() const noexcept {
  // The slot call resets the last error on success; callers may be in the middle of reporting one.
  win32::DWORD const lastError = win32::GetLastError();
  void* value = win32::TlsGetValue(tlsIndex);
  win32::SetLastError(lastError);
  return value;
}

void ThreadLocalData::SetValue(void* value) noexcept { win32::TlsSetValue(tlsIndex, value); }

// A walk of DeleteThreadObjects calling one kind, on the walking thread's stack. The kind's
// destructor waits until no other thread is inside that kind's call.
struct ThreadLocalDataRegistry::Pin {
  ThreadLocalData* kind;
  win32::DWORD thread;
  Pin* next;
};

ThreadLocalDataRegistry::ThreadLocalDataRegistry() { win32::InitializeCriticalSection(&lock); }

ThreadLocalDataRegistry::~ThreadLocalDataRegistry() {
  win32::DeleteCriticalSection(&lock);
  kinds.Dealloc();
}

void ThreadLocalDataRegistry::Register(ThreadLocalData* kind) {
  // A larger array is allocated outside the lock and swapped in when the array did not grow
  // meanwhile; the old block is freed after the lock is left.
  ThreadLocalData** spare = nullptr;
  int spareCapacity = 0;
  for (;;) {
    long long wanted = 0;
    {
      win32::CriticalSectionLock guard(lock);
      int const n = kinds.count;
      if (n == kinds.capacity && spareCapacity > n) {
        for (int i = 0; i < n; ++i) spare[i] = kinds.data[i];
        std::swap(kinds.data, spare);  // the old block is freed below
        kinds.capacity = spareCapacity;
      }
      if (n < kinds.capacity) {
        kinds.data[n] = kind;
        kinds.count = n + 1;
      } else {
        wanted = 2LL * kinds.capacity > n + 1 ? 2LL * kinds.capacity : n + 1;
      }
    }
    free_chk(spare);
    spare = nullptr;
    spareCapacity = 0;
    if (wanted == 0) return;
    long long const bytes = wanted * static_cast<long long>(sizeof(ThreadLocalData*));
    if (bytes > 0x7FFFFFFF) throw MemErrorX("realloc failed", 0x7FFFFFFF);
    spare = static_cast<ThreadLocalData**>(malloc_chk(int(bytes)));
    spareCapacity = int(wanted);
  }
}

void ThreadLocalDataRegistry::Unregister(ThreadLocalData* kind) {
  win32::DWORD const self = win32::GetCurrentThreadId();
  win32::CriticalSectionLock guard(lock);
  int const i = kinds.Find(kind);
  if (i >= 0) kinds.data[i] = nullptr;
  if (kind == nullptr) return;
  // Another thread may be freeing its value of this kind right now; the kind must outlive that
  // call. A thread inside the kind's own call (the kind destroyed from there) does not wait for
  // itself.
  for (;;) {
    bool busy = false;
    for (Pin const* p = m_pins; p != nullptr && !busy; p = p->next)
      busy = p->kind == kind && p->thread != self;
    if (!busy) return;
    win32::LeaveCriticalSection(&lock);
    win32::Sleep(0);
    win32::EnterCriticalSection(&lock);
  }
}

void ThreadLocalDataRegistry::DeleteThreadObjects() {
  // The kinds run without the lock (they free values, which may log): each is looked up by
  // index under the lock and pinned while it runs, so its destructor waits for the call.
  Pin pin{nullptr, win32::GetCurrentThreadId(), nullptr};
  for (int i = 0;; ++i) {
    {
      win32::CriticalSectionLock guard(lock);
      if (pin.kind != nullptr) {
        for (Pin** p = &m_pins; *p != nullptr; p = &(*p)->next) {
          if (*p == &pin) {
            *p = pin.next;
            break;
          }
        }
        pin.kind = nullptr;
      }
      if (i >= kinds.count) return;
      pin.kind = kinds.data[i];
      // A kind with no value on this thread has nothing to free. Skipping it also keeps a kind
      // that another thread is still constructing (registered by the base, its own part not yet
      // built) from being called.
      if (pin.kind == nullptr || pin.kind->GetValue() == nullptr) {
        pin.kind = nullptr;
        continue;
      }
      pin.next = m_pins;
      m_pins = &pin;
    }
    pin.kind->DeleteThreadObject();
  }
}

void ThreadLocalDataRegistry::Dealloc() {
  DeleteThreadObjects();
  TAry<ThreadLocalData*> old;
  {
    win32::CriticalSectionLock guard(lock);
    std::swap(old.data, kinds.data);
    std::swap(old.count, kinds.count);
    std::swap(old.capacity, kinds.capacity);
  }
}

ThreadLocalDataRegistry& GetTLDRegistry() {
  static ThreadLocalDataRegistry registry;
  return registry;
}

Hook0V& GetTLDCreationHook() {
  static Hook0V hook;
  return hook;
}

void SetTLDCreationHook(Hook0V const& hook) { GetTLDCreationHook() = hook; }

}  // namespace orv
