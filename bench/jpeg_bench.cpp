// JPEG reading and writing through the library beside libjpeg-turbo's own API, on the same
// 4096 x 4096 picture and with the same settings: 3 components, quality 85, baseline, optimized
// Huffman tables, one row per call, the rows bottom-up in a 4-byte aligned buffer, the
// compressed file in memory. The ratio says what the library's glue (error bridge, byte
// managers, pixel interfaces, Snap) costs over calling libjpeg directly.
#include <orv/imaging/imagefile.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/jpegglue.h>
#include <orv/imaging/snap.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include "bench_ratio.h"

namespace {

// Used by both writers and for the file that both readers decode; the two sides must share it for
// the ratios to mean anything.
constexpr int kQuality = 85;

// A picture with smooth regions, edges and some noise, from a fixed seed.
orv::Snap const& Picture(int side) {
  // Holds one picture at a time. A call with another side destroys the old one, so a reference
  // from an earlier call must not be used after that.
  static std::unique_ptr<orv::Snap> pic;
  if (!pic || pic->width != side) {
    pic.reset(new orv::Snap(side, side, 0, 3));
    std::mt19937 rng(12345);
    for (int y = 0; y < side; ++y) {
      unsigned char* row = pic->data + static_cast<ptrdiff_t>(y) * pic->rowbytes;
      for (int x = 0; x < side; ++x)
        for (int k = 0; k < 3; ++k) {
          // A wave of amplitude 90 around 128, a checkerboard of 64-pixel squares adding or taking
          // 20, and noise from -8 to 8. The result lies between 128 - 90 - 20 - 8 = 10 and 246, so
          // the clamp below acts only if these amplitudes are raised.
          double v = 128 + 90 * std::sin(x * 0.013 + k) * std::cos(y * 0.011 - 2 * k) +
                     ((x / 64 + y / 64) % 2 ? 20 : -20) + int(rng() % 17) - 8;
          row[3 * x + k] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
  }
  return *pic;
}

std::string const& Jpeg(int side) {
  static std::string bytes;
  // Side of the picture now held in bytes; 0 means none yet.
  static int made = 0;
  if (made != side) {
    orv::GrowingMemoryByteDest out;
    orv::SnapPixelSource src(&Picture(side));
    // Both readers decode this one file, so neither gets easier input. Without it there is nothing
    // to measure, hence the abort.
    if (!orv::jpeg_custom::write_jpeg_snap(&out, &src, kQuality, false)) std::abort();
    bytes.assign(reinterpret_cast<char const*>(out.data), static_cast<size_t>(out.size));
    made = side;
  }
  return bytes;
}

void BM_OrvJpeg_Read(benchmark::State& state) {
  int const side = static_cast<int>(state.range(0));
  std::string const& jpeg = Jpeg(side);
  for (auto _ : state) {
    // The image is freed at the end of each pass, so allocation and release are timed here as they
    // are in the libjpeg loop.
    std::unique_ptr<orv::Snap> img(orv::ReadImageFromMemory(
        reinterpret_cast<unsigned char const*>(jpeg.data()), static_cast<int>(jpeg.size())));
    if (!img) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(img->data);
  }
  // Counts decoded bytes, not file size: 4096 x 4096 x 3 = 50331648 per pass.
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 3);
}

void BM_LibJpeg_Read(benchmark::State& state) {
  int const side = static_cast<int>(state.range(0));
  std::string const& jpeg = Jpeg(side);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // Must be set before the create call, which can already report errors. The standard handler
    // ends the process on a fatal error, so no return codes are checked below.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<unsigned char const*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between reading the header, which sets a default, and starting decompression,
    // which fixes the output format.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // Rounds up to a multiple of 4: a width of 5 gives (15 + 3) & ~3 = 16. output_width is valid
    // here because decompression has started.
    size_t const rowbytes = (size_t{cinfo.output_width} * 3 + 3) & ~size_t{3};
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowbytes * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
      // Scanline 0 goes to the last row of the buffer. The address is worked out anew each time
      // because the read advances output_scanline.
      JSAMPROW row = pixels + (cinfo.output_height - 1 - cinfo.output_scanline) * rowbytes;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 3);
}

void BM_OrvJpeg_Write(benchmark::State& state) {
  int const side = static_cast<int>(state.range(0));
  orv::Snap const& pic = Picture(side);
  size_t size = 0;
  for (auto _ : state) {
    orv::GrowingMemoryByteDest out;
    orv::SnapPixelSource src(&pic);
    if (!orv::jpeg_custom::write_jpeg_snap(&out, &src, kQuality, false))
      state.SkipWithError("encoding failed");
    // Taken while out still exists; the last pass supplies the counter.
    size = static_cast<size_t>(out.size);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 3);
  state.counters["jpeg_bytes"] = static_cast<double>(size);
}

void BM_LibJpeg_Write(benchmark::State& state) {
  int const side = static_cast<int>(state.range(0));
  orv::Snap const& pic = Picture(side);
  unsigned long size = 0;
  for (auto _ : state) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null pointer and zero size make jpeg_mem_dest allocate and grow its own buffer. Both are
    // reset in each pass, since the previous buffer has been freed.
    unsigned char* out = nullptr;
    size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(pic.width);
    cinfo.image_height = static_cast<JDIMENSION>(pic.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space already set, and overwrites the other parameters, so quality and
    // optimize_coding must come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row =
          pic.data + static_cast<ptrdiff_t>(pic.height - 1 - cinfo.next_scanline) * pic.rowbytes;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(out);
    // jpeg_destroy_compress leaves the output buffer to the caller.
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{side} * side * 3);
  state.counters["jpeg_bytes"] = static_cast<double>(size);
}

// Each case switches between the two sides, which rebuilds the cached input, but before the timed
// loop starts.
BENCHMARK(BM_OrvJpeg_Read)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibJpeg_Read)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrvJpeg_Write)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibJpeg_Write)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv, {{"BM_OrvJpeg_", "BM_LibJpeg_"}});
}
