// Shared pieces of the image-file fuzz targets: stdio streams over exact copies of the input, a
// pixel destination that records what it receives (and refuses images too large for a fuzzing
// run), images compared byte by byte, and a bound on the picture size a JPEG declares.
#ifndef ORV_FUZZ_IMAGE_FUZZ_SUPPORT_H
#define ORV_FUZZ_IMAGE_FUZZ_SUPPORT_H

#include <orv/core/errorx.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/imagemodules.h>
#include <orv/imaging/snap.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace orv {
namespace fuzz {

// The pictures a fuzzing run decodes are kept below this many pixels (the run's memory cap).
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

// A read-only stdio stream over an exact heap copy of the bytes (a temporary file when there are
// none: fmemopen refuses an empty buffer).
class InputFile {
 public:
  explicit InputFile(std::vector<uint8_t> const& bytes) : m_copy(bytes) {
    m_file = bytes.empty() ? std::tmpfile() : fmemopen(m_copy.data(), m_copy.size(), "rb");
    if (!m_file) std::abort();
  }
  ~InputFile() { std::fclose(m_file); }
  InputFile(InputFile const&) = delete;
  InputFile& operator=(InputFile const&) = delete;
  std::FILE* get() const { return m_file; }

 private:
  ExactBuffer m_copy;
  std::FILE* m_file;
};

// The bytes a writing module makes of an image (open_memstream), or "" with ok false.
inline std::string WriteWith(Snap const& s, ImageOutputModuleInit init, bool& ok) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  if (!f) std::abort();
  ok = WriteImageViaOutputModule(f, &s, init);
  std::fclose(f);
  std::string bytes(buf, size);
  std::free(buf);
  return bytes;
}

// Equal geometry and pixel bytes (row padding ignored).
inline bool SamePixels(Snap const& a, Snap const& b) {
  if (a.width != b.width || a.height != b.height || a.comps != b.comps) return false;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(a.data + int64_t{y} * a.rowbytes, b.data + int64_t{y} * b.rowbytes,
                    size_t(a.width) * size_t(a.comps)) != 0)
      return false;
  }
  return true;
}

// Records a decoded picture; refuses (ErrorX) pictures above kMaxFuzzPixels. Rows start filled
// with 0xCD and each row counts how often it was handed out and finished.
class RecordingDest : public VirtPixelDest {
 public:
  void SetInfo(int w, int h, int c) override {
    ++infos;
    if (int64_t{w} * h > kMaxFuzzPixels) throw ErrorX("fuzz: picture too large");
    width = w;
    height = h;
    comps = c;
    pixels.assign(size_t(w) * size_t(h) * size_t(c), 0xCD);
    done.assign(size_t(h), 0);
  }
  void* GetScanline(int y) override {
    FUZZ_CHECK(y >= 0 && y < height);
    last = y;
    return pixels.data() + size_t(y) * size_t(width) * size_t(comps);
  }
  void ScanlineDone() override { ++done[size_t(last)]; }
  bool EveryRowOnce() const {
    for (int n : done)
      if (n != 1) return false;
    return true;
  }

  int infos = 0;
  int width = 0;
  int height = 0;
  int comps = 0;
  int last = 0;
  std::vector<unsigned char> pixels;
  std::vector<int> done;
};

// The largest width x height that any frame header (SOF0 to SOF15, not DHT, JPG or DAC) anywhere
// in the bytes declares: libjpeg cannot find a frame header this scan misses.
inline int64_t LargestJpegFrame(uint8_t const* data, size_t size) {
  int64_t largest = 0;
  for (size_t i = 0; i + 8 < size; ++i) {
    if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF) continue;
    if (data[i + 1] == 0xC4 || data[i + 1] == 0xC8 || data[i + 1] == 0xCC) continue;
    int64_t h = (data[i + 5] << 8) | data[i + 6];
    int64_t w = (data[i + 7] << 8) | data[i + 8];
    if (w * h > largest) largest = w * h;
  }
  return largest;
}

// The message of an ErrorX as a std::string.
inline std::string Text(ErrorX const& e) { return Message(e); }

}  // namespace fuzz
}  // namespace orv

#endif  // ORV_FUZZ_IMAGE_FUZZ_SUPPORT_H
