// Range coder for integer sets: codes integers drawn from a known sorted collection (a set or a
// multiset) with few bits when the values form clusters.
//
// The header carries the value range and a tree of empty intervals (holes) found between the
// values; each value is then coded by walking that tree (one bit per level: left or right of a
// hole) and by plain bisection inside the interval it ends in. The tree is built greedily from
// the middle of the sorted values, and a hole stays in the tree only where it makes the total
// shorter, with an exact bit count as the measure.
//
//   orv::TAry<int> values;                 // ... the caller's values
//   orv::RangeCoder coder;
//   int bits = coder.Encode(values);       // exact size of the tree and of all values
//   coder.WriteHeader(stream);
//   for (int v : values) coder.WriteNext(stream, v);
//   ...
//   orv::RangeDecoder decoder;
//   decoder.ReadHeader(stream);
//   int first = decoder.ReadNext(stream);
//
// Stream form (library bit order): sign (1 bit, 1 when min < 0); |min| and count = limit - min
// in the 5-bit significant-bits form of PutSig32; the node of [min, limit); then per value its
// path bits and its bisection code. Bisection of v in [lo, hi): while hi > lo + 1,
// mid = floor((lo + hi) / 2), one bit (1 when v >= mid), lo = mid or hi = mid. A node for
// [lo, hi) is nothing when hi - lo < 3; otherwise 0 for no node, or 1, b by bisection in
// [lo, hi), a by bisection in [b, hi), the left child's node for [lo, b) and the right child's
// for [a, hi). The interval [b, a) holds no value.
//
// Arithmetic on bounds is 64-bit, so every int is a possible value as long as the format can
// carry the range: |min| and limit - min must be at most 2^31 - 1. The decoder treats its stream
// as untrusted and reads trees without recursion.
#ifndef ORV_CORE_RANGECODER_H
#define ORV_CORE_RANGECODER_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>

#include <cstdint>
#include <cstring>

namespace orv {

// What coder and decoder share: the tree node and its pool.
class ORV_API RangeCommon {
 public:
  // A node covering [lo, hi): its left child covers [lo, b), its right child [a, hi).
  struct RangeNode {
    int a;  // the first value of the right part
    int b;  // one past the last value of the left part
    RangeNode* left;
    RangeNode* right;
  };

  RangeCommon();
  RangeCommon(RangeCommon const&) = delete;
  RangeCommon& operator=(RangeCommon const&) = delete;

  // Length of the bisection code of v in [lo, hi); 0 when hi <= lo + 1.
  static int GetBitsPerIndex(int64_t v, int64_t lo, int64_t hi);

  MemMgrBase pool;  // RangeNode records

 protected:
  RangeNode* NewNode(int a, int b);
  // Returns every node below root to the pool.
  void FreeTree(RangeNode* root);
};

// The encoder. Not copyable.
class ORV_API RangeCoder : public RangeCommon {
 public:
  RangeCoder();
  ~RangeCoder();

  // Empty values: min 0, limit 1, no tree, result 0. Otherwise sorts a copy of the values
  // ascending (fewer than 20 by insertion sort, more by the library's introspective sort), sets
  // min and limit, builds the tree (replacing an earlier one) and returns the exact number of
  // bits that the tree and one coding of every given value take. Values whose range the format
  // cannot carry (|min| or limit - min above 2^31 - 1) throw ErrorX
  // "RangeCoder: value range too wide"; a result above INT_MAX throws ErrorX
  // "RangeCoder: too many bits". On failure the coder keeps its earlier state.
  int Encode(TAry<int>& values);
  // Writes sign, magnitude, count and the tree.
  void WriteHeader(BitStream& s);
  // Writes the node for [lo, hi) as in the format (iteratively).
  void WriteNode(BitStream& s, RangeNode* node, int64_t lo, int64_t hi);
  // Codes one value. A value outside [min, limit) or inside a hole of the tree (it has no code)
  // throws ErrorX "RangeCoder: value not encoded" before writing anything.
  void WriteNext(BitStream& s, int v);

  int min;
  int64_t limit;  // the largest value + 1
  RangeNode* root;

