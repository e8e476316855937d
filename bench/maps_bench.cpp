// The library's hash maps and heaps against the standard containers a user might pick instead:
// StrMap against std::unordered_map<std::string, int>, IntMap against
// std::unordered_map<int, int>, Heap and PlainHeap against std::priority_queue, on 1e5 and 1e6
// keys. Inputs are built once from fixed seeds outside the timed loops. After the runs the
// program prints, for every case and size, the library's time divided by the peer's (below 1:
// the library is faster), and the heap bytes per entry of each map beside its peer's (measured
// with mallinfo2 around building the map: nodes, buckets and key strings, allocator overhead
// included).
#include <orv/core/heap.h>
#include <orv/core/strmap.h>

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// n distinct names of 6 to 16 lower-case letters, in random order.
std::vector<std::string> const& Names(int n) {
  // One list per size. Adding a size to a std::map leaves references to the other entries valid,
  // so callers can hold on to theirs.
  static std::map<int, std::vector<std::string>> cache;
  auto& names = cache[n];
  if (names.empty()) {
    // The fixed seed makes the shorter list a prefix of the longer one: Names(100000) holds the
    // first names of Names(1000000).
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> len(6, 16), letter('a', 'z');
    std::unordered_map<std::string, int> seen;
    while (static_cast<int>(names.size()) < n) {
      std::string s(static_cast<size_t>(len(rng)), ' ');
      for (char& c : s) c = static_cast<char>(letter(rng));
      // Repeats are drawn again, so the list ends with exactly n distinct names. With repeats, the
      // maps would hold fewer than n entries and the bytes per entry would be divided by the wrong
      // count.
      if (seen.emplace(s, 0).second) names.push_back(s);
    }
  }
  return names;
}

// The same names in another order, for lookups that do not follow the insertion order.
std::vector<std::string> const& ShuffledNames(int n) {
  static std::map<int, std::vector<std::string>> cache;
  auto& names = cache[n];
  if (names.empty()) {
    // A permutation of the same names, so every probe hits; the lookup loops rely on that when
    // they dereference results unchecked.
    names = Names(n);
    std::shuffle(names.begin(), names.end(), std::mt19937(99));
  }
  return names;
}

// n distinct ints spread over the whole range, in random order.
std::vector<int> const& Ints(int n) {
  static std::map<int, std::vector<int>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    std::mt19937 rng(4321);
    std::unordered_map<int, int> seen;
    while (static_cast<int>(v.size()) < n) {
      // Uses all 32 bits of the generator, so about half the keys are negative: 4294967295 becomes
      // -1.
      int k = static_cast<int>(rng());
      if (seen.emplace(k, 0).second) v.push_back(k);
    }
  }
  return v;
}

std::vector<int> const& ShuffledInts(int n) {
  static std::map<int, std::vector<int>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    // Again a permutation of the inserted keys, so that every lookup succeeds.
    v = Ints(n);
    std::shuffle(v.begin(), v.end(), std::mt19937(77));
  }
  return v;
}

std::vector<float> const& Keys(int n) {
  static std::map<int, std::vector<float>> cache;
  auto& v = cache[n];
  if (v.empty()) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> d(0.0f, 1000.0f);
    // Unlike the map keys, these may repeat, so the heaps can meet ties.
    for (int i = 0; i < n; ++i) v.push_back(d(rng));
  }
  return v;
}

// Passes the length explicitly; narrowing it to int is harmless for names of at most 16 letters.
orv::strptr View(std::string const& s) { return orv::strptr(s.data(), static_cast<int>(s.size())); }

// ---- string keys ----

