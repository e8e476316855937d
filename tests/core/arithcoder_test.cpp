// Arithmetic coder and models: golden models and streams, a literal 32-bit reference of the
// coder for bit-exactness, round trips over mixes of symbol kinds, headers, and hostile input.
#include <orv/core/arithcoder.h>

#include <orv/core/errorx.h>

#include <gtest/gtest.h>

#include "support/bit_strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::Bits;
using test::BitSource;
using test::Field;
using test::StreamBits;
using test::ThrownMessage;

// Reads one entry more than there are symbols: Cum(s) sums the frequencies of s and the symbols
// after it, so entry 0 is the total, the list never rises, and the entry at NumSymbols() is 0.
// Symbol s owns the counts from Cum(s + 1) up to, but not including, Cum(s).
std::vector<int> Cums(AdaptiveStatModel const& m) {
  std::vector<int> c;
  for (int s = 0; s <= m.NumSymbols(); ++s) c.push_back(m.Cum(s));
  return c;
}
std::vector<int> Freqs(AdaptiveStatModel const& m) {
  std::vector<int> f;
  for (int s = 0; s < m.NumSymbols(); ++s) f.push_back(m.Freq(s));
  return f;
}

// ---- Models

TEST(ArithModel, AdaptiveUniformAndUpdate) {
  AdaptiveStatModel m;
  // Without a frequency table each of the four symbols starts at 1. The two 7s are the increment
  // and reduce shifts, so the update below adds (4 >> 7) + 1 = 1.
  m.Init(4, 7, 7);
  EXPECT_EQ(Cums(m), (std::vector<int>{4, 3, 2, 1, 0}));
  m.Update(2);
  EXPECT_EQ(Freqs(m), (std::vector<int>{1, 1, 2, 1}));
  EXPECT_EQ(Cums(m), (std::vector<int>{5, 4, 3, 1, 0}));
}

TEST(ArithModel, AdaptiveRescalesWhenTheTotalReaches16384) {
  // Total 16310; Update(3) adds (16310 >> 7) + 1 = 128 and reaches 16438.
  int const freqs[] = {100, 10, 0, 16200};
  AdaptiveStatModel m;
  m.Init(4, 7, 7, freqs, 0);
  EXPECT_EQ(Cums(m), (std::vector<int>{16310, 16210, 16200, 16200, 0}));
  m.Update(3);
  // 100 -> 1, 10 -> 1 (not 0), 0 stays 0, 16328 -> (16328 + 64) >> 7 = 128.
  EXPECT_EQ(Freqs(m), (std::vector<int>{1, 1, 0, 128}));
  EXPECT_EQ(Cums(m), (std::vector<int>{130, 129, 128, 128, 0}));
}

TEST(ArithModel, InitFromFrequenciesWithShift) {
  int const freqs[] = {1, 2, 3};
  AdaptiveStatModel m;
  // The last argument shifts the given frequencies left: 1, 2, 3 become 4, 8, 12 under a shift of
  // 2. The 5 and 6 before the table are the increment and the reduce shift, in that order.
  m.Init(3, 5, 6, freqs, 2);
  EXPECT_EQ(Freqs(m), (std::vector<int>{4, 8, 12}));
  EXPECT_EQ(Cums(m), (std::vector<int>{24, 20, 12, 0}));
  EXPECT_EQ(m.incShift, 5);
  EXPECT_EQ(m.reduceShift, 6);
}

// The model keeps its counts as partial sums over groups of 16; every size that changes the
// number of levels or leaves a group half full is checked against a plain table through random
// updates and rescales, with every cumulative count and symbol search compared.
TEST(ArithModel, CountsMatchAPlainTableAtEverySize) {
  std::mt19937 rng(41);
  for (int n : {1, 2, 15, 16, 17, 255, 256, 257, 4096, 4097, 16384}) {
    SCOPED_TRACE(n);
    AdaptiveStatModel m;
    std::vector<int> freq(static_cast<size_t>(n), 1);
    // Odd sizes start from random frequencies of 0 to 2, even sizes from all ones. Symbol 0 is
    // forced to 1 so that the total cannot be zero, and the plain table is doubled afterwards to
    // mirror the shift of 1 given to Init.
    if (n % 2 == 1) {
      for (int& f : freq) f = static_cast<int>(rng() % 3);  // zero frequencies too
      freq[0] = 1;
      m.Init(n, 5, 3, freq.data(), 1);
      for (int& f : freq) f <<= 1;
    } else {
      m.Init(n, 5, 3);
    }
    int const inc = 5;
    int const reduce = 3;
    for (int step = 0; step < 3000; ++step) {
      // Two steps in three stay within the first 20 symbols, so a few counts grow large; the third
      // may hit the whole alphabet and reach the far groups, including symbols whose frequency is
      // still zero.
      int const s =
          step % 3 ? static_cast<int>(rng() % std::min(n, 20)) : static_cast<int>(rng() % n);
      int total = 0;
      for (int f : freq) total += f;
      // The increment comes from the total before the addition. Taking it afterwards would drift
      // from the model: a total of 31 adds 1 and becomes 32, which would then give 2.
      int const add = (total >> inc) + 1;
      freq[static_cast<size_t>(s)] += add;
      // The threshold is tested on the new total, and the rescale keeps zeros at zero and others
      // at 1 or more. With 16384 ones the first update adds 513, giving 514 -> (514 + 4) >> 3 = 64
      // while the ones stay 1. The total is then 16447, so at that size the next update rescales
      // again.
      if (total + add >= 16384)
        for (int& f : freq)
          if (f > 0) f = std::max(1, (f + (1 << (reduce - 1))) >> reduce);
      m.Update(s);
      // The plain table is updated on each step but compared only on steps divisible by 7 or 500,
      // since a comparison rebuilds all the sums, up to 16385 of them.
      if (step % 500 != 0 && step % 7 != 0) continue;
      std::vector<int> cum(static_cast<size_t>(n) + 1, 0);
      for (int i = n - 1; i >= 0; --i)
        cum[static_cast<size_t>(i)] =
            cum[static_cast<size_t>(i) + 1] + freq[static_cast<size_t>(i)];
      ASSERT_EQ(Cums(m), cum);
      ASSERT_EQ(Freqs(m), freq);
      for (int k = 0; k < 20; ++k) {
        // Targets run from -2 to total + 1, so both ends are overshot. A negative target must give
        // the last symbol and one at or above the total must give symbol 0. In between, the answer
        // is the last i with cum[i] > target, which cannot be a symbol of zero frequency, because
        // its cum equals that of its successor.
        int const target = static_cast<int>(rng() % (static_cast<unsigned>(cum[0]) + 4)) - 2;
        int want = 0;
        if (target < 0) want = n - 1;
        for (int i = 0; i < n && target >= 0; ++i)
          if (cum[static_cast<size_t>(i)] > target) want = i;
        ASSERT_EQ(m.GetSymbol(target), n < 2 ? 0 : want) << "target " << target;
      }
    }
  }
}

