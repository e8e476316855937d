/*
 * Implements Snap, a rectangle of interleaved byte pixels that either owns its buffer or is a view
 * of pixels held elsewhere; the owns flag decides who frees them and whether row padding may be
 * touched. Sizes are checked in 64 bits before an owning constructor allocates. Copying, assigning
 * and the allocating Init build a complete Snap first and then Swap it in, so a failed allocation
 * leaves the target as it was. Conversions and padding may return their input itself, so callers
 * compare pointers before deleting a result.
 */
#include <orv/imaging/snap.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <algorithm>
#include <cstring>

#include "snap_detail.h"

namespace orv {

namespace detail {

// The owning constructor passes -1 for impossible sizes, so a bad size and a failed allocation
// both surface from here.
unsigned char* AllocSnapBuffer(int64_t bytes) {
  if (bytes < 0) throw MemErrorX("malloc failed", INT_MAX);
  return static_cast<unsigned char*>(malloc_chk(static_cast<int>(bytes)));
}

// A size that cannot be represented becomes 0, since a negative count cast to size_t would make
// memcpy or memset run over a huge range.
int64_t SnapRowPixelBytes(Snap const& s) {
  int64_t const n = SnapBytes(s.width, s.comps);
  return n < 0 ? 0 : n;
}

}  // namespace detail

namespace {

using detail::Row;
using detail::SnapRowPixelBytes;

// The row bytes an owned buffer gets: the default for 0, else as given; -1 when the buffer of
// rowbytes * height bytes cannot exist.
int64_t OwnedRowBytes(int width, int height, int rowbytes, int comps) {
  int64_t const rb = rowbytes == 0 ? SnapDefaultRowBytes(width, comps) : rowbytes;
  if (rb < 0 || SnapBytes(rb, height) < 0) return -1;
  return rb;
}

// The smallest power of two at least n; 1 for n <= 1.
int64_t CeilPow2(int64_t n) {
  // Working in 64 bits lets n = INT_MAX reach 2^31 without overflow; 5 goes through 1, 2, 4 to 8.
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

int CheckSnapBytes(int64_t a, int64_t b, int64_t c, char const* message) {
  int64_t const n = SnapBytes(a, b, c);
  if (n < 0) throw ErrorX(cstring(message));
  return static_cast<int>(n);
}

// The delegated constructor has completed, so a throwing allocation still runs the destructor; the
// fields are therefore set only once the buffer exists.
Snap::Snap(int width_, int height_, int rowbytes_, int comps_) : Snap() {
  int64_t const rb = OwnedRowBytes(width_, height_, rowbytes_, comps_);
  data = detail::AllocSnapBuffer(rb < 0 ? -1 : rb * height_);
  width = width_;
  height = height_;
  rowbytes = static_cast<int>(rb);
  comps = comps_;
  owns = true;
}

Snap::Snap(unsigned char* data_, int width_, int height_, int rowbytes_, int comps_) noexcept
    : data(data_),
      width(width_),
      height(height_),
      rowbytes(rowbytes_),
      comps(comps_),
      owns(false) {}

Snap::Snap(Snap const& s) : Snap(s, false) {}

// Copying a view without force gives another view of the same pixels, which must outlive both.
// Otherwise the pixels are duplicated with default row bytes, so the source's stride is not kept.
Snap::Snap(Snap const& s, bool force) : Snap() {
  if (force || s.owns) {
    Snap copy(s.width, s.height, 0, s.comps);
    CopySnap(s, copy, ColorMetricMax);
    Swap(copy);
  } else {
    data = s.data;
    width = s.width;
    height = s.height;
    rowbytes = s.rowbytes;
    comps = s.comps;
  }
}

// Rebinds this Snap instead of writing into pixels it views; the old buffer, if owned, goes with
// the temporary.
Snap& Snap::operator=(Snap const& s) {
  if (this != &s) {
    Snap copy(s);
    Swap(copy);
  }
  return *this;
}

Snap::~Snap() {
  if (owns) free_chk(data);
}

void Snap::Init(int width_, int height_, int rowbytes_, int comps_) {
  Snap fresh(width_, height_, rowbytes_, comps_);
  Swap(fresh);
}

// Any owned buffer is freed first, so data_ must not point into it. Dealloc also leaves owns
// false, which makes this a view.
void Snap::Init(unsigned char* data_, int width_, int height_, int rowbytes_, int comps_) {
  Dealloc();
  data = data_;
  width = width_;
  height = height_;
  rowbytes = rowbytes_;
  comps = comps_;
}

void Snap::Dealloc() noexcept {
  if (owns) free_chk(data);
  data = nullptr;
  width = height = rowbytes = comps = 0;
  owns = false;
}

void Snap::Swap(Snap& s) noexcept {
  std::swap(data, s.data);
  std::swap(width, s.width);
  std::swap(height, s.height);
  std::swap(rowbytes, s.rowbytes);
  std::swap(comps, s.comps);
  std::swap(owns, s.owns);
}

// The result is a view with the parent's stride; x1 and y1 are exclusive and r is not checked
// against the bounds. With 3 comps and 32 row bytes, x0 = 2 and y0 = 1 start at byte 32 + 6 = 38.
Snap Snap::GetSubSnap(TRect<int> const& r) const {
  unsigned char* p =
      data + static_cast<ptrdiff_t>(r.y0) * rowbytes + static_cast<ptrdiff_t>(r.x0) * comps;
  return Snap(p, r.x1 - r.x0, r.y1 - r.y0, rowbytes, comps);
}

Snap* Snap::newtmp() const {
  // A stride too short for the pixels, or a negative one as a view may have, cannot serve a new
  // buffer and is replaced by the default.
  int const rb = rowbytes >= SnapRowPixelBytes(*this) ? rowbytes : 0;
  return new Snap(width, height, rb, comps);
}

Snap* Snap::dup() const {
  Snap* d = newtmp();
  if (data == nullptr || d->data == nullptr) return d;
  if (owns && d->rowbytes == rowbytes) {
    std::memcpy(d->data, data, static_cast<size_t>(int64_t{rowbytes} * height));
    return d;
  }
  // A view: read only its rectangle, so a sub-view at the end of its parent's buffer is safe.
  size_t const n = static_cast<size_t>(SnapRowPixelBytes(*this));
  // Padding is zeroed so the copy holds no stray bytes: 5 pixels of 3 comps in 16 row bytes leave
  // 1.
  size_t const pad = static_cast<size_t>(d->rowbytes) - n;
  for (int y = 0; y < height; ++y) {
    unsigned char* to = Row(*d, y);
    std::memcpy(to, Row(*this, y), n);
    if (pad > 0) std::memset(to + n, 0, pad);
  }
  return d;
}

void Snap::CopyTo(Snap& dst) const { CopySnap(*this, dst, ColorMetricMax); }

void Snap::AddMemUsage(double& used, double& allocated, double& blocks) const {
  // A view adds nothing, or its pixels would be counted again with their owner.
  if (!owns) return;
  double const bytes = static_cast<double>(height) * rowbytes;
  used += bytes;
  allocated += bytes;
  blocks += 1;
}

Snap* Snap::to3() {
  if (comps == 3) return this;
  Snap* n = new Snap(width, height, 0, 3);
  CopySnap(*this, *n, ColorMetricMax);
  return n;
}

Snap* Snap::to3_() {
  if (comps == 3) return this;
  Snap* n = to3();
  n->swap_RB();
  return n;
}

Snap* Snap::to4() {
  if (comps == 4) return this;
  // The default row bytes of 4-byte pixels are exactly 4 * width.
  Snap* n = new Snap(width, height, 0, 4);
  CopySnap(*this, *n, ColorMetricMax);
  return n;
}

// The int only selects this in-place overload. After the Swap, n holds the old state, so deleting
// it frees the old buffer if owned; a converted view becomes an owner, detached from the pixels it
// showed.
void Snap::to3(int /*unused*/) {
  Snap* n = to3();
  if (n == this) return;
  Swap(*n);
  delete n;
}

void Snap::to4(int /*unused*/) {
  Snap* n = to4();
  if (n == this) return;
  Swap(*n);
  delete n;
}

void Snap::setcomp(int c, int v) {
  ORV_ASSERT(c >= 0 && c < comps);
  auto const b = static_cast<unsigned char>(v);
  for (int y = 0; y < height; ++y) {
    unsigned char* p = Row(*this, y) + c;
    for (int x = 0; x < width; ++x, p += comps) *p = b;
  }
}

void Snap::swapcomp(int c1, int c2) {
  ORV_ASSERT(c1 >= 0 && c1 < comps && c2 >= 0 && c2 < comps);
  if (c1 == c2) return;
  for (int y = 0; y < height; ++y) {
    unsigned char* p = Row(*this, y);
    for (int x = 0; x < width; ++x, p += comps) std::swap(p[c1], p[c2]);
  }
}

void Snap::swap_RB() { swapcomp(0, 2); }

// Reverses the 4 bytes of each pixel, so a second call restores them; other component counts are
// left alone.
void Snap::toABGR() {
  if (comps != 4) return;
  for (int y = 0; y < height; ++y) {
    unsigned char* p = Row(*this, y);
    for (int x = 0; x < width; ++x, p += 4) {
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    }
  }
}

void Snap::flipV() {
  if (data == nullptr) return;
  // An owned buffer moves whole rows; a view must not touch what lies beside its rectangle.
  size_t const n = owns ? static_cast<size_t>(rowbytes < 0 ? -int64_t{rowbytes} : rowbytes)
                        : static_cast<size_t>(SnapRowPixelBytes(*this));
  // Stopping at half the height leaves the middle row of an odd height in place: with 5 rows, 0
  // swaps with 4 and 1 with 3.
  for (int y = 0; y < height / 2; ++y) {
    unsigned char* a = Row(*this, y);
    std::swap_ranges(a, a + n, Row(*this, height - 1 - y));
  }
}

void Snap::bzero() {
  if (data == nullptr) return;
  if (owns && rowbytes > 0) {
    std::memset(data, 0, static_cast<size_t>(int64_t{rowbytes} * height));
    return;
  }
  size_t const n = static_cast<size_t>(SnapRowPixelBytes(*this));
  for (int y = 0; y < height; ++y) std::memset(Row(*this, y), 0, n);
}

// Returns s itself, whatever its comps, if the size already fits; otherwise a new 3-component
// Snap, with s left to the caller. 300 x 200 becomes 512 x 256, or 512 x 512 when square.
Snap* PadSnap(Snap* s, bool square) {
  int64_t w = CeilPow2(s->width);
  int64_t h = CeilPow2(s->height);
  if (square) w = h = std::max(w, h);
  if (w == s->width && h == s->height) return s;
  if (w > INT_MAX || h > INT_MAX) throw MemErrorX("malloc failed", INT_MAX);
  Snap* n = new Snap(static_cast<int>(w), static_cast<int>(h), 0, 3);
  // Clearing comes before the copy, so pixels the copy does not reach stay zero.
  n->bzero();
  CopySnap(*s, *n, ColorMetricMax);
  return n;
}

// Averages 2 x 2 blocks per component, rounding down: 10, 11, 11 and 13 sum to 45 and give 11. An
// odd last column or row is dropped, so 5 x 3 becomes 2 x 1.
Snap* DownsampleBy2(Snap* s) {
  int const w = s->width / 2;
  int const h = s->height / 2;
  int const c = s->comps;
  Snap* n = new Snap(w, h, 0, c);
  for (int j = 0; j < h; ++j) {
    unsigned char const* a = Row(*s, 2 * j);
    unsigned char const* b = Row(*s, 2 * j + 1);
    unsigned char* out = Row(*n, j);
    for (int i = 0; i < w; ++i) {
      for (int k = 0; k < c; ++k) {
        int const sum = a[k] + a[c + k] + b[k] + b[c + k];
        out[k] = static_cast<unsigned char>(sum / 4);
      }
      a += 2 * c;
      b += 2 * c;
      out += c;
    }
  }
  return n;
}

}  // namespace orv
