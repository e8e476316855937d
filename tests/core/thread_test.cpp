/*
 * Exercises threads, events and completions with real threads that block in bounded waits until
 * the test releases them. Results come back through shared atomics or through Wait, which also
 * gives up the thread handle once the thread has ended.
 */
#include <orv/core/thread.h>

#include <orv/platform/win32_thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/log_capture.h"

namespace {

using orv::Completion;
using orv::SyncEvent;
using orv::Thread;

// Every wait is bounded: a broken release fails the test instead of hanging the suite.
constexpr int kLong = 10000;

void WaitOn(void* p) { (void)static_cast<SyncEvent*>(p)->Wait(kLong); }

TEST(ThreadTest, StartWaitAndTheHandle) {
  SyncEvent go(true);
  Thread t;
  EXPECT_FALSE(t.Wait(0L));  // no handle
  ASSERT_TRUE(t.Start_(WaitOn, &go));
  ASSERT_NE(t.handle, nullptr);
  EXPECT_FALSE(t.Wait(0L));  // still running: the handle is kept
  EXPECT_NE(t.handle, nullptr);
  EXPECT_FALSE(t.Start_(WaitOn, &go));  // one thread per Thread
  t.SetPriority(3);                     // out of range: nothing changes
  EXPECT_EQ(win32::GetThreadPriority(t.handle), win32::THREAD_PRIORITY_NORMAL);
  t.SetPriority(-1);
  EXPECT_EQ(win32::GetThreadPriority(t.handle), win32::THREAD_PRIORITY_BELOW_NORMAL);
  go.Set();
  // A successful wait clears the handle, whereas the timed-out waits above kept it.
  EXPECT_TRUE(t.Wait(long{kLong}));
  EXPECT_EQ(t.handle, nullptr);
  EXPECT_NE(Thread::CurrentId(), 0ul);
}

struct Shared {
  Completion* done;
  std::atomic<int> released{0};
};

void WaitForCompletion(void* p) {
  auto* s = static_cast<Shared*>(p);
  // Only a wait that was released counts; a timeout leaves the total short of five and fails the
  // test.
  if (s->done->Wait(kLong)) s->released++;
}

TEST(ThreadTest, CompletionReleasesEveryWaiter) {
  Completion done;
  EXPECT_TRUE(done.IsSet());
  // A completion starts out set, so without this reset the threads would pass straight through.
  done.Reset();
  EXPECT_FALSE(done.Wait(0));
  Shared shared{&done};
  std::vector<Thread> threads(5);
  for (Thread& t : threads) ASSERT_TRUE(t.Start_(WaitForCompletion, &shared));
  // Some threads may not have reached their wait yet; the completion stays set, so late ones pass
  // too.
  done.Set();
  for (Thread& t : threads) EXPECT_TRUE(t.Wait(long{kLong}));
  EXPECT_EQ(shared.released.load(), 5);
}

TEST(ThreadTest, AutoResetEventAndTimeOuts) {
  SyncEvent ev;
  EXPECT_FALSE(ev.Wait(10));
  ev.Set();
  // The first successful wait uses up the signal, so the next one fails.
  EXPECT_TRUE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(0));
  EXPECT_FALSE(ev.Wait(-5));  // a negative time only tests
}

TEST(ThreadTest, CompletionDestroyedUnsetWarns) {
  orv::test::ScopedLogCapture log;
  { Completion c; }
  EXPECT_TRUE(log.Entries().empty());
  {
    Completion c;
    c.Reset();
  }
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0], "Warning: deleted unset completion\r\n");
}

}  // namespace
