// Huffman histogram coder: hand-built golden streams, round trips over distributions, long codes,
// hostile headers and truncation.
#include <orv/core/huffman.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include "support/bit_strings.h"
#include "support/log_capture.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include "support/arrays.h"

namespace orv {
namespace {

using test::Bits;
using test::BitSource;
using test::Field;
using test::StreamBits;
using test::ThrownMessage;

using test::Ary;

// Encodes values with one encoder into a fresh stream (header, then every value).
std::string EncodeAll(std::vector<int> const& values, int N, bool unsignedValues, BitStream& s) {
  // Encode must come first, because WriteHeader sends the tree it builds and WriteNext looks up
  // the codes of that tree. The second argument switches the logging of the code table, which only
  // the verbose header test turns on.
  HistogramEncoder enc(N, false, unsignedValues);
  TAry<int> a = Ary(values);
  enc.Encode(a);
  enc.WriteHeader(s);
  for (int v : values) enc.WriteNext(s, v);
  enc.Finish(s);
  EXPECT_EQ(enc.written, static_cast<int>(values.size()));
  return StreamBits(s);
}

// The decoder keeps using the stream given to ReadHeader, so ReadNext takes no argument and s must
// outlive dec. The read position stays in s, so a second call carries on with the next header in
// the same stream.
std::vector<int> DecodeAll(BitStream& s, int n, bool unsignedValues) {
  HistogramDecoder dec(unsignedValues);
  dec.ReadHeader(s);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(dec.ReadNext());
  return out;
}

// ---- Golden streams, built field by field from the format.

TEST(HuffmanGolden, EmptyInputIsOneZeroBit) {
  HistogramEncoder enc(4);
  TAry<int> none;
  enc.Encode(none);
  BitStream s;
  // Three bits go first so that headerStart and headerEnd are checked as stream positions, 3 and
  // 4, and not as a header length.
  s.PutBits(0x5, 3);  // the header does not start at 0
  enc.WriteHeader(s);
  EXPECT_EQ(StreamBits(s, 3), "0");
  EXPECT_EQ(enc.headerStart, 3);
  EXPECT_EQ(enc.headerEnd, 4);

  BitSource src("0");
  HistogramDecoder dec;
  dec.ReadHeader(src.stream);
  EXPECT_EQ(src.stream.bits.pos, 1);
  EXPECT_EQ(ThrownMessage([&] { dec.ReadNext(); }),
            "BitStreamX: BitStream: huffman coder: no values in stream");
}

TEST(HuffmanGolden, OneBucketCostsNoCodeBits) {
  // 15 counters give w = 4; the tree is a single leaf with bucket 5.
  BitStream s;
  std::string bits = EncodeAll({5, 5, 5}, 4, true, s);
  // Fields are sent lowest bit first: present bit 1, N = 4 as 0010, w = 4 as 00100, leaf mark 0,
  // bucket 5 as 1010. These 15 bits are the whole stream, because a tree of one leaf gives it a
  // code of length 0 and 5 has no extra bits.
  EXPECT_EQ(bits, Bits("1 0010 00100 0 1010"));
  BitSource src(bits);
  EXPECT_EQ(DecodeAll(src.stream, 3, true), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(src.stream.bits.pos, src.nbits);
}

// Both buckets have count 1. Bucket 0 is pushed first, so it is popped first and becomes the left
// child, although the value 1 comes first in the input.
TEST(HuffmanGolden, EqualCountsPutTheFirstPushedLeafLeft) {
  BitStream s;
  std::string bits = EncodeAll({1, 0}, 4, true, s);
  // Tree: inner, leaf 0 (code 0), leaf 1 (code 1); then the values 1 and 0.
  EXPECT_EQ(bits, Bits("1 0010 00100  1 0 0000 0 1000  1 0"));
  BitSource src(bits);
  EXPECT_EQ(DecodeAll(src.stream, 2, true), (std::vector<int>{1, 0}));
}

TEST(HuffmanGolden, LargeValueSendsExtraBits) {
  // N = 3: 13 (s = 4, e = 1) falls into bucket 1 * 4 + 6 = 10 and sends its low bit 1. Bucket 10
  // (count 1) is the smaller and is taken first: code 0; bucket 1 (count 2): code 1.
  BitStream s;
  std::string bits = EncodeAll({13, 1, 1}, 3, true, s);
  // After the tree, 13 is sent as code 0 plus its low bit 1, and each 1 as code 1 alone. The
  // decoder turns bucket 10 back into e = 1 and top bits 6, and gets 6 * 2 + 1 = 13.
  EXPECT_EQ(bits, Bits("1 1100 00100  1 0 0101 0 1000  0 1  1  1"));
  BitSource src(bits);
  EXPECT_EQ(DecodeAll(src.stream, 3, true), (std::vector<int>{13, 1, 1}));
}

TEST(HuffmanGolden, SignedMapping) {
  // u = 2v or -2v - 1 on 32 unsigned bits; with N = 10 every u < 1024 is its own bucket.
  struct Case {
    int v;
    int bucket;
    // The e low bits of u that the bucket leaves out, lowest bit first. That is why INT_MAX starts
    // with 0 and goes on with 21 ones.
    std::string extra;
  };
  std::vector<Case> const cases = {
      {0, 0, ""},
      {-1, 1, ""},
      {1, 2, ""},
      {-2, 3, ""},
      {2, 4, ""},
      {-3, 5, ""},
      {511, 1022, ""},
      // 2^32 - 1: s = 32, e = 22, bucket 22 * 512 + 1023, then 22 one bits.
      {INT_MIN, 12287, std::string(22, '1')},
      // 2^32 - 2: the same bucket, low bit 0.
      {INT_MAX, 12287, "0" + std::string(21, '1')},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.v);
    HistogramEncoder enc(10);
    TAry<int> a = Ary({c.v});
    enc.Encode(a);
    // This must stop the test when it fails, since the next line uses the bucket as an index into
    // leaves.
    ASSERT_LT(c.bucket, enc.leaves.count);
    EXPECT_NE(enc.leaves[c.bucket], nullptr);
    BitStream s;
    enc.WriteHeader(s);
    int const headerEnd = s.bits.pos;
    enc.WriteNext(s, c.v);
    EXPECT_EQ(StreamBits(s, headerEnd), c.extra);  // one leaf: no code bits
    // The width has to hold the number of counters, which is at least 15, so small buckets still
    // take w = 4. Bucket 1022 needs 1023 counters and w = 10; bucket 12287 needs 12288 and w = 14.
    int const w = n_sig_bits(std::max(15, c.bucket + 1));
    EXPECT_EQ(StreamBits(s, 0, headerEnd),
              "1" + Field(10, 4) + Field(w, 5) + "0" + Field(static_cast<unsigned>(c.bucket), w));
    BitSource src(StreamBits(s));
    EXPECT_EQ(DecodeAll(src.stream, 1, false), std::vector<int>{c.v});
  }
}

TEST(HuffmanGolden, VerboseHeaderLogsTheCodeTable) {
  test::ScopedLogCapture log;
  HistogramEncoder enc(4, true, true);
  TAry<int> a = Ary({0, 1, 1});
  enc.Encode(a);
  BitStream s;
  enc.WriteHeader(s);
  // Each leaf gives three entries: the text, the code and the line end. Value 0 has the smaller
  // count, so it is taken from the heap first and gets code 0.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"value: 0; freq: 1; code: ", "0", "\r\n",
                                                     "value: 1; freq: 2; code: ", "1", "\r\n"}));
  log.Clear();
  // PrintBits logs one entry per bit, highest bit first, so 5 in 4 bits comes out as 0101. This is
  // the reverse of the order in which number fields stand in the stream.
  huffman::PrintBits(5, 4);
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"0", "1", "0", "1"}));
}