 private:
  // Per value of [min, limit), when the range is small next to the values encoded: its code
  // (path and bisection bits, the first at bit 6) and length (bits 0-5; 63 for a value in a hole).
  TAry<uint64_t> m_codes;
};

// The decoder. Not copyable.
class ORV_API RangeDecoder : public RangeCommon {
 public:
  RangeDecoder();
  ~RangeDecoder();

  // Reads sign, magnitude and count: min = +- magnitude, limit = min + count, then the tree,
  // replacing an earlier one. A count below 1, or a limit above 2^31 (values no int holds),
  // throws ErrorX "Invalid range data"; a node whose hole starts at its range's start (which no
  // encoder writes, and which would repeat its range forever) throws ErrorX
  // "Invalid range data" too. A short stream throws the stream's error. On failure the decoder
  // is left without a tree.
  void ReadHeader(BitStream& s);
  // Reads the node for [lo, hi) into node (null without reading when hi - lo < 3), iteratively.
  void ReadNode(BitStream& s, RangeNode*& node, int64_t lo, int64_t hi);
  // Decodes one value: the path (0: hi = b, left; 1: lo = a, right) while hi - lo >= 2 and a
  // node exists, then the bisection (1: lo = mid, 0: hi = mid); returns lo. After the first
  // values a table decodes every code that fits in the next 64 stream bits at once; the calls
  // that follow hand those values out while the stream stands where the last one ended and its
  // bytes there are unchanged (anything else decodes afresh), so the stream and its position
  // always give the same values as the bit-by-bit walk.
  int ReadNext(BitStream& s) {
    if (m_aheadAt < m_aheadCount && s.bits.pos == m_aheadPos &&
        (s.bits.size >> 3) - m_aheadByte >= 8) {
      uint64_t w;
      std::memcpy(&w, s.bits.data + m_aheadByte, sizeof w);
      if (w == m_aheadWord) {
        int const k = m_aheadAt++;
        m_aheadPos = m_aheadEnd[k];
        s.bits.pos = m_aheadEnd[k];
        return m_aheadValue[k];
      }
    }
    return ReadNextInGeneral(s);
  }

  RangeNode* root;
  int min;
  int64_t limit;

 private:
  // ReadNext without the decoded values at hand: a table decode of the next 64 bits, else the
  // bit-by-bit walk.
  int ReadNextInGeneral(BitStream& s);
  // Fills the decoding table (once enough values have been read to pay for it).
  void BuildTable() noexcept;

  // Decoding table over the next kTableBits stream bits, built after the first values (then
  // m_tableBits = kTableBits): the value of the code those bits begin with at [bits], its
  // length at [kTableSize + bits], length 0 when the code is longer.
  static constexpr int kTableBits = 11;
  static constexpr size_t kTableSize = size_t{1} << kTableBits;
  TAry<int32_t> m_table;
  int m_tableBits;
  int m_reads;  // values read since the header, until the table is built

  // Values decoded ahead from the 8 stream bytes m_aheadWord (as stored) at byte m_aheadByte:
  // value k ends at bit m_aheadEnd[k]; m_aheadAt is the next one to hand out, which starts at
  // bit m_aheadPos. The same bytes at the same place decode to the same values, whatever buffer
  // holds them.
  static constexpr int kAhead = 16;
  int m_aheadAt;
  int m_aheadCount;
  int m_aheadPos;
  int m_aheadByte;
  uint64_t m_aheadWord;
  int32_t m_aheadValue[kAhead];
  int32_t m_aheadEnd[kAhead];
};

// A coder that keeps its own values and records the expected size of what it writes.
class ORV_API RangeCoderStream : public RangeCoder {
 public:
  RangeCoderStream();

  // Encode of its own values, then the header as RangeCoder::WriteHeader; the counter becomes 0
  // and the expected size the exact bits of everything the header and one coding of every value
  // take (the header's sign, magnitude and count plus the result of Encode, which already holds
  // the tree).
  void WriteHeader(BitStream& s);

  TAry<int> values;  // filled by the caller
  int counter;       // set to 0 by WriteHeader
  int expectedSize;  // bits
};

}  // namespace orv

#endif  // ORV_CORE_RANGECODER_H
