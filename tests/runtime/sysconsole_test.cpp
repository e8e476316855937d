#include <orv/runtime/sysconsole.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32test_console.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string Str(orv::cstring const& s) { return std::string(s.GetChars(), s.GetLength()); }

void LogLine(char const* text) {
  orv::cstring& entry = orv::lock_log();
  entry << text;
  orv::unlock_log(entry);
}

// Every test starts and ends with the console closed and the platform console captured.
class SysConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override { orv::SysConsole::Off(); }
  win32test::ScopedConsoleCapture console;
};

TEST_F(SysConsoleTest, OpensOnceSizedAndLogging) {
  orv::SysConsole::On();
  orv::SysConsole::On();
  EXPECT_TRUE(orv::SysConsole::IsOn());
  win32test::ConsoleState st = win32test::GetConsoleState();
  EXPECT_EQ(st.allocations, 1);
  EXPECT_EQ(st.bufferSize.X, 80);
  EXPECT_EQ(st.bufferSize.Y, 1000);
  EXPECT_EQ(st.window.Left, 0);
  EXPECT_EQ(st.window.Top, 0);
  EXPECT_EQ(st.window.Right, 79);
  EXPECT_EQ(st.window.Bottom, 40);
  EXPECT_EQ(st.inputMode, 7u);
  // While open, every log entry reaches the console.
  EXPECT_TRUE(orv::LogEnabledQ());
  LogLine("first entry\r\n");
  orv::ErrorX error("an error");
  EXPECT_EQ(console.Output(), "first entry\r\nan error\r\n");
  orv::SysConsole::Off();
  EXPECT_FALSE(orv::SysConsole::IsOn());
  EXPECT_FALSE(win32test::GetConsoleState().attached);
  LogLine("not shown\r\n");
  EXPECT_EQ(console.Output(), "first entry\r\nan error\r\n");
  orv::SysConsole::Off();  // nothing to close
  EXPECT_EQ(win32test::GetConsoleState().allocations, 1);
}

TEST_F(SysConsoleTest, FailedAllocationStillWrites) {
  win32test::SetConsoleAlreadyAttached(true);
  orv::SysConsole::On();
  EXPECT_FALSE(orv::SysConsole::IsOn());
  EXPECT_FALSE(orv::LogEnabledQ());  // no client registered
  orv::SysConsole::Write("direct\n", 7);
  orv::SysConsole::Write("cut off", 3);
  orv::SysConsole::Write(nullptr, 4);
  orv::SysConsole::Write("negative", -1);
  EXPECT_EQ(console.Output(), "direct\ncut");
  EXPECT_EQ(win32test::GetConsoleState().bufferSize.X, 0);  // nothing was sized
}

TEST_F(SysConsoleTest, ObjectsShareOneConsole) {
  {
    orv::SysConsole closed(false);
    EXPECT_FALSE(orv::SysConsole::IsOn());
    orv::SysConsole open;
    EXPECT_TRUE(orv::SysConsole::IsOn());
    {
      orv::SysConsole another;
      EXPECT_EQ(win32test::GetConsoleState().allocations, 1);
    }
    // Destroying any object closes the shared console.
    EXPECT_FALSE(orv::SysConsole::IsOn());
  }
  EXPECT_FALSE(orv::SysConsole::IsOn());
  // Write opens it again.
  orv::SysConsole::Write("x", 1);
  EXPECT_TRUE(orv::SysConsole::IsOn());
  EXPECT_EQ(win32test::GetConsoleState().allocations, 2);
}

// A log client that asks whether the console is open, on one thread, while another opens and
// closes it (and so waits for the log's lock while it registers the console's client): no
// thread may wait for the other. A deadlock ends the test program instead of hanging it.
TEST_F(SysConsoleTest, ALogClientMayAskWhileAnotherThreadOpens) {
  struct Asking : orv::ErrLogClient {
    std::atomic<int> asked{0};
    void Log(char const*, int) override {
      (void)orv::SysConsole::IsOn();
      ++asked;
    }
  } asking;
  orv::AddErrLogClient(&asking);
  std::atomic<bool> done{false};
  std::thread logger([&] {
    do LogLine("entry\r\n");
    while (!done);
  });
  std::thread opener([&] {
    // Under load the logger may not have run yet after 2000 rounds: go on until it has.
    for (int i = 0; i < 2000 || asking.asked.load() == 0; ++i) {
      orv::SysConsole::On();
      orv::SysConsole::Off();
    }
    done = true;
  });
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    std::fprintf(stderr, "SysConsole: a log client and an opening thread wait for each other\n");
    std::abort();
  }
  opener.join();
  logger.join();
  orv::RemoveErrLogClient(&asking);
  EXPECT_GT(asking.asked.load(), 0);
}

