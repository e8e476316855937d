/*
 * Exercises an implementation of the Win32 console calls on a POSIX host, checking both return
 * values and the last-error code. Tests that look at recorded sizes, written text or scripted
 * input hold a ScopedConsoleCapture, and read the result back through it or through
 * GetConsoleState. The pipe and pseudo-terminal tests instead swap descriptors 0 and 2 with
 * ScopedFd, so that real descriptors carry the bytes and the terminal settings. Console state and
 * the standard descriptors belong to the whole process, so each test has to leave them as it found
 * them for the next.
 */
#include <orv/platform/win32_console.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32test_console.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using win32::DWORD;
using win32::HANDLE;

// Puts another descriptor in place of a standard one for the scope.
class ScopedFd {
 public:
  // The duplicate of target is taken in the initialiser, before dup2 overwrites it; the other way
  // round the original would be lost. The replacement stays the caller's to close, since target
  // becomes a second reference to it.
  ScopedFd(int target, int replacement) : m_target(target), m_saved(::dup(target)) {
    ::dup2(replacement, target);
  }
  // Restoring also drops the reference that target held on the replacement. Nested scopes unwind
  // in reverse order, each putting back what it saw.
  ~ScopedFd() {
    ::dup2(m_saved, m_target);
    ::close(m_saved);
  }
  // A copy would restore the target twice and close the same saved descriptor twice.
  ScopedFd(ScopedFd const&) = delete;
  ScopedFd& operator=(ScopedFd const&) = delete;

 private:
  int m_target;
  int m_saved;
};

TEST(Win32Console, AllocatesOnceAndFrees) {
  win32test::ScopedConsoleCapture capture;
  ASSERT_TRUE(win32::AllocConsole());
  // Cleared so that the access-denied code below can only come from the second AllocConsole.
  win32::SetLastError(0);
  EXPECT_FALSE(win32::AllocConsole());
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(win32test::GetConsoleState().attached);
  EXPECT_EQ(win32test::GetConsoleState().allocations, 1);
  ASSERT_TRUE(win32::FreeConsole());
  EXPECT_FALSE(win32::FreeConsole());
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // A process that has a console already cannot allocate one.
  win32test::SetConsoleAlreadyAttached(true);
  EXPECT_FALSE(win32::AllocConsole());
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_ACCESS_DENIED);
  // The attached flag follows consoles gained through AllocConsole, so it stays false although the
  // process is now said to have one.
  EXPECT_FALSE(win32test::GetConsoleState().attached);
}

TEST(Win32Console, StandardHandles) {
  HANDLE in = win32::GetStdHandle(win32::STD_INPUT_HANDLE);
  HANDLE err = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(err, win32::INVALID_HANDLE_VALUE);
  EXPECT_NE(in, err);
  // Asking again must give the same handle, so callers may compare handles or fetch them anew each
  // time.
  EXPECT_EQ(win32::GetStdHandle(win32::STD_ERROR_HANDLE), err);
  EXPECT_NE(win32::GetStdHandle(win32::STD_OUTPUT_HANDLE), err);
  // Win32 numbers the standard handles -10, -11 and -12, so -13 is the first value past them.
  EXPECT_EQ(win32::GetStdHandle(static_cast<DWORD>(-13)), win32::INVALID_HANDLE_VALUE);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  // The standard handles stay: CloseHandle refuses them.
  EXPECT_FALSE(win32::CloseHandle(err));
  EXPECT_EQ(win32::GetStdHandle(win32::STD_ERROR_HANDLE), err);
}

