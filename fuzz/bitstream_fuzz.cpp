// Fuzz target "bitstream": the readers of <orv/core/bitstream.h> (raw bits, 32-bit values and
// floats, the 5-bit significant-bits form, both string forms, bulk reads, skips, in-place bytes
// and the byte-source adapter) over four kinds of stream.
//
// Input: a flags byte (bits 0-2: start bit; bits 3-5: device chunk size; bits 6-7: device buffer
// size), a count byte, that many operation bytes (low 4 bits: reader, high 4 bits: its
// parameter), then the stream's bytes.
//
// The same script runs on a MemBitStream over an exact copy (limit known), an open-ended
// in-memory BitStream, a MemBitStream viewing a stretch of another stream, and an IOBitStream
// over a device that delivers a few bytes per Read into a tiny buffer (the refill path at every
// step). Properties: all four read the same values and stop at the same operation; the values
// read, written back with the matching writers from the same start, give exactly the bits that
// were consumed (the padding of aligned strings aside, which readers skip and writers zero).
#include <orv/core/bitstream.h>
#include <orv/core/cstring.h>

#include "fuzz_support.h"

#include <algorithm>
#include <climits>

namespace {

using orv::fuzz::ByteReader;
using orv::fuzz::ExactBuffer;

// A device over a byte vector that delivers at most `chunk` bytes per Read.
class Device : public orv::IOBitStream {
 public:
  Device(std::vector<uint8_t> const& bytes, int chunk, int bufferBytes)
      : orv::IOBitStream(bufferBytes), m_bytes(bytes), m_chunk(chunk) {
    Reset(orv::ReadMode);
  }
  int Read(int n, void* buf) override {
    int k = std::min({n, m_chunk, static_cast<int>(m_bytes.size() - m_pos)});
    if (k <= 0) return 0;
    std::memcpy(buf, m_bytes.data() + m_pos, static_cast<size_t>(k));
    m_pos += static_cast<size_t>(k);
    return k;
  }
  int Write(int, void const*) override { return 0; }

