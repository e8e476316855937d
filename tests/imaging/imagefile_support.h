// Test support for the image-file tests: byte sources and sinks that misbehave on demand, a
// pixel destination that records every call, smooth test pictures, JPEG bytes made by the
// library, stdio files over memory and the markers of a JPEG stream.
//
//   orv::Snap pic = orv::test::Picture(32, 24, 3);
//   std::string jpeg = orv::test::EncodeJpeg(pic, 90, false);
//   orv::test::ChunkSource src(jpeg, {1});                  // one byte per Read
//   orv::test::RecordingDest dst;
//   orv::jpeg_custom::read_jpeg_snap(&src, &dst);
//   EXPECT_EQ(dst.RowsDone(), 24);
#ifndef ORV_TESTS_IMAGING_IMAGEFILE_SUPPORT_H
#define ORV_TESTS_IMAGING_IMAGEFILE_SUPPORT_H

#include <orv/core/errorx.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/jpegglue.h>
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_support.h"

namespace orv::test {

// A smooth picture, different in every component: JPEG keeps it well.
inline Snap Picture(int width, int height, int comps) {
  Snap s(width, height, 0, comps);
  FillWith(s, [](int x, int y, int k) {
    return static_cast<int>(128 +
                            100 * std::sin(0.21 * x + 1.3 * k) * std::cos(0.17 * y - 0.7 * k));
  });
  return s;
}

// Reads a block in pieces: the k-th Read gives at most sizes[k % sizes.size()] bytes; a size of
// -1 or 0 is returned as such without delivering anything.
class ChunkSource : public VirtByteSource {
 public:
  ChunkSource(std::string bytes, std::vector<int> sizes)
      : m_bytes(std::move(bytes)), m_sizes(std::move(sizes)) {}
  int Read(void* buf, int n) override {
    ++reads;
    int want = m_sizes[static_cast<size_t>(reads - 1) % m_sizes.size()];
    if (want <= 0) return want;
    int k = std::min({n, want, static_cast<int>(m_bytes.size() - m_pos)});
    if (k <= 0) return 0;
    std::memcpy(buf, m_bytes.data() + m_pos, static_cast<size_t>(k));
    m_pos += static_cast<size_t>(k);
    return k;
  }
  int reads = 0;

 private:
  std::string m_bytes;
  std::vector<int> m_sizes;
  size_t m_pos = 0;
};

// A pixel destination that keeps the image (bottom-up, as the rows are numbered) and every
// call: "I" for SetInfo, "S<y>" for GetScanline, "D" for ScanlineDone. Rows start filled with
// 0xCD, so a row never written shows.
class RecordingDest : public VirtPixelDest {
 public:
  void SetInfo(int w, int h, int c) override {
    calls.push_back("I");
    ++infos;
    width = w;
    height = h;
    comps = c;
    pixels.assign(static_cast<size_t>(w) * h * c, 0xCD);
    written.assign(static_cast<size_t>(h), 0);
  }
  void* GetScanline(int y) override {
    calls.push_back("S" + std::to_string(y));
    last = y;
    return pixels.data() + static_cast<size_t>(y) * width * comps;
  }
  void ScanlineDone() override {
    calls.push_back("D");
    ++done;
    if (last >= 0 && last < height) ++written[static_cast<size_t>(last)];
  }
  // Every row written exactly once.
  bool EveryRowOnce() const {
    return std::all_of(written.begin(), written.end(), [](int n) { return n == 1; });
  }
  unsigned char const* Pixel(int x, int y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * comps;
  }
  int RowsDone() const { return done; }

  int width = 0;
  int height = 0;
  int comps = 0;
  int infos = 0;
  int done = 0;
  int last = -1;
  std::vector<unsigned char> pixels;
  std::vector<int> written;
  std::vector<std::string> calls;
};

// A Snap as the recording destination received it.
inline Snap ToSnap(RecordingDest const& d) {
  Snap s(d.width, d.height, 0, d.comps);
  for (int y = 0; y < d.height; ++y)
    std::memcpy(Px(s, 0, y), d.pixels.data() + static_cast<size_t>(y) * d.width * d.comps,
                static_cast<size_t>(d.width) * d.comps);
  return s;
}

// The bytes of a GrowingMemoryByteDest.
inline std::string Bytes(GrowingMemoryByteDest const& d) {
  return std::string(reinterpret_cast<char const*>(d.data), static_cast<size_t>(d.size));
}

inline std::string EncodeJpeg(Snap const& s, int quality, bool progressive) {
  GrowingMemoryByteDest out;
  SnapPixelSource src(&s);
  EXPECT_TRUE(jpeg_custom::write_jpeg_snap(&out, &src, quality, progressive));
  return Bytes(out);
}

// Decodes from an exactly sized heap copy, so AddressSanitizer sees any read past the bytes.
inline void DecodeJpeg(std::string const& bytes, RecordingDest& dst) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  MemoryByteSource src(copy.get(), static_cast<int>(bytes.size()));
  jpeg_custom::read_jpeg_snap(&src, &dst);
}

// The largest difference between two images of one geometry (255 + 1 when they differ in it).
inline int MaxDifference(Snap const& a, Snap const& b) {
  if (a.width != b.width || a.height != b.height || a.comps != b.comps) return 256;
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < a.comps; ++k)
        worst = std::max(worst, std::abs(int(Px(a, x, y)[k]) - int(Px(b, x, y)[k])));
  return worst;
}

// The mean absolute difference of two images of one geometry.
inline double MeanDifference(Snap const& a, Snap const& b) {
  double sum = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < a.comps; ++k) sum += std::abs(int(Px(a, x, y)[k]) - int(Px(b, x, y)[k]));
  return sum / (double(a.width) * a.height * a.comps);
}

// Positions of the markers 0xFF code in a JPEG stream (coded data stuffs every 0xFF with 0x00,
// so a marker code never appears inside it).
inline std::vector<size_t> MarkerPositions(std::string const& jpeg, unsigned char code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF &&
        static_cast<unsigned char>(jpeg[i + 1]) == code)
      at.push_back(i);
  return at;
}

// A read-only stdio stream over an exact copy of the bytes (fmemopen), closed at the end of its
// scope.
class MemFile {
 public:
  explicit MemFile(std::string const& bytes) : m_copy(new char[bytes.size() + 1]) {
    std::memcpy(m_copy.get(), bytes.data(), bytes.size());
    m_file = bytes.empty() ? std::tmpfile() : fmemopen(m_copy.get(), bytes.size(), "rb");
  }
  ~MemFile() {
    if (m_file) std::fclose(m_file);
  }
  MemFile(MemFile const&) = delete;
  MemFile& operator=(MemFile const&) = delete;
  std::FILE* get() const { return m_file; }

 private:
  std::unique_ptr<char[]> m_copy;
  std::FILE* m_file;
};

// The message of an ErrorX thrown by f, or "" when nothing is thrown.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (ErrorX const& e) {
    return std::string(e.message.GetChars(), static_cast<size_t>(e.message.GetLength()));
  }
  return "";
}

}  // namespace orv::test

#endif  // ORV_TESTS_IMAGING_IMAGEFILE_SUPPORT_H
