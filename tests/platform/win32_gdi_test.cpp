/*
 * These tests pin down the in-memory drawing calls of the win32 layer: DIB sections, memory DCs,
 * GetDIBits and DrawDibDraw. An Info describes a pixel format, Section turns it into a bitmap and
 * hands back the address of its bytes, and the bitmap is selected into a memory DC to be drawn on.
 * Results are read through that address or copied out with GetDIBits. Refusals are checked by
 * return value and then by GetLastError, which has to be read before another call can replace it.
 * A section must leave its DC, by another selection or by DeleteDC, before DeleteObject accepts
 * it.
 */
#include <orv/platform/win32_drawdib.h>
#include <orv/platform/win32_gdi.h>

#include <gtest/gtest.h>

#include "support/bitmap_info.h"

#include <cstring>
#include <vector>

namespace {

using win32::BITMAPINFO;
using win32::BITMAPINFOHEADER;
using win32::HBITMAP;
using win32::HDC;
using win32::HGDIOBJ;
using win32::RGBQUAD;

using Info = orv::test::BitmapInfo;

// Makes entry i the grey (i, i, i). DrawDib copies 8-bit indices only between equal colour tables,
// so the 8-bit sources and canvases that are meant to match are both filled here.
void GreyTable(Info& info) {
  for (int i = 0; i < 256; ++i) {
    auto const v = static_cast<win32::BYTE>(i);
    info.colours[i] = RGBQUAD{v, v, v, 0};
  }
}

// Passes no DC, no file mapping and offset 0, so the format comes from info alone. Pass null for
// bits when the pixel address isn't needed. The caller owns the bitmap and has to delete it.
HBITMAP Section(Info& info, void** bits) {
  return win32::CreateDIBSection(nullptr, info.get(), win32::DIB_RGB_COLORS, bits, nullptr, 0);
}

TEST(Win32Gdi, AMemoryDCStartsWithTheStockMonochromeBitmap) {
  HDC dc = win32::CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HDC dc2 = win32::CreateCompatibleDC(dc);  // compatible with a memory DC works too
  ASSERT_NE(dc2, nullptr);
  Info info(3, 2, 24);
  void* bits = nullptr;
  HBITMAP bm = Section(info, &bits);
  ASSERT_NE(bm, nullptr);
  HGDIOBJ stock = win32::SelectObject(dc, bm);
  ASSERT_NE(stock, nullptr);
  // SelectObject returns the previous selection. Nothing was selected into dc2 before, so getting
  // stock back shows that both DCs began with one shared handle, which, unlike a section, may sit
  // in two DCs at once.
  EXPECT_EQ(win32::SelectObject(dc2, stock), stock);  // the same stock object everywhere

  // The stock bitmap reads as 1 x 1, 1 bit per pixel, black and white table, pixel 0.
  Info mono(1, 1, 1);
  // Starts as all ones so that a cleared pixel bit can only come from GetDIBits. A 1-bit row one
  // pixel wide still takes 4 bytes.
  unsigned char row[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(win32::GetDIBits(dc, reinterpret_cast<HBITMAP>(stock), 0, 1, row, mono.get(),
                             win32::DIB_RGB_COLORS),
            1);
  // At 1 bit per pixel the leftmost pixel is the high bit of the byte; the other seven bits are
  // padding and are not checked.
  EXPECT_EQ(row[0] & 0x80, 0);
  EXPECT_EQ(mono.colours[0].rgbRed, 0);
  EXPECT_EQ(mono.colours[1].rgbRed, 255);
  EXPECT_EQ(mono.colours[1].rgbBlue, 255);

  // Puts the stock bitmap back, which releases bm so that it can be deleted below.
  EXPECT_EQ(win32::SelectObject(dc, stock), bm);
  EXPECT_EQ(win32::DeleteObject(stock), 1);  // deleting a stock object does nothing
  // The handle still selects after DeleteObject reported success, so the stock bitmap survived.
  EXPECT_EQ(win32::SelectObject(dc, stock), stock);
  EXPECT_EQ(win32::DeleteObject(bm), 1);
  EXPECT_EQ(win32::DeleteDC(dc2), 1);
  EXPECT_EQ(win32::DeleteDC(dc), 1);
  EXPECT_EQ(win32::DeleteDC(dc), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

TEST(Win32Gdi, DibSectionPixelsAreARealZeroedBufferInDibLayout) {
  Info info(5, 3, 24);
  void* bits = nullptr;
  HBITMAP bm = Section(info, &bits);
  ASSERT_NE(bm, nullptr);
  ASSERT_NE(bits, nullptr);
  auto* p = static_cast<unsigned char*>(bits);
  int const stride = 16;  // 15 bytes rounded up to 4
  EXPECT_EQ(win32::DibRowBytes(5, 24), stride);
  // ASSERT stops at the first nonzero byte instead of reporting up to 48 failures.
  for (int i = 0; i < 3 * stride; ++i) ASSERT_EQ(p[i], 0);
  // Tags the first byte of each memory row with 10, 11 and 12. The height is positive, so 10 marks
  // the bottom row of the picture and 12 the top.
  for (int r = 0; r < 3; ++r) p[r * stride] = static_cast<unsigned char>(10 + r);

  HDC dc = win32::CreateCompatibleDC(nullptr);
  std::vector<unsigned char> out(3 * stride, 0xEE);
  // Bottom-up output: scan line 0 is memory row 0 (the bottom of the picture).
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 3, out.data(), info.get(), win32::DIB_RGB_COLORS), 3);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[2 * stride], 12);
  // Top-down output: scan line 0 is the top row.
  Info topDown(5, -3, 24);
  // The sign of the requested height sets the output order, whatever the bitmap's own order is:
  // here memory row 2, tagged 12, comes out first.
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 3, out.data(), topDown.get(), win32::DIB_RGB_COLORS), 3);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[2 * stride], 10);
  // A range past the end is cut; a start beyond the bitmap fails.
  EXPECT_EQ(win32::GetDIBits(dc, bm, 1, 9, out.data(), info.get(), win32::DIB_RGB_COLORS), 2);
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(win32::GetDIBits(dc, bm, 3, 1, out.data(), info.get(), win32::DIB_RGB_COLORS), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  win32::DeleteDC(dc);
  win32::DeleteObject(bm);
}

