/*
 * Converts between Snaps and packed Windows DIBs, in which a header, an optional colour table and
 * the pixel rows follow one another in a single block. Both directions lay a Snap view over the
 * rows inside the block, let CopySnap move the pixels, and then exchange red and blue, because a
 * DIB stores blue first. The exception is a palette that is not a plain grey ramp, which is
 * expanded to RGB by hand. SnapToDIB reports failure with a null result, while ToSnapX throws
 * ErrorX after checking the header's claims against the block size.
 */
#include <orv/imaging/dib.h>

#include <orv/core/errorx.h>
#include <orv/core/pathutil.h>
#include <orv/platform/win32_global.h>

#include <cstring>
#include <memory>

#include "dib_detail.h"
#include "snap_detail.h"

namespace orv {

namespace detail {

// The positive height declares the rows bottom-up, the order Snaps use. biClrUsed stays zero,
// which for 8 bits means a full table of 256 entries.
void FillDibHeader(win32::BITMAPINFOHEADER& h, int width, int height, int bitCount) {
  std::memset(&h, 0, sizeof h);
  h.biSize = sizeof(win32::BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<win32::WORD>(bitCount);
  h.biCompression = win32::BI_RGB;
  h.biXPelsPerMeter = 3000;
  h.biYPelsPerMeter = 3000;
}

// For 8 bits the table becomes a grey ramp; for other depths its entries are set to black.
void FillDibInfo(DibInfo& info, int width, int height, int bitCount) {
  FillDibHeader(info.header, width, height, bitCount);
  for (int i = 0; i < 256; ++i) {
    auto const v = static_cast<win32::BYTE>(bitCount == 8 ? i : 0);
    info.colours[i] = win32::RGBQUAD{v, v, v, 0};
  }
}

}  // namespace detail

namespace {

constexpr int kHeaderBytes = sizeof(win32::BITMAPINFOHEADER);
constexpr int kGreyTableBytes = 256 * sizeof(win32::RGBQUAD);

// The components a Snap has in a DIB: a grey-alpha image travels as 32-bit pixels.
int DibComps(int comps) { return comps == 2 ? 4 : comps; }

[[noreturn]] void Fail(char const* message) { throw ErrorX(cstring(message)); }

}  // namespace

// A two-component Snap is described as 32-bit, matching the pixels that SnapToDIB writes. A null
// argument leaves the header untouched.
void FillDIBHeader(win32::BITMAPINFOHEADER* header, Snap* snap) {
  if (header == nullptr || snap == nullptr) return;
  detail::FillDibHeader(*header, snap->width, snap->height, DibComps(snap->comps) * 8);
}

// Returns a global memory handle, not a pointer: the receiver has to lock it to reach the bytes,
// and owns it from then on.
void* SnapToDIB(Snap* snap) {
  if (snap == nullptr || snap->data == nullptr || snap->width <= 0 || snap->height <= 0 ||
      snap->comps < 1 || snap->comps > 4)
    return nullptr;
  int const comps = DibComps(snap->comps);
  int64_t const rowSize = SnapDefaultRowBytes(snap->width, comps);
  int64_t const table = comps == 1 ? kGreyTableBytes : 0;
  int64_t const rows = SnapBytes(rowSize, snap->height);
  // The header and table are subtracted from the limit instead of being added to rows, so the
  // whole block stays within kSnapMaxBytes.
  if (rowSize < 0 || rows < 0 || rows > kSnapMaxBytes - kHeaderBytes - table) return nullptr;
  // Zeroed, so that the row padding carries nothing of the heap into the block.
  win32::HGLOBAL h =
      win32::GlobalAlloc(win32::GMEM_MOVEABLE | win32::GMEM_DDESHARE | win32::GMEM_ZEROINIT,
                         static_cast<win32::SIZE_T>(kHeaderBytes + table + rows));
  if (h == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(win32::GlobalLock(h));
  if (block == nullptr) {
    // Without this the block would leak, since the caller gets only null.
    win32::GlobalFree(h);
    return nullptr;
  }
  win32::BITMAPINFOHEADER header;
  FillDIBHeader(&header, snap);
  std::memcpy(block, &header, sizeof header);
  if (comps == 1) {
    for (int i = 0; i < 256; ++i) {
      auto const v = static_cast<win32::BYTE>(i);
      win32::RGBQUAD const entry{v, v, v, 0};
      std::memcpy(block + kHeaderBytes + i * 4, &entry, 4);
    }
  }
  Snap view(block + kHeaderBytes + table, snap->width, snap->height, static_cast<int>(rowSize),
            comps);
  CopySnap(*snap, view, ColorMetricMax);
  // The exchange is done on the view inside the block, after the copy, so the source Snap keeps
  // its channel order.
  if (comps >= 3) view.swap_RB();
  win32::GlobalUnlock(h);
  return h;
}

// Makes an independent Snap from the block. The checks run in order of dependence: header size,
// format, dimensions, then table and rows against the bytes that remain.
delptr<Snap> QBitmapInfo::ToSnapX() const {
  if (m_dib == nullptr || m_bytes < static_cast<size_t>(kHeaderBytes)) Fail("Bad bitmap header.");
  win32::BITMAPINFOHEADER h;
  // Copied out because the block need not be aligned for the structure; the table entries below
  // are read the same way.
  std::memcpy(&h, m_dib, sizeof h);
  if (h.biSize < static_cast<win32::DWORD>(kHeaderBytes) || h.biSize > m_bytes)
    Fail("Bad bitmap header.");
  if (h.biCompression != win32::BI_RGB) Fail("Unsupported Bitmap Format.");
  int comps = 0;
  switch (h.biBitCount) {
    case 8:
      comps = 1;
      break;
    case 24:
      comps = 3;
      break;
    case 32:
      comps = 4;
      break;
    default:
      throw ErrorX(FormatMsg("Unsupported Pixel format: %1 bits per pixel", int{h.biBitCount}));
  }
  // INT32_MIN is refused because its negation, needed for a top-down height, does not fit an int.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) Fail("Bad bitmap header.");
  // For 24 and 32 bits a nonzero count still describes a table in front of the pixels, which has
  // to be skipped.
  int64_t entries = h.biClrUsed;
  if (comps == 1) {
    if (entries == 0) entries = 256;
    if (entries > 256) Fail("Bad bitmap header.");
  }
  int const width = h.biWidth;
  bool const topDown = h.biHeight < 0;
  int const height = topDown ? -h.biHeight : h.biHeight;

  // Everything the header promises must lie inside the block.
  int64_t const left = static_cast<int64_t>(m_bytes - h.biSize);
  // Dividing the remaining bytes avoids overflow from multiplying header values. In a block of
  // 1088 bytes with a 40-byte header, left is 1048; 256 entries take 1024, and the last 24 bytes
  // hold at most three rows of 8.
  if (entries > left / 4) Fail("Bitmap data truncated.");
  int64_t const rowSize = win32::DibRowBytes(width, h.biBitCount);
  if (rowSize > (left - entries * 4) / height) Fail("Bitmap data truncated.");

  auto const* table = reinterpret_cast<win32::RGBQUAD const*>(m_dib + h.biSize);
  // If entry i is the grey level i throughout, the indices are the grey values and one component
  // is enough. A single differing entry makes the result RGB.
  bool greyRamp = comps == 1;
  for (int64_t i = 0; greyRamp && i < entries; ++i) {
    win32::RGBQUAD e;
    std::memcpy(&e, table + i, sizeof e);
    greyRamp = e.rgbRed == i && e.rgbGreen == i && e.rgbBlue == i;
  }
  int const outComps = comps == 1 && !greyRamp ? 3 : comps;
  // Checked before allocating, because expanding a palette makes the result about three times as
  // large as the block's rows.
  if (SnapBytes(SnapDefaultRowBytes(width, outComps), height) < 0) Fail("Bitmap too large.");

  unsigned char const* rows = m_dib + h.biSize + entries * 4;
  // A view on the rows, walking the memory downwards for a top-down DIB so that row 0 is the
  // bottom of the picture, as in every Snap.
  auto* first = const_cast<unsigned char*>(rows) + (topDown ? (height - 1) * rowSize : 0);
  // For a top-down block of height 3 with 8-byte rows, first lies at offset 16 and the stride is
  // -8, so rows 0, 1, 2 are found at 16, 8, 0.
  Snap const view(first, width, height, static_cast<int>(topDown ? -rowSize : rowSize), comps);

  if (outComps != comps) {
    auto out = std::make_unique<Snap>(width, height, 0, 3);
    unsigned char colours[256][3] = {};  // indices beyond the table stay black
    for (int64_t i = 0; i < entries; ++i) {
      win32::RGBQUAD e;
      std::memcpy(&e, table + i, sizeof e);
      // Stored as red, green, blue at once, so this path needs no swap_RB.
      colours[i][0] = e.rgbRed;
      colours[i][1] = e.rgbGreen;
      colours[i][2] = e.rgbBlue;
    }
    for (int y = 0; y < height; ++y) {
      unsigned char const* in = detail::Row(view, y);
      unsigned char* px = detail::Row(*out, y);
      for (int x = 0; x < width; ++x, px += 3) std::memcpy(px, colours[in[x]], 3);
    }
    return delptr<Snap>(out.release());
  }
  auto out = std::make_unique<Snap>(width, height, 0, outComps);
  CopySnap(view, *out, ColorMetricMax);
  // The exchange is made on the new Snap, which leaves the caller's block unmodified.
  if (outComps >= 3) out->swap_RB();
  return delptr<Snap>(out.release());
}

}  // namespace orv
