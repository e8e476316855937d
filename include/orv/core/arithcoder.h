// Arithmetic coder and frequency models: a 16-bit integer arithmetic coder in the low/range form
// with pending (underflow) bits, over a BitStream.
//
// StatModel is a static table scaled to 2^13; AdaptiveStatModel counts coded symbols with a
// growing increment and rescales when its total reaches 2^14. ArithEncoder and ArithDecoder hold
// the coder states (both start on the whole 16-bit interval: low 0, range 65535, no pending
// bits). ArithBitStream puts both next to an in-memory stream and adds a small header for
// integer ranges, indices by bisection and raw bits, counting every bit the coder emits.
//
//   orv::ArithBitStream out;
//   orv::ArithCoderModel m;
//   m.values = ...;                       // the values to be coded
//   out.WriteHeader(&m);                  // value range, then a uniform adaptive model
//   for (int v : m.values) out.WriteSymbol(&m, v - m.min);
//   out.Flush();                          // ends the code; out.codedBits is its length
//
//   out.stream.Reset(orv::ReadMode);      // (or ResetRead on the stored bytes)
//   orv::ArithDecoderModel dm;
//   out.ReadHeader(&dm);
//   out.InitDecoder(codedBits);           // the count travels beside the stream
//   int first = out.ReadNext(&dm);
//
// The code bits go to the stream one at a time in the library's bit order; the first bit written
// is the most significant bit of the code value. The decoder reads exactly the coded bits it is
// given and pads with 0 bits after them, so the code may be followed by other data.
//
// Bounds that keep every product below 2^31 and every interval non-empty: R = range + 1 is at
// least 16386 after renormalisation; the rescaling keeps the total of an adaptive model of at
// most kMaxArithSymbols symbols (started uniformly) at or below R; static tables are scaled to
// 2^13; raw values take 1 to 14 bits. Products are computed in 64 bits anyway, and a symbol whose
// interval would be empty (a frequency of 0, a static share that rounds to nothing, or a model
// total above R) throws instead of corrupting the stream.
#ifndef ORV_CORE_ARITHCODER_H
#define ORV_CORE_ARITHCODER_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/tary.h>

#include <cstdint>

// Private helpers of exported classes stay out of the dynamic symbol table, so that calls among
// them are direct and can be inlined.
#ifndef ORV_HIDDEN
#define ORV_HIDDEN __attribute__((visibility("hidden")))
#endif

namespace orv {

// The most symbols an ArithBitStream header may carry.
constexpr int kMaxArithSymbols = 16384;

// A static model: symbol s occupies [cum[s + 1], cum[s]) of [0, 8192); cum[0] = 8192 and
// cum[n] = 0 (cumulative counts fall with the symbol index).
struct ORV_API StatModel {
  TAry<int> cum;

  // n + 1 entries; with T the sum of the n frequencies, cum[s] = floor(8192 (freqs[s] + ... +
  // freqs[n - 1]) / T) in 64-bit arithmetic; cum[n] = 0. A symbol whose share rounds to nothing
  // gets an empty interval and cannot be coded (ArithEncoder throws). n < 1, a negative frequency
  // or a zero sum throw ErrorX "StatModel::Init: invalid frequencies".
  void Init(int n, int const* freqs);
  // The s with cum[s + 1] <= target < cum[s], by bisection; 0 when n < 2.
  int GetSymbol(int target) const;
  // n.
  int NumSymbols() const { return cum.count > 0 ? cum.count - 1 : 0; }
};

// An adaptive model of n symbols with frequencies freq[s] and cumulative counts
// cum[s] = freq[s] + ... + freq[n - 1] (cum[n] = 0), so cum[0] is the total and symbol s
// occupies [cum[s + 1], cum[s]). The counts are kept as partial sums over a tree of fan-out 16
// (two levels for 256 symbols): an update, a cumulative count and the symbol search each touch
// one group of 16 sums per level, without branching on the data.
class ORV_API AdaptiveStatModel {
 public:
  int incShift;     // each coded symbol adds (total >> incShift) + 1 to its frequency
  int reduceShift;  // the rescaling divisor is 2^reduceShift