TEST(Win32Gdi, ATopDownSectionKeepsTopRowFirstInMemory) {
  Info info(2, -2, 32);
  void* bits = nullptr;
  HBITMAP bm = Section(info, &bits);
  auto* p = static_cast<unsigned char*>(bits);
  p[0] = 1;  // memory row 0: the top row
  // Two 32-bit pixels make an 8-byte row, so offset 8 begins memory row 1, the bottom row.
  p[8] = 2;
  HDC dc = win32::CreateCompatibleDC(nullptr);
  unsigned char out[16] = {};
  Info bottomUp(2, 2, 32);
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 2, out, bottomUp.get(), win32::DIB_RGB_COLORS), 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[8], 1);
  win32::DeleteDC(dc);
  win32::DeleteObject(bm);
}

TEST(Win32Gdi, EightBitSectionsKeepTheirColourTable) {
  Info info(4, 1, 8);
  // Only the first three table entries belong to the bitmap, although 8-bit pixels could index
  // 256.
  info.header.biClrUsed = 3;
  info.colours[0] = RGBQUAD{1, 2, 3, 0};
  info.colours[1] = RGBQUAD{4, 5, 6, 0};
  info.colours[2] = RGBQUAD{7, 8, 9, 0};
  HBITMAP bm = Section(info, nullptr);
  ASSERT_NE(bm, nullptr);
  HDC dc = win32::CreateCompatibleDC(nullptr);
  Info out(4, 1, 8);
  // Preset to nonzero so that the zero found later proves GetDIBits wrote this entry too.
  out.colours[200] = RGBQUAD{9, 9, 9, 9};
  unsigned char row[4];
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 1, row, out.get(), win32::DIB_RGB_COLORS), 1);
  // RGBQUAD stores blue, green, red, reserved, so {7, 8, 9, 0} has red 9.
  EXPECT_EQ(out.colours[2].rgbRed, 9);
  EXPECT_EQ(out.colours[200].rgbRed, 0);  // entries the bitmap lacks are zero
  win32::DeleteDC(dc);
  win32::DeleteObject(bm);
}

