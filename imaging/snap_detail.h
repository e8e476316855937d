// Internal helpers shared by the Snap sources: row addresses (rowbytes may be negative in a
// view), the buffer allocation and the bytes of a row's pixels.
#ifndef ORV_IMAGING_SNAP_DETAIL_H
#define ORV_IMAGING_SNAP_DETAIL_H

#include <orv/imaging/snap.h>

#include <cstddef>
#include <cstdint>

namespace orv::detail {

// The first byte of row y.
inline unsigned char* Row(Snap const& s, int y) {
  return s.data + static_cast<ptrdiff_t>(y) * s.rowbytes;
}

// A pixel buffer of the given size from malloc_chk; MemErrorX "malloc failed" with size INT_MAX
// for a negative size (one that SnapBytes refused).
unsigned char* AllocSnapBuffer(int64_t bytes);

// width * comps, the bytes of one row's pixels (0 for a nonsensical geometry).
int64_t SnapRowPixelBytes(Snap const& s);

}  // namespace orv::detail

#endif  // ORV_IMAGING_SNAP_DETAIL_H
