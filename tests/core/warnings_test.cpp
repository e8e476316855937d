/*
 * Checks the warning text that each thread keeps for itself: how AddWarning joins warnings, how
 * DetachWarningLog hands the text over and leaves none behind, and when the text is created and
 * freed. The fixture detaches whatever is on the test's own thread before and after each test.
 * Threads started here free their text with DeleteThreadObjects before they end.
 */
#include <orv/core/warnings.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/threaddata.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/text.h"

namespace {

using orv::test::Str;

using orv::AddWarning;
using orv::cstring;
using orv::DetachWarningLog;
using orv::GetWarningLog;
using orv::test::ScopedErrorPrefix;

// Every test starts and ends with an empty warning text on this thread.
class WarningsTest : public testing::Test {
 protected:
  void SetUp() override { DetachWarningLog(); }
  void TearDown() override { DetachWarningLog(); }
};

// A separator \r\n is added only if the text is non-empty and does not already end in \n or \r:
// "A" becomes "A\r\nW", but "A\r" becomes "A\rW". The prefix goes after the separator.
TEST_F(WarningsTest, SeparatorsAndPrefix) {
  struct Case {
    char const* before;
    char const* prefix;  // null: added without the prefix
    char const* after;
  };
  const Case cases[] = {
      {"", nullptr, "W"},       {"", "", "W"},
      {"", "P: ", "P: W"},      {"A", nullptr, "A\r\nW"},
      {"A", "", "A\r\nW"},      {"A", "P: ", "A\r\nP: W"},
      {"A\n", nullptr, "A\nW"}, {"A\n", "P: ", "A\nP: W"},
      {"A\r", nullptr, "A\rW"}, {"A\r\n", "", "A\r\nW"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "before '" << c.before << "' prefix " << (c.prefix ? c.prefix : "(off)"));
    // For rows without a prefix a non-empty one is installed all the same, to show that passing
    // false leaves it out.
    ScopedErrorPrefix prefix(c.prefix ? c.prefix : "ignored: ");
    DetachWarningLog();
    GetWarningLog() = c.before;
    AddWarning("W", c.prefix != nullptr);
    EXPECT_EQ(Str(GetWarningLog()), c.after);
  }
}

// An empty warning adds neither a separator nor the prefix.
TEST_F(WarningsTest, EmptyTextChangesNothing) {
  ScopedErrorPrefix prefix("P: ");
  AddWarning("", true);
  AddWarning(orv::strptr(), false);
  EXPECT_TRUE(GetWarningLog().IsEmpty());
  AddWarning("A", false);
  AddWarning("", true);
  EXPECT_EQ(Str(GetWarningLog()), "A");
}

TEST_F(WarningsTest, ThreeWarningsAndDetach) {
  AddWarning("A", false);
  AddWarning("B\n", false);
  AddWarning("C", false);
  cstring all = DetachWarningLog();
  EXPECT_EQ(Str(all), "A\r\nB\nC");
  EXPECT_TRUE(GetWarningLog().IsEmpty());
  EXPECT_TRUE(DetachWarningLog().IsEmpty());
}

TEST_F(WarningsTest, AWarningMayQuoteTheLogItself) {
  AddWarning("first", false);
  // The text views the log's own characters, which the growth of the log may move.
  for (int i = 0; i < 5; ++i) AddWarning(orv::strptr(GetWarningLog()), false);
  // Each pass doubles the text, so five passes give 32 copies of "first" with 31 line breaks
  // between them.
  std::string expected = "first";
  for (int i = 0; i < 5; ++i) expected = expected + "\r\n" + expected;
  EXPECT_EQ(Str(GetWarningLog()), expected);
}

TEST_F(WarningsTest, EachThreadHasItsOwnText) {
  AddWarning("main", false);
  std::string seen, own;
  std::thread other([&] {
    seen = Str(GetWarningLog());
    AddWarning("other", false);
    own = Str(DetachWarningLog());
    orv::GetTLDRegistry().DeleteThreadObjects();
  });
  other.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(own, "other");
  EXPECT_EQ(Str(GetWarningLog()), "main");
}

struct Counter {
  std::atomic<int> n{0};
  void Hit() { ++n; }
};

TEST_F(WarningsTest, TheTextIsFreedByDeleteThreadObjectsAndRecreatedThroughTheHook) {
  Counter counter;
  // The old hook is put back after the join, so that no hook keeps pointing at the local counter.
  orv::Hook0V saved = orv::GetTLDCreationHook();
  orv::SetTLDCreationHook(orv::Hook0V::Bind<&Counter::Hit>(&counter));
  std::thread t([] {
    AddWarning("x", false);  // first use: created, hook runs
    AddWarning("y", false);
    orv::GetTLDRegistry().DeleteThreadObjects();
    EXPECT_TRUE(DetachWarningLog().IsEmpty());  // no text: nothing created
    EXPECT_TRUE(GetWarningLog().IsEmpty());     // a fresh text, hook runs again
    orv::GetTLDRegistry().DeleteThreadObjects();
  });
  t.join();
  orv::SetTLDCreationHook(saved);
  // One hit for the first AddWarning and one for GetWarningLog after the deletion.
  EXPECT_EQ(counter.n, 2);
}

}  // namespace
