// Fuzz target "huffman": HistogramDecoder of <orv/core/huffman.h> on untrusted streams.
//
// Input: a flags byte (bit 0: unsigned values; bit 1: limit known or open-ended stream), a byte
// with the number of values to read, then the stream's bytes.
//
// Properties: a refused header leaves the decoder without a tree. An accepted header written
// again with PrintNode from the decoded tree gives exactly the header bits; the decoded values,
// coded again through that tree (bucket code with WriteCode, then the extra bits, by the value
// mapping the header describes, computed here independently) give exactly the bits the decoder
// consumed; and a fresh HistogramEncoder on the decoded values writes a stream that decodes to
// the same values. The bulk calls agree with the one-value calls: ReadValues over the same input
// stores the same values, stops where ReadNext stops (with the same error) and leaves the stream
// at the same place; WriteValues writes the bits the WriteNext loop writes.
#include <orv/core/huffman.h>

#include "fuzz_support.h"

#include <climits>
#include <map>
#include <string>

namespace {

using orv::fuzz::ByteReader;

uint32_t MapValue(int v, bool unsignedValues) {
  if (unsignedValues) return static_cast<uint32_t>(v);
  return v >= 0 ? 2u * static_cast<uint32_t>(v) : 2u * static_cast<uint32_t>(-(v + 1)) + 1u;
}

// Bucket and extra bits of u at precision N.
void Bucket(uint32_t u, int N, int& bucket, int& extra) {
  if (u < (1u << N)) {
    bucket = static_cast<int>(u);
    extra = 0;
    return;
  }
  int s = 32 - __builtin_clz(u);
  extra = s - N;
  bucket = extra * (1 << (N - 1)) + static_cast<int>(u >> extra);
}

// The leaves of a tree by bucket; false when a bucket has two leaves.
bool CollectLeaves(orv::HuffNode* root, std::map<int, orv::HuffNode*>& leaves) {
  std::vector<orv::HuffNode*> todo{root};
  bool unique = true;
  while (!todo.empty()) {
    orv::HuffNode* n = todo.back();
    todo.pop_back();
    if (n->leaf) {
      unique &= leaves.emplace(n->value, n).second;
    } else {
      FUZZ_CHECK(n->left != nullptr && n->right != nullptr);
      todo.push_back(n->left);
      todo.push_back(n->right);
    }
  }
  return unique;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  bool unsignedValues = flags & 1;
  int count = in.Byte();
  std::vector<uint8_t> bytes = in.Rest();
  if (bytes.size() > 8192) return 0;
  orv::fuzz::InputStream input(bytes, flags & 2);
  orv::BitStream& s = input.stream();

  orv::HistogramDecoder dec(unsignedValues);
  try {
    dec.ReadHeader(s);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    FUZZ_CHECK(dec.root == nullptr);
    return 0;
  }
  int headerEnd = s.GetStreamPos();
  if (orv::fuzz::OracleBit(input.data(), 0) == 0) {
    FUZZ_CHECK(dec.root == nullptr && headerEnd == 1);
    bool threw = false;
    try {
      (void)dec.ReadNext();
    } catch (orv::BitStreamX const&) {
      threw = true;
    }
    FUZZ_CHECK(threw);
    return 0;
  }
  FUZZ_CHECK(dec.root != nullptr);
  FUZZ_CHECK(dec.N >= 1 && dec.N <= 10);

  std::vector<int> values;
  int endPos = headerEnd;
  std::string readError;
  for (int i = 0; i < count; ++i) {
    try {
      values.push_back(dec.ReadNext());
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const& e) {
      readError = orv::fuzz::Message(e);
      break;
    }
    endPos = s.GetStreamPos();
  }
  int const failPos = s.GetStreamPos();

  // The same reads in one bulk call.
  {
    orv::fuzz::InputStream again(bytes, flags & 2);
    orv::HistogramDecoder bulk(unsignedValues);
    bulk.ReadHeader(again.stream());
    std::vector<int> got(static_cast<size_t>(count), INT_MIN);
    std::string bulkError;
    try {
      bulk.ReadValues(got.data(), count);
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const& e) {
      bulkError = orv::fuzz::Message(e);
    }
    FUZZ_CHECK_MSG(bulkError == readError, "ReadValues failed with \"" + bulkError + "\"");
    FUZZ_CHECK(again.stream().GetStreamPos() == failPos);
    for (size_t i = 0; i < values.size(); ++i) FUZZ_CHECK(got[i] == values[i]);
  }

  // The header again from the decoded tree.
  int w = static_cast<int>(orv::fuzz::OracleGet(input.data(), 5, 5));
  orv::BitStream out(0);
  out.PutBits(1, 1);
  out.PutBits(static_cast<unsigned>(dec.N), 4);
  out.PutBits(static_cast<unsigned>(w), 5);
  orv::PrintNode(out, dec.root, w);
  FUZZ_CHECK(out.GetStreamPos() == headerEnd);

  // The values again through the decoded tree.
  std::map<int, orv::HuffNode*> leaves;
  bool unique = CollectLeaves(dec.root, leaves);
  if (unique) {
    for (int v : values) {
      int b, e;
      uint32_t u = MapValue(v, unsignedValues);
      Bucket(u, dec.N, b, e);
      auto it = leaves.find(b);
      FUZZ_CHECK_MSG(it != leaves.end(), "decoded value " + std::to_string(v) + " has no leaf");
      orv::WriteCode(out, it->second);
      if (e > 0) out.PutBits(u & static_cast<uint32_t>((uint64_t{1} << e) - 1), e);
    }
    FUZZ_CHECK(out.GetStreamPos() == endPos);
  }
  int64_t checked = unique ? endPos : headerEnd;
  int64_t diff = orv::fuzz::FirstBitDifference(input.data(), 0, out.bits.data, 0, checked);
  FUZZ_CHECK_MSG(diff < 0, "re-encoded bits differ at bit " + std::to_string(diff));

  // A fresh encoder over the decoded values round-trips them.
  orv::TAry<int> vals;
  for (int v : values) vals.Add(v);
  orv::HistogramEncoder enc(dec.N, false, unsignedValues);
  enc.Encode(vals);
  orv::BitStream coded(0);
  enc.WriteHeader(coded);
  for (int v : values) enc.WriteNext(coded, v);
  FUZZ_CHECK(enc.written == static_cast<int>(values.size()));
  orv::BitStream bulkCoded(0);
  enc.WriteHeader(bulkCoded);
  enc.WriteValues(bulkCoded, values.data(), static_cast<int>(values.size()));
  FUZZ_CHECK(bulkCoded.bits.pos == coded.bits.pos);
  FUZZ_CHECK(orv::fuzz::FirstBitDifference(coded.bits.data, 0, bulkCoded.bits.data, 0,
                                           coded.bits.pos) < 0);
  coded.Reset(orv::ReadMode);
  orv::HistogramDecoder dec2(unsignedValues);
  dec2.ReadHeader(coded);
  FUZZ_CHECK(coded.GetStreamPos() == enc.headerEnd - enc.headerStart);
  for (int v : values) FUZZ_CHECK(dec2.ReadNext() == v);
  FUZZ_CHECK(coded.bits.pos == coded.bits.size);
  return 0;
}
