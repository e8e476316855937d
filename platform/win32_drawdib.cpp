// DrawDib as our own nearest-neighbour scaler onto the bitmap of a memory device context.
#include <orv/platform/win32_drawdib.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "win32_gdi_objects.h"

namespace win32 {

namespace {

// Keeps the handles currently open. DrawDibOpen adds a number, DrawDibClose removes it, and
// DrawDibDraw only looks it up, so a handle carries no drawing state. Numbers advance by 16 and
// are not returned to the pool on close, so a closed handle is not soon mistaken for a new one.
struct DrawDibs {
  std::unordered_set<uintptr_t> open;
  uintptr_t next = 0x40000;
};

// Guarded by the GDI lock.
DrawDibs& D() {
  static DrawDibs* d = new DrawDibs;
  return *d;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return 0;
}

// The source position of each destination position: nearest neighbour by pixel centres.
int64_t SourceIndex(int64_t i, int64_t srcSize, int64_t dstSize) {
  // Doubling keeps the half-pixel centre in whole numbers. Shrinking 4 to 2 picks sources 1 and 3;
  // growing 2 to 4 picks 0, 0, 1, 1. For i below dstSize the result stays below srcSize, so no
  // clamp is needed.
  return (2 * i + 1) * srcSize / (2 * dstSize);
}

}  // namespace

HDRAWDIB DrawDibOpen() {
  std::lock_guard<std::recursive_mutex> guard(gdi::GdiLock());
  DrawDibs& d = D();
  uintptr_t const v = d.next;
  d.next += 16;
  d.open.insert(v);
  return reinterpret_cast<HDRAWDIB>(v);
}

BOOL DrawDibClose(HDRAWDIB dd) {
  std::lock_guard<std::recursive_mutex> guard(gdi::GdiLock());
  if (D().open.erase(reinterpret_cast<uintptr_t>(dd)) == 0) return Fail(ERROR_INVALID_HANDLE);
  return 1;
}

BOOL DrawDibDraw(HDRAWDIB dd, HDC dc, int xDst, int yDst, int dxDst, int dyDst,
                 BITMAPINFOHEADER* header, LPVOID bits, int xSrc, int ySrc, int dxSrc, int dySrc,
                 UINT flags) {
  std::lock_guard<std::recursive_mutex> guard(gdi::GdiLock());
  if (D().open.count(reinterpret_cast<uintptr_t>(dd)) == 0) return Fail(ERROR_INVALID_HANDLE);
  gdi::DeviceContext* d = gdi::FindDC(dc);
  if (d == nullptr) return 0;
  if (header == nullptr || bits == nullptr || header->biSize < sizeof(BITMAPINFOHEADER))
    return Fail(ERROR_INVALID_PARAMETER);
  int const bpp = header->biBitCount;
  if (flags != 0 || header->biCompression != BI_RGB || header->biPlanes != 1 ||
      (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
    return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  gdi::Bitmap* target = gdi::FindBitmap(d->selected[static_cast<int>(gdi::Kind::Bitmap)]);
  if (target == nullptr) return 0;
  if (target->bitCount != bpp || dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0)
    return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  int64_t const width = header->biWidth;
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  int64_t const height = header->biHeight < 0 ? -int64_t{header->biHeight} : header->biHeight;
  if (width <= 0 || height == 0 || xSrc < 0 || ySrc < 0 || xSrc + int64_t{dxSrc} > width ||
      ySrc + int64_t{dySrc} > height)
    return Fail(ERROR_INVALID_PARAMETER);
  if (bpp == 8) {
    int64_t const entries = gdi::ColourTableEntries(*header);
    if (entries > 256) return Fail(ERROR_INVALID_PARAMETER);
    auto const* table = reinterpret_cast<RGBQUAD const*>(
        reinterpret_cast<unsigned char const*>(header) + header->biSize);
    // 8-bit pixels are copied as palette indexes without translation, so both colour tables must
    // be identical or the colours would change.
    if (static_cast<size_t>(entries) != target->colours.size() ||
        std::memcmp(table, target->colours.data(), target->colours.size() * sizeof(RGBQUAD)) != 0)
      return Fail(ERROR_CALL_NOT_IMPLEMENTED);
  }

  size_t const pixelBytes = static_cast<size_t>(bpp / 8);
  int64_t const srcStride = DibRowBytes(width, bpp);
  bool const srcTopDown = header->biHeight < 0;
  auto const* src = static_cast<unsigned char const*>(bits);

  // The destination columns inside the bitmap, and the source column of each.
  int64_t const i0 = xDst < 0 ? -int64_t{xDst} : 0;
  // With xDst -3, dxDst 10 and a target 5 wide, i runs from 3 to 7, which lands on columns 0 to 4.
  // A rectangle wholly outside leaves the range empty, and the call still succeeds.
  int64_t const i1 = std::min<int64_t>(dxDst, int64_t{target->width} - xDst);
  // Byte offsets are worked out once here and reused for each row.
  std::vector<size_t> column;
  for (int64_t i = i0; i < i1; ++i)
    column.push_back(static_cast<size_t>(xSrc + SourceIndex(i, dxSrc, dxDst)) * pixelBytes);

  for (int64_t j = 0; j < dyDst; ++j) {
    int64_t const py = yDst + j;
    if (py < 0 || py >= target->height) continue;
    int64_t const sy = ySrc + SourceIndex(j, dySrc, dyDst);
    // A positive biHeight means the rows are stored bottom-up: with height 10, picture row 0 is
    // stored row 9.
    unsigned char const* from = src + (srcTopDown ? sy : height - 1 - sy) * srcStride;
    unsigned char* to =
        target->PictureRow(static_cast<int>(py)) + static_cast<size_t>(xDst + i0) * pixelBytes;
    for (size_t s : column) {
      std::memcpy(to, from + s, pixelBytes);
      to += pixelBytes;
    }
  }
  return 1;
}

}  // namespace win32
