// Window wrappers: QWnd (rectangles, sizes, text, children, styles and class of a window in the
// library's types) and QDeferWindowPos (a batch of window positions, failures logged).
//
// They hold a handle each, own nothing and are used on the thread that owns the windows. On
// Linux the windows are those of the platform layer's window table (state only, never shown;
// see <orv/platform/win32_window.h>).
//
//   orv::QWnd dlg(hwnd);
//   orv::IUpsideRect client = dlg.GetClientRect();       // {0, 0, width, height}
//   orv::IUpsideRect okRect = dlg.GetDlgItemRect(1);     // in dlg's client coordinates
//   dlg.AddStyle(win32::WS_CLIPCHILDREN);
//   {
//     orv::QDeferWindowPos batch(2);
//     batch.SetWindowPos(okHwnd, orv::IUpsideRect{10, 10, 90, 34}, win32::SWP_NOZORDER);
//   }                                                    // both moves happen here
#ifndef ORV_RUNTIME_QWND_H
#define ORV_RUNTIME_QWND_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/vector.h>
#include <orv/platform/win32_window.h>

namespace orv {

// A one-word view of a NUL-terminated string (a null pointer reads as the empty string).
class cstrptr {
 public:
  cstrptr(char const* s = nullptr) noexcept : m_chars(s) {}      // NOLINT: implicit by design
  cstrptr(cstring const& s) noexcept : m_chars(s.GetChars()) {}  // NOLINT: implicit by design
  char const* GetChars() const noexcept { return m_chars ? m_chars : ""; }
  operator char const*() const noexcept { return GetChars(); }  // NOLINT: implicit by design

 private:
  char const* m_chars;
};

// A window handle with queries in the library's types. Nothing here throws except on memory
// exhaustion (MemErrorX); a call on a handle that is not a window gives empty rectangles, sizes
// and texts and changes nothing.
class ORV_API QWnd {
 public:
  QWnd(win32::HWND h = nullptr) noexcept : hwnd(h) {}  // NOLINT: implicit by design

  // The client rectangle {0, 0, width, height}.
  IUpsideRect GetClientRect() const;
  // Width and height of the client rectangle.
  IPoint GetSize() const;
  // The window rectangle in screen coordinates.
  IUpsideRect GetWindowRect() const;
  // Window rectangle size minus client rectangle size, per axis (borders, caption).
  IPoint GetNCSize() const;

  // The window text.
  cstring GetText() const;
  // Replaces the window text.
  void SetText(cstrptr text) const;

  // Empties out (borrowed storage is forgotten) and appends the direct children, topmost first
  // (GW_CHILD, then GW_HWNDNEXT).
  void GetChildWindows(TAry<win32::HWND>& out) const;

  // OR the bits into, or clear them from, the style (GWL_STYLE) or extended style
  // (GWL_EXSTYLE); the window is written only when the value changes.
  void AddStyle(int bits) const;
  void RemoveStyle(int bits) const;
  void AddStyleEx(int bits) const;
  void RemoveStyleEx(int bits) const;

  // The window rectangle of the child with that dialog id, in this window's client coordinates
  // (both corners converted from the screen); the client rectangle when there is no such item.
  IUpsideRect GetDlgItemRect(int id) const;

  // The window's class name (whole: class names have at most 256 characters).
  cstring GetWindowClass() const;
  // True when the class name equals the text, ignoring ASCII case.
  bool WindowClassEqual(strptr const& name) const;

  // Invalidates and erases the whole window and all its children (RDW_INVALIDATE | RDW_ERASE |
  // RDW_ALLCHILDREN).
  void RedrawWindow() const;

  win32::HWND hwnd;

 private:
  void ChangeLong(int index, int bits, bool add) const;
};

// A batch of window positions applied together: the constructor begins it, the destructor
// applies it (EndDeferWindowPos) when one is held. Not copyable.
class ORV_API QDeferWindowPos {
 public:
  // Begins a batch with room for about count positions.
  explicit QDeferWindowPos(int count = 4);
  ~QDeferWindowPos();
  QDeferWindowPos(QDeferWindowPos const&) = delete;
  QDeferWindowPos& operator=(QDeferWindowPos const&) = delete;

  // Adds a position: the rectangle's left and top, its width and height, and the SWP_ flags,
  // with no insert-after window (HWND_TOP). The handle returned replaces the held one. When it
  // is null (the platform destroys a batch whose position fails, so every later position is
  // dropped too), the text of the error (errstr) + "\r\n" goes to the log when logging is on.
  void SetWindowPos(win32::HWND hwnd, IUpsideRect const& rect, int flags);

  win32::HDWP hdwp;
};

}  // namespace orv

#endif  // ORV_RUNTIME_QWND_H
