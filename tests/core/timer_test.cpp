/*
 * Checks timers that log their name and elapsed seconds, and a profiler that splits time among
 * named nested blocks. Most tests install a FakeClock first and move it by hand, which makes the
 * durations and the logged text exact; ScopedLogCapture collects the entries. A Timer reports when
 * it is destroyed, so timers live in inner scopes that close before the log is read. The profiler
 * gathers whole milliseconds between Enter and Leave and formats them in Report.
 */
#include <orv/core/timer.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_clock.h>
#include <orv/platform/win32_thread.h>
#include <orv/platform/win32test_clock.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text.h"

namespace {

using orv::test::Str;

using orv::test::ScopedLogCapture;
using win32test::FakeClock;

TEST(TimerTest, LogsNameAndSecondsWhenItEnds) {
  struct Case {
    double seconds;
    char const* entry;
  };
  // The seconds are rounded and lose trailing zeros: 61.237 prints as 61.24 and 2.0 as 2.
  const Case cases[] = {
      {0.25, "load: 0.25 secs.\r\n"}, {1.5, "load: 1.5 secs.\r\n"},      {2.0, "load: 2 secs.\r\n"},
      {0.0, "load: 0 secs.\r\n"},     {61.237, "load: 61.24 secs.\r\n"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.entry);
    FakeClock clock;
    ScopedLogCapture log;
    {
      orv::Timer t("load");
      clock.Advance(c.seconds);
    }
    EXPECT_EQ(log.Entries(), std::vector<std::string>{c.entry});
  }
}

TEST(TimerTest, SilentWithoutANameOrWithoutALogClient) {
  FakeClock clock;
  {
    ScopedLogCapture log;
    {
      orv::Timer nameless(nullptr);
      orv::Timer empty("");
      clock.Advance(1.0);
      nameless.Print();
      empty.Again("");
      // The ~ operator gives the elapsed seconds and works without a name; just the logging is
      // suppressed.
      EXPECT_NEAR(~nameless, 1.0, 1e-9);
    }
    EXPECT_TRUE(log.Entries().empty());
  }
  // No client: nothing is delivered anywhere, and nothing fails.
  orv::Timer named("quiet");
  clock.Advance(1.0);
  named.Print();
  // The capture above has gone out of scope, so no client is left and logging counts as disabled.
  EXPECT_FALSE(orv::LogEnabledQ());
}

TEST(TimerTest, AgainReportsTheOldNameAndStartsANewMeasurement) {
  FakeClock clock;
  ScopedLogCapture log;
  {
    orv::Timer t("read");
    clock.Advance(0.5);
    t.Again("parse");
    EXPECT_EQ(log.Entries(), std::vector<std::string>{"read: 0.5 secs.\r\n"});
    EXPECT_NEAR(~t, 0.0, 1e-9);
    clock.Advance(0.75);
    EXPECT_NEAR(~t, 0.75, 1e-9);
    t.Print();  // Print does not restart
    clock.Advance(0.25);
  }
  // Again logs 0.5 under the old name and restarts. Print then shows 0.75 without restarting, so
  // the destructor reports 0.75 + 0.25 = 1.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"read: 0.5 secs.\r\n", "parse: 0.75 secs.\r\n",
                                                     "parse: 1 secs.\r\n"}));
}

TEST(TimerTest, ResetRestartsFromNow) {
  FakeClock clock;
  orv::Timer t(nullptr);
  clock.Advance(3.0);
  t.Reset();
  clock.Advance(0.125);
  EXPECT_NEAR(~t, 0.125, 1e-9);
}

// The run-time clock of Timer and AbsTimer is wall time: a CPU-time clock would not move while
// the thread sleeps. Only a lower bound is checked.
TEST(TimerTest, TimersMeasureWallTimeNotCpuTime) {
  orv::Timer t(nullptr);
  orv::RealTimer rt(nullptr);
  double const abs0 = ~orv::AbsTimer();
  // The bound of 0.03 lies below the 40 ms sleep to leave room for coarse clocks.
  win32::Sleep(40);
  EXPECT_GE(~t, 0.03);
  EXPECT_GE(~rt, 0.03);
  EXPECT_GE(~orv::AbsTimer() - abs0, 0.03);
}

class ThrowingClient : public orv::ErrLogClient {
 public:
  void Log(char const*, int) override { throw orv::ErrorX(); }
};

TEST(TimerTest, DestructorSwallowsAThrowingLogClient) {
  ThrowingClient client;
  orv::AddErrLogClient(&client);
  // An exception leaving a destructor would by default end the program, so the timer has to catch
  // what the client throws.
  EXPECT_NO_THROW({ orv::Timer t("boom"); });
  orv::Timer t2("boom");
  EXPECT_THROW(t2.Print(), orv::ErrorX);  // Print itself passes the failure on
  // Removal comes before the end of the scope, because t2 still reports when it is destroyed and
  // the client must not stay registered after its own lifetime.
  orv::RemoveErrLogClient(&client);
}

