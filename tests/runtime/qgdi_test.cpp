/*
 * Exercises the GDI wrappers for offscreen drawing, selection and bitmap ownership by using real
 * handles and looking at what is left afterwards. Every test starts from a screen DC and a count
 * of live GDI objects and DCs, and teardown compares the counts again, so a wrapper that forgets
 * to free something fails even where the body does not look. Some tests draw and read the pixels
 * back; others run wrappers in an inner scope and then check from outside that the DC's selection
 * is restored. Raw handles that a body creates or detaches must be deleted before it ends, or
 * teardown reports them.
 */
#include <orv/runtime/qgdi.h>

#include <orv/imaging/dib.h>
#include <orv/imaging/snap.h>
#include <orv/platform/win32_resource.h>
#include <orv/platform/win32test_gdi.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using win32::COLORREF;
using win32::HDC;
using win32::HGDIOBJ;
using win32::RECT;
using win32::RGB;

// A screen DC for the test, and the live GDI counts to come back to.
class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the counts and released only after TearDown has compared them, so the screen DC
    // itself never shows up as a difference.
    screen = win32::GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    objects = win32test::LiveGdiObjects();
    dcs = win32test::LiveDCs();
  }
  void TearDown() override {
    EXPECT_EQ(win32test::LiveGdiObjects(), objects) << "a GDI object was left behind";
    EXPECT_EQ(win32test::LiveDCs(), dcs) << "a DC was left behind";
    win32::ReleaseDC(nullptr, screen);
  }

  HDC screen = nullptr;
  int objects = 0, dcs = 0;
};

TEST_F(GdiTest, FillSolidRectChangesExactlyItsRectangle) {
  QOffscreenDC off(screen, 12, 9);
  ASSERT_NE(off.bitmap, nullptr);
  off.FillSolidRect(RECT{0, 0, 12, 9}, RGB(10, 20, 30));
  // A marker that is neither the fill nor the background colour: if FillSolidRect left its own
  // colour set, the check in the loop would see it.
  win32::SetBkColor(off.hdc, RGB(1, 1, 1));
  struct Row {
    char const* name;
    RECT rect;
    RECT visible;
  };
  // Rectangles are half-open: {3, 2, 7, 5} covers x 3 to 6 and y 2 to 4, 12 pixels. The clipped
  // row keeps 12 x 3 pixels of the bitmap. The empty row has left equal to right, and its all-zero
  // visible rectangle matches no pixel.
  Row const rows[] = {
      {"inside", {3, 2, 7, 5}, {3, 2, 7, 5}},
      {"clipped at the edges", {-4, 6, 40, 30}, {0, 6, 12, 9}},
      {"single pixel", {11, 0, 12, 1}, {11, 0, 12, 1}},
      {"empty", {5, 5, 5, 9}, {0, 0, 0, 0}},
  };
  COLORREF const fill = RGB(250, 128, 3);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Repaints the whole bitmap so that the previous row's fill cannot pass for this one's.
    off.FillSolidRect(RECT{0, 0, 12, 9}, RGB(10, 20, 30));
    off.FillSolidRect(row.rect, fill);
    EXPECT_EQ(win32::GetBkColor(off.hdc), RGB(1, 1, 1));  // restored
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 12; ++x) {
        bool in = x >= row.visible.left && x < row.visible.right && y >= row.visible.top &&
                  y < row.visible.bottom;
        ASSERT_EQ(win32::GetPixel(off.hdc, x, y), in ? fill : RGB(10, 20, 30))
            << "pixel " << x << ", " << y;
      }
    }
  }
  // The fill is recorded as an opaque ExtTextOutA without text.
  win32test::TextRecord last = win32test::TextLog(off.hdc).back();
  EXPECT_EQ(last.options, win32::ETO_OPAQUE);
  EXPECT_TRUE(last.text.empty());
}

