// Fuzz target "rangecoder": RangeDecoder of <orv/core/rangecoder.h> on untrusted streams.
//
// Input: a flags byte (bit 0: limit known or open-ended stream; bit 1: read 16 times the count, so
// that the decoder's table, built after its first 256 values, is read too), a byte with the
// number of values to read, then the stream's bytes.
//
// Properties: a refused header leaves the decoder without a tree; every decoded value lies in
// [min, limit); the header and the values, written again through the decoded tree, give exactly
// the bits the decoder consumed (the sign of a zero min aside); and a RangeCoderStream over the
// decoded values writes exactly the size it expects, which decodes to the same values.
#include <orv/core/rangecoder.h>

#include "fuzz_support.h"

namespace {

using orv::fuzz::ByteReader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  int count = in.Byte();
  if (flags & 2) count *= 16;
  std::vector<uint8_t> bytes = in.Rest();
  if (bytes.size() > 8192) return 0;
  orv::fuzz::InputStream input(bytes, flags & 1);
  orv::BitStream& s = input.stream();

  orv::RangeDecoder dec;
  try {
    dec.ReadHeader(s);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    FUZZ_CHECK(dec.root == nullptr);
    return 0;
  }
  int headerEnd = s.GetStreamPos();
  FUZZ_CHECK(dec.limit > dec.min);
  std::vector<int> values;
  int endPos = headerEnd;
  for (int i = 0; i < count; ++i) {
    int v;
    try {
      v = dec.ReadNext(s);
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const&) {
      break;
    }
    FUZZ_CHECK_MSG(v >= dec.min && v < dec.limit, "decoded value " + std::to_string(v));
    values.push_back(v);
    endPos = s.GetStreamPos();
  }

  // Written again through the decoded tree. (The coder borrows the decoder's tree for WriteNext
  // and gives it back before either frees it.)
  orv::RangeCoder coder;
  coder.min = dec.min;
  coder.limit = dec.limit;
  orv::BitStream out(0);
  out.PutBits(dec.min < 0 ? 1u : 0u, 1);
  out.PutSig32(static_cast<int>(dec.min < 0 ? -int64_t{dec.min} : int64_t{dec.min}));
  out.PutSig32(static_cast<int>(dec.limit - dec.min));
  coder.WriteNode(out, dec.root, dec.min, dec.limit);
  FUZZ_CHECK(out.GetStreamPos() == headerEnd);
  coder.root = dec.root;
  try {
    for (int v : values) coder.WriteNext(out, v);
  } catch (orv::ErrorX const& e) {
    coder.root = nullptr;
    FUZZ_CHECK_MSG(false, "a decoded value cannot be written again: " + orv::fuzz::Message(e));
  }
  coder.root = nullptr;
  FUZZ_CHECK(out.GetStreamPos() == endPos);
  int skipSign = dec.min == 0 ? 1 : 0;
  int64_t diff = orv::fuzz::FirstBitDifference(input.data(), skipSign, out.bits.data, skipSign,
                                               endPos - skipSign);
  FUZZ_CHECK_MSG(diff < 0, "re-encoded bits differ at bit " + std::to_string(diff + skipSign));

  // A coder of its own over the decoded values.
  orv::RangeCoderStream rs;
  for (int v : values) rs.values.Add(v);
  orv::BitStream coded(0);
  rs.WriteHeader(coded);
  for (int v : values) rs.WriteNext(coded, v);
  FUZZ_CHECK(coded.GetStreamPos() == rs.expectedSize);
  coded.Reset(orv::ReadMode);
  orv::RangeDecoder dec2;
  dec2.ReadHeader(coded);
  FUZZ_CHECK(dec2.min == rs.min && dec2.limit == rs.limit);
  for (int v : values) FUZZ_CHECK(dec2.ReadNext(coded) == v);
  FUZZ_CHECK(coded.bits.pos == coded.bits.size);
  return 0;
}