  AdaptiveStatModel() : incShift(7), reduceShift(7), m_n(0), m_levels(0), m_total(0), m_start() {}

  // n symbols, the two shifts stored. Without freqs every freq is 1 (cum[s] = n - s); with
  // freqs, freq[s] = freqs[s] << freqShift. n < 1, incShift outside 0 to 30, reduceShift outside
  // 1 to 30, freqShift outside 0 to 30, a negative frequency or a total of 2^30 or more throw
  // ErrorX "AdaptiveStatModel::Init: invalid parameters" (the model is left as it was).
  void Init(int n, int incShift, int reduceShift, int const* freqs = nullptr, int freqShift = 0);
  // inc = (cum[0] >> incShift) + 1; freq[s] and cum[0] to cum[s] grow by inc. When cum[0] then
  // reaches 16384 or more, every freq becomes (freq + 2^(reduceShift - 1)) >> reduceShift, but
  // at least 1 when it was not 0, and the cums are summed again. 0 <= s < n.
  void Update(int s);
  // As StatModel::GetSymbol: the s with cum[s + 1] <= target < cum[s]; 0 when n < 2 or
  // target >= cum[0], n - 1 when target < 0.
  int GetSymbol(int target) const;
  int NumSymbols() const { return m_n; }
  // cum[0] (0 for a model without symbols).
  int Total() const { return m_total; }
  // freq[s], 0 <= s < n.
  int Freq(int s) const {
    ORV_ASSERT(static_cast<unsigned>(s) < static_cast<unsigned>(m_n));
    return m_freq.data[s];
  }
  // cum[s], 0 <= s <= n.
  int Cum(int s) const {
    ORV_ASSERT(static_cast<unsigned>(s) <= static_cast<unsigned>(m_n));
    return s == m_n ? 0 : m_total - Prefix(s);
  }

 private:
  friend class ArithEncoder;
  friend class ArithDecoder;
  friend class ArithBitStream;

  static constexpr int kFanBits = 4;    // groups of 16
  static constexpr int kMaxLevels = 8;  // 16^8 > 2^30 symbols

  // The body of Update.
  ORV_HIDDEN void Bump(int s);
  void InitNew(int n);
  void InitFromAry(int n, int const* freqs, int shift);
  // Recomputes the partial sums and the total from the frequencies.
  void Totalize();
  void Reduce();
  // freq[0] + ... + freq[s - 1], 0 <= s < n: at each level the sums of the groups before s's.
  int Prefix(int s) const {
    int sum = 0;
    for (int l = 0; l < m_levels; ++l) sum += m_sums.data[m_start[l] + (s >> (kFanBits * l))];
    return sum;
  }
  // The largest s with Prefix(s) <= x (0 <= x < total), and that prefix.
  ORV_HIDDEN int Search(int x, int& prefix) const;

  int m_n;       // symbols
  int m_levels;  // levels of partial sums, the smallest with 16^levels >= n
  int m_total;   // cum[0]
  // Level l has one entry per subtree of 16^l symbols, in groups of 16 (the last group padded):
  // the sum of the subtrees before it in its group. Level l starts at m_start[l] in m_sums.
  int m_start[kMaxLevels];
  TAry<int> m_freq;  // freq[s]
  TAry<int> m_sums;
};

// The encoder state {low, range, pending}: the interval is [low, low + range], both ends
// included. Every Encode renormalises at once.
class ORV_API ArithEncoder {
 public:
  uint32_t low;
  uint32_t range;
  int pending;  // underflow bits owed

  ArithEncoder() : low(0), range(65535), pending(0) {}

