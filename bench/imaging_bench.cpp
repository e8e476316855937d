// The area-coverage resampler on a 4096 x 4096 RGB image, downscaled by 2, 3 and 7.5 (the
// argument is the factor times 10), against a plain copy of the same source: the copy reads and
// writes every byte once, the memory-bandwidth bound of any pass over the image. Both report
// source megapixels per second; the ratios printed at the end are resample time / copy time.
#include <orv/imaging/resample.h>
#include <orv/imaging/snap.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstring>
#include <random>

namespace {

constexpr int kSide = 4096;
constexpr double kSourcePixels = double(kSide) * kSide;

// The source, built once from a fixed seed: smooth gradients with noise, as photographs are.
orv::Snap const& Source() {
  static orv::Snap const* src = [] {
    auto* s = new orv::Snap(kSide, kSide, 0, 3);
    std::mt19937 rng(2024);
    for (int y = 0; y < kSide; ++y) {
      unsigned char* row = s->data + static_cast<ptrdiff_t>(y) * s->rowbytes;
      for (int x = 0; x < kSide; ++x) {
        row[3 * x] = static_cast<unsigned char>((x >> 4) + (rng() & 15));
        row[3 * x + 1] = static_cast<unsigned char>((y >> 4) + (rng() & 15));
        row[3 * x + 2] = static_cast<unsigned char>(((x + y) >> 5) + (rng() & 15));
      }
    }
    return s;
  }();
  return *src;
}

void ReportRate(benchmark::State& state) {
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSourcePixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_Resample_Downscale(benchmark::State& state) {
  orv::Snap const& src = Source();
  double const factor = static_cast<double>(state.range(0)) / 10.0;
  int const side = static_cast<int>(kSide / factor);
  orv::Snap dst(side, side, 0, 3);
  for (auto _ : state) {
    bool ok = orv::Resample(src, dst);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  ReportRate(state);
}

// The argument only pairs each copy run with a resample run for the ratio.
void BM_Copy_Source(benchmark::State& state) {
  orv::Snap const& src = Source();
  orv::Snap dst(kSide, kSide, 0, 3);
  size_t const bytes = static_cast<size_t>(src.rowbytes) * kSide;
  for (auto _ : state) {
    std::memcpy(dst.data, src.data, bytes);
    benchmark::ClobberMemory();
  }
  ReportRate(state);
}

BENCHMARK(BM_Resample_Downscale)->Arg(20)->Arg(30)->Arg(75)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_Source)->Arg(20)->Arg(30)->Arg(75)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv, {{"BM_Resample_Downscale/", "BM_Copy_Source/"}});
}