TEST(Win32Gdi, ABitmapLivesInOneDCAtATime) {
  HDC a = win32::CreateCompatibleDC(nullptr);
  HDC b = win32::CreateCompatibleDC(nullptr);
  Info info(2, 2, 24);
  HBITMAP bm = Section(info, nullptr);
  HGDIOBJ stock = win32::SelectObject(a, bm);
  // The refused selection leaves b as it was: the later successful one still returns the stock
  // bitmap.
  EXPECT_EQ(win32::SelectObject(b, bm), nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::SelectObject(a, bm), bm);  // selecting it again where it is: no change
  // Refused because bm is still selected into a. The handle stays valid and is used again below.
  EXPECT_EQ(win32::DeleteObject(bm), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win32::DeleteDC(a), 1);  // frees the bitmap for others
  EXPECT_EQ(win32::SelectObject(b, bm), stock);
  EXPECT_EQ(win32::SelectObject(b, stock), bm);
  EXPECT_EQ(win32::DeleteObject(bm), 1);
  EXPECT_EQ(win32::DeleteObject(bm), 0);  // a deleted handle is never valid again
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::SelectObject(b, bm), nullptr);
  win32::DeleteDC(b);
}

// Each case starts from a valid 4 x 4, 24-bit request and spoils one aspect of it, so the expected
// error can be put down to that change. The lambdas capture nothing, which lets them convert to
// the plain function pointer in Case.
TEST(Win32Gdi, CreateDIBSectionRefusesWhatItDoesNotModel) {
  struct Case {
    char const* name;
    void (*change)(Info&, win32::UINT& usage, win32::HANDLE& section);
    win32::DWORD error;
  } const cases[] = {
      {"header too small", [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biSize = 12; },
       win32::ERROR_INVALID_PARAMETER},
      {"two planes", [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biPlanes = 2; },
       win32::ERROR_INVALID_PARAMETER},
      {"7 bits", [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biBitCount = 7; },
       win32::ERROR_INVALID_PARAMETER},
      {"width 0", [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biWidth = 0; },
       win32::ERROR_INVALID_PARAMETER},
      {"height 0", [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biHeight = 0; },
       win32::ERROR_INVALID_PARAMETER},
      {"table too long",
       [](Info& i, win32::UINT&, win32::HANDLE&) {
         // Four bits can index 16 colours, so 17 is the smallest count that is too long.
         i.header.biBitCount = 4;
         i.header.biClrUsed = 17;
       },
       win32::ERROR_INVALID_PARAMETER},
      {"run-length coded",
       [](Info& i, win32::UINT&, win32::HANDLE&) { i.header.biCompression = win32::BI_RLE8; },
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"palette indices",
       [](Info&, win32::UINT& usage, win32::HANDLE&) { usage = win32::DIB_PAL_COLORS; },
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"file mapping",
       [](Info&, win32::UINT&, win32::HANDLE& s) { s = reinterpret_cast<win32::HANDLE>(64); },
       win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"rows beyond 2^31 bytes",
       [](Info& i, win32::UINT&, win32::HANDLE&) {
         // At the 24 bits set up in the loop a row takes 3 * 2^20 bytes, and 2^12 rows make 3 *
         // 2^32 bytes, well past the limit.
         i.header.biWidth = 1 << 20;
         i.header.biHeight = 1 << 12;
       },
       win32::ERROR_NOT_ENOUGH_MEMORY},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Info info(4, 4, 24);
    win32::UINT usage = win32::DIB_RGB_COLORS;
    win32::HANDLE section = nullptr;
    c.change(info, usage, section);
    // Starts as a non-null address so that the check below shows a failed call sets the pointer to
    // null.
    void* bits = &info;
    EXPECT_EQ(win32::CreateDIBSection(nullptr, info.get(), usage, &bits, section, 0), nullptr);
    EXPECT_EQ(win32::GetLastError(), c.error);
    EXPECT_EQ(bits, nullptr);
  }
  EXPECT_EQ(win32::CreateDIBSection(nullptr, nullptr, win32::DIB_RGB_COLORS, nullptr, nullptr, 0),
            nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  Info info(2, 2, 24);
  // A null DC is accepted, but a non-null one has to be a known handle even when the rest of the
  // request is valid.
  EXPECT_EQ(win32::CreateDIBSection(reinterpret_cast<HDC>(12345), info.get(), win32::DIB_RGB_COLORS,
                                    nullptr, nullptr, 0),
            nullptr);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

// The requested width and bit count must equal those of the bitmap. The one freedom, shown in the
// tests above, is the row order chosen by the sign of the height.
TEST(Win32Gdi, GetDIBitsConvertsNoFormat) {
  Info info(4, 2, 24);
  HBITMAP bm = Section(info, nullptr);
  HDC dc = win32::CreateCompatibleDC(nullptr);
  unsigned char out[64];
  struct Case {
    char const* name;
    Info request;
    win32::DWORD error;
  } const cases[] = {
      {"other bit count", Info(4, 2, 32), win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"other width", Info(3, 2, 24), win32::ERROR_CALL_NOT_IMPLEMENTED},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so each call is given its own copy to work on.
    Info request = c.request;
    EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 2, out, request.get(), win32::DIB_RGB_COLORS), 0);
    EXPECT_EQ(win32::GetLastError(), c.error);
  }
  // On Windows a null buffer asks for the bitmap's description only; here that request is refused
  // as not implemented.
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 2, nullptr, info.get(), win32::DIB_RGB_COLORS), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(win32::GetDIBits(dc, bm, 0, 2, out, info.get(), win32::DIB_PAL_COLORS), 0);
  EXPECT_EQ(win32::GetDIBits(nullptr, bm, 0, 2, out, info.get(), win32::DIB_RGB_COLORS), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win32::GetDIBits(dc, nullptr, 0, 2, out, info.get(), win32::DIB_RGB_COLORS), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
  win32::DeleteDC(dc);
  win32::DeleteObject(bm);
}

