// The in-process window table: window records, their geometry, z-order and deferred positions.
#include <orv/platform/win32_window.h>
#include <orv/platform/win32test_window.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace win32 {
namespace {

// Keeps an in-memory model of windows that draws nothing: calls change records in one Table, and
// redraw requests are only logged. Each public function takes the table lock once and then works
// through helpers that expect it to be held; the lock is not recursive, so helpers must not call
// public functions. A window sits in exactly one z-order list, its parent's children or the
// top-level list, and the handles in these lists always name live windows. Deferred moves collect
// in a batch and take effect together in EndDeferWindowPos. The win32test functions set insets and
// read back the logs and counts.
struct Window {
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG id = 0;
  HWND parent = nullptr;       // child windows
  HWND owner = nullptr;        // top-level windows
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};                 // relative to the parent's client area; screen for top-level
  RECT insets{};
  std::vector<win32test::RedrawEntry> redraws;
  long long longWrites = 0;
};

// One stored DeferWindowPos call. Its handles are looked up again when the batch is applied, since
// windows may be destroyed in between.
struct Pending {
  HWND hwnd;
  HWND insertAfter;
  int x, y, cx, cy;
  UINT flags;
};

// Handles are serial numbers, never reused, so a stale handle fails instead of reaching
// another window.
struct Table {
  std::mutex lock;
  // The unique_ptr keeps a Window at the same address when the map grows, so a pointer from Find
  // stays valid until that window is erased.
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // z-order, topmost first
  std::unordered_map<uintptr_t, std::vector<Pending>> batches;
  uintptr_t nextHandle = 0x20000;
};

Table& GetTable() {
  static Table table;
  return table;
}

// Windows and batches draw from the same counter, so a batch handle never equals a window handle.
// The first handle is 0x20000, the next 0x20002, clear of the small special values HWND_TOP and
// HWND_BOTTOM.
uintptr_t NewHandle(Table& t) {
  uintptr_t h = t.nextHandle;
  t.nextHandle += 2;
  return h;
}

Window* Find(Table& t, HWND h) {
  auto it = t.windows.find(reinterpret_cast<uintptr_t>(h));
  return it == t.windows.end() ? nullptr : it->second.get();
}

