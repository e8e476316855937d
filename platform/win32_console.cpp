// The console over the process's standard streams, with termios for the input mode.
#include <orv/platform/win32_console.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32test_console.h>

#include "posix_io.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string>

namespace win32 {
namespace {

// The object behind a standard handle. It lives for the whole process.
class ConsoleStream : public KernelObject {
 public:
  explicit ConsoleStream(int fd) : m_fd(fd) {}
  // GetStdHandle keeps these handles and gives them out again, so CloseHandle must not end them.
  bool ClosableByCloseHandle() const override { return false; }
  int fd() const { return m_fd; }
  bool input() const { return m_fd == 0; }

 private:
  // Borrowed: this class never closes the descriptor.
  int m_fd;
};

// The single console state of the process. Each function here takes lock before it touches a
// field, and reads and writes on the real descriptors run without it.
struct Console {
  std::mutex lock;
  // Null until GetStdHandle first registers the stream.
  HANDLE handles[3] = {nullptr, nullptr, nullptr};  // fd 0, 1, 2
  bool attached = false;
  bool refuse = false;  // test hook: "a console is attached already"
  int allocations = 0;
  COORD bufferSize{0, 0};
  SMALL_RECT window{0, 0, 0, 0};
  // The last modes that SetConsoleMode accepted, not values read from the terminal, so they are 0
  // until set.
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  // Terminal settings before the first SetConsoleMode changed them.
  bool termSaved = false;
  // Holds settings only while termSaved is true.
  termios savedTerm{};
  // Test capture.
  bool capture = false;
  std::string captured;
  // Input chunks for ReadConsoleA. None is ever empty, because an empty chunk would read like the
  // end of input.
  std::deque<std::string> script;
};

// Never destroyed: log clients may write to the console while statics are torn down.
Console& GetConsole() {
  static Console* console = new Console;
  return *console;
}

// The stream of a standard handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<ConsoleStream> Stream(HANDLE h) { return LookupHandleAs<ConsoleStream>(h); }

// The caller holds c.lock. Clearing termSaved lets the next SetConsoleMode save the settings
// afresh.
void RestoreTerminal(Console& c) {
  if (!c.termSaved) return;
  ::tcsetattr(0, TCSANOW, &c.savedTerm);
  c.termSaved = false;
}

}  // namespace

// Opens no window; it only records the attachment. A second call fails until FreeConsole is
// called, and the standard streams can be written without calling this at all.
BOOL AllocConsole() {
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.attached || c.refuse) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  c.attached = true;
  ++c.allocations;
  return 1;
}

BOOL FreeConsole() {
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.attached) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  c.attached = false;
  // Gives the terminal back its line editing and echo if SetConsoleMode had changed them. The
  // standard handles stay registered.
  RestoreTerminal(c);
  return 1;
}

HANDLE GetStdHandle(DWORD which) {
  int fd = which == STD_INPUT_HANDLE    ? 0
           : which == STD_OUTPUT_HANDLE ? 1
           : which == STD_ERROR_HANDLE  ? 2
                                        : -1;
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  // Registering under the lock gives each stream one handle, even when two threads ask for it
  // first.
  if (!c.handles[fd]) c.handles[fd] = RegisterHandle(std::make_shared<ConsoleStream>(fd));
  return c.handles[fd];
}

// The size is only stored, for GetConsoleState to report; the real terminal is not resized. The
// same holds for the window below.
BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size) {
  std::shared_ptr<ConsoleStream> s = Stream(output);
  if (!s || s->input()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (size.X <= 0 || size.Y <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  c.bufferSize = size;
  return 1;
}

BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window) {
  std::shared_ptr<ConsoleStream> s = Stream(output);
  if (!s || s->input()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!window) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Relative coordinates would have to be added to the current window, which is not done here.
  if (!absolute) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  c.window = *window;
  return 1;
}

// For input, translates the mode bits into terminal settings; for output, just records them for
// GetConsoleMode.
BOOL SetConsoleMode(HANDLE console, DWORD mode) {
  std::shared_ptr<ConsoleStream> s = Stream(console);
  if (!s) return 0;
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!s->input()) {
    c.outputMode = mode;
    return 1;
  }
  // During capture the mode is only recorded, so tests work without a terminal.
  if (!c.capture) {
    termios term;
    // Input redirected from a file or pipe is no console, hence the invalid-handle error.
    if (!::isatty(0) || ::tcgetattr(0, &term) != 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    // Saved only once, so that after several mode changes the restore still returns to the
    // settings found first.
    if (!c.termSaved) {
      c.savedTerm = term;
      c.termSaved = true;
    }
    // Changes single bits of the settings just read, so the flags not named here keep their state.
    auto set = [&term](tcflag_t bit, bool on) {
      term.c_lflag = on ? (term.c_lflag | bit) : (term.c_lflag & ~bit);
    };
    set(ICANON, (mode & ENABLE_LINE_INPUT) != 0);
    set(ECHO, (mode & ENABLE_ECHO_INPUT) != 0);
    set(ISIG, (mode & ENABLE_PROCESSED_INPUT) != 0);
    // Without line input a read returns as soon as one character is there.
    term.c_cc[VMIN] = 1;
    // No time limit: with VMIN at 1 a read waits until the first byte arrives.
    term.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSANOW, &term) != 0) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
  }
  // Reached only when the terminal took the change, so a failed call leaves the reported mode as
  // it was.
  c.inputMode = mode;
  return 1;
}

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
  std::shared_ptr<ConsoleStream> s = Stream(console);
  if (!s) return 0;
  if (!mode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Console& c = GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  *mode = s->input() ? c.inputMode : c.outputMode;
  return 1;
}