TEST(ArithModel, StaticTables) {
  struct Case {
    std::vector<int> freqs;
    std::vector<int> cum;
  };
  // Each expected entry is the sum of the frequencies from that symbol on, scaled to a total of
  // 8192 and rounded down. For {1, 1, 1} that is 2 * 8192 / 3 = 5461 and 8192 / 3 = 2730. For
  // {100000, 1} the last share is below one and becomes 0.
  std::vector<Case> const cases = {
      {{1, 3}, {8192, 6144, 0}},          {{5}, {8192, 0}},
      {{1, 1, 1}, {8192, 5461, 2730, 0}}, {{0, 4, 0}, {8192, 8192, 0, 0}},
      {{100000, 1}, {8192, 0, 0}},  // symbol 1 gets no room at all
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.freqs.size());
    StatModel m;
    m.Init(static_cast<int>(c.freqs.size()), c.freqs.data());
    EXPECT_EQ(std::vector<int>(m.cum.begin(), m.cum.end()), c.cum);
  }
  StatModel m;
  int const f[] = {1, 3};
  m.Init(2, f);
  // The table is {8192, 6144, 0}, so symbol 1 owns targets 0 to 6143 and symbol 0 owns 6144 to
  // 8191. The four probes are the two ends of both ranges.
  EXPECT_EQ(m.GetSymbol(0), 1);
  EXPECT_EQ(m.GetSymbol(6143), 1);
  EXPECT_EQ(m.GetSymbol(6144), 0);
  EXPECT_EQ(m.GetSymbol(8191), 0);
}

TEST(ArithModel, InvalidInit) {
  int const neg[] = {1, -1};
  int const zero[] = {0, 0};
  // The sum, 1 << 30, still fits an int, so the refusal below comes from a limit on the
  // frequencies and not from an overflowed sum.
  int const big[] = {1 << 29, 1 << 29};
  StatModel sm;
  EXPECT_EQ(ThrownMessage([&] { sm.Init(2, neg); }), "StatModel::Init: invalid frequencies");
  EXPECT_EQ(ThrownMessage([&] { sm.Init(2, zero); }), "StatModel::Init: invalid frequencies");
  EXPECT_EQ(ThrownMessage([&] { sm.Init(0, zero); }), "StatModel::Init: invalid frequencies");
  AdaptiveStatModel am;
  EXPECT_EQ(ThrownMessage([&] { am.Init(2, 7, 7, big, 0); }),
            "AdaptiveStatModel::Init: invalid parameters");
  // A reduce shift of 0 would leave the counts as large as before, and the rounding term 1 <<
  // (reduceShift - 1) would have no meaning.
  EXPECT_EQ(ThrownMessage([&] { am.Init(2, 7, 0); }),
            "AdaptiveStatModel::Init: invalid parameters");
  EXPECT_EQ(ThrownMessage([&] { am.Init(0, 7, 7); }),
            "AdaptiveStatModel::Init: invalid parameters");
  EXPECT_EQ(am.NumSymbols(), 0);  // unchanged by the failures
}

// ---- Golden streams, worked out by hand from the coder's description.

