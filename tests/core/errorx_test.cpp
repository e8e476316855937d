/*
 * Checks the error classes together with the global error prefix, and the helpers that turn the
 * Win32 last error into text. An error joins the prefix in force with its own text, stores the
 * result as its message and writes one log line, so most checks read the message and the captured
 * log side by side. The prefix is shared by the whole process, which is why tests that depend on
 * its value set it first through a scoped helper. Allocation failures are injected by number to
 * show what state remains after each one.
 */
#include <orv/core/errorx.h>

#include <orv/core/memory.h>
#include <orv/core/memory_testhooks.h>
#include <orv/platform/win32_base.h>

#include <support/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/text.h"

namespace {

using orv::test::Str;

using orv::cstring;
using orv::ErrorX;
using orv::MemErrorX;
using orv::test::ScopedErrorPrefix;
using orv::test::ScopedLogCapture;

// The brackets mark where the streamed text begins and ends, so an empty message or a trailing
// space shows up in the comparison.
std::string Printed(ErrorX const& e) {
  cstring s("[");
  s << e << "]";
  return Str(s);
}

TEST(ErrorXTest, MessageIsPrefixPlusTextAndIsLoggedOnce) {
  // The stored message and the streamed form differ for one row: the empty message stays empty in
  // the object but prints as "Unknown Error".
  struct Case {
    char const* prefix;
    char const* text;
    char const* message;
    char const* printed;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"", "disk on fire", "disk on fire", "[disk on fire]", {"disk on fire\r\n"}},
      {"Reading a.obj: ",
       "bad index",
       "Reading a.obj: bad index",
       "[Reading a.obj: bad index]",
       {"Reading a.obj: bad index\r\n"}},
      // An empty text stays empty, logs nothing and prints as "Unknown Error".
      {"", "", "", "[Unknown Error]", {}},
      // The prefix alone is still a message.
      {"Ctx: ", "", "Ctx: ", "[Ctx: ]", {"Ctx: \r\n"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "prefix '" << c.prefix << "' text '" << c.text << "'");
    ScopedErrorPrefix prefix(c.prefix);
    ScopedLogCapture log;
    ErrorX e{cstring(c.text)};
    EXPECT_EQ(Str(e.message), c.message);
    EXPECT_EQ(Printed(e), c.printed);
    EXPECT_EQ(log.Entries(), c.log);

    // Set repeats the three steps on an existing object.
    log.Clear();
    // Default construction logs nothing, so whatever the log holds after the clear comes from Set.
    ErrorX later;
    later.Set(cstring(c.text));
    EXPECT_EQ(Str(later.message), c.message);
    EXPECT_EQ(log.Entries(), c.log);
  }
}

TEST(ErrorXTest, LogEntryStopsAtAnEmbeddedNul) {
  ScopedLogCapture log;
  // The length is passed explicitly because the text holds a NUL: 3 bytes of "bad", the NUL and 4
  // bytes of "tail" make 8. The log line ends after "bad".
  ErrorX e(cstring("bad\0tail", 8));
  EXPECT_EQ(e.message.GetLength(), 8);  // the message keeps every byte
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"bad\r\n"}));
}

TEST(ErrorXTest, AllocationFailureWhileBuildingThrowsMemErrorX) {
  ScopedErrorPrefix prefix("Ctx: ");
  ScopedLogCapture log;
  // Built before a failure is armed, so its own allocation does not shift the count below.
  cstring const text("boom");
  int failures = 0;
  // Each round fails a later allocation of the same constructor. Rounds 1 to 3 throw; in round 4
  // the constructor finishes before the fourth allocation comes up, and the loop ends. The limit
  // of 50 just keeps a broken build from looping on.
  for (int n = 1; n < 50; ++n) {
    SCOPED_TRACE(n);
    orv::memtest::MemoryHooksGuard guard;
    orv::memtest::FailNthAllocation(n);
    try {
      ErrorX e(text);
      // The armed failure was not reached and is still pending here, so it is cleared before the
      // checks can run into it.
      orv::memtest::ClearAllocationFailures();
      EXPECT_EQ(Str(e.message), "Ctx: boom");
      break;
    } catch (MemErrorX const& e) {
      ++failures;  // nothing leaks (AddressSanitizer) and the error is a MemErrorX
      EXPECT_GT(e.size, 0);
    }
  }
  // The joined message, the log line and the log entry each allocate (the prefix is read as a
  // shared text, without a copy).
  EXPECT_EQ(failures, 3);
  orv::memtest::ClearAllocationFailures();
  // The successful round is the last to log, so its line is at the end whatever the failed rounds
  // left before it.
  EXPECT_EQ(log.Entries().back(), "Ctx: boom\r\n");
}

