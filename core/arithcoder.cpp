// Arithmetic coding in the classic low/range form with pending (underflow) bits (Witten, Neal
// and Cleary), on a 16-bit interval, and its frequency models.
#include <orv/core/arithcoder.h>

#include <orv/core/errorx.h>

#include "bitbuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace orv {

namespace {

constexpr uint32_t kHalf = 32768;
constexpr uint32_t kQuarter = 16384;
constexpr uint32_t kThreeQuarters = 49152;
constexpr int kStaticShift = 13;
constexpr int kStaticTotal = 1 << kStaticShift;
constexpr int kReduceAt = 16384;
constexpr int kMaxRawBits = 14;
constexpr int64_t kMaxAdaptiveTotal = int64_t{1} << 30;
constexpr int kHeaderShift = 7;

// floor(a b / c) for a b < 2^64: in 32 bits when the product fits, which is the common case
// (a 64-bit division costs several times more).
inline uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t const p = a * b;
  if ((p >> 32) == 0 && (c >> 32) == 0) return static_cast<uint32_t>(p) / static_cast<uint32_t>(c);
  return p / c;
}

[[noreturn]] void ThrowSymbolRange() { throw ErrorX("ArithEncoder: symbol out of range"); }

// Bisection over cumulative counts that fall with the index: the s with
// cum(s + 1) <= target < cum(s).
template <class CumAt>
int FindSymbol(int n, int target, CumAt cumAt) {
  int lo = 0;
  int hi = n;
  while (hi - lo > 1) {
    int const mid = lo + (hi - lo) / 2;
    if (cumAt(mid) > target)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// ---- StatModel

void StatModel::Init(int n, int const* freqs) {
  if (n < 1 || !freqs) throw ErrorX("StatModel::Init: invalid frequencies");
  int64_t total = 0;
  for (int s = 0; s < n; ++s) {
    if (freqs[s] < 0) throw ErrorX("StatModel::Init: invalid frequencies");
    total += freqs[s];
  }
  if (total == 0) throw ErrorX("StatModel::Init: invalid frequencies");
  TAry<int> c(n + 1, true);
  int64_t suffix = 0;
  c.data[n] = 0;
  for (int s = n - 1; s >= 0; --s) {
    suffix += freqs[s];
    c.data[s] = static_cast<int>(kStaticTotal * suffix / total);
  }
  cum.Swap(c);
}

int StatModel::GetSymbol(int target) const {
  int const n = NumSymbols();
  if (n < 2) return 0;
  return FindSymbol(n, target, [this](int i) { return cum.data[i]; });
}

// ---- AdaptiveStatModel

namespace {

// Four sums of a group at a time (GCC and Clang vector extensions: SSE2 on x86-64, plain code
// elsewhere).
typedef int Int4 __attribute__((vector_size(16)));

constexpr int kGroup = 16;

inline Int4 Load4(int const* p) {
  Int4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store4(int* p, Int4 v) { std::memcpy(p, &v, sizeof v); }

// Per position in a group, -1 in the entries after it and 0 elsewhere.
struct AfterMasks {
  int m[kGroup][kGroup];
  constexpr AfterMasks() : m() {
    for (int pos = 0; pos < kGroup; ++pos)
      for (int t = 0; t < kGroup; ++t) m[pos][t] = t > pos ? -1 : 0;
  }
};
constexpr AfterMasks kAfter{};

// Adds inc to the entries of the group g that come after position pos (0 to 15).
inline void AddAfter(int* g, int pos, int inc) {
  int const* mask = kAfter.m[pos];
  Store4(g, Load4(g) + (Load4(mask) & inc));
  Store4(g + 4, Load4(g + 4) + (Load4(mask + 4) & inc));
  Store4(g + 8, Load4(g + 8) + (Load4(mask + 8) & inc));
  Store4(g + 12, Load4(g + 12) + (Load4(mask + 12) & inc));
}

// The last position of the group g whose entry is at most x (entry 0 is 0 <= x; the entries do
// not fall): 15 less the entries above x.
inline int LastAtMost(int const* g, int x) {
  Int4 const c = (Load4(g) > x) + (Load4(g + 4) > x) + (Load4(g + 8) > x) + (Load4(g + 12) > x);
  return kGroup - 1 + (c[0] + c[1] + c[2] + c[3]);
}

}  // namespace

void AdaptiveStatModel::Init(int n, int inc, int reduce, int const* freqs, int freqShift) {
  if (n < 1 || inc < 0 || inc > 30 || reduce < 1 || reduce > 30 || freqShift < 0 || freqShift > 30)
    throw ErrorX("AdaptiveStatModel::Init: invalid parameters");
  if (freqs) {
    int64_t total = 0;
    for (int s = 0; s < n; ++s) {
      if (freqs[s] < 0) throw ErrorX("AdaptiveStatModel::Init: invalid parameters");
      total += int64_t{freqs[s]} << freqShift;
      if (total >= kMaxAdaptiveTotal) throw ErrorX("AdaptiveStatModel::Init: invalid parameters");
    }
  } else if (n >= kMaxAdaptiveTotal) {
    throw ErrorX("AdaptiveStatModel::Init: invalid parameters");
  }
  // Build aside, so that a failure leaves the model as it was.
  AdaptiveStatModel fresh;
  fresh.incShift = inc;
  fresh.reduceShift = reduce;
  if (freqs)
    fresh.InitFromAry(n, freqs, freqShift);
  else
    fresh.InitNew(n);
  m_freq.Swap(fresh.m_freq);
  m_sums.Swap(fresh.m_sums);
  m_n = fresh.m_n;
  m_levels = fresh.m_levels;
  m_total = fresh.m_total;
  std::memcpy(m_start, fresh.m_start, sizeof m_start);
  incShift = inc;
  reduceShift = reduce;
}

void AdaptiveStatModel::InitNew(int n) {
  m_freq.SetSize(n);
  for (int s = 0; s < n; ++s) m_freq.data[s] = 1;
  m_n = n;
  Totalize();
}

void AdaptiveStatModel::InitFromAry(int n, int const* freqs, int shift) {
  m_freq.SetSize(n);
  for (int s = 0; s < n; ++s) m_freq.data[s] = freqs[s] << shift;
  m_n = n;
  Totalize();
}

void AdaptiveStatModel::Totalize() {
  int const n = m_n;
  // The levels' sizes: entries = subtrees of 16^l symbols, padded to whole groups.
  int levels = 0;
  int64_t room = 0;
  int start[kMaxLevels] = {};
  for (int64_t entries = n;; entries = (entries + kGroup - 1) / kGroup) {
    start[levels] = static_cast<int>(room);
    room += (entries + kGroup - 1) / kGroup * kGroup;
    ++levels;
    if (entries <= kGroup) break;
  }
  ORV_ASSERT(room <= INT_MAX);  // n < 2^30: about 1.07 n entries
  m_sums.SetSize(static_cast<int>(room));
  // Level by level: each group's running sums, and the group totals as the next level's values.
  TAry<int> values(m_freq.data, n, true);
  int count = n;
  int sum = 0;
  for (int l = 0; l < levels; ++l) {
    int* out = m_sums.data + start[l];
    int const groups = (count + kGroup - 1) / kGroup;
    for (int g = 0; g < groups; ++g) {
      int run = 0;
      for (int t = 0; t < kGroup; ++t) {
        int const i = g * kGroup + t;
        out[i] = run;
        if (i < count) run += values.data[i];
      }
      values.data[g] = run;  // g <= i: the values still to be read lie further on
    }
    count = groups;
    if (l == levels - 1) sum = values.data[0];
  }
  m_levels = levels;
  std::memcpy(m_start, start, sizeof start);
  m_total = sum;
}

void AdaptiveStatModel::Reduce() {
  int const n = m_n;
  int64_t const round = int64_t{1} << (reduceShift - 1);
  for (int s = 0; s < n; ++s) {
    int const f = m_freq.data[s];
    if (f == 0) continue;
    int const g = static_cast<int>((f + round) >> reduceShift);
    m_freq.data[s] = g > 0 ? g : 1;
  }
  Totalize();
}

void AdaptiveStatModel::Update(int s) { Bump(s); }

inline void AdaptiveStatModel::Bump(int s) {
  ORV_ASSERT(static_cast<unsigned>(s) < static_cast<unsigned>(m_n));
  int inc = (m_total >> incShift) + 1;
  // Init keeps totals below 2^30, so this happens only to a model fed huge increments: it is
  // rescaled first rather than overflow.
  if (int64_t{m_total} + inc > INT_MAX) {
    Reduce();
    inc = (m_total >> incShift) + 1;
  }
  m_freq.data[s] += inc;
  for (int l = 0; l < m_levels; ++l) {
    int const at = s >> (kFanBits * l);
    AddAfter(m_sums.data + m_start[l] + (at & ~(kGroup - 1)), at & (kGroup - 1), inc);
  }
  m_total += inc;
  if (m_total >= kReduceAt) Reduce();
}

inline int AdaptiveStatModel::Search(int x, int& prefix) const {
  int rest = x;
  int at = 0;
  for (int l = m_levels - 1; l >= 0; --l) {
    int const* g = m_sums.data + m_start[l] + at * kGroup;
    int const t = LastAtMost(g, rest);
    rest -= g[t];
    at = at * kGroup + t;
  }
  prefix = x - rest;
  return at;
}

int AdaptiveStatModel::GetSymbol(int target) const {
  int const n = m_n;
  if (n < 2) return 0;
  // cum[s] > target is Prefix(s) <= total - 1 - target: the largest such s.
  int64_t const x = int64_t{m_total} - 1 - target;
  if (x < 0) return 0;
  if (x >= m_total) return n - 1;
  int prefix;
  return Search(static_cast<int>(x), prefix);
}

// ---- ArithEncoder

namespace {

using detail::GetBitsInPlace;
using detail::PutBitsInPlace;

// Each byte with its bits in reverse order.
struct ReversedBytes {
  unsigned char r[256];
  constexpr ReversedBytes() : r() {
    for (int i = 0; i < 256; ++i) {
      int v = 0;
      for (int b = 0; b < 8; ++b) v |= ((i >> b) & 1) << (7 - b);
      r[i] = static_cast<unsigned char>(v);
    }
  }
};
constexpr ReversedBytes kReversed{};

// The 16 low bits of v in reverse order.
inline uint32_t Reverse16(uint32_t v) {
  return (uint32_t{kReversed.r[v & 0xFFu]} << 8) | kReversed.r[(v >> 8) & 0xFFu];
}

// Renormalisation runs its steps on the 16-bit bounds low <= high one at a time: while both lie
// below the half or both above it, a bit is emitted (the first one releases the pending bits)
// and the bounds double; then, while they straddle the middle inside the two middle quarters,
// a bit is owed (pending) and the interval doubles around the middle. No other order occurs: a
// straddle step leaves the bounds straddling the half. So the steps are counted at once: the
// leading bits on which low and high agree, then the next bits on which low has 1 and high 0.
struct Renormalisation {
  int emitted;  // steps that emit a bit: the top bits of low (16 when low = high)
  int owed;     // straddle steps after them
  uint32_t low, high;

  Renormalisation(uint32_t lo, uint32_t hi) {
    emitted = __builtin_clz(((lo ^ hi) << 16) | 0x8000u);
    lo = (lo << emitted) & 0xFFFFu;
    hi = ((hi << emitted) & 0xFFFFu) | ((1u << emitted) - 1);
    // low is now 0..., high 1...: the straddle steps follow low's 1 bits and high's 0 bits.
    owed = __builtin_clz(~(lo << 17) | (hi << 17));
    low = (lo << owed) & 0x7FFFu;
    high = 0x8000u | ((hi << owed) & 0x7FFFu) | ((1u << owed) - 1);
  }
};

// Writes bit, then pending copies of its complement, then the n (below 16) low bits of rest.
[[gnu::noinline]] void EmitLongRun(BitStream& s, unsigned bit, int pending, uint32_t rest, int n) {
  s.PutBits(bit, 1);
  uint32_t const fill = bit ? 0u : 0xFFFFFFFFu;
  for (; pending > 0; pending -= pending < 32 ? pending : 32)
    s.PutBits(fill, pending < 32 ? pending : 32);
  if (n > 0) s.PutBits(rest, n);
}

// The new interval [low + lowOffset, low + lowOffset + width - 1], then renormalisation.
inline void EncoderNarrow(ArithEncoder& c, BitStream& s, uint64_t lowOffset, uint64_t width) {
  uint32_t const low = c.low + static_cast<uint32_t>(lowOffset);
  Renormalisation const r(low, low + static_cast<uint32_t>(width - 1));
  int const k = r.emitted;
  // The emitted bits, first the top bit of low; none when k = 0.
  uint32_t const bits = Reverse16(low) & ((1u << k) - 1);
  int const pending = k > 0 ? c.pending : 0;
  if (pending + k <= 32) {
    uint32_t const bit = bits & 1u;
    uint32_t const fill = (bit ^ 1u) * static_cast<uint32_t>((uint64_t{1} << pending) - 1);
    uint64_t const run = bit | (uint64_t{fill} << 1) | (uint64_t{bits >> 1} << (pending + 1));
    PutBitsInPlace(s, static_cast<uint32_t>(run), pending + k);
  } else {
    EmitLongRun(s, bits & 1u, pending, bits >> 1, k - 1);
  }
  c.pending = c.pending - pending + r.owed;
  c.low = r.low;
  c.range = r.high - r.low;
}

}  // namespace

inline void ArithEncoder::EncodeBelow(BitStream& s, AdaptiveStatModel const& m, int sym, int top) {
  if (sym < 0 || sym >= top) ThrowSymbolRange();
  // Below top the total is Prefix(top), and sym occupies [total - Prefix(sym + 1), + freq).
  uint64_t const total = static_cast<uint32_t>(top == m.m_n ? m.m_total : m.Prefix(top));
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const w = static_cast<uint32_t>(m.m_freq.data[sym]);
  uint64_t const lo = total - static_cast<uint32_t>(m.Prefix(sym)) - w;
  uint64_t const width = total > 0 ? MulDiv(w, R, total) : 0;
  if (width == 0) throw ErrorX("ArithEncoder: symbol cannot be coded");
  EncoderNarrow(*this, s, MulDiv(lo, R, total), width);
}

void ArithEncoder::Encode(BitStream& s, AdaptiveStatModel* m, int sym) {
  EncodeBelow(s, *m, sym, m->m_n);
}

void ArithEncoder::Encode(BitStream& s, AdaptiveStatModel* m, int sym, int lim) {
  EncodeBelow(s, *m, sym, lim < m->m_n ? lim : m->m_n);
}

void ArithEncoder::Encode(BitStream& s, StatModel* m, int sym) {
  if (sym < 0 || sym >= m->NumSymbols()) ThrowSymbolRange();
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const lo = static_cast<uint32_t>(m->cum.data[sym + 1]);
  uint64_t const w = static_cast<uint32_t>(m->cum.data[sym] - m->cum.data[sym + 1]);
  uint64_t const width = (w * R) >> kStaticShift;
  if (width == 0) throw ErrorX("ArithEncoder: symbol cannot be coded");
  EncoderNarrow(*this, s, (lo * R) >> kStaticShift, width);
}

void ArithEncoder::Encode(BitStream& s, int v, int bits) {
  if (bits < 1 || bits > kMaxRawBits || v < 0 || v >= (1 << bits))
    throw ErrorX("ArithEncoder: raw value out of range");
  uint64_t const R = uint64_t{range} + 1;
  EncoderNarrow(*this, s, (R * static_cast<uint64_t>(v)) >> bits, R >> bits);
}

void ArithEncoder::Flush(BitStream& s) {
  unsigned const b = (low >> 14) & 1u;
  EmitLongRun(s, b, pending + 1, 0, 0);
  pending = 0;
}

// ---- ArithDecoder

namespace {

inline unsigned NextBit(ArithDecoder& d, BitStream& s) {
  if (d.bitsLeft <= 0) return 0;
  --d.bitsLeft;
  s.NeedBits(1);
  return s.GetBits(1);
}

// The next n (0 to 16) coded bits, the first one most significant, with 0 bits once the coded
// bits are used up. One read when the stream has the bits loaded; otherwise bit by bit, so that
// the stream is asked for them exactly as one bit at a time asks.
inline uint32_t NextBits(ArithDecoder& d, BitStream& s, int n) {
  int const take = n < d.bitsLeft ? n : (d.bitsLeft > 0 ? d.bitsLeft : 0);
  if (s.bits.size - s.bits.pos < take) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | NextBit(d, s);
    return v;
  }
  d.bitsLeft -= take;
  uint32_t const got = GetBitsInPlace(s, take);  // the first coded bit at bit 0
  return (Reverse16(got) >> (16 - take)) << (n - take);
}

// value - low + 1, held to [1, R]: always so for a sound stream, and for a corrupt one it keeps
// every target inside its model.
inline uint32_t Window(ArithDecoder const& d) {
  int64_t w = int64_t{d.value} - int64_t{d.low} + 1;
  int64_t const R = int64_t{d.range} + 1;
  if (w < 1) w = 1;
  if (w > R) w = R;
  return static_cast<uint32_t>(w);
}

// The encoder's renormalisation on low and high. The window takes in a coded bit per step, and
// each straddle step flips its bit 14 first: together, the top bit of the shifted window when
// there is at least one.
inline void DecoderNarrow(ArithDecoder& d, BitStream& s, uint64_t lowOffset, uint64_t width) {
  if (width == 0) throw BitStreamX("ArithDecoder: corrupt stream");
  uint32_t const low = d.low + static_cast<uint32_t>(lowOffset);
  Renormalisation const r(low, low + static_cast<uint32_t>(width - 1));
  int const steps = r.emitted + r.owed;
  uint32_t const in = NextBits(d, s, steps);
  d.value = (((d.value << steps) | in) & 0xFFFFu) ^ (r.owed > 0 ? 0x8000u : 0u);
  d.low = r.low;
  d.range = r.high - r.low;
}

}  // namespace

void ArithDecoder::Init(BitStream& s, int codedBits) {
  if (codedBits < 0) throw ErrorX("ArithDecoder::Init: invalid coded bit count");
  low = 0;
  range = 65535;
  value = 0;
  bitsLeft = codedBits;
  for (int i = 0; i < 16; ++i) value = (value << 1) | NextBit(*this, s);
}

inline int ArithDecoder::DecodeBelow(BitStream& s, AdaptiveStatModel const& m, int lim) {
  int const n = m.m_n;
  int const top = lim < n ? lim : n;
  if (top < 1) throw ErrorX("ArithDecoder: empty model");
  uint64_t const total = static_cast<uint32_t>(top == n ? m.m_total : m.Prefix(top));
  if (total == 0) throw ErrorX("ArithDecoder: empty model");
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const target = MulDiv(uint64_t{Window(*this)} * total - 1, 1, R);  // below total
  // The symbol with cum[sym + 1] <= target < cum[sym] (relative to the limit): the largest with
  // Prefix(sym) <= total - 1 - target.
  int prefix;
  int const sym = m.Search(static_cast<int>(total - 1 - target), prefix);
  uint64_t const w = static_cast<uint32_t>(m.m_freq.data[sym]);
  uint64_t const lo = total - static_cast<uint32_t>(prefix) - w;
  DecoderNarrow(*this, s, MulDiv(lo, R, total), MulDiv(w, R, total));
  return sym;
}

int ArithDecoder::Decode(BitStream& s, AdaptiveStatModel* m) { return DecodeBelow(s, *m, INT_MAX); }

int ArithDecoder::Decode(BitStream& s, AdaptiveStatModel* m, int lim) {
  if (lim < 1) throw ErrorX("ArithDecoder: invalid limit");
  return DecodeBelow(s, *m, lim);
}

int ArithDecoder::Decode(BitStream& s, StatModel* m) {
  int const n = m->NumSymbols();
  if (n < 1) throw ErrorX("ArithDecoder: empty model");
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const target = ((uint64_t{Window(*this)} << kStaticShift) - 1) / R;
  int const sym = m->GetSymbol(static_cast<int>(target));
  uint64_t const lo = static_cast<uint32_t>(m->cum.data[sym + 1]);
  uint64_t const w = static_cast<uint32_t>(m->cum.data[sym] - m->cum.data[sym + 1]);
  DecoderNarrow(*this, s, (lo * R) >> kStaticShift, (w * R) >> kStaticShift);
  return sym;
}

int ArithDecoder::Decode(BitStream& s, int bits) {
  if (bits < 1 || bits > kMaxRawBits) throw ErrorX("ArithDecoder: raw value out of range");
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const v = ((uint64_t{Window(*this)} << bits) - 1) / R;
  DecoderNarrow(*this, s, (R * v) >> bits, R >> bits);
  return static_cast<int>(v);
}

// ---- ArithBitStream

namespace {

// The header fields of the two encoder bundles.
template <class Model>
void WriteArithHeader(BitStream& s, Model* m) {
  int64_t lo = m->min;
  int64_t limit = m->limit;
  if (!m->minKnown || !m->maxKnown) {
    int64_t smallest = 0;
    int64_t largest = 1;
    if (m->values.count > 0) {
      smallest = largest = m->values.data[0];
      for (int v : m->values) {
        if (v < smallest) smallest = v;
        if (v > largest) largest = v;
      }
    }
    if (!m->minKnown) lo = smallest;
    if (!m->maxKnown) limit = largest + 1;
  }
  int64_t const n = limit - lo;
  if (n < 1 || n > kMaxArithSymbols || (!m->minKnown && lo == INT_MIN))
    throw ErrorX("ArithBitStream: value range out of bounds");
  m->model.Init(static_cast<int>(n), kHeaderShift, kHeaderShift);
  m->min = static_cast<int>(lo);
  m->limit = limit;
  if (!m->minKnown) {
    s.PutBits(lo < 0 ? 1u : 0u, 1);
    s.PutSig32(static_cast<int>(lo < 0 ? -lo : lo));
  }
  if (!m->maxKnown) s.PutSig32(static_cast<int>(n));
}

}  // namespace

ArithBitStream::ArithBitStream(int bytes) : stream(bytes), codedBits(0) {}

void ArithBitStream::WriteHeader(ArithCoderModel* m) { WriteArithHeader(stream, m); }
void ArithBitStream::WriteHeader(ArithCoderModelUplim* m) { WriteArithHeader(stream, m); }

void ArithBitStream::ReadHeader(ArithDecoderModel* m) {
  int64_t lo = m->min;
  int64_t limit = m->limit;
  if (!m->minKnown) {
    stream.NeedBits(1);
    bool const negative = stream.GetBits(1) != 0;
    int64_t const magnitude = stream.GetSig32();
    lo = negative ? -magnitude : magnitude;
  }
  if (!m->maxKnown) limit = lo + stream.GetSig32();
  int64_t const n = limit - lo;
  // Values min + symbol must stay ints: a limit beyond INT_MAX + 1 is no encoder's header.
  if (n < 1 || n > kMaxArithSymbols || limit > int64_t{INT_MAX} + 1)
    throw ErrorX("ArithBitStream: invalid header");
  m->model.Init(static_cast<int>(n), kHeaderShift, kHeaderShift);
  m->min = static_cast<int>(lo);
  m->limit = limit;
}

void ArithBitStream::InitDecoder(int codedBitCount) { decoder.Init(stream, codedBitCount); }

void ArithBitStream::WriteSymbol(ArithCoderModel* m, int sym) {
  int const start = stream.GetStreamPos();
  encoder.EncodeBelow(stream, m->model, sym, m->model.m_n);
  codedBits += stream.GetStreamPos() - start;
  if (m->adaptive) m->model.Bump(sym);
}

void ArithBitStream::WriteSymbol(ArithCoderModelUplim* m, int sym, int lim) {
  int const start = stream.GetStreamPos();
  encoder.EncodeBelow(stream, m->model, sym, lim < m->model.m_n ? lim : m->model.m_n);
  codedBits += stream.GetStreamPos() - start;
  if (m->adaptive) m->model.Bump(sym);
}

int ArithBitStream::ReadNext(ArithDecoderModel* m) {
  int const sym = decoder.DecodeBelow(stream, m->model, INT_MAX);
  if (m->adaptive) m->model.Bump(sym);
  return m->min + sym;
}

int ArithBitStream::ReadNext(ArithDecoderModel* m, int lim) {
  if (lim < 1) throw ErrorX("ArithDecoder: invalid limit");
  int const sym = decoder.DecodeBelow(stream, m->model, lim);
  if (m->adaptive) m->model.Bump(sym);
  return m->min + sym;
}

void ArithBitStream::WriteIndex(int index, int n) {
  if (n <= 1 ? index != 0 : (index < 0 || index >= n))
    throw ErrorX("ArithBitStream: index out of range");
  int const start = stream.GetStreamPos();
  int64_t lo = 0;
  int64_t hi = n;
  while (hi > lo + 1) {
    int64_t const mid = (lo + hi) / 2;
    bool const up = index >= mid;
    encoder.Encode(stream, up ? 1 : 0, 1);
    if (up)
      lo = mid;
    else
      hi = mid;
  }
  codedBits += stream.GetStreamPos() - start;
}

int ArithBitStream::ReadIndex(int n) {
  int64_t lo = 0;
  int64_t hi = n;
  while (hi > lo + 1) {
    int64_t const mid = (lo + hi) / 2;
    if (decoder.Decode(stream, 1))
      lo = mid;
    else
      hi = mid;
  }
  return static_cast<int>(lo);
}

void ArithBitStream::Put(void const* src, int srcBit, int n) {
  if (n <= 0) return;
  int const start = stream.GetStreamPos();
  while (n > 0) {
    int const offset = srcBit & 7;
    int const k = n < 8 - offset ? n : 8 - offset;
    encoder.Encode(stream, static_cast<int>(bit_get_n(src, srcBit, k)), k);
    srcBit += k;
    n -= k;
  }
  codedBits += stream.GetStreamPos() - start;
}

void ArithBitStream::Get(void* dst, int dstBit, int n) {
  unsigned char* bytes = static_cast<unsigned char*>(dst);
  while (n > 0) {
    int const offset = dstBit & 7;
    int const k = n < 8 - offset ? n : 8 - offset;
    unsigned const v = static_cast<unsigned>(decoder.Decode(stream, k));
    bytes[dstBit >> 3] = static_cast<unsigned char>(bytes[dstBit >> 3] | (v << offset));
    dstBit += k;
    n -= k;
  }
}

void ArithBitStream::Flush() {
  int const start = stream.GetStreamPos();
  encoder.Flush(stream);
  codedBits += stream.GetStreamPos() - start;
}

}  // namespace orv