TEST(ArithGolden, RawBitsAndIndices) {
  // From the whole interval a raw bit 1 moves low to 32768, which renormalises at once into the
  // bit 1 and the whole interval again; a raw 0 likewise gives the bit 0. Flush from low 0 writes
  // bit 14 of low (0) and one complement: "01".
  ArithBitStream out;
  out.WriteIndex(5, 8);  // decisions 5 >= 4, 5 < 6, 5 >= 5
  out.WriteIndex(0, 1);  // nothing
  out.Flush();
  EXPECT_EQ(StreamBits(out.stream), "10101");
  // Three decisions and the two bits of the flush. The index out of a range of 1 costs nothing,
  // since there is only one value it can have.
  EXPECT_EQ(out.codedBits, 5);

  BitSource src("10101");
  ArithDecoder dec;
  dec.Init(src.stream, 5);
  EXPECT_EQ(dec.value, 0xA800u);  // 10101 then zeros
  ArithBitStream in;
  in.stream.ResetRead(src.buf.get(), 0, 5);
  in.InitDecoder(5);
  EXPECT_EQ(in.ReadIndex(8), 5);
  EXPECT_EQ(in.ReadIndex(1), 0);
}

TEST(ArithGolden, StraddleOwesAPendingBit) {
  // Uniform model of 3: symbol 1 gives low 21845, range 21844 (high 43689), inside the middle
  // half: pending 1, low 5461 -> 10922, range 43689. Flush: bit 14 of low is 0, so 0 and two 1s.
  BitStream s;
  AdaptiveStatModel m;
  m.Init(3, 7, 7);
  ArithEncoder enc;
  // Encode only codes the symbol and does not touch the model, which is why the callers here that
  // want adaptation call Update themselves, after coding.
  enc.Encode(s, &m, 1);
  EXPECT_EQ(enc.low, 10922u);
  EXPECT_EQ(enc.range, 43689u);
  EXPECT_EQ(enc.pending, 1);
  enc.Flush(s);
  EXPECT_EQ(StreamBits(s), "011");

  BitSource src("011");
  ArithDecoder dec;
  // The three bits followed by zeros give 0x6000 = 24576, which lies inside symbol 1's interval
  // [21845, 43689].
  dec.Init(src.stream, 3);
  AdaptiveStatModel dm;
  dm.Init(3, 7, 7);
  EXPECT_EQ(dec.Decode(src.stream, &dm), 1);
}

TEST(ArithGolden, StaticMiddleSymbolOnlyAddsPendingBits) {
  // Symbol 1 of {1, 2, 1} is the middle half [2048, 6144) of 8192: from the whole interval it
  // gives exactly [16384, 49151], which one straddle step turns back into the whole interval.
  int const f[] = {1, 2, 1};
  StatModel m;
  m.Init(3, f);
  BitStream s;
  ArithEncoder enc;
  for (int i = 0; i < 100; ++i) enc.Encode(s, &m, 1);
  EXPECT_EQ(s.bits.pos, 0);
  EXPECT_EQ(enc.pending, 100);
  enc.Encode(s, &m, 2);  // [0, 16383]: two zero steps, the first paying 100 pending ones
  EXPECT_EQ(StreamBits(s), "0" + std::string(100, '1') + "0");
  enc.Flush(s);
  EXPECT_EQ(StreamBits(s), "0" + std::string(100, '1') + "0" + "01");

  BitSource src(StreamBits(s));
  ArithDecoder dec;
  dec.Init(src.stream, src.nbits);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(dec.Decode(src.stream, &m), 1) << i;
  EXPECT_EQ(dec.Decode(src.stream, &m), 2);
  // The decoder must have consumed the whole stream by now, the two flush bits included, and
  // nothing beyond it.
  EXPECT_EQ(src.stream.bits.pos, src.nbits);
}

// A header number is sent as its bit length in five bits, lowest bit first, then the bits below
// its leading one, which is implied. So 3 is length 2 (01000) and a 1, and 8 is length 4 (00100)
// and 000. The min carries a sign bit in front. The second number is limit - min, the size of the
// alphabet, where limit is one past the largest value.
TEST(ArithGolden, HeaderFields) {
  struct Case {
    bool minKnown, maxKnown;
    std::string bits;
  };
  // Values -3 and 4: sign 1, |min| = 3 (count 2, bit 1), limit - min = 8 (count 4, bits 000).
  std::vector<Case> const cases = {
      {false, false, Bits("1 01000 1  00100 000")},
      {true, false, Bits("00100 000")},
      {false, true, Bits("1 01000 1")},
      {true, true, ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.bits);
    ArithBitStream out;
    ArithCoderModel m;
    m.values.Add(-3);
    m.values.Add(4);
    m.minKnown = c.minKnown;
    m.maxKnown = c.maxKnown;
    // A bound marked as known is supplied by the caller on both sides and left out of the header,
    // so writer and reader must set the same flags and the same values. With both known the header
    // is empty.
    if (c.minKnown) m.min = -3;
    if (c.maxKnown) m.limit = 5;
    out.WriteHeader(&m);
    EXPECT_EQ(StreamBits(out.stream), c.bits);
    EXPECT_EQ(m.min, -3);
    EXPECT_EQ(m.limit, 5);
    EXPECT_EQ(m.model.NumSymbols(), 8);
    // codedBits counts only what goes through the arithmetic coder. Header bits are written
    // plainly and stay out of it.
    EXPECT_EQ(out.codedBits, 0);

    ArithBitStream in;
    BitSource src(c.bits);
    in.stream.ResetRead(src.buf.get(), 0, src.nbits);
    ArithDecoderModel dm;
    dm.minKnown = c.minKnown;
    dm.maxKnown = c.maxKnown;
    if (c.minKnown) dm.min = -3;
    if (c.maxKnown) dm.limit = 5;
    in.ReadHeader(&dm);
    EXPECT_EQ(dm.min, -3);
    EXPECT_EQ(dm.limit, 5);
    EXPECT_EQ(dm.model.NumSymbols(), 8);
    EXPECT_EQ(dm.model.incShift, 7);
    EXPECT_EQ(dm.model.reduceShift, 7);
  }
}