void BM_StrMap_Insert(benchmark::State& state) {
  auto const& names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new map in each pass, filled from empty without reserving and destroyed at the end of the
    // pass, so growth and teardown are timed along with the inserts. The peer is treated the same
    // way.
    orv::StrMap<int> m;
    int i = 0;
    for (std::string const& s : names) m.Add(View(s), i++);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdStrMap_Insert(benchmark::State& state) {
  auto const& names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    int i = 0;
    // The names are distinct, so operator[] inserts a new entry each time and then assigns the
    // value.
    for (std::string const& s : names) m[s] = i++;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StrMap_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  orv::StrMap<int> m;
  int i = 0;
  // Filling happens before the timed loop; only the finds below are measured.
  for (std::string const& s : Names(n)) m.Add(View(s), i++);
  auto const& probes = ShuffledNames(n);
  for (auto _ : state) {
    // Needs 64 bits: the values 0 to 999999 add up to 499999500000. Passing the sum on also keeps
    // the finds from being optimised away.
    int64_t sum = 0;
    for (std::string const& s : probes) sum += *m.Find(View(s));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdStrMap_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::unordered_map<std::string, int> m;
  int i = 0;
  for (std::string const& s : Names(n)) m[s] = i++;
  auto const& probes = ShuffledNames(n);
  for (auto _ : state) {
    int64_t sum = 0;
    // No check against end(), as every probe was inserted above.
    for (std::string const& s : probes) sum += m.find(s)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- int keys ----

void BM_IntMap_Insert(benchmark::State& state) {
  auto const& keys = Ints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    orv::IntMap<int> m;
    // The key doubles as its value, which gives the lookup benchmark something to sum.
    for (int k : keys) m.Add(k, k);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdIntMap_Insert(benchmark::State& state) {
  auto const& keys = Ints(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<int, int> m;
    for (int k : keys) m[k] = k;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_IntMap_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  orv::IntMap<int> m;
  for (int k : Ints(n)) m.Add(k, k);
  auto const& probes = ShuffledInts(n);
  for (auto _ : state) {
    // The stored values span the whole int range, so an int sum could overflow; a million of them
    // stay far within 64 bits.
    int64_t sum = 0;
    for (int k : probes) sum += *m.Find(k);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdIntMap_Lookup(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::unordered_map<int, int> m;
  for (int k : Ints(n)) m[k] = k;
  auto const& probes = ShuffledInts(n);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int k : probes) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- heaps: n pushes, then n pops ----

void BM_Heap_PushPop(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto const& keys = Keys(n);
  for (auto _ : state) {
    orv::Heap heap(n);
    // Heap gets the index i beside the key, which PlainHeap below does without; both are compared
    // with the same peer.
    for (int i = 0; i < n; ++i) heap.Add(keys[i], i, nullptr);
    while (!heap.IsEmpty()) benchmark::DoNotOptimize(heap.Remove());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainHeap_PushPop(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto const& keys = Keys(n);
  for (auto _ : state) {
    orv::PlainHeap heap(n);
    for (int i = 0; i < n; ++i) heap.Add(keys[i], nullptr);
    while (!heap.IsEmpty()) benchmark::DoNotOptimize(heap.Remove());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdPriorityQueue_PushPop(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  auto const& keys = Keys(n);
  using Item = std::pair<float, void*>;
  // std::priority_queue puts the largest item on top; comparing with > reverses that, so the
  // smallest key comes out first. Only the key is compared, so equal keys come out in no fixed
  // order.
  auto cmp = [](Item const& a, Item const& b) { return a.first > b.first; };
  for (auto _ : state) {
    std::vector<Item> storage;
    storage.reserve(static_cast<size_t>(n));
    // Moving the vector in carries its reserved capacity along, so the n pushes cause no
    // reallocation.
    std::priority_queue<Item, std::vector<Item>, decltype(cmp)> q(cmp, std::move(storage));
    for (int i = 0; i < n; ++i) q.emplace(keys[i], nullptr);
    while (!q.empty()) {
      // The item is read before pop, which returns nothing and destroys it.
      benchmark::DoNotOptimize(q.top().second);
      q.pop();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Shared by all cases, so each size run for the library has a run of the same size for its peer.
#define ORV_MAP_SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_StrMap_Insert) ORV_MAP_SIZES;
BENCHMARK(BM_StdStrMap_Insert) ORV_MAP_SIZES;
BENCHMARK(BM_StrMap_Lookup) ORV_MAP_SIZES;
BENCHMARK(BM_StdStrMap_Lookup) ORV_MAP_SIZES;
BENCHMARK(BM_IntMap_Insert) ORV_MAP_SIZES;
BENCHMARK(BM_StdIntMap_Insert) ORV_MAP_SIZES;
BENCHMARK(BM_IntMap_Lookup) ORV_MAP_SIZES;
BENCHMARK(BM_StdIntMap_Lookup) ORV_MAP_SIZES;
BENCHMARK(BM_Heap_PushPop) ORV_MAP_SIZES;
BENCHMARK(BM_PlainHeap_PushPop) ORV_MAP_SIZES;
BENCHMARK(BM_StdPriorityQueue_PushPop) ORV_MAP_SIZES;

// Heap bytes in use after build() made a map, per entry.
template <class Build>
double BytesPerEntry(int n, Build build) {
  // The map is still alive at the second reading, so memory it holds counts towards the
  // difference, while temporary blocks that build() has already freed do not.
  size_t const before = mallinfo2().uordblks;
  auto map = build();
  size_t const after = mallinfo2().uordblks;
  benchmark::DoNotOptimize(&map);
  return static_cast<double>(after - before) / n;
}

void PrintMemory() {
  std::printf("\nheap bytes per entry: ours, the peer's, their ratio\n");
  for (int n : {100000, 1000000}) {
    // Fetched before any measurement; if the lists were first built inside a lambda, their memory
    // would be charged to the map.
    auto const& names = Names(n);
    auto const& ints = Ints(n);
    double const str = BytesPerEntry(n, [&] {
      // On the heap, so the map object's own size is counted as well, and returning it moves just
      // a pointer. Each map is destroyed before the next one is measured.
      auto m = std::make_unique<orv::StrMap<int>>();
      int i = 0;
      for (std::string const& k : names) m->Add(View(k), i++);
      return m;
    });
    double const stdStr = BytesPerEntry(n, [&] {
      auto m = std::make_unique<std::unordered_map<std::string, int>>();
      int i = 0;
      for (std::string const& k : names) (*m)[k] = i++;
      return m;
    });
    double const in = BytesPerEntry(n, [&] {
      auto m = std::make_unique<orv::IntMap<int>>();
      for (int k : ints) m->Add(k, k);
      return m;
    });
    double const stdIn = BytesPerEntry(n, [&] {
      auto m = std::make_unique<std::unordered_map<int, int>>();
      for (int k : ints) (*m)[k] = k;
      return m;
    });
    std::printf("  StrMap<int> %7d: %6.1f  std::unordered_map<std::string, int> %6.1f  %5.2f\n", n,
                str, stdStr, str / stdStr);
    std::printf("  IntMap<int> %7d: %6.1f  std::unordered_map<int, int>         %6.1f  %5.2f\n", n,
                in, stdIn, in / stdIn);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags it recognises from argv; anything left over is reported and ends the program
  // with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Has to be the reporter of the run below, because PrintRatios works from the results it was
  // given.
  orv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The queue is the peer of both heaps, so its runs serve two pairs.
  reporter.PrintRatios({{"BM_StrMap_", "BM_StdStrMap_"},
                        {"BM_IntMap_", "BM_StdIntMap_"},
                        {"BM_Heap_", "BM_StdPriorityQueue_"},
                        {"BM_PlainHeap_", "BM_StdPriorityQueue_"}});
  // Comes after all timed runs, so its large maps don't disturb them. It runs whatever benchmark
  // filter was given.
  PrintMemory();
  benchmark::Shutdown();
  return 0;
}