// ---- The heap's tie rules fix the tree.

TEST(HuffmanTree, HeapTiesFollowPushOrder) {
  // The constructor takes the count and then the value. The nodes live on the stack, so the heap
  // must not free them. The order tested here decides which leaf goes left, and with it every code
  // and golden stream that involves equal counts.
  HuffNode a(3, 0), b(3, 1), c(3, 2), d(1, 3);
  HuffHeap heap;
  heap.Push(&a);
  heap.Push(&b);
  heap.Push(&c);
  heap.Push(&d);
  // d rose past b and a: [d, a, c, b]. Each removal moves the last item to the top, where it
  // stays above children of equal key.
  EXPECT_EQ(heap.Pop(), &d);
  // Popping d moves b to the top: [b, a, c]. Popping b then moves c up: [c, a], and a is left for
  // last. Equal counts therefore come out as b, c, a and not in the order they were pushed.
  EXPECT_EQ(heap.Pop(), &b);
  EXPECT_EQ(heap.Pop(), &c);
  EXPECT_EQ(heap.Pop(), &a);
  EXPECT_EQ(heap.Pop(), nullptr);
}

TEST(HuffmanTree, CodesLongerThan32BitsRoundTrip) {
  // Fibonacci counts give the deepest tree: 41 leaves, codes up to 40 bits.
  HuffHeap heap;
  std::vector<HuffNode*> leaves;
  int64_t f0 = 1, f1 = 1;
  for (int i = 0; i < 41; ++i) {
    // The sum of the counts taken so far is below the next count but one, so each merge joins the
    // growing subtree with one more leaf: 1 + 1 = 2, 2 + 2 = 4, 4 + 3 = 7, 7 + 5 = 12. The 41st
    // count, 165580141, and the sum of all counts still fit in an int.
    leaves.push_back(new HuffNode(static_cast<int>(f0), i));
    heap.Push(leaves.back());
    int64_t const f2 = f0 + f1;
    f0 = f1;
    f1 = f2;
  }
  HuffNode* root = BuildTree(heap);
  EXPECT_EQ(heap.Count(), 0);
  // The arguments are the code length and the code so far. The root adds no bit itself, so its
  // children start at length 1 with the codes 0 and 1.
  root->left->GenerateCode(1, 0);
  root->right->GenerateCode(1, 1);
  int longest = 0;
  for (HuffNode* l : leaves) longest = std::max(longest, l->length);
  EXPECT_EQ(longest, 40);

  // A decoder-readable stream: header, then every leaf's code in turn.
  BitStream s;
  // The header is written by hand: present bit, N = 10, w = 6. Leaf values 0 to 40 fit in 6 bits,
  // and with N = 10 each is its own bucket without extra bits, so in unsigned mode ReadNext must
  // return exactly the leaf's value.
  s.PutBits(1, 1);
  s.PutBits(10, 4);
  s.PutBits(6, 5);
  PrintNode(s, root, 6);
  for (HuffNode* l : leaves) WriteCode(s, l);
  std::string const bits = StreamBits(s);

  BitSource src(bits);
  HistogramDecoder dec(true);
  dec.ReadHeader(src.stream);
  for (HuffNode* l : leaves) EXPECT_EQ(dec.ReadNext(), l->value);
  EXPECT_EQ(src.stream.bits.pos, src.nbits);

  // ReadCode walks the original tree along the same codes.
  BitSource walk(bits);
  // The present bit, N and w take 1 + 4 + 5 = 10 bits. ReadNode is then called only to move past
  // the tree, and its result is freed at once, because the codes are looked up in the tree under
  // root.
  walk.stream.Skip(10);
  delete ReadNode(walk.stream, 6);
  for (HuffNode* l : leaves) EXPECT_EQ(ReadCode(walk.stream, root), l);
  delete root;
}

