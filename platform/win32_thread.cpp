// Events, waits and threads over pthreads.
//
// Every waitable object keeps its state under the one wait lock of the handle table, and every
// change wakes all waiters, which test their own objects again. That makes waits on any mix of
// handles (WaitForMultipleObjects) simple and free of lost wake-ups; the cost, a broadcast per
// change, is small for the few waiters a library process has.
#include <orv/platform/win32_thread.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

namespace win32 {

namespace {

// Implements Win32 events, waits, thread start and thread priorities on pthreads. Handles resolve
// to shared objects, and a wait takes its own references first, so the objects outlive it. Methods
// ending in Locked expect the caller to hold WaitStateMutex. _beginthreadex passes a StartInfo to
// ThreadEntry, which publishes the thread id, runs the start function and then marks the thread
// object done, which is what a wait on the thread handle sees. Priorities are kept as records and
// passed to the kernel as nice values.
class EventObject final : public KernelObject {
 public:
  EventObject(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  bool WaitableQ() const override { return true; }
  bool SignaledLocked() const override { return signaled_; }
  void AcquireLocked() override {
    // An auto-reset event is used up by the one wait that acquires it; a manual-reset event stays
    // set until it is reset.
    if (!manual_) signaled_ = false;
  }
  uint64_t ReleaseCountLocked() const override { return releases_; }
  void SetLocked(bool on) {
    // Counts every set of a manual-reset event, so a waiter that wakes only after a following
    // reset can still tell that it was released. The count stays 0 for auto-reset events, where
    // one set may release just one waiter.
    if (on && manual_) ++releases_;
    signaled_ = on;
  }

 private:
  bool manual_;
  bool signaled_;
  uint64_t releases_ = 0;
};

class ThreadObject final : public KernelObject {
 public:
  bool WaitableQ() const override { return true; }
  // Nothing sets done back to false, so a finished thread stays signaled.
  bool SignaledLocked() const override { return done; }

  // Guarded by the wait lock.
  bool done = false;
  bool started = false;
  DWORD exitCode = STILL_ACTIVE;
  // Stays 0 until ThreadEntry publishes it. setpriority takes 0 to mean the caller, so the id must
  // not be used before started is true.
  pid_t tid = 0;
  // Atomic because the priority calls read and write it without the wait lock.
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

// Allocated by _beginthreadex and freed by ThreadEntry, or by _beginthreadex itself when
// pthread_create fails.
struct StartInfo {
  std::shared_ptr<ThreadObject> obj;
  unsigned (*start)(void*);
  void* arg;
};

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(~uintptr_t{1});  // -2, as on Windows

// Priority of a thread not started here; threads started here keep theirs in their object.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;
// Set only while the start function runs; ThreadEntry's shared_ptr keeps the object alive for that
// time.
thread_local ThreadObject* t_self = nullptr;

std::atomic<int>* CurrentPriorityRecord() { return t_self ? &t_self->priority : nullptr; }

pid_t CurrentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Nice values run the other way from priorities: a lower one gets more processor time, so
// ABOVE_NORMAL maps to -5. NORMAL takes the default, 0.
int NiceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
      return 19;
    case THREAD_PRIORITY_LOWEST:
      return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return -5;
    case THREAD_PRIORITY_HIGHEST:
      return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return -20;
    default:
      return 0;
  }
}

bool ValidPriority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL ||
         (p >= THREAD_PRIORITY_LOWEST && p <= THREAD_PRIORITY_HIGHEST);
}

void* ThreadEntry(void* raw) {
  StartInfo* info = static_cast<StartInfo*>(raw);
  // This reference keeps the object alive while the thread runs, whatever happens to its handle.
  std::shared_ptr<ThreadObject> obj = std::move(info->obj);
  unsigned (*start)(void*) = info->start;
  void* arg = info->arg;
  delete info;
  {
    std::lock_guard<std::mutex> guard(WaitStateMutex());
    obj->tid = CurrentTid();
    obj->started = true;
    // Wakes _beginthreadex, which waits for started.
    NotifyWaitersLocked();
  }
  t_self = obj.get();
  unsigned code = start(arg);
  t_self = nullptr;
  {
    std::lock_guard<std::mutex> guard(WaitStateMutex());
    // The exit code and done change under one lock, so whoever sees the thread as done also reads
    // its final code.
    obj->exitCode = code;
    obj->done = true;
    NotifyWaitersLocked();
  }
  return nullptr;
}

}  // namespace