TEST_F(GdiTest, WhatTheWrappersDrawCanBeSavedAsAnImage) {
  int const w = 5, h = 4;
  // Header and pixels in one block, 40 + 5 * 4 * 4 = 120 bytes. Rows of 32-bit pixels are already
  // multiples of four bytes, so they need no padding. The vector zeroes the header fields that are
  // not set below, which leaves the compression at BI_RGB.
  std::vector<unsigned char> dib(sizeof(win32::BITMAPINFOHEADER) + w * 4 * h);
  {
    QOffscreenDC off(screen, w, h);
    off.FillSolidRect(RECT{0, 0, w, h}, RGB(255, 255, 255));
    off.FillSolidRect(RECT{1, 0, 3, 2}, RGB(200, 0, 0));  // red block at the top
    off.FillSolidRect(RECT{4, 3, 5, 4}, RGB(0, 0, 90));   // one dark blue pixel, bottom right
    auto* info = reinterpret_cast<win32::BITMAPINFO*>(dib.data());
    info->bmiHeader.biSize = sizeof(win32::BITMAPINFOHEADER);
    info->bmiHeader.biWidth = w;
    // A positive height asks for bottom-up rows.
    info->bmiHeader.biHeight = h;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 32;
    // The result is the number of scan lines copied, so anything but h means an incomplete
    // picture.
    ASSERT_EQ(
        win32::GetDIBits(off.hdc, off.bitmap, 0, h, dib.data() + sizeof(win32::BITMAPINFOHEADER),
                         info, win32::DIB_RGB_COLORS),
        h);
  }
  orv::delptr<orv::Snap> snap = orv::QBitmapInfo(dib.data(), dib.size()).ToSnapX();
  ASSERT_EQ(snap->width, w);
  ASSERT_EQ(snap->comps, 4);
  // A Snap is bottom-up: row 0 is the bottom row of the picture.
  auto px = [&](int x, int yFromTop) {
    // Flips the row: the top line, yFromTop 0, is row 3 of 4, and pixel (4, 3) is at byte 16 of
    // row 0. The bytes are read as red, green, blue, while a 32-bit DIB stores blue first, so the
    // colour checks also cover the channel swap.
    unsigned char const* p = snap->data + (h - 1 - yFromTop) * snap->rowbytes + x * 4;
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(px(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(px(1, 0), RGB(200, 0, 0));
  EXPECT_EQ(px(2, 1), RGB(200, 0, 0));
  // Just outside the red block, whose right edge 3 is excluded.
  EXPECT_EQ(px(3, 1), RGB(255, 255, 255));
  EXPECT_EQ(px(4, 3), RGB(0, 0, 90));
  // Saved in the stored form and read back, byte for byte.
  orv::test::TempDir dir;
  std::string const path = dir.Path("drawn.snap");
  {
    // The inner scope closes the stream, so everything is flushed before the file is opened for
    // reading.
    std::ofstream out(path, std::ios::binary);
    orv::WriteSnap(out, snap.Get());
  }
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<orv::Snap> back(orv::ReadSnap(in));
  ASSERT_NE(back, nullptr);
  // Must stop the test on a mismatch, because the memcmp below reads this many bytes from both
  // buffers.
  ASSERT_EQ(back->rowbytes * back->height, snap->rowbytes * snap->height);
  EXPECT_EQ(std::memcmp(back->data, snap->data, size_t(snap->rowbytes * snap->height)), 0);
}

// What the scope rows work on.
struct Scene {
  // The test body owns the handles made for it and deletes them after the last row; the rows only
  // borrow them.
  HDC screen;
  HDC mem;
  win32::HBITMAP own;
  win32::HFONT font;
};

TEST_F(GdiTest, ScopesRestoreWhatTheySelected) {
  win32::LOGFONTA lf{};
  lf.lfHeight = -12;
  Scene const scene{screen, win32::CreateCompatibleDC(screen),
                    win32::CreateCompatibleBitmap(screen, 4, 4), win32::CreateFontIndirectA(&lf)};
  // Noted before any row runs, as the selection each row has to bring back.
  HGDIOBJ const stockBitmap = win32::GetCurrentObject(scene.mem, win32::OBJ_BITMAP);
  HGDIOBJ const stockFont = win32::GetCurrentObject(scene.mem, win32::OBJ_FONT);
  struct Row {
    char const* name;
    // A plain function pointer takes only lambdas without captures, so a row gets all it needs
    // through the Scene.
    void (*run)(Scene const& s);
  };
  Row const rows[] = {
      {"QOffscreenDC",
       [](Scene const& s) {
         QOffscreenDC off(s.screen, 8, 8);
         EXPECT_EQ(win32::GetCurrentObject(off.hdc, win32::OBJ_BITMAP), off.bitmap);
         EXPECT_EQ(off.restoreIn, off.hdc);
       }},
      {"QBitmapDC",
       [](Scene const& s) {
         QBitmapDC bdc(s.screen, s.own);
         EXPECT_EQ(win32::GetCurrentObject(bdc.hdc, win32::OBJ_BITMAP), s.own);
       }},
      {"QSaveFont",
       [](Scene const& s) {
         QSaveFont save(s.mem, s.font);
         EXPECT_EQ(win32::GetCurrentObject(s.mem, win32::OBJ_FONT), s.font);
         EXPECT_NE(save.replaced, nullptr);
       }},
      {"QSaveFont with a null font",
       [](Scene const& s) {
         QSaveFont save(s.mem, nullptr);
         // With no font to select nothing is replaced, and the font check after the row shows that
         // the DC kept its own.
         EXPECT_EQ(save.replaced, nullptr);
       }},
      {"nested QSaveFont",
       [](Scene const& s) {
         // Destruction runs in reverse: inner puts s.font back first, then outer puts back the
         // stock font. The other order would leave s.font selected.
         QSaveFont outer(s.mem, s.font);
         QSaveFont inner(s.mem,
                         static_cast<win32::HFONT>(win32::GetStockObject(win32::DEFAULT_GUI_FONT)));
         EXPECT_EQ(inner.replaced, s.font);
       }},
      {"QAutoBitmap",
       [](Scene const& s) {
         QAutoBitmap b(s.screen, 3, 3);
         EXPECT_NE(b.bitmap, nullptr);
         // Ownership goes from b to moved and back again, so one bitmap has to be freed once; the
         // object count after the row would show a leak.
         QAutoBitmap moved(std::move(b));
         EXPECT_EQ(b.bitmap, nullptr);
         b = std::move(moved);
       }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted anew for each row, since the scene's own handles are already alive and a leak should
    // be blamed on the row that caused it.
    int live = win32test::LiveGdiObjects(), liveDCs = win32test::LiveDCs();
    row.run(scene);
    EXPECT_EQ(win32test::LiveGdiObjects(), live);
    EXPECT_EQ(win32test::LiveDCs(), liveDCs);
    EXPECT_EQ(win32::GetCurrentObject(scene.mem, win32::OBJ_FONT), stockFont);
    EXPECT_EQ(win32::GetCurrentObject(scene.mem, win32::OBJ_BITMAP), stockBitmap);
  }
  // The caller's bitmap and font are free again: they delete cleanly.
  EXPECT_TRUE(win32::DeleteObject(scene.own));
  EXPECT_TRUE(win32::DeleteObject(scene.font));
  win32::DeleteDC(scene.mem);
}

TEST_F(GdiTest, AutoBitmapDetachAndFailures) {
  QAutoBitmap empty;
  EXPECT_EQ(empty.bitmap, nullptr);
  EXPECT_EQ(empty.Detach(), nullptr);
  win32::HBITMAP kept;
  {
    QAutoBitmap b(screen, 2, 2);
    // From here the caller owns the bitmap and has to delete it.
    kept = b.Detach();
    EXPECT_EQ(b.bitmap, nullptr);
  }
  // Detached: still alive after the wrapper is gone.
  win32::BITMAP info{};
  EXPECT_GT(win32::GetObjectA(kept, sizeof info, &info), 0);
  EXPECT_TRUE(win32::DeleteObject(kept));
  // Failed creations leave null handles that the destructors skip.
  QAutoBitmap missing(nullptr, "no such bitmap");
  EXPECT_EQ(missing.bitmap, nullptr);
  QAutoBitmap negative(screen, -1, 4);
  EXPECT_EQ(negative.bitmap, nullptr);
  // A made-up handle value, not a DC, so creation fails and both members stay null.
  QOffscreenDC broken(reinterpret_cast<HDC>(uintptr_t{0x10}), 4, 4);
  EXPECT_EQ(broken.hdc, nullptr);
  EXPECT_EQ(broken.bitmap, nullptr);
  broken.FillSolidRect(RECT{0, 0, 1, 1}, 0);  // nothing to fill, nothing breaks
  // The DC is made from a valid screen DC, but there is no bitmap to select, hence nothing to
  // restore.
  QBitmapDC noBitmap(screen, nullptr);
  EXPECT_EQ(noBitmap.restoreIn, nullptr);
}

TEST_F(GdiTest, OffscreenFromAFreshMemoryDCIsMonochrome) {
  // The compatible bitmap takes the format of the DC it is made for: a fresh memory DC holds the
  // stock 1 x 1 monochrome bitmap, so a QOffscreenDC made from it draws in black and white.
  HDC mem = win32::CreateCompatibleDC(screen);
  {
    QOffscreenDC off(mem, 4, 4);
    win32::BITMAP info{};
    win32::GetObjectA(off.bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    off.FillSolidRect(RECT{0, 0, 4, 4}, RGB(200, 30, 30));
    // One bit per pixel leaves only black and white, and (200, 30, 30) comes out as black, the
    // nearer of the two.
    EXPECT_EQ(win32::GetPixel(off.hdc, 0, 0), RGB(0, 0, 0));
  }
  win32::DeleteDC(mem);
}

TEST_F(GdiTest, AutoBitmapFromResources) {
  // tests/platform/data/res_3x2.bmp, embedded as "logo" and as 5 (tests/runtime/CMakeLists.txt).
  struct Row {
    char const* name;
    QAutoBitmap (*load)();
  };
  // The lookup by name ignores case. An id counts only in its low 16 bits: 5 + 0x30000 is 0x30005,
  // which is cut to 5.
  Row const rows[] = {
      {"by name", [] { return QAutoBitmap(nullptr, "logo"); }},
      {"by name, other case", [] { return QAutoBitmap(nullptr, "LOGO"); }},
      {"by id", [] { return QAutoBitmap(nullptr, 5); }},
      {"by id, low 16 bits", [] { return QAutoBitmap(nullptr, 5 + 0x30000); }},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    QAutoBitmap b = row.load();
    ASSERT_NE(b.bitmap, nullptr);
    // Declared after b and so destroyed before it: the bitmap is deselected by the time b deletes
    // it.
    QBitmapDC dc(screen, b.bitmap);
    // The four corners of the 3 x 2 picture all differ, so a flipped or mirrored load would fail.
    EXPECT_EQ(win32::GetPixel(dc.hdc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(win32::GetPixel(dc.hdc, 2, 0), RGB(128, 128, 128));
    EXPECT_EQ(win32::GetPixel(dc.hdc, 0, 1), RGB(255, 0, 0));
    EXPECT_EQ(win32::GetPixel(dc.hdc, 2, 1), RGB(0, 0, 255));
  }
}

}  // namespace
