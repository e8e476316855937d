// The delay server: two indexed min-heaps whose elements keep their own positions, so that a
// client is moved or removed in logarithmic time without a search.
#include <orv/runtime/delayserver.h>

#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/core/timer.h>
#include <orv/core/warnings.h>
#include <orv/platform/win32_msg.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <limits>

#include "runtime_load.h"

namespace orv {

namespace {

constexpr int kFiring = 1;
constexpr int kIdlePass = 2;
constexpr int kTimerPass = 4;

constexpr double kNever = std::numeric_limits<double>::infinity();

using ClientHeap = TAry<DelayClient*>;

// The timer period for a wait of d seconds: truncated milliseconds, clamped first (a huge or
// infinite wait cannot be converted to an integer).
win32::UINT TimerMs(double d) {
  double const ms = d * 1000.0;
  if (!(ms > 0)) return 0;
  if (ms >= 2147483647.0) return 2147483646u;
  return static_cast<win32::UINT>(ms);
}

class DelayServerImpl final : public DelayServer {
 public:
  explicit DelayServerImpl(bool counted) : m_idle(8), m_timed(8), m_counted(counted) {
    win32::InitializeCriticalSection(&m_lock);
  }
  ~DelayServerImpl() {
    {
      win32::CriticalSectionLock lock(m_lock);
      auto detach = [](ClientHeap& h) {
        for (DelayClient* c : h) {
          if (c == nullptr) continue;
          c->heapIndex.store(-1, std::memory_order_relaxed);
          c->server.store(nullptr, std::memory_order_relaxed);
        }
        h.Flush();
      };
      detach(m_idle);
      detach(m_timed);
      detach(m_batch);
      // Another thread's timer cannot be stopped from here; its stale id matches nothing.
      if (m_timerId != 0 && m_timerThread == win32::GetCurrentThreadId())
        win32::KillTimer(nullptr, m_timerId);
      m_timerId = 0;
    }
    win32::DeleteCriticalSection(&m_lock);
  }