  // With R = range + 1 and T = cum[0]: range = (cum[sym] - cum[sym + 1]) R / T - 1,
  // low += cum[sym + 1] R / T. sym outside the model throws ErrorX
  // "ArithEncoder: symbol out of range"; an empty interval (a frequency of 0, or T > R) throws
  // ErrorX "ArithEncoder: symbol cannot be coded" (nothing is written then).
  void Encode(BitStream& s, AdaptiveStatModel* m, int sym);
  // sym among the symbols below m' = min(n, lim) only: base = cum[m'], T = cum[0] - base;
  // range = (cum[sym] - cum[sym + 1]) R / T - 1, low += (cum[sym + 1] - base) R / T. sym must
  // be below m' (else "ArithEncoder: symbol out of range").
  void Encode(BitStream& s, AdaptiveStatModel* m, int sym, int lim);
  // range = ((cum[sym] - cum[sym + 1]) R >> 13) - 1, low += cum[sym + 1] R >> 13.
  void Encode(BitStream& s, StatModel* m, int sym);
  // A uniform value 0 <= v < 2^bits, bits from 1 to 14: range = (R >> bits) - 1,
  // low += R v >> bits. Other bits or v throw ErrorX "ArithEncoder: raw value out of range".
  void Encode(BitStream& s, int v, int bits);
  // Ends the code: b = bit 14 of low; writes b, then pending + 1 copies of the complement of b;
  // pending becomes 0.
  void Flush(BitStream& s);

 private:
  friend class ArithBitStream;
  // The adaptive Encode among the symbols below top (1 <= top <= n).
  ORV_HIDDEN void EncodeBelow(BitStream& s, AdaptiveStatModel const& m, int sym, int top);
};

// The decoder state {low, range, value: the 16 code bits in the window, bitsLeft: coded bits not
// yet read}.
class ORV_API ArithDecoder {
 public:
  uint32_t low;
  uint32_t range;
  uint32_t value;
  int bitsLeft;

  ArithDecoder() : low(0), range(65535), value(0), bitsLeft(0) {}

  // Starts on the whole interval; bitsLeft = codedBits; value = the next 16 stream bits, first
  // bit most significant, with 0 bits once the coded bits are used up. codedBits < 0 throws
  // ErrorX "ArithDecoder::Init: invalid coded bit count".
  void Init(BitStream& s, int codedBits);
  // The symbol whose interval holds the window: target = ((value - low + 1) T - 1) / R,
  // sym = m.GetSymbol(target); then the encoder's interval update; returns sym. A model without
  // symbols (or, limited, without any frequency below the limit) throws ErrorX
  // "ArithDecoder: empty model".
  int Decode(BitStream& s, AdaptiveStatModel* m);
  // As the limited Encode: target = ((value - low + 1) T - 1) / R + base. lim < 1 throws
  // ErrorX "ArithDecoder: invalid limit".
  int Decode(BitStream& s, AdaptiveStatModel* m, int lim);
  // target = (((value - low + 1) << 13) - 1) / R.
  int Decode(BitStream& s, StatModel* m);
  // A raw value of bits (1 to 14, else ErrorX "ArithDecoder: raw value out of range") bits.
  int Decode(BitStream& s, int bits);
  //
  // Corrupt input never leaves the decoder's bounds: targets are held inside the model, and a
  // decoded interval that would be empty throws BitStreamX "ArithDecoder: corrupt stream". A
  // stream that ends before the coded bits do throws the stream's own BitStreamX.