HANDLE CreateEventA(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState,
                    LPCSTR name) {
  if (security && security->lpSecurityDescriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (name) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  HANDLE h = RegisterHandle(std::make_shared<EventObject>(manualReset != 0, initialState != 0));
  // Callers of CreateEventA may test for ERROR_ALREADY_EXISTS after a success, so a stale error
  // must not remain.
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE event) {
  std::shared_ptr<EventObject> e = LookupHandleAs<EventObject>(event);
  if (!e) return 0;
  std::lock_guard<std::mutex> guard(WaitStateMutex());
  e->SetLocked(true);
  NotifyWaitersLocked();
  return 1;
}

BOOL ResetEvent(HANDLE event) {
  std::shared_ptr<EventObject> e = LookupHandleAs<EventObject>(event);
  if (!e) return 0;
  std::lock_guard<std::mutex> guard(WaitStateMutex());
  // No wake-up is needed, since a reset can't make a waiting thread ready.
  e->SetLocked(false);
  return 1;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objs;
  objs.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<KernelObject> o = LookupHandle(handles[i]);
    if (!o || !o->WaitableQ()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // A wait for all acquires each object once, so the same object may not appear twice. A wait
    // for any accepts duplicates and reports the lowest ready index.
    if (waitAll) {
      for (const auto& prev : objs) {
        if (prev == o) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objs.push_back(std::move(o));
  }
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once because changes to unrelated objects also wake the loop, and a
  // relative time-out would start again each time. INFINITE ignores it.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(WaitStateMutex());
  std::vector<uint64_t> released(count);
  // Taken under the lock before the first test, so only sets made after this point count. If the
  // count is 3 here and the event is set and reset before this thread wakes, it reads 4 and the
  // wait succeeds.
  for (DWORD i = 0; i < count; ++i) released[i] = objs[i]->ReleaseCountLocked();
  auto ready = [&](DWORD i) {
    return objs[i]->SignaledLocked() || objs[i]->ReleaseCountLocked() != released[i];
  };
  for (;;) {
    if (waitAll) {
      bool all = true;
      // All objects are tested before one is acquired, so an unsuccessful pass uses up no
      // auto-reset event.
      for (const auto& o : objs) all = all && o->SignaledLocked();
      if (all) {
        for (const auto& o : objs) o->AcquireLocked();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (ready(i)) {
          objs[i]->AcquireLocked();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (ms == INFINITE) {
      WaitStateCondition().wait(lock);
    } else if (ms == 0 ||
               WaitStateCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One more test after the time-out: a signal that came with it still counts.
      if (ms != 0) {
        for (DWORD i = 0; i < count && !waitAll; ++i) {
          if (ready(i)) {
            objs[i]->AcquireLocked();
            return WAIT_OBJECT_0 + i;
          }
        }
      }
      return WAIT_TIMEOUT;
    }
  }
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, 0, ms); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* arg,
                         unsigned initFlag, unsigned* threadId) {
  if (security || initFlag != 0 || !start) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto obj = std::make_shared<ThreadObject>();
  auto* info = new StartInfo{obj, start, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the thread; its end is reported through the ThreadObject instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) {
    // pthread_attr_setstacksize rejects sizes below the minimum, so small requests are raised to
    // it.
    size_t size =
        stackSize < PTHREAD_STACK_MIN ? static_cast<size_t>(PTHREAD_STACK_MIN) : size_t{stackSize};
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t th;
  int err = pthread_create(&th, &attr, ThreadEntry, info);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    // ThreadEntry never ran, so the StartInfo still belongs to this function.
    delete info;
    errno = err;
    SetLastError(err == EAGAIN ? DWORD{ERROR_NOT_ENOUGH_MEMORY} : ErrorFromErrno(err));
    return 0;
  }
  pid_t tid;
  {
    // Wait for the thread to publish its id, so the id and the priority calls work at once.
    std::unique_lock<std::mutex> lock(WaitStateMutex());
    // The predicate covers both a thread that started before this wait and wake-ups meant for
    // other objects.
    WaitStateCondition().wait(lock, [&] { return obj->started; });
    tid = obj->tid;
  }
  if (threadId) *threadId = static_cast<unsigned>(tid);
  return reinterpret_cast<uintptr_t>(RegisterHandle(std::move(obj)));
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* code) {
  std::shared_ptr<ThreadObject> t = LookupHandleAs<ThreadObject>(thread);
  if (!t || !code) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(WaitStateMutex());
  *code = t->exitCode;
  return 1;
}

HANDLE GetCurrentThread() { return kCurrentThread; }

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  pid_t tid;
  bool running;
  if (thread == kCurrentThread) {
    if (std::atomic<int>* rec = CurrentPriorityRecord()) *rec = priority;
    t_priority = priority;
    tid = CurrentTid();
    running = true;
  } else {
    std::shared_ptr<ThreadObject> t = LookupHandleAs<ThreadObject>(thread);
    if (!t) return 0;
    t->priority = priority;
    std::lock_guard<std::mutex> guard(WaitStateMutex());
    tid = t->tid;
    // The kernel can reuse the id of a finished thread, so done is read together with the id.
    running = !t->done;
  }
  // Raising needs CAP_SYS_NICE and a thread that ended has no nice value left: the recorded
  // priority stands either way.
  if (running) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority));
  return 1;
}

int GetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThread) {
    std::atomic<int>* rec = CurrentPriorityRecord();
    return rec ? rec->load() : t_priority;
  }
  std::shared_ptr<ThreadObject> t = LookupHandleAs<ThreadObject>(thread);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  return t->priority;
}

}  // namespace win32
