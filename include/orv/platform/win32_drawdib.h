// DrawDib of the win32 stand-in layer: our own nearest-neighbour scaler that draws a
// device-independent bitmap, stretched, onto the bitmap selected into a memory device context.
//
//   win32::HDRAWDIB dd = win32::DrawDibOpen();
//   win32::DrawDibDraw(dd, dc, 0, 0, 200, 100, &header, pixels, 0, 0, 50, 25, 0);
//   win32::DrawDibClose(dd);
//
// Destination pixel (i, j) of the destination rectangle takes source pixel (xSrc + floor((2i +
// 1) * dxSrc / (2 dxDst)), ySrc + floor((2j + 1) * dySrc / (2 dyDst))), coordinates counted from
// the top-left corner of each picture whatever its row order. Pixels are copied whole, so the
// source and the destination bitmap must have the same format: no format is converted. Every
// call is thread-safe.
#ifndef ORV_PLATFORM_WIN32_DRAWDIB_H
#define ORV_PLATFORM_WIN32_DRAWDIB_H

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_gdi.h>

namespace win32 {

struct HDRAWDIB__;
using HDRAWDIB = HDRAWDIB__*;

// A new drawing context; never null here.
ORV_API HDRAWDIB DrawDibOpen();

// Ends a drawing context. FALSE with ERROR_INVALID_HANDLE for an unknown one.
ORV_API BOOL DrawDibClose(HDRAWDIB dd);

// Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) of the DIB `header` / `bits` stretched
// onto the destination rectangle (xDst, yDst, dxDst, dyDst) of the bitmap selected into the
// memory DC `dc`; destination pixels outside that bitmap are left out. The DIB must be BI_RGB
// with 8, 16, 24 or 32 bits per pixel, the bit count of the destination bitmap; at 8 bits its
// colour table (after the header) must equal the destination bitmap's, since indices are copied
// as they are. The source rectangle must lie inside the DIB and every size must be positive;
// flags must be 0. FALSE on failure: ERROR_INVALID_HANDLE for an unknown dd or dc,
// ERROR_INVALID_PARAMETER for a null header or bits, a header below 40 bytes or a source
// rectangle outside the DIB, ERROR_CALL_NOT_IMPLEMENTED for every other pattern (another format,
// unequal tables, sizes of 0 or below, which Windows reads as "the source size", flags).
ORV_API BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int xDst, int yDst, int dxDst, int dyDst,
                         BITMAPINFOHEADER* header, LPVOID bits, int xSrc, int ySrc, int dxSrc,
                         int dySrc, UINT flags);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_DRAWDIB_H