 private:
  std::vector<uint8_t> const& m_bytes;
  int m_chunk;
  size_t m_pos = 0;
};

enum OpKind {
  kSig32,
  kBitsLow,   // GetBits(param)
  kBitsHigh,  // GetBits(16 + param)
  kGet32,
  kFloat,
  kString0,  // GetString
  kString1,  // ReadString, aligned
  kBulk,     // Get(dst, param & 7, param * 29 + 1)
  kSkip,     // Skip(param * 11)
  kByteSource,
  kProvide,  // ProvideBytesAndSkip(param)
  kNumKinds
};

// One successful read: what the writer needs to give the same bits back.
struct Rec {
  int kind;
  uint32_t value = 0;
  int n = 0;
  int dstBit = 0;
  int startPos = 0;  // stream position before the read
  std::string str;
  std::vector<uint8_t> bytes;
  bool operator==(Rec const& o) const {
    return kind == o.kind && value == o.value && n == o.n && dstBit == o.dstBit &&
           startPos == o.startPos && str == o.str && bytes == o.bytes;
  }
};

struct Run {
  std::vector<Rec> recs;
  bool started = false;  // the start bit was reached
  int endPos = 0;        // stream position after the last successful read
};

Run RunScript(orv::BitStream& s, int startBit, std::vector<uint8_t> const& ops) {
  Run run;
  try {
    s.Skip(startBit);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    return run;  // fewer bits than the start bit: nothing read
  }
  run.started = true;
  run.endPos = s.GetStreamPos();
  for (uint8_t op : ops) {
    Rec r;
    r.kind = (op & 15) % kNumKinds;
    int param = op >> 4;
    r.startPos = s.GetStreamPos();
    try {
      switch (r.kind) {
        case kSig32:
          r.value = static_cast<uint32_t>(s.GetSig32());
          break;
        case kBitsLow:
        case kBitsHigh:
          r.n = param + (r.kind == kBitsHigh ? 16 : 0);
          s.NeedBits(r.n);
          r.value = s.GetBits(r.n);
          break;
        case kGet32:
          s.Get32(r.value);
          break;
        case kFloat: {
          float f;
          s.GetFloat(f);
          std::memcpy(&r.value, &f, 4);
          break;
        }
        case kString0:
        case kString1: {
          orv::cstring str("unchanged");
          if (r.kind == kString0)
            str = s.GetString();
          else
            orv::ReadString(s, str, 1);
          r.str.assign(str.GetChars(), static_cast<size_t>(str.GetLength()));
          FUZZ_CHECK(r.str.find('\0') == std::string::npos);
          break;
        }
        case kBulk: {
          r.n = param * 29 + 1;
          r.dstBit = param & 7;
          r.bytes.assign(static_cast<size_t>((r.dstBit + r.n + 7) / 8), 0);
          s.Get(r.bytes.data(), r.dstBit, r.n);
          break;
        }
        case kSkip:
          r.n = param * 11;
          s.Skip(r.n);
          break;
        case kByteSource: {
          orv::BitStreamByteSource src(&s, param + 1);
          r.bytes.assign(static_cast<size_t>(2 * param + 2), 0xEE);
          int got = src.Read(r.bytes.data(), param * 2 + 1);
          FUZZ_CHECK(got >= 0 && got <= param + 1);
          FUZZ_CHECK(src.bytesLeft == param + 1 - got);
          r.bytes.resize(static_cast<size_t>(got));
          break;
        }
        case kProvide: {
          unsigned char* p = s.ProvideBytesAndSkip(param);
          r.bytes.assign(p, p + param);
          break;
        }
      }
    } catch (orv::MemErrorX const&) {
      throw;  // no reader may allocate beyond its small input
    } catch (orv::ErrorX const&) {
      break;
    }
    // Reads never move the cursor backwards, and a known limit is never passed.
    FUZZ_CHECK(s.GetStreamPos() >= r.startPos);
    if (s.limit != orv::BitStream::kOpenLimit) FUZZ_CHECK(s.GetStreamPos() <= s.limit);
    run.endPos = s.GetStreamPos();
    run.recs.push_back(r);
  }
  return run;
}

// Writes the reads back from the same start; returns the written stream and collects the
// padding ranges of aligned strings.
void ReEncode(Run const& run, uint8_t const* input, int startBit, orv::BitStream& out,
              std::vector<std::pair<int, int>>& pads) {
  if (startBit > 0) out.Put(input, 0, startBit);
  for (Rec const& r : run.recs) {
    FUZZ_CHECK(out.GetStreamPos() == r.startPos);
    switch (r.kind) {
      case kSig32:
        out.PutSig32(static_cast<int>(r.value));
        break;
      case kBitsLow:
      case kBitsHigh:
        out.PutBits(r.value, r.n);
        break;
      case kGet32:
      case kFloat:
        out.Put32(r.value);
        break;
      case kString0:
        orv::WriteString(out, r.str.c_str(), 0);
        break;
      case kString1: {
        int len = static_cast<int>(r.str.size());
        int at = out.GetStreamPos() + orv::bits_detail::Sig32Length(len);
        pads.emplace_back(at, at + ((8 - (at & 7)) & 7));
        orv::WriteString(out, r.str.c_str(), 1);
        break;
      }
      case kBulk:
        out.Put(r.bytes.data(), r.dstBit, r.n);
        break;
      case kSkip:
        out.Put(input, r.startPos, r.n);
        break;
      case kByteSource:
      case kProvide:
        out.Put(r.bytes.data(), 0, static_cast<int>(r.bytes.size()) * 8);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  int startBit = flags & 7;
  int chunk = 1 + ((flags >> 3) & 7) * 5;
  static int const kBufferBytes[4] = {0, 3, 16, 100};
  int bufferBytes = kBufferBytes[flags >> 6];
  std::vector<uint8_t> ops = in.Bytes(in.Byte() % 64);
  std::vector<uint8_t> bytes = in.Rest();
  if (bytes.size() > 8192) return 0;
  int nbits = static_cast<int>(bytes.size()) * 8;

  // 1. In place over an exact copy: limit known.
  ExactBuffer exact(bytes);
  orv::MemBitStream mem(0);
  mem.ResetRead(exact.data(), 0, nbits);
  Run ref = RunScript(mem, startBit, ops);

  // 2. An open-ended in-memory stream.
  {
    orv::BitStream open(0);
    if (nbits > 0) open.Put(bytes.data(), 0, nbits);
    open.Reset(orv::ReadMode);
    FUZZ_CHECK(open.limit == orv::BitStream::kOpenLimit);
    Run r = RunScript(open, startBit, ops);
    FUZZ_CHECK(r.started == ref.started && r.recs == ref.recs && r.endPos == ref.endPos);
  }

  // 3. A view of a stretch of another stream; a longer view than its bits is refused.
  {
    orv::BitStream outer(0);
    if (nbits > 0) outer.Put(bytes.data(), 0, nbits);
    outer.Reset(orv::ReadMode);
    orv::MemBitStream view(0);
    bool refused = false;
    try {
      view.ResetRead(outer, nbits + 1);
    } catch (orv::BitStreamX const&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
    view.ResetRead(outer, nbits);
    Run r = RunScript(view, startBit, ops);
    FUZZ_CHECK(r.started == ref.started && r.recs == ref.recs && r.endPos == ref.endPos);
  }

  // 4. A device stream with short reads into a tiny buffer.
  {
    Device dev(bytes, chunk, bufferBytes);
    Run r = RunScript(dev, startBit, ops);
    FUZZ_CHECK(r.started == ref.started && r.recs == ref.recs && r.endPos == ref.endPos);
  }

  // Written back, the values give the consumed bits.
  if (!ref.started) return 0;
  orv::BitStream out(0);
  out.Reset(orv::WriteMode);
  std::vector<std::pair<int, int>> pads;
  ReEncode(ref, bytes.data(), startBit, out, pads);
  FUZZ_CHECK(out.GetStreamPos() == ref.endPos);
  std::vector<uint8_t> want = bytes;
  for (auto const& pad : pads)
    for (int p = pad.first; p < pad.second; ++p)
      want[p >> 3] &= static_cast<uint8_t>(~(1u << (p & 7)));
  int64_t diff = orv::fuzz::FirstBitDifference(want.data(), 0, out.bits.data, 0, ref.endPos);
  FUZZ_CHECK_MSG(diff < 0, "re-encoded bits differ at bit " + std::to_string(diff));
  return 0;
}
