// Global memory blocks of the win32 stand-in layer, the blocks that the clipboard and packed
// bitmaps travel in.
//
//   win32::HGLOBAL h = win32::GlobalAlloc(win32::GMEM_MOVEABLE, 1024);
//   void* p = win32::GlobalLock(h);          // the block's bytes; they never move here
//   ...
//   win32::GlobalUnlock(h);
//   win32::SIZE_T n = win32::GlobalSize(h);  // 1024
//   win32::GlobalFree(h);
//
// A fixed block's handle is its address; a moveable block has a handle of its own that
// GlobalLock turns into the address. Sharing flags mean nothing in one process and are accepted.
// Every call is thread-safe.
#ifndef ORV_PLATFORM_WIN32_GLOBAL_H
#define ORV_PLATFORM_WIN32_GLOBAL_H

#include <orv/platform/win32_base.h>

namespace win32 {

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_DDESHARE = 0x2000,
  GMEM_SHARE = 0x2000,
  GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
  GPTR = GMEM_FIXED | GMEM_ZEROINIT,
};

// A new block of `bytes` bytes (zeroed with GMEM_ZEROINIT, else not initialised). Null with
// ERROR_INVALID_PARAMETER for flags other than the ones above, and with ERROR_NOT_ENOUGH_MEMORY
// when the block cannot be had.
ORV_API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// The block's first byte; a moveable block counts one more lock. Null with ERROR_INVALID_HANDLE
// for an unknown handle.
ORV_API LPVOID GlobalLock(HGLOBAL mem);

// Counts one lock less on a moveable block: TRUE while it stays locked; FALSE with ERROR_SUCCESS
// when the count reaches 0 (and for a fixed block, which is never locked), FALSE with
// ERROR_NOT_LOCKED when it was not locked, FALSE with ERROR_INVALID_HANDLE for an unknown handle.
ORV_API BOOL GlobalUnlock(HGLOBAL mem);

// Frees the block (also a locked one); returns null. Returns the handle with
// ERROR_INVALID_HANDLE when it is unknown (null included).
ORV_API HGLOBAL GlobalFree(HGLOBAL mem);

// The block's size as allocated; 0 with ERROR_INVALID_HANDLE for an unknown handle.
ORV_API SIZE_T GlobalSize(HGLOBAL mem);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_GLOBAL_H