TEST(ErrorXTest, DefaultIsEmptyAndLogsNothing) {
  ScopedLogCapture log;
  ErrorX e;
  EXPECT_TRUE(e.message.IsEmpty());
  EXPECT_EQ(Printed(e), "[Unknown Error]");
  EXPECT_TRUE(log.Entries().empty());
}

TEST(ErrorXTest, WithoutPrefixTheMessageSharesTheText) {
  cstring text("shared text");
  ErrorX e(text);
  // Equal pointers prove that the buffer is shared and not copied. This needs an empty prefix,
  // since a joined message would live in a buffer of its own.
  EXPECT_EQ(e.message.GetChars(), text.GetChars());
  ErrorX copy = e;
  EXPECT_EQ(copy.message.GetChars(), text.GetChars());
}

TEST(ErrorXTest, MemErrorXIsCaughtAsEitherTypeWithItsSize) {
  ScopedLogCapture log;
  try {
    throw MemErrorX("malloc failed", 4096);
  } catch (ErrorX const& e) {
    EXPECT_EQ(Str(e.message), "malloc failed");
  }
  try {
    throw MemErrorX(cstring("realloc failed"), 12);
  } catch (MemErrorX const& e) {
    MemErrorX copy(e);
    EXPECT_EQ(copy.size, 12);
    EXPECT_EQ(copy.message.GetChars(), e.message.GetChars());  // shares the string
  }
  // Two throws give two lines. Copying the second error inside its handler adds none.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"malloc failed\r\n", "realloc failed\r\n"}));
}

TEST(ErrorPrefixTest, TempScopesNestAndUnwind) {
  ScopedErrorPrefix outer("old: ");
  {
    // A scope appends to the prefix in force instead of replacing it, so nested scopes read from
    // the outermost to the innermost.
    orv::TempErrorPrefix a(cstring("A; "));
    EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: A; ");
    {
      orv::TempErrorPrefix b(cstring("B; "));
      EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: A; B; ");
      EXPECT_EQ(Str(ErrorX(cstring("x")).message), "old: A; B; x");
    }
    EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: A; ");
  }
  EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: ");
  orv::ClearErrorPrefix();
  EXPECT_TRUE(orv::GetErrorPrefix().IsEmpty());
}

TEST(ErrorPrefixTest, TempScopeRestoresWhenAnErrorUnwindsIt) {
  ScopedErrorPrefix outer("");
  try {
    orv::TempErrorPrefix scope(cstring("Saving: "));
    // The message is joined while the scope is still alive. By the time the handler runs, the
    // scope has ended, yet the message keeps "Saving: ".
    throw ErrorX(cstring("disk full"));
  } catch (ErrorX const& e) {
    EXPECT_EQ(Str(e.message), "Saving: disk full");
  }
  EXPECT_TRUE(orv::GetErrorPrefix().IsEmpty());
}