TEST(ArithGolden, EmptyValuesGiveTwoSymbols) {
  ArithBitStream out;
  ArithCoderModel m;
  out.WriteHeader(&m);
  // The second number is 2, sent as length 2 (01000) and one low bit of 0. With no values to take
  // a range from, the alphabet becomes the two symbols of [0, 2).
  EXPECT_EQ(StreamBits(out.stream), Bits("0 00000 01000 0"));  // +0, count 2
  EXPECT_EQ(m.min, 0);
  EXPECT_EQ(m.limit, 2);
}

// ---- A literal 32-bit reference of the coder (no 64-bit products, no guards), valid inside the
// documented bounds: the library must write exactly its bits there.

struct RefModel {
  std::vector<int> freq;
  int incShift = 7, reduceShift = 7;
  // Summed afresh on each call, unlike the library's grouped partial sums, so a mistake in that
  // bookkeeping cannot repeat itself here.
  int Cum(int s) const {
    int c = 0;
    for (int i = s; i < static_cast<int>(freq.size()); ++i) c += freq[i];
    return c;
  }
  // The first Cum(0) is the total before the increment and the second the total after it; the
  // library's results depend on that order.
  void Update(int s) {
    freq[s] += (Cum(0) >> incShift) + 1;
    if (Cum(0) >= 16384)
      for (int& f : freq)
        if (f) f = std::max(1, (f + (1 << (reduceShift - 1))) >> reduceShift);
  }
};

// The current interval is closed, [low, low + range], so range is its width minus one and the
// start is all of [0, 65535]. The coding methods compute with the true width R = range + 1, narrow
// the interval to the symbol's share, then call Renorm.
struct RefEncoder {
  uint32_t low = 0, range = 65535;
  int pending = 0;
  std::string out;
  // A pending bit is a halving whose direction was not yet known. The next decided bit settles it:
  // each one owed comes out as the opposite of b, directly after b. With two pending, a 0 is
  // written as 011.
  void Emit(char b) {
    out += b;
    out.append(static_cast<size_t>(pending), b == '0' ? '1' : '0');
    pending = 0;
  }
  // Doubles the interval until it straddles 32768 and is not inside the middle half. In the lower
  // half it emits 0, in the upper half 1, and in the middle half it only owes a bit. On leaving,
  // range is at least 16385, as with low = 16383 and high = 32768. This width is what leaves room
  // for a frequency of 1 in totals below 16384 and for raw values of up to 14 bits.
  void Renorm() {
    for (;;) {
      uint32_t high = low + range;
      if (low < 32768 && high >= 32768) {
        if (low < 16384 || high >= 49152) break;
        ++pending;
        low -= 16384;
      } else if (high < 32768) {
        Emit('0');
      } else {
        Emit('1');
        low -= 32768;
      }
      low = 2 * low;
      // The added 1 keeps the interval closed: a width of range + 1 becomes 2 * range + 2, whose
      // width minus one is 2 * range + 1.
      range = 2 * range + 1;
    }
  }
  void Adaptive(RefModel const& m, int sym, int lim) {
    // Symbols from lim on are left out by subtracting their counts, base, from the total and from
    // lo, so the remaining ones share the whole interval. INT_MAX means no limit: top is then the
    // alphabet size and base is 0. sym must be below top.
    int const top = std::min(lim, static_cast<int>(m.freq.size()));
    uint32_t R = range + 1, base = static_cast<uint32_t>(m.Cum(top));
    uint32_t T = static_cast<uint32_t>(m.Cum(0)) - base;
    uint32_t lo = static_cast<uint32_t>(m.Cum(sym + 1)), hi = static_cast<uint32_t>(m.Cum(sym));
    // In the mixes below, counts stay under 16384 and R is at most 65536, so these products stay
    // under 2^30 and fit 32 bits.
    range = (hi - lo) * R / T - 1;
    low += (lo - base) * R / T;
    Renorm();
  }
  void Static(std::vector<int> const& cum, int sym) {
    uint32_t R = range + 1;
    // Static tables total 8192 = 2^13, so the division by the total is a shift by 13.
    range = ((static_cast<uint32_t>(cum[sym] - cum[sym + 1]) * R) >> 13) - 1;
    low += (static_cast<uint32_t>(cum[sym + 1]) * R) >> 13;
    Renorm();
  }
  // Raw values lie in ascending order, with 0 at the bottom of the interval, whereas model symbols
  // lie in descending order because Cum falls as the symbol rises. A single bit 1 from the whole
  // interval gives range 32767 and low 32768.
  void Raw(int v, int bits) {
    uint32_t R = range + 1;
    range = (R >> bits) - 1;
    low += (R * static_cast<uint32_t>(v)) >> bits;
    Renorm();
  }
  // Writes enough to name a point inside the final interval, with zeros assumed after it. If bit
  // 14 of low is 0, the bits 01 stand for 16384, which is above low and below 32768; if it is 1,
  // the bits 10 stand for 32768. Both points lie inside, since Renorm leaves low below 32768 and
  // the high end at or above it. The raised pending count supplies the second bit.
  void Flush() {
    char b = (low >> 14) & 1 ? '1' : '0';
    ++pending;
    Emit(b);
  }
};