  int AddRef() override {
    if (!m_counted) return StaticAddRef();
    return m_refs.fetch_add(1, std::memory_order_acq_rel) + 1;
  }
  int Release() override {
    if (!m_counted) return StaticRelease();
    int const n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

  void ProcessIdle() override {
    win32::CriticalSectionLock lock(m_lock);
    // A pass started inside a HookProc would take due clients off their heaps and fire none.
    if (m_guard & (kIdlePass | kFiring)) return;
    GuardBit pass(m_guard, kIdlePass);
    BeginPass();
    FireDue(m_timed);

    // Every idle-allowed client, due or not, in heap order.
    m_batch.Reserve(m_idle.count);
    for (DelayClient* c : m_idle) {
      c->heapIndex.store(-1, std::memory_order_relaxed);
      m_batch.qAdd(c);
    }
    m_idle.Flush();
    m_batchFiring = true;
    int i = 0;
    try {
      for (; i < m_batch.count; ++i) {
        DelayClient* c = m_batch.data[i];
        if (c == nullptr) continue;
        // Out of the batch before it runs: from now on it is in a heap or nowhere.
        m_batch.data[i] = nullptr;
        Fire(c);
      }
    } catch (...) {
      RequeueUnfiredBatch(i + 1);
      throw;
    }
    m_batch.Flush();
    m_batchFiring = false;
    Rearm();
  }

  void Process(bool rearm) override {
    win32::CriticalSectionLock lock(m_lock);
    if (m_guard & (kTimerPass | kFiring)) return;
    GuardBit pass(m_guard, kTimerPass);
    BeginPass();
    FireDue(m_timed);
    FireDue(m_idle);
    if (rearm) Rearm();
  }

  void ScheduleClient(DelayClient* c) override {
    if (c == nullptr) return;
    // Scheduled on another server: off that one first (never two servers' locks at once).
    DelayServer* old = c->server.load(std::memory_order_relaxed);
    if (old != nullptr && old != this) static_cast<DelayServerImpl*>(old)->DescheduleClient(c);
    win32::CriticalSectionLock lock(m_lock);
    ScheduleLocked(c);
  }

  // ScheduleClient with the lock held and the client off any other server.
  void ScheduleLocked(DelayClient* c) {
    c->server.store(this, std::memory_order_relaxed);
    c->dueTime = ~m_clock + c->delay;
    ClientHeap& h = HeapOf(c);
    int const i = c->heapIndex.load(std::memory_order_relaxed);
    if (i >= 0 && i < h.count && h.data[i] == c) {
      if (i > 0 && c->dueTime < h.data[(i - 1) / 2]->dueTime) {
        SiftUp(h, i);
      } else {
        SiftDown(h, i);
      }
    } else {
      // In the other heap when its flag changed while scheduled.
      RemoveFromHeaps(c);
      Push(h, c);
    }
    if (m_guard == 0 && c->dueTime < m_armedDue) WakeLoop();
  }

  void DescheduleClient(DelayClient* c) override {
    if (c == nullptr) return;
    win32::CriticalSectionLock lock(m_lock);
    if (m_batchFiring) {
      for (DelayClient*& slot : m_batch)
        if (slot == c) slot = nullptr;
    }
    RemoveFromHeaps(c);
  }

  double GetTime() override {
    win32::CriticalSectionLock lock(m_lock);
    return m_passTime;
  }
  unsigned GetTimerId() override {
    win32::CriticalSectionLock lock(m_lock);
    return m_timerId;
  }

  // DelayClient::Schedule, decided under this server's lock.
  void ScheduleFor(DelayClient* c, double delay, bool idleAllowed) {
    DelayServer* old = c->server.load(std::memory_order_relaxed);
    if (old != nullptr && old != this) static_cast<DelayServerImpl*>(old)->DetachIfScheduled(c);
    win32::CriticalSectionLock lock(m_lock);
    if (c->IsScheduled() && c->server.load(std::memory_order_relaxed) == this) {
      if (c->delay == delay && c->idleAllowed == idleAllowed) return;
      RemoveFromHeaps(c);
    }
    c->delay = delay;
    c->idleAllowed = idleAllowed;
    ScheduleLocked(c);
  }

  // DelayClient::Deschedule: only a client waiting in a heap is taken off and detached.
  void DetachIfScheduled(DelayClient* c) {
    win32::CriticalSectionLock lock(m_lock);
    if (!c->IsScheduled() || c->server.load(std::memory_order_relaxed) != this) return;
    DescheduleClient(c);
    c->server.store(nullptr, std::memory_order_relaxed);
  }

 private:
  // Sets a guard bit for a scope and clears it on every way out.
  class GuardBit {
   public:
    GuardBit(int& bits, int bit) : m_bits(bits), m_bit(bit) { m_bits |= bit; }
    ~GuardBit() { m_bits &= ~m_bit; }
    GuardBit(GuardBit const&) = delete;
    GuardBit& operator=(GuardBit const&) = delete;

   private:
    int& m_bits;
    int m_bit;
  };

  ClientHeap& HeapOf(DelayClient const* c) { return c->idleAllowed ? m_idle : m_timed; }

  void BeginPass() {
    // The thread of the passes is the loop's: other threads post it their wake-ups.
    win32::EnsureMessageQueue();
    m_passThread = win32::GetCurrentThreadId();
    m_passTime = ~m_clock;
  }

  static void Place(ClientHeap& h, int i, DelayClient* c) {
    h.data[i] = c;
    c->heapIndex.store(i, std::memory_order_relaxed);
  }
  static void SiftUp(ClientHeap& h, int i) {
    DelayClient* const c = h.data[i];
    while (i > 0) {
      int const parent = (i - 1) / 2;
      if (!(c->dueTime < h.data[parent]->dueTime)) break;
      Place(h, i, h.data[parent]);
      i = parent;
    }
    Place(h, i, c);
  }
  static void SiftDown(ClientHeap& h, int i) {
    DelayClient* const c = h.data[i];
    int const n = h.count;
    for (;;) {
      int child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && h.data[child + 1]->dueTime < h.data[child]->dueTime) ++child;
      if (!(h.data[child]->dueTime < c->dueTime)) break;
      Place(h, i, h.data[child]);
      i = child;
    }
    Place(h, i, c);
  }
  static void Push(ClientHeap& h, DelayClient* c) {
    h.Add(c);
    c->heapIndex.store(h.count - 1, std::memory_order_relaxed);
    SiftUp(h, h.count - 1);
  }
  // Takes element i out: the last element takes its place and moves up or down.
  static void RemoveAt(ClientHeap& h, int i) {
    DelayClient* const c = h.data[i];
    DelayClient* const last = h.data[h.count - 1];
    h.SetSize(h.count - 1);
    c->heapIndex.store(-1, std::memory_order_relaxed);
    if (i == h.count) return;
    Place(h, i, last);
    if (i > 0 && last->dueTime < h.data[(i - 1) / 2]->dueTime) {
      SiftUp(h, i);
    } else {
      SiftDown(h, i);
    }
  }
  // Takes c out of whichever heap of this server holds it; nothing when neither does.
  void RemoveFromHeaps(DelayClient* c) {
    int const i = c->heapIndex.load(std::memory_order_relaxed);
    if (i < 0) return;
    for (ClientHeap* h : {&HeapOf(c), c->idleAllowed ? &m_timed : &m_idle}) {
      if (i < h->count && h->data[i] == c) {
        RemoveAt(*h, i);
        return;
      }
    }
  }

