// The system console for the host, and readable names of virtual keys and accelerators.
//
// SysConsole opens one process-wide console and, while it is open, writes every log entry to
// it. On Linux the console is the process's own terminal (standard error for output, standard
// input for input): no window opens (see <orv/platform/win32_console.h>).
//
//   orv::SysConsole console;               // opened; log entries now reach standard error
//   orv::SysConsole::Write("ready\n", 6);
//   orv::cstring answer = orv::SysConsole::Read();   // one line, with its "\n"
//
//   orv::cstring menu = "Save\t";
//   orv::AppendMod(menu, 1 | 8, 'S');     // "Save\tCtrl+S"
#ifndef ORV_RUNTIME_SYSCONSOLE_H
#define ORV_RUNTIME_SYSCONSOLE_H

#include <orv/config.h>
#include <orv/core/cstring.h>

namespace orv {

// Members act on the one process-wide console; objects hold nothing of their own. Opening and
// closing take a lock of their own, so they are safe from several threads; IsOn, and Write or
// Read on an open console, take none, so a log client may call them.
class ORV_API SysConsole {
 public:
  // Opens the console when open is true.
  explicit SysConsole(bool open = true);
  // Closes the console (whichever object opened it).
  ~SysConsole();
  SysConsole(SysConsole const&) = delete;
  SysConsole& operator=(SysConsole const&) = delete;

  // Opens the console unless it is open: AllocConsole (when that fails, for example because the
  // process has a console already, nothing more happens and the console stays closed), takes the
  // standard error handle, sizes the screen buffer to 80 x 1000 and the window to (0, 0, 79, 40),
  // registers the console log client and sets the input mode to processed, line and echo input.
  static void On();
  // Closes an open console: forgets its handle, removes the log client, FreeConsole.
  static void Off();
  // True while the console is open.
  static bool IsOn();
  // Opens the console, then writes length characters (nothing for a null text or length <= 0)
  // to the standard error handle, also when the console could not be opened.
  static void Write(char const* text, int length);
  // Opens the console, then one read of at most 1024 characters from standard input: a line
  // with its line end ("\n" here) on a terminal; empty at end of input.
  static cstring Read();
};

// The name of a virtual-key code: "Cancel", "Backspace", "Tab", "Clear", "Enter", "Shift",
// "Ctrl", "Alt", "Pause", "Final", "Esc", "Convert", "Accept", "Space", "Pg Up", "Pg Down",
// "End", "Home", "Left", "Up", "Right", "Down", "Ins", "Del", "Help", "0" to "9" for the keypad
// digits, "*", "+", "-", ".", "/" for the keypad operators, "F1" to "F24" and "NumLock". Any
// other code gives a one-character string holding its low byte, so letters and digits give
// themselves; a low byte that is no printable ASCII character (a control character, a space, or
// 0x7F and above) gives "0x" and its two upper-case hex digits instead.
ORV_API cstring VirtKeyToString(int code);

// Appends the accelerator's text: "Ctrl+" (flags bit 8), "Alt+" (16), "Shift+" (4), in that
// order; then VirtKeyToString(key) when bit 1 says key is a virtual-key code, else the key as
// one character, upper-cased (ASCII letters only).
ORV_API void AppendMod(cstring& out, int flags, int key);

}  // namespace orv

#endif  // ORV_RUNTIME_SYSCONSOLE_H
