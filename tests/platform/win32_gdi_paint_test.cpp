/*
 * Checks drawing, bitmaps, fonts and bitmap resources of the GDI layer without a display, by
 * reading pixels and recorded text back. Canvas ties a bitmap to a memory DC for a scope, and
 * Section makes the bitmaps in a chosen depth. For resources, PackedDib builds the raw bytes,
 * BitmapModule registers them under a fake module, LoadBitmapA decodes them, and Pixels turns the
 * result into colours. A bitmap or font cannot be deleted while a DC holds it, so the helpers
 * deselect first, and several tests compare the count of live objects to find leaks.
 */
#include <orv/platform/win32_gdi.h>
#include <orv/platform/win32_resource.h>
#include <orv/platform/win32test_gdi.h>

#include <gtest/gtest.h>

#include "support/bitmap_info.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using win32::BYTE;
using win32::COLORREF;
using win32::HBITMAP;
using win32::HDC;
using win32::HGDIOBJ;
using win32::RECT;
using win32::RGB;

using Info = orv::test::BitmapInfo;

// A memory DC with a bitmap of its own selected, deleted again at the end of the scope.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  // Takes over the bitmap: the destructor deletes it unless the bitmap field is cleared first.
  explicit Canvas(HBITMAP bm) : dc(win32::CreateCompatibleDC(nullptr)), bitmap(bm) {
    old = win32::SelectObject(dc, bm);
  }
  ~Canvas() {
    // The original object goes back in first, because an object that is still selected cannot be
    // deleted.
    win32::SelectObject(dc, old);
    win32::DeleteObject(bitmap);
    win32::DeleteDC(dc);
  }
  // An opaque text call with no text paints just the rectangle, in the background colour. That
  // colour stays set on the DC afterwards.
  bool Fill(RECT const& r, COLORREF c) {
    win32::SetBkColor(dc, c);
    return win32::ExtTextOutA(dc, 0, 0, win32::ETO_OPAQUE, &r, nullptr, 0, nullptr) != 0;
  }
};

// Makes an uncompressed section, bottom-up for a positive height. The pointer to its pixels is
// dropped, so callers look at them through the DC or GetDIBits.
HBITMAP Section(int width, int height, int bits, bool greyTable) {
  Info info(width, height, bits);
  for (int i = 0; i < 256 && greyTable; ++i) {
    // Spreads the indices evenly from black to white: with 4 bits, index 6 gives 6 * 255 / 15 =
    // 102; with 1 bit the two entries are 0 and 255; with 8 bits each index is its own grey.
    auto v = static_cast<BYTE>(i * 255 / ((1 << (bits <= 8 ? bits : 8)) - 1));
    info.colours[i] = win32::RGBQUAD{v, v, v, 0};
  }
  void* bits0 = nullptr;
  return win32::CreateDIBSection(nullptr, info.get(), win32::DIB_RGB_COLORS, &bits0, nullptr, 0);
}

