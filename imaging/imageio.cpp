// The pixel interfaces and the memory and Snap adaptors.
#include <orv/imaging/imageio.h>

#include <orv/core/memory.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace orv {

// Lets codecs move pixels and bytes without knowing where they are kept, by adapting Snap images
// and memory blocks to the row and byte interfaces. A pixel destination needs SetInfo before
// GetScanline, because SetInfo creates the Snap whose rows are handed out. The memory adaptors
// keep their position between calls, so each transfer continues where the last one ended.
VirtPixelSource::~VirtPixelSource() = default;
VirtPixelDest::~VirtPixelDest() = default;

SnapPixelSource::SnapPixelSource(Snap const* s, int w, int h) : snap(nullptr), width(0), height(0) {
  Init(s, w, h);
}

void SnapPixelSource::Init(Snap const* s, int w, int h) {
  snap = s;
  width = 0;
  height = 0;
  if (s == nullptr) return;
  // A negative or too large size means the whole side: for a 640 wide snap, -1 and 1000 both give
  // 640, while 200 gives the first 200 columns.
  width = w < 0 || w > s->width ? s->width : w;
  height = h < 0 || h > s->height ? s->height : h;
}

void SnapPixelSource::GetInfo(int& w, int& h, int& comps) {
  w = width;
  h = height;
  comps = snap ? snap->comps : 0;
}

void const* SnapPixelSource::GetScanline(int y) {
  return snap->data + static_cast<ptrdiff_t>(y) * snap->rowbytes;
}

SnapPixelDest::~SnapPixelDest() = default;

void SnapPixelDest::SetInfo(int width, int height, int comps) {
  snap = new Snap(width, height, 0, comps);
}

void* SnapPixelDest::GetScanline(int y) {
  return snap->data + static_cast<ptrdiff_t>(y) * snap->rowbytes;
}

int MemoryByteSource::Read(void* buf, int n) {
  int const k = std::min(n, left);
  if (k <= 0) return 0;
  std::memcpy(buf, next, static_cast<size_t>(k));
  next += k;
  left -= k;
  return k;
}

bool NullByteDest::Write(void const*, int) { return true; }
bool NullByteDest::Sync() { return true; }

GrowingMemoryByteDest::~GrowingMemoryByteDest() {
  // A capacity of 0 marks a block that is lent or absent, which is not ours to free.
  if (capacity > 0) free_chk(data);
}

bool GrowingMemoryByteDest::Write(void const* buf, int n) {
  if (n <= 0) return n == 0;
  int64_t const needed = int64_t{size} + n;
  if (needed > INT_MAX) return false;
  if (needed > capacity) {
    // Doubling keeps repeated small writes from copying each time: capacity 100, size 90 and 20
    // new bytes need 110 and get 200.
    int const grown = static_cast<int>(
        std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{capacity}), INT_MAX));
    if (capacity > 0 || data == nullptr) {
      data = static_cast<unsigned char*>(realloc_chk(data, grown));
    } else {
      // A lent block is never resized: its bytes move into a block of our own.
      auto* own = static_cast<unsigned char*>(malloc_chk(grown));
      if (size > 0) std::memcpy(own, data, static_cast<size_t>(size));
      data = own;
    }
    capacity = grown;
  }
  std::memcpy(data + size, buf, static_cast<size_t>(n));
  size += n;
  return true;
}

}  // namespace orv
