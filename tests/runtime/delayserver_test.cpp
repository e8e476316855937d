#include <orv/runtime/delayserver.h>

#include <orv/core/errorx.h>
#include <orv/core/timer.h>
#include <orv/core/warnings.h>
#include <orv/platform/win32_msg.h>
#include <orv/platform/win32_sync.h>
#include <orv/platform/win32test_clock.h>
#include <orv/platform/win32test_msg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using orv::DelayServer;

// A client that counts its calls, runs an optional action inside HookProc and answers periodic.
struct Client : orv::DelayClient {
  std::atomic<int> fired{0};
  std::atomic<bool> periodic{false};
  std::function<void()> action;
  bool HookProc() override {
    ++fired;
    if (action) action();
    return periodic;
  }
};

double Now() { return ~orv::AbsRealTimer(); }

// A created server held for the test, on a frozen clock.
class DelayServerTest : public ::testing::Test {
 protected:
  DelayServerTest() : server(orv::CreateDelayServer()) { EXPECT_EQ(server->AddRef(), 1); }
  ~DelayServerTest() override {
    if (server != nullptr) server->Release();
    win32::MSG msg;
    while (win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    }
  }
  win32test::FakeClock clock;
  DelayServer* server;
};

// Which clients a pass fires, by kind of pass and distance to the due time.
TEST_F(DelayServerTest, PassesFireWhatIsDue) {
  struct Row {
    char const* name;
    double delay;
    bool idleAllowed;
    double advance;
    bool idlePass;
    bool fires;
  } const rows[] = {
      {"timed, due exactly at the pass", 2.0, false, 2.0, false, true},
      {"timed, due a moment after the pass", 2.0, false, 1.999999, false, false},
      {"timed, due, idle pass", 2.0, false, 2.5, true, true},
      {"timed, not due, idle pass", 2.0, false, 1.0, true, false},
      {"idle-allowed, not due, idle pass", 1000.0, true, 0.0, true, true},
      {"idle-allowed, not due, timer pass", 1000.0, true, 999.0, false, false},
      {"idle-allowed, due, timer pass", 1.0, true, 1.0, false, true},
      {"300 seconds, in no real time", 300.0, false, 300.0, false, true},
      {"300 seconds, a millisecond early", 300.0, false, 299.999, false, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    Client c;
    c.Schedule(server, r.delay, r.idleAllowed);
    EXPECT_TRUE(c.IsScheduled());
    EXPECT_EQ(c.server.load(), server);
    clock.Advance(r.advance);
    if (r.idlePass) {
      server->ProcessIdle();
    } else {
      server->Process(true);
    }
    EXPECT_EQ(c.fired.load(), r.fires ? 1 : 0);
    // A one-shot client that fired is detached; one that did not still waits.
    EXPECT_EQ(c.IsScheduled(), !r.fires);
    EXPECT_EQ(c.server.load() == nullptr, r.fires);
    EXPECT_DOUBLE_EQ(server->GetTime(), Now());
  }
}

// A periodic client with a zero delay fires once per pass, due again at the pass time.
TEST_F(DelayServerTest, ZeroDelayPeriodicFiresOncePerPass) {
  Client c;
  c.periodic = true;
  c.Schedule(server, 0.0, false);
  for (int pass = 1; pass <= 3; ++pass) {
    clock.Advance(0.5);
    server->Process(true);
    EXPECT_EQ(c.fired.load(), pass);
    EXPECT_TRUE(c.IsScheduled());
    EXPECT_DOUBLE_EQ(c.dueTime, server->GetTime());
  }
  server->ProcessIdle();
  EXPECT_EQ(c.fired.load(), 4);
}

TEST_F(DelayServerTest, ScheduleAgainKeepsOrRestartsTheWait) {
  Client c;
  c.Schedule(server, 10.0, false);
  double const due = c.dueTime;
  clock.Advance(4.0);
  c.Schedule(server, 10.0, false);  // the same: the due time stays
  EXPECT_DOUBLE_EQ(c.dueTime, due);
  c.Schedule(server, 8.0, false);  // another delay: from now
  EXPECT_DOUBLE_EQ(c.dueTime, Now() + 8.0);
  c.Schedule(server, 8.0, true);  // another flag: into the idle heap
  server->ProcessIdle();
  EXPECT_EQ(c.fired.load(), 1);

  // Moving to another server takes the client off the first.
  DelayServer* other = orv::CreateDelayServer();
  other->AddRef();
  c.Schedule(server, 1.0, false);
  c.Schedule(other, 1.0, false);
  clock.Advance(1.0);
  server->Process(true);
  EXPECT_EQ(c.fired.load(), 1);
  other->Process(true);
  EXPECT_EQ(c.fired.load(), 2);
  other->Release();
}

// Removing clients from the middle of a heap keeps the earliest on top: the next pass fires in
// due order and the timer is armed for the earliest left.
TEST_F(DelayServerTest, DescheduleFromTheMiddleKeepsHeapOrder) {
  constexpr int kClients = 40;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<int> order;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>());
    Client* c = clients.back().get();
    c->action = [&order, i] { order.push_back(i); };
    // Due times interleaved so removals hit every level of the heap.
    c->Schedule(server, 1.0 + ((i * 17) % kClients), false);
  }
  for (int i = 0; i < kClients; i += 3) clients[i]->Deschedule();
  for (int i = 0; i < kClients; i += 3) {
    EXPECT_FALSE(clients[i]->IsScheduled());
    EXPECT_EQ(clients[i]->server.load(), nullptr);
  }
  server->Process(true);  // nothing due: arms the timer for the earliest
  EXPECT_EQ(win32test::ThreadTimerPeriod(server->GetTimerId()), 3000u);  // client 26, 3 s
  clock.Advance(100.0);
  server->Process(true);
  std::vector<int> expected;
  for (int d = 0; d < kClients; ++d) {
    for (int i = 0; i < kClients; ++i)
      if (i % 3 != 0 && (i * 17) % kClients == d) expected.push_back(i);
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(server->GetTimerId(), 0u);  // both heaps empty: no timer
}