TEST(RealTimerTest, MeasuresTheCounterAndReportsNothing) {
  FakeClock clock;
  ScopedLogCapture log;
  {
    orv::RealTimer t("named");
    clock.Advance(1.5);
    EXPECT_NEAR(~t, 1.5, 1e-9);
    t.Print();
    // Although it reports nothing, Again still restarts the measurement.
    t.Again("other");
    EXPECT_NEAR(~t, 0.0, 1e-9);
    clock.Advance(0.25);
    EXPECT_NEAR(~t, 0.25, 1e-9);
    t.Reset();
    EXPECT_NEAR(~t, 0.0, 1e-9);
  }
  EXPECT_TRUE(log.Entries().empty());
}

TEST(AbsTimerTest, AbsoluteTimesFollowTheClock) {
  EXPECT_EQ(orv::GetPerformanceCounterPeriod(), 1e-9);
  FakeClock clock;
  win32::LARGE_INTEGER c;
  ASSERT_NE(win32::QueryPerformanceCounter(&c), 0);
  // The fake clock stands still between the two readings, so they can be compared directly. The
  // counter ticks in nanoseconds, while clock() counts milliseconds, hence the factor 0.001 below.
  EXPECT_DOUBLE_EQ(~orv::AbsRealTimer(), static_cast<double>(c.QuadPart) * 1e-9);
  EXPECT_DOUBLE_EQ(~orv::AbsTimer(), static_cast<double>(win32::clock()) * 0.001);

  double const r0 = ~orv::AbsRealTimer();
  double const a0 = ~orv::AbsTimer();
  clock.Advance(2.0);
  EXPECT_NEAR(~orv::AbsRealTimer() - r0, 2.0, 1e-6);
  EXPECT_NEAR(~orv::AbsTimer() - a0, 2.0, 1e-9);
}

// ---- Profiler ----

// Times a block of the given length on the fake clock.
void Block(Profiler& p, FakeClock& clock, char const* name, double seconds) {
  p.Enter(name);
  clock.Advance(seconds);
  p.Leave();
}

TEST(ProfilerTest, EmptyProfilerReportsOnlyTheHeader) {
  Profiler p("prof");
  EXPECT_EQ(Str(p.Report()), "*** prof: Total time: 0 sec.\n");
  Profiler unnamed;
  EXPECT_EQ(Str(unnamed.Report()), "*** : Total time: 0 sec.\n");
}

TEST(ProfilerTest, NestedBlocksSplitOwnTimeFromTimeWithChildren) {
  FakeClock clock;
  Profiler p("prof");
  p.Enter("outer");
  clock.Advance(0.3);
  Block(p, clock, "in", 0.2);
  clock.Advance(0.1);
  p.Leave();

  Profiler::Stats const& outer = p.blocks.Find("outer")->value;
  Profiler::Stats const& in = p.blocks.Find("in")->value;
  // Own time of the outer block is 300 + 100 = 400 ms; adding the nested 200 gives 600 with
  // children.
  EXPECT_EQ(outer.inBlockMs, 400);
  EXPECT_EQ(outer.withChildrenMs, 600);
  EXPECT_EQ(outer.numCalls, 1);
  EXPECT_EQ(in.inBlockMs, 200);
  EXPECT_EQ(in.withChildrenMs, 200);
  EXPECT_EQ(p.inProgress, 0);
  // Shares are cut off, not rounded: 400 of 600 is 66.7 per cent and prints as 66. Names are
  // padded to the longest one.
  EXPECT_EQ(Str(p.Report()),
            "*** prof: Total time: 0.6 sec.\n"
            "*** outer: InBlock:   0.40 (66%), WithChildren:   0.60, NumCalls: 1\n"
            "*** in   : InBlock:   0.20 (33%), WithChildren:   0.20, NumCalls: 1\n");
}

TEST(ProfilerTest, RecursionCountsWithChildrenTimeOnce) {
  FakeClock clock;
  Profiler p("r");
  p.Enter("f");
  clock.Advance(0.1);
  Block(p, clock, "f", 0.2);
  clock.Advance(0.1);
  p.Leave();
  Profiler::Stats const& f = p.blocks.Find("f")->value;
  // Own time adds up over both levels: 100 + 200 + 100 = 400. The inner call already lies within
  // the outer one, so counting it again would give 600 with children.
  EXPECT_EQ(f.inBlockMs, 400);
  EXPECT_EQ(f.withChildrenMs, 400);
  EXPECT_EQ(f.numCalls, 2);
  EXPECT_EQ(f.depth, 0);
}

TEST(ProfilerTest, ShortCallsAddUpAcrossTheMillisecond) {
  FakeClock clock;
  Profiler p("short");
  // Ten calls of half a millisecond make 5 ms; cutting each call to whole milliseconds would lose
  // them all and give 0.
  for (int i = 0; i < 10; ++i) Block(p, clock, "tick", 0.0005);
  Profiler::Stats const& s = p.blocks.Find("tick")->value;
  EXPECT_EQ(s.inBlockMs, 5);
  EXPECT_EQ(s.withChildrenMs, 5);
  EXPECT_EQ(s.numCalls, 10);
}

