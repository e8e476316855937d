// Window wrappers over the platform's window calls.
#include <orv/runtime/qwnd.h>

#include <orv/core/errorx.h>

namespace orv {
namespace {

IUpsideRect ToRect(win32::RECT const& r) { return IUpsideRect{r.left, r.top, r.right, r.bottom}; }

// Class names have at most 256 characters; the buffer takes the longest whole.
constexpr int kClassNameBuffer = 257;

}  // namespace

IUpsideRect QWnd::GetClientRect() const {
  win32::RECT r{};
  win32::GetClientRect(hwnd, &r);
  return ToRect(r);
}

// The width and height come from edge differences, so a client rectangle of 0, 0, 800, 600 gives
// (800, 600).
IPoint QWnd::GetSize() const {
  IUpsideRect r = GetClientRect();
  return IPoint(r.right - r.left, r.bottom - r.top);
}

IUpsideRect QWnd::GetWindowRect() const {
  win32::RECT r{};
  win32::GetWindowRect(hwnd, &r);
  return ToRect(r);
}

// What the frame, caption and scroll bars take from the window: a window 816 by 639 around a
// client area of 800 by 600 gives (16, 39).
IPoint QWnd::GetNCSize() const {
  IUpsideRect w = GetWindowRect();
  IPoint client = GetSize();
  return IPoint(w.right - w.left - client.x, w.bottom - w.top - client.y);
}

cstring QWnd::GetText() const {
  int n = win32::GetWindowTextLengthA(hwnd);
  if (n <= 0) return cstring();
  cstring text;
  char* buf = text.GetBuffer(n);
  // The size passed counts the terminating NUL, hence n + 1 for n characters.
  int got = win32::GetWindowTextA(hwnd, buf, n + 1);
  // The text may have changed since its length was asked for, and the reported length may exceed
  // the real one, so the string is cut to what was copied and never beyond n.
  text.ReleaseBuffer(got < 0 ? 0 : (got > n ? n : got));
  return text;
}

void QWnd::SetText(cstrptr text) const { win32::SetWindowTextA(hwnd, text.GetChars()); }

void QWnd::GetChildWindows(TAry<win32::HWND>& out) const {
  out.Flush();
  // Only direct children are visited, from the top of the Z order down; grandchildren are not
  // listed.
  for (win32::HWND c = win32::GetWindow(hwnd, win32::GW_CHILD); c != nullptr;
       c = win32::GetWindow(c, win32::GW_HWNDNEXT)) {
    out.Add(c);
  }
}

// Changes just the given bits and leaves the others as they were: with old 6 and bits 3, adding
// gives 7 and removing gives 4. When nothing would change, the write is skipped, and with it the
// style-change messages it would send to the window.
void QWnd::ChangeLong(int index, int bits, bool add) const {
  win32::LONG old = win32::GetWindowLongA(hwnd, index);
  win32::LONG now = add ? (old | bits) : (old & ~bits);
  if (now != old) win32::SetWindowLongA(hwnd, index, now);
}

void QWnd::AddStyle(int bits) const { ChangeLong(win32::GWL_STYLE, bits, true); }
void QWnd::RemoveStyle(int bits) const { ChangeLong(win32::GWL_STYLE, bits, false); }
void QWnd::AddStyleEx(int bits) const { ChangeLong(win32::GWL_EXSTYLE, bits, true); }
void QWnd::RemoveStyleEx(int bits) const { ChangeLong(win32::GWL_EXSTYLE, bits, false); }

IUpsideRect QWnd::GetDlgItemRect(int id) const {
  win32::HWND item = win32::GetDlgItem(hwnd, id);
  // A missing control yields the whole client rectangle, so callers cannot tell the two cases
  // apart by the result.
  if (item == nullptr) return GetClientRect();
  win32::RECT r{};
  win32::GetWindowRect(item, &r);
  // The window rectangle is in screen coordinates; both corners are converted so that the result
  // is relative to this window's client area.
  win32::POINT a{r.left, r.top}, b{r.right, r.bottom};
  win32::ScreenToClient(hwnd, &a);
  win32::ScreenToClient(hwnd, &b);
  return IUpsideRect{a.x, a.y, b.x, b.y};
}

cstring QWnd::GetWindowClass() const {
  char buf[kClassNameBuffer];
  int n = win32::GetClassNameA(hwnd, buf, kClassNameBuffer);
  return cstring(buf, n > 0 ? n : 0);
}

bool QWnd::WindowClassEqual(strptr const& name) const {
  cstring cls = GetWindowClass();
  return strptr(cls).CompareNoCase(name) == 0;
}

// Without RDW_UPDATENOW nothing is painted here; the invalidated areas are painted when their
// paint messages are handled.
void QWnd::RedrawWindow() const {
  win32::RedrawWindow(hwnd, nullptr, nullptr,
                      win32::RDW_INVALIDATE | win32::RDW_ERASE | win32::RDW_ALLCHILDREN);
}

QDeferWindowPos::QDeferWindowPos(int count) : hdwp(win32::BeginDeferWindowPos(count)) {}

// The collected moves take effect here, together, so the object's scope decides when the windows
// move.
QDeferWindowPos::~QDeferWindowPos() {
  if (hdwp != nullptr) win32::EndDeferWindowPos(hdwp);
}

void QDeferWindowPos::SetWindowPos(win32::HWND hwnd, IUpsideRect const& rect, int flags) {
  // The call may return a different handle from the one passed in, so the result must replace the
  // stored one. HWND_TOP also raises the window unless the flags include SWP_NOZORDER.
  hdwp = win32::DeferWindowPos(hdwp, hwnd, win32::HWND_TOP, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top,
                               static_cast<win32::UINT>(flags));
  if (hdwp == nullptr && LogEnabledQ()) {
    cstring& entry = lock_log();
    entry << errstr() << "\r\n";
    unlock_log(entry);
  }
}

}  // namespace orv