 private:
  friend class ArithBitStream;
  // The adaptive Decode with the limit lim (>= 1).
  ORV_HIDDEN int DecodeBelow(BitStream& s, AdaptiveStatModel const& m, int lim);
};

// Encoder-side bundle: the values the caller will code (scanned by WriteHeader), an adaptive
// model and the value range it codes. limit is 64-bit so that INT_MAX can be a value.
struct ORV_API ArithCoderModel {
  TAry<int> values;
  AdaptiveStatModel model;
  bool minKnown = false;  // both sides know min: the header leaves it out
  bool maxKnown = false;  // both sides know limit: the header leaves it out
  int min = 0;
  int64_t limit = 2;     // one past the largest value
  bool adaptive = true;  // update the model after each symbol
};

// The same with a second array for the caller's upper limits (the library only frees it).
struct ORV_API ArithCoderModelUplim {
  TAry<int> values;
  TAry<int> uplims;
  AdaptiveStatModel model;
  bool minKnown = false;
  bool maxKnown = false;
  int min = 0;
  int64_t limit = 2;
  bool adaptive = true;
};

// Decoder-side bundle. minKnown and maxKnown must equal the encoder's.
struct ORV_API ArithDecoderModel {
  AdaptiveStatModel model;
  bool minKnown = false;
  bool maxKnown = false;
  int min = 0;
  int64_t limit = 2;
  bool adaptive = true;
};

// Both coder states next to the stream they code into, and the count of coded bits. One code
// (message) per object: WriteHeader, symbols, Flush; the reader ReadHeader, InitDecoder with the
// coded bit count, the same reads in the same order.
class ORV_API ArithBitStream {
 public:
  ArithEncoder encoder;
  ArithDecoder decoder;
  MemBitStream stream;  // the stream coded into (in memory, read-write mode at the start)
  int codedBits;        // bits the coder has added to the stream (symbols, indices, raw bits,
                        // Flush); header bits are not counted

  explicit ArithBitStream(int bytes = BitStream::kDefaultBytes);

  // Unless minKnown: min = the smallest of m's values (0 when there are none); unless maxKnown:
  // limit = the largest + 1 (2 when there are none). Initialises the model uniformly with
  // limit - min symbols, increment shift 7 and reduce shift 7. Then writes, unless minKnown, one
  // sign bit (1 for a negative min) and |min| in the 5-bit form of PutSig32, and, unless
  // maxKnown, limit - min in the same form, straight into the stream. limit - min outside 1 to
  // kMaxArithSymbols, or min = INT_MIN to be written, throw ErrorX
  // "ArithBitStream: value range out of bounds" before anything is written.
  void WriteHeader(ArithCoderModel* m);
  void WriteHeader(ArithCoderModelUplim* m);
  // Reads the same fields under the same flags (min = +- the magnitude; limit = min + the count)
  // and initialises the model in the same way. A count outside 1 to kMaxArithSymbols throws
  // ErrorX "ArithBitStream: invalid header" (also for a caller-set range with maxKnown), and so
  // does a limit above INT_MAX + 1, whose values no int holds.
  void ReadHeader(ArithDecoderModel* m);
  // Starts the decoder on the next stream bits, with the coded bit count the encoder reported.
  void InitDecoder(int codedBitCount);

  // Encodes the symbol index sym (value - min) with m's model, counts the bits and updates the
  // model when adaptive. sym outside the model throws ErrorX "ArithEncoder: symbol out of range".
  void WriteSymbol(ArithCoderModel* m, int sym);
  // The same with the limited encoding among the symbols below lim (lim >= 1, sym < lim).
  void WriteSymbol(ArithCoderModelUplim* m, int sym, int lim);
  // Decodes a symbol (limited in the second form), updates the model when adaptive, returns
  // min + symbol.
  int ReadNext(ArithDecoderModel* m);
  int ReadNext(ArithDecoderModel* m, int lim);

  // Codes 0 <= index < n by bisection: lo = 0, hi = n; while hi > lo + 1: mid = (lo + hi) / 2, a
  // raw 1-bit value (index >= mid), then hi = mid or lo = mid. Nothing for n <= 1. An index
  // outside [0, n) throws ErrorX "ArithBitStream: index out of range".
  void WriteIndex(int index, int n);
  // The inverse; 0 for n < 2.
  int ReadIndex(int n);

  // Codes n raw bits of src from bit srcBit (library bit order): a first partial byte up to the
  // next byte boundary as one value, then whole bytes as 8-bit values, then a last partial byte
  // as one value of its low bits.
  void Put(void const* src, int srcBit, int n);
  // Decodes what Put coded into dst from bit dstBit, setting bits with OR (the target bits must
  // start at 0; no other bit is touched).
  void Get(void* dst, int dstBit, int n);

  // Ends the code (ArithEncoder::Flush) and counts its bits.
  void Flush();
};

}  // namespace orv

#endif  // ORV_CORE_ARITHCODER_H
