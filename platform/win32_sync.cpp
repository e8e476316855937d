#include <orv/platform/win32_sync.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace win32 {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "CRITICAL_SECTION storage too small");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION),
              "CRITICAL_SECTION storage misaligned");

pthread_mutex_t* MutexOf(CRITICAL_SECTION* cs) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(cs->opaque));
}

// A broken lock (destroyed, never initialised, left by a thread that does not own it) is a bug
// in the caller that Windows does not report either; we stop loudly instead of corrupting state.
void CheckLock(int rc, char const* what) {
  if (rc != 0) {
    std::fprintf(stderr, "win32::%s failed: error %d\n", what, rc);
    std::abort();
  }
}

// Slots handed out by TlsAlloc, by index. Win32 indexes and pthread keys are both small
// integers; the table tells a live slot from a stale or invented one.
constexpr DWORD kMaxSlots = 1024;
std::atomic<bool> g_slotLive[kMaxSlots];
std::mutex g_slotMutex;

bool SlotLive(DWORD index) {
  return index < kMaxSlots && g_slotLive[index].load(std::memory_order_acquire);
}

}  // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  pthread_mutexattr_t attr;
  CheckLock(pthread_mutexattr_init(&attr), "InitializeCriticalSection");
  CheckLock(pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE), "InitializeCriticalSection");
  pthread_mutex_t* m = new (cs->opaque) pthread_mutex_t;
  CheckLock(pthread_mutex_init(m, &attr), "InitializeCriticalSection");
  pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
  CheckLock(pthread_mutex_lock(MutexOf(cs)), "EnterCriticalSection");
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
  int const rc = pthread_mutex_trylock(MutexOf(cs));
  if (rc == EBUSY) return 0;
  CheckLock(rc, "TryEnterCriticalSection");
  return 1;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
  CheckLock(pthread_mutex_unlock(MutexOf(cs)), "LeaveCriticalSection");
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  CheckLock(pthread_mutex_destroy(MutexOf(cs)), "DeleteCriticalSection");
}

DWORD TlsAlloc() {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
  }
  if (key >= kMaxSlots) {
    pthread_key_delete(key);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
  }
  g_slotLive[key].store(true, std::memory_order_release);
  return DWORD(key);
}

LPVOID TlsGetValue(DWORD index) {
  if (!SlotLive(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(pthread_key_t(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (!SlotLive(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (pthread_setspecific(pthread_key_t(index), value) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return 1;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  if (!SlotLive(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  g_slotLive[index].store(false, std::memory_order_release);
  pthread_key_delete(pthread_key_t(index));
  return 1;
}

DWORD GetCurrentThreadId() {
  // The kernel's thread id: system-wide, never 0, stable for the thread's life.
  thread_local DWORD const id = DWORD(::syscall(SYS_gettid));
  return id;
}

}  // namespace win32