// Clears *written before the checks, so a refused call reports 0 bytes.
BOOL WriteConsoleA(HANDLE output, const void* text, DWORD n, DWORD* written, LPVOID) {
  if (written) *written = 0;
  std::shared_ptr<ConsoleStream> s = Stream(output);
  if (!s || s->input()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!text && n > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Console& c = GetConsole();
  {
    // The lock covers only the capture branch. Held over the write below, it would make every
    // other console call wait for a slow terminal or a full pipe.
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.capture) {
      c.captured.append(static_cast<const char*>(text), n);
      if (written) *written = n;
      return 1;
    }
  }
  size_t done = 0;
  bool ok = detail::WriteAll(s->fd(), static_cast<const char*>(text), n, &done);
  // Set before the failure check, so the caller learns how much went out before the error.
  if (written) *written = static_cast<DWORD>(done);
  if (!ok) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  return 1;
}

BOOL ReadConsoleA(HANDLE input, LPVOID buffer, DWORD n, DWORD* read, LPVOID) {
  if (read) *read = 0;
  std::shared_ptr<ConsoleStream> s = Stream(input);
  if (!s || !s->input()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer && n > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Console& c = GetConsole();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.capture) {
      // A used-up script succeeds with 0 bytes, like the end of input, instead of blocking a test.
      if (c.script.empty() || n == 0) return 1;
      std::string& chunk = c.script.front();
      // A read never joins two chunks, and a long chunk is spread over several: with "hello" and n
      // = 3 the first read gives "hel" and the next "lo".
      size_t k = std::min<size_t>(chunk.size(), n);
      chunk.copy(static_cast<char*>(buffer), k);
      chunk.erase(0, k);
      if (chunk.empty()) c.script.pop_front();
      if (read) *read = static_cast<DWORD>(k);
      return 1;
    }
  }
  // Reads once and returns what is there, since filling the whole buffer would hold back a typed
  // line or key. End of input is a success with 0 bytes.
  ssize_t r;
  do {
    r = ::read(0, buffer, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  if (read) *read = static_cast<DWORD>(r);
  return 1;
}

// Changes only a to z; bytes outside ASCII stay as they are, whatever the locale.
LPSTR CharUpperA(LPSTR text) {
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
  auto value = reinterpret_cast<uintptr_t>(text);
  // With nothing above the low 16 bits, the argument is a character and not an address: 0x61 comes
  // back as 0x41. Null takes this path too and returns null.
  if ((value >> 16) == 0) {
    char ch = upper(static_cast<char>(value & 0xFF));
    return reinterpret_cast<LPSTR>((value & ~uintptr_t{0xFF}) | static_cast<unsigned char>(ch));
  }
  for (char* p = text; *p; ++p) *p = upper(*p);
  return text;
}

}  // namespace win32

namespace win32test {

// Copies the fields under one lock, so they belong to the same moment. The output mode is not
// among them.
ConsoleState GetConsoleState() {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  return ConsoleState{c.attached, c.allocations, c.bufferSize, c.window, c.inputMode};
}

// Switching either way drops the captured text and the unread script, so take the output before
// turning capture off.
void SetConsoleCapture(bool on) {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  c.capture = on;
  c.captured.clear();
  c.script.clear();
}

std::string TakeConsoleOutput() {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  std::string out;
  // The swap leaves the store empty, so each piece of output is returned once.
  out.swap(c.captured);
  return out;
}

// Call it after SetConsoleCapture(true), which clears the script; reads use the script only during
// capture.
void AddConsoleInput(std::string const& chunk) {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!chunk.empty()) c.script.push_back(chunk);
}

// While set, AllocConsole fails with ERROR_ACCESS_DENIED. Returns the old setting so that a test
// can put it back.
bool SetConsoleAlreadyAttached(bool attached) {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  bool old = c.refuse;
  c.refuse = attached;
  return old;
}

// Returns the terminal and the recorded state to their start. The registered handles, the refuse
// setting and the capture data are left alone.
void ResetConsole() {
  win32::Console& c = win32::GetConsole();
  std::lock_guard<std::mutex> guard(c.lock);
  win32::RestoreTerminal(c);
  c.attached = false;
  c.allocations = 0;
  c.bufferSize = win32::COORD{0, 0};
  c.window = win32::SMALL_RECT{0, 0, 0, 0};
  c.inputMode = 0;
  c.outputMode = 0;
}

}  // namespace win32test