// Only entering a scope allocates: a failure there leaves the prefix as it was, and leaving a
// scope allocates nothing (a pending failure is still pending afterwards), so it cannot fail.
TEST(ErrorPrefixTest, TempScopeAllocatesOnlyOnEntry) {
  ScopedErrorPrefix outer("old: ");
  orv::memtest::MemoryHooksGuard guard;
  orv::memtest::FailNthAllocation(1);
  EXPECT_THROW(orv::TempErrorPrefix failed(cstring("lost: ")), MemErrorX);
  orv::memtest::ClearAllocationFailures();
  EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: ");
  {
    orv::TempErrorPrefix scope(cstring("new: "));
    // Armed as the last statement, so the scope's end is the only thing that runs before the
    // malloc_chk below. If leaving the scope allocated, it would use up the failure and malloc_chk
    // would succeed.
    orv::memtest::FailNthAllocation(1);
  }
  EXPECT_THROW(orv::malloc_chk(8), MemErrorX);  // the failure was not used up by the scope's end
  EXPECT_EQ(Str(orv::GetErrorPrefix()), "old: ");
}

TEST(ErrorPrefixTest, ReadersGetTheirOwnCopy) {
  ScopedErrorPrefix outer("P: ");
  cstring a = orv::GetErrorPrefix();
  cstring b = orv::GetErrorPrefix();
  EXPECT_EQ(a, b);
  // Equal text in different buffers: readers on different threads then never touch the same plain
  // reference count.
  EXPECT_NE(a.GetChars(), b.GetChars());
  cstring mine("mine: ");
  orv::SetErrorPrefix(mine);
  EXPECT_NE(orv::GetErrorPrefix().GetChars(), mine.GetChars());
}

TEST(ErrorPrefixTest, ThreadsBuildErrorsWhileThePrefixChanges) {
  // The prefix's string is shared by every thread; with plain reference counts an unguarded
  // copy would free it under another thread (AddressSanitizer sees that).
  ScopedErrorPrefix outer("first: ");
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Even rounds push a nested scope and odd rounds set the base prefix again, so the readers
    // meet both ways of changing it.
    for (int i = 0; !stop; ++i) {
      if (i % 2) {
        orv::SetErrorPrefix(cstring("first: "));
      } else {
        orv::TempErrorPrefix scope(cstring("second: "));
      }
    }
  });
  // The nested scope appends to "first: ", so a reader can see exactly these two prefixes.
  // Anything else would be a half-changed string.
  std::set<std::string> const allowed = {"first: boom", "first: second: boom"};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        ErrorX e(cstring("boom"));
        if (!allowed.count(Str(e.message))) ++bad;
      }
    });
  }
  // The readers are joined before the stop flag is set, so the writer keeps changing the prefix
  // for as long as they run.
  for (std::thread& t : readers) t.join();
  stop = true;
  writer.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(ErrstrTest, SystemTextWithoutLineEndAndTheLastErrorKept) {
  struct Case {
    win32::DWORD code;
    char const* text;
  };
  const Case cases[] = {
      {win32::ERROR_FILE_NOT_FOUND, "The file does not exist."},
      {win32::ERROR_ACCESS_DENIED, "Access is denied."},
      {987654, ""},  // the system has no text for it
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.code);
    win32::SetLastError(c.code);
    // The exact comparison also fails if a line end is left on the system's text.
    EXPECT_EQ(Str(orv::errstr()), c.text);
    EXPECT_EQ(win32::GetLastError(), c.code);
  }
}

TEST(WincheckTest, ThrowsTheLastErrorsTextForNonZero) {
  ScopedErrorPrefix outer("");
  // Zero means success and must return without throwing, whatever the last error holds.
  orv::wincheck(0);
  win32::SetLastError(win32::ERROR_DISK_FULL);
  try {
    orv::wincheck(1);
    FAIL() << "no throw";
  } catch (ErrorX const& e) {
    EXPECT_EQ(Str(e.message), "The disk is full.");
  }
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_DISK_FULL);
  EXPECT_THROW(orv::wincheck(-1), ErrorX);
}

TEST(SaveLastErrorTest, RestoresOnScopeExit) {
  win32::SetLastError(win32::ERROR_SHARING_VIOLATION);
  {
    orv::SaveLastError keep;
    EXPECT_EQ(keep.value, win32::ERROR_SHARING_VIOLATION);
    // Overwrites the last error inside the scope, so the check after it can pass only if the
    // destructor puts the old value back.
    win32::SetLastError(win32::ERROR_SUCCESS);
  }
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_SHARING_VIOLATION);
}

}  // namespace
