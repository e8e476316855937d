// The three entropy coders against zlib's deflate (level 6) on 1 MiB of skewed bytes and of
// English-like text, both generated from a fixed seed: encode and decode throughput (MB/s of
// input) and compressed size. After the runs the program prints the time ratios against zlib and
// a table of compressed sizes with their ratios to deflate's.
//
// The coders are order-0 (they code each byte on its own), deflate also finds repeats, so the
// size ratios show what the symbol statistics alone give. Every benchmark checks its round trip
// once before timing.
#include <orv/core/arithcoder.h>
#include <orv/core/huffman.h>
#include <orv/core/rangecoder.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench_ratio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBytes = 1 << 20;

using Bytes = std::vector<uint8_t>;

// Bytes b with probability proportional to 0.9^b (about 4.7 bits of entropy per byte).
Bytes MakeSkewed() {
  std::mt19937 rng(20240501);
  std::geometric_distribution<int> geo(0.1);
  Bytes out(kBytes);
  for (auto& b : out) b = static_cast<uint8_t>(std::min(geo(rng), 255));
  return out;
}

// Words drawn with Zipf weights from a small vocabulary, with capitals after full stops, commas
// and line breaks.
Bytes MakeText() {
  static char const* const kWords[] = {
      "the",        "of",        "and",     "to",        "in",          "a",         "is",
      "that",       "for",       "it",      "as",        "was",         "with",      "be",
      "by",         "on",        "not",     "he",        "this",        "are",       "or",
      "his",        "from",      "at",      "which",     "but",         "have",      "an",
      "had",        "they",      "you",     "were",      "their",       "one",       "all",
      "we",         "can",       "her",     "has",       "there",       "been",      "if",
      "more",       "when",      "will",    "would",     "who",         "so",        "no",
      "time",       "people",    "year",    "way",       "day",         "man",       "thing",
      "woman",      "life",      "child",   "world",     "school",      "state",     "family",
      "student",    "group",     "country", "problem",   "hand",        "part",      "place",
      "case",       "week",      "company", "system",    "program",     "question",  "work",
      "government", "number",    "night",   "point",     "home",        "water",     "room",
      "mother",     "area",      "money",   "story",     "fact",        "month",     "lot",
      "right",      "study",     "book",    "eye",       "job",         "word",      "business",
      "issue",      "side",      "kind",    "head",      "house",       "service",   "friend",
      "father",     "power",     "hour",    "game",      "line",        "end",       "member",
      "law",        "car",       "city",    "community", "name",        "president", "team",
      "minute",     "idea",      "kid",     "body",      "information", "back",      "parent",
      "face",       "others",    "level",   "office",    "door",        "health",    "person",
      "art",        "war",       "history", "party",     "result",      "change",    "morning",
      "reason",     "research",  "girl",    "guy",       "moment",      "air",       "teacher",
      "force",      "education", "river",   "garden",    "quickly",
  };
  constexpr int kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<double> weights;
  for (int i = 0; i < kCount; ++i) weights.push_back(1.0 / (i + 1));
  std::mt19937 rng(19700101);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  Bytes out;
  out.reserve(kBytes + 32);
  bool capital = true;
  int lineLength = 0;
  while (static_cast<int>(out.size()) < kBytes) {
    std::string w = kWords[pick(rng)];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), w.begin(), w.end());
    lineLength += static_cast<int>(w.size()) + 1;
    unsigned const r = rng() % 100;
    if (r < 7) {
      out.push_back('.');
      capital = true;
    } else if (r < 15) {
      out.push_back(',');
    }
    if (lineLength > 70) {
      out.push_back('\n');
      lineLength = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(kBytes);
  return out;
}

Bytes const& Data(int which) {
  static Bytes const skewed = MakeSkewed();
  static Bytes const text = MakeText();
  return which == 0 ? skewed : text;
}

char const* const kDataNames[] = {"Skewed", "Text"};

// Compressed sizes, filled on each benchmark's first run and printed at the end.
std::map<std::string, double>& Sizes() {
  static std::map<std::string, double> sizes;
  return sizes;
}

void Record(benchmark::State& state, char const* coder, int which, double bytes) {
  state.SetBytesProcessed(int64_t{state.iterations()} * kBytes);
  state.counters["out_bytes"] = bytes;
  state.counters["bits_per_byte"] = 8.0 * bytes / kBytes;
  Sizes()[std::string(coder) + "/" + kDataNames[which]] = bytes;
}

orv::TAry<int> Values(Bytes const& d) {
  orv::TAry<int> v(static_cast<int>(d.size()));
  for (uint8_t b : d) v.qAdd(b);
  return v;
}

void Check(bool ok, benchmark::State& state) {
  if (!ok) state.SkipWithError("round trip failed");
}

// ---- Huffman

void HuffmanEncode(orv::TAry<int>& values, orv::BitStream& s) {
  orv::HistogramEncoder enc(8, false, true);  // N = 8: every byte is its own bucket
  enc.Encode(values);
  enc.WriteHeader(s);
  for (int v : values) enc.WriteNext(s, v);
}

void BM_Huffman_Encode(benchmark::State& state, int which) {
  orv::TAry<int> values = Values(Data(which));
  int bits = 0;
  for (auto _ : state) {
    orv::BitStream s(kBytes);
    HuffmanEncode(values, s);
    bits = s.bits.pos;
    benchmark::DoNotOptimize(s.bits.data);
  }
  Record(state, "Huffman", which, (bits + 7) / 8);
}

