// GDI of the win32 stand-in layer: memory device contexts, bitmaps with real pixel buffers,
// device-independent bitmap (DIB) sections and GetDIBits.
//
// Nothing is ever shown: a bitmap is a pixel buffer laid out as a DIB (rows of
// ((width * bits + 31) / 32) * 4 bytes, bottom row first unless created top-down), so the
// rows of an 8-, 24- or 32-bit bitmap can be viewed as a Snap. A memory device context starts
// with the stock 1 x 1 monochrome bitmap selected, as on Windows.
//
//   win32::BITMAPINFO info = {};
//   info.bmiHeader.biSize = sizeof(win32::BITMAPINFOHEADER);
//   info.bmiHeader.biWidth = 64;
//   info.bmiHeader.biHeight = 32;             // positive: bottom row first
//   info.bmiHeader.biPlanes = 1;
//   info.bmiHeader.biBitCount = 24;
//   void* bits = nullptr;
//   win32::HBITMAP bm = win32::CreateDIBSection(nullptr, &info, win32::DIB_RGB_COLORS, &bits,
//                                               nullptr, 0);      // pixels zeroed
//   win32::HDC dc = win32::CreateCompatibleDC(nullptr);
//   win32::HGDIOBJ old = win32::SelectObject(dc, bm);            // the stock bitmap
//   ... draw into dc ...
//   win32::SelectObject(dc, old);
//   win32::GetDIBits(dc, bm, 0, 32, buffer, &info, win32::DIB_RGB_COLORS);
//   win32::DeleteDC(dc);
//   win32::DeleteObject(bm);
//
// Only uncompressed (BI_RGB) bitmaps with colours given as RGB values (DIB_RGB_COLORS) are
// modelled, and no pixel format conversion: a call outside that fails with
// ERROR_CALL_NOT_IMPLEMENTED and the Win32 failure value. Every call is thread-safe.
#ifndef ORV_PLATFORM_WIN32_GDI_H
#define ORV_PLATFORM_WIN32_GDI_H

#include <orv/platform/win32_base.h>

namespace win32 {

// Every GDI object handle converts to HGDIOBJ, as on Windows; the kinds are distinct types.
struct HGDIOBJ__ {};
struct HBITMAP__ : HGDIOBJ__ {};
using HBITMAP = HBITMAP__*;

// Compression of a DIB.
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
// How a colour table is given.
enum : UINT { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };

// The 40-byte header of a device-independent bitmap.
struct BITMAPINFOHEADER {
  DWORD biSize;          // bytes of this header (40; larger for the newer header forms)
  LONG biWidth;          // pixels per row
  LONG biHeight;         // rows; positive: bottom row first, negative: top row first
  WORD biPlanes;         // 1
  WORD biBitCount;       // bits per pixel
  DWORD biCompression;   // BI_RGB for uncompressed rows
  DWORD biSizeImage;     // bytes of the rows; may be 0 for BI_RGB
  LONG biXPelsPerMeter;  // resolution
  LONG biYPelsPerMeter;
  DWORD biClrUsed;  // colour table entries (0: 2^biBitCount for 8 bits or fewer)
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// One colour table entry.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");

// The header followed by the colour table (as many entries as the header says).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

// Bytes of one DIB row: ((width * bitCount + 31) / 32) * 4, computed in 64 bits.
constexpr int64_t DibRowBytes(int64_t width, int64_t bitCount) {
  return (width * bitCount + 31) / 32 * 4;
}

// A memory device context compatible with dc: dc must be null (the screen) or a memory DC. The
// new DC has the stock 1 x 1 monochrome bitmap selected. Null with ERROR_INVALID_HANDLE for an
// unknown dc.
ORV_API HDC CreateCompatibleDC(HDC dc);

// Deletes a memory DC; the bitmap selected into it is free again. FALSE with ERROR_INVALID_HANDLE
// for an unknown dc.
ORV_API BOOL DeleteDC(HDC dc);

// Selects a bitmap into a memory DC and returns the bitmap selected before. A bitmap can be
// selected into one DC at a time (the stock bitmap into any number): selecting one that another
// DC holds fails. Null on failure, with ERROR_INVALID_HANDLE for an unknown DC or object and
// ERROR_INVALID_PARAMETER for a bitmap held by another DC.
ORV_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Deletes a GDI object. Deleting a stock object does nothing and succeeds. FALSE with
// ERROR_INVALID_HANDLE for an unknown object and ERROR_INVALID_PARAMETER for a bitmap that is
// selected into a DC.
ORV_API BOOL DeleteObject(HGDIOBJ object);

// A DIB section: a bitmap whose pixels the caller can address directly. info describes it
// (biSize at least 40, biPlanes 1, BI_RGB, 1, 4, 8, 16, 24 or 32 bits per pixel, biWidth > 0,
// biHeight non-zero; for 8 bits or fewer the colour table of biClrUsed entries, or of
// 2^biBitCount when that is 0, follows the header). The pixels are zeroed; *bits (when bits is
// not null) receives the first byte of the first row in memory. dc is not used (it must be null
// or a known DC). Null on failure: ERROR_INVALID_PARAMETER for a header outside the above,
// ERROR_CALL_NOT_IMPLEMENTED for a compressed format, DIB_PAL_COLORS or a file-mapping section,
// ERROR_NOT_ENOUGH_MEMORY when the rows would exceed 2^31 - 1 bytes or cannot be had.
ORV_API HBITMAP CreateDIBSection(HDC dc, BITMAPINFO const* info, UINT usage, void** bits,
                                 HANDLE section, DWORD offset);

// Copies scan lines of a bitmap into bits in the DIB format info describes, which must be the
// bitmap's own (the same width and bit count, BI_RGB, DIB_RGB_COLORS): lines [start, start +
// lines) counted from the bottom row when info's biHeight is positive (the rows are written
// bottom row first) and from the top row when it is negative (top row first); lines beyond the
// bitmap are left out. For 8 bits or fewer the bitmap's colour table is written after info's
// header (2^biBitCount entries, unused ones zero). Returns the number of lines copied; 0 on
// failure: ERROR_INVALID_HANDLE for an unknown dc or bitmap, ERROR_INVALID_PARAMETER for a null
// info, a header below 40 bytes or a start at or beyond the last line,
// ERROR_CALL_NOT_IMPLEMENTED for any other format and for null bits (the form that only fills in
// the header is not modelled).
ORV_API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
                      UINT usage);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_GDI_H
