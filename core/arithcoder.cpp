// Arithmetic coding in the classic low/range form with pending (underflow) bits (Witten, Neal
// and Cleary), on a 16-bit interval, and its frequency models.
#include <orv/core/arithcoder.h>

#include <orv/core/errorx.h>

#include <climits>
#include <cstdint>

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
  entries.Swap(fresh.entries);
  incShift = inc;
  reduceShift = reduce;
}

void AdaptiveStatModel::InitNew(int n) {
  entries.SetSize(n + 1);
  for (int s = 0; s < n; ++s) entries.data[s] = {1, n - s};
  entries.data[n] = {0, 0};
}

void AdaptiveStatModel::InitFromAry(int n, int const* freqs, int shift) {
  entries.SetSize(n + 1);
  for (int s = 0; s < n; ++s) entries.data[s].freq = freqs[s] << shift;
  entries.data[n] = {0, 0};
  Totalize();
}

void AdaptiveStatModel::Totalize() {
  int const n = NumSymbols();
  int sum = 0;
  entries.data[n].cum = 0;
  for (int s = n - 1; s >= 0; --s) {
    sum += entries.data[s].freq;
    entries.data[s].cum = sum;
  }
}

void AdaptiveStatModel::Reduce() {
  int const n = NumSymbols();
  int64_t const round = int64_t{1} << (reduceShift - 1);
  for (int s = 0; s < n; ++s) {
    int const f = entries.data[s].freq;
    if (f == 0) continue;
    int const g = static_cast<int>((f + round) >> reduceShift);
    entries.data[s].freq = g > 0 ? g : 1;
  }
  Totalize();
}

void AdaptiveStatModel::Update(int s) {
  ORV_ASSERT(static_cast<unsigned>(s) < static_cast<unsigned>(NumSymbols()));
  int inc = (entries.data[0].cum >> incShift) + 1;
  // Init keeps totals below 2^30, so this happens only to a model fed huge increments: it is
  // rescaled first rather than overflow.
  if (int64_t{entries.data[0].cum} + inc > INT_MAX) {
    Reduce();
    inc = (entries.data[0].cum >> incShift) + 1;
  }
  entries.data[s].freq += inc;
  for (int i = 0; i <= s; ++i) entries.data[i].cum += inc;
  if (entries.data[0].cum >= kReduceAt) Reduce();
}

int AdaptiveStatModel::GetSymbol(int target) const {
  int const n = NumSymbols();
  if (n < 2) return 0;
  return FindSymbol(n, target, [this](int i) { return entries.data[i].cum; });
}

// ---- ArithEncoder

namespace {

// Output bits gathered in a word and handed to the stream in runs: a bit with the pending bits
// it releases goes in with one room check while they fit the word (pending below 64), else bit
// by bit.
struct BitRun {
  uint64_t acc = 0;
  int n = 0;

  void Flush(BitStream& s) {
    if (n > 32) {
      s.PutBits(static_cast<uint32_t>(acc), 32);
      s.PutBits(static_cast<uint32_t>(acc >> 32), n - 32);
    } else if (n > 0) {
      s.PutBits(static_cast<uint32_t>(acc), n);
    }
    acc = 0;
    n = 0;
  }
  // bit, then pending copies of its complement; pending becomes 0.
  void Emit(BitStream& s, unsigned bit, int& pending) {
    if (n + 1 + pending > 64) Flush(s);
    if (pending >= 64) {
      s.PutBits(bit, 1);
      uint32_t const fill = bit ? 0u : 0xFFFFFFFFu;
      for (; pending > 0; pending -= pending < 32 ? pending : 32)
        s.PutBits(fill, pending < 32 ? pending : 32);
      pending = 0;
      return;
    }
    acc |= uint64_t{bit} << n;
    ++n;
    if (pending > 0) {
      if (!bit) acc |= ((uint64_t{1} << pending) - 1) << n;
      n += pending;
      pending = 0;
    }
  }
};

// The new interval [low + lowOffset, low + lowOffset + width - 1], then renormalisation. The
// three cases are exclusive; each doubles the interval afterwards.
void EncoderNarrow(ArithEncoder& c, BitStream& s, uint64_t lowOffset, uint64_t width) {
  uint32_t low = c.low + static_cast<uint32_t>(lowOffset);
  uint32_t range = static_cast<uint32_t>(width - 1);
  BitRun out;
  for (;;) {
    uint32_t const high = low + range;
    if (high < kHalf) {
      out.Emit(s, 0, c.pending);
    } else if (low >= kHalf) {
      out.Emit(s, 1, c.pending);
      low -= kHalf;
    } else if (low >= kQuarter && high < kThreeQuarters) {
      ++c.pending;
      low -= kQuarter;
    } else {
      break;
    }
    low <<= 1;
    range = 2 * range + 1;
  }
  out.Flush(s);
  c.low = low;
  c.range = range;
}

}  // namespace

