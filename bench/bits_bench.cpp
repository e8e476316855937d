// Bit put/get throughput at widths 1, 7, 13 and 32, through the raw primitives and through a
// BitStream; bytes processed are the packed bits / 8, so the rates read as MB/s of packed data.
#include <orv/core/bits.h>
#include <orv/core/bitstream.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A power of two and so a multiple of 8: the packed size kValues * width / 8 is a whole number of
// bytes at any width. At the widest case, 32 bits, the last bit position is below 2^21, so int
// positions suffice.
constexpr int kValues = 1 << 16;

// The seed is fixed, so the put and get benchmarks of one width work on the same values. Each
// value is masked to its low width bits.
std::vector<uint32_t> MakeValues(int width) {
  std::mt19937 rng(42);
  std::vector<uint32_t> v(kValues);
  // Width 32 is a case of its own because shifting a 32-bit value by 32 is undefined. Width 7
  // gives (1 << 7) - 1 = 127.
  uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  for (auto& x : v) x = static_cast<uint32_t>(rng()) & mask;
  return v;
}

void SetPackedBytes(benchmark::State& state, int width) {
  // The cast comes first so that the product is formed in 64 bits. At width 13 one iteration
  // counts 65536 * 13 / 8 = 106496 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kValues * width / 8);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

void BM_Bits_PutN(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  std::vector<uint32_t> vals = MakeValues(width);
  std::vector<uint8_t> buf(static_cast<size_t>(kValues) * width / 8 + 8);
  for (auto _ : state) {
    // Positions count bits from the start of buf. Starting again at 0 makes each iteration
    // overwrite the same bytes.
    int p = 0;
    for (uint32_t v : vals) {
      orv::bit_put_n(buf.data(), p, v, width);
      p += width;
    }
    // The pointer escapes here and the clobber makes memory count as read, so the compiler must
    // keep the stores.
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  SetPackedBytes(state, width);
}
BENCHMARK(BM_Bits_PutN)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

void BM_Bits_GetN(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  std::vector<uint32_t> vals = MakeValues(width);
  std::vector<uint8_t> buf(static_cast<size_t>(kValues) * width / 8 + 8);
  // The buffer is packed once, before the timed loop.
  int p = 0;
  for (uint32_t v : vals) {
    orv::bit_put_n(buf.data(), p, v, width);
    p += width;
  }
  for (auto _ : state) {
    // The sum only keeps the reads alive; being unsigned, it may wrap.
    uint32_t sum = 0;
    int q = 0;
    for (int i = 0; i < kValues; ++i) {
      sum += orv::bit_get_n(buf.data(), q, width);
      q += width;
    }
    benchmark::DoNotOptimize(sum);
  }
  SetPackedBytes(state, width);
}
BENCHMARK(BM_Bits_GetN)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

void BM_BitStream_PutBits(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  std::vector<uint32_t> vals = MakeValues(width);
  // Sized for the widest case, 4 bytes per value, whatever the width.
  orv::BitStream s(kValues * 4 + 16);
  for (auto _ : state) {
    s.Reset(orv::WriteMode);
    for (uint32_t v : vals) s.PutBits(v, width);
    benchmark::DoNotOptimize(s.bits.data);
    benchmark::ClobberMemory();
  }
  SetPackedBytes(state, width);
}
BENCHMARK(BM_BitStream_PutBits)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

void BM_BitStream_GetBits(benchmark::State& state) {
  int width = static_cast<int>(state.range(0));
  std::vector<uint32_t> vals = MakeValues(width);
  orv::BitStream s(kValues * 4 + 16);
  for (uint32_t v : vals) s.PutBits(v, width);
  s.Reset(orv::ReadMode);
  for (auto _ : state) {
    s.bits.pos = 0;  // read the same loaded bits again
    uint32_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      // NeedBits precedes each GetBits, so its cost is part of the measured read.
      s.NeedBits(width);
      sum += s.GetBits(width);
    }
    benchmark::DoNotOptimize(sum);
  }
  SetPackedBytes(state, width);
}
BENCHMARK(BM_BitStream_GetBits)->Arg(1)->Arg(7)->Arg(13)->Arg(32);

// Bulk copies, unaligned on both sides.
void BM_Bits_CopyBits(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  // n counts bits. The destination ends at bit n + 5, so two bytes beyond n / 8 are enough: n =
  // 1024 touches 1029 bits, 129 bytes, of the 130 allocated.
  std::vector<uint8_t> src(static_cast<size_t>(n) / 8 + 2, 0x5A), dst(src.size(), 0);
  for (auto _ : state) {
    // The offsets differ by 2 bits, so whole bytes can't simply be moved across.
    orv::copybits(src.data(), 3, dst.data(), 5, n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n / 8);
}
BENCHMARK(BM_Bits_CopyBits)->Range(1 << 10, 1 << 20);

}  // namespace
