/*
 * Checks per-thread values that come into being on first use and are freed through a registry of
 * kinds. A ThreadLocal enters itself in the process-wide registry when built and leaves a null
 * entry when destroyed; DeleteThreadObjects walks that list and frees the calling thread's values.
 * Creating a value also calls a global hook, which the fixture replaces with a counter. Counted
 * tracks live objects, so a test has to free its values before it ends.
 */
#include <orv/core/threaddata.h>

#include <orv/core/hooks.h>
#include <orv/platform/win32_base.h>

#include <support/counted.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using orv::GetTLDRegistry;
using orv::Hook0V;
using orv::ThreadLocal;
using orv::test::Counted;

// Counts the creation hook's calls (from any thread).
struct HookCounter {
  std::atomic<int> calls{0};
  void Created() { ++calls; }
};

// Installs a counting creation hook and restores the previous hook afterwards; checks that the
// test's kinds freed every value.
class ThreadDataTest : public testing::Test {
 protected:
  void SetUp() override {
    Counted::Reset();
    // The old hook has to be read before the new one is installed, or TearDown would restore the
    // counter, which dies with the fixture.
    m_saved = orv::GetTLDCreationHook();
    orv::SetTLDCreationHook(Hook0V::Bind<&HookCounter::Created>(&m_hook));
  }
  void TearDown() override {
    orv::SetTLDCreationHook(m_saved);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(Counted::errors, 0);
  }
  int HookCalls() const { return m_hook.calls; }

  HookCounter m_hook;

 private:
  Hook0V m_saved;
};

TEST_F(ThreadDataTest, ValueIsCreatedOncePerThreadAndAgainAfterDeletion) {
  ThreadLocal<Counted> kind;
  // Peek reports a missing value as null and does not create one; the hook count of 1 below
  // confirms this.
  EXPECT_EQ(kind.Peek(), nullptr);
  Counted& first = kind.Get();
  first.value = 5;
  EXPECT_EQ(&kind.Get(), &first);
  EXPECT_EQ(kind.Get().value, 5);
  EXPECT_EQ(HookCalls(), 1);
  EXPECT_EQ(Counted::live, 1);

  GetTLDRegistry().DeleteThreadObjects();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(kind.Peek(), nullptr);

  // The earlier value was set to 5, so reading 0 proves a new object and not a revived one.
  EXPECT_EQ(kind.Get().value, 0);  // a fresh value
  EXPECT_EQ(HookCalls(), 2);
  GetTLDRegistry().DeleteThreadObjects();
  GetTLDRegistry().DeleteThreadObjects();  // nothing left: frees nothing
  EXPECT_EQ(Counted::live, 0);
}

TEST_F(ThreadDataTest, ValuesBelongToTheirThread) {
  ThreadLocal<Counted> kind;
  kind.Get().value = 1;
  std::atomic<bool> sawMine{false};
  std::thread other([&] {
    sawMine = kind.Peek() != nullptr;
    kind.Get().value = 2;
    EXPECT_EQ(Counted::live, 2);
    GetTLDRegistry().DeleteThreadObjects();  // frees only this thread's value
  });
  // The flag is read after the join. The live count is then back to 1, since the other thread
  // freed just its own value.
  other.join();
  EXPECT_FALSE(sawMine);
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(kind.Get().value, 1);
  EXPECT_EQ(HookCalls(), 2);

  // A thread that never used the kind frees nothing.
  std::thread idle([] { GetTLDRegistry().DeleteThreadObjects(); });
  idle.join();
  EXPECT_EQ(Counted::live, 1);
  GetTLDRegistry().DeleteThreadObjects();
}

TEST_F(ThreadDataTest, UnregisteredKindsAreSkippedAndTheArrayKeepsItsLength) {
  orv::ThreadLocalDataRegistry& reg = GetTLDRegistry();
  // The registry is shared by the whole process and keeps entries of earlier kinds, so positions
  // are taken relative to the current count.
  int const before = reg.kinds.count;
  auto* kind = new ThreadLocal<Counted>();
  EXPECT_EQ(reg.kinds.count, before + 1);
  EXPECT_EQ(reg.kinds[before], kind);
  win32::DWORD const slot = kind->tlsIndex;
  EXPECT_NE(slot, win32::TLS_OUT_OF_INDEXES);
  kind->Get();
  kind->DeleteThreadObject();  // the kind's own slot-0 operation
  EXPECT_EQ(Counted::live, 0);
  kind->Get();
  // Frees the second value while the kind is still registered; afterwards the null entry offers no
  // way to reach it.
  GetTLDRegistry().DeleteThreadObjects();
  delete kind;
  EXPECT_EQ(reg.kinds.count, before + 1);
  EXPECT_EQ(reg.kinds[before], nullptr);
  GetTLDRegistry().DeleteThreadObjects();  // skips the null entry
  reg.Unregister(nullptr);                 // nothing to do
}

TEST_F(ThreadDataTest, AnEmptyCreationHookCallsNothing) {
  orv::SetTLDCreationHook(Hook0V());
  ThreadLocal<Counted> kind;
  kind.Get();
  EXPECT_EQ(HookCalls(), 0);
  EXPECT_FALSE(orv::GetTLDCreationHook().IsSet());
  GetTLDRegistry().DeleteThreadObjects();
}

TEST_F(ThreadDataTest, DeallocFreesTheThreadsValuesAndEmptiesTheRegistry) {
  ThreadLocal<Counted> kind;
  kind.Get();
  orv::ThreadLocalDataRegistry local;
  local.Register(&kind);
  // Registering twice shows that Unregister clears just the first match. Dealloc then still finds
  // the kind through the second entry and frees this thread's value.
  local.Register(&kind);
  EXPECT_EQ(local.kinds.count, 2);
  local.Unregister(&kind);  // the first entry only
  EXPECT_EQ(local.kinds[0], nullptr);
  EXPECT_EQ(local.kinds[1], &kind);
  local.Dealloc();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(local.kinds.count, 0);
  EXPECT_EQ(local.kinds.data, nullptr);
}

TEST_F(ThreadDataTest, ReadingAValueKeepsTheLastError) {
  ThreadLocal<Counted> kind;
  // On Windows a successful TlsGetValue resets the last error, so reading a value must save and
  // restore it. Otherwise code that touches thread data before checking an error would lose it.
  win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
  kind.Peek();
  kind.Get();
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_FILE_NOT_FOUND);
  GetTLDRegistry().DeleteThreadObjects();
}

}  // namespace
