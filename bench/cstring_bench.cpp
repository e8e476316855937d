// cstring against std::string (libstdc++) for the operations text output lives on: appending
// pieces and single characters, copying, comparing and exact search. After the runs the
// program prints, for every case and size, the time of cstring divided by that of std::string
// (below 1: cstring is faster).
#include <orv/core/cstring.h>

#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using orv::cstring;
using orv::strptr;

// Random lower-case text of n characters from a fixed seed.
std::string RandomText(int n, unsigned seed) {
  // The generator is local, so the same n and seed give the same text. The cstring and std::string
  // cases rely on this to work on equal input.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s(static_cast<size_t>(n), ' ');
  for (char& c : s) c = static_cast<char>(letter(rng));
  return s;
}

// Words of 1 to 12 letters. The lengths come from one generator, and each word has its own seed,
// 100 + i, so equal lengths still give different words.
std::vector<std::string> Words(int count) {
  std::vector<std::string> words;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(1, 12);
  for (int i = 0; i < count; ++i) words.push_back(RandomText(len(rng), 100u + i));
  return words;
}

// ---- appending words ----

void BM_Cstring_Append(benchmark::State& state) {
  // The words are made before the loop; only the appending is timed.
  std::vector<std::string> words = Words(static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    // Each iteration starts from an empty string, so the cost of growing is included on both
    // sides.
    cstring s;
    // Passes pointer and length, the counterpart of append(data, size) below, so neither side has
    // to measure the word first.
    for (std::string const& w : words) s.Add(strptr(w.data(), static_cast<int>(w.size())));
    benchmark::DoNotOptimize(s.GetChars());
    // Adds up the text length over all iterations; SetBytesProcessed expects the total, not the
    // size of one pass.
    bytes += s.GetLength();
  }
  state.SetBytesProcessed(bytes);
}

void BM_StdString_Append(benchmark::State& state) {
  std::vector<std::string> words = Words(static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string s;
    for (std::string const& w : words) s.append(w.data(), w.size());
    benchmark::DoNotOptimize(s.data());
    bytes += static_cast<int64_t>(s.size());
  }
  state.SetBytesProcessed(bytes);
}

// ---- appending single characters ----

void BM_Cstring_AppendChar(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cstring s;
    // The low four bits of i run through the letters a to p, which makes a new character each time
    // at almost no cost.
    for (int i = 0; i < n; ++i) s << static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(s.GetChars());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdString_AppendChar(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i & 15));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- copying (cstring shares the block) ----

void BM_Cstring_Copy(benchmark::State& state) {
  std::string text = RandomText(static_cast<int>(state.range(0)), 1);
  // Built from a zero-terminated pointer, which keeps the full length because the text holds only
  // letters.
  cstring s(text.c_str());
  for (auto _ : state) {
    cstring copy(s);
    benchmark::DoNotOptimize(copy.GetChars());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_StdString_Copy(benchmark::State& state) {
  std::string s = RandomText(static_cast<int>(state.range(0)), 1);
  for (auto _ : state) {
    // Makes a full copy of the characters, so the time grows with the length.
    std::string copy(s);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- comparing two equal-length strings that differ in the last character ----

void BM_Cstring_Compare(benchmark::State& state) {
  std::string text = RandomText(static_cast<int>(state.range(0)), 2);
  cstring a(text.c_str());
  // Picks a letter that surely differs from the old one: a becomes b, anything else becomes a.
  // With all earlier characters equal, the comparison can't be decided before the end.
  text.back() = text.back() == 'a' ? 'b' : 'a';
  cstring b(text.c_str());
  int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strptr(a).Compare(strptr(b)));
    // Counts the length of one string, not of both; the std::string case does the same, so the
    // rates are comparable.
    bytes += a.GetLength();
  }
  state.SetBytesProcessed(bytes);
}

void BM_StdString_Compare(benchmark::State& state) {
  std::string a = RandomText(static_cast<int>(state.range(0)), 2);
  // Seed 2 again, so both sides compare the same text.
  std::string b = a;
  b.back() = b.back() == 'a' ? 'b' : 'a';
  int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.compare(b));
    bytes += static_cast<int64_t>(a.size());
  }
  state.SetBytesProcessed(bytes);
}

// ---- exact search of an 8-character pattern placed at the end of the text ----

void BM_Cstring_Find(benchmark::State& state) {
  std::string text = RandomText(static_cast<int>(state.range(0)), 3);
  // The text needs at least 8 characters, or the subtraction would wrap; the smallest size
  // registered is 64. An earlier chance match is very unlikely with 26^8 possible patterns, so the
  // search runs through nearly the whole text.
  std::string pattern = text.substr(text.size() - 8);
  cstring s(text.c_str());
  int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.Find(pattern.c_str(), true));
    bytes += s.GetLength();
  }
  state.SetBytesProcessed(bytes);
}

void BM_StdString_Find(benchmark::State& state) {
  std::string text = RandomText(static_cast<int>(state.range(0)), 3);
  // Same seed and same pattern position as the cstring case.
  std::string pattern = text.substr(text.size() - 8);
  int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.find(pattern));
    bytes += static_cast<int64_t>(text.size());
  }
  state.SetBytesProcessed(bytes);
}

// Runs 64, 512, 4096 and 32768. For the two Append cases this is the number of words, for the
// others the number of characters.
BENCHMARK(BM_Cstring_Append)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_StdString_Append)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_Cstring_AppendChar)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_StdString_AppendChar)->RangeMultiplier(8)->Range(64, 32768);
// Both sizes exceed the 15 characters that libstdc++ keeps inside the string object, so each
// std::string copy has to allocate.
BENCHMARK(BM_Cstring_Copy)->Arg(16)->Arg(1024);
BENCHMARK(BM_StdString_Copy)->Arg(16)->Arg(1024);
BENCHMARK(BM_Cstring_Compare)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_StdString_Compare)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_Cstring_Find)->RangeMultiplier(8)->Range(64, 32768);
BENCHMARK(BM_StdString_Find)->RangeMultiplier(8)->Range(64, 32768);

}  // namespace

int main(int argc, char** argv) {
  // One pair covers every case, since the names differ only in this prefix: BM_Cstring_Copy/16 is
  // set against BM_StdString_Copy/16. A new case needs the same ending and sizes on both sides.
  return orv::bench::RunWithRatios(argc, argv, {{"BM_Cstring_", "BM_StdString_"}});
}
