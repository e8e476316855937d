// Per-thread message queues and windowless timers.
//
// A thread's timers are touched only by that thread, so they take no lock. Posted messages can
// come from any thread: they sit in a list guarded by the queue's mutex, and a thread finds
// another thread's queue through a registry guarded by its own mutex (registry first, then the
// queue). Nothing is allocated while either mutex is held: a posted message's node is made
// before and freed after.
#include <orv/platform/win32_clock.h>
#include <orv/platform/win32_msg.h>
#include <orv/platform/win32_sync.h>
#include <orv/platform/win32test_clock.h>
#include <orv/platform/win32test_msg.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace win32 {

namespace {

struct Posted {
  Posted* next;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct Timer {
  UINT_PTR id;
  UINT ms;
  long long dueNs;
};

struct Queue {
  DWORD threadId = 0;
  Queue* nextQueue = nullptr;  // the registry's list

  std::mutex mutex;  // guards the fields below it
  std::condition_variable wake;
  Posted* head = nullptr;
  Posted* tail = nullptr;
  bool quit = false;
  int quitCode = 0;

  std::vector<Timer> timers;  // the owning thread's only
};

struct Registry {
  std::mutex mutex;
  Queue* first = nullptr;
};

// Never destroyed: threads may end (and unregister) while the process exits.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<UINT_PTR> g_nextTimerId{1};

long long NowNs() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

// The thread's queue, registered on first use and unregistered when the thread ends.
class QueueHolder {
 public:
  Queue* Get() {
    if (m_queue == nullptr) {
      auto* q = new Queue;
      q->threadId = GetCurrentThreadId();
      Registry& r = GetRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      q->nextQueue = r.first;
      r.first = q;
      m_queue = q;
    }
    return m_queue;
  }
  Queue* Peek() const { return m_queue; }
  ~QueueHolder() {
    if (m_queue == nullptr) return;
    {
      Registry& r = GetRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      for (Queue** link = &r.first; *link; link = &(*link)->nextQueue) {
        if (*link == m_queue) {
          *link = m_queue->nextQueue;
          break;
        }
      }
    }
    // No other thread can reach the queue now.
    for (Posted* p = m_queue->head; p;) {
      Posted* next = p->next;
      delete p;
      p = next;
    }
    delete m_queue;
  }