// The timer is armed for the earliest client, with the wait in whole milliseconds clamped to
// [0, 2147483646] (the layer raises periods below 10 ms to 10). The clock is frozen at the time
// the test starts, so a wait comes back as (now + delay) - now: the delays lie half a
// millisecond inside their whole milliseconds, where that rounding cannot move them.
TEST_F(DelayServerTest, TimerIsArmedForTheEarliestClient) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Row {
    double delay;
    win32::UINT period;
  } const rows[] = {{-1.0, 10},
                    {0.0, 10},
                    {0.0015, 10},
                    {0.2505, 250},
                    {1.9999, 1999},
                    {2147483.6465, 2147483646},
                    {2147483.647, 2147483646},
                    {1e300, 2147483646},
                    {inf, 2147483646}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.delay);
    server->Process(true);  // empty: no timer; this thread runs the passes
    EXPECT_EQ(server->GetTimerId(), 0u);
    Client c;
    c.Schedule(server, r.delay, false);      // earlier than any armed timer: arms one
    if (r.delay > 0) server->ProcessIdle();  // not due: arms it again
    unsigned const id = server->GetTimerId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(win32test::ThreadTimerPeriod(id), r.period);
    EXPECT_EQ(win32test::ThreadTimerCount(), 1);  // an old timer is always killed
    EXPECT_EQ(c.fired.load(), 0);
    c.Deschedule();
  }
  Client keep;
  keep.Schedule(server, 5.0, false);
  server->ProcessIdle();
  // Process(false) leaves the armed timer alone; Process(true) with empty heaps kills it.
  unsigned const id = server->GetTimerId();
  server->Process(false);
  EXPECT_EQ(server->GetTimerId(), id);
  keep.Deschedule();
  server->Process(true);
  EXPECT_EQ(server->GetTimerId(), 0u);
  EXPECT_EQ(win32test::ThreadTimerCount(), 0);
}

