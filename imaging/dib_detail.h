// Internal: a DIB header with room for a full colour table, shared by the DIB conversions and the
// nearest-neighbour stretch.
#ifndef ORV_IMAGING_DIB_DETAIL_H
#define ORV_IMAGING_DIB_DETAIL_H

#include <orv/platform/win32_gdi.h>

namespace orv::detail {

struct DibInfo {
  win32::BITMAPINFOHEADER header;
  win32::RGBQUAD colours[256];

  win32::BITMAPINFO* Get() { return reinterpret_cast<win32::BITMAPINFO*>(this); }
};

// The header the library writes: size 40, the width and (positive: bottom row first) height,
// planes 1, the bit count, uncompressed, 3000 pixels per metre both ways, everything else 0.
void FillDibHeader(win32::BITMAPINFOHEADER& header, int width, int height, int bitCount);

// The header, and for 8 bits per pixel the 256-entry grey table (entry i = i, i, i, 0).
void FillDibInfo(DibInfo& info, int width, int height, int bitCount);

}  // namespace orv::detail

#endif  // ORV_IMAGING_DIB_DETAIL_H
