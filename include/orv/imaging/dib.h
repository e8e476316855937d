// Conversions between Snaps and packed device-independent bitmaps (DIBs), for hosts that put
// images on the clipboard or on screen, or receive them from there.
//
// A packed DIB is one memory block: the 40-byte BITMAPINFOHEADER, the colour table (4 bytes per
// entry: blue, green, red, 0), then the rows, each padded to a multiple of 4 bytes, bottom row
// first; 3- and 4-byte pixels are stored blue, green, red (, alpha). A Snap and a bottom-up DIB
// keep their rows in the same order, so rows are copied as they are.
//
//   void* block = orv::SnapToDIB(&img);                 // a global memory block, or null
//   win32::HGLOBAL h = static_cast<win32::HGLOBAL>(block);
//   orv::QBitmapInfo dib(win32::GlobalLock(h), win32::GlobalSize(h));
//   orv::delptr<orv::Snap> back = dib.ToSnapX();       // ErrorX on a format it does not take
//   win32::GlobalUnlock(h);
//   win32::GlobalFree(h);
#ifndef ORV_IMAGING_DIB_H
#define ORV_IMAGING_DIB_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/imaging/snap.h>
#include <orv/platform/win32_gdi.h>

#include <cstddef>

namespace orv {

// Fills header for snap: size 40, snap's width and height (positive: bottom row first), planes
// 1, comps * 8 bits per pixel (32 for a grey-alpha image, which is stored as blue, green, red,
// alpha), uncompressed, 3000 pixels per metre in both directions, all other fields 0. Does
// nothing when snap (or header) is null.
ORV_API void FillDIBHeader(win32::BITMAPINFOHEADER* header, Snap* snap);

// A new global memory block (win32::GlobalAlloc with GMEM_MOVEABLE | GMEM_DDESHARE; the
// returned pointer is its HGLOBAL) holding the packed DIB of snap: the header as FillDIBHeader
// writes it, for 1 component the 256-entry grey table (entry i = i, i, i, 0), then the rows with
// red and blue exchanged. A grey-alpha image is stored as 32-bit pixels (grey three times, then
// its alpha). Row padding is zero. Null for a null snap, null data, a width or height of 0 or
// below, a component count outside 1..4, or when the block cannot be had. The caller owns the
// block (win32::GlobalFree).
ORV_API void* SnapToDIB(Snap* snap);

// A packed DIB in memory: the block's first byte (its header) and its size in bytes. The memory
// must stay valid and unchanged while the object is used; nothing is copied or freed.
class ORV_API QBitmapInfo {
 public:
  QBitmapInfo(void const* dib, size_t bytes)
      : m_dib(static_cast<unsigned char const*>(dib)), m_bytes(dib != nullptr ? bytes : 0) {}

  // A new owned Snap (default row bytes, bottom-up: a top-down DIB, one with a negative height,
  // has its rows reversed) made from the DIB:
  // - 8 bits per pixel with a grey-ramp colour table (entry i is i, i, i for every entry the
  //   table has; biClrUsed entries, 256 when it is 0): 1 component, the bytes as they are;
  // - 8 bits per pixel with any other table: 3 components, each pixel the red, green and blue of
  //   its table entry (black for an index beyond the table);
  // - 24 or 32 bits per pixel: 3 or 4 components, red and blue exchanged back.
  // The colour table starts biSize bytes into the block (so the larger header forms are read as
  // well). Throws ErrorX:
  // - "Unsupported Bitmap Format." for a compression other than BI_RGB;
  // - "Unsupported Pixel format: %1 bits per pixel" with the bit count for one other than 8, 24
  //   or 32;
  // - "Bad bitmap header." for a block shorter than 40 bytes, a biSize below 40 or beyond the
  //   block, a width of 0 or below, a height of 0, or more than 256 colours at 8 bits;
  // - "Bitmap data truncated." when the colour table or the rows do not fit in the block;
  // - "Bitmap too large." when the image exceeds kSnapMaxBytes.
  // MemErrorX when out of memory.
  delptr<Snap> ToSnapX() const;

 private:
  unsigned char const* m_dib;
  size_t m_bytes;
};

}  // namespace orv

#endif  // ORV_IMAGING_DIB_H