TEST(Win32GdiPaint, OpaqueFillChangesExactlyTheRectanglePixels) {
  struct Row {
    char const* name;
    int bits;
    COLORREF colour;  // the fill colour
    COLORREF stored;  // as the format keeps it
  };
  // The 16-bit colour uses 255, 8 and 0, which five bits per channel keep exactly. In 4 bits, 100
  // lies between the greys 85 and 102 and goes to the nearer one.
  Row const formats[] = {
      {"32 bits", 32, RGB(12, 200, 77), RGB(12, 200, 77)},
      {"24 bits", 24, RGB(12, 200, 77), RGB(12, 200, 77)},
      {"16 bits", 16, RGB(255, 8, 0), RGB(255, 8, 0)},
      {"8-bit grey", 8, RGB(100, 100, 100), RGB(100, 100, 100)},
      {"4-bit grey", 4, RGB(100, 100, 100), RGB(102, 102, 102)},  // nearest of 16 greys
      {"1 bit", 1, RGB(200, 220, 240), RGB(255, 255, 255)},
  };
  struct Area {
    char const* name;
    RECT rect;
    RECT visible;  // the part inside the 9 x 7 bitmap
  };
  // Right and bottom edges are exclusive, so {8, 6, 9, 7} is the single last pixel. An inverted
  // rectangle is not turned round but paints nothing, and the all-zero visible part matches no
  // pixel.
  Area const areas[] = {
      {"inside", {2, 1, 6, 4}, {2, 1, 6, 4}},    {"over the edges", {-3, 5, 20, 12}, {0, 5, 9, 7}},
      {"one pixel", {8, 6, 9, 7}, {8, 6, 9, 7}}, {"empty", {4, 4, 4, 6}, {0, 0, 0, 0}},
      {"inverted", {6, 4, 2, 1}, {0, 0, 0, 0}},  {"outside", {9, 0, 12, 7}, {0, 0, 0, 0}},
  };
  for (Row const& f : formats) {
    for (Area const& a : areas) {
      SCOPED_TRACE(std::string(f.name) + ", " + a.name);
      Canvas c(Section(9, 7, f.bits, true));
      ASSERT_NE(c.bitmap, nullptr);
      // A known black ground, so that a pixel painted outside the area shows up.
      ASSERT_TRUE(c.Fill(RECT{0, 0, 9, 7}, RGB(0, 0, 0)));
      // The call has to succeed even when nothing of the rectangle is visible.
      ASSERT_TRUE(c.Fill(a.rect, f.colour));
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
          bool in = x >= a.visible.left && x < a.visible.right && y >= a.visible.top &&
                    y < a.visible.bottom;
          ASSERT_EQ(win32::GetPixel(c.dc, x, y), in ? f.stored : RGB(0, 0, 0))
              << "pixel " << x << ", " << y;
        }
      }
      // The first column past the right edge and the row above the top must be reported as
      // outside, not wrapped into a neighbouring row.
      EXPECT_EQ(win32::GetPixel(c.dc, 9, 0), win32::CLR_INVALID);
      EXPECT_EQ(win32::GetPixel(c.dc, 0, -1), win32::CLR_INVALID);
    }
  }
}

TEST(Win32GdiPaint, FillWritesTheRowsInDibLayout) {
  Canvas c(Section(3, 2, 32, false));
  ASSERT_TRUE(c.Fill(RECT{1, 0, 2, 1}, RGB(1, 2, 3)));  // the top row's middle pixel
  Info info(3, 2, 32);
  // A row takes 3 * 4 = 12 bytes. The painted pixel is in the top row, stored second, at x = 1, so
  // its bytes start at 12 + 4 = 16.
  unsigned char rows[24] = {};
  ASSERT_EQ(win32::GetDIBits(c.dc, c.bitmap, 0, 2, rows, info.get(), win32::DIB_RGB_COLORS), 2);
  // Bottom-up: the second row in memory is the top row of the picture; pixels blue, green, red.
  unsigned char const expected[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(rows, expected, sizeof rows), 0);
}