// ---- Round trips.

// A device stream with a small buffer, so that codes straddle refills and the decoder takes its
// bit-by-bit path next to its table path.
class SlowDevice : public IOBitStream {
 public:
  explicit SlowDevice(std::vector<uint8_t> d) : IOBitStream(8), data(std::move(d)) {}
  int Read(int n, void* buf) override {
    // At most three bytes are handed out per call, even when more are asked for. At the end of the
    // data k becomes 0, which tells the stream that nothing is left.
    int k = std::min<int>({n, 3, static_cast<int>(data.size() - at)});
    std::copy(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + k),
              static_cast<uint8_t*>(buf));
    at += static_cast<size_t>(k);
    return k;
  }
  int Write(int, void const*) override { return 0; }
  std::vector<uint8_t> data;
  size_t at = 0;
};

// The generator is shared with the caller and moves on with each random kind, so the values depend
// on the order of the calls as well as on the seed. An unknown kind gives an empty vector.
std::vector<int> MakeDistribution(std::string const& kind, std::mt19937& rng) {
  std::vector<int> v;
  if (kind == "empty") return v;
  if (kind == "one") return {42};
  if (kind == "all equal") return std::vector<int>(300, -7);
  if (kind == "two equal") return {3, 9, 3, 9};
  if (kind == "uniform") {
    std::uniform_int_distribution<int> d(0, 1000000);
    for (int i = 0; i < 2000; ++i) v.push_back(d(rng));
  } else if (kind == "geometric") {
    std::geometric_distribution<int> d(0.2);
    for (int i = 0; i < 2000; ++i) v.push_back(d(rng));
  } else if (kind == "signed skewed") {
    std::geometric_distribution<int> d(0.05);
    // One draw picks the sign and the next the size. The negative branch starts at -1, so a draw
    // of 0 gives 0 or -1 and both signs cover different values.
    for (int i = 0; i < 2000; ++i) v.push_back(rng() & 1 ? d(rng) : -d(rng) - 1);
  } else if (kind == "extremes") {
    v = {INT_MIN, INT_MAX, 0, -1, 1, INT_MIN + 1, INT_MAX - 1, 1 << 30, -(1 << 30)};
  } else if (kind == "largest alphabet") {
    // Every bucket of every precision: all 32-bit patterns of each length, both signs.
    for (int s = 0; s <= 31; ++s)
      for (int k = 0; k < 40; ++k) {
        uint32_t u = static_cast<uint32_t>(rng());
        // Keeps the top s bits and sets the highest of them, so u has exactly s significant bits:
        // for s = 3, top bits 010 become 110 = 6. Length 0 is handled apart because shifting a
        // 32-bit value by 32 is undefined.
        u = s == 0 ? 0 : ((u >> (32 - s)) | (1u << (s - 1)));
        v.push_back(static_cast<int>(u));
        // u is below 2^31 here, so the largest, 2^31 - 1, maps to INT_MIN without overflow.
        // Writing -u - 1 also gives a negative partner to u = 0.
        v.push_back(-static_cast<int>(u & 0x7FFFFFFFu) - 1);
      }
  }
  return v;
}

TEST(HuffmanRoundTrip, DistributionsTimesPrecision) {
  std::vector<std::string> const kinds = {"empty",         "one",      "all equal",
                                          "two equal",     "uniform",  "geometric",
                                          "signed skewed", "extremes", "largest alphabet"};
  std::mt19937 rng(1234);
  for (std::string const& kind : kinds) {
    std::vector<int> const values = MakeDistribution(kind, rng);
    for (int N = 1; N <= 10; ++N) {
      // Unsigned mode gets the negative inputs too. It treats them as 32-bit patterns and must
      // give back the same ints.
      for (bool unsignedValues : {false, true}) {
        SCOPED_TRACE(kind + " N=" + std::to_string(N) + (unsignedValues ? " unsigned" : ""));
        BitStream s;
        EncodeAll(values, N, unsignedValues, s);
        if (values.empty()) {
          EXPECT_EQ(s.bits.pos, 1);
        }
        s.Reset(ReadMode);
        EXPECT_EQ(DecodeAll(s, static_cast<int>(values.size()), unsignedValues), values);
        // The decoder must stop right behind the last value, with no bits left over and none taken
        // in advance.
        EXPECT_EQ(s.bits.pos, s.bits.size);
      }
    }
  }
}