void ArithEncoder::Encode(BitStream& s, AdaptiveStatModel* m, int sym) {
  Encode(s, m, sym, INT_MAX);
}

void ArithEncoder::Encode(BitStream& s, AdaptiveStatModel* m, int sym, int lim) {
  int const n = m->NumSymbols();
  int const top = lim < n ? lim : n;
  if (sym < 0 || sym >= top) ThrowSymbolRange();
  AdaptiveStatModel::Entry const* e = m->entries.data;
  uint64_t const base = static_cast<uint32_t>(e[top].cum);
  uint64_t const total = static_cast<uint32_t>(e[0].cum) - base;
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const lo = static_cast<uint32_t>(e[sym + 1].cum) - base;
  uint64_t const w = static_cast<uint32_t>(e[sym].cum - e[sym + 1].cum);
  uint64_t const width = total > 0 ? MulDiv(w, R, total) : 0;
  if (width == 0) throw ErrorX("ArithEncoder: symbol cannot be coded");
  EncoderNarrow(*this, s, MulDiv(lo, R, total), width);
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
  ++pending;
  BitRun out;
  out.Emit(s, b, pending);
  out.Flush(s);
}

// ---- ArithDecoder

namespace {

inline unsigned NextBit(ArithDecoder& d, BitStream& s) {
  if (d.bitsLeft <= 0) return 0;
  --d.bitsLeft;
  s.NeedBits(1);
  return s.GetBits(1);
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

void DecoderNarrow(ArithDecoder& d, BitStream& s, uint64_t lowOffset, uint64_t width) {
  if (width == 0) throw BitStreamX("ArithDecoder: corrupt stream");
  uint32_t low = d.low + static_cast<uint32_t>(lowOffset);
  uint32_t range = static_cast<uint32_t>(width - 1);
  for (;;) {
    uint32_t const high = low + range;
    if (high < kHalf) {
      // nothing to remove
    } else if (low >= kHalf) {
      low -= kHalf;
    } else if (low >= kQuarter && high < kThreeQuarters) {
      d.value ^= 0x4000u;
      low -= kQuarter;
    } else {
      break;
    }
    low <<= 1;
    range = 2 * range + 1;
    d.value = ((d.value & 0x7FFFu) << 1) | NextBit(d, s);
  }
  d.low = low;
  d.range = range;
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

int ArithDecoder::Decode(BitStream& s, AdaptiveStatModel* m) { return Decode(s, m, INT_MAX); }

int ArithDecoder::Decode(BitStream& s, AdaptiveStatModel* m, int lim) {
  if (lim < 1) throw ErrorX("ArithDecoder: invalid limit");
  int const n = m->NumSymbols();
  int const top = lim < n ? lim : n;
  if (top < 1) throw ErrorX("ArithDecoder: empty model");
  AdaptiveStatModel::Entry const* e = m->entries.data;
  uint64_t const base = static_cast<uint32_t>(e[top].cum);
  uint64_t const total = static_cast<uint32_t>(e[0].cum) - base;
  if (total == 0) throw ErrorX("ArithDecoder: empty model");
  uint64_t const R = uint64_t{range} + 1;
  uint64_t const target = MulDiv(uint64_t{Window(*this)} * total - 1, 1, R) + base;
  int const sym = FindSymbol(top, static_cast<int>(target), [e](int i) { return e[i].cum; });
  uint64_t const lo = static_cast<uint32_t>(e[sym + 1].cum) - base;
  uint64_t const w = static_cast<uint32_t>(e[sym].cum - e[sym + 1].cum);
  DecoderNarrow(*this, s, MulDiv(lo, R, total), MulDiv(w, R, total));
  return sym;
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
  encoder.Encode(stream, &m->model, sym);
  codedBits += stream.GetStreamPos() - start;
  if (m->adaptive) m->model.Update(sym);
}

void ArithBitStream::WriteSymbol(ArithCoderModelUplim* m, int sym, int lim) {
  int const start = stream.GetStreamPos();
  encoder.Encode(stream, &m->model, sym, lim);
  codedBits += stream.GetStreamPos() - start;
  if (m->adaptive) m->model.Update(sym);
}

int ArithBitStream::ReadNext(ArithDecoderModel* m) {
  int const sym = decoder.Decode(stream, &m->model);
  if (m->adaptive) m->model.Update(sym);
  return m->min + sym;
}

int ArithBitStream::ReadNext(ArithDecoderModel* m, int lim) {
  int const sym = decoder.Decode(stream, &m->model, lim);
  if (m->adaptive) m->model.Update(sym);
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
