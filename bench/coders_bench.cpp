// The three entropy coders against zlib's Huffman-only deflate (Z_HUFFMAN_ONLY, raw stream, no
// checksum) on 1 MiB of skewed bytes, of English-like text and of a binary triangle mesh (float
// coordinates, then int corner indices), all generated from fixed seeds: encode and decode
// throughput (MB/s of input) and compressed size. The Huffman coder runs twice, once value by
// value (WriteNext / ReadNext) and once in bulk (WriteValues / ReadValues). zlib's default
// deflate (level 6) runs too, for the sizes. After the runs the program prints the time ratios
// against Huffman-only zlib and a table of compressed sizes with their ratios to level 6.
//
// The coders are order-0 (they code each byte on its own), level 6 also finds repeats, so the
// size ratios show what the symbol statistics alone give. Every benchmark checks its round trip
// once before timing.
#include <orv/core/arithcoder.h>
#include <orv/core/huffman.h>
#include <orv/core/rangecoder.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "bench_ratio.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The exact length of every data set. Record and PrintSizes divide by it, so a generator must
// return this many bytes.
constexpr int kBytes = 1 << 20;

using Bytes = std::vector<uint8_t>;

// Bytes b with probability proportional to 0.9^b (about 4.7 bits of entropy per byte).
Bytes MakeSkewed() {
  std::mt19937 rng(20240501);
  std::geometric_distribution<int> geo(0.1);
  Bytes out(kBytes);
  // The distribution has no upper bound. Clamping puts the tiny tail from 255 upwards into 255,
  // where a bare cast would wrap it round to small byte values.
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
  // Taken from the table, so words can be added or removed without touching a count. Their order
  // matters, though, because the rank sets the weight.
  constexpr int kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::vector<double> weights;
  // The weight falls as 1 / rank: "the" gets 1, "of" 1/2, "and" 1/3, so the first words dominate
  // the text.
  for (int i = 0; i < kCount; ++i) weights.push_back(1.0 / (i + 1));
  std::mt19937 rng(19700101);
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  Bytes out;
  // The loop can overshoot kBytes by one word with its punctuation and separator. The longest word
  // has 11 letters, so at most 12 bytes too many are written and the 32 spare ones avoid a
  // reallocation.
  out.reserve(kBytes + 32);
  bool capital = true;
  int lineLength = 0;
  while (static_cast<int>(out.size()) < kBytes) {
    std::string w = kWords[pick(rng)];
    // Plain arithmetic is enough because every word in the table starts with a lower-case ASCII
    // letter.
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    capital = false;
    out.insert(out.end(), w.begin(), w.end());
    // Counts the word and its separator; a full stop or comma is left out of the line length.
    lineLength += static_cast<int>(w.size()) + 1;
    // One draw decides the punctuation: 0 to 6 gives a full stop (7%), 7 to 14 a comma (8%), the
    // rest nothing.
    unsigned const r = rng() % 100;
    if (r < 7) {
      out.push_back('.');
      capital = true;
    } else if (r < 15) {
      out.push_back(',');
    }
    // The line break takes the place of the space, so each word is followed by exactly one
    // separator. Lines end at the first word that takes the count past 70.
    if (lineLength > 70) {
      out.push_back('\n');
      lineLength = 0;
    } else {
      out.push_back(' ');
    }
  }
  // Cuts the overshoot, which may split the last word or drop its separator.
  out.resize(kBytes);
  return out;
}