// Find, setting ERROR_INVALID_WINDOW_HANDLE when the handle names no window.
Window* FindOrFail(Table& t, HWND h) {
  Window* w = Find(t, h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The list that holds the window in its z-order: its parent's children or the top-level list.
std::vector<HWND>& Siblings(Table& t, Window const& w) {
  // The parent is used without a null test, which holds because DestroyLocked removes children
  // before their parent.
  if (w.parent) return Find(t, w.parent)->children;
  return t.topLevel;
}

LONG Width(RECT const& r) { return r.right - r.left; }
LONG Height(RECT const& r) { return r.bottom - r.top; }

// The screen position of the window's client origin.
POINT ClientOrigin(Table& t, Window const& w);

// Calls ClientOrigin for the parent, which calls back here, and so climbs to the top-level window.
// With a top-level parent at (100,100) and insets of 8 left and 30 top, the client origin is
// (108,130), so a child rect of (10,10)-(60,40) becomes (118,140)-(168,170) on screen.
RECT ScreenRect(Table& t, Window const& w) {
  RECT r = w.rect;
  if (w.parent) {
    POINT o = ClientOrigin(t, *Find(t, w.parent));
    r.left += o.x;
    r.right += o.x;
    r.top += o.y;
    r.bottom += o.y;
  }
  return r;
}

POINT ClientOrigin(Table& t, Window const& w) {
  RECT r = ScreenRect(t, w);
  return POINT{r.left + w.insets.left, r.top + w.insets.top};
}

// The client area starts at (0,0) and is what the insets leave: a width of 200 with 8 on each side
// gives 184. Insets larger than the window give 0, not a negative size.
RECT ClientRect(Window const& w) {
  LONG cx = Width(w.rect) - w.insets.left - w.insets.right;
  LONG cy = Height(w.rect) - w.insets.top - w.insets.bottom;
  return RECT{0, 0, cx > 0 ? cx : 0, cy > 0 ? cy : 0};
}

void Unlink(std::vector<HWND>& list, HWND h) {
  list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

// Destroys the window with its children and the windows it owns, depth first. The window itself
// goes last, because unlinking a child needs its parent's record.
void DestroyLocked(Table& t, HWND h) {
  Window* w = Find(t, h);
  if (!w) return;
  // A copy, because each destroyed child removes itself from w->children during the loop below.
  std::vector<HWND> doomed = w->children;
  // Owned windows are collected first and destroyed later, since erasing from the map inside this
  // loop would invalidate its iterator.
  for (auto const& entry : t.windows) {
    if (entry.second->owner == h) doomed.push_back(reinterpret_cast<HWND>(entry.first));
  }
  for (HWND d : doomed) DestroyLocked(t, d);
  w = Find(t, h);
  if (!w) return;
  Unlink(Siblings(t, *w), h);
  t.windows.erase(reinterpret_cast<uintptr_t>(h));
}

// Logs the request on this window and, with allChildren, on every descendant. Descendants keep the
// same source window and flags but log their own whole client area, because the given area is in
// the first window's coordinates.
void RecordRedraw(Table& t, Window& w, HWND from, UINT flags, RECT const& area, bool allChildren) {
  w.redraws.push_back(win32test::RedrawEntry{from, flags, area});
  if (!allChildren) return;
  for (HWND c : w.children) {
    Window* cw = Find(t, c);
    RecordRedraw(t, *cw, from, flags, ClientRect(*cw), true);
  }
}

// maxCount includes the terminating null: "Button" with maxCount 4 gives "But" and a count of 3.
// Below 1 there is no room even for the null, so nothing is written and the result is false.
bool CopyOut(std::string const& s, LPSTR out, int maxCount, int* copied) {
  if (maxCount < 1) return false;
  size_t n = std::min(s.size(), static_cast<size_t>(maxCount) - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  *copied = static_cast<int>(n);
  return true;
}

void ApplyPosition(Table& t, Pending const& p) {
  Window* w = Find(t, p.hwnd);
  // The window may have been destroyed after it was added to the batch; its entry is then skipped
  // and the others still apply.
  if (!w) return;
  if (!(p.flags & SWP_NOMOVE)) {
    // A move keeps the size, and the size step below starts from the new corner. A rect
    // (0,0)-(50,20) moved to (10,10) becomes (10,10)-(60,30), and a size of 80 by 40 then makes it
    // (10,10)-(90,50).
    LONG cx = Width(w->rect), cy = Height(w->rect);
    w->rect = RECT{p.x, p.y, p.x + cx, p.y + cy};
  }
  if (!(p.flags & SWP_NOSIZE)) {
    w->rect.right = w->rect.left + std::max(p.cx, 0);
    w->rect.bottom = w->rect.top + std::max(p.cy, 0);
  }
  // A window can't be placed after itself: once unlinked it would no longer be found in the list.
  if (!(p.flags & SWP_NOZORDER) && p.insertAfter != p.hwnd) {
    std::vector<HWND>& list = Siblings(t, *w);
    auto after = std::find(list.begin(), list.end(), p.insertAfter);
    // True when insertAfter names a window and not one of the two special positions.
    bool sibling = p.insertAfter != HWND_TOP && p.insertAfter != HWND_BOTTOM;
    // An insert-after window that is no longer a sibling leaves the order alone.
    if (!sibling || after != list.end()) {
      Unlink(list, p.hwnd);
      if (p.insertAfter == HWND_TOP) {
        list.insert(list.begin(), p.hwnd);
      } else if (p.insertAfter == HWND_BOTTOM) {
        list.push_back(p.hwnd);
      } else {
        // Searched again because Unlink invalidates the earlier iterator. In the order A, B, C,
        // moving A after C first leaves B, C and then gives B, C, A.
        list.insert(std::find(list.begin(), list.end(), p.insertAfter) + 1, p.hwnd);
      }
    }
  }
  if (p.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  // Hiding is applied last, so it wins when both flags are set.
  if (p.flags & SWP_HIDEWINDOW) w->style &= ~DWORD{WS_VISIBLE};
}

}  // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
  // A value with no bits above the low 16 is a class atom, not a string pointer. This test must
  // come before className[0] is read.
  if (className == nullptr || (reinterpret_cast<uintptr_t>(className) >> 16) == 0 ||
      className[0] == '\0') {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (x == CW_USEDEFAULT || y == CW_USEDEFAULT || width == CW_USEDEFAULT ||
      height == CW_USEDEFAULT) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && parent == nullptr) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  // For a child window the menu argument carries the control id, so only a top-level window is
  // refused for passing one.
  if (!child && menu != nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (parent != nullptr && !FindOrFail(t, parent)) return nullptr;
  auto w = std::make_unique<Window>();
  w->className = className;
  w->text = windowName ? windowName : "";
  w->style = style;
  w->exStyle = exStyle;
  // Negative sizes become 0, so right and bottom never lie before left and top.
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  HWND h = reinterpret_cast<HWND>(NewHandle(t));
  if (child) {
    w->parent = parent;
    w->id = static_cast<LONG>(reinterpret_cast<uintptr_t>(menu));
    // A new child goes to the bottom of its siblings' z-order, while a new top-level window goes
    // to the top of its list.
    Find(t, parent)->children.push_back(h);
  } else {
    w->owner = parent;
    t.topLevel.insert(t.topLevel.begin(), h);
  }
  t.windows.emplace(reinterpret_cast<uintptr_t>(h), std::move(w));
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (!FindOrFail(t, hwnd)) return 0;
  DestroyLocked(t, hwnd);
  return 1;
}

BOOL IsWindow(HWND hwnd) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return Find(t, hwnd) ? 1 : 0;
}

HWND GetParent(HWND hwnd) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return nullptr;
  // A top-level window reports its owner here, or null if it has none.
  return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT command) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return nullptr;
  if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (command == GW_OWNER) return w->owner;
  // The list holds at least hwnd itself, so front and back are valid and the search succeeds. At
  // either end, next and previous return null without setting an error.
  std::vector<HWND>& list = Siblings(t, *w);
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (command) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == list.begin() ? nullptr : *(it - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

namespace {

// Runs fill(table, window, *out) under the table lock: FALSE with ERROR_INVALID_WINDOW_HANDLE for
// a bad handle and ERROR_INVALID_PARAMETER for a null out, else TRUE.
template <class Out, class Fill>
BOOL WithWindow(HWND hwnd, Out* out, Fill fill) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  fill(t, *w, *out);
  return 1;
}

}  // namespace

// Gives screen coordinates, while GetClientRect gives a rect that starts at (0,0).
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  return WithWindow(hwnd, rect, [](Table& t, Window& w, RECT& r) { r = ScreenRect(t, w); });
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  return WithWindow(hwnd, rect, [](Table&, Window& w, RECT& r) { r = ClientRect(w); });
}

// The exact inverse of ClientToScreen: both use the same client origin, one subtracting it and the
// other adding it.
BOOL ScreenToClient(HWND hwnd, POINT* point) {
  return WithWindow(hwnd, point, [](Table& t, Window& w, POINT& p) {
    POINT o = ClientOrigin(t, w);
    p.x -= o.x;
    p.y -= o.y;
  });
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  return WithWindow(hwnd, point, [](Table& t, Window& w, POINT& p) {
    POINT o = ClientOrigin(t, w);
    p.x += o.x;
    p.y += o.y;
  });
}

namespace {

// The stored field behind a GetWindowLongA index, or null with ERROR_INVALID_INDEX.
// (Signed and unsigned forms of one type may alias, so the styles are read through LONG.)
LONG* LongField(Window& w, int index) {
  switch (index) {
    case GWL_STYLE:
      return reinterpret_cast<LONG*>(&w.style);
    case GWL_EXSTYLE:
      return reinterpret_cast<LONG*>(&w.exStyle);
    case GWL_ID:
      return &w.id;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return nullptr;
  }
}

}  // namespace

LONG GetWindowLongA(HWND hwnd, int index) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  LONG* field = LongField(*w, index);
  return field ? *field : 0;
}

