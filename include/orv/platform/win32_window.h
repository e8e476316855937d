// Windows of the win32 stand-in layer: an in-process window table, state only.
//
// There is no display here. A window is a record {class name, text, style, extended style,
// dialog id, parent or owner, children in z-order, window rectangle, non-client insets, redraw
// log}; the calls below read and change those records as Win32 does for the patterns the library
// uses. Nothing is ever shown or painted, no message is sent, and window classes are not
// registered (any non-empty class name is accepted). Non-client insets (borders, caption) are 0
// unless a test sets them (win32test::SetWindowInsets), since there are no system metrics.
//
//   win32::HWND dlg = win32::CreateWindowExA(0, "Dialog", "Options", 0, 100, 50, 300, 200,
//                                            nullptr, nullptr, nullptr, nullptr);
//   win32::HWND ok = win32::CreateWindowExA(0, "Button", "OK", win32::WS_CHILD, 10, 160, 80, 24,
//                                           dlg, win32::MenuFromId(1), nullptr, nullptr);
//   win32::RECT r;
//   win32::GetWindowRect(ok, &r);                     // {110, 210, 190, 234}: screen coordinates
//   win32::HDWP batch = win32::BeginDeferWindowPos(1);
//   batch = win32::DeferWindowPos(batch, ok, nullptr, 20, 160, 80, 24, win32::SWP_NOZORDER);
//   win32::EndDeferWindowPos(batch);                  // the move happens here
//   win32::DestroyWindow(dlg);                        // and its children
//
// Coordinates: a top-level window's rectangle is in screen coordinates; a child's is relative
// to its parent's client area. Client coordinates start at the window's top-left corner plus its
// left and top insets. Right-to-left mirroring is not modelled. Every call is thread-safe.
#ifndef ORV_PLATFORM_WIN32_WINDOW_H
#define ORV_PLATFORM_WIN32_WINDOW_H

#include <orv/platform/win32_base.h>

namespace win32 {

struct HMENU__;
struct HDWP__;
struct HRGN__;
using HMENU = HMENU__*;
using HDWP = HDWP__*;
using HRGN = HRGN__*;

// Window styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_MAXIMIZE = 0x01000000,
  WS_CAPTION = 0x00C00000,
  WS_BORDER = 0x00800000,
  WS_DLGFRAME = 0x00400000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_GROUP = 0x00020000,
  WS_TABSTOP = 0x00010000,
};
// Extended styles.
enum : DWORD {
  WS_EX_DLGMODALFRAME = 0x00000001,
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_TRANSPARENT = 0x00000020,
  WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_WINDOWEDGE = 0x00000100,
  WS_EX_CLIENTEDGE = 0x00000200,
  WS_EX_CONTROLPARENT = 0x00010000,
  WS_EX_STATICEDGE = 0x00020000,
  WS_EX_APPWINDOW = 0x00040000,
};

// GetWindowLongA / SetWindowLongA indices.
enum : int { GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12 };

// GetWindow commands.
enum : UINT {
  GW_HWNDFIRST = 0,
  GW_HWNDLAST = 1,
  GW_HWNDNEXT = 2,
  GW_HWNDPREV = 3,
  GW_OWNER = 4,
  GW_CHILD = 5,
};

// RedrawWindow flags.
enum : UINT {
  RDW_INVALIDATE = 0x0001,
  RDW_INTERNALPAINT = 0x0002,
  RDW_ERASE = 0x0004,
  RDW_VALIDATE = 0x0008,
  RDW_NOINTERNALPAINT = 0x0010,
  RDW_NOERASE = 0x0020,
  RDW_NOCHILDREN = 0x0040,
  RDW_ALLCHILDREN = 0x0080,
  RDW_UPDATENOW = 0x0100,
  RDW_ERASENOW = 0x0200,
  RDW_FRAME = 0x0400,
  RDW_NOFRAME = 0x0800,
};

// SetWindowPos / DeferWindowPos flags.
enum : UINT {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
  SWP_NOCOPYBITS = 0x0100,
  SWP_NOOWNERZORDER = 0x0200,
  SWP_NOSENDCHANGING = 0x0400,
};

// Insert-after values of DeferWindowPos.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(uintptr_t{1});
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(~uintptr_t{0});
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(~uintptr_t{1});

// A child window's dialog id travels in the menu argument of CreateWindowExA.
inline HMENU MenuFromId(int id) { return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)); }

// Creates a window record. With WS_CHILD, parent is the parent (required: null fails with
// ERROR_TLW_WITH_WSCHILD) and menu carries the dialog id; the child goes to the bottom of its
// siblings' z-order, so that GW_CHILD / GW_HWNDNEXT walk the children in creation order, as in a
// dialog. Without WS_CHILD the window is top-level, parent is its owner (or null) and it goes to
// the top of the top-level z-order; a menu is not modelled (non-null fails with
// ERROR_CALL_NOT_IMPLEMENTED). x, y, width and height are used as given, negative sizes as 0;
// CW_USEDEFAULT is not modelled (ERROR_CALL_NOT_IMPLEMENTED). Fails with
// ERROR_CANNOT_FIND_WND_CLASS for a null, empty or integer (atom) class name and with
// ERROR_INVALID_WINDOW_HANDLE for a parent that is not a window. instance and param are
// ignored; no message is sent.
ORV_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                             int y, int width, int height, HWND parent, HMENU menu,
                             HINSTANCE instance, LPVOID param);
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Destroys the window, its children (recursively) and the top-level windows it owns; their
// handles become invalid. FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that is not a
// window.
ORV_API BOOL DestroyWindow(HWND hwnd);