// A client scheduled between passes that is due before the armed timer re-arms it at once on
// the thread of the passes.
TEST_F(DelayServerTest, EarlierClientBetweenPassesRearmsTheTimer) {
  Client late;
  late.Schedule(server, 60.0, false);
  server->ProcessIdle();
  EXPECT_EQ(win32test::ThreadTimerPeriod(server->GetTimerId()), 60000u);
  Client soon;
  soon.Schedule(server, 0.5, false);
  EXPECT_EQ(win32test::ThreadTimerPeriod(server->GetTimerId()), 500u);
  EXPECT_EQ(win32test::ThreadTimerCount(), 1);
  // A later one changes nothing.
  unsigned const id = server->GetTimerId();
  Client later;
  later.Schedule(server, 90.0, false);
  EXPECT_EQ(server->GetTimerId(), id);

  // The WM_TIMER arrives through the thread's queue and drives the pass.
  clock.Advance(0.5);
  win32::MSG msg;
  ASSERT_NE(win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE), 0);
  ASSERT_EQ(msg.message, win32::WM_TIMER);
  ASSERT_EQ(msg.wParam, server->GetTimerId());
  server->Process(true);
  EXPECT_EQ(soon.fired.load(), 1);
  EXPECT_EQ(win32test::ThreadTimerPeriod(server->GetTimerId()), 59500u);
}

// From another thread the loop is woken by a WM_TIMER posted with the current timer id.
TEST_F(DelayServerTest, ScheduleFromAnotherThreadWakesTheLoop) {
  server->ProcessIdle();  // this thread runs the passes; nothing armed yet
  EXPECT_EQ(server->GetTimerId(), 0u);
  Client c;
  std::thread other([&] { c.Schedule(server, 0.0, false); });
  other.join();
  win32::MSG msg;
  ASSERT_NE(win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE), 0);
  EXPECT_EQ(msg.message, win32::WM_TIMER);
  EXPECT_EQ(msg.wParam, server->GetTimerId());
  server->Process(true);
  EXPECT_EQ(c.fired.load(), 1);
}

// What a HookProc may do to its own server while a pass runs.
TEST_F(DelayServerTest, HookProcMayChangeTheSchedule) {
  // Rescheduling itself keeps that schedule, even when it returns false.
  Client self;
  self.action = [&] { self.Schedule(server, 5.0, false); };
  self.Schedule(server, 1.0, false);
  clock.Advance(1.0);
  server->Process(true);
  EXPECT_TRUE(self.IsScheduled());
  EXPECT_DOUBLE_EQ(self.dueTime, Now() + 5.0);
  self.Deschedule();

  // Descheduling a due timed client in the same pass: it does not fire.
  Client first, second;
  first.action = [&] { second.Deschedule(); };
  first.Schedule(server, 1.0, false);
  second.Schedule(server, 2.0, false);
  clock.Advance(3.0);
  server->Process(true);
  EXPECT_EQ(first.fired.load(), 1);
  EXPECT_EQ(second.fired.load(), 0);

  // Destroying a client waiting in the idle batch: it is skipped, and nothing touches it later.
  Client killer;
  auto victim = std::make_unique<Client>();
  killer.action = [&] { victim.reset(); };
  killer.Schedule(server, 50.0, true);
  victim->Schedule(server, 100.0, true);
  server->ProcessIdle();
  EXPECT_EQ(killer.fired.load(), 1);
  EXPECT_EQ(victim, nullptr);

  // A client scheduled by a HookProc of the idle batch waits for the next pass.
  Client added, adder;
  adder.action = [&] { added.Schedule(server, 0.0, true); };
  adder.Schedule(server, 0.0, true);
  server->ProcessIdle();
  EXPECT_EQ(added.fired.load(), 0);
  EXPECT_TRUE(added.IsScheduled());
  server->ProcessIdle();
  EXPECT_EQ(added.fired.load(), 1);
}

