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
struct HFONT__ : HGDIOBJ__ {};
using HBITMAP = HBITMAP__*;
using HFONT = HFONT__*;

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

// Selects a bitmap into a memory DC, or a font into any DC, and returns the object of that kind
// selected before. A bitmap can be selected into one DC at a time (the stock bitmap into any
// number): selecting one that another DC holds fails; a font may be selected into many DCs.
// Null on failure, with ERROR_INVALID_HANDLE for an unknown DC or object and
// ERROR_INVALID_PARAMETER for a bitmap held by another DC or a bitmap for a screen DC (GetDC).
ORV_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);

// Deletes a GDI object. Deleting a stock object does nothing and succeeds. FALSE with
// ERROR_INVALID_HANDLE for an unknown object and ERROR_INVALID_PARAMETER for a bitmap or font
// that is selected into a DC.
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

// ---- Screen DCs, compatible bitmaps, fonts, colours, fills and text ----
//
// Coordinates are device pixels (no mapping modes), y from the top row of the picture. Only the
// opaque fill of ExtTextOutA draws: text is recorded with the selected font (see
// win32test::TextLog), never rendered.
//
//   win32::HDC screen = win32::GetDC(nullptr);
//   win32::HDC mem = win32::CreateCompatibleDC(screen);
//   win32::HBITMAP bm = win32::CreateCompatibleBitmap(screen, 64, 32);   // 32 bits per pixel
//   win32::HGDIOBJ old = win32::SelectObject(mem, bm);
//   win32::SetBkColor(mem, win32::RGB(255, 0, 0));
//   win32::RECT r{8, 4, 24, 12};
//   win32::ExtTextOutA(mem, 0, 0, win32::ETO_OPAQUE, &r, nullptr, 0, nullptr);  // red pixels
//   win32::COLORREF c = win32::GetPixel(mem, 8, 4);                           // RGB(255, 0, 0)

// Colours are 0x00BBGGRR.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF{r} | (COLORREF{g} << 8) | (COLORREF{b} << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ExtTextOutA options.
enum : UINT { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };

// Stock objects (fonts only).
enum : int {
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
};
// GetCurrentObject kinds.
enum : UINT { OBJ_FONT = 6, OBJ_BITMAP = 7 };

inline constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};

// What GetObjectA tells of a bitmap (bmBits is not modelled: always null).
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// A DC for the screen (window null): 32 bits per pixel, the stock system font, no bitmap;
// drawing into it changes no pixel. Release it with ReleaseDC. A window's DC is not modelled:
// null with ERROR_CALL_NOT_IMPLEMENTED.
ORV_API HDC GetDC(HWND window);
// Releases a DC from GetDC: 1; 0 for a DC that GetDC did not give (delete those with DeleteDC).
ORV_API int ReleaseDC(HWND window, HDC dc);

// A bitmap of the format of dc's surface, pixels zeroed: 32 bits per pixel for a screen DC, the
// format (and colour table) of the selected bitmap for a memory DC, so a fresh memory DC gives a
// monochrome bitmap; a width or height of 0 gives a 1 x 1 monochrome bitmap. Rows bottom first.
// Null with ERROR_INVALID_HANDLE for an unknown dc, ERROR_INVALID_PARAMETER for a negative size,
// ERROR_NOT_ENOUGH_MEMORY when the rows would exceed 2^31 - 1 bytes.
ORV_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

// A stock font (above); null with ERROR_CALL_NOT_IMPLEMENTED for other stock objects (brushes,
// pens, palettes are not modelled) and ERROR_INVALID_PARAMETER for an unknown index.
ORV_API HGDIOBJ GetStockObject(int index);
// A font object with that description (nothing is rasterised); null with
// ERROR_INVALID_PARAMETER for a null description.
ORV_API HFONT CreateFontIndirectA(LOGFONTA const* font);
// Copies a font's LOGFONTA or a bitmap's BITMAP into out (at most size bytes) and returns the
// bytes copied; with a null out, the size it would copy. 0 with ERROR_INVALID_HANDLE for an
// unknown object.
ORV_API int GetObjectA(HGDIOBJ object, int size, LPVOID out);
// The bitmap or font selected into dc; null with ERROR_INVALID_HANDLE for an unknown dc and
// ERROR_INVALID_PARAMETER for another kind (null, not an error, for a screen DC's bitmap).
ORV_API HGDIOBJ GetCurrentObject(HDC dc, UINT kind);

// The background colour (white in a new DC); SetBkColor returns the previous one. CLR_INVALID
// with ERROR_INVALID_HANDLE for an unknown dc.
ORV_API COLORREF GetBkColor(HDC dc);
ORV_API COLORREF SetBkColor(HDC dc, COLORREF colour);

// With ETO_OPAQUE, fills rect (clipped to the selected bitmap) with the background colour, each
// pixel set to the colour (for 8 bits or fewer, to the nearest entry of the colour table). The
// text (count characters, with x and y, the options, the rectangle and the selected font) is
// recorded, not drawn; dx is ignored. FALSE with ERROR_INVALID_HANDLE for an unknown dc,
// ERROR_INVALID_PARAMETER for ETO_OPAQUE without a rectangle or count > 0 without text, and
// ERROR_CALL_NOT_IMPLEMENTED for options other than ETO_OPAQUE and ETO_CLIPPED.
ORV_API BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, RECT const* rect, LPCSTR text,
                         UINT count, INT const* dx);

// The colour of the selected bitmap's pixel at (x, y), y from the top row; CLR_INVALID outside
// the bitmap, for a screen DC or an unknown dc.
ORV_API COLORREF GetPixel(HDC dc, int x, int y);

// The module's bitmap resource (type RT_BITMAP, a packed DIB of 1, 4, 8, 16, 24 or 32 bits per
// pixel, uncompressed) as a new 32-bit bitmap. name is a text or an integer identifier
// (MAKEINTRESOURCEA); a null module is the executable (the system's own bitmaps are not
// modelled). Null with the error of FindResourceA when there is no such resource,
// ERROR_INVALID_DATA when its bytes are not a valid packed DIB, ERROR_CALL_NOT_IMPLEMENTED for a
// compressed or bit-field one.
ORV_API HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_GDI_H
