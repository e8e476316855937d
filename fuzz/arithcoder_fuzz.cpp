// Fuzz target "arithcoder": the ArithBitStream header and the ArithDecoder of
// <orv/core/arithcoder.h> on untrusted streams.
//
// Input: a flags byte (bit 0: min known; bit 1: limit known; bit 2: adaptive model; bit 3:
// stream limit known or open-ended; bit 4: limited symbols), a preset min (signed byte) and count
// (byte + 1) for the known sides, a 16-bit coded bit count, a count byte, that many operation
// bytes (low 3 bits: symbol, index, raw bits through Get, raw decoder value, static-model symbol;
// high 5 bits: the parameter), then the stream's bytes.
//
// Properties: the header, written again from what was read, gives the header bits (the sign of a
// zero min aside); every symbol the decoder produced can be coded again (the encoder follows the
// same intervals); the encoder counts every code bit it writes; and the new code decodes to the
// same values.
#include <orv/core/arithcoder.h>

#include "fuzz_support.h"

#include <climits>
#include <type_traits>

namespace {

using orv::fuzz::ByteReader;

enum { kSymbol, kIndex, kGet, kRaw, kStatic, kNumKinds };

int const kFreqs0[] = {1, 1};
int const kFreqs1[] = {3, 1, 4, 1, 5, 9, 2, 6};
int const kFreqs2[] = {100000, 1, 7};  // symbol 1 rounds to an empty interval
int const kFreqs3[] = {1};

struct StaticModels {
  orv::StatModel m[4];
  StaticModels() {
    m[0].Init(2, kFreqs0);
    m[1].Init(8, kFreqs1);
    m[2].Init(3, kFreqs2);
    m[3].Init(1, kFreqs3);
  }
};
StaticModels& Models() {
  static StaticModels models;
  return models;
}

struct Config {
  bool minKnown, maxKnown, adaptive, limited;
  int presetMin;
  int64_t presetLimit;
};

struct Rec {
  int kind;
  int param;
  int value = 0;
  std::vector<uint8_t> bytes;  // kGet
  bool operator==(Rec const& o) const {
    return kind == o.kind && param == o.param && value == o.value && bytes == o.bytes;
  }
};

orv::ArithDecoderModel MakeDecoderModel(Config const& c) {
  orv::ArithDecoderModel m;
  m.minKnown = c.minKnown;
  m.maxKnown = c.maxKnown;
  m.adaptive = c.adaptive;
  m.min = c.presetMin;
  m.limit = c.presetLimit;
  return m;
}

// Decodes the script; returns false when the header is refused.
bool Decode(orv::ArithBitStream& a, Config const& c, int codedBits, std::vector<uint8_t> const& ops,
            orv::ArithDecoderModel& m, int& headerEnd, std::vector<Rec>& recs) {
  try {
    a.ReadHeader(&m);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    return false;
  }
  headerEnd = a.stream.GetStreamPos();
  int const n = static_cast<int>(m.limit - m.min);
  FUZZ_CHECK(n >= 1 && n <= orv::kMaxArithSymbols && m.model.NumSymbols() == n);
  try {
    a.InitDecoder(codedBits);
    for (uint8_t op : ops) {
      Rec r;
      r.kind = (op & 7) % kNumKinds;
      r.param = op >> 3;
      switch (r.kind) {
        case kSymbol:
          r.value = c.limited ? a.ReadNext(&m, r.param + 1) : a.ReadNext(&m);
          FUZZ_CHECK(r.value >= m.min && r.value < m.limit);
          if (c.limited) FUZZ_CHECK(r.value - m.min <= r.param);
          break;
        case kIndex:
          r.value = a.ReadIndex(r.param * 37 + 1);
          FUZZ_CHECK(r.value >= 0 && r.value < r.param * 37 + 1);
          break;
        case kGet:
          r.bytes.assign(static_cast<size_t>(((r.param & 7) + r.param + 8) / 8), 0);
          a.Get(r.bytes.data(), r.param & 7, r.param + 1);
          break;
        case kRaw:
          r.value = a.decoder.Decode(a.stream, r.param % 14 + 1);
          FUZZ_CHECK(r.value >= 0 && r.value < (1 << (r.param % 14 + 1)));
          break;
        case kStatic:
          r.value = a.decoder.Decode(a.stream, &Models().m[r.param % 4]);
          FUZZ_CHECK(r.value >= 0 && r.value < Models().m[r.param % 4].NumSymbols());
          break;
      }
      if (orv::fuzz::Verbose()) {
        std::fprintf(stderr, "op %d param %d value %d bytes", r.kind, r.param, r.value);
        for (uint8_t b : r.bytes) std::fprintf(stderr, " %02x", b);
        std::fprintf(stderr, "\n");
      }
      recs.push_back(r);
    }
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const& e) {
    if (orv::fuzz::Verbose()) std::fprintf(stderr, "stop: %s\n", orv::fuzz::Message(e).c_str());
  }
  return true;
}

// Codes the decoded script again into a; returns the coded bit count.
template <class Model>
int Encode(orv::ArithBitStream& a, Config const& c, orv::ArithDecoderModel const& dm,
           std::vector<Rec> const& recs, Model& m) {
  m.minKnown = c.minKnown;
  m.maxKnown = c.maxKnown;
  m.adaptive = c.adaptive;
  m.min = dm.min;
  m.limit = dm.limit;
  m.values.Add(dm.min);
  m.values.Add(static_cast<int>(dm.limit - 1));
  a.WriteHeader(&m);
  FUZZ_CHECK(m.min == dm.min && m.limit == dm.limit);
  int direct = 0;
  for (Rec const& r : recs) {
    int start = a.stream.GetStreamPos();
    switch (r.kind) {
      case kSymbol:
        if constexpr (std::is_same_v<Model, orv::ArithCoderModelUplim>)
          a.WriteSymbol(&m, r.value - dm.min, r.param + 1);
        else
          a.WriteSymbol(&m, r.value - dm.min);
        break;
      case kIndex:
        a.WriteIndex(r.value, r.param * 37 + 1);
        break;
      case kGet:
        a.Put(r.bytes.data(), r.param & 7, r.param + 1);
        break;
      case kRaw:
        a.encoder.Encode(a.stream, r.value, r.param % 14 + 1);
        direct += a.stream.GetStreamPos() - start;
        break;
      case kStatic:
        a.encoder.Encode(a.stream, &Models().m[r.param % 4], r.value);
        direct += a.stream.GetStreamPos() - start;
        break;
    }
  }
  a.Flush();
  return a.codedBits + direct;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  Config c;
  c.minKnown = flags & 1;
  c.maxKnown = flags & 2;
  c.adaptive = flags & 4;
  bool knownLimit = flags & 8;
  c.limited = flags & 16;
  c.presetMin = static_cast<int8_t>(in.Byte());
  c.presetLimit = c.presetMin + int64_t{in.Byte()} + 1;
  int codedBits = in.U16();
  std::vector<uint8_t> ops = in.Bytes(in.Byte());
  std::vector<uint8_t> bytes = in.Rest();
  if (bytes.size() > 8192) return 0;

  orv::fuzz::ExactBuffer exact(bytes);
  orv::ArithBitStream a(0);
  if (knownLimit) {
    a.stream.ResetRead(exact.data(), 0, exact.bits());
  } else {
    if (!bytes.empty()) a.stream.Put(bytes.data(), 0, exact.bits());
    a.stream.Reset(orv::ReadMode);
  }
  orv::ArithDecoderModel dm = MakeDecoderModel(c);
  int headerEnd = 0;
  std::vector<Rec> recs;
  if (!Decode(a, c, codedBits, ops, dm, headerEnd, recs)) return 0;

  // Coded again: the header bits, and a code whose length the encoder counts exactly.
  orv::ArithBitStream b(0);
  int coded;
  if (c.limited) {
    orv::ArithCoderModelUplim m;
    coded = Encode(b, c, dm, recs, m);
  } else {
    orv::ArithCoderModel m;
    coded = Encode(b, c, dm, recs, m);
  }
  FUZZ_CHECK(b.codedBits >= 0);
  int outEnd = b.stream.GetStreamPos();
  int headerBits = outEnd - coded;
  FUZZ_CHECK(headerBits == headerEnd);
  int skipSign = (!c.minKnown && dm.min == 0) ? 1 : 0;
  FUZZ_CHECK(orv::fuzz::FirstBitDifference(exact.data(), skipSign, b.stream.bits.data, skipSign,
                                           headerEnd - skipSign) < 0);

  // The new code decodes to the same values.
  std::vector<uint8_t> codeBytes = orv::fuzz::WrittenBytes(b.stream);
  orv::fuzz::ExactBuffer codeBuf(codeBytes);
  orv::ArithBitStream r(0);
  r.stream.ResetRead(codeBuf.data(), 0, outEnd);
  orv::ArithDecoderModel dm2 = MakeDecoderModel(c);
  int headerEnd2 = 0;
  std::vector<Rec> recs2;
  std::vector<uint8_t> ops2;
  for (Rec const& rec : recs) ops2.push_back(static_cast<uint8_t>(rec.kind | (rec.param << 3)));
  FUZZ_CHECK(Decode(r, c, coded, ops2, dm2, headerEnd2, recs2));
  FUZZ_CHECK(headerEnd2 == headerEnd && dm2.min == dm.min && dm2.limit == dm.limit);
  FUZZ_CHECK(recs2 == recs);
  return 0;
}