void BM_Huffman_Decode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  orv::TAry<int> values = Values(d);
  orv::BitStream s(kBytes);
  HuffmanEncode(values, s);
  s.Reset(orv::ReadMode);
  Bytes out(d.size());
  for (auto _ : state) {
    s.bits.pos = 0;
    orv::HistogramDecoder dec(true);
    dec.ReadHeader(s);
    for (auto& b : out) b = static_cast<uint8_t>(dec.ReadNext());
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, "Huffman", which, (s.bits.size + 7) / 8);
}

// ---- Arithmetic coder: an order-0 adaptive model of 256 symbols, both sides knowing the range.

void ArithEncode(Bytes const& d, orv::ArithBitStream& out) {
  orv::ArithCoderModel m;
  m.minKnown = m.maxKnown = true;
  m.min = 0;
  m.limit = 256;
  out.WriteHeader(&m);
  for (uint8_t b : d) out.WriteSymbol(&m, b);
  out.Flush();
}

void BM_Arith_Encode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  int coded = 0;
  for (auto _ : state) {
    orv::ArithBitStream out(kBytes);
    ArithEncode(d, out);
    coded = out.codedBits;
    benchmark::DoNotOptimize(out.stream.bits.data);
  }
  Record(state, "Arith", which, (coded + 7) / 8);
}

void BM_Arith_Decode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  orv::ArithBitStream coded(kBytes);
  ArithEncode(d, coded);
  coded.stream.Reset(orv::ReadMode);
  Bytes out(d.size());
  for (auto _ : state) {
    coded.stream.bits.pos = 0;
    orv::ArithDecoderModel m;
    m.minKnown = m.maxKnown = true;
    m.min = 0;
    m.limit = 256;
    coded.ReadHeader(&m);
    coded.InitDecoder(coded.codedBits);
    for (auto& b : out) b = static_cast<uint8_t>(coded.ReadNext(&m));
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, "Arith", which, (coded.codedBits + 7) / 8);
}

// ---- Range coder: the bytes as a multiset (a hole wherever a byte value never occurs).

void RangeEncode(orv::TAry<int>& values, orv::BitStream& s) {
  orv::RangeCoder coder;
  coder.Encode(values);
  coder.WriteHeader(s);
  for (int v : values) coder.WriteNext(s, v);
}

void BM_Range_Encode(benchmark::State& state, int which) {
  orv::TAry<int> values = Values(Data(which));
  int bits = 0;
  for (auto _ : state) {
    orv::BitStream s(kBytes);
    RangeEncode(values, s);
    bits = s.bits.pos;
    benchmark::DoNotOptimize(s.bits.data);
  }
  Record(state, "Range", which, (bits + 7) / 8);
}

void BM_Range_Decode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  orv::TAry<int> values = Values(d);
  orv::BitStream s(kBytes);
  RangeEncode(values, s);
  s.Reset(orv::ReadMode);
  Bytes out(d.size());
  for (auto _ : state) {
    s.bits.pos = 0;
    orv::RangeDecoder dec;
    dec.ReadHeader(s);
    for (auto& b : out) b = static_cast<uint8_t>(dec.ReadNext(s));
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, "Range", which, (s.bits.size + 7) / 8);
}

// ---- zlib deflate, level 6

void BM_Zlib_Encode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  Bytes out(compressBound(d.size()));
  uLongf n = 0;
  for (auto _ : state) {
    n = out.size();
    if (compress2(out.data(), &n, d.data(), d.size(), 6) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  Record(state, "Zlib", which, static_cast<double>(n));
}

void BM_Zlib_Decode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  Bytes packed(compressBound(d.size()));
  uLongf n = packed.size();
  compress2(packed.data(), &n, d.data(), d.size(), 6);
  Bytes out(d.size());
  for (auto _ : state) {
    uLongf m = out.size();
    if (uncompress(out.data(), &m, packed.data(), n) != Z_OK) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, "Zlib", which, static_cast<double>(n));
}

#define ORV_CODER_BENCH(fn)                                        \
  BENCHMARK_CAPTURE(fn, Skewed, 0)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, Text, 1)->Unit(benchmark::kMillisecond)

ORV_CODER_BENCH(BM_Huffman_Encode);
ORV_CODER_BENCH(BM_Huffman_Decode);
ORV_CODER_BENCH(BM_Arith_Encode);
ORV_CODER_BENCH(BM_Arith_Decode);
ORV_CODER_BENCH(BM_Range_Encode);
ORV_CODER_BENCH(BM_Range_Decode);
ORV_CODER_BENCH(BM_Zlib_Encode);
ORV_CODER_BENCH(BM_Zlib_Decode);

void PrintSizes() {
  std::printf("\ncompressed size of 1 MiB (ratio to deflate level 6; below 1: smaller)\n");
  for (char const* data : kDataNames) {
    auto z = Sizes().find(std::string("Zlib/") + data);
    if (z == Sizes().end()) continue;
    for (char const* coder : {"Huffman", "Arith", "Range", "Zlib"}) {
      auto it = Sizes().find(std::string(coder) + "/" + data);
      if (it == Sizes().end()) continue;
      std::printf("  %-8s %-7s %9.0f bytes  %5.3f bits/byte  %6.3f\n", coder, data, it->second,
                  8.0 * it->second / kBytes, it->second / z->second);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(
      {{"BM_Huffman_", "BM_Zlib_"}, {"BM_Arith_", "BM_Zlib_"}, {"BM_Range_", "BM_Zlib_"}});
  PrintSizes();
  benchmark::Shutdown();
  return 0;
}