// A closed, bumpy tube of triangles as a binary mesh body: per vertex three little-endian floats,
// then per triangle three int corner indices, cut to kBytes.
Bytes MakeMesh() {
  // 128 * 240 = 30720 vertices take 368640 bytes and 61440 triangles take 737280, together
  // 1105920. That is more than kBytes, so the final resize only cuts off trailing indices and
  // never pads with zeros. Smaller rings would break this.
  constexpr int kRing = 128;
  constexpr int kRings = 240;
  std::mt19937 rng(31415);
  std::uniform_real_distribution<float> jitter(-0.002f, 0.002f);
  std::vector<float> xyz;
  for (int r = 0; r < kRings; ++r) {
    // t runs once round the large circle of the torus, u below once round the cross-section of the
    // tube.
    double const t = 6.283185307179586 * r / kRings;
    for (int k = 0; k < kRing; ++k) {
      double const u = 6.283185307179586 * k / kRing;
      // The tube radius swings between 0.25 and 0.35, with five waves along t and three round u.
      double const radius = 0.3 + 0.05 * std::sin(5 * t) * std::cos(3 * u);
      // Each coordinate draws its own jitter, so the low bits of the floats don't follow the
      // smooth surface.
      xyz.push_back(static_cast<float>((1 + radius * std::cos(u)) * std::cos(t)) + jitter(rng));
      xyz.push_back(static_cast<float>((1 + radius * std::cos(u)) * std::sin(t)) + jitter(rng));
      xyz.push_back(static_cast<float>(radius * std::sin(u)) + jitter(rng));
    }
  }
  std::vector<int32_t> corners;
  for (int r = 0; r < kRings; ++r) {
    for (int k = 0; k < kRing; ++k) {
      // a and b are neighbours on ring r, c and d the vertices beside them on the next ring. The
      // modulo closes both directions: r = 0, k = 127 gives a = 127, b = 0, c = 255, d = 128.
      int32_t const a = r * kRing + k;
      int32_t const b = r * kRing + (k + 1) % kRing;
      int32_t const c = ((r + 1) % kRings) * kRing + k;
      int32_t const d = ((r + 1) % kRings) * kRing + (k + 1) % kRing;
      // Splits the quad along the diagonal a-d into two triangles of the same winding.
      corners.insert(corners.end(), {a, b, d, a, d, c});
    }
  }
  Bytes out(xyz.size() * 4 + corners.size() * 4);
  // The arrays are copied as raw memory, all coordinates first and the indices behind them, so the
  // block has two regions with quite different byte statistics.
  std::memcpy(out.data(), xyz.data(), xyz.size() * 4);
  std::memcpy(out.data() + xyz.size() * 4, corners.data(), corners.size() * 4);
  out.resize(kBytes);
  return out;
}

// The first call builds all three sets, whichever one is asked for. The benchmarks call it before
// their timed loops, so generation isn't measured. The index order must agree with kDataNames and
// with the numbers in ORV_CODER_BENCH.
Bytes const& Data(int which) {
  static Bytes const skewed = MakeSkewed();
  static Bytes const text = MakeText();
  static Bytes const mesh = MakeMesh();
  return which == 0 ? skewed : which == 1 ? text : mesh;
}

// Indexed by the same number as Data. The names form the second half of the keys in Sizes, and
// PrintSizes looks them up again.
char const* const kDataNames[] = {"Skewed", "Text", "Mesh"};

// Compressed sizes, filled on each benchmark's first run and printed at the end.
std::map<std::string, double>& Sizes() {
  static std::map<std::string, double> sizes;
  return sizes;
}

// The throughput counts input bytes, not coded ones, which makes the rates of coders with
// different compression comparable. An output of 524288 bytes would give 8 * 524288 / 1048576 = 4
// bits per byte.
void Record(benchmark::State& state, char const* coder, int which, double bytes) {
  state.SetBytesProcessed(int64_t{state.iterations()} * kBytes);
  state.counters["out_bytes"] = bytes;
  state.counters["bits_per_byte"] = 8.0 * bytes / kBytes;
  // The key reads like "Arith/Text". Encode and decode of one coder share it, so the later run
  // overwrites the earlier entry.
  Sizes()[std::string(coder) + "/" + kDataNames[which]] = bytes;
}

// Widens each byte to an int, the element type the Huffman and range coders are given. The array
// is created for d.size() elements, exactly as many as qAdd then appends.
orv::TAry<int> Values(Bytes const& d) {
  orv::TAry<int> v(static_cast<int>(d.size()));
  for (uint8_t b : d) v.qAdd(b);
  return v;
}