TEST_F(SysConsoleTest, ReadTakesOneLine) {
  console.AddInput("answer\n");
  console.AddInput(std::string(1500, 'k'));
  EXPECT_EQ(Str(orv::SysConsole::Read()), "answer\n");
  EXPECT_TRUE(orv::SysConsole::IsOn());
  EXPECT_EQ(orv::SysConsole::Read().GetLength(), 1024);  // at most 1024 characters a read
  EXPECT_EQ(orv::SysConsole::Read().GetLength(), 476);
  EXPECT_TRUE(orv::SysConsole::Read().IsEmpty());  // end of input
}

TEST(VirtKeyToString, EveryCode) {
  struct Row {
    int code;
    char const* name;
  };
  Row const named[] = {
      {0x03, "Cancel"},  {0x08, "Backspace"}, {0x09, "Tab"},    {0x0C, "Clear"}, {0x0D, "Enter"},
      {0x10, "Shift"},   {0x11, "Ctrl"},      {0x12, "Alt"},    {0x13, "Pause"}, {0x18, "Final"},
      {0x1B, "Esc"},     {0x1C, "Convert"},   {0x1E, "Accept"}, {0x20, "Space"}, {0x21, "Pg Up"},
      {0x22, "Pg Down"}, {0x23, "End"},       {0x24, "Home"},   {0x25, "Left"},  {0x26, "Up"},
      {0x27, "Right"},   {0x28, "Down"},      {0x2D, "Ins"},    {0x2E, "Del"},   {0x2F, "Help"},
      {0x60, "0"},       {0x61, "1"},         {0x62, "2"},      {0x63, "3"},     {0x64, "4"},
      {0x65, "5"},       {0x66, "6"},         {0x67, "7"},      {0x68, "8"},     {0x69, "9"},
      {0x6A, "*"},       {0x6B, "+"},         {0x6D, "-"},      {0x6E, "."},     {0x6F, "/"},
      {0x70, "F1"},      {0x71, "F2"},        {0x72, "F3"},     {0x73, "F4"},    {0x74, "F5"},
      {0x75, "F6"},      {0x76, "F7"},        {0x77, "F8"},     {0x78, "F9"},    {0x79, "F10"},
      {0x7A, "F11"},     {0x7B, "F12"},       {0x7C, "F13"},    {0x87, "F24"},   {0x90, "NumLock"},
  };
  bool isNamed[256] = {};
  for (Row const& row : named) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(Str(orv::VirtKeyToString(row.code)), row.name);
    isNamed[row.code] = true;
  }
  for (int code = 0x7D; code < 0x87; ++code) isNamed[code] = true;  // F14 to F23
  EXPECT_EQ(Str(orv::VirtKeyToString(0x80)), "F17");
  // Every other code of the byte range is its own one-character string when that is a printable
  // character, and its hex form when it is not: never a NUL, a control character or a non-ASCII
  // byte in a shortcut list.
  for (int code = 0; code < 256; ++code) {
    if (isNamed[code]) continue;
    SCOPED_TRACE(code);
    std::string const name = Str(orv::VirtKeyToString(code));
    if (code > 0x20 && code < 0x7F) {
      EXPECT_EQ(name, std::string(1, static_cast<char>(code)));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", code);
      EXPECT_EQ(name, hex);
    }
  }
  EXPECT_EQ(Str(orv::VirtKeyToString(0)), "0x00");
  EXPECT_EQ(Str(orv::VirtKeyToString(0xBA)), "0xBA");
  // Above a byte only the low byte counts, and only in the fall-back.
  EXPECT_EQ(Str(orv::VirtKeyToString(0x170)), "p");
  EXPECT_EQ(Str(orv::VirtKeyToString(0x141)), "A");
}

TEST(AppendMod, ModifiersThenKey) {
  struct Row {
    int flags;
    int key;
    char const* text;
  };
  Row const rows[] = {
      {1 + 8 + 4, 0x70, "Ctrl+Shift+F1"},
      {16, 'x', "Alt+X"},
      {0, '1', "1"},
      {0, 'q', "Q"},
      {1, 'q', "F2"},  // as a virtual-key code, 'q' (0x71) is F2
      {1, 'Q', "Q"},
      {1 + 4 + 8 + 16, 0x2E, "Ctrl+Alt+Shift+Del"},
      {8, '+', "Ctrl++"},
      {1 + 16, 0x27, "Alt+Right"},
      {1 + 4, 0x10, "Shift+Shift"},
      {1 + 8, 0xDE, "Ctrl+0xDE"},
      {2, 'a', "A"},  // bit 2 means nothing here
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.text);
    orv::cstring out("Menu\t");
    orv::AppendMod(out, row.flags, row.key);
    EXPECT_EQ(Str(out), std::string("Menu\t") + row.text);
  }
}

}  // namespace