// A pass started from inside a HookProc returns at once: no client is taken off its heap.
TEST_F(DelayServerTest, NestedPassesDropNothing) {
  Client waiting, nester;
  waiting.Schedule(server, 1.0, false);
  nester.action = [&] {
    server->ProcessIdle();
    server->Process(true);
  };
  nester.Schedule(server, 0.5, false);
  clock.Advance(2.0);
  server->Process(true);
  EXPECT_EQ(nester.fired.load(), 1);
  EXPECT_EQ(waiting.fired.load(), 1);
}

// An exception from HookProc leaves through the pass; the failed client ends detached, clients
// of the idle batch not yet fired wait again, and the server keeps working.
TEST_F(DelayServerTest, ExceptionsFromHookProcLeaveTheServerSound) {
  for (bool idlePass : {false, true}) {
    SCOPED_TRACE(idlePass ? "idle pass" : "timer pass");
    Client thrower, before, after;
    thrower.action = [] { throw orv::ErrorX("hook failed"); };
    thrower.periodic = true;
    before.Schedule(server, 0.0, true);
    thrower.Schedule(server, 1.0, true);
    after.Schedule(server, 2.0, true);
    clock.Advance(idlePass ? 0.0 : 1.5);
    if (idlePass) {
      EXPECT_THROW(server->ProcessIdle(), orv::ErrorX);
    } else {
      EXPECT_THROW(server->Process(true), orv::ErrorX);
    }
    EXPECT_EQ(before.fired.load(), 1);
    EXPECT_EQ(thrower.fired.load(), 1);
    EXPECT_EQ(after.fired.load(), 0);
    EXPECT_FALSE(thrower.IsScheduled());
    EXPECT_EQ(thrower.server.load(), nullptr);
    EXPECT_TRUE(after.IsScheduled());
    // The guard bits were cleared: the next pass fires the rest.
    server->ProcessIdle();
    EXPECT_EQ(after.fired.load(), 1);
  }
  // A foreign exception is handled the same way.
  Client foreign;
  foreign.action = [] { throw std::runtime_error("foreign"); };
  foreign.Schedule(server, 0.0, false);
  EXPECT_THROW(server->Process(true), std::runtime_error);
  EXPECT_EQ(foreign.server.load(), nullptr);
}

// Destroying a server detaches its clients, which may be destroyed afterwards; a created
// server dies when its count drops from 1 to 0.
TEST_F(DelayServerTest, DestroyedServerDetachesItsClients) {
  auto timed = std::make_unique<Client>();
  auto idle = std::make_unique<Client>();
  Client failed;
  failed.action = [] { throw orv::ErrorX("x"); };
  timed->Schedule(server, 10.0, false);
  idle->Schedule(server, 10.0, true);
  failed.Schedule(server, 0.0, false);
  EXPECT_THROW(server->Process(true), orv::ErrorX);
  EXPECT_EQ(server->AddRef(), 2);
  EXPECT_EQ(server->Release(), 1);
  EXPECT_EQ(server->Release(), 0);
  server = nullptr;
  EXPECT_EQ(timed->server.load(), nullptr);
  EXPECT_EQ(idle->server.load(), nullptr);
  EXPECT_FALSE(timed->IsScheduled());
  timed.reset();  // no server is touched (ASan would see it)
  idle.reset();
}

