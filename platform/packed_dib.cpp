/*
 * Turns a packed bitmap held in memory into rows of four bytes a pixel. The header is read and
 * checked first, then the places of the colour table and the rows are worked out and compared with
 * the data size, and only then is the output allocated and filled. It is built in a local and
 * moved to the caller last, so a failed call leaves *out as it was.
 */
#include "packed_dib.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace win32::detail {
namespace {

// Joins single bytes, so the data needs no alignment and the host's byte order does not matter.
uint32_t Le32(const BYTE* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

DWORD DecodePackedDib(const BYTE* data, std::size_t size, DecodedDib* out) {
  if (data == nullptr || size < 40) return ERROR_INVALID_DATA;
  uint32_t const headerSize = Le32(data);
  if (headerSize == 12) return ERROR_CALL_NOT_IMPLEMENTED;
  if (headerSize < 40 || headerSize > size) return ERROR_INVALID_DATA;
  int32_t const width = static_cast<int32_t>(Le32(data + 4));
  int32_t const rawHeight = static_cast<int32_t>(Le32(data + 8));
  uint16_t const planes = Le16(data + 12);
  uint16_t const bits = Le16(data + 14);
  uint32_t const compression = Le32(data + 16);
  uint32_t const clrUsed = Le32(data + 32);
  if (compression != 0) return ERROR_CALL_NOT_IMPLEMENTED;
  // INT32_MIN would negate to 2^31, which the int height of the result cannot hold.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || planes != 1) {
    return ERROR_INVALID_DATA;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return ERROR_INVALID_DATA;
  }
  bool const topDown = rawHeight < 0;
  int64_t const height = topDown ? -int64_t{rawHeight} : rawHeight;

  // The colour table: clrUsed entries (all 2^bits when 0) for 8 bits or fewer; higher depths
  // may carry an optional table, which is skipped.
  int64_t entries = clrUsed;
  if (bits <= 8) {
    int64_t const full = int64_t{1} << bits;
    if (entries == 0) entries = full;
    if (entries > full) return ERROR_INVALID_DATA;
  }
  int64_t const tableBytes = entries * 4;
  // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, and 271 / 32 * 4 gives 32
  // bytes.
  int64_t const rowBytes = (int64_t{width} * bits + 31) / 32 * 4;
  int64_t const rowsAt = int64_t{headerSize} + tableBytes;
  if (rowsAt > static_cast<int64_t>(size) ||
      rowBytes * height > static_cast<int64_t>(size) - rowsAt) {
    return ERROR_INVALID_DATA;
  }
  int64_t const outRow = int64_t{width} * 4;
  if (outRow * height > INT_MAX) return ERROR_NOT_ENOUGH_MEMORY;

  BYTE const* table = data + headerSize;
  BYTE const* rows = data + rowsAt;
  DecodedDib dib;
  dib.width = width;
  dib.height = static_cast<int>(height);
  try {
    // The zero fill supplies the fourth byte of each pixel, which the loop never writes.
    dib.rows.assign(static_cast<std::size_t>(outRow * height), 0);
  } catch (std::bad_alloc const&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  for (int64_t y = 0; y < height; ++y) {
    // Output rows go bottom first; a top-down source starts with the top row.
    BYTE const* src = rows + (topDown ? height - 1 - y : y) * rowBytes;
    BYTE* dst = dib.rows.data() + y * outRow;
    for (int32_t x = 0; x < width; ++x, dst += 4) {
      if (bits <= 8) {
        int const perByte = 8 / bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 gives shift 4 and x = 1
        // shift 0.
        int const shift = 8 - bits * (1 + x % perByte);
        int const index = (src[x / perByte] >> shift) & ((1 << bits) - 1);
        // An index past the table reads as black.
        if (index < entries) std::memcpy(dst, table + index * 4, 3);
      } else if (bits == 16) {
        uint16_t const v = Le16(src + x * 2);
        // Repeats the top bits at the bottom, so 31 becomes 255 rather than 248.
        auto five = [](int c) { return static_cast<BYTE>((c << 3) | (c >> 2)); };
        dst[0] = five(v & 31);
        dst[1] = five((v >> 5) & 31);
        dst[2] = five((v >> 10) & 31);
      } else {
        std::memcpy(dst, src + x * (bits / 8), 3);
      }
    }
  }
  *out = std::move(dib);
  return ERROR_SUCCESS;
}

}  // namespace win32::detail
