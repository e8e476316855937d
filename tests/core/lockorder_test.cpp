// Lock order: the library's briefly held locks never allocate, log or call out while held, so
// two threads that take them in opposite orders (one under memory pressure, whose errors log;
// one inside a log client, which runs under the log lock) cannot deadlock.
//
// Each race runs in a child process (a fresh copy of the test program) with a watchdog: a
// deadlock ends the child with exit code 2 instead of hanging the suite. Under ThreadSanitizer
// a lock-order inversion also ends the child with a failing exit code.
#include <orv/core/errcodes.h>
#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/core/memory_testhooks.h>
#include <orv/core/threaddata.h>
#include <orv/core/warnings.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace {

using orv::cstring;

// Ends the process with exit code 2 when it is still alive after the limit.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : m_thread([this, seconds] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop; })) {
            std::fprintf(stderr, "deadlock: still running after %d s\n", seconds);
            std::fflush(stderr);
            std::_Exit(2);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  Watchdog(Watchdog const&) = delete;
  Watchdog& operator=(Watchdog const&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_stop = false;
  std::thread m_thread;
};

// Runs `inside` from every delivery of a log entry.
class CallingClient : public orv::ErrLogClient {
 public:
  explicit CallingClient(void (*inside)()) : m_inside(inside) {}
  void Log(char const*, int) override { m_inside(); }

 private:
  void (*m_inside)();
};

void WriteEntry() {
  cstring& entry = orv::lock_log();
  entry << "entry\r\n";
  orv::unlock_log(entry);
}

// One race: `pressured` runs on one thread with one of that thread's allocations failing (so the
// MemErrorX it raises logs, wherever it is raised); `inside` runs on another thread inside a log
// client.
struct Race {
  char const* name;
  void (*pressured)();
  void (*inside)();
  int rounds;
};

void PrintTo(Race const& race, std::ostream* os) { *os << race.name; }

void RunRace(Race const& race) {
  Watchdog watchdog(120);  // generous: the child may run under ThreadSanitizer
  orv::SetErrorPrefix(cstring("Context: "));
  CallingClient client(race.inside);
  orv::AddErrLogClient(&client);
  std::thread pressured([&race] {
    for (int i = 0; i < race.rounds; ++i) {
      // Each of the first few allocations of the call fails in turn, wherever it happens.
      orv::memtest::FailNthAllocationOnThisThread(1 + i % 4);
      try {
        race.pressured();
      } catch (orv::ErrorX const&) {
      }
    }
    orv::memtest::ClearAllocationFailures();
    orv::GetTLDRegistry().DeleteThreadObjects();  // the thread's warnings
  });
  std::thread logging([&race] {
    for (int i = 0; i < race.rounds; ++i) {
      try {
        WriteEntry();
      } catch (orv::ErrorX const&) {
      }
    }
    orv::GetTLDRegistry().DeleteThreadObjects();
  });
  pressured.join();
  logging.join();
  orv::RemoveErrLogClient(&client);
}

// A kind whose values log an error when they are freed.
struct LoggingValue {
  ~LoggingValue() {
    try {
      orv::ErrorX e(cstring("value freed"));
    } catch (orv::ErrorX const&) {
    }
  }
};

orv::ThreadLocal<LoggingValue>& LoggingKind() {
  static orv::ThreadLocal<LoggingValue> kind;
  return kind;
}

int g_site = 0;

// Built before the races start, so that the injected failure hits the call, not its argument.
cstring const g_boom("boom");
cstring const g_step("Step: ");
cstring const g_registered("registered");

// Each kind a log client makes stays in the registry as a null entry (the array never shrinks),
// so the registry's race runs fewer rounds.
const Race kRaces[] = {
    {"error prefix", [] { orv::ErrorX e(g_boom); }, [] { orv::ErrorX e(cstring("sink trouble")); },
     10000},
    {"temporary prefix", [] { orv::TempErrorPrefix scope(g_step); },
     [] { orv::ErrorX e(cstring("sink trouble")); }, 10000},
    {"error codes", [] { (void)orv::AddComErr(g_registered); }, [] { (void)orv::errstr(-65536); },
     10000},
    {"failure sites", [] { (void)orv::TacBck("site.cpp", ++g_site, ""); },
     [] { (void)orv::TacBck("client.cpp", 1, ""); }, 10000},
    {"thread-local registry",
     [] {
       orv::memtest::ClearAllocationFailures();  // the value must be made
       LoggingKind().Get();
       orv::GetTLDRegistry().DeleteThreadObjects();
     },
     [] { orv::ThreadLocal<int> kind; }, 2000},
    {"warnings", [] { orv::AddWarning("pressured warning", true); },
     [] { orv::AddWarning("client warning", true); }, 10000},
};

class LockOrderTest : public testing::TestWithParam<Race> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(LockOrderTest, OppositeOrdersOnTwoThreadsNeverDeadlock) {
  EXPECT_EXIT(
      {
        RunRace(GetParam());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BriefLocks, LockOrderTest, testing::ValuesIn(kRaces),
                         [](testing::TestParamInfo<Race> const& row) {
                           std::string name;
                           for (char const* p = row.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A kind frees its values without the registry's lock held: another thread can register a kind
// meanwhile (with the lock held, the join below would never return).
struct JoiningValue {
  ~JoiningValue() {
    std::thread other([] { orv::ThreadLocal<int> kind; });
    other.join();
  }
};

TEST(ThreadDataLockTest, KindsFreeValuesWithoutTheRegistryLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          Watchdog watchdog(60);
          orv::ThreadLocal<JoiningValue> kind;
          kind.Get();
          orv::GetTLDRegistry().DeleteThreadObjects();
          if (kind.Peek() != nullptr) std::exit(1);
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A kind destroyed while another thread is inside its DeleteThreadObject waits for that call.
struct SlowValue {
  static inline std::atomic<int> freeing{0};
  static inline std::atomic<bool> finished{false};
  ~SlowValue() {
    freeing = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finished = true;
  }
};

TEST(ThreadDataLockTest, DestroyingAKindWaitsForAnotherThreadFreeingItsValue) {
  SlowValue::freeing = 0;
  SlowValue::finished = false;
  auto* kind = new orv::ThreadLocal<SlowValue>();
  std::thread other([kind] {
    kind->Get();
    orv::GetTLDRegistry().DeleteThreadObjects();
  });
  while (SlowValue::freeing == 0) std::this_thread::yield();
  delete kind;  // returns only once the other thread's call is done
  EXPECT_TRUE(SlowValue::finished);
  other.join();
}

}  // namespace