// One step of a random mix: kind 0 adaptive, 1 limited adaptive, 2 static, 3 raw.
struct Step {
  // arg is the limit for kind 1 and the number of bits for kind 3; kinds 0 and 2 leave it at 0.
  int kind, sym, arg;
};

std::vector<Step> RandomMix(std::mt19937& rng, int n, int symbols, int const* staticFreqs,
                            int staticSymbols, bool skewed) {
  std::vector<Step> steps;
  std::geometric_distribution<int> geo(0.3);
  for (int i = 0; i < n; ++i) {
    Step st{static_cast<int>(rng() % 4), 0, 0};
    auto pick = [&](int range) {
      // The geometric draw favours small symbols, so a few of them gather most of the counts; the
      // modulo brings its unbounded tail back into range.
      int v = skewed ? geo(rng) % range : static_cast<int>(rng() % static_cast<unsigned>(range));
      return v;
    };
    if (st.kind == 0) {
      st.sym = pick(symbols);
    } else if (st.kind == 1) {
      // The limit is drawn first and the symbol from below it, because a symbol at or above its
      // limit cannot be coded.
      st.arg = 1 + static_cast<int>(rng() % static_cast<unsigned>(symbols));
      st.sym = pick(st.arg);
    } else if (st.kind == 2) {
      // Draws again while the symbol has zero frequency, as such a symbol has no share of the
      // interval. At least one frequency must be nonzero or this would not end.
      do st.sym = pick(staticSymbols);
      while (staticFreqs[st.sym] == 0);
    } else {
      st.arg = 1 + static_cast<int>(rng() % 14);
      st.sym = static_cast<int>(rng() % (1u << st.arg));
    }
    steps.push_back(st);
  }
  return steps;
}

TEST(ArithReference, BitExactOverRandomMixes) {
  int const staticFreqs[] = {50, 1, 0, 7, 300, 2, 2, 90};
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    // Every fourth trial has a one-symbol alphabet, whose adaptive steps keep the whole interval
    // and cost no bits; the other trials have 2 to 301 symbols.
    int const symbols = trial % 4 == 0 ? 1 : 2 + static_cast<int>(rng() % 300);
    bool const skewed = trial & 1;
    std::vector<Step> steps = RandomMix(rng, 400, symbols, staticFreqs, 8, skewed);

    StatModel sm;
    sm.Init(8, staticFreqs);
    AdaptiveStatModel am;
    am.Init(symbols, 7, 7);
    RefModel rm;
    rm.freq.assign(static_cast<size_t>(symbols), 1);
    // The reference takes the library's finished table, so this test compares the coding only; how
    // the table is built is checked in StaticTables.
    std::vector<int> const cum(sm.cum.begin(), sm.cum.end());

    BitStream s;
    ArithEncoder enc;
    RefEncoder ref;
    for (Step const& st : steps) {
      switch (st.kind) {
        case 0:
          // Both encoders code with the counts as they stood before the symbol, and both models
          // are updated afterwards. The decoder can do no other, as it learns the symbol only by
          // decoding it.
          enc.Encode(s, &am, st.sym);
          ref.Adaptive(rm, st.sym, INT_MAX);
          am.Update(st.sym);
          rm.Update(st.sym);
          break;
        case 1:
          enc.Encode(s, &am, st.sym, st.arg);
          ref.Adaptive(rm, st.sym, st.arg);
          am.Update(st.sym);
          rm.Update(st.sym);
          break;
        case 2:
          enc.Encode(s, &sm, st.sym);
          ref.Static(cum, st.sym);
          break;
        default:
          enc.Encode(s, st.sym, st.arg);
          ref.Raw(st.sym, st.arg);
          break;
      }
    }
    enc.Flush(s);
    ref.Flush();
    ASSERT_EQ(StreamBits(s), ref.out);

    // Decode behind a marker, to check that exactly the coded bits are read.
    int const coded = s.bits.pos;
    s.PutBits(0x2D, 7);
    s.Reset(ReadMode);
    ArithDecoder dec;
    dec.Init(s, coded);
    AdaptiveStatModel dm;
    dm.Init(symbols, 7, 7);
    // The stream does not say what kind of step comes next, so the decoder has to replay the same
    // sequence of kinds, limits and widths. The model is fed the decoded symbol, so one wrong
    // result would upset the steps after it.
    for (Step const& st : steps) {
      int got;
      switch (st.kind) {
        case 0:
          got = dec.Decode(s, &dm);
          dm.Update(got);
          break;
        case 1:
          got = dec.Decode(s, &dm, st.arg);
          dm.Update(got);
          break;
        case 2:
          got = dec.Decode(s, &sm);
          break;
        default:
          got = dec.Decode(s, st.arg);
          break;
      }
      ASSERT_EQ(got, st.sym);
    }
    EXPECT_EQ(s.bits.pos, coded);
    s.NeedBits(7);
    EXPECT_EQ(s.GetBits(7), 0x2Du);
  }
}

