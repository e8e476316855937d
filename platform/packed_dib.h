// Decoding of a packed device-independent bitmap (the form of a bitmap resource: header, colour
// table, rows) into 32-bit rows, for LoadBitmapA.
#ifndef ORV_PLATFORM_PACKED_DIB_H
#define ORV_PLATFORM_PACKED_DIB_H

#include <orv/platform/win32_base.h>

#include <cstddef>
#include <vector>

namespace win32::detail {

// The pixels of a packed DIB as rows of blue, green, red, 0 bytes, bottom row first (the layout
// of a 32-bit bitmap), width * 4 bytes a row.
struct DecodedDib {
  int width = 0;
  int height = 0;
  std::vector<BYTE> rows;
};

// Decodes an uncompressed packed DIB of 1, 4, 8, 16 (5-5-5), 24 or 32 bits per pixel, bottom-up
// or top-down, checking every size against the bytes given. Returns ERROR_SUCCESS, else the
// error: ERROR_INVALID_DATA for a header, colour table or rows that do not fit the data or are
// malformed, ERROR_CALL_NOT_IMPLEMENTED for a compressed or bit-field form or an old (12-byte)
// header, ERROR_NOT_ENOUGH_MEMORY when the rows would exceed 2^31 - 1 bytes.
DWORD DecodePackedDib(const BYTE* data, std::size_t size, DecodedDib* out);

}  // namespace win32::detail

#endif  // ORV_PLATFORM_PACKED_DIB_H