// Reports a mismatch as an error of the benchmark, so that a wrong result doesn't pass for a valid
// timing. Callers use it after the timed loop, on the output of the last iteration.
void Check(bool ok, benchmark::State& state) {
  if (!ok) state.SkipWithError("round trip failed");
}

// ---- Huffman: N = 8, unsigned, so every byte is its own bucket.

void HuffmanEncode(orv::TAry<int>& values, orv::BitStream& s, bool bulk) {
  orv::HistogramEncoder enc(8, false, true);
  // The order is fixed: Encode sees all values first, then the header goes out, then the codes.
  // The decoder reads the header before any value, so the header must come first in the stream.
  enc.Encode(values);
  enc.WriteHeader(s);
  // The decoding benchmark passes one flag to both sides, so bulk output is read back in bulk and
  // single values one by one.
  if (bulk) {
    enc.WriteValues(s, values.data, values.count);
  } else {
    for (int v : values) enc.WriteNext(s, v);
  }
}

void HuffmanEncodeBench(benchmark::State& state, int which, bool bulk) {
  // Widening the bytes stays outside the loop. Creating the stream, building the code and writing
  // the header are all timed.
  orv::TAry<int> values = Values(Data(which));
  int bits = 0;
  for (auto _ : state) {
    orv::BitStream s(kBytes);
    HuffmanEncode(values, s, bulk);
    bits = s.bits.pos;
    benchmark::DoNotOptimize(s.bits.data);
  }
  // Positions are in bits, so the size is rounded up to whole bytes: 17 bits become 3.
  Record(state, bulk ? "HuffBulk" : "Huffman", which, (bits + 7) / 8);
}

void HuffmanDecodeBench(benchmark::State& state, int which, bool bulk) {
  Bytes const& d = Data(which);
  orv::TAry<int> values = Values(d);
  orv::BitStream s(kBytes);
  // The input is encoded once; the loop then decodes the same stream over and over.
  HuffmanEncode(values, s, bulk);
  s.Reset(orv::ReadMode);
  Bytes out(d.size());
  std::vector<int> decoded(d.size());
  for (auto _ : state) {
    // Rewinds the stream to the header. The decoder is made anew in each pass, so reading the
    // header and setting up the decoder count towards the time.
    s.bits.pos = 0;
    orv::HistogramDecoder dec(true);
    dec.ReadHeader(s);
    if (bulk) {
      dec.ReadValues(decoded.data(), static_cast<int>(decoded.size()));
      // The bulk call delivers ints, so narrowing them to bytes is timed too. Both paths thus end
      // with the same bytes in out.
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(decoded[i]);
    } else {
      for (auto& b : out) b = static_cast<uint8_t>(dec.ReadNext());
    }
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, bulk ? "HuffBulk" : "Huffman", which, (s.bits.size + 7) / 8);
}

// These thin wrappers fix the mode and give each case a name of its own. The part of the name
// after the coder, such as Encode/Text, must match that of the zlib benchmarks, because the ratios
// are paired by it.
void BM_Huffman_Encode(benchmark::State& state, int which) {
  HuffmanEncodeBench(state, which, false);
}
void BM_Huffman_Decode(benchmark::State& state, int which) {
  HuffmanDecodeBench(state, which, false);
}
void BM_HuffmanBulk_Encode(benchmark::State& state, int which) {
  HuffmanEncodeBench(state, which, true);
}
void BM_HuffmanBulk_Decode(benchmark::State& state, int which) {
  HuffmanDecodeBench(state, which, true);
}
// ---- Arithmetic coder: an order-0 adaptive model of 256 symbols, both sides knowing the range.

void ArithEncode(Bytes const& d, orv::ArithBitStream& out) {
  orv::ArithCoderModel m;
  // Declares the symbol range as known: 0 up to, but not including, 256. BM_Arith_Decode must set
  // the same four fields before it reads the header, or the two sides would disagree about the
  // range.
  m.minKnown = m.maxKnown = true;
  m.min = 0;
  m.limit = 256;
  out.WriteHeader(&m);
  for (uint8_t b : d) out.WriteSymbol(&m, b);
  // Ends the coded data. The callers read codedBits only after this, as the full length.
  out.Flush();
}