TEST(HuffmanRoundTrip, DeviceStreamWithSmallBuffer) {
  std::mt19937 rng(99);
  std::vector<int> const values = MakeDistribution("signed skewed", rng);
  BitStream s;
  EncodeAll(values, 2, false, s);
  int const nbits = s.bits.pos;
  // Rounds up to whole bytes, so 17 bits need 3. The last byte may hold padding bits, which is why
  // this test compares the values and not the end position.
  std::vector<uint8_t> bytes(static_cast<size_t>((nbits + 7) / 8));
  std::copy(s.bits.data, s.bits.data + bytes.size(), bytes.begin());
  SlowDevice dev(bytes);
  dev.Reset(ReadMode);
  EXPECT_EQ(DecodeAll(dev, static_cast<int>(values.size()), false), values);
}

TEST(HuffmanRoundTrip, EncoderReuseReplacesTheTree) {
  HistogramEncoder enc(3);
  BitStream s;
  // Three blocks go into one stream without a Finish between them. A code left over from an
  // earlier tree, or one bit too many or too few, would shift the blocks that follow and spoil
  // their values.
  for (std::vector<int> const& values :
       {std::vector<int>{1, 2, 3}, std::vector<int>{100, 100, -5}, std::vector<int>{0}}) {
    TAry<int> a = Ary(values);
    enc.Encode(a);
    enc.WriteHeader(s);
    for (int v : values) enc.WriteNext(s, v);
  }
  s.Reset(ReadMode);
  HistogramDecoder dec;
  EXPECT_EQ(DecodeAll(s, 3, false), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(DecodeAll(s, 3, false), (std::vector<int>{100, 100, -5}));
  EXPECT_EQ(DecodeAll(s, 1, false), (std::vector<int>{0}));
}

// ---- Bulk calls: the same bits, values, stream requests and failures as value by value.

// A device stream that keeps every byte it is handed.
class CollectingDevice : public IOBitStream {
 public:
  explicit CollectingDevice(int bytes) : IOBitStream(bytes) {}
  int Read(int, void*) override { return 0; }
  // Takes all n bytes and reports them as written. They are copied because the buffer belongs to
  // the stream.
  int Write(int n, void const* buf) override {
    auto const* b = static_cast<uint8_t const*>(buf);
    out.insert(out.end(), b, b + n);
    return n;
  }
  // Everything written: the bytes handed on, then the bits still in the buffer.
  std::string Written() {
    // Each byte is spelled out lowest bit first, in the same order as StreamBits, so that the two
    // parts join into one bit string. Without the buffered tail the last bits would be missing,
    // since the test does not flush the stream before it compares.
    std::string all;
    for (uint8_t b : out) all += Field(b, 8);
    return all + StreamBits(*this);
  }
  std::vector<uint8_t> out;
};

// One case for the bulk tests: the values with the precision and sign mode to code them with. The
// name only serves to identify the case in failure messages.
struct BulkInput {
  std::string name;
  std::vector<int> values;
  int N;
  bool unsignedValues;
};

std::vector<BulkInput> BulkInputs() {
  std::mt19937 rng(2024);
  std::vector<BulkInput> in;
  std::vector<int> bytes(30000);
  std::geometric_distribution<int> geo(0.08);
  for (int& b : bytes) b = std::min(geo(rng), 255);
  in.push_back({"bytes N=8", bytes, 8, true});
  in.push_back({"bytes N=3", bytes, 3, false});
  std::vector<int> wide = MakeDistribution("uniform", rng);
  for (int i = 0; i < 5; ++i) wide.insert(wide.end(), wide.begin(), wide.begin() + 2000);
  in.push_back({"uniform N=1", wide, 1, false});
  in.push_back({"uniform N=10", wide, 10, true});
  std::vector<int> all = MakeDistribution("largest alphabet", rng);
  for (int i = 0; i < 3; ++i) all.insert(all.end(), all.begin(), all.end());
  in.push_back({"largest alphabet N=2", all, 2, false});
  // Counts 1, 1, 2, 3, 5, ...: codes far longer than the decoding table.
  std::vector<int> fib;
  // At each step a is the count of value v and b the next count: (1, 1), (1, 2), (2, 3), (3, 5).
  // With 20 such counts the rarest values get 19-bit codes. Values below 32 have no extra bits at
  // N = 5, so this case tests the codes alone.
  for (int v = 0, a = 1, b = 1; v < 20; ++v, std::swap(a, b), b += a)
    fib.insert(fib.end(), static_cast<size_t>(a), v);
  std::shuffle(fib.begin(), fib.end(), rng);
  in.push_back({"long codes N=5", fib, 5, true});
  // The only leaf has a code of length 0 and 3 needs no extra bits, so 5000 values add nothing to
  // the stream. The bulk calls must still count them and give them back.
  in.push_back({"one bucket", std::vector<int>(5000, 3), 4, true});
  // 1000 has 10 significant bits. N = 2 keeps the top two, 3, so e = 8 and the bucket is 8 * 2 + 3
  // = 19. Each value is then sent as 8 extra bits (1000 - 768 = 232) with no code before them.
  in.push_back({"one bucket with extra bits", std::vector<int>(5000, 1000), 2, true});
  return in;
}

TEST(HuffmanBulk, WriteValuesWritesWhatWriteNextWrites) {
  for (BulkInput const& input : BulkInputs()) {
    // Offset 0 starts the header on a byte boundary and offset 5 inside a byte, so the bulk writer
    // has to join its bits to a byte that is partly filled.
    for (int offset : {0, 5}) {
      SCOPED_TRACE(input.name + " offset " + std::to_string(offset));
      TAry<int> a = Ary(input.values);
      int const n = a.count;
      HistogramEncoder one(input.N, false, input.unsignedValues);
      HistogramEncoder bulk(input.N, false, input.unsignedValues);
      one.Encode(a);
      bulk.Encode(a);

      // The offset bits and the header into both streams, and the values one by one into the
      // first.
      auto start = [&](BitStream& byOne, BitStream& byBulk) {
        byOne.PutBits(0x15, offset);
        byBulk.PutBits(0x15, offset);
        one.WriteHeader(byOne);
        bulk.WriteHeader(byBulk);
        for (int v : input.values) one.WriteNext(byOne, v);
      };

      // A growing buffer that starts small.
      BitStream s1(8), s2(8);
      start(s1, s2);
      bulk.WriteValues(s2, a.data, n / 3);
      // A count of 0 between two real calls must change nothing. The last call then has to carry
      // on in the middle of a byte, wherever the first third ended.
      bulk.WriteValues(s2, a.data + n / 3, 0);
      bulk.WriteValues(s2, a.data + n / 3, n - n / 3);
      std::string const bits = StreamBits(s1);
      EXPECT_EQ(StreamBits(s2), bits);
      EXPECT_EQ(bulk.written, n);

      // A device stream that hands its bytes on whenever its buffer is full.
      CollectingDevice d1(64), d2(64);
      start(d1, d2);
      bulk.WriteValues(d2, a.data, n);
      EXPECT_EQ(d2.Written(), bits);

      // A lent buffer of exactly the size needed, and one byte short: the same bits before the
      // same failure.
      int const bytes = (static_cast<int>(bits.size()) + 7) / 8;
      // The size is rounded up to whole bytes, so one byte less cannot hold the stream. For the
      // case with one bucket and no extra bits the stream is hardly more than the header, so there
      // the failure already comes from WriteHeader.
      for (int size : {bytes, bytes - 1}) {
        // Both buffers start with the same fill, so comparing them at the end also shows a byte
        // that only one of the two writers touched.
        std::vector<uint8_t> b1(static_cast<size_t>(size), 0xA5), b2(b1);
        MemBitStream m1(0), m2(0);
        // The lent buffer's size is given in bits, hence 8 * size. The stream has no storage of
        // its own to grow, so running past the end must throw.
        m1.ResetRead(b1.data(), 0, 8 * size);
        m2.ResetRead(b2.data(), 0, 8 * size);
        m1.PutBits(0x15, offset);
        m2.PutBits(0x15, offset);
        std::string const e1 = ThrownMessage([&] {
          one.WriteHeader(m1);
          for (int v : input.values) one.WriteNext(m1, v);
        });
        std::string const e2 = ThrownMessage([&] {
          bulk.WriteHeader(m2);
          bulk.WriteValues(m2, a.data, n);
        });
        EXPECT_EQ(e2, e1);
        EXPECT_EQ(e1,
                  size == bytes ? "" : "BitStreamX: BitStream: Overflow: lent buffer too small");
        EXPECT_EQ(m2.bits.pos, m1.bits.pos);
        EXPECT_EQ(b2, b1);
      }
    }
  }
}

TEST(HuffmanBulk, ReadValuesReadsWhatReadNextReads) {
  for (BulkInput const& input : BulkInputs()) {
    SCOPED_TRACE(input.name);
    BitStream s;
    // Three bits ahead of the header keep header and values off byte boundaries. Both readers
    // below have to skip them first.
    s.PutBits(0x3, 3);
    EncodeAll(input.values, input.N, input.unsignedValues, s);
    int const n = static_cast<int>(input.values.size());
    int const nbits = s.bits.pos;

    BitSource src(s.bits.data, nbits);
    src.stream.Skip(3);
    HistogramDecoder dec(input.unsignedValues);
    dec.ReadHeader(src.stream);
    std::vector<int> got(static_cast<size_t>(n));
    // Splitting the read into 7, 0 and the rest shows that ReadValues leaves the stream at the
    // exact bit where the next call goes on.
    dec.ReadValues(got.data(), 7);
    dec.ReadValues(got.data() + 7, 0);
    dec.ReadValues(got.data() + 7, n - 7);
    EXPECT_EQ(got, input.values);
    EXPECT_EQ(src.stream.bits.pos, nbits);

    // A device stream delivering three bytes at a time.
    std::vector<uint8_t> bytes(s.bits.data, s.bits.data + (nbits + 7) / 8);
    SlowDevice dev(bytes);
    dev.Reset(ReadMode);
    dev.Skip(3);
    HistogramDecoder fromDevice(input.unsignedValues);
    fromDevice.ReadHeader(dev);
    // Clears the results of the first reader, which would otherwise let the comparison pass even
    // if ReadValues stored nothing.
    std::fill(got.begin(), got.end(), 0);
    fromDevice.ReadValues(got.data(), n);
    EXPECT_EQ(got, input.values);
  }
}

TEST(HuffmanBulk, FailuresMatchTheOneValueCalls) {
  std::vector<int> values;
  std::mt19937 rng(8);
  std::geometric_distribution<int> geo(0.1);
  for (int i = 0; i < 3000; ++i) values.push_back(geo(rng) * (i % 2 ? 1 : -1));
  TAry<int> a = Ary(values);

  // A value that was not encoded: the values before it are written and counted.
  HistogramEncoder enc(4);
  enc.Encode(a);
  std::vector<int> withStranger = values;
  // This value is far above the others and its bucket has no leaf, so writing must stop at index
  // 2500.
  withStranger[2500] = 1 << 29;
  BitStream s1, s2;
  enc.WriteHeader(s1);
  enc.WriteHeader(s2);
  int const before = enc.written;
  std::string const e1 = ThrownMessage([&] {
    for (int v : withStranger) enc.WriteNext(s1, v);
  });
  int const writtenOne = enc.written - before;
  // Both runs share one encoder. The counter is set back so that the bulk call starts from the
  // same number and the two increases can be compared.
  enc.written = before;
  std::string const e2 = ThrownMessage(
      [&] { enc.WriteValues(s2, withStranger.data(), static_cast<int>(withStranger.size())); });
  EXPECT_EQ(e1, "huffman coder: value was not encoded");
  EXPECT_EQ(e2, e1);
  EXPECT_EQ(enc.written - before, writtenOne);
  EXPECT_EQ(writtenOne, 2500);
  EXPECT_EQ(StreamBits(s2), StreamBits(s1));
  EXPECT_EQ(ThrownMessage([&] { enc.WriteValues(s2, values.data(), -1); }),
            "huffman coder: invalid value count");

  // A stream cut short: the values before the failure are stored, the rest is untouched.
  BitStream s;
  EncodeAll(values, 4, false, s);
  int const full = s.bits.pos;
  // The cuts remove the last bit, slightly more than a byte, and about half of the stream at two
  // bit positions. A cut at 40 ends inside the tree, since each leaf takes at least 5 bits, so
  // there no value is decoded.
  for (int cut : {full - 1, full - 9, full / 2, full / 2 + 3, 40}) {
    SCOPED_TRACE(cut);
    BitSource one(s.bits.data, cut), bulk(s.bits.data, cut);
    HistogramDecoder d1, d2;
    // got1 grows by one per decoded value, so its size tells where the failure came. got2 is
    // filled with 12345 to show which elements the bulk call left alone.
    std::vector<int> got1, got2(values.size(), 12345);
    std::string const r1 = ThrownMessage([&] {
      d1.ReadHeader(one.stream);
      for (size_t i = 0; i < values.size(); ++i) got1.push_back(d1.ReadNext());
    });
    std::string const r2 = ThrownMessage([&] {
      d2.ReadHeader(bulk.stream);
      d2.ReadValues(got2.data(), static_cast<int>(got2.size()));
    });
    EXPECT_EQ(r1, "BitStreamX: BitStream: Unexpected End of File");
    EXPECT_EQ(r2, r1);
    // Must hold before got2 is indexed with got1.size() below, or that access would lie past the
    // end.
    ASSERT_LT(got1.size(), values.size());
    EXPECT_EQ(std::vector<int>(got2.begin(), got2.begin() + static_cast<long>(got1.size())), got1);
    EXPECT_EQ(got2[got1.size()], 12345);
    EXPECT_EQ(bulk.stream.bits.pos, one.stream.bits.pos);
  }

  HistogramDecoder none;
  int v = 0;
  EXPECT_EQ(ThrownMessage([&] { none.ReadValues(&v, 1); }),
            "BitStreamX: BitStream: huffman coder: no values in stream");
  // A count of 0 is fine even before a header was read. The -1 below gets the message about the
  // count and not the one about missing values, so the count is checked before the tree.
  EXPECT_EQ(ThrownMessage([&] { none.ReadValues(&v, 0); }), "");
  EXPECT_EQ(ThrownMessage([&] { none.ReadValues(&v, -1); }), "huffman coder: invalid value count");
}

// ---- Caller errors and hostile streams.

TEST(HuffmanErrors, CallerLimits) {
  EXPECT_EQ(ThrownMessage([] { HistogramEncoder e(0); }),
            "BitStreamX: BitStream: huffman coder: bad N");
  EXPECT_EQ(ThrownMessage([] { HistogramEncoder e(11); }),
            "BitStreamX: BitStream: huffman coder: bad N");
  HistogramEncoder enc(4);
  TAry<int> a = Ary({1, 2, 2});
  enc.Encode(a);
  BitStream s;
  enc.WriteHeader(s);
  int const pos = s.bits.pos;
  // In signed mode 3 maps to bucket 6, which has no leaf next to the used buckets 2 and 4. 1 << 20
  // maps to bucket 18 * 8 + 8 = 152, far beyond them. Both must be refused before a bit is
  // written.
  EXPECT_EQ(ThrownMessage([&] { enc.WriteNext(s, 3); }), "huffman coder: value was not encoded");
  EXPECT_EQ(ThrownMessage([&] { enc.WriteNext(s, 1 << 20); }),
            "huffman coder: value was not encoded");
  EXPECT_EQ(s.bits.pos, pos);
}

TEST(HuffmanErrors, HostileHeaders) {
  std::string const ones(100000, '1');
  struct Case {
    char const* name;
    std::string bits;
    char const* error;
  };
  std::vector<Case> const cases = {
      {"N = 11", Bits("1 1101 00100"), "BitStreamX: BitStream: huffman coder: bad N"},
      {"N = 15", Bits("1 1111 00100"), "BitStreamX: BitStream: huffman coder: bad N"},
      {"N = 0", Bits("1 0000 00100 0 0000"), "BitStreamX: BitStream: huffman coder: bad N"},
      {"all-ones tree", Bits("1 0010 00100") + ones,
       "BitStreamX: BitStream: huffman coder: tree too deep"},
      // N = 1 has 33 buckets (0 to 32): bucket 33 would need more than 32 value bits.
      {"bucket beyond 32 bits", Bits("1 1000 01100 0") + Field(33, 6),
       "BitStreamX: BitStream: huffman coder: bad tree"},
      {"bucket beyond w=31", Bits("1 0101 11111 0") + std::string(31, '1'),
       "BitStreamX: BitStream: huffman coder: bad tree"},
      {"truncated tree", Bits("1 0010 00100 1 0 0000"),
       "BitStreamX: BitStream: Unexpected End of File"},
      {"truncated N", Bits("1 00"), "BitStreamX: BitStream: Unexpected End of File"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    BitSource src(c.bits);
    HistogramDecoder dec;
    EXPECT_EQ(ThrownMessage([&] { dec.ReadHeader(src.stream); }), c.error);
    // A failed ReadHeader must not leave part of a tree behind that a later ReadNext could walk.
    EXPECT_EQ(dec.root, nullptr);
  }

  // More leaves than N = 1 has buckets: a full tree of depth 6 (64 leaves, each bucket 1).
  std::string full;
  // Writes the tree in the order the format uses: the node, its left subtree, its right subtree.
  // It is a std::function because the lambda has to call itself.
  std::function<void(int)> emit = [&](int depth) {
    if (depth == 6) {
      full += "0" + Field(1, 6);
      return;
    }
    full += "1";
    emit(depth + 1);
    emit(depth + 1);
  };
  emit(0);
  // With w = 6 up to 64 leaves would be allowed and depth 6 is harmless, so the header can only
  // fail on the limit set by N = 1, which has 33 buckets.
  BitSource src(Bits("1 1000 01100") + full);
  HistogramDecoder dec;
  EXPECT_EQ(ThrownMessage([&] { dec.ReadHeader(src.stream); }),
            "BitStreamX: BitStream: huffman coder: bad tree");
}

TEST(HuffmanErrors, ReadNodeIsBoundedAndIterative) {
  BitSource deep(std::string(5000, '1'));
  EXPECT_EQ(ThrownMessage([&] { delete ReadNode(deep.stream, 4); }),
            "BitStreamX: BitStream: huffman coder: tree too deep");
  // Depth 64 exactly is a valid tree: a right comb of 64 inner nodes, each with a left leaf.
  std::string comb;
  // Each round adds an inner node with its left leaf, and the next round becomes its right child.
  // The leaf after the loop therefore sits at depth 64, one level per inner node.
  for (int i = 0; i < 64; ++i) comb += "1" + std::string("0") + Field(static_cast<unsigned>(i), 7);
  comb += "0" + Field(100, 7);
  BitSource ok(comb);
  HuffNode* tree = ReadNode(ok.stream, 7);
  ASSERT_NE(tree, nullptr);
  tree->GenerateCode(0, 0);
  HuffNode* n = tree;
  while (!n->leaf) n = n->right;
  EXPECT_EQ(n->length, 64);
  // Each step to the right appends a 1, so 64 steps fill all bits of the 64-bit code. One more
  // level would not fit, which is why depth 64 is the limit.
  EXPECT_EQ(n->code, ~uint64_t{0});
  EXPECT_EQ(n->value, 100);
  delete tree;
  // A w-bit leaf value allows 2^w distinct leaves: more is no tree PrintNode writes.
  std::string many65;
  // The same comb shape with 65 leaves, but with 6-bit leaf values. The depth is still allowed, so
  // the refusal must come from the 2^6 = 64 leaf limit.
  for (int i = 0; i < 64; ++i)
    many65 += "1" + std::string("0") + Field(static_cast<unsigned>(i), 6);
  many65 += "0" + Field(0, 6);
  BitSource many(many65);
  EXPECT_EQ(ThrownMessage([&] { delete ReadNode(many.stream, 6); }),
            "BitStreamX: BitStream: huffman coder: bad tree");
}

TEST(HuffmanErrors, PresentZeroDropsTheEarlierTree) {
  BitStream s;
  EncodeAll({1, 2}, 4, false, s);
  s.PutBits(0, 1);  // a second header without values
  s.Reset(ReadMode);
  HistogramDecoder dec;
  dec.ReadHeader(s);
  EXPECT_EQ(dec.ReadNext(), 1);
  EXPECT_EQ(dec.ReadNext(), 2);
  // The present bit 0 means a block without values. Keeping the old tree here would make ReadNext
  // decode whatever follows with codes from the previous block.
  dec.ReadHeader(s);
  EXPECT_EQ(dec.root, nullptr);
  EXPECT_EQ(ThrownMessage([&] { dec.ReadNext(); }),
            "BitStreamX: BitStream: huffman coder: no values in stream");
}

TEST(HuffmanErrors, TruncationAtEveryLength) {
  std::mt19937 rng(5);
  std::vector<int> values = MakeDistribution("signed skewed", rng);
  values.resize(150);
  // At N = 3 this value has e = 29 and so ends the stream with 29 extra bits. Because the last
  // value costs bits, every cut short of the full length must fail, even a cut of one bit.
  values.push_back(INT_MIN);  // long extra bits at the end
  BitStream s;
  EncodeAll(values, 3, false, s);
  int const full = s.bits.pos;
  for (int cut = 0; cut <= full; ++cut) {
    SCOPED_TRACE(cut);
    BitSource src(s.bits.data, cut);
    std::string const error =
        ThrownMessage([&] { DecodeAll(src.stream, static_cast<int>(values.size()), false); });
    if (cut == full)
      EXPECT_EQ(error, "");
    else
      EXPECT_EQ(error, "BitStreamX: BitStream: Unexpected End of File");
  }
}

TEST(HuffmanErrors, RandomStreamsNeverCrash) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 300; ++trial) {
    std::string bits;
    int const n = 10 + static_cast<int>(rng() % 400);
    // Zeros are twice as likely as ones. A 0 marks a leaf, so many of the random trees close
    // before the bits run out and the value decoder gets its turn as well.
    for (int i = 0; i < n; ++i) bits += rng() % 3 ? '0' : '1';
    // Without the present bit the header would be read as an empty block and the trial would end
    // at the first ReadNext.
    bits[0] = '1';
    BitSource src(bits);
    HistogramDecoder dec(trial & 1);
    // Only BitStreamX counts as a proper refusal. Any other exception escapes and fails the test.
    try {
      dec.ReadHeader(src.stream);
      for (int i = 0; i < 100; ++i) dec.ReadNext();
    } catch (BitStreamX const&) {
    }
  }
}