// ---- Round trips through ArithBitStream.

struct Distribution {
  char const* name;
  std::vector<int> values;
};

std::vector<Distribution> Distributions() {
  std::mt19937 rng(7);
  std::vector<Distribution> d;
  d.push_back({"empty", {}});
  d.push_back({"one value", {12}});
  d.push_back({"all equal", std::vector<int>(500, -40)});
  std::vector<int> uniform, skewed, largest, wide;
  for (int i = 0; i < 3000; ++i) uniform.push_back(static_cast<int>(rng() % 64) - 32);
  std::geometric_distribution<int> geo(0.02);
  for (int i = 0; i < 3000; ++i) skewed.push_back(std::min(geo(rng), 999));
  for (int i = 0; i < 4000; ++i) largest.push_back(static_cast<int>(rng() % 16384) + 1000);
  // Both ends are added by hand, so the range is exactly 1000 to 17383, or 16384 symbols, whatever
  // the random draws left out.
  largest.push_back(1000);
  largest.push_back(1000 + 16383);
  d.push_back({"uniform", uniform});
  d.push_back({"skewed", skewed});
  d.push_back({"largest alphabet", largest});
  // Here limit, one past the largest value, is 2^31 and no longer fits an int.
  d.push_back({"top of int", {INT_MAX, INT_MAX - 7, INT_MAX - 3}});
  // Starts at INT_MIN + 1 because a min of INT_MIN is refused: its magnitude, 2^31, has a bit
  // length of 32, more than the five-bit length field can hold.
  d.push_back({"bottom of int", {INT_MIN + 1, INT_MIN + 9}});
  return d;
}

TEST(ArithRoundTrip, DistributionsWithIndicesAndRawBits) {
  std::mt19937 rng(11);
  for (Distribution const& d : Distributions()) {
    for (bool adaptive : {true, false}) {
      SCOPED_TRACE(std::string(d.name) + (adaptive ? "" : " static"));
      ArithBitStream out;
      ArithCoderModel m;
      for (int v : d.values) m.values.Add(v);
      m.adaptive = adaptive;
      out.WriteHeader(&m);
      int const headerBits = out.stream.bits.pos;
      std::vector<uint8_t> raw(64);
      for (auto& b : raw) b = static_cast<uint8_t>(rng());
      int i = 0;
      for (int v : d.values) {
        // Symbols are offsets from the min, which WriteHeader has just worked out from the values,
        // so the header must be written first. ReadNext adds the min back and returns the value
        // itself.
        out.WriteSymbol(&m, v - m.min);
        if (++i % 97 == 0) {
          // Indices and raw bits are mixed in every 97 symbols, at changing bit offsets and
          // lengths, to show that they share one interval with the symbols. The reading loop must
          // ask for them at the same places.
          out.WriteIndex(i % 1000, 1000);
          out.Put(raw.data(), i % 13, 3 + i % 200);
        }
      }
      out.Flush();
      EXPECT_EQ(out.stream.bits.pos, headerBits + out.codedBits);

      BitSource src(out.stream.bits.data, out.stream.bits.pos);
      ArithBitStream in;
      in.stream.ResetRead(src.buf.get(), 0, src.nbits);
      ArithDecoderModel dm;
      dm.adaptive = adaptive;
      in.ReadHeader(&dm);
      in.InitDecoder(out.codedBits);
      i = 0;
      for (int v : d.values) {
        ASSERT_EQ(in.ReadNext(&dm), v);
        if (++i % 97 == 0) {
          EXPECT_EQ(in.ReadIndex(1000), i % 1000);
          std::vector<uint8_t> back(64, 0);
          in.Get(back.data(), i % 13, 3 + i % 200);
          // The expected buffer starts as zeros, like the one read into, so the comparison also
          // catches bits written outside the requested range.
          std::vector<uint8_t> want(64, 0);
          copybits(raw.data(), i % 13, want.data(), i % 13, 3 + i % 200);
          EXPECT_EQ(back, want);
        }
      }
      EXPECT_EQ(in.stream.bits.pos, src.nbits);
    }
  }
}

TEST(ArithRoundTrip, UpperLimitedSymbols) {
  std::mt19937 rng(3);
  ArithBitStream out;
  ArithCoderModelUplim m;
  for (int i = 0; i < 2000; ++i) {
    int lim = 1 + static_cast<int>(rng() % 50);
    m.uplims.Add(lim);
    m.values.Add(static_cast<int>(rng() % static_cast<unsigned>(lim)));
  }
  // With both bounds known the header holds nothing, so the stream starts directly with coded
  // symbols. The limit of 50 covers the largest value that can be drawn, 49.
  m.minKnown = true;
  m.maxKnown = true;
  m.min = 0;
  m.limit = 50;
  out.WriteHeader(&m);
  EXPECT_EQ(out.stream.bits.pos, 0);
  for (int i = 0; i < m.values.count; ++i) out.WriteSymbol(&m, m.values[i], m.uplims[i]);
  out.Flush();

  // The same object now reads back what it wrote; codedBits still holds the writer's count, which
  // InitDecoder needs.
  out.stream.Reset(ReadMode);
  ArithDecoderModel dm;
  dm.minKnown = dm.maxKnown = true;
  dm.min = 0;
  dm.limit = 50;
  out.ReadHeader(&dm);
  out.InitDecoder(out.codedBits);
  // The reader must pass the limit that was used in writing each value, since it decides how the
  // interval is divided.
  for (int i = 0; i < m.values.count; ++i) ASSERT_EQ(out.ReadNext(&dm, m.uplims[i]), m.values[i]);
}