  // The clients of h due at the pass time, at most as many as h held when it began.
  void FireDue(ClientHeap& h) {
    int n = h.count;
    while (n > 0 && h.count > 0 && !(h.data[0]->dueTime > m_passTime)) {
      DelayClient* c = h.data[0];
      RemoveAt(h, 0);
      Fire(c);
      n = n - 1 < h.count ? n - 1 : h.count;
    }
  }

  void Fire(DelayClient* c) {
    if (m_guard & kFiring) return;
    GuardBit firing(m_guard, kFiring);
    RemoveFromHeaps(c);
    bool again = false;
    try {
      again = c->HookProc();
    } catch (...) {
      // Unless it scheduled itself anew, the client ends detached: its destructor must not
      // reach this server, which may be gone by then.
      if (!c->IsScheduled()) c->server.store(nullptr, std::memory_order_relaxed);
      throw;
    }
    if (c->IsScheduled()) return;  // scheduled anew inside HookProc: that schedule stands
    if (!again) {
      c->server.store(nullptr, std::memory_order_relaxed);
      return;
    }
    c->dueTime = m_passTime + c->delay;
    c->server.store(this, std::memory_order_relaxed);
    Push(HeapOf(c), c);
  }

  // After a HookProc threw in the idle batch: the clients not fired yet wait in the idle heap
  // again with their due times; the batch is emptied.
  void RequeueUnfiredBatch(int from) {
    m_batchFiring = false;
    int waiting = 0;
    for (int k = from; k < m_batch.count; ++k)
      if (m_batch.data[k] != nullptr) ++waiting;
    bool room = true;
    try {
      m_idle.Reserve(waiting);
    } catch (...) {
      room = false;
    }
    for (int k = from; k < m_batch.count; ++k) {
      DelayClient* c = m_batch.data[k];
      if (c == nullptr) continue;
      if (room) {
        Push(m_idle, c);
      } else {
        c->server.store(nullptr, std::memory_order_relaxed);
      }
    }
    m_batch.Flush();
  }

