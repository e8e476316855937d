// Test-only hooks into the console: capture its output, script its input, make AllocConsole
// fail, and read what the console calls recorded. Not for production code.
//
//   win32test::ScopedConsoleCapture console;    // output captured, input scripted
//   console.AddInput("yes\n");
//   orv::cstring line = orv::SysConsole::Read();  // "yes\n"
//   EXPECT_EQ(console.Output(), "...");
#ifndef ORV_PLATFORM_WIN32TEST_CONSOLE_H
#define ORV_PLATFORM_WIN32TEST_CONSOLE_H

#include <orv/config.h>
#include <orv/platform/win32_console.h>

#include <string>

namespace win32test {

// What the console calls have recorded.
struct ConsoleState {
  bool attached;             // between AllocConsole and FreeConsole
  int allocations;           // successful AllocConsole calls so far
  win32::COORD bufferSize;   // last SetConsoleScreenBufferSize ({0, 0} before)
  win32::SMALL_RECT window;  // last SetConsoleWindowInfo ({0, 0, 0, 0} before)
  win32::DWORD inputMode;    // last SetConsoleMode on standard input (0 before)
};
ORV_API ConsoleState GetConsoleState();

// With capture on, console writes go to a buffer instead of the streams, reads take the
// scripted chunks (one chunk, or its first n characters, per ReadConsoleA; end of input when
// none is left), and SetConsoleMode on standard input is recorded without touching a terminal.
// Turning it off drops the buffer and the chunks.
ORV_API void SetConsoleCapture(bool on);
// The output captured since the last call, and empties the buffer.
ORV_API std::string TakeConsoleOutput();
// Adds one chunk of scripted input.
ORV_API void AddConsoleInput(std::string const& chunk);

// While set, AllocConsole fails with ERROR_ACCESS_DENIED, as for a process that already has a
// console. Returns the previous setting.
ORV_API bool SetConsoleAlreadyAttached(bool attached);

// Detaches the console (putting back the terminal settings) and forgets the recorded state.
ORV_API void ResetConsole();

// Capture for a scope, starting from a detached console; the destructor resets the console
// again and turns capture off.
class ScopedConsoleCapture {
 public:
  ScopedConsoleCapture() {
    ResetConsole();
    SetConsoleCapture(true);
  }
  ~ScopedConsoleCapture() {
    SetConsoleCapture(false);
    SetConsoleAlreadyAttached(false);
    ResetConsole();
  }
  ScopedConsoleCapture(ScopedConsoleCapture const&) = delete;
  ScopedConsoleCapture& operator=(ScopedConsoleCapture const&) = delete;

  std::string Output() { return m_output += TakeConsoleOutput(); }
  void AddInput(std::string const& chunk) { AddConsoleInput(chunk); }

 private:
  std::string m_output;
};

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_CONSOLE_H
