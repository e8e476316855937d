// The console of the win32 stand-in layer: the process's own terminal.
//
// A Linux process has no console window to allocate. "Allocating the console" attaches the
// library to the process's standard streams instead: output goes to standard error (or
// standard output), input comes from standard input, and the input mode is applied through
// termios when standard input is a terminal. No new window opens, the screen-buffer and window
// sizes are recorded only, and the calls work the same when the streams are redirected to files
// or pipes (where Win32's WriteConsoleA would fail, writing still succeeds here).
//
//   if (win32::AllocConsole()) {
//     win32::HANDLE err = win32::GetStdHandle(win32::STD_ERROR_HANDLE);
//     win32::DWORD n = 0;
//     win32::WriteConsoleA(err, "ready\n", 6, &n, nullptr);
//     win32::FreeConsole();
//   }
//
// Every call is thread-safe.
#ifndef ORV_PLATFORM_WIN32_CONSOLE_H
#define ORV_PLATFORM_WIN32_CONSOLE_H

#include <orv/platform/win32_base.h>

namespace win32 {

inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// Input modes.
enum : DWORD {
  ENABLE_PROCESSED_INPUT = 0x1,
  ENABLE_LINE_INPUT = 0x2,
  ENABLE_ECHO_INPUT = 0x4,
};

struct SMALL_RECT {
  int16_t Left, Top, Right, Bottom;
};

// Attaches the process's console (its standard streams). TRUE the first time; FALSE with
// ERROR_ACCESS_DENIED while it is attached, as Win32 answers a process that has a console.
ORV_API BOOL AllocConsole();
// Detaches it, putting back the terminal settings SetConsoleMode changed. FALSE with
// ERROR_INVALID_PARAMETER when none is attached.
ORV_API BOOL FreeConsole();

// The handle of standard input, output or error (the same handle every time, attached or not;
// CloseHandle refuses it). INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for another value.
ORV_API HANDLE GetStdHandle(DWORD which);

// Record the screen-buffer size (both positive, else ERROR_INVALID_PARAMETER) and the window
// rectangle (absolute coordinates only: relative ones fail with ERROR_CALL_NOT_IMPLEMENTED) of
// an output handle; nothing else changes.
ORV_API BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size);
ORV_API BOOL SetConsoleWindowInfo(HANDLE output, BOOL absolute, const SMALL_RECT* window);

// The input mode of standard input: ENABLE_LINE_INPUT is canonical input (ICANON),
// ENABLE_ECHO_INPUT echo (ECHO), ENABLE_PROCESSED_INPUT the interrupt keys (ISIG). Applied
// through termios when standard input is a terminal; FALSE with ERROR_INVALID_HANDLE when it is
// not (a redirected input has no console mode, as on Win32). On an output handle the mode is
// recorded only.
ORV_API BOOL SetConsoleMode(HANDLE console, DWORD mode);
ORV_API BOOL GetConsoleMode(HANDLE console, DWORD* mode);

// Writes all n characters to the output handle's stream (retrying short writes), *written = the
// count written. FALSE with ERROR_INVALID_HANDLE for a handle that is not standard output or
// error, with the error of the failed write otherwise.
ORV_API BOOL WriteConsoleA(HANDLE output, const void* text, DWORD n, DWORD* written,
                           LPVOID reserved);

// One read of at most n characters from standard input; *read = the count (0 at end of input).
// In line mode a terminal delivers one line with its "\n". FALSE with ERROR_INVALID_HANDLE for
// another handle, ERROR_INVALID_PARAMETER for a null buffer with n > 0.
ORV_API BOOL ReadConsoleA(HANDLE input, LPVOID buffer, DWORD n, DWORD* read, LPVOID control);

// Upper-cases ASCII letters: a "pointer" below 0x10000 is one character, returned converted in
// the same form; otherwise the NUL-terminated text is converted in place and returned. Other
// bytes stay as they are (there is no ANSI code page here).
ORV_API LPSTR CharUpperA(LPSTR text);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_CONSOLE_H
