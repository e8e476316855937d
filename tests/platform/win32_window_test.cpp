/*
 * Checks an in-memory window tree: geometry, sibling order, styles, text, redraw requests, batched
 * moves and destruction. The fixture builds one frame with nested controls, and the tests work out
 * expected screen rectangles by adding each parent's client origin to a child's position. Extra
 * win32test calls set border sizes and expose counters and logs that the Win32 interface does not
 * offer. Live-window counts taken before and after show whether a test left windows behind.
 */
#include <orv/platform/win32_window.h>
#include <orv/platform/win32test_window.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using win32::HWND;
using win32::RECT;

// Found only by code in this namespace, not from inside gtest's templates. That is why rectangles
// are compared with EXPECT_TRUE and printed through Show.
bool operator==(RECT const& a, RECT const& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Renders left, top, right, bottom, in the order the expected values are written.
std::string Show(RECT const& r) {
  return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

// Creates a visible control at a position relative to the parent's client area. The class name
// doubles as the text, and the id travels in the menu argument, as Win32 does for child windows. A
// failure comes back as null for the caller to check.
HWND Child(HWND parent, char const* cls, int id, int x, int y, int w, int h) {
  return win32::CreateWindowExA(0, cls, cls, win32::WS_CHILD | win32::WS_VISIBLE, x, y, w, h,
                                parent, win32::MenuFromId(id), nullptr, nullptr);
}

// A small dialog: a frame with borders and a caption, three controls, and a panel with an inner
// border holding one control of its own.
class WindowTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the first window exists, so TearDown can demand the same number again.
    live = win32test::LiveWindows();
    frame = win32::CreateWindowExA(win32::WS_EX_APPWINDOW, "Dialog", "Options",
                                   win32::WS_CAPTION | win32::WS_SYSMENU, 100, 50, 300, 200,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Borders of 4 and a top of 23 leave a client area of 300 - 8 = 292 by 200 - 27 = 173, with
    // its origin at (104, 73).
    ASSERT_TRUE(win32test::SetWindowInsets(frame, 4, 23, 4, 4));
    ok = Child(frame, "Button", 1, 10, 140, 80, 24);
    cancel = Child(frame, "Button", 2, 100, 140, 80, 24);
    panel = Child(frame, "Panel", 10, 10, 10, 200, 100);
    // Set before edit is created, and shifts the origin of edit's coordinates by 2 in each
    // direction.
    ASSERT_TRUE(win32test::SetWindowInsets(panel, 2, 2, 2, 2));
    edit = Child(panel, "Edit", 11, 5, 5, 100, 20);
    ASSERT_NE(edit, nullptr);
  }
  void TearDown() override {
    // Some tests destroy the frame themselves, and a failed SetUp may never have created it.
    // Destroying it takes the remaining tree along.
    if (win32::IsWindow(frame)) win32::DestroyWindow(frame);
    EXPECT_EQ(win32test::LiveWindows(), live);
  }

  // Walks from the topmost child down through the next siblings, so the result is the Z-order. It
  // holds direct children only and is empty when there are none.
  std::vector<HWND> Children(HWND h) {
    std::vector<HWND> out;
    for (HWND c = win32::GetWindow(h, win32::GW_CHILD); c;
         c = win32::GetWindow(c, win32::GW_HWNDNEXT))
      out.push_back(c);
    return out;
  }

  int live = 0;
  // Only the frame needs destroying; the other handles belong to its tree and go stale with it.
  HWND frame = nullptr, ok = nullptr, cancel = nullptr, panel = nullptr, edit = nullptr;
};

TEST_F(WindowTree, WindowAndClientRectangles) {
  // Window rectangles follow from the parent's client origin. ok sits at (10, 140) in the frame:
  // 104 + 10 = 114 and 73 + 140 = 213, then 80 wide and 24 high gives 194 and 237. edit adds 5 to
  // the panel's origin (116, 85), giving (121, 90). Client rectangles start at (0, 0).
  struct Row {
    char const* name;
    HWND hwnd;
    RECT window;  // screen coordinates
    RECT client;
  };
  // frame client origin: (104, 73); panel client origin: (104 + 10 + 2, 73 + 10 + 2).
  Row const rows[] = {
      {"frame", frame, {100, 50, 400, 250}, {0, 0, 292, 173}},
      {"ok", ok, {114, 213, 194, 237}, {0, 0, 80, 24}},
      {"cancel", cancel, {204, 213, 284, 237}, {0, 0, 80, 24}},
      {"panel", panel, {114, 83, 314, 183}, {0, 0, 196, 96}},
      {"edit", edit, {121, 90, 221, 110}, {0, 0, 100, 20}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    RECT r{};
    ASSERT_TRUE(win32::GetWindowRect(row.hwnd, &r));
    EXPECT_TRUE(r == row.window) << Show(r);
    ASSERT_TRUE(win32::GetClientRect(row.hwnd, &r));
    EXPECT_TRUE(r == row.client) << Show(r);
  }
  // Screen and client coordinates convert both ways.
  win32::POINT p{121, 90};
  ASSERT_TRUE(win32::ScreenToClient(panel, &p));
  // 121 - 116 = 5 and 90 - 85 = 5, the position at which edit was created.
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  ASSERT_TRUE(win32::ClientToScreen(frame, &p));
  // p still holds (5, 5), now read as frame coordinates: 104 + 5 = 109 and 73 + 5 = 78.
  EXPECT_EQ(p.x, 109);
  EXPECT_EQ(p.y, 78);
  // Insets larger than the window leave an empty client area, never a negative one.
  ASSERT_TRUE(win32test::SetWindowInsets(ok, 50, 20, 50, 20));
  RECT r{};
  ASSERT_TRUE(win32::GetClientRect(ok, &r));
  // The insets take 100 from a width of 80 and 40 from a height of 24; both results are held at 0.
  EXPECT_TRUE(r == (RECT{0, 0, 0, 0})) << Show(r);
}

TEST_F(WindowTree, ChildrenInCreationOrder) {
  // Each new child goes below its earlier siblings, so creation order and Z-order agree until
  // something is moved.
  EXPECT_EQ(Children(frame), (std::vector<HWND>{ok, cancel, panel}));
  EXPECT_EQ(Children(panel), (std::vector<HWND>{edit}));
  EXPECT_TRUE(Children(edit).empty());
  EXPECT_EQ(win32::GetWindow(panel, win32::GW_HWNDPREV), cancel);
  EXPECT_EQ(win32::GetWindow(ok, win32::GW_HWNDPREV), nullptr);
  EXPECT_EQ(win32::GetWindow(cancel, win32::GW_HWNDFIRST), ok);
  EXPECT_EQ(win32::GetWindow(cancel, win32::GW_HWNDLAST), panel);
  EXPECT_EQ(win32::GetParent(edit), panel);
  EXPECT_EQ(win32::GetDlgItem(frame, 2), cancel);
  EXPECT_EQ(win32::GetDlgCtrlID(edit), 11);
  // Only direct children count as dialog items.
  win32::SetLastError(0);
  // Id 11 exists, but it belongs to edit, a child of the panel.
  EXPECT_EQ(win32::GetDlgItem(frame, 11), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CONTROL_ID_NOT_FOUND);
  EXPECT_EQ(win32::GetWindow(frame, 99), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
}

TEST_F(WindowTree, StylesTextAndClassName) {
  // The bits must read back exactly as passed, with nothing added at creation.
  EXPECT_EQ(win32::GetWindowLongA(frame, win32::GWL_STYLE),
            static_cast<win32::LONG>(win32::WS_CAPTION | win32::WS_SYSMENU));
  EXPECT_EQ(win32::GetWindowLongA(frame, win32::GWL_EXSTYLE),
            static_cast<win32::LONG>(win32::WS_EX_APPWINDOW));
  EXPECT_EQ(win32::GetWindowLongA(cancel, win32::GWL_ID), 2);
  long long writes = win32test::WindowLongWrites(ok);
  // Each write returns the value it replaces: first 0, then 0x200.
  EXPECT_EQ(win32::SetWindowLongA(ok, win32::GWL_EXSTYLE, 0x200), 0);
  EXPECT_EQ(win32::SetWindowLongA(ok, win32::GWL_EXSTYLE, 0x300), 0x200);
  EXPECT_EQ(win32test::WindowLongWrites(ok), writes + 2);
  // 0 is also a legitimate value, so only the last error shows that the index was refused.
  win32::SetLastError(0);
  EXPECT_EQ(win32::GetWindowLongA(ok, -4), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_INDEX);
  EXPECT_EQ(win32::SetWindowLongA(ok, -4, 1), 0);
  // A refused write must not be counted.
  EXPECT_EQ(win32test::WindowLongWrites(ok), writes + 2);

  // Just large enough for "Options": 7 characters and the terminator.
  char buf[8];
  EXPECT_EQ(win32::GetWindowTextLengthA(frame), 7);
  EXPECT_EQ(win32::GetWindowTextA(frame, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Options");
  // The size includes the terminator, so 4 leaves room for three characters, and the result counts
  // only those.
  EXPECT_EQ(win32::GetWindowTextA(frame, buf, 4), 3);  // truncated, NUL-terminated
  EXPECT_STREQ(buf, "Opt");
  EXPECT_EQ(win32::GetWindowTextA(frame, buf, 0), 0);
  // Null text is accepted and means an empty title.
  ASSERT_TRUE(win32::SetWindowTextA(frame, nullptr));
  EXPECT_EQ(win32::GetWindowTextLengthA(frame), 0);
  EXPECT_EQ(win32::GetClassNameA(panel, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Panel");
  EXPECT_EQ(win32::GetClassNameA(panel, buf, 3), 2);
  EXPECT_STREQ(buf, "Pa");
}

TEST_F(WindowTree, RedrawReachesChildrenOnlyWhenAsked) {
  ASSERT_TRUE(win32::RedrawWindow(panel, nullptr, nullptr, win32::RDW_INVALIDATE));
  EXPECT_EQ(win32test::RedrawLog(panel).size(), 1u);
  // Without RDW_ALLCHILDREN the request stays with the panel.
  EXPECT_TRUE(win32test::RedrawLog(edit).empty());
  // The loop below expects exactly one entry for each window, and the panel already has one.
  win32test::ClearRedrawLog(panel);
  win32::UINT const flags = win32::RDW_INVALIDATE | win32::RDW_ERASE | win32::RDW_ALLCHILDREN;
  ASSERT_TRUE(win32::RedrawWindow(frame, nullptr, nullptr, flags));
  // edit is a grandchild of the frame, so the request must travel down the whole tree. Each entry
  // names the frame as its source but covers the receiving window's own client area, because no
  // rectangle was given.
  for (HWND h : {frame, ok, cancel, panel, edit}) {
    std::vector<win32test::RedrawEntry> log = win32test::RedrawLog(h);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].from, frame);
    EXPECT_EQ(log[0].flags, flags);
    RECT client{};
    win32::GetClientRect(h, &client);
    EXPECT_TRUE(log[0].area == client) << Show(log[0].area);
  }
  RECT part{1, 2, 3, 4};
  ASSERT_TRUE(win32::RedrawWindow(ok, &part, nullptr, win32::RDW_INVALIDATE));
  // ok already has the entry from the frame's redraw, so the new one is last.
  EXPECT_TRUE(win32test::RedrawLog(ok).back().area == part);
  win32::SetLastError(0);
  EXPECT_FALSE(win32::RedrawWindow(nullptr, nullptr, nullptr, win32::RDW_INVALIDATE));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
}

TEST_F(WindowTree, DeferredPositionsApplyAtTheEnd) {
  win32::HDWP batch = win32::BeginDeferWindowPos(3);
  ASSERT_NE(batch, nullptr);
  // Each call returns the handle to use for the next one, and null if the batch was lost, so one
  // check after the last call covers the chain.
  batch = win32::DeferWindowPos(batch, ok, win32::HWND_TOP, 20, 150, 90, 30, win32::SWP_NOZORDER);
  batch = win32::DeferWindowPos(batch, panel, win32::HWND_TOP, 0, 0, 50, 60, win32::SWP_NOMOVE);
  batch = win32::DeferWindowPos(batch, cancel, win32::HWND_BOTTOM, 7, 8, 0, 0, win32::SWP_NOSIZE);
  ASSERT_NE(batch, nullptr);
  // Nothing moves before the end of the batch.
  RECT r{};
  win32::GetWindowRect(ok, &r);
  EXPECT_TRUE(r == (RECT{114, 213, 194, 237})) << Show(r);
  EXPECT_EQ(Children(frame), (std::vector<HWND>{ok, cancel, panel}));
  ASSERT_TRUE(win32::EndDeferWindowPos(batch));
  win32::GetWindowRect(ok, &r);
  // 104 + 20 = 124 and 73 + 150 = 223, then the new size 90 by 30 gives 214 and 253.
  EXPECT_TRUE(r == (RECT{124, 223, 214, 253})) << Show(r);
  win32::GetWindowRect(panel, &r);
  // SWP_NOMOVE keeps the corner (114, 83) and ignores the zeros passed; only the size becomes 50
  // by 60.
  EXPECT_TRUE(r == (RECT{114, 83, 164, 143})) << Show(r);
  win32::GetWindowRect(cancel, &r);
  // SWP_NOSIZE keeps 80 by 24 at the new corner: 104 + 7 = 111 and 73 + 8 = 81.
  EXPECT_TRUE(r == (RECT{111, 81, 191, 105})) << Show(r);
  // The panel went to the top and cancel to the bottom, while SWP_NOZORDER left ok between them.
  EXPECT_EQ(Children(frame), (std::vector<HWND>{panel, ok, cancel}));
  // The child moved with its parent.
  win32::GetWindowRect(edit, &r);
  // Unchanged because the panel's corner stayed put. edit now reaches past the smaller panel, and
  // the reported rectangle is not clipped to it.
  EXPECT_TRUE(r == (RECT{121, 90, 221, 110})) << Show(r);
  // A used batch is gone.
  EXPECT_FALSE(win32::EndDeferWindowPos(batch));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);

  // Below a sibling; hide and show.
  batch = win32::BeginDeferWindowPos(1);
  // The insert-after argument names the window that will be directly above, so the panel ends up
  // below cancel.
  batch = win32::DeferWindowPos(batch, panel, cancel, 0, 0, 0, 0,
                                win32::SWP_NOMOVE | win32::SWP_NOSIZE | win32::SWP_HIDEWINDOW);
  ASSERT_TRUE(win32::EndDeferWindowPos(batch));
  EXPECT_EQ(Children(frame), (std::vector<HWND>{ok, cancel, panel}));
  // Hiding shows up as a cleared style bit; the window keeps its place in the tree.
  EXPECT_EQ(win32::GetWindowLongA(panel, win32::GWL_STYLE) & win32::WS_VISIBLE, 0);
}

TEST_F(WindowTree, FailedDeferDestroysTheBatch) {
  // Compared after each failure to show that the batch itself was released, not just refused.
  int batches = win32test::LiveDeferBatches();
  // Created and destroyed at once to obtain a handle that was valid and no longer is.
  HWND gone = Child(frame, "Static", 3, 0, 0, 1, 1);
  ASSERT_TRUE(win32::DestroyWindow(gone));
  struct Row {
    char const* name;
    HWND hwnd;
    HWND after;
    win32::UINT flags;
    win32::DWORD error;
  };
  Row const rows[] = {
      {"destroyed window", gone, win32::HWND_TOP, 0, win32::ERROR_INVALID_WINDOW_HANDLE},
      {"destroyed insert-after", ok, gone, 0, win32::ERROR_INVALID_WINDOW_HANDLE},
      {"topmost", ok, win32::HWND_TOPMOST, 0, win32::ERROR_CALL_NOT_IMPLEMENTED},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    win32::HDWP batch = win32::BeginDeferWindowPos(2);
    // A valid entry goes in first, so the later failure has something to throw away.
    ASSERT_NE(win32::DeferWindowPos(batch, cancel, nullptr, 1, 1, 1, 1, 0), nullptr);
    win32::SetLastError(0);
    EXPECT_EQ(win32::DeferWindowPos(batch, row.hwnd, row.after, 0, 0, 5, 5, row.flags), nullptr);
    EXPECT_EQ(win32::GetLastError(), row.error);
    EXPECT_EQ(win32test::LiveDeferBatches(), batches);
    // The arguments are valid this time, so the error must be about the batch handle and not about
    // a window.
    EXPECT_EQ(win32::DeferWindowPos(batch, ok, nullptr, 0, 0, 5, 5, 0), nullptr);
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  }
  // Nothing of the abandoned batches was applied.
  RECT r{};
  win32::GetWindowRect(cancel, &r);
  // cancel still has its original rectangle, although its entry had been accepted in each batch.
  EXPECT_TRUE(r == (RECT{204, 213, 284, 237})) << Show(r);
  // A destroyed insert-after window is fine with SWP_NOZORDER; a window destroyed after it was
  // added is skipped at the end.
  HWND temp = Child(frame, "Static", 4, 0, 0, 1, 1);
  win32::HDWP batch = win32::BeginDeferWindowPos(2);
  batch = win32::DeferWindowPos(batch, ok, gone, 1, 2, 3, 4, win32::SWP_NOZORDER);
  batch = win32::DeferWindowPos(batch, temp, nullptr, 1, 2, 3, 4, 0);
  ASSERT_NE(batch, nullptr);
  // Destroying a window that is already queued must not make the whole batch fail.
  ASSERT_TRUE(win32::DestroyWindow(temp));
  ASSERT_TRUE(win32::EndDeferWindowPos(batch));
  win32::GetWindowRect(ok, &r);
  // The other entry is still applied: 104 + 1 = 105 and 73 + 2 = 75, with a size of 3 by 4.
  EXPECT_TRUE(r == (RECT{105, 75, 108, 79})) << Show(r);
  EXPECT_EQ(win32test::LiveDeferBatches(), batches);
  EXPECT_EQ(win32::BeginDeferWindowPos(-1), nullptr);
}

TEST_F(WindowTree, DestroyTakesChildrenAndOwnedWindows) {
  // For a popup the parent argument sets an owner. GetParent reports that owner, yet the popup
  // does not appear among the frame's children.
  HWND popup = win32::CreateWindowExA(0, "Popup", "", win32::WS_POPUP, 0, 0, 10, 10, frame, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(win32::GetWindow(popup, win32::GW_OWNER), frame);
  EXPECT_EQ(win32::GetParent(popup), frame);
  EXPECT_TRUE(Children(frame) == (std::vector<HWND>{ok, cancel, panel}));  // not a child
  ASSERT_TRUE(win32::DestroyWindow(panel));
  // edit goes with its parent although only the panel was named.
  EXPECT_FALSE(win32::IsWindow(edit));
  EXPECT_EQ(Children(frame), (std::vector<HWND>{ok, cancel}));
  ASSERT_TRUE(win32::DestroyWindow(frame));
  // The popup is covered as well: owned windows are destroyed with their owner.
  for (HWND h : {frame, ok, cancel, popup}) {
    EXPECT_FALSE(win32::IsWindow(h));
  }
  // Every call on a stale handle fails cleanly.
  RECT r{};
  win32::POINT p{};
  char buf[4];
  win32::SetLastError(0);
  // The handle values are unchanged but no longer name a window. Each call has to report failure
  // in its own form: false, null or 0.
  EXPECT_FALSE(win32::GetWindowRect(ok, &r));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(win32::GetClientRect(ok, &r));
  EXPECT_FALSE(win32::ScreenToClient(ok, &p));
  EXPECT_EQ(win32::GetWindow(ok, win32::GW_HWNDNEXT), nullptr);
  EXPECT_EQ(win32::GetWindowLongA(ok, win32::GWL_STYLE), 0);
  EXPECT_EQ(win32::GetWindowTextA(ok, buf, sizeof buf), 0);
  EXPECT_EQ(win32::GetClassNameA(ok, buf, sizeof buf), 0);
  EXPECT_FALSE(win32::SetWindowTextA(ok, "x"));
  EXPECT_FALSE(win32::DestroyWindow(ok));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Win32Window, CreationFailures) {
  int live = win32test::LiveWindows();
  HWND top =
      win32::CreateWindowExA(0, "Frame", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  struct Row {
    char const* name;
    char const* cls;
    win32::DWORD style;
    int x;
    HWND parent;
    win32::HMENU menu;
    win32::DWORD error;
  };
  // A made-up value that no creation call here returned.
  HWND const stale = reinterpret_cast<HWND>(uintptr_t{0x12});
  Row const rows[] = {
      {"null class", nullptr, 0, 0, nullptr, nullptr, win32::ERROR_CANNOT_FIND_WND_CLASS},
      {"empty class", "", 0, 0, nullptr, nullptr, win32::ERROR_CANNOT_FIND_WND_CLASS},
      {"atom class", reinterpret_cast<char const*>(uintptr_t{0xC001}), 0, 0, nullptr, nullptr,
       win32::ERROR_CANNOT_FIND_WND_CLASS},
      {"child without parent", "Button", win32::WS_CHILD, 0, nullptr, nullptr,
       win32::ERROR_TLW_WITH_WSCHILD},
      {"bad parent", "Button", win32::WS_CHILD, 0, stale, nullptr,
       win32::ERROR_INVALID_WINDOW_HANDLE},
      {"default position", "Frame", 0, win32::CW_USEDEFAULT, nullptr, nullptr,
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"top-level menu", "Frame", 0, 0, nullptr, win32::MenuFromId(5),
       win32::ERROR_CALL_NOT_IMPLEMENTED},
  };
  // One bad argument for each row, with the error cleared first so that each failure has to set
  // its own code.
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    win32::SetLastError(0);
    EXPECT_EQ(win32::CreateWindowExA(0, row.cls, "", row.style, row.x, 0, 5, 5, row.parent,
                                     row.menu, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(win32::GetLastError(), row.error);
  }
  // A negative size is an empty window.
  HWND flat = win32::CreateWindowExA(0, "Static", nullptr, win32::WS_CHILD, 3, 4, -5, -6, top,
                                     nullptr, nullptr, nullptr);
  RECT r{};
  ASSERT_TRUE(win32::GetWindowRect(flat, &r));
  // Width -5 and height -6 count as 0, so right equals left and bottom equals top. top has no
  // insets and sits at (0, 0), which makes the child's position its screen position too.
  EXPECT_TRUE(r == (RECT{3, 4, 3, 4})) << Show(r);
  EXPECT_EQ(win32::GetWindowTextLengthA(flat), 0);
  // New top-level windows go on top.
  HWND second =
      win32::CreateWindowExA(0, "Frame", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // Top-level windows stack the opposite way from children: the newer one comes first and the
  // older one follows it.
  EXPECT_EQ(win32::GetWindow(second, win32::GW_HWNDNEXT), top);
  win32::DestroyWindow(second);
  // Takes flat along, so the count below returns to its starting value.
  win32::DestroyWindow(top);
  EXPECT_EQ(win32test::LiveWindows(), live);
}

}  // namespace