// A DIB section selected into a memory DC, for DrawDib to draw on.
struct Canvas {
  Info info;
  void* bits = nullptr;
  HBITMAP bm;
  HDC dc;
  // The bitmap the DC held at first, kept so that the destructor can take bm out again.
  HGDIOBJ old;

  // The grey table must be in place before Section runs, because the section gets its colours from
  // info. The bitmap and DC are not checked here, so a failed creation shows up only in the test
  // that uses the canvas.
  Canvas(int w, int h, int bitCount) : info(w, h, bitCount) {
    if (bitCount == 8) GreyTable(info);
    bm = Section(info, &bits);
    dc = win32::CreateCompatibleDC(nullptr);
    old = win32::SelectObject(dc, bm);
  }
  // DeleteObject refuses a bitmap that is still selected, so bm is swapped out before it is
  // deleted.
  ~Canvas() {
    win32::SelectObject(dc, old);
    win32::DeleteDC(dc);
    win32::DeleteObject(bm);
  }
  // The byte of pixel x in the row y from the top of the picture.
  unsigned char At(int x, int y) const {
    // The row size is worked out for 8 bits per pixel whatever the canvas was made with, so At
    // only fits 8-bit canvases. Tests at other depths read bits directly.
    int const stride = static_cast<int>(win32::DibRowBytes(info.header.biWidth, 8));
    int const height = info.header.biHeight;
    // Rows are stored bottom-up. On a canvas 3 wide and 2 high the stride is 4, so pixel (1, 0) is
    // byte (2 - 1 - 0) * 4 + 1 = 5.
    return static_cast<unsigned char const*>(bits)[(height - 1 - y) * stride + x];
  }
};

