#include <orv/core/errcodes.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32test_debug.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"

namespace {

using orv::test::Str;

using orv::cstring;
using orv::test::ScopedErrorPrefix;
using orv::test::ScopedLogCapture;

// The system's text for a code, as errstr() gives it for the last error.
std::string SystemText(win32::DWORD code) {
  win32::SetLastError(code);
  return Str(orv::errstr());
}

// Checks inside a child process: a failed check ends it with a message and exit code 1.
#define CHILD_CHECK(cond)                                            \
  do {                                                               \
    if (!(cond)) {                                                   \
      std::fprintf(stderr, "line %d: %s failed\n", __LINE__, #cond); \
      std::exit(1);                                                  \
    }                                                                \
  } while (0)

// The registry is process-wide; these run in a fresh process of their own (the threadsafe death
// test style starts the test program anew), where no text has been registered yet.
class FreshRegistryTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FreshRegistryTest, CodesCountDownFromMinus65536) {
  EXPECT_EXIT(
      {
        CHILD_CHECK(orv::AddComErr("first") == -65536);
        CHILD_CHECK(orv::AddComErr("second") == -65537);
        CHILD_CHECK(orv::AddComErr("third") == -65538);
        CHILD_CHECK(Str(orv::LookupComErr(-65537)) == "second");
        // 0xFFFF0000 as a 32-bit pattern, as it travels in the last error.
        CHILD_CHECK(static_cast<win32::DWORD>(-65536) == 0xFFFF0000u);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// The 10002nd text drops the 5000 oldest texts first (the highest codes, issued first) and is
// stored under the highest of the freed codes; the newest texts stay.
TEST_F(FreshRegistryTest, TrimDropsTheOlderHalfAndReusesTheirCodes) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 10001; ++i) {
          cstring t("text ");
          t << i;
          CHILD_CHECK(orv::AddComErr(t) == -65536 - i);
        }
        CHILD_CHECK(orv::AddComErr("after trim") == -65536);
        CHILD_CHECK(Str(orv::LookupComErr(-65536)) == "after trim");
        // Texts 1 .. 4999 are gone.
        CHILD_CHECK(orv::LookupComErr(-65537).IsEmpty());
        CHILD_CHECK(orv::LookupComErr(-65536 - 4999).IsEmpty());
        // The 5001 newest are kept.
        CHILD_CHECK(Str(orv::LookupComErr(-65536 - 5000)) == "text 5000");
        CHILD_CHECK(Str(orv::LookupComErr(-65536 - 10000)) == "text 10000");
        // Freed codes come back highest first, before any new one.
        CHILD_CHECK(orv::AddComErr("reuse 1") == -65537);
        CHILD_CHECK(orv::AddComErr("reuse 2") == -65538);
        // A dropped code without a new text falls back to the system text.
        CHILD_CHECK(Str(orv::errstr(-65536 - 4999)) == SystemText(win32::DWORD(-65536 - 4999)));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A second trim keeps the newest texts even when their codes were reused from the first one:
// age is the order of registration, not the code.
TEST_F(FreshRegistryTest, SecondTrimKeepsTextsStoredUnderReusedCodes) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 10001; ++i) (void)orv::AddComErr("old");
        // 5000 freed codes (-65536 .. -70535) are reused by the next 5000 texts.
        for (int i = 0; i < 5000; ++i) {
          cstring t("new ");
          t << i;
          (void)orv::AddComErr(t);
        }
        CHILD_CHECK(Str(orv::LookupComErr(-65536)) == "new 0");
        // 10001 texts again: the next add trims the 5000 oldest, which are the "old" ones
        // (codes -70536 .. -75535), not the reused high codes.
        int const code = orv::AddComErr("newest");
        CHILD_CHECK(code == -70536);
        CHILD_CHECK(Str(orv::LookupComErr(-65536)) == "new 0");
        CHILD_CHECK(Str(orv::LookupComErr(-65536 - 4999)) == "new 4999");
        CHILD_CHECK(orv::LookupComErr(-70537).IsEmpty());
        CHILD_CHECK(Str(orv::LookupComErr(-75536)) == "old");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// Every allocation of a registration happens before the registry changes: a failed one takes no
// code, and the next registration gets the code the failed one would have had.
TEST_F(FreshRegistryTest, FailedRegistrationTakesNoCode) {
  EXPECT_EXIT(
      {
        CHILD_CHECK(orv::AddComErr("first") == -65536);
        for (int n = 1; n <= 2; ++n) {
          orv::memtest::FailNthAllocation(n);
          bool failed = false;
          try {
            (void)orv::AddComErr("lost");
          } catch (orv::MemErrorX const&) {
            failed = true;
          }
          orv::memtest::ClearAllocationFailures();
          CHILD_CHECK(failed);
        }
        CHILD_CHECK(orv::AddComErr("second") == -65537);
        CHILD_CHECK(Str(orv::LookupComErr(-65537)) == "second");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ErrCodesTest, LookupGivesACopyOfTheRegisteredText) {
  cstring text("Mesh has no faces");
  int const code = orv::AddComErr(text);
  EXPECT_LE(code, -65536);
  text << " (changed)";
  cstring found = orv::LookupComErr(code);
  EXPECT_EQ(Str(found), "Mesh has no faces");
  found << "!";
  EXPECT_EQ(Str(orv::LookupComErr(code)), "Mesh has no faces");
  EXPECT_NE(orv::AddComErr("other"), code);
}

TEST(ErrCodesTest, ErrstrOfACodeUsesTheRegisteredTextElseTheSystemText) {
  int const code = orv::AddComErr("Texture missing");
  int const emptyCode = orv::AddComErr("");
  struct Case {
    int code;
    std::string expected;
  };
  const Case cases[] = {
      {code, "Texture missing"},
      // An empty registered text falls back to the system.
      {emptyCode, SystemText(win32::DWORD(emptyCode))},
      // Never issued: the system text.
      {-1, SystemText(0xFFFFFFFFu)},
      {int(win32::ERROR_FILE_NOT_FOUND), SystemText(win32::ERROR_FILE_NOT_FOUND)},
  };
  EXPECT_FALSE(cases[3].expected.empty());
  EXPECT_TRUE(orv::LookupComErr(-1).IsEmpty());
  for (Case const& c : cases) {
    SCOPED_TRACE(c.code);
    win32::SetLastError(win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(Str(orv::errstr(c.code)), c.expected);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);  // left as it was
  }
}

// The plain forms read the last error: a registered code in it gives its own text too.
TEST(ErrCodesTest, PlainErrstrAndWincheckUseTheRegisteredText) {
  int const code = orv::AddComErr("Parts do not match");
  win32::SetLastError(static_cast<win32::DWORD>(code));
  EXPECT_EQ(Str(orv::errstr()), "Parts do not match");
  EXPECT_EQ(win32::GetLastError(), static_cast<win32::DWORD>(code));
  try {
    orv::wincheck(1);
    ADD_FAILURE() << "no throw";
  } catch (orv::ErrorX const& e) {
    EXPECT_EQ(Str(e.message), "Parts do not match");
  }
  // An empty registered text falls back to the system's, which has none for such a code.
  int const empty = orv::AddComErr("");
  win32::SetLastError(static_cast<win32::DWORD>(empty));
  EXPECT_EQ(Str(orv::errstr()), "");
}

std::string WincheckMessage(int failed, char const* caption) {
  try {
    orv::wincheck(failed, caption);
  } catch (orv::ErrorX const& e) {
    return Str(e.message);
  }
  return "<no throw>";
}

TEST(ErrCodesTest, WincheckThrowsCaptionAndTheLastErrorsText) {
  int const code = orv::AddComErr("Budget exceeded");
  std::string const notFound = SystemText(win32::ERROR_FILE_NOT_FOUND);

  win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(WincheckMessage(0, "Loading"), "<no throw>");
  EXPECT_EQ(WincheckMessage(1, "Loading"), "Loading: " + notFound);
  EXPECT_EQ(WincheckMessage(-7, nullptr), ": " + notFound);
  {
    ScopedErrorPrefix prefix("mesh.obj: ");
    EXPECT_EQ(WincheckMessage(1, "Loading"), "mesh.obj: Loading: " + notFound);
  }
  // A registered code travelling in the last error gives its own text.
  win32::SetLastError(static_cast<win32::DWORD>(code));
  EXPECT_EQ(WincheckMessage(1, "Simplify"), "Simplify: Budget exceeded");
}

// Adds and lookups from several threads at once: every code is distinct and reads back its
// own text (kept under the trim limit, so nothing is dropped).
TEST(ErrCodesTest, RegistryIsSafeFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  std::vector<std::vector<int>> codes(kThreads);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &codes, &mismatches] {
      for (int i = 0; i < kEach; ++i) {
        cstring text("thread ");
        text << t << " text " << i;
        int const code = orv::AddComErr(text);
        codes[size_t(t)].push_back(code);
        if (!(orv::LookupComErr(code) == text)) ++mismatches;
        if (!(orv::errstr(code) == text)) ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  std::set<int> all;
  for (auto const& v : codes) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(TacBckTest, TrueOncePerFileAndLine) {
  EXPECT_TRUE(orv::TacBck("tacbck_once.cpp", 10, "x"));
  EXPECT_FALSE(orv::TacBck("tacbck_once.cpp", 10, "y"));
  EXPECT_FALSE(orv::TacBck("tacbck_once.cpp", 10, nullptr));
  EXPECT_TRUE(orv::TacBck("tacbck_once.cpp", 11, ""));
  EXPECT_TRUE(orv::TacBck("tacbck_other.cpp", 10, ""));
  // Keys are case-sensitive and the file and line are separated.
  EXPECT_TRUE(orv::TacBck("TACBCK_ONCE.cpp", 10, ""));
  EXPECT_TRUE(orv::TacBck("tacbck_once.cpp:1", 0, ""));
  EXPECT_TRUE(orv::TacBck("tacbck_once.cpp", 1, ""));
  EXPECT_TRUE(orv::TacBck(nullptr, 424242, ""));
  EXPECT_FALSE(orv::TacBck("", 424242, ""));
}

// One site reported from many threads at once is true exactly once; distinct sites reported at
// the same time are each true (no thread is refused because another is inside TacBck).
TEST(TacBckTest, ThreadsReportEachSiteExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kSites = 200;
  std::atomic<int> sharedTrue{0};
  std::atomic<int> ownTrue{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &sharedTrue, &ownTrue] {
      std::string const own = "tacbck_thread_" + std::to_string(t) + ".cpp";
      for (int line = 0; line < kSites; ++line) {
        if (orv::TacBck("tacbck_shared.cpp", line, "")) ++sharedTrue;
        if (orv::TacBck(own.c_str(), line, "")) ++ownTrue;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(sharedTrue.load(), kSites);
  EXPECT_EQ(ownTrue.load(), kThreads * kSites);
}

TEST(FailTest, WithoutADebuggerLogsTheFirstFailureOfEachSite) {
  win32test::ScopedDebuggerPresent none(false);
  ScopedLogCapture log;
  orv::Fail(17, "fail_nodebug.cpp");
  orv::Fail(17, "fail_nodebug.cpp");
  orv::Fail("index out of range", 18, "fail_nodebug.cpp");
  orv::Fail("index out of range", 18, "fail_nodebug.cpp");
  orv::Fail("", 19, "fail_nodebug.cpp");
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{
                               "Failure at fail_nodebug.cpp:17\r\n",
                               "Failure at fail_nodebug.cpp:18: index out of range\r\n",
                               "Failure at fail_nodebug.cpp:19\r\n",
                           }));
}

class ThrowingClient : public orv::ErrLogClient {
 public:
  void Log(char const*, int) override { throw orv::ErrorX(); }
};

TEST(FailTest, NeverThrowsEvenWhenTheLogDoes) {
  win32test::ScopedDebuggerPresent none(false);
  ThrowingClient client;
  orv::AddErrLogClient(&client);
  EXPECT_NO_THROW(orv::Fail("m", 5, "fail_throwing_log.cpp"));
  orv::RemoveErrLogClient(&client);
}

volatile std::sig_atomic_t g_traps = 0;
void OnTrap(int) { g_traps = g_traps + 1; }

TEST(FailTest, WithADebuggerStopsOncePerSiteAndLogsNothing) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = &OnTrap;
  struct sigaction old;
  ASSERT_EQ(sigaction(SIGTRAP, &sa, &old), 0);
  g_traps = 0;
  {
    win32test::ScopedDebuggerPresent attached(true);
    ScopedLogCapture log;
    orv::Fail(3, "fail_debugger.cpp");
    orv::Fail(3, "fail_debugger.cpp");
    orv::Fail("again", 3, "fail_debugger.cpp");
    EXPECT_EQ(g_traps, 1);
    orv::Fail("other line", 4, "fail_debugger.cpp");
    EXPECT_EQ(g_traps, 2);
    EXPECT_TRUE(log.Entries().empty());
  }
  sigaction(SIGTRAP, &old, nullptr);
}

TEST(ErrCodesTest, ErrorListPrintsOneMessagePerLine) {
  orv::ErrorX errors[] = {orv::ErrorX(cstring("first")), orv::ErrorX(),
                          orv::ErrorX(cstring("last"))};
  cstring s("Errors:\r\n");
  cstring& r = s << orv::aryptr<orv::ErrorX>(errors, 3);
  EXPECT_EQ(&r, &s);
  EXPECT_EQ(Str(s), "Errors:\r\nfirst\r\nUnknown Error\r\nlast\r\n");
  cstring none;
  none << orv::aryptr<orv::ErrorX>();
  EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