void BM_Arith_Encode(benchmark::State& state, int which) {
  Bytes const& d = Data(which);
  int coded = 0;
  for (auto _ : state) {
    // A new stream and, in ArithEncode, a new model per iteration, so every pass starts adapting
    // from the same state.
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
    // The model adapts as it decodes, so it can't be reused: a second pass would start from the
    // statistics left by the first and fall out of step with the encoder.
    orv::ArithDecoderModel m;
    m.minKnown = m.maxKnown = true;
    m.min = 0;
    m.limit = 256;
    coded.ReadHeader(&m);
    // Comes after the header and before the first symbol, and is told the length of the coded data
    // in bits.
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
  // As with the Huffman coder, the whole input is taken in first, then the header is written, then
  // the values in their original order.
  coder.Encode(values);
  coder.WriteHeader(s);
  for (int v : values) coder.WriteNext(s, v);
}

void BM_Range_Encode(benchmark::State& state, int which) {
  // RangeEncode takes a non-const array, but the same one serves every iteration.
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
    // A new decoder per pass, set up from the header at the start of the stream. Its ReadNext is
    // handed the stream on each call, unlike the one of the Huffman decoder.
    orv::RangeDecoder dec;
    dec.ReadHeader(s);
    for (auto& b : out) b = static_cast<uint8_t>(dec.ReadNext(s));
    benchmark::DoNotOptimize(out.data());
  }
  Check(out == d, state);
  Record(state, "Range", which, (s.bits.size + 7) / 8);
}

// ---- zlib: Huffman-only raw deflate (the peer), and level 6 (for the sizes)

// Deflates d at the level and strategy into out (a raw stream: no header, no checksum).
uLong Deflate(Bytes const& d, Bytes& out, int level, int strategy) {
  // The zeroed struct leaves the allocator fields null, which makes zlib use its own. The negative
  // window bits, -15, ask for a raw stream with a 32 KiB window, and Inflate must pass the same
  // value.
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return 0;
  // deflateBound gives an upper limit for the output, so a single call with Z_FINISH can complete
  // the stream. out stays at that size and is usually longer than the data, which is why the
  // length is returned separately.
  out.resize(deflateBound(&z, d.size()));
  z.next_in = const_cast<Bytef*>(d.data());
  z.avail_in = static_cast<uInt>(d.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int const rc = deflate(&z, Z_FINISH);
  uLong const n = z.total_out;
  deflateEnd(&z);
  // 0 stands for failure. It can't be mistaken for a result, since a finished deflate stream has
  // at least one byte.
  return rc == Z_STREAM_END ? n : 0;
}

// out must already have the size of the original data, because it sets the room zlib may fill.
// Success needs both the end of the stream and exactly that many bytes; n is the packed length, as
// packed itself may be longer.
bool Inflate(Bytes const& packed, uLong n, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int const rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.total_out == out.size();
}

void ZlibEncode(benchmark::State& state, int which, int level, int strategy, char const* name) {
  Bytes const& d = Data(which);
  Bytes out;
  uLong n = 0;
  // out is kept across iterations, so only the first has to allocate it. Setting up and freeing
  // the zlib state is timed in each one.
  for (auto _ : state) {
    n = Deflate(d, out, level, strategy);
    if (n == 0) state.SkipWithError("zlib");
    benchmark::DoNotOptimize(out.data());
  }
  Record(state, name, which, static_cast<double>(n));
}

void ZlibDecode(benchmark::State& state, int which, int level, int strategy, char const* name) {
  Bytes const& d = Data(which);
  Bytes packed;
  // Packed once, outside the timing. A failure here gives n = 0, which then makes Inflate fail and
  // Check report it.
  uLong const n = Deflate(d, packed, level, strategy);
  Bytes out(d.size());
  bool ok = true;
  for (auto _ : state) {
    ok = Inflate(packed, n, out);
    benchmark::DoNotOptimize(out.data());
  }
  Check(ok && out == d, state);
  Record(state, name, which, static_cast<double>(n));
}

void BM_ZlibHuff_Encode(benchmark::State& state, int which) {
  // Z_HUFFMAN_ONLY switches off the search for repeats, so the level matters little and zlib codes
  // single bytes, as the order-0 coders do.
  ZlibEncode(state, which, Z_DEFAULT_COMPRESSION, Z_HUFFMAN_ONLY, "ZlibHuff");
}
void BM_ZlibHuff_Decode(benchmark::State& state, int which) {
  ZlibDecode(state, which, Z_DEFAULT_COMPRESSION, Z_HUFFMAN_ONLY, "ZlibHuff");
}
void BM_Zlib_Encode(benchmark::State& state, int which) {
  // The name "Zlib" is the key under which PrintSizes finds the reference size of each data set.
  ZlibEncode(state, which, 6, Z_DEFAULT_STRATEGY, "Zlib");
}
void BM_Zlib_Decode(benchmark::State& state, int which) {
  ZlibDecode(state, which, 6, Z_DEFAULT_STRATEGY, "Zlib");
}

// Registers one coder function for all three data sets, giving names such as BM_Arith_Encode/Text.
// The numbers must follow the order of Data. The last line has no semicolon because each use
// supplies it.
#define ORV_CODER_BENCH(fn)                                        \
  BENCHMARK_CAPTURE(fn, Skewed, 0)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, Text, 1)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(fn, Mesh, 2)->Unit(benchmark::kMillisecond)