// Every block under a millisecond: the total is 0 and the share must not divide by it.
TEST(ProfilerTest, ZeroTotalReportsZeroPerCent) {
  FakeClock clock;
  Profiler p("fast");
  Block(p, clock, "a", 0.0001);
  Block(p, clock, "b", 0.0);
  std::string const report = Str(p.Report());
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), "*** fast: Total time: 0 sec.\n");
  EXPECT_NE(report.find("*** a: InBlock:   0.00 ( 0%), WithChildren:   0.00, NumCalls: 1\n"),
            std::string::npos);
  EXPECT_NE(report.find("*** b: InBlock:   0.00 ( 0%), WithChildren:   0.00, NumCalls: 1\n"),
            std::string::npos);
}

// Lines follow the in-block time, largest first; equal times keep the map's walk order below
// 20 blocks.
TEST(ProfilerTest, LinesAreSortedByInBlockTimeTiesInWalkOrder) {
  FakeClock clock;
  Profiler p("s");
  char const* names[] = {"a", "b", "c", "d", "e"};
  double const secs[] = {0.1, 0.3, 0.1, 0.2, 0.1};
  for (int i = 0; i < 5; ++i) Block(p, clock, names[i], secs[i]);
  // The order in which the map yields a, c and e is not assumed; it is read from the map itself
  // and then expected in the report.
  std::vector<std::string> walkOfTies;
  for (decltype(p.blocks)::Iter it(p.blocks); !it.AtEnd(); it.Next())
    if (it->value.inBlockMs == 100) walkOfTies.push_back(Str(it->key));
  std::vector<std::string> expected = {"b", "d"};
  expected.insert(expected.end(), walkOfTies.begin(), walkOfTies.end());

  std::string const report = Str(p.Report());
  std::vector<std::string> order;
  // Starts after the header line; the one-letter name follows the four characters "*** ".
  for (size_t at = report.find('\n') + 1; at < report.size(); at = report.find('\n', at) + 1)
    order.push_back(report.substr(at + 4, 1));
  EXPECT_EQ(order, expected);
}

TEST(ProfilerTest, ManyBlocksAreSortedLargestFirst) {
  FakeClock clock;
  Profiler p("many");
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("blk" + std::to_string(i));
  // 7 and 40 share no factor, so the durations are 1 to 40 ms, each once, in scrambled order.
  for (int i = 0; i < 40; ++i)
    Block(p, clock, names[size_t(i)].c_str(), 0.001 * ((i * 7) % 40 + 1));
  std::string const report = Str(p.Report());
  std::vector<double> times;
  for (size_t at = report.find("InBlock:"); at != std::string::npos;
       at = report.find("InBlock:", at + 1))
    times.push_back(std::stod(report.substr(at + 8)));
  ASSERT_EQ(times.size(), 40u);
  // Times are printed with two decimals, so neighbours such as 38 and 39 ms may look equal; hence
  // the test is for not rising rather than falling.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i - 1], times[i]) << i;
}

TEST(ProfilerTest, FlushDuringABlockChangesNothingAfterItZeroes) {
  FakeClock clock;
  Profiler p("f");
  Block(p, clock, "a", 0.25);
  Block(p, clock, "b", 0.5);
  p.Enter("a");
  clock.Advance(0.1);
  // With a block open, Flush must leave the statistics alone; the later Leave adds its 100 ms to
  // the 250 already there.
  p.Flush();
  std::string const during = Str(p.Report());
  EXPECT_NE(during.find("*** Warning: Profiling in progress...\n"), std::string::npos);
  EXPECT_EQ(p.blocks.Find("a")->value.inBlockMs, 250);
  EXPECT_EQ(p.blocks.Find("b")->value.inBlockMs, 500);
  p.Leave();
  EXPECT_EQ(p.blocks.Find("a")->value.inBlockMs, 350);

  int const orderA = p.blocks.Find("a")->value.order;
  // With nothing open, Flush zeroes times and call counts but keeps the entries and their order
  // numbers.
  p.Flush();
  EXPECT_EQ(p.blocks.GetCount(), 2);
  for (char const* n : {"a", "b"}) {
    Profiler::Stats const& s = p.blocks.Find(n)->value;
    EXPECT_EQ(s.inBlockMs, 0);
    EXPECT_EQ(s.withChildrenMs, 0);
    EXPECT_EQ(s.numCalls, 0);
  }
  EXPECT_EQ(p.blocks.Find("a")->value.order, orderA);
  EXPECT_EQ(Str(p.Report()).substr(0, 26), "*** f: Total time: 0 sec.\n");
}

TEST(ProfilerTest, LeaveWithoutABlockAndScopedBlocks) {
  FakeClock clock;
  Profiler p("x");
  p.Leave();  // nothing open: no effect
  EXPECT_EQ(p.inProgress, 0);
  try {
    // The guard leaves its block while the exception unwinds the stack, so the 20 ms are booked
    // and nothing stays open.
    ProfilerBlock b(p, "guarded");
    EXPECT_EQ(p.inProgress, 1);
    clock.Advance(0.02);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(p.inProgress, 0);
  EXPECT_EQ(p.blocks.Find("guarded")->value.inBlockMs, 20);
}

}  // namespace
