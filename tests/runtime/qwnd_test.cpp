/*
 * Checks QWnd, a wrapper around a window handle, and QDeferWindowPos against a small window tree.
 * The fixture builds the tree before each test and destroys it afterwards; its sizes and insets
 * determine the expected rectangles. Some tests look past the results at win32test counters and
 * logs: style writes made, redraws received, defer batches left open. The batch tests rely on
 * scope, because positions take effect when the QDeferWindowPos object is destroyed.
 */
#include <orv/runtime/qwnd.h>

#include <orv/platform/win32_window.h>
#include <orv/platform/win32test_window.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <string>
#include <vector>

namespace {

using orv::IPoint;
using orv::IUpsideRect;
using orv::QWnd;
using win32::HWND;

std::string Show(IUpsideRect const& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// The position is relative to the parent's client area. For a child window the menu argument
// carries the id, which is what GetDlgItemRect is later given to find it.
HWND Child(HWND parent, char const* cls, int id, int x, int y, int w, int h) {
  return win32::CreateWindowExA(0, cls, "", win32::WS_CHILD, x, y, w, h, parent,
                                win32::MenuFromId(id), nullptr, nullptr);
}

// A frame with a border and a caption holding two buttons and a framed list with one child.
class QWndTree : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = win32::CreateWindowExA(0, "OrvFrame", "Settings", win32::WS_CAPTION, 200, 100, 400, 300,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Insets go left, top, right, bottom. The client area is 400 - 3 - 3 = 394 wide and 300 - 22 -
    // 3 = 275 high.
    win32test::SetWindowInsets(frame, 3, 22, 3, 3);
    ok = Child(frame, "Button", 1, 20, 240, 90, 25);
    cancel = Child(frame, "Button", 2, 120, 240, 90, 25);
    list = Child(frame, "ListBox", 3, 10, 10, 300, 200);
    win32test::SetWindowInsets(list, 1, 1, 17, 1);  // a border and a vertical scroll bar
    // The list's client area is 300 - 1 - 17 = 282 by 200 - 1 - 1 = 198, so the header spans its
    // full width.
    header = Child(list, "Header", 4, 0, 0, 282, 20);
    ASSERT_NE(header, nullptr);
  }
  void TearDown() override { win32::DestroyWindow(frame); }

  HWND frame = nullptr, ok = nullptr, cancel = nullptr, list = nullptr, header = nullptr;
};

TEST_F(QWndTree, RectanglesAndSizes) {
  struct Row {
    char const* name;
    HWND hwnd;
    // Window rectangles are in screen coordinates, client rectangles start at (0, 0). The button
    // ok, at (20, 240) in the frame, lies at 203 + 20 = 223 and 122 + 240 = 362 on screen.
    IUpsideRect window;
    IUpsideRect client;
    IPoint nc;
  };
  // frame client origin: (203, 122); list client origin: (203 + 10 + 1, 122 + 10 + 1).
  Row const rows[] = {
      {"frame", frame, {200, 100, 600, 400}, {0, 0, 394, 275}, {6, 25}},
      {"ok", ok, {223, 362, 313, 387}, {0, 0, 90, 25}, {0, 0}},
      {"list", list, {213, 132, 513, 332}, {0, 0, 282, 198}, {18, 2}},
      {"header", header, {214, 133, 496, 153}, {0, 0, 282, 20}, {0, 0}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    QWnd w(row.hwnd);
    EXPECT_EQ(w.GetWindowRect(), row.window) << Show(w.GetWindowRect());
    EXPECT_EQ(w.GetClientRect(), row.client) << Show(w.GetClientRect());
    // GetSize is the client size and GetNCSize what the outer size has beyond it: the frame's 400
    // x 300 less 394 x 275 leaves 6 x 25.
    EXPECT_EQ(w.GetSize(), IPoint(row.client.right, row.client.bottom));
    EXPECT_EQ(w.GetNCSize(), row.nc);
  }
}

TEST_F(QWndTree, DialogItemRectangles) {
  struct Row {
    HWND parent;
    int id;
    IUpsideRect rect;  // in the parent's client coordinates
  };
  // An item's rectangle is its outer one, borders included, so the list gives 300 x 200 and not
  // its client size. An id that is no direct child yields the parent's whole client rectangle, not
  // an empty one.
  Row const rows[] = {
      {frame, 1, {20, 240, 110, 265}}, {frame, 2, {120, 240, 210, 265}},
      {frame, 3, {10, 10, 310, 210}},  {list, 4, {0, 0, 282, 20}},
      {frame, 4, {0, 0, 394, 275}},  // a grandchild is no item: the client rectangle
      {frame, 99, {0, 0, 394, 275}},   {header, 1, {0, 0, 282, 20}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.id);
    IUpsideRect r = QWnd(row.parent).GetDlgItemRect(row.id);
    EXPECT_EQ(r, row.rect) << Show(r);
  }
}

TEST_F(QWndTree, ChildWindowsInOrder) {
  orv::TAry<HWND> children;
  QWnd(frame).GetChildWindows(children);
  EXPECT_EQ(std::vector<HWND>(children.begin(), children.end()),
            (std::vector<HWND>{ok, cancel, list}));
  QWnd(list).GetChildWindows(children);  // emptied first
  EXPECT_EQ(std::vector<HWND>(children.begin(), children.end()), (std::vector<HWND>{header}));
  // A window without children leaves an empty array; borrowed storage is forgotten, not written.
  HWND borrowed[2] = {ok, ok};
  // The last argument marks the storage as not owned by the array. The list's child must go to
  // newly allocated storage, because borrowed lives on the test's stack.
  orv::TAry<HWND> view(borrowed, 2, false);
  QWnd(header).GetChildWindows(view);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(borrowed[0], ok);
  QWnd(list).GetChildWindows(view);
  ASSERT_EQ(view.count, 1);
  EXPECT_NE(view.data, borrowed);
  EXPECT_EQ(borrowed[0], ok);
}

TEST_F(QWndTree, StylesAreWrittenOnlyWhenTheyChange) {
  QWnd w(ok);
  struct Row {
    char const* name;
    void (QWnd::*change)(int) const;
    int bits;
    int index;
    win32::LONG expected;
    long long writes;  // SetWindowLongA calls the change makes
  };
  win32::LONG const child = static_cast<win32::LONG>(win32::WS_CHILD);
  // The rows run in order on one window, and each starts from the bits the previous row left. The
  // second row expects 0 writes because the first already set the tab stop, so reordering the rows
  // changes the expected counts.
  Row const rows[] = {
      {"add tab stop", &QWnd::AddStyle, win32::WS_TABSTOP, win32::GWL_STYLE,
       child | win32::WS_TABSTOP, 1},
      {"add it again", &QWnd::AddStyle, win32::WS_TABSTOP, win32::GWL_STYLE,
       child | win32::WS_TABSTOP, 0},
      {"remove a bit not set", &QWnd::RemoveStyle, win32::WS_BORDER, win32::GWL_STYLE,
       child | win32::WS_TABSTOP, 0},
      {"remove tab stop", &QWnd::RemoveStyle, win32::WS_TABSTOP, win32::GWL_STYLE, child, 1},
      {"add ex", &QWnd::AddStyleEx, win32::WS_EX_CLIENTEDGE | win32::WS_EX_STATICEDGE,
       win32::GWL_EXSTYLE, win32::WS_EX_CLIENTEDGE | win32::WS_EX_STATICEDGE, 1},
      {"remove one ex", &QWnd::RemoveStyleEx, win32::WS_EX_STATICEDGE, win32::GWL_EXSTYLE,
       win32::WS_EX_CLIENTEDGE, 1},
      {"remove ex again", &QWnd::RemoveStyleEx, win32::WS_EX_STATICEDGE, win32::GWL_EXSTYLE,
       win32::WS_EX_CLIENTEDGE, 0},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    long long before = win32test::WindowLongWrites(ok);
    (w.*row.change)(row.bits);
    EXPECT_EQ(win32::GetWindowLongA(ok, row.index), row.expected);
    EXPECT_EQ(win32test::WindowLongWrites(ok), before + row.writes);
  }
  // The style of the other windows is untouched.
  EXPECT_EQ(win32::GetWindowLongA(cancel, win32::GWL_STYLE), child);
}

TEST_F(QWndTree, TextAndClassName) {
  QWnd w(frame);
  EXPECT_EQ(std::string(w.GetText()), "Settings");
  w.SetText("Einstellungen und mehr");
  EXPECT_EQ(std::string(w.GetText()), "Einstellungen und mehr");
  w.SetText(orv::cstrptr());
  EXPECT_TRUE(w.GetText().IsEmpty());
  w.SetText(orv::cstring("again"));
  EXPECT_EQ(std::string(w.GetText()), "again");

  EXPECT_EQ(std::string(w.GetWindowClass()), "OrvFrame");
  EXPECT_TRUE(w.WindowClassEqual("orvframe"));
  EXPECT_TRUE(w.WindowClassEqual("ORVFRAME"));
  EXPECT_FALSE(w.WindowClassEqual("OrvFram"));
  EXPECT_FALSE(w.WindowClassEqual("OrvFrame2"));
  // A long class name (they may have 256 characters) is read whole, so it still compares.
  std::string longName(120, 'x');
  // The distinct ending comes after 120 equal characters, so a name cut to a shorter buffer would
  // lose it and no longer match.
  longName += "Tail";
  HWND tool = win32::CreateWindowExA(0, longName.c_str(), "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
  EXPECT_EQ(std::string(QWnd(tool).GetWindowClass()), longName);
  EXPECT_TRUE(QWnd(tool).WindowClassEqual(orv::strptr(longName.c_str())));
  win32::DestroyWindow(tool);
  // A handle that is no window gives empty answers.
  QWnd none(tool);
  EXPECT_TRUE(none.GetText().IsEmpty());
  EXPECT_TRUE(none.GetWindowClass().IsEmpty());
  EXPECT_EQ(none.GetWindowRect(), (IUpsideRect{0, 0, 0, 0}));
}

TEST_F(QWndTree, RedrawInvalidatesAndErasesEveryChild) {
  QWnd(frame).RedrawWindow();
  win32::UINT const flags = win32::RDW_INVALIDATE | win32::RDW_ERASE | win32::RDW_ALLCHILDREN;
  EXPECT_EQ(flags, 0x85u);
  // The header is a grandchild of the frame, so its entry shows that the redraw goes below the
  // direct children; from names the window the call was made on.
  for (HWND h : {frame, ok, cancel, list, header}) {
    std::vector<win32test::RedrawEntry> log = win32test::RedrawLog(h);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].flags, flags);
    EXPECT_EQ(log[0].from, frame);
  }
}

TEST_F(QWndTree, DeferredPositionsApplyWhenTheBatchEnds) {
  orv::test::ScopedLogCapture log;
  {
    orv::QDeferWindowPos batch(2);
    batch.SetWindowPos(ok, IUpsideRect{30, 230, 130, 260}, win32::SWP_NOZORDER);
    batch.SetWindowPos(cancel, IUpsideRect{140, 230, 240, 260}, win32::SWP_NOZORDER);
    EXPECT_NE(batch.hdwp, nullptr);
    // Both moves are just queued so far, so the button still reports its old place; the closing
    // brace ends the batch and applies them together.
    EXPECT_EQ(QWnd(frame).GetDlgItemRect(1), (IUpsideRect{20, 240, 110, 265}));
  }
  EXPECT_EQ(QWnd(frame).GetDlgItemRect(1), (IUpsideRect{30, 230, 130, 260}));
  EXPECT_EQ(QWnd(frame).GetDlgItemRect(2), (IUpsideRect{140, 230, 240, 260}));
  EXPECT_TRUE(log.Entries().empty());
  // No insert-after window: without SWP_NOZORDER the window goes to the top.
  {
    orv::QDeferWindowPos batch;
    // The list was created last and so sits at the bottom of the child order, and its rectangle
    // stays as it was. Becoming the first child can thus come just from the z-order change.
    batch.SetWindowPos(list, IUpsideRect{10, 10, 310, 210}, 0);
  }
  EXPECT_EQ(win32::GetWindow(frame, win32::GW_CHILD), list);
}

TEST_F(QWndTree, FailedPositionIsLoggedAndEndsTheBatch) {
  orv::test::ScopedLogCapture log;
  HWND gone = Child(frame, "Static", 9, 0, 0, 5, 5);
  win32::DestroyWindow(gone);
  {
    orv::QDeferWindowPos batch(3);
    batch.SetWindowPos(ok, IUpsideRect{1, 1, 2, 2}, win32::SWP_NOZORDER);
    batch.SetWindowPos(gone, IUpsideRect{1, 1, 2, 2}, win32::SWP_NOZORDER);
    EXPECT_EQ(batch.hdwp, nullptr);
    // The batch is gone, so a later position has nothing to join and is logged too.
    batch.SetWindowPos(cancel, IUpsideRect{1, 1, 2, 2}, win32::SWP_NOZORDER);
  }
  // Two entries for three positions: the first was queued without error, and the destructor adds
  // no line of its own when hdwp is null.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"The window handle is not valid.\r\n",
                                                     "The handle is not valid.\r\n"}));
  // Nothing of the failed batch was applied.
  EXPECT_EQ(QWnd(frame).GetDlgItemRect(1), (IUpsideRect{20, 240, 110, 265}));
  EXPECT_EQ(win32test::LiveDeferBatches(), 0);
}

}  // namespace
