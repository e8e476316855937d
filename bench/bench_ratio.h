// Shared main for the benchmark programs: runs the benchmarks as the console reporter does,
// then prints, for each pair of name prefixes {ours, peer}, the ratio of our time per
// iteration to the peer's for every benchmark whose name continues the same way.
//
//   int main(int argc, char** argv) {
//     return orv::bench::RunWithRatios(argc, argv, {{"BM_TAry_Append/", "BM_StdVector_Append/"}});
//   }
#ifndef ORV_BENCH_BENCH_RATIO_H
#define ORV_BENCH_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orv::bench {

using PrefixPair = std::pair<char const*, char const*>;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(std::vector<Run> const& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }

  void PrintRatios(std::vector<PrefixPair> const& pairs) const {
    std::printf("\nours / peer time ratio (below 1: ours is faster)\n");
    for (auto const& [ours_prefix, peer_prefix] : pairs) {
      std::string const ours = ours_prefix;
      for (auto const& [name, time] : times_) {
        if (name.compare(0, ours.size(), ours) != 0) continue;
        auto it = times_.find(peer_prefix + name.substr(ours.size()));
        if (it == times_.end() || it->second <= 0) continue;
        std::printf("  %-36s vs %-36s %6.2f\n", name.c_str(), it->first.c_str(), time / it->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

inline int RunWithRatios(int argc, char** argv, std::vector<PrefixPair> const& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orv::bench

#endif