// TRUE when the handle names a window.
ORV_API BOOL IsWindow(HWND hwnd);

// The parent of a child window, the owner of a top-level window (as Win32 answers), else null.
ORV_API HWND GetParent(HWND hwnd);

// The window in the given relation: GW_CHILD the topmost child, GW_HWNDNEXT / GW_HWNDPREV the
// sibling below / above, GW_HWNDFIRST / GW_HWNDLAST the topmost / bottom sibling, GW_OWNER the
// owner of a top-level window. Null when there is none (the last error is then unchanged), with
// ERROR_INVALID_WINDOW_HANDLE for a bad handle and ERROR_INVALID_PARAMETER for another command.
ORV_API HWND GetWindow(HWND hwnd, UINT command);

// The window rectangle in screen coordinates.
ORV_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The client rectangle: {0, 0, width - left and right insets, height - top and bottom insets},
// never negative.
ORV_API BOOL GetClientRect(HWND hwnd, RECT* rect);
// Converts a point between screen and client coordinates of the window.
ORV_API BOOL ScreenToClient(HWND hwnd, POINT* point);
ORV_API BOOL ClientToScreen(HWND hwnd, POINT* point);
// (All four: FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad handle, ERROR_INVALID_PARAMETER for
// a null pointer.)

// GWL_STYLE, GWL_EXSTYLE or GWL_ID of the window. 0 with ERROR_INVALID_INDEX for another index,
// 0 with ERROR_INVALID_WINDOW_HANDLE for a bad handle. A stored 0 also reads 0 without touching
// the last error, as on Win32: clear it first to tell the cases apart.
ORV_API LONG GetWindowLongA(HWND hwnd, int index);
// Stores the value and returns the previous one (failures as for GetWindowLongA). Styles are
// stored only: changing WS_CHILD does not re-parent the window.
ORV_API LONG SetWindowLongA(HWND hwnd, int index, LONG value);

// The length of the window text.
ORV_API int GetWindowTextLengthA(HWND hwnd);
// Copies at most maxCount - 1 characters of the text and a NUL; returns the count copied (0 for
// maxCount < 1, with nothing written).
ORV_API int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// Replaces the text (null: the empty text).
ORV_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// Copies at most maxCount - 1 characters of the class name and a NUL; returns the count copied
// (0 with ERROR_INSUFFICIENT_BUFFER for maxCount < 1).
ORV_API int GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
// (All four: 0 or FALSE with ERROR_INVALID_WINDOW_HANDLE for a bad handle.)

// The direct child with that dialog id; null with ERROR_CONTROL_ID_NOT_FOUND when there is
// none, with ERROR_INVALID_WINDOW_HANDLE for a bad handle.
ORV_API HWND GetDlgItem(HWND dialog, int id);
// The dialog id of a child window (0 for a top-level window).
ORV_API int GetDlgCtrlID(HWND hwnd);

// Records a redraw request in the window's redraw log (see win32test::RedrawLog): the flags and
// the area (the update rectangle in client coordinates, or the whole client rectangle when
// update is null). With RDW_ALLCHILDREN, every descendant records the flags and its whole
// client rectangle too. Nothing is painted. A null window (the desktop) or a region is not
// modelled: FALSE with ERROR_CALL_NOT_IMPLEMENTED.
ORV_API BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags);

// Starts a batch of window positions, applied together at EndDeferWindowPos. Null with
// ERROR_INVALID_PARAMETER for count < 0 (count is only a hint).
ORV_API HDWP BeginDeferWindowPos(int count);
// Adds a position to the batch and returns the batch's handle. insertAfter is HWND_TOP (null),
// HWND_BOTTOM or a sibling (ignored with SWP_NOZORDER). On failure the batch is destroyed and
// null returned, as on Win32: ERROR_INVALID_HANDLE for a handle that is not a live batch,
// ERROR_INVALID_WINDOW_HANDLE for a bad window or insert-after window, and
// ERROR_CALL_NOT_IMPLEMENTED for HWND_TOPMOST / HWND_NOTOPMOST.
ORV_API HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                            UINT flags);
// Applies the batch in the order the positions were added and destroys it: SWP_NOMOVE keeps the
// position, SWP_NOSIZE the size (a negative size is 0), SWP_NOZORDER the z-order; otherwise the
// window moves to the top (HWND_TOP), to the bottom, or just below the insert-after sibling.
// SWP_SHOWWINDOW / SWP_HIDEWINDOW set / clear WS_VISIBLE; the other flags change nothing here.
// Windows destroyed since they were added are skipped. FALSE with ERROR_INVALID_HANDLE for a
// handle that is not a live batch.
ORV_API BOOL EndDeferWindowPos(HDWP batch);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_WINDOW_H
