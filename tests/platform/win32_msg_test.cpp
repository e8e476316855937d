/*
 * Tests the thread message queue: timers, posted messages, the quit message and the order in which
 * they are handed out. Most timer tests put a FakeClock in place and move it by hand, so due times
 * are exact and nothing sleeps. Queue and timers belong to the calling thread, which is why the
 * tests with a second thread create, post and check on a chosen side and join before they read
 * results. Each test must kill the timers it sets, because the fixture checks for leftovers.
 */
#include <orv/platform/win32_msg.h>

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_sync.h>
#include <orv/platform/win32test_clock.h>
#include <orv/platform/win32test_msg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Removes every timer and message of the calling thread when the test ends.
class Win32MsgTest : public ::testing::Test {
 protected:
  // Draining discards waiting messages but stops no timer, so a test that forgets KillTimer fails
  // the count below.
  void TearDown() override {
    win32::MSG msg;
    while (win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE)) {
    }
    EXPECT_EQ(win32test::ThreadTimerCount(), 0) << "a test left a timer running";
  }
  static bool Peek(win32::MSG& msg, win32::UINT remove = win32::PM_REMOVE) {
    return win32::PeekMessageA(&msg, nullptr, 0, 0, remove) != 0;
  }
};

// Periods are held between 10 and 0x7FFFFFFF milliseconds. Passing id 0 asks for a new id, and the
// next one differs even though the last timer was already killed.
TEST_F(Win32MsgTest, PeriodsAreClampedAndIdsAreFresh) {
  struct Row {
    win32::UINT ms, expected;
  } const rows[] = {{0, 10},
                    {5, 10},
                    {10, 10},
                    {250, 250},
                    {0x7FFFFFFF, 0x7FFFFFFF},
                    {0x80000000u, 0x7FFFFFFF},
                    {0xFFFFFFFFu, 0x7FFFFFFF}};
  win32::UINT_PTR last = 0;
  for (Row const& r : rows) {
    SCOPED_TRACE(r.ms);
    win32::UINT_PTR id = win32::SetTimer(nullptr, 0, r.ms, nullptr);
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, last);
    EXPECT_EQ(win32test::ThreadTimerPeriod(id), r.expected);
    EXPECT_NE(win32::KillTimer(nullptr, id), 0);
    // A period of 0 means that the thread has no such timer.
    EXPECT_EQ(win32test::ThreadTimerPeriod(id), 0u);
    last = id;
  }
}

// Only its address matters: SetTimer must refuse any procedure.
void NoProc(win32::HWND, win32::UINT, win32::UINT_PTR, win32::DWORD) {}

TEST_F(Win32MsgTest, PatternsNotModelledFail) {
  win32::HWND const window = reinterpret_cast<win32::HWND>(0x1234);
  win32::MSG msg;
  // Each call returns true when it did not fail as expected. The window and message come in as
  // parameters because only a lambda without captures converts to a function pointer.
  struct Row {
    char const* name;
    bool (*call)(win32::HWND, win32::MSG*);
    win32::DWORD error;
  } const rows[] = {
      {"SetTimer with a window",
       [](win32::HWND w, win32::MSG*) { return win32::SetTimer(w, 0, 10, nullptr) != 0; },
       win32::ERROR_INVALID_WINDOW_HANDLE},
      {"SetTimer with a procedure",
       [](win32::HWND, win32::MSG*) { return win32::SetTimer(nullptr, 0, 10, &NoProc) != 0; },
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"KillTimer of an unknown id",
       [](win32::HWND, win32::MSG*) { return win32::KillTimer(nullptr, 999999) != 0; },
       win32::ERROR_INVALID_PARAMETER},
      {"PeekMessageA with a window",
       [](win32::HWND w, win32::MSG* m) { return win32::PeekMessageA(m, w, 0, 0, 1) != 0; },
       win32::ERROR_INVALID_WINDOW_HANDLE},
      {"PeekMessageA without a message",
       [](win32::HWND, win32::MSG*) { return win32::PeekMessageA(nullptr, nullptr, 0, 0, 1) != 0; },
       win32::ERROR_INVALID_PARAMETER},
      {"GetMessageA with a window",
       [](win32::HWND w, win32::MSG* m) { return win32::GetMessageA(m, w, 0, 0) != -1; },
       win32::ERROR_INVALID_WINDOW_HANDLE},
      {"PostThreadMessageA to no queue",
       [](win32::HWND, win32::MSG*) {
         return win32::PostThreadMessageA(0, win32::WM_USER, 0, 0) != 0;
       },
       win32::ERROR_INVALID_THREAD_ID},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    win32::SetLastError(0);
    EXPECT_FALSE(r.call(window, &msg));
    EXPECT_EQ(win32::GetLastError(), r.error);
  }
}