TEST(Win32Console, RecordsSizesAndWrongHandlesFail) {
  win32test::ScopedConsoleCapture capture;
  HANDLE in = win32::GetStdHandle(win32::STD_INPUT_HANDLE);
  HANDLE err = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
  ASSERT_TRUE(win32::SetConsoleScreenBufferSize(err, win32::COORD{80, 1000}));
  // The window's edges are inclusive: 0 to 79 is 80 columns, the full buffer width, and 0 to 40 is
  // 41 rows.
  win32::SMALL_RECT const window{0, 0, 79, 40};
  // The 1 says the rectangle is absolute; the relative form, 0, is one of the refused rows below.
  ASSERT_TRUE(win32::SetConsoleWindowInfo(err, 1, &window));
  win32test::ConsoleState st = win32test::GetConsoleState();
  EXPECT_EQ(st.bufferSize.X, 80);
  EXPECT_EQ(st.bufferSize.Y, 1000);
  EXPECT_EQ(st.window.Right, 79);
  EXPECT_EQ(st.window.Bottom, 40);
  // 7 is processed, line and echo input together (1 + 2 + 4).
  ASSERT_TRUE(win32::SetConsoleMode(in, 7));
  DWORD mode = 0;
  ASSERT_TRUE(win32::GetConsoleMode(in, &mode));
  EXPECT_EQ(mode, 7u);

  char buf[4];
  DWORD n = 99;
  struct Row {
    char const* name;
    // The lambdas capture by reference, so a row may only be called while the handles, window, buf
    // and n are in scope.
    std::function<win32::BOOL()> call;
    DWORD error;
  };
  Row const rows[] = {
      {"buffer on input",
       [&] {
         return win32::SetConsoleScreenBufferSize(in, {80, 25});
       },
       win32::ERROR_INVALID_HANDLE},
      {"empty buffer",
       [&] {
         return win32::SetConsoleScreenBufferSize(err, {0, 25});
       },
       win32::ERROR_INVALID_PARAMETER},
      {"relative window", [&] { return win32::SetConsoleWindowInfo(err, 0, &window); },
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"write to input", [&] { return win32::WriteConsoleA(in, "x", 1, &n, nullptr); },
       win32::ERROR_INVALID_HANDLE},
      {"read from error", [&] { return win32::ReadConsoleA(err, buf, 4, &n, nullptr); },
       win32::ERROR_INVALID_HANDLE},
      {"write to a bad handle", [&] { return win32::WriteConsoleA(nullptr, "x", 1, &n, nullptr); },
       win32::ERROR_INVALID_HANDLE},
      {"null read buffer", [&] { return win32::ReadConsoleA(in, nullptr, 4, &n, nullptr); },
       win32::ERROR_INVALID_PARAMETER},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    win32::SetLastError(0);
    // Set again for each row, because an earlier call may have zeroed it.
    n = 99;
    EXPECT_FALSE(row.call());
    EXPECT_EQ(win32::GetLastError(), row.error);
    // A failed call may zero the count or leave it alone, but a count such as 1 would claim a
    // transfer that did not happen.
    EXPECT_TRUE(n == 0 || n == 99);
  }
  // Failed calls changed nothing that was recorded.
  EXPECT_EQ(win32test::GetConsoleState().bufferSize.Y, 1000);
}

