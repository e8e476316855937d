// The delay server: callbacks due at given times, run from the host's message loop.
//
// A DelayServer keeps its clients in two min-heaps on their due time (clients that may run early
// in an idle pass, and the others) and one windowless thread timer (<orv/platform/win32_msg.h>)
// armed for the earliest of them. The host's loop calls Process when that timer's WM_TIMER
// arrives and ProcessIdle when it has nothing else to do. A client is a DelayClient whose
// HookProc runs when it is due; returning true makes it run again after its delay. Time is the
// clock of AbsRealTimer (<orv/core/timer.h>), in seconds.
//
//   struct Autosave : orv::DelayClient {
//     bool HookProc() override { Save(); return true; }     // every 60 s
//   } autosave;
//   autosave.Schedule(orv::GetGlobalDelayServer(), 60.0, false);
//
//   orv::DelayServer* ds = orv::GetGlobalDelayServer();
//   win32::MSG msg;
//   while (win32::GetMessageA(&msg, nullptr, 0, 0) > 0) {
//     if (msg.message == win32::WM_TIMER && msg.wParam == ds->GetTimerId()) ds->Process(true);
//     if (!win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_NOREMOVE)) ds->ProcessIdle();
//   }
//
//   orv::Caller later;                                       // a one-shot member call
//   later.Schedule(orv::Hook0V::Bind<&View::Redraw>(&view), 0.5, true);
//
// Threads: every server has one recursive lock. The passes hold it while they call HookProc, so
// all callbacks of a server run under it; other threads may schedule and deschedule clients at
// any time (they wait while a pass runs), and a HookProc may schedule and deschedule clients of
// its own server. A client scheduled from outside a pass that becomes the earliest re-arms the
// timer: at once on the thread that runs the passes, otherwise by posting that thread a WM_TIMER
// with the current timer id, so its loop wakes and calls Process. The timer belongs to the
// thread that runs the passes. A HookProc must not wait for a thread that is about to schedule
// on the same server (that thread waits for the pass to end).
#ifndef ORV_RUNTIME_DELAYSERVER_H
#define ORV_RUNTIME_DELAYSERVER_H

#include <orv/config.h>
#include <orv/core/hooks.h>

#include <atomic>

namespace orv {

class DelayServer;

// A callback of the host's, run by a server when due. Fields as the server keeps them; the
// atomic ones may be read from any thread.
class ORV_API DelayClient {
 public:
  // Not scheduled: no server, heap index -1, delay 1.0.
  DelayClient() = default;
  // When the client still has a server, takes it off that server (also out of an idle batch
  // being fired, so it is skipped). A client must not be destroyed by its own HookProc.
  virtual ~DelayClient();
  DelayClient(DelayClient const&) = delete;
  DelayClient& operator=(DelayClient const&) = delete;

  // The work; true makes the client run again after its delay (unless it scheduled itself
  // anew inside). The base returns false. Exceptions pass out of the pass that fired it; the
  // client is then left unscheduled and detached.
  virtual bool HookProc();

  // Already scheduled on the same server with the same delay and flag: nothing (the due time
  // stays). Otherwise takes the client off the server it is scheduled on, stores delay and flag,
  // and schedules it on server: due at now + delay. idleAllowed lets it run early, in any idle
  // pass. A null server leaves the client unscheduled.
  void Schedule(DelayServer* server, double delay, bool idleAllowed);
  // Only when scheduled: takes the client off its server and clears the server. A client that is
  // not scheduled, or is being fired, is not touched.
  void Deschedule();
  // True when the client waits in a server's heap.
  bool IsScheduled() const { return heapIndex.load(std::memory_order_relaxed) >= 0; }

  double dueTime = 0;                         // absolute time at which it is due
  std::atomic<int> heapIndex{-1};             // place in its server's heap; -1 when not there
  std::atomic<DelayServer*> server{nullptr};  // the server it is attached to
  double delay = 1.0;                         // seconds from scheduling to due
  bool idleAllowed = false;                   // may run early, in an idle pass
};

// The server interface. The library implements it (CreateDelayServer, GetGlobalDelayServer);
// hosts do not derive from it.
class ORV_API DelayServer {
 public:
  // A created server: count + 1, the new count. The global server: 2.
  virtual int AddRef() = 0;
  // A created server: count - 1, the new count, destroying the server when it drops from 1 to 0.
  // The global server: 1, nothing destroyed.
  virtual int Release() = 0;
  // The idle pass: fires the due timed clients and every idle-allowed client, due or not; then
  // re-arms the timer. Returns at once when a pass of this server is already firing a client.
  virtual void ProcessIdle() = 0;
  // The timer pass: fires the clients of both heaps that are due at its start (at most as many
  // as were queued then); re-arms the timer when rearm is true. Returns at once when a pass of
  // this server is already running.
  virtual void Process(bool rearm) = 0;
  // Schedules the client here, due at now + its delay, in the heap of its idle-allowed flag
  // (moved within it when already there). Hosts use DelayClient::Schedule.
  virtual void ScheduleClient(DelayClient* client) = 0;
  // Takes the client off its heap (heap index -1); while an idle pass fires its batch, a client
  // in the batch gets its slot cleared instead, so it is skipped.
  virtual void DescheduleClient(DelayClient* client) = 0;
  // The time at which the last pass began (0 before the first).
  virtual double GetTime() = 0;
  // The id of the armed thread timer, 0 when none: the host compares it with the wParam of the
  // WM_TIMER it receives.
  virtual unsigned GetTimerId() = 0;

 protected:
  DelayServer() = default;
  ~DelayServer() = default;
};

// A new server with empty heaps, no timer and a count of 0: the holder's first AddRef makes it
// 1. Throws MemErrorX when out of memory.
ORV_API DelayServer* CreateDelayServer();

// The process-wide server, made while the library loads; null once the core cleanup chain has
// destroyed it (its clients are then detached, and may be destroyed afterwards).
ORV_API DelayServer* GetGlobalDelayServer();

// A client that makes one member-function call after a delay, on the global server.
class ORV_API Caller : public DelayClient {
 public:
  // Keeps a copy of hook and schedules the call on the global server. Once the cleanup chain
  // has destroyed that server, nothing is scheduled and the warning "Delayed call dropped: the
  // global delay server no longer exists" is added.
  void Schedule(Hook0V const& hook, double delay, bool idleAllowed);
  // Deschedules, makes the call (when the hook has an object) and returns IsScheduled(): true
  // only when the hook scheduled the caller again.
  bool HookProc() override;

  Hook0V hook;
};

}  // namespace orv

#endif  // ORV_RUNTIME_DELAYSERVER_H