// Only the stored value changes. Altering WS_CHILD through GWL_STYLE does not move the window
// between lists, as the links are made at creation. A result of 0 can be the old value or a
// failure.
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  LONG* field = LongField(*w, index);
  if (!field) return 0;
  LONG old = *field;
  *field = value;
  // Counts successful writes only; a bad handle or index returns earlier.
  ++w->longWrites;
  return old;
}

int GetWindowTextLengthA(HWND hwnd) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  return w ? static_cast<int>(w->text.size()) : 0;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  int n = 0;
  if (!w || !text || !CopyOut(w->text, text, maxCount, &n)) return 0;
  // Returns the characters copied, without the null. An empty text also gives 0, the same as a
  // failure.
  return n;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  w->text = text ? text : "";
  return 1;
}

int GetClassNameA(HWND hwnd, LPSTR className, int maxCount) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  int n = 0;
  if (!className || !CopyOut(w->className, className, maxCount, &n)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return n;
}

HWND GetDlgItem(HWND dialog, int id) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, dialog);
  if (!w) return nullptr;
  // Looks at direct children only, from the top of the z-order, so the topmost one wins when ids
  // repeat.
  for (HWND c : w->children) {
    if (Find(t, c)->id == id) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  // A top-level window gives 0 even if an id was stored in it through GWL_ID.
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

BOOL RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags) {
  if (hwnd == nullptr || region != nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  Window* w = FindOrFail(t, hwnd);
  if (!w) return 0;
  // Without an update rect the whole client area is logged.
  RecordRedraw(t, *w, hwnd, flags, update ? *update : ClientRect(*w),
               (flags & RDW_ALLCHILDREN) != 0);
  return 1;
}

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t h = NewHandle(t);
  // The count only reserves space; a batch can take more entries than announced.
  t.batches[h].reserve(static_cast<size_t>(count));
  return reinterpret_cast<HDWP>(h);
}

