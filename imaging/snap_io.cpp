// The stored form and the text form of a Snap.
#include <orv/imaging/snap.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

#include "snap_detail.h"

namespace orv {

namespace {

using detail::Row;

constexpr int kMaxSnapSide = 100000;
// The first step in which the body's buffer grows; later steps double what has arrived.
constexpr int64_t kFirstReadStep = 1 << 16;

void PutLE32(unsigned char* p, int32_t v) {
  auto const u = static_cast<uint32_t>(v);
  p[0] = static_cast<unsigned char>(u);
  p[1] = static_cast<unsigned char>(u >> 8);
  p[2] = static_cast<unsigned char>(u >> 16);
  p[3] = static_cast<unsigned char>(u >> 24);
}

int32_t GetLE32(unsigned char const* p) {
  uint32_t const u =
      uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(u);
}

// Frees a malloc_chk block unless released.
struct BlockGuard {
  void* p = nullptr;
  ~BlockGuard() { free_chk(p); }
};

// The stored form read into a new Snap; null on bad data (nothing logged).
Snap* ReadStoredSnap(std::istream& is) {
  unsigned char header[16];
  is.read(reinterpret_cast<char*>(header), sizeof header);
  if (is.fail()) return nullptr;
  int32_t const width = GetLE32(header);
  int32_t const height = GetLE32(header + 4);
  int32_t const comps = GetLE32(header + 8);
  int32_t rowbytes = GetLE32(header + 12);
  if (width < 0 || width > kMaxSnapSide || height < 0 || height > kMaxSnapSide) return nullptr;
  if (comps < 1 || comps > 4 || rowbytes < int64_t{comps} * width) return nullptr;
  if (rowbytes == 0) rowbytes = static_cast<int32_t>(SnapDefaultRowBytes(width, comps));
  int64_t const total = SnapBytes(rowbytes, height);
  if (total < 0) return nullptr;

  // The buffer grows with what arrives, so a header that promises more than the stream holds
  // fails at the stream's end instead of after a huge allocation.
  BlockGuard block;
  int64_t got = 0;
  while (got < total) {
    int64_t const want = std::min(total, std::max(kFirstReadStep, 2 * got));
    block.p = realloc_chk(block.p, static_cast<int>(want));
    is.read(static_cast<char*>(block.p) + got, static_cast<std::streamsize>(want - got));
    got += is.gcount();
    if (got < want) return nullptr;
  }
  Snap* s = new Snap();
  s->data = static_cast<unsigned char*>(block.p);
  block.p = nullptr;
  s->width = width;
  s->height = height;
  s->rowbytes = rowbytes;
  s->comps = comps;
  s->owns = true;
  return s;
}

}  // namespace

void WriteSnap(std::ostream& os, Snap const* s) {
  if (s == nullptr) return;
  int64_t const pixels = detail::SnapRowPixelBytes(*s);
  int rowbytes = s->rowbytes;
  if (rowbytes < pixels) rowbytes = static_cast<int>(SnapDefaultRowBytes(s->width, s->comps));
  unsigned char header[16];
  PutLE32(header, s->width);
  PutLE32(header + 4, s->height);
  PutLE32(header + 8, s->comps);
  PutLE32(header + 12, rowbytes);
  os.write(reinterpret_cast<char const*>(header), sizeof header);
  if (s->height <= 0 || rowbytes <= 0) return;
  if (s->owns && rowbytes == s->rowbytes && s->data != nullptr) {
    os.write(reinterpret_cast<char const*>(s->data),
             static_cast<std::streamsize>(int64_t{rowbytes} * s->height));
    return;
  }
  // A view: its rectangle's pixels, row padding as zeros.
  static char const zeros[64] = {};
  for (int y = 0; y < s->height; ++y) {
    int64_t written = 0;
    if (s->data != nullptr && pixels > 0) {
      os.write(reinterpret_cast<char const*>(Row(*s, y)), static_cast<std::streamsize>(pixels));
      written = pixels;
    }
    for (int64_t left = rowbytes - written; left > 0; left -= int64_t{sizeof zeros})
      os.write(zeros, static_cast<std::streamsize>(std::min<int64_t>(left, sizeof zeros)));
  }
}

void Snap::Write(std::ostream& os) const { WriteSnap(os, this); }

Snap* ReadSnap(std::istream& is) {
  Snap* s = ReadStoredSnap(is);
  if (s == nullptr && LogEnabledQ()) {
    cstring& entry = lock_log();
    entry << "bad snap data\r\n";
    unlock_log(entry);
  }
  return s;
}

void Snap::Read(std::istream& is) {
  Snap* s = ReadStoredSnap(is);
  if (s == nullptr) throw ErrorX(cstring("bad snap data"));
  Swap(*s);
  delete s;
}

cstring& operator<<(cstring& out, Snap const& s) {
  long long const extra = static_cast<long long>(s.rowbytes) - int64_t{s.comps} * s.width;
  out << "snap: size: " << s.width << " x " << s.height << "; comps: " << s.comps
      << "; extra: " << extra;
  return out;
}

std::ostream& operator<<(std::ostream& os, Snap const& s) {
  cstring text;
  text << s;
  return os.write(text.GetChars(), text.GetLength());
}

}  // namespace orv
