// TAry against std::vector for appending, and the library's sort against std::sort (libstdc++
// introsort) on 1e6 keys, with and without a payload. The ratios printed at the end are our time
// / the peer's time: below 1, ours is faster.
#include <orv/core/sort.h>
#include <orv/core/tary.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both the number of keys to sort and the largest append size.
constexpr int kKeys = 1000000;

// Built once, on first use, and only read afterwards. Each sort benchmark copies it, so all of
// them sort the same sequence.
std::vector<int> const& RandomKeys() {
  static std::vector<int> const keys = [] {
    std::mt19937 rng(20240611);
    std::vector<int> v(static_cast<size_t>(kKeys));
    // Dropping one bit leaves 31, so every key fits a non-negative int; 0xFFFFFFFF becomes
    // 2147483647.
    for (int& x : v) x = static_cast<int>(rng() >> 1);
    return v;
  }();
  return keys;
}

void BM_TAry_Append(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The array starts empty in each iteration, so its growth and its release are part of the
    // time, just as for the vector.
    orv::TAry<int> a;
    for (int i = 0; i < n; ++i) a.Add(i);
    benchmark::DoNotOptimize(a.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVector_Append(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    benchmark::DoNotOptimize(v.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_QuickSort_Keys(benchmark::State& state) {
  std::vector<int> const& keys = RandomKeys();
  // Unlike the append case, the elements are written straight through data, with no Add; the
  // second argument goes with that use.
  orv::TAry<int> a(kKeys, true);
  for (auto _ : state) {
    state.PauseTiming();
    // Sorting leaves the array ordered, so the random order is restored before each pass. The
    // clock is stopped meanwhile, or the copy would count as sorting.
    std::copy(keys.begin(), keys.end(), a.data);
    state.ResumeTiming();
    orv::QuickSort(a);
    benchmark::DoNotOptimize(a.data);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdSort_Keys(benchmark::State& state) {
  std::vector<int> const& keys = RandomKeys();
  std::vector<int> v(keys.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(keys.begin(), keys.end(), v.begin());
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Keys with a 4-byte payload: CoSort moves the two arrays together; the peer sorts pairs by key.
void BM_CoSort_Payload(benchmark::State& state) {
  std::vector<int> const& keys = RandomKeys();
  orv::TAry<int> k(kKeys, true);
  orv::TAry<int> p(kKeys, true);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(keys.begin(), keys.end(), k.data);
    // The payload is the original index of the key. It has to be refilled too, since CoSort
    // permutes it along with the keys.
    for (int i = 0; i < kKeys; ++i) p.data[i] = i;
    state.ResumeTiming();
    orv::CoSort(k, p);
    benchmark::DoNotOptimize(p.data);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdSort_Payload(benchmark::State& state) {
  std::vector<int> const& keys = RandomKeys();
  std::vector<std::pair<int, int>> v(keys.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kKeys; ++i) v[static_cast<size_t>(i)] = {keys[static_cast<size_t>(i)], i};
    state.ResumeTiming();
    // Compares the keys alone. The default order of pairs would also compare payloads on equal
    // keys, which is extra work; as it is, the order among equal keys is unspecified.
    std::sort(v.begin(), v.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// Runs 1000, 10000, 100000 and 1000000 elements. Both sides need the same arguments, or their
// names would find no partner.
BENCHMARK(BM_TAry_Append)->RangeMultiplier(10)->Range(1000, kKeys);
BENCHMARK(BM_StdVector_Append)->RangeMultiplier(10)->Range(1000, kKeys);
// Paired benchmarks use the same time unit, because the ratio divides times already scaled to it.
BENCHMARK(BM_QuickSort_Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_Keys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoSort_Payload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_Payload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The append prefixes end in a slash and continue with the size. The sorts take no argument, so
  // there the prefix is the whole name.
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_TAry_Append/", "BM_StdVector_Append/"},
                                    {"BM_QuickSort_Keys", "BM_StdSort_Keys"},
                                    {"BM_CoSort_Payload", "BM_StdSort_Payload"}});
}
