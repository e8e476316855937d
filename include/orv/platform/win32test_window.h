// Test-only hooks into the window table: non-client insets, style-write counts, redraw logs and
// live counts. Not for production code.
//
//   win32test::SetWindowInsets(frame, 4, 23, 4, 4);     // borders and a caption
//   win32::RedrawWindow(frame, nullptr, nullptr, win32::RDW_INVALIDATE | win32::RDW_ALLCHILDREN);
//   std::vector<win32test::RedrawEntry> log = win32test::RedrawLog(child);   // one entry
#ifndef ORV_PLATFORM_WIN32TEST_WINDOW_H
#define ORV_PLATFORM_WIN32TEST_WINDOW_H

#include <orv/config.h>
#include <orv/platform/win32_window.h>

#include <vector>

namespace win32test {

// One recorded RedrawWindow: the window the call named (this window, or an ancestor that
// passed RDW_ALLCHILDREN), its flags and the area in this window's client coordinates.
struct RedrawEntry {
  win32::HWND from;
  win32::UINT flags;
  win32::RECT area;
};

// Sets the non-client insets (left, top, right, bottom; negative values count as 0): the client
// area shrinks by them, the window rectangle stays. False for a bad handle.
ORV_API bool SetWindowInsets(win32::HWND hwnd, int left, int top, int right, int bottom);

// How many SetWindowLongA calls have stored into the window (any index); -1 for a bad handle.
ORV_API long long WindowLongWrites(win32::HWND hwnd);

// The window's redraw log, oldest first (empty for a bad handle), and a way to empty it.
ORV_API std::vector<RedrawEntry> RedrawLog(win32::HWND hwnd);
ORV_API void ClearRedrawLog(win32::HWND hwnd);

// Windows and deferred-position batches alive now.
ORV_API int LiveWindows();
ORV_API int LiveDeferBatches();

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32TEST_WINDOW_H