// A timer is due after its period; PM_NOREMOVE leaves its message, PM_REMOVE starts a new
// period from now, and missed periods are not made up.
TEST_F(Win32MsgTest, TimerMessagesFollowTheClock) {
  // Set up before SetTimer, so that the timer's period is counted on the fake clock from the
  // start.
  win32test::FakeClock clock;
  win32::UINT_PTR id = win32::SetTimer(nullptr, 0, 100, nullptr);
  win32::MSG msg;
  clock.Advance(0.099);
  EXPECT_FALSE(Peek(msg));
  // 99 of the 100 milliseconds have passed, which leaves 1 to wait.
  EXPECT_EQ(win32::GetQueueTimeoutMs(), 1);
  clock.Advance(0.001);
  EXPECT_EQ(win32::GetQueueTimeoutMs(), 0);
  ASSERT_TRUE(Peek(msg, win32::PM_NOREMOVE));
  EXPECT_EQ(msg.message, win32::WM_TIMER);
  EXPECT_EQ(msg.wParam, id);
  EXPECT_EQ(msg.hwnd, nullptr);
  ASSERT_TRUE(Peek(msg));
  EXPECT_EQ(msg.wParam, id);
  EXPECT_FALSE(Peek(msg));

  clock.Advance(10.0);  // a hundred periods: one message
  ASSERT_TRUE(Peek(msg));
  EXPECT_FALSE(Peek(msg));
  // The new period began when the message was removed, not at the last missed due time, so a full
  // 100 milliseconds remain.
  EXPECT_EQ(win32::GetQueueTimeoutMs(), 100);

  // The same id again restarts the timer with the new period.
  EXPECT_EQ(win32::SetTimer(nullptr, id, 30, nullptr), id);
  EXPECT_EQ(win32test::ThreadTimerCount(), 1);
  clock.Advance(0.030);
  ASSERT_TRUE(Peek(msg));
  EXPECT_EQ(msg.wParam, id);

  // The timer is due again but its message has not been taken. Killing it drops that message too,
  // and with no timer left the timeout is -1.
  clock.Advance(1.0);
  EXPECT_NE(win32::KillTimer(nullptr, id), 0);
  EXPECT_FALSE(Peek(msg));
  EXPECT_EQ(win32::GetQueueTimeoutMs(), -1);
}

TEST_F(Win32MsgTest, PostedMessagesComeFirstThenQuitThenTimers) {
  win32test::FakeClock clock;
  win32::UINT_PTR id = win32::SetTimer(nullptr, 0, 10, nullptr);
  // The timer is already due before anything is posted, yet its message comes out last.
  clock.Advance(1.0);
  win32::DWORD const self = win32::GetCurrentThreadId();
  ASSERT_NE(win32::PostThreadMessageA(self, win32::WM_USER + 1, 11, 12), 0);
  ASSERT_NE(win32::PostThreadMessageA(self, win32::WM_USER + 2, 21, 22), 0);
  win32::PostQuitMessage(7);

  win32::MSG msg;
  // A filter takes the second message first; the first stays.
  ASSERT_NE(win32::PeekMessageA(&msg, nullptr, win32::WM_USER + 2, win32::WM_USER + 2, 1), 0);
  EXPECT_EQ(msg.wParam, 21u);
  EXPECT_EQ(msg.lParam, 22);
  ASSERT_GT(win32::GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, win32::WM_USER + 1);
  // GetMessageA returns 0 for the quit message, whose wParam is the code given to PostQuitMessage.
  EXPECT_EQ(win32::GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, win32::WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  // The quit message is handed out once; after it the queue goes on to the timer.
  ASSERT_GT(win32::GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, win32::WM_TIMER);
  EXPECT_EQ(msg.wParam, id);
  EXPECT_NE(win32::KillTimer(nullptr, id), 0);
}

// Timers belong to their thread: another thread neither sees nor stops them.
TEST_F(Win32MsgTest, TimersAreThreadLocal) {
  win32test::FakeClock clock;
  win32::UINT_PTR id = win32::SetTimer(nullptr, 0, 10, nullptr);
  clock.Advance(1.0);
  // Both start as true, so the test fails if the other thread does not set them.
  bool otherSaw = true;
  bool otherKilled = true;
  std::thread other([&] {
    win32::MSG msg;
    otherSaw = win32::PeekMessageA(&msg, nullptr, 0, 0, win32::PM_REMOVE) != 0;
    otherKilled = win32::KillTimer(nullptr, id) != 0;
  });
  // The join makes the thread's plain bool writes visible here before they are read.
  other.join();
  EXPECT_FALSE(otherSaw);
  EXPECT_FALSE(otherKilled);
  win32::MSG msg;
  EXPECT_TRUE(Peek(msg));
  EXPECT_NE(win32::KillTimer(nullptr, id), 0);
}

// GetMessageA sleeps until another thread posts (a timer bounds the wait should the post be
// lost).
TEST_F(Win32MsgTest, PostFromAnotherThreadWakesGetMessage) {
  // The queue must exist before the other thread posts, because posting to a thread without one
  // fails.
  win32::EnsureMessageQueue();
  // If the post is lost, GetMessageA returns this timer's message after five seconds, and the
  // check for WM_APP fails instead of the test hanging.
  win32::UINT_PTR guard = win32::SetTimer(nullptr, 0, 5000, nullptr);
  win32::DWORD const self = win32::GetCurrentThreadId();
  // Set after the post returns, which may be later than GetMessageA waking up, so it is checked
  // only after the join.
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    posted = win32::PostThreadMessageA(self, win32::WM_APP, 5, 6) != 0;
  });
  win32::MSG msg;
  ASSERT_GT(win32::GetMessageA(&msg, nullptr, 0, 0), 0);
  poster.join();
  EXPECT_TRUE(posted);
  EXPECT_EQ(msg.message, win32::WM_APP);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_NE(win32::KillTimer(nullptr, guard), 0);
}

// A thread's queue goes with it: posting there fails afterwards.
TEST_F(Win32MsgTest, QueueEndsWithItsThread) {
  win32::DWORD id = 0;
  std::thread t([&] {
    win32::EnsureMessageQueue();
    id = win32::GetCurrentThreadId();
    // Posting works while the thread runs, so the failure below comes from its end.
    EXPECT_NE(win32::PostThreadMessageA(id, win32::WM_USER, 0, 0), 0);
  });
  t.join();
  win32::SetLastError(0);
  EXPECT_EQ(win32::PostThreadMessageA(id, win32::WM_USER, 0, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_THREAD_ID);
}

}  // namespace
