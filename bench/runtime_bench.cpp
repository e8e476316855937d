// Delayed calls: scheduling, cancelling and running N clients of a delay server, beside a
// std::priority_queue of the same calls (which cannot remove an element, so cancelled calls are
// flagged and skipped when they come out, the usual way with that container).
#include <orv/core/timer.h>
#include <orv/runtime/delayserver.h>
#include <orv/platform/win32test_clock.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "bench_ratio.h"

namespace {

// Times rounds in which n calls are scheduled, every third is cancelled and the rest are run, once
// through a delay server and once through a priority queue. Both sides use the same seeded delays
// and move a fake clock past the longest one, so a single pass handles the whole round without
// waiting. The server's clients count their runs through a pointer to one shared counter, which
// has to be set before Process can call them.
struct CountingClient : orv::DelayClient {
  bool HookProc() override {
    ++*runs;
    return false;
  }
  long long* runs = nullptr;
};

// Delays in [0, 60) seconds from a fixed seed; every third call is cancelled.
std::vector<double> Delays(int n) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> d(0.0, 60.0);
  std::vector<double> out(static_cast<size_t>(n));
  for (double& x : out) x = d(rng);
  return out;
}

void BM_DelayServer_ScheduleCancelRun(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  std::vector<double> const delays = Delays(n);
  win32test::FakeClock clock;
  orv::DelayServer* server = orv::CreateDelayServer();
  server->AddRef();
  long long runs = 0;
  std::unique_ptr<CountingClient[]> clients(new CountingClient[static_cast<size_t>(n)]);
  for (int i = 0; i < n; ++i) clients[i].runs = &runs;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) clients[i].Schedule(server, delays[i], false);
    // Indices 0, 3, 6 and so on are cancelled: 334 of 1000, which leaves 666 to run.
    for (int i = 0; i < n; i += 3) clients[i].Deschedule();
    // 61 seconds exceeds every delay, so the calls of this round are all due before the same
    // clients are scheduled again.
    clock.Advance(61.0);
    server->Process(false);
  }
  benchmark::DoNotOptimize(runs);
  server->Release();
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdPriorityQueue_ScheduleCancelRun(benchmark::State& state) {
  int const n = static_cast<int>(state.range(0));
  std::vector<double> const delays = Delays(n);
  win32test::FakeClock clock;
  struct Call {
    double due;
    int id;
    bool operator>(Call const& o) const { return due > o.due; }
  };
  std::vector<uint8_t> cancelled(static_cast<size_t>(n));
  long long runs = 0;
  for (auto _ : state) {
    // std::greater turns the default max-heap into a min-heap, with the earliest call on top.
    std::priority_queue<Call, std::vector<Call>, std::greater<Call>> queue;
    double const now = ~orv::AbsRealTimer();
    for (int i = 0; i < n; ++i) {
      // The flags outlive the round, so each must be cleared before the new cancellations are
      // marked.
      cancelled[static_cast<size_t>(i)] = 0;
      queue.push(Call{now + delays[static_cast<size_t>(i)], i});
    }
    for (int i = 0; i < n; i += 3) cancelled[static_cast<size_t>(i)] = 1;
    clock.Advance(61.0);
    double const passTime = ~orv::AbsRealTimer();
    // The top is the earliest call, so the first one not yet due ends the pass.
    while (!queue.empty() && queue.top().due <= passTime) {
      Call const c = queue.top();
      queue.pop();
      if (!cancelled[static_cast<size_t>(c.id)]) ++runs;
    }
  }
  benchmark::DoNotOptimize(runs);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_DelayServer_ScheduleCancelRun)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_StdPriorityQueue_ScheduleCancelRun)->RangeMultiplier(10)->Range(1000, 1000000);

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark appends the argument after a slash, as in "/1000", hence the slash that ends
  // both names.
  return orv::bench::RunWithRatios(
      argc, argv,
      {{"BM_DelayServer_ScheduleCancelRun/", "BM_StdPriorityQueue_ScheduleCancelRun/"}});
}