TEST(Win32DrawDib, NearestNeighbourByPixelCentres) {
  // A 4 x 2 grey source, bottom-up: picture row 0 (top) is memory row 1.
  Info src(4, 2, 8);
  GreyTable(src);
  unsigned char pixels[8] = {10, 11, 12, 13, 20, 21, 22, 23};  // memory row 0, then row 1
  struct Case {
    int dw, dh;
    // Destination column x takes source column (2x + 1) * 4 / (2 * dw), rounded down. For dw = 3
    // that gives 4/6, 12/6 and 20/6, so columns 0, 2 and 3, and the top row reads 20, 22, 23.
    std::vector<int> topRow;
    std::vector<int> bottomRow;
  } const cases[] = {
      {4, 2, {20, 21, 22, 23}, {10, 11, 12, 13}},
      {2, 1, {11, 13}, {11, 13}},  // centres 1 and 3 of 4; the row centre falls in the bottom
      {8, 2, {20, 20, 21, 21, 22, 22, 23, 23}, {10, 10, 11, 11, 12, 12, 13, 13}},
      {3, 4, {20, 22, 23}, {10, 12, 13}},
  };
  win32::HDRAWDIB dd = win32::DrawDibOpen();
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dw << "x" << c.dh);
    Canvas canvas(c.dw, c.dh, 8);
    ASSERT_EQ(
        win32::DrawDibDraw(dd, canvas.dc, 0, 0, c.dw, c.dh, &src.header, pixels, 0, 0, 4, 2, 0), 1);
    for (int x = 0; x < c.dw; ++x) {
      // Only the first and last picture rows are compared; when dh is 1 they are the same row, so
      // both lists in that case are equal.
      EXPECT_EQ(canvas.At(x, 0), c.topRow[size_t(x)]) << "x " << x;
      EXPECT_EQ(canvas.At(x, c.dh - 1), c.bottomRow[size_t(x)]) << "x " << x;
    }
  }
  EXPECT_EQ(win32::DrawDibClose(dd), 1);
  EXPECT_EQ(win32::DrawDibClose(dd), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

TEST(Win32DrawDib, SourceRectanglesTopDownSourcesAndClipping) {
  Info src(4, -2, 8);  // top-down: memory row 0 is the top
  GreyTable(src);
  unsigned char pixels[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  win32::HDRAWDIB dd = win32::DrawDibOpen();
  Canvas canvas(3, 3, 8);
  // The 2 x 1 source rectangle at (1, 1) onto a destination that starts left of the bitmap.
  ASSERT_EQ(win32::DrawDibDraw(dd, canvas.dc, -1, 1, 4, 1, &src.header, pixels, 1, 1, 2, 1, 0), 1);
  // Destination columns -1..2 take source columns 1, 1, 2, 2 of row 1 (21 21 22 22).
  EXPECT_EQ(canvas.At(0, 1), 21);
  // The scale comes from the full destination width of 4, including the clipped column. Canvas
  // column 1 is destination pixel 2: (2 * 2 + 1) * 2 / (2 * 4) rounds down to 1, and the source
  // origin 1 makes it column 2, value 22.
  EXPECT_EQ(canvas.At(1, 1), 22);
  EXPECT_EQ(canvas.At(2, 1), 22);
  EXPECT_EQ(canvas.At(0, 0), 0);  // rows outside the destination rectangle untouched
  EXPECT_EQ(canvas.At(0, 2), 0);
  win32::DrawDibClose(dd);
}

TEST(Win32DrawDib, RefusesWhatItDoesNotModel) {
  Info src(2, 2, 24);
  // Two 24-bit pixels take 6 bytes, padded to 8, so two rows fill exactly 16 bytes.
  unsigned char pixels[16] = {};
  win32::HDRAWDIB dd = win32::DrawDibOpen();
  Canvas rgb(2, 2, 24);
  Canvas grey(2, 2, 8);
  struct Case {
    char const* name;
    HDC dc;
    // dx and dy are the destination size, sx and sy the source origin, sdx and sdy the source
    // size. In the "source outside" case 1 + 2 = 3 passes the source width of 2.
    int dx, dy, sx, sy, sdx, sdy;
    win32::UINT flags;
    win32::DWORD error;
  } const cases[] = {
      {"other bit count", grey.dc, 2, 2, 0, 0, 2, 2, 0, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"flags", rgb.dc, 2, 2, 0, 0, 2, 2, 1, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"source size -1", rgb.dc, 2, 2, 0, 0, -1, -1, 0, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"destination size 0", rgb.dc, 0, 2, 0, 0, 2, 2, 0, win32::ERROR_CALL_NOT_IMPLEMENTED},
      {"source outside", rgb.dc, 2, 2, 1, 0, 2, 2, 0, win32::ERROR_INVALID_PARAMETER},
      {"unknown dc", reinterpret_cast<HDC>(4242), 2, 2, 0, 0, 2, 2, 0, win32::ERROR_INVALID_HANDLE},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win32::DrawDibDraw(dd, c.dc, 0, 0, c.dx, c.dy, &src.header, pixels, c.sx, c.sy, c.sdx,
                                 c.sdy, c.flags),
              0);
    EXPECT_EQ(win32::GetLastError(), c.error);
  }
  // 8 bits with another colour table: indices cannot be copied as they are.
  Info other(2, 2, 8);
  GreyTable(other);
  // One differing entry is enough for a refusal, even though all the pixels use index 0: the
  // tables are compared, not just the colours in use.
  other.colours[5].rgbRed = 99;
  EXPECT_EQ(win32::DrawDibDraw(dd, grey.dc, 0, 0, 2, 2, &other.header, pixels, 0, 0, 2, 2, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(win32::DrawDibDraw(dd, rgb.dc, 0, 0, 2, 2, nullptr, pixels, 0, 0, 2, 2, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
  // The stock monochrome bitmap of a fresh DC is not a format DrawDib draws on.
  HDC fresh = win32::CreateCompatibleDC(nullptr);
  EXPECT_EQ(win32::DrawDibDraw(dd, fresh, 0, 0, 1, 1, &src.header, pixels, 0, 0, 2, 2, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_CALL_NOT_IMPLEMENTED);
  win32::DeleteDC(fresh);
  win32::DrawDibClose(dd);
  // The other arguments are acceptable here, so the error comes from the closed handle.
  EXPECT_EQ(win32::DrawDibDraw(dd, rgb.dc, 0, 0, 2, 2, &src.header, pixels, 0, 0, 2, 2, 0), 0);
  EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

TEST(Win32DrawDib, WholePixelsOfEveryByteSize) {
  win32::HDRAWDIB dd = win32::DrawDibOpen();
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    int const bytes = bits / 8;
    Info src(2, 1, bits);
    // Room for the largest row, two pixels of 4 bytes; a 24-bit row of 6 bytes is padded to the
    // same size.
    unsigned char pixels[8];
    // Distinct values 1 to 8 make a swapped or shifted byte visible.
    for (int i = 0; i < 8; ++i) pixels[i] = static_cast<unsigned char>(i + 1);
    Canvas canvas(4, 1, bits);
    ASSERT_EQ(win32::DrawDibDraw(dd, canvas.dc, 0, 0, 4, 1, &src.header, pixels, 0, 0, 2, 1, 0), 1);
    auto const* out = static_cast<unsigned char const*>(canvas.bits);
    // Doubling the width repeats each source pixel twice, hence x / 2. At 24 bits, pixel 3 starts
    // at out[9] and must match pixels[3], which is 4.
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < bytes; ++k) EXPECT_EQ(out[x * bytes + k], pixels[(x / 2) * bytes + k]);
  }
  win32::DrawDibClose(dd);
}

}  // namespace
