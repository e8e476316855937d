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

#include <cstdarg>
#include <cstddef>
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
using SIZE_T = size_t;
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
  ERROR_GEN_FAILURE = 31,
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
  ERROR_NOT_LOCKED = 158,
  ERROR_BUSY = 170,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_DIRECTORY = 267,
  ERROR_MR_MID_NOT_FOUND = 317,
  ERROR_NOT_FOUND = 1168,
  ERROR_CANCELLED = 1223,
  ERROR_BADDB = 1009,
  ERROR_BADKEY = 1010,
  ERROR_KEY_DELETED = 1018,
  ERROR_RESOURCE_DATA_NOT_FOUND = 1812,
  ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_RESOURCE_LANG_NOT_FOUND = 1815,
  ERROR_INVALID_THREAD_ID = 1444,
  ERROR_TIMEOUT = 1460,
  ERROR_INVALID_WINDOW_HANDLE = 1400,
  ERROR_TLW_WITH_WSCHILD = 1406,
  ERROR_CANNOT_FIND_WND_CLASS = 1407,
  ERROR_INVALID_INDEX = 1413,
  ERROR_CONTROL_ID_NOT_FOUND = 1421,
  ERROR_CANT_RESOLVE_FILENAME = 1921,
};

// The calling thread's last error (per thread, as on Windows).
ORV_API DWORD GetLastError();
ORV_API void SetLastError(DWORD code);
// Maps a POSIX errno value to the nearest Win32 code (unknown values give ERROR_INVALID_FUNCTION).
ORV_API DWORD ErrorFromErrno(int err);
// SetLastError(ErrorFromErrno(err)).
ORV_API void SetLastErrorFromErrno(int err);

// Message texts of the error codes above (our own English texts, each ending "\r\n").
enum : DWORD {
  FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100,
  FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
  FORMAT_MESSAGE_FROM_STRING = 0x400,
  FORMAT_MESSAGE_FROM_HMODULE = 0x800,
  FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
  FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000,
  FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF,
};
// Language ids: primary language in the low 10 bits, sublanguage above.
constexpr WORD MAKELANGID(WORD primary, WORD sub) { return WORD((sub << 10) | primary); }
enum : WORD { LANG_NEUTRAL = 0, LANG_ENGLISH = 9, SUBLANG_NEUTRAL = 0, SUBLANG_DEFAULT = 1 };

// The text of a system error code. Only FORMAT_MESSAGE_FROM_SYSTEM is modelled (with
// IGNORE_INSERTS, which changes nothing: our texts have no inserts; and a width mask of 0 or
// FORMAT_MESSAGE_MAX_WIDTH_MASK, which drops the trailing line end); any other pattern fails
// with ERROR_CALL_NOT_IMPLEMENTED. The language must be neutral or English (else
// ERROR_RESOURCE_LANG_NOT_FOUND). With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an
// LPSTR* that receives a block from LocalAlloc (free it with LocalFree) and size is a minimum;
// otherwise the text and its NUL are copied into buffer[size] (ERROR_INSUFFICIENT_BUFFER when
// it does not fit). Returns the characters stored without the NUL, or 0 on failure with the
// last error set: ERROR_MR_MID_NOT_FOUND for a code without text.
ORV_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                             LPSTR buffer, DWORD size, va_list* arguments);

// Local memory: fixed blocks only (LMEM_FIXED, optionally LMEM_ZEROINIT); other flags fail with
// ERROR_INVALID_PARAMETER. Null and ERROR_NOT_ENOUGH_MEMORY when the heap is exhausted.
enum : UINT { LMEM_FIXED = 0, LMEM_ZEROINIT = 0x40, LPTR = 0x40 };
ORV_API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees a block from LocalAlloc (null is ignored). Returns null.
ORV_API HLOCAL LocalFree(HLOCAL mem);

// Processes. Only the calling process can be opened.
enum : DWORD {
  PROCESS_ALL_ACCESS = 0x1FFFFF,
  PROCESS_SET_QUOTA = 0x0100,
  PROCESS_QUERY_INFORMATION = 0x0400
};
// The calling process's id.
ORV_API DWORD GetCurrentProcessId();
// A handle of the process with that id (close it with CloseHandle), or null with
// ERROR_INVALID_PARAMETER for any other process.
ORV_API HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// With both sizes (SIZE_T)-1: gives the heap's unused pages back to the system (there is no
// working set to trim here) and returns TRUE. Other limits are not modelled: FALSE with
// ERROR_CALL_NOT_IMPLEMENTED. FALSE with ERROR_INVALID_HANDLE for a handle that OpenProcess
// did not give.
ORV_API BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimumSize, SIZE_T maximumSize);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_BASE_H
