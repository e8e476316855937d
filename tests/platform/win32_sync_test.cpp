/*
 * Checks critical sections, thread-local slots and thread ids by comparing what two or more real
 * threads observe. Locks are probed from a second thread because the owner can always enter again.
 * Threads are joined before their results are read, which makes plain local variables enough to
 * carry the results back.
 */
#include <orv/platform/win32_sync.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Whether another thread can take cs right now (it gives it back at once when it could).
bool OtherThreadCanEnter(win32::CRITICAL_SECTION* cs) {
  bool entered = false;
  // Has to be a new thread: on the owning thread the attempt would succeed through recursion and
  // prove nothing. The join below also makes reading entered race-free.
  std::thread t([&] {
    entered = win32::TryEnterCriticalSection(cs) != 0;
    if (entered) win32::LeaveCriticalSection(cs);
  });
  t.join();
  return entered;
}

// Two enters and one successful try make three entries, so two leaves still keep other threads out
// and only the third lets them in.
TEST(Win32CriticalSection, IsRecursiveAndHeldUntilLeftAsOftenAsEntered) {
  win32::CRITICAL_SECTION cs;
  win32::InitializeCriticalSection(&cs);
  win32::EnterCriticalSection(&cs);
  win32::EnterCriticalSection(&cs);  // the owner enters again without blocking
  EXPECT_NE(win32::TryEnterCriticalSection(&cs), 0);
  EXPECT_FALSE(OtherThreadCanEnter(&cs));
  win32::LeaveCriticalSection(&cs);
  win32::LeaveCriticalSection(&cs);
  EXPECT_FALSE(OtherThreadCanEnter(&cs));  // still entered once
  win32::LeaveCriticalSection(&cs);
  EXPECT_TRUE(OtherThreadCanEnter(&cs));
  win32::DeleteCriticalSection(&cs);
}

TEST(Win32CriticalSection, ExcludesOtherThreads) {
  win32::CriticalSection cs;
  long long counter = 0;  // deliberately not atomic: the lock alone must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        win32::CriticalSectionLock lock(cs.Get());
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads add 20000 each, 80000 in all. Two overlapping increments could lose an update and
  // leave the total short.
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(Win32CriticalSection, GuardLeavesWhenTheScopeThrows) {
  win32::CriticalSection cs;
  try {
    win32::CriticalSectionLock lock(cs.Get());
    throw std::runtime_error("leave the scope");
  } catch (std::runtime_error const&) {
  }
  // Unwinding destroys the guard before the handler runs, so the section must be free by now.
  EXPECT_TRUE(OtherThreadCanEnter(&cs.Get()));
}

TEST(Win32Tls, ValuesArePerThreadAndStartNull) {
  win32::DWORD const slot = win32::TlsAlloc();
  ASSERT_NE(slot, win32::TLS_OUT_OF_INDEXES);
  int here = 0, there = 0;
  EXPECT_EQ(win32::TlsGetValue(slot), nullptr);
  // Null is also what a failed read returns; the last error tells an empty slot from a bad one.
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SUCCESS);
  ASSERT_NE(win32::TlsSetValue(slot, &here), 0);
  // Starts non-null so that the null expected later can only come from the thread's own read.
  void* seenBefore = &here;
  void* seenAfter = nullptr;
  std::thread t([&] {
    seenBefore = win32::TlsGetValue(slot);
    win32::TlsSetValue(slot, &there);
    seenAfter = win32::TlsGetValue(slot);
  });
  t.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &there);
  // The other thread's write must not reach this thread's value.
  EXPECT_EQ(win32::TlsGetValue(slot), &here);
  EXPECT_NE(win32::TlsFree(slot), 0);

  // A slot allocated after a free starts null again, also where the old one held a value.
  win32::DWORD const again = win32::TlsAlloc();
  ASSERT_NE(again, win32::TLS_OUT_OF_INDEXES);
  EXPECT_EQ(win32::TlsGetValue(again), nullptr);
  EXPECT_NE(win32::TlsFree(again), 0);
}

TEST(Win32Tls, SlotsNotAllocatedAreRejected) {
  win32::DWORD const slot = win32::TlsAlloc();
  ASSERT_NE(slot, win32::TLS_OUT_OF_INDEXES);
  ASSERT_NE(win32::TlsFree(slot), 0);
  // One index just freed, one out of range, and the value that TlsAlloc returns on failure.
  for (win32::DWORD bad : {slot, win32::DWORD(5000), win32::TLS_OUT_OF_INDEXES}) {
    SCOPED_TRACE(bad);
    // Reset before each call, so each function has to set the error itself.
    win32::SetLastError(0);
    EXPECT_EQ(win32::TlsGetValue(bad), nullptr);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
    win32::SetLastError(0);
    EXPECT_EQ(win32::TlsSetValue(bad, &bad), 0);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
    win32::SetLastError(0);
    EXPECT_EQ(win32::TlsFree(bad), 0);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  }
}

TEST(Win32Tls, ExhaustionReportsOutOfIndexes) {
  std::vector<win32::DWORD> slots;
  win32::DWORD s;
  // The size limit ends the loop even if allocation never fails; s then holds a valid index and
  // the next check reports it.
  while ((s = win32::TlsAlloc()) != win32::TLS_OUT_OF_INDEXES && slots.size() < 5000) {
    slots.push_back(s);
  }
  EXPECT_EQ(s, win32::TLS_OUT_OF_INDEXES);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_GT(slots.size(), 64u);  // Win32 guarantees at least 64
  for (win32::DWORD slot : slots) EXPECT_NE(win32::TlsFree(slot), 0);
  // Freed slots have to become available again after exhaustion.
  s = win32::TlsAlloc();
  EXPECT_NE(s, win32::TLS_OUT_OF_INDEXES);
  win32::TlsFree(s);
}

TEST(Win32Thread, CurrentThreadIdIsStableAndDistinct) {
  win32::DWORD const mine = win32::GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(win32::GetCurrentThreadId(), mine);
  win32::DWORD other = 0;
  std::thread t([&] { other = win32::GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(other, 0u);
  // This thread is still running, so its id cannot have been reused for the other one.
  EXPECT_NE(other, mine);
}

}  // namespace
