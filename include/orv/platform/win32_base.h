// Base types and error codes of the win32 stand-in layer.
//
// The library was written against Win32; on Linux it calls this small layer instead, always
// qualified (`win32::GetLastError()`), so nothing collides with the library's own names.
//
//   win32::SetLastError(win32::ERROR_FILE_NOT_FOUND);
//   if (win32::GetLastError() == win32::ERROR_FILE_NOT_FOUND) ...
#ifndef ORV_PLATFORM_WIN32_BASE_H
#define ORV_PLATFORM_WIN32_BASE_H

#include <orv/config.h>

#include <cstdint>

namespace win32 {

// Fixed-width integer types with the Win32 sizes (LONG and DWORD are 32-bit here too).
using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

// Opaque handles: distinct pointer types, so a file handle is not a window handle.
struct HANDLE__;
struct HINSTANCE__;
struct HWND__;
struct HDC__;
struct HGDIOBJ__;
struct HKEY__;
struct HRSRC__;
struct HGLOBAL__;
using HANDLE = HANDLE__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HWND = HWND__*;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HKEY = HKEY__*;
using HRSRC = HRSRC__*;
using HGLOBAL = HGLOBAL__*;
using HLOCAL = HGLOBAL;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct SIZE {
  LONG cx, cy;
};
struct COORD {
  int16_t X, Y;
};
// {32-bit, 16, 16, 8 bytes}, as on Windows.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// Last-error codes the layer sets (Win32 numbers).
enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DATA = 13,
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_DRIVE = 15,
  ERROR_CURRENT_DIRECTORY = 16,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_CALL_NOT_IMPLEMENTED = 120,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_BUSY = 170,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_FOUND = 1168,
  ERROR_CANCELLED = 1223,
  ERROR_BADKEY = 1010,
  ERROR_KEY_DELETED = 1018,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_TIMEOUT = 1460,
};

// The calling thread's last error (per thread, as on Windows).
ORV_API DWORD GetLastError();
ORV_API void SetLastError(DWORD code);
// Maps a POSIX errno value to the nearest Win32 code (unknown values give ERROR_INVALID_FUNCTION).
ORV_API DWORD ErrorFromErrno(int err);
// SetLastError(ErrorFromErrno(err)).
ORV_API void SetLastErrorFromErrno(int err);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_BASE_H