TEST(GlobalDelayServerTest, CountsAreFixedAndCallerRunsOncePerSchedule) {
  DelayServer* global = orv::GetGlobalDelayServer();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->AddRef(), 2);
  EXPECT_EQ(global->Release(), 1);
  EXPECT_EQ(global->Release(), 1);

  struct Target {
    int calls = 0;
    orv::Caller* caller = nullptr;
    bool again = false;
    void Run() {
      ++calls;
      if (again) {
        again = false;
        caller->Schedule(orv::Hook0V::Bind<&Target::Run>(this), 0.0, true);
      }
    }
  } target;
  orv::Caller caller;
  target.caller = &caller;
  caller.Schedule(orv::Hook0V::Bind<&Target::Run>(&target), 0.0, true);
  global->ProcessIdle();
  EXPECT_EQ(target.calls, 1);
  EXPECT_FALSE(caller.IsScheduled());
  global->ProcessIdle();
  EXPECT_EQ(target.calls, 1);

  target.again = true;
  caller.Schedule(orv::Hook0V::Bind<&Target::Run>(&target), 0.0, true);
  global->ProcessIdle();
  EXPECT_EQ(target.calls, 2);
  EXPECT_TRUE(caller.IsScheduled());  // rescheduled by its own call
  global->ProcessIdle();
  EXPECT_EQ(target.calls, 3);
  EXPECT_FALSE(caller.IsScheduled());
  global->Process(true);  // disarm
}

// The core cleanup chain destroys the global server: its clients are detached, and a Caller
// scheduled afterwards is dropped with a warning. (In a child process: the chain ends every
// global.)
TEST(GlobalDelayServerTest, CleanupChainDestroysIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Client c;
        c.Schedule(orv::GetGlobalDelayServer(), 5.0, false);
        orv::CallChain(orv::GetOrvCoreCleanupFuncs());
        bool ok = orv::GetGlobalDelayServer() == nullptr && c.server.load() == nullptr &&
                  !c.IsScheduled();
        orv::DetachWarningLog();
        orv::Caller late;
        late.Schedule(orv::Hook0V{}, 1.0, false);
        ok = ok && !late.IsScheduled() &&
             std::string(orv::DetachWarningLog().GetChars()) ==
                 "Delayed call dropped: the global delay server no longer exists";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Several threads schedule and cancel clients of one server while its thread runs passes. Every
// client that is left scheduled fires in the final pass; the others never fire after they were
// cancelled.
TEST(DelayServerThreadsTest, SchedulingAndCancellingFromSeveralThreads) {
  DelayServer* server = orv::CreateDelayServer();
  server->AddRef();
  constexpr int kThreads = 4;
  constexpr int kClients = 64;
  constexpr int kRounds = 300;
  std::vector<std::unique_ptr<Client>> clients(kThreads * kClients);
  for (auto& c : clients) {
    c = std::make_unique<Client>();
    c->periodic = true;
  }
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop.load()) {
      server->ProcessIdle();
      server->Process(true);
      win32::MSG msg;
      while (win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
      }
    }
    server->Process(true);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < kClients; ++k) {
          Client& c = *clients[t * kClients + k];
          if ((k + round) % 3 == 0) {
            c.Deschedule();
          } else {
            c.Schedule(server, 0.001 * (k % 5), k % 2 == 0);
          }
        }
      }
      // Leave the odd clients scheduled, the even ones cancelled.
      for (int k = 0; k < kClients; ++k) {
        Client& c = *clients[t * kClients + k];
        c.periodic = false;
        if (k % 2) {
          c.Schedule(server, 0.0, true);
        } else {
          c.Deschedule();
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  loop.join();
  // The loop's last passes ran after every worker was done: what was scheduled then has fired.
  std::thread last([&] { server->ProcessIdle(); });
  last.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kClients; ++k) {
      Client& c = *clients[t * kClients + k];
      SCOPED_TRACE(t * kClients + k);
      if (k % 2) {
        EXPECT_FALSE(c.IsScheduled());
        EXPECT_GE(c.fired.load(), 1);
      } else {
        EXPECT_FALSE(c.IsScheduled());
      }
    }
  }
  server->Release();
}

}  // namespace