TEST(ArithRoundTrip, GetSetsOnlyTheTargetBits) {
  ArithBitStream out;
  uint8_t const src[3] = {0xFF, 0xFF, 0xFF};
  out.Put(src, 3, 14);  // 5 bits, 8 bits, 1 bit
  out.Flush();
  out.stream.Reset(ReadMode);
  out.InitDecoder(out.codedBits);
  // The 14 bits cover bits 3 to 16, counted from the lowest bit of the first byte: the top five of
  // byte 0, all of byte 1 and the lowest of byte 2. The 0x80 in the last byte must survive.
  uint8_t dst[4] = {0, 0, 0, 0x80};
  out.Get(dst, 3, 14);
  EXPECT_EQ(dst[0], 0xF8);
  EXPECT_EQ(dst[1], 0xFF);
  EXPECT_EQ(dst[2], 0x01);
  EXPECT_EQ(dst[3], 0x80);
}

// ---- Errors and hostile input.

TEST(ArithErrors, EncoderRefusesWhatItCannotCode) {
  BitStream s;
  ArithEncoder enc;
  int const f[] = {100000, 1};
  StatModel sm;
  sm.Init(2, f);
  // Scaled to 8192, symbol 1 has a share of zero, so its interval would be empty.
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, &sm, 1); }), "ArithEncoder: symbol cannot be coded");
  AdaptiveStatModel zero;
  int const zf[] = {3, 0, 3};
  zero.Init(3, 7, 7, zf, 0);
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, &zero, 1); }),
            "ArithEncoder: symbol cannot be coded");
  // A total above the interval leaves a narrow symbol no room.
  AdaptiveStatModel heavy;
  int const hf[] = {70000, 1};
  heavy.Init(2, 7, 7, hf, 0);
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, &heavy, 1); }),
            "ArithEncoder: symbol cannot be coded");
  // The alphabet is {0, 1}, so 2 is outside it; in the next call the symbol exists but is not
  // below its limit of 1.
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, &heavy, 2); }), "ArithEncoder: symbol out of range");
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, &heavy, 1, 1); }),
            "ArithEncoder: symbol out of range");
  // Raw values take 1 to 14 bits and must fit their width: 15 and 0 are refused as widths, and 8
  // does not fit in 3 bits.
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, 0, 15); }), "ArithEncoder: raw value out of range");
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, 0, 0); }), "ArithEncoder: raw value out of range");
  EXPECT_EQ(ThrownMessage([&] { enc.Encode(s, 8, 3); }), "ArithEncoder: raw value out of range");
  // The refusals must leave the stream and the interval as they were, so that a caller can go on
  // encoding after catching one.
  EXPECT_EQ(s.bits.pos, 0);
  EXPECT_EQ(enc.low, 0u);
  EXPECT_EQ(enc.range, 65535u);

  ArithBitStream out;
  EXPECT_EQ(ThrownMessage([&] { out.WriteIndex(8, 8); }), "ArithBitStream: index out of range");
  EXPECT_EQ(ThrownMessage([&] { out.WriteIndex(-1, 8); }), "ArithBitStream: index out of range");
  EXPECT_EQ(ThrownMessage([&] { out.WriteIndex(1, 1); }), "ArithBitStream: index out of range");
}