TEST(Win32Console, CapturedWritesAndScriptedReads) {
  win32test::ScopedConsoleCapture capture;
  HANDLE in = win32::GetStdHandle(win32::STD_INPUT_HANDLE);
  HANDLE err = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
  DWORD n = 0;
  // The length is passed explicitly, so the NUL in the middle is written like any other character.
  // The expected string needs its length too, or it would end at "ab".
  ASSERT_TRUE(win32::WriteConsoleA(err, "ab\0c", 4, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(capture.Output(), std::string("ab\0c", 4));
  capture.AddInput("first line\n");
  capture.AddInput("second\n");
  // The first line has 11 characters and the buffer 8, so it takes two reads, of 8 and 3. The
  // second read stops at the newline with 5 places free instead of running on into the next line.
  char buf[8];
  ASSERT_TRUE(win32::ReadConsoleA(in, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "first li");  // at most n characters per read
  ASSERT_TRUE(win32::ReadConsoleA(in, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "ne\n");
  ASSERT_TRUE(win32::ReadConsoleA(in, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "second\n");
  // With the script used up the read still succeeds, so the count of 0 is the only sign of the
  // end.
  ASSERT_TRUE(win32::ReadConsoleA(in, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of input
}

TEST(Win32Console, RedirectedStreamsStillWork) {
  int out[2], in[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(in), 0);
  DWORD n = 0;
  {
    ScopedFd errScope(2, out[1]);
    ScopedFd inScope(0, in[0]);
    ASSERT_TRUE(win32::WriteConsoleA(win32::GetStdHandle(win32::STD_ERROR_HANDLE), "to pipe\n", 8,
                                     &n, nullptr));
    EXPECT_EQ(n, 8u);
    // The input has to be in the pipe before the read, which would otherwise block.
    ASSERT_EQ(::write(in[1], "typed\n", 6), 6);
    char buf[64];
    HANDLE stdinHandle = win32::GetStdHandle(win32::STD_INPUT_HANDLE);
    ASSERT_TRUE(win32::ReadConsoleA(stdinHandle, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "typed\n");
    // A pipe has no console mode.
    win32::SetLastError(0);
    EXPECT_FALSE(win32::SetConsoleMode(stdinHandle, 7));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  }
  char got[16] = {};
  // The read asks for 16 bytes but returns with the 8 that are there. The zeroed array keeps the
  // text terminated for the comparison.
  ASSERT_EQ(::read(out[0], got, sizeof got), 8);
  EXPECT_EQ(std::string(got), "to pipe\n");
  for (int fd : {out[0], out[1], in[0], in[1]}) ::close(fd);
}

TEST(Win32Console, InputModeDrivesTheTerminal) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  {
    ScopedFd inScope(0, slave);
    // Taken before any mode is set, as the reference for the comparison after FreeConsole.
    termios before{};
    ASSERT_EQ(::tcgetattr(0, &before), 0);
    HANDLE in = win32::GetStdHandle(win32::STD_INPUT_HANDLE);
    ASSERT_TRUE(win32::AllocConsole());
    struct Row {
      DWORD mode;
      bool canonical, echo, signals;
    };
    // Line input maps to ICANON, echo to ECHO, and processed input, the remaining bit of 7, to
    // ISIG. The order matters: the echo row follows the line row and expects ICANON off, so
    // setting a mode must also clear what the previous one turned on.
    Row const rows[] = {
        {0, false, false, false},
        {win32::ENABLE_LINE_INPUT, true, false, false},
        {win32::ENABLE_ECHO_INPUT, false, true, false},
        {7, true, true, true},
    };
    for (Row const& row : rows) {
      SCOPED_TRACE(row.mode);
      ASSERT_TRUE(win32::SetConsoleMode(in, row.mode));
      termios now{};
      ASSERT_EQ(::tcgetattr(0, &now), 0);
      EXPECT_EQ((now.c_lflag & ICANON) != 0, row.canonical);
      EXPECT_EQ((now.c_lflag & ECHO) != 0, row.echo);
      EXPECT_EQ((now.c_lflag & ISIG) != 0, row.signals);
    }
    // Leaves the terminal with all three flags off, so that the restore has a visible change to
    // undo.
    ASSERT_TRUE(win32::SetConsoleMode(in, 0));
    // Freeing the console puts the terminal back as it was.
    ASSERT_TRUE(win32::FreeConsole());
    termios after{};
    ASSERT_EQ(::tcgetattr(0, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
  // Runs after the scope has put the original descriptor 0 back.
  win32test::ResetConsole();
  ::close(slave);
  ::close(master);
}

TEST(Win32Console, CharUpperA) {
  struct Row {
    char in, out;
  };
  // '{' follows 'z' in ASCII and so tests the upper end of the range; the byte 0xE9 lies outside
  // ASCII and must stay as it is.
  Row const rows[] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'{', '{'}, {'\xe9', '\xe9'}};
  for (Row const& row : rows) {
    SCOPED_TRACE(std::string(1, row.in));
    // CharUpperA takes either a string or a single character stored in the low bits of the
    // pointer. The step through unsigned char prevents sign extension: 0xE9 as a negative char
    // would widen to a huge value and look like an address.
    auto one = reinterpret_cast<char*>(static_cast<uintptr_t>(static_cast<unsigned char>(row.in)));
    EXPECT_EQ(static_cast<char>(reinterpret_cast<uintptr_t>(win32::CharUpperA(one))), row.out);
  }
  // The string form converts in place and returns its argument. The escape ends before z, which is
  // not a hex digit.
  char text[] = "key-x_Y \xe9z";
  EXPECT_EQ(win32::CharUpperA(text), text);
  EXPECT_STREQ(text, "KEY-X_Y \xe9Z");
}

}  // namespace
