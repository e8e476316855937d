// The element pool against the heap for small records of one size (mesh face and vertex records,
// hash-map nodes, heap entries): n records of 32 bytes taken, then given back in a shuffled
// order, over and over. Peers: glibc malloc/free and the standard library's single-thread pool
// (std::pmr::unsynchronized_pool_resource). The ratios printed at the end are pool time / peer
// time: below 1 the pool is faster.
#include <orv/core/memory.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// Prints as the console does and keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& r : runs) {
      if (r.run_type == Run::RT_Iteration) m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }

  void PrintRatios() const {
    std::printf("\nMemMgrBase time / peer time (below 1: the pool is faster)\n");
    std::string const ours = "BM_MemMgrBase_";
    for (auto const& [name, time] : m_times) {
      if (name.compare(0, ours.size(), ours) != 0) continue;
      std::string const rest = name.substr(ours.size());
      for (char const* peer : {"Malloc", "PmrPool"}) {
        auto it = m_times.find(std::string("BM_") + peer + "_" + rest);
        if (it == m_times.end() || it->second <= 0) continue;
        std::printf("  %-22s vs %-8s %6.2f\n", rest.c_str(), peer, time / it->second);
      }
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