TEST(HuffmanErrors, AllocationFailureLeavesCodersUsable) {
  std::vector<int> const first = {1, 1, 2, 40, -3};
  std::vector<int> const second = {7, 8, 9, 10, 1000, -100000, 7};
  HistogramEncoder enc(3);
  TAry<int> a = Ary(first);
  enc.Encode(a);
  TAry<int> b = Ary(second);
  // Fails the first allocation of Encode, then the second, and so on, until a pass succeeds. After
  // each failure the encoder must still hold the count and the tree of the first input, so Encode
  // may replace them only once the new ones are complete.
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    memtest::FailNthAllocation(n);
    try {
      enc.Encode(b);
    } catch (MemErrorX const&) {
      // The checks below allocate too, so the injection has to be switched off first.
      memtest::ClearAllocationFailures();
      EXPECT_EQ(enc.count, static_cast<int>(first.size()));
      BitStream s;
      enc.WriteHeader(s);
      for (int v : first) enc.WriteNext(s, v);
      s.Reset(ReadMode);
      EXPECT_EQ(DecodeAll(s, static_cast<int>(first.size()), false), first);
      continue;
    }
    EXPECT_GT(n, 2);  // the operation did allocate, and failed at each step
    break;
  }

  BitStream s;
  EncodeAll(second, 3, false, s);
  std::string const bits = StreamBits(s);
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    // The source is built before the failure is armed, so that the counted allocations are those
    // of ReadHeader.
    BitSource src(bits);
    HistogramDecoder dec;
    memtest::FailNthAllocation(n);
    try {
      dec.ReadHeader(src.stream);
    } catch (MemErrorX const&) {
      memtest::ClearAllocationFailures();
      EXPECT_EQ(dec.root, nullptr);
      BitSource again(bits);
      EXPECT_EQ(DecodeAll(again.stream, static_cast<int>(second.size()), false), second);
      continue;
    }
    // ReadHeader got through with fewer than n allocations, so the failure may still be pending
    // and could hit the checks that follow.
    memtest::ClearAllocationFailures();
    for (int v : second) EXPECT_EQ(dec.ReadNext(), v);
    EXPECT_GT(n, 2);
    break;
  }
}

}  // namespace
}  // namespace orv