ORV_CODER_BENCH(BM_Huffman_Encode);
ORV_CODER_BENCH(BM_Huffman_Decode);
ORV_CODER_BENCH(BM_HuffmanBulk_Encode);
ORV_CODER_BENCH(BM_HuffmanBulk_Decode);
ORV_CODER_BENCH(BM_Arith_Encode);
ORV_CODER_BENCH(BM_Arith_Decode);
ORV_CODER_BENCH(BM_Range_Encode);
ORV_CODER_BENCH(BM_Range_Decode);
ORV_CODER_BENCH(BM_ZlibHuff_Encode);
ORV_CODER_BENCH(BM_ZlibHuff_Decode);
ORV_CODER_BENCH(BM_Zlib_Encode);
ORV_CODER_BENCH(BM_Zlib_Decode);

// Works only from what Record stored, so it must run after the benchmarks. With a filter on the
// command line some entries are absent, and those rows are skipped.
void PrintSizes() {
  std::printf("\ncompressed size of 1 MiB (ratio to deflate level 6; below 1: smaller)\n");
  for (char const* data : kDataNames) {
    auto z = Sizes().find(std::string("Zlib/") + data);
    // Without a level 6 size there is nothing to divide by, so the whole data set is left out.
    if (z == Sizes().end()) continue;
    for (char const* coder : {"Huffman", "HuffBulk", "Arith", "Range", "ZlibHuff", "Zlib"}) {
      auto it = Sizes().find(std::string(coder) + "/" + data);
      if (it == Sizes().end()) continue;
      // The Zlib row is divided by itself and prints 1.000, as a reference line.
      std::printf("  %-8s %-7s %9.0f bytes  %5.3f bits/byte  %6.3f\n", coder, data, it->second,
                  8.0 * it->second / kBytes, it->second / z->second);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the steps of RunWithRatios one by one in order to add the size table. Initialize removes
  // the flags it knows from argv, so whatever is left is reported as an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The rest of the name must agree: BM_Huffman_Encode/Text is set against
  // BM_ZlibHuff_Encode/Text. The trailing underscore keeps BM_Huffman_ from also matching the
  // HuffmanBulk names.
  reporter.PrintRatios({{"BM_Huffman_", "BM_ZlibHuff_"},
                        {"BM_HuffmanBulk_", "BM_ZlibHuff_"},
                        {"BM_Arith_", "BM_ZlibHuff_"},
                        {"BM_Range_", "BM_ZlibHuff_"}});
  PrintSizes();
  benchmark::Shutdown();
  return 0;
}
