// Fuzz target "dib": QBitmapInfo::ToSnapX of <orv/imaging/dib.h> on untrusted packed bitmaps.
//
// Input: the packed DIB itself (header, colour table, rows), read in place from an exactly sized
// copy.
//
// Properties: a refusal is an ErrorX. What is accepted has the header's width and height and
// every pixel equals what an independent reading of the block gives (the colour table entry,
// the grey byte, or the blue-green-red bytes in their row, rows reversed for a top-down DIB);
// written again with SnapToDIB and read back, it gives the same image.
#include <orv/imaging/dib.h>
#include <orv/platform/win32_global.h>

#include "fuzz_support.h"

#include <memory>
#include <string>

namespace {

uint32_t U32(uint8_t const* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Component k of pixel (x, y) of the Snap (row 0 the bottom of the picture), read from the block.
int Oracle(uint8_t const* b, int x, int y, int k, int outComps) {
  uint32_t const headerSize = U32(b);
  int32_t const w = static_cast<int32_t>(U32(b + 4));
  int32_t const h = static_cast<int32_t>(U32(b + 8));
  int const bits = b[14] | b[15] << 8;
  int64_t entries = U32(b + 32);
  if (bits == 8 && entries == 0) entries = 256;
  int const height = h < 0 ? -h : h;
  int64_t const stride = (int64_t{w} * bits + 31) / 32 * 4;
  int64_t const memRow = h < 0 ? height - 1 - y : y;
  uint8_t const* row = b + headerSize + entries * 4 + memRow * stride;
  if (bits == 8) {
    int const index = row[x];
    if (outComps == 1) return index;
    if (index >= entries) return 0;
    return b[headerSize + size_t(index) * 4 + size_t(2 - k)];
  }
  int const comps = bits / 8;
  int const byte = k < 3 ? 2 - k : k;
  return row[int64_t{x} * comps + byte];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ExactBuffer buf(std::vector<uint8_t>(data, data + size));
  orv::QBitmapInfo info(buf.data(), buf.size());
  std::unique_ptr<orv::Snap> snap;
  try {
    orv::delptr<orv::Snap> got = info.ToSnapX();
    snap.reset(got.Detach());
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    return 0;
  }
  FUZZ_CHECK(snap != nullptr && size >= 40);
  int32_t const h = static_cast<int32_t>(U32(buf.data() + 8));
  FUZZ_CHECK(snap->width == static_cast<int32_t>(U32(buf.data() + 4)));
  FUZZ_CHECK(snap->height == (h < 0 ? -h : h));
  FUZZ_CHECK(snap->comps == 1 || snap->comps == 3 || snap->comps == 4);
  for (int y = 0; y < snap->height; ++y)
    for (int x = 0; x < snap->width; ++x)
      for (int k = 0; k < snap->comps; ++k) {
        int const have = snap->data[int64_t{y} * snap->rowbytes + int64_t{x} * snap->comps + k];
        int const want = Oracle(buf.data(), x, y, k, snap->comps);
        FUZZ_CHECK_MSG(have == want, "pixel " + std::to_string(x) + "," + std::to_string(y));
      }

  void* block = orv::SnapToDIB(snap.get());
  FUZZ_CHECK(block != nullptr);
  auto hg = static_cast<win32::HGLOBAL>(block);
  orv::QBitmapInfo again(win32::GlobalLock(hg), win32::GlobalSize(hg));
  orv::delptr<orv::Snap> back = again.ToSnapX();
  FUZZ_CHECK(back->width == snap->width && back->height == snap->height &&
             back->comps == snap->comps);
  for (int y = 0; y < snap->height; ++y)
    FUZZ_CHECK(std::memcmp(back->data + int64_t{y} * back->rowbytes,
                           snap->data + int64_t{y} * snap->rowbytes,
                           size_t(snap->width) * size_t(snap->comps)) == 0);
  win32::GlobalUnlock(hg);
  win32::GlobalFree(hg);
  return 0;
}