// Checks and stores one position; no window changes yet. On success it returns the same batch
// handle.
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                    UINT flags) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.batches.find(reinterpret_cast<uintptr_t>(batch));
  if (it == t.batches.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  bool const zorder = !(flags & SWP_NOZORDER);
  // insertAfter is checked only when the z-order is to change. A live window that is not a sibling
  // passes here, and ApplyPosition then leaves the order alone.
  if (!Find(t, hwnd)) {
    error = ERROR_INVALID_WINDOW_HANDLE;
  } else if (zorder && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
    error = ERROR_CALL_NOT_IMPLEMENTED;
  } else if (zorder && insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM &&
             !Find(t, insertAfter)) {
    error = ERROR_INVALID_WINDOW_HANDLE;
  }
  if (error != ERROR_SUCCESS) {
    // A rejected entry discards the whole batch with the entries already stored, so its handle is
    // dead and a later EndDeferWindowPos fails with ERROR_INVALID_HANDLE.
    t.batches.erase(it);
    SetLastError(error);
    return nullptr;
  }
  it->second.push_back(Pending{hwnd, insertAfter, x, y, cx, cy, flags});
  return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
  Table& t = GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.batches.find(reinterpret_cast<uintptr_t>(batch));
  if (it == t.batches.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The entries are moved out before the erase, which destroys the stored vector.
  std::vector<Pending> pending = std::move(it->second);
  t.batches.erase(it);
  // Entries apply in the order they were added, each seeing the effect of those before it. The
  // lock is held throughout, so other threads never see a half-applied layout.
  for (Pending const& p : pending) ApplyPosition(t, p);
  return 1;
}

}  // namespace win32

namespace win32test {

// Changing the insets moves the client origin, so children shift on screen while their stored
// rects stay the same. Negative values count as 0.
bool SetWindowInsets(win32::HWND hwnd, int left, int top, int right, int bottom) {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  win32::Window* w = win32::Find(t, hwnd);
  if (!w) return false;
  w->insets =
      win32::RECT{std::max(left, 0), std::max(top, 0), std::max(right, 0), std::max(bottom, 0)};
  return true;
}

// Gives -1 for an unknown window, to tell it from one with no writes. Like the other test
// functions it uses Find, which leaves the last error alone.
long long WindowLongWrites(win32::HWND hwnd) {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  win32::Window* w = win32::Find(t, hwnd);
  return w ? w->longWrites : -1;
}

// Returns a copy, so the caller can read it without the lock while new entries are logged.
std::vector<RedrawEntry> RedrawLog(win32::HWND hwnd) {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  win32::Window* w = win32::Find(t, hwnd);
  return w ? w->redraws : std::vector<RedrawEntry>();
}

void ClearRedrawLog(win32::HWND hwnd) {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (win32::Window* w = win32::Find(t, hwnd)) w->redraws.clear();
}

// Child windows count as well as top-level ones.
int LiveWindows() {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return static_cast<int>(t.windows.size());
}

// A batch leaves this count when it is ended or when DeferWindowPos rejects an entry.
int LiveDeferBatches() {
  auto& t = win32::GetTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return static_cast<int>(t.batches.size());
}

}  // namespace win32test