TEST(Win32GdiPaint, CompatibleBitmapsTakeTheFormatOfTheSurface) {
  HDC screen = win32::GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  HDC mem = win32::CreateCompatibleDC(screen);
  ASSERT_NE(mem, nullptr);
  HBITMAP eight = Section(4, 4, 8, true);
  win32::BITMAP bm{};
  // Fills the shared bm as a side effect, so the size checks after a call describe the bitmap made
  // last. The bitmap itself is already deleted by then.
  auto made = [&](HDC dc, int w, int h) {
    HBITMAP b = win32::CreateCompatibleBitmap(dc, w, h);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(win32::GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    win32::DeleteObject(b);
    return bm.bmBitsPixel;
  };
  EXPECT_EQ(made(screen, 10, 5), 32);
  EXPECT_EQ(bm.bmWidth, 10);
  // 10 pixels of 4 bytes each.
  EXPECT_EQ(bm.bmWidthBytes, 40);
  // A fresh memory DC holds the 1 x 1 monochrome bitmap, so its compatible bitmaps are
  // monochrome too: the classic trap, modelled.
  EXPECT_EQ(made(mem, 10, 5), 1);
  HGDIOBJ old = win32::SelectObject(mem, eight);
  // With an 8-bit bitmap selected, the same DC now hands out 8-bit bitmaps.
  EXPECT_EQ(made(mem, 6, 5), 8);
  // A bitmap can be in only one DC at a time, so it is released here; the refusal by the screen DC
  // below is then due to the screen DC alone.
  win32::SelectObject(mem, old);
  // A zero width or height gives a 1 x 1 monochrome bitmap, even from the 32-bit screen.
  EXPECT_EQ(made(screen, 0, 5), 1);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  win32::SetLastError(0);
  EXPECT_EQ(win32::CreateCompatibleBitmap(screen, -1, 5), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::CreateCompatibleBitmap(nullptr, 1, 1), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  // A screen DC takes no bitmap and draws nothing, but keeps its text record.
  EXPECT_EQ(win32::SelectObject(screen, eight), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  RECT r{0, 0, 5, 5};
  EXPECT_TRUE(win32::ExtTextOutA(screen, 1, 2, win32::ETO_OPAQUE, &r, "hi", 2, nullptr));
  EXPECT_EQ(win32::GetPixel(screen, 0, 0), win32::CLR_INVALID);
  EXPECT_EQ(win32test::TextLog(screen).size(), 1u);
  EXPECT_EQ(win32::ReleaseDC(nullptr, mem), 0);  // not from GetDC
  EXPECT_EQ(win32::ReleaseDC(nullptr, screen), 1);
  // The handle is used up by the first release.
  EXPECT_EQ(win32::ReleaseDC(nullptr, screen), 0);
  // Only the whole screen can be asked for; a DC for a window is reported as not implemented.
  EXPECT_EQ(win32::GetDC(reinterpret_cast<win32::HWND>(uintptr_t{0x20000})), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  win32::DeleteDC(mem);
  win32::DeleteObject(eight);
}

TEST(Win32GdiPaint, FontsAreObjectsSelectedPerDC) {
  // Other objects may already exist, so later counts are compared with this one. It is taken
  // before the two DCs are made, so live + 1 after creating the font also shows that DCs are not
  // counted.
  int live = win32test::LiveGdiObjects();
  HDC a = win32::CreateCompatibleDC(nullptr);
  HDC b = win32::CreateCompatibleDC(nullptr);
  HGDIOBJ system = win32::GetStockObject(win32::SYSTEM_FONT);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(win32::GetCurrentObject(a, win32::OBJ_FONT), system);
  EXPECT_EQ(win32::GetStockObject(win32::SYSTEM_FONT), system);
  EXPECT_NE(win32::GetStockObject(win32::DEFAULT_GUI_FONT), system);

  // Cleared as a whole, so that the memcmp below also covers the bytes after the face name.
  win32::LOGFONTA lf{};
  lf.lfHeight = -13;
  lf.lfWeight = 700;
  lf.lfItalic = 1;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  win32::HFONT font = win32::CreateFontIndirectA(&lf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(win32test::LiveGdiObjects(), live + 1);
  win32::LOGFONTA back{};
  EXPECT_EQ(win32::GetObjectA(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
  // With no buffer the call returns the size that is needed.
  EXPECT_EQ(win32::GetObjectA(font, 0, nullptr), static_cast<int>(sizeof back));

  // One font may be selected into several DCs; it cannot be deleted while any holds it.
  EXPECT_EQ(win32::SelectObject(a, font), system);
  EXPECT_EQ(win32::SelectObject(b, font), system);
  win32::SetLastError(0);
  EXPECT_FALSE(win32::DeleteObject(font));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  RECT r{0, 0, 1, 1};
  // Six characters with a NUL in the middle: the record must follow the count and not stop at
  // "Save".
  ASSERT_TRUE(win32::ExtTextOutA(a, 3, 4, win32::ETO_CLIPPED, &r, "Save\0x", 6, nullptr));
  std::vector<win32test::TextRecord> log = win32test::TextLog(a);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, std::string("Save\0x", 6));
  // The record keeps the font that was selected when the text was drawn.
  EXPECT_EQ(log[0].font, font);
  EXPECT_EQ(log[0].x, 3);
  EXPECT_EQ(log[0].options, win32::ETO_CLIPPED);
  EXPECT_EQ(win32::SelectObject(a, system), font);
  EXPECT_FALSE(win32::DeleteObject(font));  // b still holds it
  win32::DeleteDC(b);                       // deleting the DC lets go of it
  EXPECT_TRUE(win32::DeleteObject(font));
  // Reports success, yet the handle stays valid, as the next check shows.
  EXPECT_TRUE(win32::DeleteObject(system));  // stock: nothing happens
  EXPECT_EQ(win32::GetCurrentObject(a, win32::OBJ_FONT), system);
  win32::DeleteDC(a);
  // Back at the starting count, so the font is gone.
  EXPECT_EQ(win32test::LiveGdiObjects(), live);

  win32::SetLastError(0);
  EXPECT_EQ(win32::GetStockObject(0), nullptr);  // WHITE_BRUSH: not modelled
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(win32::GetStockObject(99), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::CreateFontIndirectA(nullptr), nullptr);
}

TEST(Win32GdiPaint, BackgroundColourAndTextArguments) {
  HDC dc = win32::CreateCompatibleDC(nullptr);
  EXPECT_EQ(win32::GetBkColor(dc), RGB(255, 255, 255));
  // Setting the colour returns the previous one, white on a new DC.
  EXPECT_EQ(win32::SetBkColor(dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  EXPECT_EQ(win32::GetBkColor(dc), RGB(1, 2, 3));
  RECT r{0, 0, 1, 1};
  struct Row {
    char const* name;
    win32::UINT options;
    RECT const* rect;
    char const* text;
    win32::UINT count;
    win32::DWORD error;
  };
  // Each row breaks one rule. A count without text would make the call read through a null
  // pointer, so it must be refused before the text is touched.
  Row const rows[] = {
      {"opaque without rectangle", win32::ETO_OPAQUE, nullptr, nullptr, 0,
       win32::ERROR_INVALID_PARAMETER},
      {"count without text", 0, &r, nullptr, 3, win32::ERROR_INVALID_PARAMETER},
      {"glyph indices", 0x10, &r, "x", 1, win32::ERROR_CALL_NOT_IMPLEMENTED},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    win32::SetLastError(0);
    EXPECT_FALSE(win32::ExtTextOutA(dc, 0, 0, row.options, row.rect, row.text, row.count, nullptr));
    EXPECT_EQ(win32::GetLastError(), row.error);
  }
  // Refused calls leave no record behind.
  EXPECT_TRUE(win32test::TextLog(dc).empty());
  // The calls after this use the deleted handle on purpose; each must report failure in its own
  // way.
  win32::DeleteDC(dc);
  EXPECT_EQ(win32::GetBkColor(dc), win32::CLR_INVALID);
  EXPECT_EQ(win32::SetBkColor(dc, 0), win32::CLR_INVALID);
  EXPECT_FALSE(win32::ExtTextOutA(dc, 0, 0, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

// --- Bitmap resources -------------------------------------------------------------------------

// A packed DIB: header, colour table, rows.
std::vector<BYTE> PackedDib(int width, int height, int bits, std::vector<BYTE> const& table,
                            std::vector<BYTE> const& rows) {
  Info info(width, height, bits);
  // A table entry is 4 bytes, so a 16-byte table counts 4 colours. Without a table the field is 0.
  info.header.biClrUsed = static_cast<win32::DWORD>(table.size() / 4);
  std::vector<BYTE> out(sizeof info.header);
  std::memcpy(out.data(), &info.header, sizeof info.header);
  out.insert(out.end(), table.begin(), table.end());
  // Copied as given: the caller pads each row to 4 bytes.
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Registers bitmap resources 1, 2, ... of a fake module for the scope.
struct BitmapModule {
  win32::HMODULE module = reinterpret_cast<win32::HMODULE>(uintptr_t{0x7700});
  // The entries point into these byte vectors, so both members must stay unchanged while the
  // module is registered.
  std::vector<std::vector<BYTE>> data;
  std::vector<win32::ResourceEntry> entries;
  explicit BitmapModule(std::vector<std::vector<BYTE>> d) : data(std::move(d)) {
    // Index i becomes resource id i + 1. The type 2 is the Win32 code for a bitmap.
    for (size_t i = 0; i < data.size(); ++i) {
      entries.push_back(win32::ResourceEntry{2, nullptr, static_cast<win32::WORD>(i + 1), nullptr,
                                             data[i].data(),
                                             static_cast<win32::DWORD>(data[i].size())});
    }
    EXPECT_TRUE(win32::RegisterResourceTable(module, entries.data(), int(entries.size())));
  }
  // The body runs before the vectors are destroyed, so the table is withdrawn while its pointers
  // are still valid.
  ~BitmapModule() { win32::UnregisterResourceTable(module); }
};

// The picture of a loaded bitmap, top row first, as COLORREFs.
std::vector<COLORREF> Pixels(HBITMAP bm, int width, int height) {
  Canvas c(bm);
  std::vector<COLORREF> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(win32::GetPixel(c.dc, x, y));
  }
  // The Canvas destructor still deselects the bitmap, so the caller is able to delete it.
  c.bitmap = nullptr;  // the caller deletes it
  return out;
}

TEST(Win32GdiPaint, LoadBitmapDecodesEveryDepth) {
  // Table entries are stored blue, green, red, reserved. This table is black and white; the next
  // one is black, red, green and blue.
  std::vector<BYTE> const mono = {0, 0, 0, 0, 255, 255, 255, 0};
  std::vector<BYTE> const four = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  // 3 x 2 pictures; rows bottom first unless the height is negative; rows padded to 4 bytes.
  BitmapModule m({
      PackedDib(3, 2, 1, mono, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
      PackedDib(3, 2, 4, four, {0x12, 0x30, 0, 0, 0x00, 0x10, 0, 0}),
      PackedDib(3, 2, 8, four, {1, 2, 3, 0, 0, 0, 9, 0}),  // index 9: past the table, black
      PackedDib(3, 2, 16, {},
                {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0}),
      PackedDib(3, 2, 24, {}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0,  //
                               9, 8, 7,   0, 0,   0, 1,   2, 3, 0, 0, 0}),
      PackedDib(3, -2, 32, {}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0,  //
                                9, 8, 7,   0, 0, 0,   0, 0, 3,   2, 1, 0}),
  });
  COLORREF const K = RGB(0, 0, 0), W = RGB(255, 255, 255), R = RGB(255, 0, 0), G = RGB(0, 255, 0),
                 B = RGB(0, 0, 255);
  struct Row {
    int id;
    std::vector<COLORREF> picture;  // top row first
  };
  // For id 1 the first stored row is 0xA0, bits 1 0 1, and becomes the lower line W, K, W; 0x40,
  // bits 0 1 0, is the upper line K, W, K. For id 5 the bytes 9, 8, 7 read as blue, green, red and
  // give RGB(7, 8, 9).
  Row const rows[] = {
      {1, {K, W, K, W, K, W}},
      {2, {K, K, R, R, G, B}},
      {3, {K, K, K, R, G, B}},
      {4, {W, K, K, R, G, B}},
      {5, {RGB(7, 8, 9), K, RGB(3, 2, 1), R, G, B}},
      {6, {R, G, B, RGB(7, 8, 9), K, RGB(1, 2, 3)}},  // top-down
  };
  int live = win32test::LiveGdiObjects();
  for (Row const& row : rows) {
    SCOPED_TRACE(row.id);
    HBITMAP bm =
        win32::LoadBitmapA(m.module, win32::MAKEINTRESOURCEA(static_cast<win32::WORD>(row.id)));
    ASSERT_NE(bm, nullptr) << win32::GetLastError();
    win32::BITMAP info{};
    win32::GetObjectA(bm, sizeof info, &info);
    // Whatever the stored depth, the loaded bitmap has 32 bits per pixel.
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmWidth, 3);
    EXPECT_EQ(info.bmHeight, 2);
    EXPECT_EQ(Pixels(bm, 3, 2), row.picture);
    EXPECT_TRUE(win32::DeleteObject(bm));
  }
  // Decoding six bitmaps must not leave an object behind.
  EXPECT_EQ(win32test::LiveGdiObjects(), live);
}

TEST(Win32GdiPaint, LoadBitmapRefusesBrokenData) {
  // A 40-byte header and two rows of 9 bytes padded to 12 make 64 bytes.
  std::vector<BYTE> const good = PackedDib(3, 2, 24, {}, std::vector<BYTE>(24, 7));
  std::vector<std::vector<BYTE>> data;
  // Every cut of a valid bitmap.
  for (size_t n = 0; n < good.size(); ++n) data.emplace_back(good.begin(), good.begin() + long(n));
  // Overwrites bytes of a fresh copy at the given offset, so each entry differs from the valid
  // bitmap in one header field.
  auto patched = [&good](size_t at, std::vector<BYTE> bytes) {
    std::vector<BYTE> d = good;
    std::copy(bytes.begin(), bytes.end(), d.begin() + long(at));
    return d;
  };
  size_t const cuts = data.size();
  data.push_back(patched(4, {0, 0, 0, 0}));              // width 0
  // INT_MIN has no positive counterpart in 32 bits, so simply negating a top-down height would
  // overflow.
  data.push_back(patched(8, {0, 0, 0, 0x80}));           // height INT_MIN
  data.push_back(patched(12, {2, 0}));                   // two planes
  data.push_back(patched(14, {7, 0}));                   // 7 bits per pixel
  data.push_back(patched(32, {0xFF, 0xFF, 0xFF, 0}));    // a colour table past the end
  data.push_back(patched(0, {0x00, 0x10, 0, 0}));        // a header past the end
  // At 3 bytes per pixel this width needs over 6 billion bytes a row, more than 32 bits can hold,
  // so the size must not be allowed to wrap to something small.
  data.push_back(patched(4, {0xFF, 0xFF, 0xFF, 0x7F}));  // rows past the end
  // Entries before this index are damaged and must give ERROR_INVALID_DATA. Those from here on are
  // well-formed kinds that are not supported and get a different error.
  size_t const bad = data.size();
  data.push_back(patched(16, {1, 0, 0, 0}));  // run-length compressed
  data.push_back(patched(16, {3, 0, 0, 0}));  // bit fields
  data.push_back(patched(0, {12, 0, 0, 0}));  // the old 12-byte header
  BitmapModule m(data);
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    win32::SetLastError(0);
    EXPECT_EQ(
        win32::LoadBitmapA(m.module, win32::MAKEINTRESOURCEA(static_cast<win32::WORD>(i + 1))),
        nullptr);
    EXPECT_EQ(win32::GetLastError(),
              i < bad ? win32::ERROR_INVALID_DATA : win32::ERROR_CALL_NOT_IMPLEMENTED);
  }
  // Guards the test itself: the loop should have made 64 cuts, from 0 to 63 bytes.
  EXPECT_GT(cuts, 60u);
  // A missing resource gives the lookup's error.
  EXPECT_EQ(win32::LoadBitmapA(m.module, "nosuch"), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(Win32GdiPaint, LoadBitmapFromAnEmbeddedBmpFile) {
  // tests/platform/data/res_3x2.bmp, embedded as bitmap 7 by orv_add_resources.
  HBITMAP bm = win32::LoadBitmapA(nullptr, win32::MAKEINTRESOURCEA(7));
  ASSERT_NE(bm, nullptr);
  EXPECT_EQ(Pixels(bm, 3, 2),
            (std::vector<COLORREF>{RGB(255, 255, 255), RGB(0, 0, 0), RGB(128, 128, 128),
                                   RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}));
  // Pixels leaves the bitmap to its caller, so it is deleted here.
  win32::DeleteObject(bm);
}

}  // namespace
