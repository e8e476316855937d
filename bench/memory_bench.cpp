// The element pool against the heap for small records of one size (mesh face and vertex records,
// hash-map nodes, heap entries): n records of 32 bytes taken, then given back in a shuffled
// order, over and over. Peers: glibc malloc/free and the standard library's single-thread pool
// (std::pmr::unsynchronized_pool_resource). The ratios printed at the end are pool time / peer
// time: below 1 the pool is faster.
#include <orv/core/memory.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRecordBytes = 32;

// The order in which the records are given back, fixed by the seed and built outside the timed
// loop.
std::vector<int> ShuffledOrder(int n) {
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[size_t(i)] = i;
  std::mt19937 rng(12345);
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

// Steady state: the pool has its chunks from the first round on and recycles its free list.
void BM_MemMgrBase_NewDelete(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<int> const order = ShuffledOrder(n);
  std::vector<void*> records(static_cast<size_t>(n));
  orv::MemMgrBase pool(kRecordBytes, 256);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) records[size_t(i)] = pool.New();
    benchmark::DoNotOptimize(records.data());
    for (int i : order) pool.Delete(records[size_t(i)]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Malloc_NewDelete(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<int> const order = ShuffledOrder(n);
  std::vector<void*> records(static_cast<size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) records[size_t(i)] = std::malloc(kRecordBytes);
    benchmark::DoNotOptimize(records.data());
    for (int i : order) std::free(records[size_t(i)]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PmrPool_NewDelete(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<int> const order = ShuffledOrder(n);
  std::vector<void*> records(static_cast<size_t>(n));
  std::pmr::unsynchronized_pool_resource pool;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) records[size_t(i)] = pool.allocate(kRecordBytes, 8);
    benchmark::DoNotOptimize(records.data());
    for (int i : order) pool.deallocate(records[size_t(i)], kRecordBytes, 8);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A fresh pool per round: chunk allocation and the final release included.
void BM_MemMgrBase_FreshPool(benchmark::State& state) {
  int const n = int(state.range(0));
  for (auto _ : state) {
    orv::MemMgrBase pool(kRecordBytes, 256);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(pool.New());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Malloc_FreshPool(benchmark::State& state) {
  int const n = int(state.range(0));
  std::vector<void*> records(static_cast<size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) records[size_t(i)] = std::malloc(kRecordBytes);
    benchmark::DoNotOptimize(records.data());
    for (int i = 0; i < n; ++i) std::free(records[size_t(i)]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PmrPool_FreshPool(benchmark::State& state) {
  int const n = int(state.range(0));
  for (auto _ : state) {
    std::pmr::unsynchronized_pool_resource pool;
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(pool.allocate(kRecordBytes, 8));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_MemMgrBase_NewDelete)->RangeMultiplier(16)->Range(64, 65536);
BENCHMARK(BM_Malloc_NewDelete)->RangeMultiplier(16)->Range(64, 65536);
BENCHMARK(BM_PmrPool_NewDelete)->RangeMultiplier(16)->Range(64, 65536);
BENCHMARK(BM_MemMgrBase_FreshPool)->RangeMultiplier(16)->Range(64, 65536);
BENCHMARK(BM_Malloc_FreshPool)->RangeMultiplier(16)->Range(64, 65536);
BENCHMARK(BM_PmrPool_FreshPool)->RangeMultiplier(16)->Range(64, 65536);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(
      argc, argv, {{"BM_MemMgrBase_", "BM_Malloc_"}, {"BM_MemMgrBase_", "BM_PmrPool_"}});
}