  // Kills the armed timer and arms one for the earliest client of both heaps (none when both
  // are empty). Runs on the thread of the passes, which owns the timer.
  void Rearm() {
    if (m_timerId != 0) {
      if (m_timerThread == win32::GetCurrentThreadId()) win32::KillTimer(nullptr, m_timerId);
      m_timerId = 0;
    }
    m_armedDue = kNever;
    if (m_idle.count == 0 && m_timed.count == 0) return;
    double const now = ~m_clock;
    double d = kNever;
    if (m_timed.count > 0) d = m_timed.data[0]->dueTime - now;
    if (m_idle.count > 0 && m_idle.data[0]->dueTime - now < d) d = m_idle.data[0]->dueTime - now;
    win32::UINT const ms = TimerMs(d);
    m_timerId = static_cast<unsigned>(win32::SetTimer(nullptr, 0, ms, nullptr));
    m_timerThread = win32::GetCurrentThreadId();
    win32::UINT const fires = ms < win32::USER_TIMER_MINIMUM ? win32::USER_TIMER_MINIMUM : ms;
    m_armedDue = now + fires / 1000.0;
  }

  // A client scheduled between passes is due before the armed timer: arm it anew on the passes'
  // thread, or make that thread's loop call Process. Before the first pass nothing is armed:
  // the host's loop arms the timer with its first pass.
  void WakeLoop() {
    if (m_passThread == 0) return;
    if (m_passThread == win32::GetCurrentThreadId()) {
      Rearm();
    } else {
      win32::PostThreadMessageA(m_passThread, win32::WM_TIMER, m_timerId, 0);
    }
  }

  ClientHeap m_idle;
  ClientHeap m_timed;
  AbsRealTimer m_clock;
  ClientHeap m_batch;
  int m_guard = 0;
  double m_passTime = 0;
  unsigned m_timerId = 0;
  win32::CRITICAL_SECTION m_lock;
  std::atomic<int> m_refs{0};
  bool const m_counted;
  bool m_batchFiring = false;
  win32::DWORD m_passThread = 0;   // the thread that ran the last pass
  win32::DWORD m_timerThread = 0;  // the thread that owns the armed timer
  double m_armedDue = kNever;      // when the armed timer fires first
};

std::atomic<DelayServerImpl*> g_globalServer{nullptr};

void DestroyGlobalDelayServer() { delete g_globalServer.exchange(nullptr); }

FuncChainLink g_delayServerLink{&DestroyGlobalDelayServer, nullptr};

DelayServerImpl* Impl(DelayServer* s) { return static_cast<DelayServerImpl*>(s); }

}  // namespace

DelayClient::~DelayClient() {
  if (DelayServer* s = server.load(std::memory_order_relaxed)) s->DescheduleClient(this);
}

bool DelayClient::HookProc() { return false; }

void DelayClient::Schedule(DelayServer* s, double d, bool idle) {
  if (s == nullptr) {
    Deschedule();
    delay = d;
    idleAllowed = idle;
    return;
  }
  Impl(s)->ScheduleFor(this, d, idle);
}

void DelayClient::Deschedule() {
  if (DelayServer* s = server.load(std::memory_order_relaxed)) Impl(s)->DetachIfScheduled(this);
}

DelayServer* CreateDelayServer() { return new DelayServerImpl(true); }

DelayServer* GetGlobalDelayServer() { return g_globalServer.load(std::memory_order_acquire); }

void Caller::Schedule(Hook0V const& h, double d, bool idle) {
  DelayServer* global = GetGlobalDelayServer();
  if (global == nullptr) {
    AddWarning("Delayed call dropped: the global delay server no longer exists", true);
    return;
  }
  hook = h;
  DelayClient::Schedule(global, d, idle);
}

bool Caller::HookProc() {
  Deschedule();
  hook();
  return IsScheduled();
}

namespace detail {

void LoadDelayServer() {
  g_globalServer.store(new DelayServerImpl(false), std::memory_order_release);
  PushCoreCleanupLink(g_delayServerLink, CoreCleanupLink::DelayServer);
}

}  // namespace detail

}  // namespace orv
