// Tokenizer throughput in MB/s: TokenParser over 10 MB of identifiers and numbers, and the
// number reader of ParserBase beside the C library's strtod on the same 10 MB of numbers.
#include <orv/core/parser.h>
#include <orv/core/tokenparser.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates two fixed random texts and times reading them with the tokenizer, with the bare number
// reader and with strtod. Each text is a function-local static built on first use, before the
// timed loop of the benchmark that asks for it, and later runs share it. Every pass starts again
// at the beginning of its text and sums the values it meets, so that the parsing cannot be
// optimized away. Three runs read the same numbers text, which makes their byte rates comparable;
// the mixed run has no peer.
constexpr size_t kTextBytes = 10u << 20;

// Numbers as text formats write them: integers, fixed decimals, exponents, negative values.
std::string MakeNumber(std::mt19937& rng) {
  char buf[64];
  switch (rng() % 4) {
    case 0:
      std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(rng() % 100000));
      break;
    case 1:
      // The draw is in thousandths, shifted to give -1000.000 to 999.999: a draw of 1500 becomes
      // 1.5 - 1000 and is written "-998.500000".
      std::snprintf(buf, sizeof buf, "%.6f", (rng() % 2000000) / 1000.0 - 1000.0);
      break;
    case 2:
      // The + 1 keeps the value above zero. %.9g uses an exponent only below 1e-4, so a draw of 0
      // gives "1.3e-07" and the largest gives "0.13".
      std::snprintf(buf, sizeof buf, "%.9g", (rng() % 1000000 + 1) * 1.3e-7);
      break;
    default:
      // Exponents start at 1e17 with %.17g: a draw of 5 gives "5000000000000000", one of 100 gives
      // "1e+17".
      std::snprintf(buf, sizeof buf, "%.17g", (rng() % 1000000000) * 1e15);
      break;
  }
  return buf;
}

std::string MakeIdent(std::mt19937& rng) {
  static char const first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  static char const rest[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  // sizeof counts the terminating NUL of the literal, so the - 1 keeps it from being drawn.
  std::string s(1, first[rng() % (sizeof first - 1)]);
  int const n = static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) s += rest[rng() % (sizeof rest - 1)];
  return s;
}

// 10 MB of white-space separated tokens, built once from a fixed seed.
std::string const& NumbersText() {
  static std::string const text = [] {
    std::mt19937 rng(7);
    std::string s;
    // The size is tested before a token is added, so the last one may pass the target; the 64
    // spare bytes hold it without a reallocation.
    s.reserve(kTextBytes + 64);
    while (s.size() < kTextBytes) s += MakeNumber(rng) + (rng() % 8 ? " " : "\n");
    return s;
  }();
  return text;
}

std::string const& MixedText() {
  static std::string const text = [] {
    std::mt19937 rng(11);
    std::string s;
    s.reserve(kTextBytes + 64);
    while (s.size() < kTextBytes) {
      s += rng() % 2 ? MakeIdent(rng) : MakeNumber(rng);
      s += rng() % 8 ? " " : "\n";
    }
    return s;
  }();
  return text;
}

void SetOperators(orv::ParserBase& p) {
  orv::cstring ops[] = {"-"};
  p.SetOps(orv::aryptr<orv::cstring>(ops, 1), orv::aryptr<int>());
}

void Tokenize(benchmark::State& state, std::string const& text) {
  orv::TokenParser tp;
  SetOperators(tp);
  for (auto _ : state) {
    // Set is inside the loop because the pass before left the parser at the end of the text.
    tp.Set(orv::strptr(text.data(), static_cast<int>(text.size())), 0);
    double sum = 0;
    int tokens = 0;
    for (tp.NextToken(); tp.kind != orv::TokEnd; tp.NextToken()) {
      // The number is added whatever the token's kind, so the sum is only a sink for the optimizer
      // and not a checked total.
      sum += tp.number;
      ++tokens;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_TokenParser_Mixed(benchmark::State& state) { Tokenize(state, MixedText()); }
void BM_TokenParser_Numbers(benchmark::State& state) { Tokenize(state, NumbersText()); }

void BM_ParserBase_Numbers(benchmark::State& state) {
  std::string const& text = NumbersText();
  orv::ParserBase p;
  for (auto _ : state) {
    p.Set(orv::strptr(text.data(), static_cast<int>(text.size())), 0);
    double sum = 0, v;
    // The double reader: white space, then a number of any size.
    for (p.SkipWs(); p.cursor < p.text.length; p.SkipWs()) {
      // The text ends in a separator, so white space must be skipped after each number and before
      // the length test; otherwise one more read would be tried with no number left.
      p >> v;
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_Strtod_Numbers(benchmark::State& state) {
  std::string const& text = NumbersText();
  for (auto _ : state) {
    char const* p = text.c_str();
    double sum = 0;
    for (;;) {
      char* end;
      double v = std::strtod(p, &end);
      // strtod skips leading white space itself and sets end to its start when it finds no number,
      // which here happens at the NUL after the last separator.
      if (end == p) break;
      sum += v;
      p = end;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_TokenParser_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenParser_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParserBase_Numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strtod_Numbers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orv::bench::RunWithRatios(argc, argv,
                                   {{"BM_ParserBase_Numbers", "BM_Strtod_Numbers"},
                                    {"BM_TokenParser_Numbers", "BM_Strtod_Numbers"}});
}