 private:
  Queue* m_queue = nullptr;
};

thread_local QueueHolder t_queue;

bool InFilter(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

Timer* FindTimer(Queue* q, UINT_PTR id) {
  for (Timer& t : q->timers)
    if (t.id == id) return &t;
  return nullptr;
}

// The next message by the queue's order (posted, quit, due timers); false when none.
bool TakeMessage(Queue* q, MSG* msg, UINT first, UINT last, bool remove) {
  Posted* taken = nullptr;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    Posted* prev = nullptr;
    for (Posted* p = q->head; p; prev = p, p = p->next) {
      if (!InFilter(p->message, first, last)) continue;
      msg->message = p->message;
      msg->wParam = p->wParam;
      msg->lParam = p->lParam;
      if (remove) {
        (prev ? prev->next : q->head) = p->next;
        if (q->tail == p) q->tail = prev;
        taken = p;
      }
      found = true;
      break;
    }
    if (!found && q->quit) {
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(q->quitCode);
      msg->lParam = 0;
      if (remove) q->quit = false;
      found = true;
    }
  }
  delete taken;
  if (!found && InFilter(WM_TIMER, first, last) && !q->timers.empty()) {
    long long const now = NowNs();
    Timer* due = nullptr;
    for (Timer& t : q->timers)
      if (t.dueNs <= now && (due == nullptr || t.dueNs < due->dueNs)) due = &t;
    if (due != nullptr) {
      msg->message = WM_TIMER;
      msg->wParam = due->id;
      msg->lParam = 0;
      if (remove) due->dueNs = now + static_cast<long long>(due->ms) * 1000000LL;
      found = true;
    }
  }
  if (!found) return false;
  msg->hwnd = nullptr;
  msg->time = GetTickCount();
  msg->pt = POINT{0, 0};
  return true;
}

// Nanoseconds to the earliest timer of the thread; LLONG_MAX when it has none.
long long NsToNextTimer(Queue const* q) {
  long long best = LLONG_MAX;
  if (q->timers.empty()) return best;
  long long const now = NowNs();
  for (Timer const& t : q->timers) {
    long long const d = t.dueNs - now;
    if (d < best) best = d;
  }
  return best < 0 ? 0 : best;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (window != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (proc != nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  if (ms < USER_TIMER_MINIMUM) ms = USER_TIMER_MINIMUM;
  if (ms > USER_TIMER_MAXIMUM) ms = USER_TIMER_MAXIMUM;
  Queue* q = t_queue.Get();
  long long const due = NowNs() + static_cast<long long>(ms) * 1000000LL;
  if (id != 0) {
    if (Timer* t = FindTimer(q, id)) {
      t->ms = ms;
      t->dueNs = due;
      return id;
    }
  }
  UINT_PTR const newId = g_nextTimerId.fetch_add(1, std::memory_order_relaxed);
  q->timers.push_back(Timer{newId, ms, due});
  return newId;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (window != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  Queue* q = t_queue.Peek();
  if (q != nullptr) {
    for (size_t i = 0; i < q->timers.size(); ++i) {
      if (q->timers[i].id == id) {
        q->timers.erase(q->timers.begin() + static_cast<std::ptrdiff_t>(i));
        return 1;
      }
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (window != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return TakeMessage(t_queue.Get(), msg, first, last, (remove & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (window != nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue* q = t_queue.Get();
  for (;;) {
    if (TakeMessage(q, msg, first, last, true)) return msg->message == WM_QUIT ? 0 : 1;
    long long const ns = NsToNextTimer(q);
    bool const replaced = win32test::GetClockSource() != nullptr;
    std::unique_lock<std::mutex> lock(q->mutex);
    // A post that arrived since TakeMessage looked is taken on the next round.
    if (q->head != nullptr || q->quit) continue;
    if (replaced) {
      q->wake.wait_for(lock, std::chrono::milliseconds(1));
    } else if (ns == LLONG_MAX) {
      q->wake.wait(lock);
    } else {
      q->wake.wait_for(lock, std::chrono::nanoseconds(ns));
    }
  }
}

LRESULT DispatchMessageA(MSG const*) { return 0; }

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* node = new Posted{nullptr, message, wParam, lParam};
  bool posted = false;
  {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (Queue* q = r.first; q; q = q->nextQueue) {
      if (q->threadId != threadId) continue;
      {
        std::lock_guard<std::mutex> qlock(q->mutex);
        (q->tail ? q->tail->next : q->head) = node;
        q->tail = node;
      }
      q->wake.notify_all();
      posted = true;
      break;
    }
  }
  if (!posted) {
    delete node;
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  return 1;
}

void PostQuitMessage(int exitCode) {
  Queue* q = t_queue.Get();
  std::lock_guard<std::mutex> lock(q->mutex);
  q->quit = true;
  q->quitCode = exitCode;
}

void EnsureMessageQueue() { t_queue.Get(); }

int GetQueueTimeoutMs() {
  Queue* q = t_queue.Get();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->head != nullptr || q->quit) return 0;
  }
  long long const ns = NsToNextTimer(q);
  if (ns == LLONG_MAX) return -1;
  long long const ms = (ns + 999999) / 1000000;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

}  // namespace win32

namespace win32test {

int ThreadTimerCount() {
  win32::Queue* q = win32::t_queue.Peek();
  return q ? static_cast<int>(q->timers.size()) : 0;
}

win32::UINT ThreadTimerPeriod(win32::UINT_PTR id) {
  win32::Queue* q = win32::t_queue.Peek();
  if (q == nullptr) return 0;
  win32::Timer* t = win32::FindTimer(q, id);
  return t ? t->ms : 0;
}

}  // namespace win32test
