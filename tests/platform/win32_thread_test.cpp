/*
 * Exercises events, waits and threads through Win32-style handles. Most tests poll with a zero
 * timeout to read an event's state, keeping in mind that a successful wait on an auto-reset event
 * also clears it. The threaded tests pass a Relay or a single event to workers that block until
 * the test signals them, then wait for the thread handles before the events are closed.
 */
#include <orv/platform/win32_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using namespace win32;

// Every wait below is bounded, so a broken wake-up fails the test instead of hanging it.
constexpr DWORD kLong = 10000;

// Owns one event and closes it at the end of the scope. Threads that use the handle must have
// finished by then, so tests wait for them first.
struct EventGuard {
  HANDLE h;
  explicit EventGuard(BOOL manual, BOOL initial = 0)
      : h(CreateEventA(nullptr, manual, initial, nullptr)) {}
  ~EventGuard() { CloseHandle(h); }
};

// Starts the thread at once. The caller owns the returned handle and has to close it.
HANDLE Start(unsigned (*fn)(void*), void* arg) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, fn, arg, 0, nullptr));
}

TEST(Win32Thread, AutoResetEventReleasesOneWaitAndResets) {
  EventGuard ev(0);
  ASSERT_NE(ev.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(ev.h));
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_TIMEOUT);  // reset by the wait
  EXPECT_EQ(WaitForSingleObject(ev.h, 20), WAIT_TIMEOUT);
}

TEST(Win32Thread, ManualResetEventStaysSignalled) {
  EventGuard ev(1, 1);
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_OBJECT_0);
  // The first wait must not have consumed the signal; only ResetEvent clears it.
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(ev.h));
  EXPECT_EQ(WaitForSingleObject(ev.h, 0), WAIT_TIMEOUT);
}

TEST(Win32Thread, BadArguments) {
  EXPECT_EQ(CreateEventA(nullptr, 0, 0, "named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EventGuard ev(0);
  HANDLE twice[2] = {ev.h, ev.h};
  // The same handle may not appear twice in one wait, even though each entry is valid by itself.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, 1, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(0, twice, 0, 0), WAIT_FAILED);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
}

// Shared by the test and its workers. The handles are borrowed from EventGuards, and the count is
// atomic because several workers may raise it at once.
struct Relay {
  HANDLE go;
  HANDLE done;
  std::atomic<int> count{0};
};

// Counts before signalling done, so whoever wakes on done sees the new count. The return value is
// 7 even after a timeout, which leaves count as the proof that the wait succeeded.
unsigned RelayWorker(void* p) {
  Relay* r = static_cast<Relay*>(p);
  if (WaitForSingleObject(r->go, kLong) == WAIT_OBJECT_0) {
    r->count++;
    SetEvent(r->done);
  }
  return 7;
}

TEST(Win32Thread, ThreadsStartSignalWaitAndReturnTheirCode) {
  EventGuard go(1), done(0);
  Relay relay{go.h, done.h};
  unsigned id = 0;
  HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RelayWorker, &relay, 0, &id));
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // Reliable because the worker blocks on go, which has not been set yet.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(go.h);
  EXPECT_EQ(WaitForSingleObject(done.h, kLong), WAIT_OBJECT_0);
  // done is set before the worker returns, so the exit code is only certain after this wait on the
  // thread itself.
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // a thread stays signalled
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Win32Thread, ManualEventReleasesEveryWaiterAutoEventOneEach) {
  constexpr int kThreads = 6;
  EventGuard go(1), done(0);
  Relay relay{go.h, done.h};
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) threads.push_back(Start(RelayWorker, &relay));
  // One call is enough for all six workers: the event stays set, so a worker that reaches its wait
  // late passes too.
  SetEvent(go.h);
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), 1, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(relay.count.load(), kThreads);
  for (HANDLE t : threads) CloseHandle(t);

  // An auto-reset event: each SetEvent lets exactly one waiter through.
  EventGuard one(0), done2(0);
  Relay relay2{one.h, done2.h};
  threads.clear();
  for (int i = 0; i < 3; ++i) threads.push_back(Start(RelayWorker, &relay2));
  for (int i = 0; i < 3; ++i) {
    SetEvent(one.h);
    // Waiting for done2 between signals matters. Setting an auto-reset event that is already set
    // adds nothing, so two quick calls could release just one worker.
    ASSERT_EQ(WaitForSingleObject(done2.h, kLong), WAIT_OBJECT_0);
  }
  ASSERT_EQ(WaitForMultipleObjects(3, threads.data(), 1, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(relay2.count.load(), 3);
  for (HANDLE t : threads) CloseHandle(t);
}

TEST(Win32Thread, WaitAnyReportsTheFirstSignalledIndex) {
  EventGuard a(0), b(0), c(1, 1);
  HANDLE hs[3] = {a.h, b.h, c.h};
  SetEvent(b.h);
  // b at index 1 and c at index 2 are both set; the lower index wins and only b is consumed.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, 0, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, 0, 0), WAIT_OBJECT_0 + 2);  // b was reset
  // waitAll takes nothing until all are set.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, 1, 10), WAIT_TIMEOUT);
  SetEvent(a.h);
  EXPECT_EQ(WaitForMultipleObjects(3, hs, 1, 10), WAIT_TIMEOUT);
  SetEvent(b.h);
  // a was set before the wait that timed out and is not set again, so success here shows that the
  // failed wait left it alone.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, 1, 0), WAIT_OBJECT_0);
  // The completed wait-all did reset the auto-reset events.
  EXPECT_EQ(WaitForSingleObject(a.h, 0), WAIT_TIMEOUT);
}

// Keeps a thread alive until the test sets the event passed in.
unsigned Idle(void* p) {
  WaitForSingleObject(static_cast<HANDLE>(p), kLong);
  return 0;
}

TEST(Win32Thread, PrioritiesAreRecorded) {
  EventGuard stop(1);
  HANDLE t = Start(Idle, stop.h);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
  EXPECT_FALSE(SetThreadPriority(t, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A rejected level must leave the previous one in place.
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_LOWEST);
  SetEvent(stop.h);
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  CloseHandle(t);
  // The change made to the other thread does not affect this one.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

}  // namespace