TEST(ArithErrors, HeaderRanges) {
  struct Case {
    char const* name;
    std::vector<int> values;
  };
  // The first case spans one symbol more than the maximum, and the last spans 2^32 values, a count
  // that overflows 32-bit arithmetic.
  std::vector<Case> const bad = {
      {"too many symbols", {0, kMaxArithSymbols}},
      {"INT_MIN as min", {INT_MIN, INT_MIN + 3}},
      {"full int range", {INT_MIN, INT_MAX}},
  };
  for (Case const& c : bad) {
    SCOPED_TRACE(c.name);
    ArithBitStream out;
    ArithCoderModel m;
    for (int v : c.values) m.values.Add(v);
    EXPECT_EQ(ThrownMessage([&] { out.WriteHeader(&m); }),
              "ArithBitStream: value range out of bounds");
    // The range is checked before the first header bit is written, so a refused header leaves no
    // partial output.
    EXPECT_EQ(out.stream.bits.pos, 0);
  }
  // The largest alphabet fits.
  ArithBitStream out;
  ArithCoderModel m;
  m.values.Add(0);
  m.values.Add(kMaxArithSymbols - 1);
  out.WriteHeader(&m);
  EXPECT_EQ(m.model.NumSymbols(), kMaxArithSymbols);

  struct Hostile {
    char const* name;
    std::string bits;
    char const* error;
  };
  // The strings use the header's layout: sign, length and low bits of the min, then length and low
  // bits of the count. The count 16385 is one more than the largest alphabet, and the truncated
  // case ends after four of the five length bits.
  std::vector<Hostile> const hostile = {
      {"count 0", Bits("0 00000 00000"), "ArithBitStream: invalid header"},
      {"count 16385", Bits("0 00000") + Field(15, 5) + Field(1, 14),
       "ArithBitStream: invalid header"},
      {"count 2^31 - 1", Bits("0 00000 11111") + std::string(30, '1'),
       "ArithBitStream: invalid header"},
      {"truncated", Bits("1 0100"), "BitStreamX: BitStream: Unexpected End of File"},
      // |min| = 2^31 - 1 and count 2: the values 2^31 - 1 and 2^31, the second no int.
      {"limit beyond INT_MAX + 1", Bits("0 11111") + std::string(30, '1') + Bits("01000 0"),
       "ArithBitStream: invalid header"},
  };
  for (Hostile const& h : hostile) {
    SCOPED_TRACE(h.name);
    ArithBitStream in;
    BitSource src(h.bits);
    in.stream.ResetRead(src.buf.get(), 0, src.nbits);
    ArithDecoderModel dm;
    EXPECT_EQ(ThrownMessage([&] { in.ReadHeader(&dm); }), h.error);
  }
  // The same min with count 1 still fits: the one value is INT_MAX.
  ArithBitStream in;
  BitSource src(Bits("0 11111") + std::string(30, '1') + Bits("10000"));
  in.stream.ResetRead(src.buf.get(), 0, src.nbits);
  ArithDecoderModel dm;
  in.ReadHeader(&dm);
  EXPECT_EQ(dm.min, INT_MAX);
  EXPECT_EQ(dm.limit, int64_t{INT_MAX} + 1);
}

TEST(ArithErrors, TruncationAtEveryLength) {
  std::mt19937 rng(8);
  ArithBitStream out;
  ArithCoderModel m;
  for (int i = 0; i < 120; ++i) m.values.Add(static_cast<int>(rng() % 30) - 10);
  out.WriteHeader(&m);
  for (int v : m.values) out.WriteSymbol(&m, v - m.min);
  out.WriteIndex(3, 7);
  out.Flush();
  int const full = out.stream.bits.pos;
  // Tries each prefix of the stream. Only the full length may succeed; a shorter one must end in
  // the end-of-file error, and the values decoded before it is thrown must still be correct.
  for (int cut = 0; cut <= full; ++cut) {
    SCOPED_TRACE(cut);
    BitSource src(out.stream.bits.data, cut);
    ArithBitStream in;
    in.stream.ResetRead(src.buf.get(), 0, cut);
    std::string const error = ThrownMessage([&] {
      ArithDecoderModel dm;
      in.ReadHeader(&dm);
      in.InitDecoder(out.codedBits);
      for (int v : m.values) ASSERT_EQ(in.ReadNext(&dm), v);
      EXPECT_EQ(in.ReadIndex(7), 3);
    });
    EXPECT_EQ(error, cut == full ? "" : "BitStreamX: BitStream: Unexpected End of File");
  }
}

TEST(ArithErrors, RandomStreamsStayInBounds) {
  std::mt19937 rng(31);
  int const f[] = {9, 1, 0, 4};
  StatModel sm;
  sm.Init(4, f);
  for (int trial = 0; trial < 200; ++trial) {
    std::string bits;
    for (int i = 0; i < 600; ++i) bits += rng() & 1 ? '1' : '0';
    BitSource src(bits);
    ArithDecoder dec;
    // The declared length runs from 0 to 699 while 600 bits are present, so some streams promise
    // more than they hold.
    dec.Init(src.stream, static_cast<int>(rng() % 700));
    AdaptiveStatModel am;
    am.Init(1 + static_cast<int>(rng() % 200), 7, 7);
    try {
      for (int i = 0; i < 300; ++i) {
        int sym = 0;
        switch (rng() % 4) {
          case 0:
            sym = dec.Decode(src.stream, &am);
            ASSERT_LT(sym, am.NumSymbols());
            am.Update(sym);
            break;
          case 1: {
            // The limit may exceed the alphabet, which has at most 200 symbols, so the result must
            // stay below the smaller of the two.
            int lim = 1 + static_cast<int>(rng() % 300);
            sym = dec.Decode(src.stream, &am, lim);
            ASSERT_LT(sym, std::min(lim, am.NumSymbols()));
            break;
          }
          case 2:
            sym = dec.Decode(src.stream, &sm);
            ASSERT_NE(sym, 2);  // zero frequency
            ASSERT_LT(sym, 4);
            break;
          default: {
            int width = 1 + static_cast<int>(rng() % 14);
            sym = dec.Decode(src.stream, width);
            ASSERT_LT(sym, 1 << width);
            break;
          }
        }
        ASSERT_GE(sym, 0);
        // Whatever the bits were, the interval must stay inside 16 bits after each step. Running
        // out of input, which raises BitStreamX, is the one failure accepted here.
        ASSERT_LE(dec.low + dec.range, 65535u);
      }
    } catch (BitStreamX const&) {
    }
  }
}

}  // namespace
}  // namespace orv
