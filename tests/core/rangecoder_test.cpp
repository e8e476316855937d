// Range coder for integer sets: hand-built golden streams, a recursive reference of the tree
// construction, round trips over value sets, hostile headers and truncation.
#include <orv/core/rangecoder.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include "support/bit_strings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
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

// The 5-bit significant-bits form of v in stream order.
std::string Sig(unsigned v) {
  int s = v == 0 ? 0 : 32 - __builtin_clz(v);
  std::string out = Field(static_cast<unsigned>(s), 5);
  if (s > 1) out += Field(v, s - 1);
  return out;
}

struct Coded {
  int encodeBits = 0;
  std::string fields;  // sign, magnitude, count
  std::string tree;
  std::vector<std::string> values;
};

Coded EncodeAll(std::vector<int> const& values) {
  RangeCoder coder;
  TAry<int> a = Ary(values);
  Coded c;
  c.encodeBits = coder.Encode(a);
  BitStream s;
  coder.WriteHeader(s);
  std::string header = StreamBits(s);
  int const fieldBits =
      1 + static_cast<int>(Sig(static_cast<unsigned>(std::abs(int64_t{coder.min}))).size()) +
      static_cast<int>(Sig(static_cast<unsigned>(coder.limit - coder.min)).size());
  c.fields = header.substr(0, static_cast<size_t>(fieldBits));
  c.tree = header.substr(static_cast<size_t>(fieldBits));
  for (int v : values) {
    int const at = s.bits.pos;
    coder.WriteNext(s, v);
    c.values.push_back(StreamBits(s, at));
  }
  return c;
}

std::string Joined(Coded const& c) {
  std::string all = c.fields + c.tree;
  for (std::string const& v : c.values) all += v;
  return all;
}

std::vector<int> DecodeAll(BitStream& s, int n) {
  RangeDecoder dec;
  dec.ReadHeader(s);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(dec.ReadNext(s));
  return out;
}

// ---- Golden streams

TEST(RangeGolden, Table) {
  struct Case {
    char const* name;
    std::vector<int> values;
    int bits;
    std::string fields, tree;
    std::vector<std::string> codes;
  };
  std::vector<Case> const cases = {
      {"empty", {}, 0, "0" + Sig(0) + Sig(1), "", {}},
      {"one value", {5}, 0, "0" + Sig(5) + Sig(1), "", {""}},
      // plain 10 bits against 12 for the split: no node.
      {"no split", {3, 4, 10}, 10, "0" + Sig(3) + Sig(8), "0", {"000", "001", "111"}},
      // a = 100, b = 2: b in [0, 102) is 0000011, a in [2, 102) is 1111110.
      {"one hole",
       {0, 1, 100, 101},
       23,
       "0" + Sig(0) + Sig(102),
       Bits("1 0000011 1111110"),
       {"00", "01", "10", "11"}},
      // the split looks right first from the middle: between the last 2 and the 9.
      {"multiset",
       {2, 2, 2, 9},
       11,
       "0" + Sig(2) + Sig(8),
       Bits("1 001 111"),
       {"0", "0", "0", "1"}},
      // midpoints floor for negative bounds: (-5 + -2) >> 1 = -4.
      {"negative", {-5, -3}, 4, "1" + Sig(5) + Sig(3), "0", {"0", "11"}},
      {"range 2", {7, 8, 8}, 3, "0" + Sig(7) + Sig(2), "", {"0", "1", "1"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Coded got = EncodeAll(c.values);
    EXPECT_EQ(got.encodeBits, c.bits);
    EXPECT_EQ(got.fields, c.fields);
    EXPECT_EQ(got.tree, c.tree);
    EXPECT_EQ(got.values, c.codes);

    BitSource src(Joined(got));
    EXPECT_EQ(DecodeAll(src.stream, static_cast<int>(c.values.size())), c.values);
    EXPECT_EQ(src.stream.bits.pos, src.nbits);
  }
}

TEST(RangeGolden, EncodeStateAndStreamSize) {
  RangeCoder coder;
  TAry<int> one = Ary({5});
  EXPECT_EQ(coder.Encode(one), 0);
  EXPECT_EQ(coder.min, 5);
  EXPECT_EQ(coder.limit, 6);
  EXPECT_EQ(coder.root, nullptr);
  TAry<int> none;
  EXPECT_EQ(coder.Encode(none), 0);
  EXPECT_EQ(coder.min, 0);
  EXPECT_EQ(coder.limit, 1);

  RangeCoderStream rs;
  for (int v : {0, 1, 100, 101, 100}) rs.values.Add(v);
  BitStream s;
  s.PutBits(3, 2);
  rs.WriteHeader(s);
  for (int v : rs.values) rs.WriteNext(s, v);
  EXPECT_EQ(rs.counter, 0);
  // fields 1 + 5 + 11 bits, tree 15 bits, values 2 bits each.
  EXPECT_EQ(rs.expectedSize, 17 + 15 + 10);
  EXPECT_EQ(rs.expectedSize, s.bits.pos - 2);
}

// ---- The tree construction against a recursive reading of its rules.

struct RefTree {
  int64_t bits;
  std::string tree;  // the node's bits, for ranges of 3 or more
};

int64_t RefBisect(int64_t v, int64_t lo, int64_t hi, std::string* out) {
  int64_t n = 0;
  while (hi > lo + 1) {
    int64_t mid = lo + hi;
    mid = mid >= 0 ? mid / 2 : -((-mid + 1) / 2);  // floor
    bool up = v >= mid;
    if (out) *out += up ? '1' : '0';
    (up ? lo : hi) = mid;
    ++n;
  }
  return n;
}

RefTree RefBuild(std::vector<int> const& v, size_t begin, size_t end) {
  size_t const n = end - begin;
  int64_t const lo = v[begin], hi = int64_t{v[end - 1]} + 1;
  if (hi - lo == 1) return {0, ""};
  if (hi - lo == 2) return {static_cast<int64_t>(n), ""};
  int64_t plain = 1;
  for (size_t i = begin; i < end; ++i) plain += RefBisect(v[i], lo, hi, nullptr);
  size_t const m1 = (n + 1) / 2, m2 = n / 2;
  int const A = v[begin + m1 - 1], B = v[begin + m2];
  size_t i = m1, j = m2, k = 0;
  for (;;) {
    if (v[begin + i] != A) {
      k = i;
      break;
    }
    if (i < n - 1) ++i;
    if (v[begin + j - 1] != B) {
      k = j;
      break;
    }
    if (j > 1) --j;
  }
  int64_t const a = v[begin + k], b = int64_t{v[begin + k - 1]} + 1;
  RefTree left = RefBuild(v, begin, begin + k);
  RefTree right = RefBuild(v, begin + k, end);
  std::string node = "1";
  int64_t split = 1 + static_cast<int64_t>(n) + RefBisect(b, lo, hi, &node) +
                  RefBisect(a, b, hi, &node) + left.bits + right.bits;
  if (b - lo >= 3) node += left.tree.empty() ? "0" : left.tree;
  if (hi - a >= 3) node += right.tree.empty() ? "0" : right.tree;
  if (plain > split) return {split, node};
  return {plain, ""};
}

std::vector<int> Clustered(std::mt19937& rng, int n, int clusters, int spread, int64_t base) {
  std::vector<int> v;
  std::vector<int64_t> centres;
  for (int c = 0; c < clusters; ++c)
    centres.push_back(base + static_cast<int64_t>(rng() % 100000000u));
  for (int i = 0; i < n; ++i) {
    int64_t x = centres[rng() % centres.size()] +
                static_cast<int64_t>(rng() % static_cast<unsigned>(spread));
    v.push_back(static_cast<int>(std::clamp<int64_t>(x, INT_MIN + 1, INT_MAX)));
  }
  return v;
}

struct ValueSet {
  std::string name;
  std::vector<int> values;
};

std::vector<ValueSet> ValueSets() {
  std::mt19937 rng(42);
  std::vector<ValueSet> sets;
  sets.push_back({"single", {-17}});
  sets.push_back({"duplicates", std::vector<int>(50, 3)});
  sets.push_back({"pair far apart", {-1000000, 1000000}});
  sets.push_back({"clustered", Clustered(rng, 2000, 5, 50, 0)});
  sets.push_back({"clustered negative", Clustered(rng, 2000, 8, 300, -200000000)});
  sets.push_back({"near +2^30", Clustered(rng, 500, 3, 1000, (int64_t{1} << 30) - 50000000)});
  sets.push_back({"near -2^30", Clustered(rng, 500, 3, 1000, -(int64_t{1} << 30) - 50000000)});
  std::vector<int> uniform;
  for (int i = 0; i < 3000; ++i) uniform.push_back(static_cast<int>(rng() % 5000));
  sets.push_back({"uniform with duplicates", uniform});
  std::vector<int> big;
  for (int i = 0; i < 100000; ++i)
    big.push_back(static_cast<int>(rng() % 40) * 1000 + static_cast<int>(rng() % 10));
  sets.push_back({"100000 values", big});
  sets.push_back({"top of int", {1, INT_MAX, INT_MAX - 1, 5}});
  sets.push_back({"bottom of int", {-INT_MAX, -INT_MAX + 2, -1}});
  sets.push_back({"widest span", {-(INT_MAX / 2), INT_MAX / 2, 0}});
  return sets;
}

TEST(RangeProperty, ExactSizeReferenceAndRoundTrip) {
  for (ValueSet const& set : ValueSets()) {
    SCOPED_TRACE(set.name);
    Coded c = EncodeAll(set.values);
    int64_t valueBits = 0;
    for (std::string const& v : c.values) valueBits += static_cast<int64_t>(v.size());
    EXPECT_EQ(c.encodeBits, static_cast<int64_t>(c.tree.size()) + valueBits);

    std::vector<int> sorted = set.values;
    std::sort(sorted.begin(), sorted.end());
    RefTree ref = RefBuild(sorted, 0, sorted.size());
    EXPECT_EQ(c.encodeBits, ref.bits);
    int64_t const span = int64_t{sorted.back()} + 1 - sorted.front();
    if (span >= 3) {
      EXPECT_EQ(c.tree, ref.tree.empty() ? "0" : ref.tree);
    }

    std::string const all = Joined(c);
    BitSource src(all);
    EXPECT_EQ(DecodeAll(src.stream, static_cast<int>(set.values.size())), set.values);
    EXPECT_EQ(src.stream.bits.pos, src.nbits);

    RangeCoderStream rs;
    for (int v : set.values) rs.values.Add(v);
    BitStream s;
    rs.WriteHeader(s);
    for (int v : rs.values) rs.WriteNext(s, v);
    EXPECT_EQ(rs.expectedSize, s.bits.pos);
  }
}

TEST(RangeProperty, ValuesBetweenHolesAlsoCode) {
  // One hole [11, 1000); 5 is no given value but lies in no hole: it codes, and decodes as
  // itself.
  RangeCoder coder;
  TAry<int> a = Ary({0, 10, 1000, 1001});
  coder.Encode(a);
  ASSERT_NE(coder.root, nullptr);
  EXPECT_EQ(coder.root->b, 11);
  EXPECT_EQ(coder.root->a, 1000);
  BitStream s;
  coder.WriteHeader(s);
  for (int v : {5, 1000, 0}) coder.WriteNext(s, v);
  s.Reset(ReadMode);
  EXPECT_EQ(DecodeAll(s, 3), (std::vector<int>{5, 1000, 0}));
}

// The coder keeps a code per value for narrow ranges, and the decoder a table of the first bits
// after its first values; both must give exactly the bits and values of the one-decision-at-a-time
// walk, also on streams that are not what an encoder wrote.
using Node = RangeCommon::RangeNode;

// The decisions one at a time: down the tree while the range holds 2 values or more, then by
// bisection; decide(threshold) gives each one (true: the value is at least threshold).
template <class Decide>
int64_t Walk(Node const* node, int64_t lo, int64_t hi, Decide decide) {
  for (; node && hi - lo >= 2;) {
    if (decide(node->a)) {
      lo = node->a;
      node = node->right;
    } else {
      hi = node->b;
      node = node->left;
    }
  }
  while (hi > lo + 1) {
    int64_t const mid = (lo + hi) >> 1;
    (decide(mid) ? lo : hi) = mid;
  }
  return lo;
}

std::string WalkCode(Node const* node, int64_t lo, int64_t hi, int v) {
  std::string bits;
  Walk(node, lo, hi, [&](int64_t threshold) {
    bits += v >= threshold ? '1' : '0';
    return v >= threshold;
  });
  return bits;
}

int WalkRead(Node const* node, int64_t lo, int64_t hi, BitStream& s) {
  return static_cast<int>(Walk(node, lo, hi, [&s](int64_t) {
    s.NeedBits(1);
    return s.GetBits(1) != 0;
  }));
}

TEST(RangeProperty, TablesGiveTheCodesOfTheDecisionWalk) {
  std::mt19937 rng(77);
  std::vector<ValueSet> sets;
  std::vector<int> bytes(20000);
  std::geometric_distribution<int> geo(0.05);
  for (int& b : bytes) b = std::min(geo(rng), 255);
  sets.push_back({"bytes", bytes});
  sets.push_back({"clustered, codes past the table", Clustered(rng, 20000, 5, 3000, -40000)});
  std::vector<int> wide(3000);
  for (int& v : wide) v = static_cast<int>(rng() % 2000000) - 1000000;
  sets.push_back({"wider than the values", wide});
  sets.push_back({"one value", std::vector<int>(1000, 42)});
  for (ValueSet const& set : sets) {
    SCOPED_TRACE(set.name);
    RangeCoder coder;
    TAry<int> a = Ary(set.values);
    coder.Encode(a);
    BitStream s;
    coder.WriteHeader(s);
    int const header = s.bits.pos;
    // Every value of the range, holes included.
    for (int64_t v = coder.min; v < coder.limit; v += 1 + (coder.limit - coder.min) / 5000) {
      int const at = s.bits.pos;
      std::string const error = ThrownMessage([&] { coder.WriteNext(s, static_cast<int>(v)); });
      std::string const want = WalkCode(coder.root, coder.min, coder.limit, static_cast<int>(v));
      bool inHole = false;
      int64_t lo = coder.min, hi = coder.limit;
      for (Node const* n = coder.root; n && hi - lo >= 2;) {
        if (v < n->a && v >= n->b) inHole = true;
        if (v < n->a) {
          hi = n->b;
          n = n->left;
        } else {
          lo = n->a;
          n = n->right;
        }
      }
      EXPECT_EQ(error, inHole ? "RangeCoder: value not encoded" : "") << v;
      if (!inHole) {
        ASSERT_EQ(StreamBits(s, at), want) << v;
      }
    }
    s.bits.pos = header;
    for (int v : set.values) coder.WriteNext(s, v);
    // The stream, then random bits: the decoder (its table built after its first values) and
    // the walk read the same values and stop at the same place.
    for (int i = 0; i < 4000; ++i) s.PutBits(rng() & 1, 1);
    std::string const all = StreamBits(s);
    for (size_t cut : {all.size(), all.size() - 1500}) {
      BitSource fast(all.substr(0, cut)), walk(all.substr(0, cut));
      RangeDecoder dec, ref;
      dec.ReadHeader(fast.stream);
      ref.ReadHeader(walk.stream);
      int const n = static_cast<int>(set.values.size()) + 2000;
      for (int i = 0; i < n; ++i) {
        int got = 0, want = 0;
        std::string const e1 = ThrownMessage([&] { got = dec.ReadNext(fast.stream); });
        std::string const e2 =
            ThrownMessage([&] { want = WalkRead(ref.root, ref.min, ref.limit, walk.stream); });
        ASSERT_EQ(e1, e2) << i;
        ASSERT_EQ(fast.stream.bits.pos, walk.stream.bits.pos) << i;
        if (!e1.empty()) break;
        ASSERT_EQ(got, want) << i;
        if (i < static_cast<int>(set.values.size())) {
          ASSERT_EQ(got, set.values[static_cast<size_t>(i)]);
        }
      }
    }
  }
}

// Values decoded ahead must never outlive what they were decoded from: moving the cursor back
// or forward, rewriting the bytes at the cursor or ahead of it, each read still gives what the
// walk reads from the stream as it now stands.
TEST(RangeProperty, DecodingFollowsTheStreamAsItStands) {
  std::mt19937 rng(91);
  std::vector<int> values(6000);
  std::geometric_distribution<int> geo(0.2);
  for (int& v : values) v = std::min(geo(rng), 200);
  RangeCoder coder;
  TAry<int> a = Ary(values);
  coder.Encode(a);
  BitStream w;
  coder.WriteHeader(w);
  for (int v : values) coder.WriteNext(w, v);
  for (int i = 0; i < 256; ++i) w.PutBits(rng() & 1, 1);
  BitSource src(StreamBits(w));
  BitStream& s = src.stream;
  RangeDecoder dec, ref;
  dec.ReadHeader(s);
  int const header = s.bits.pos;
  s.bits.pos = 0;
  ref.ReadHeader(s);
  int const bytes = s.bits.size >> 3;
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    switch (rng() % 8) {
      case 0:  // back or forward a little
        s.bits.pos = std::max(
            header, std::min(s.bits.pos + static_cast<int>(rng() % 41) - 20, s.bits.size - 64));
        break;
      case 1: {  // a byte at or just after the cursor changes
        int const at = std::min(bytes - 1, (s.bits.pos >> 3) + static_cast<int>(rng() % 9));
        s.bits.data[at] = static_cast<unsigned char>(rng());
        break;
      }
      default:
        break;
    }
    if (s.bits.pos > s.bits.size - 64) s.bits.pos = header;
    int const at = s.bits.pos;
    int const want = WalkRead(ref.root, ref.min, ref.limit, s);
    int const end = s.bits.pos;
    s.bits.pos = at;
    ASSERT_EQ(dec.ReadNext(s), want);
    ASSERT_EQ(s.bits.pos, end);
  }
}

// ---- Errors and hostile input.

TEST(RangeErrors, CallerErrors) {
  RangeCoder coder;
  TAry<int> a = Ary({0, 1, 100, 101});
  coder.Encode(a);
  BitStream s;
  coder.WriteHeader(s);
  int const pos = s.bits.pos;
  for (int v : {50, 2, 99, -1, 102, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ThrownMessage([&] { coder.WriteNext(s, v); }), "RangeCoder: value not encoded");
  }
  EXPECT_EQ(s.bits.pos, pos);

  for (std::vector<int> const& wide :
       {std::vector<int>{INT_MIN, 0}, std::vector<int>{INT_MIN}, std::vector<int>{-2, INT_MAX},
        std::vector<int>{0, INT_MAX}}) {
    TAry<int> w = Ary(wide);
    EXPECT_EQ(ThrownMessage([&] { coder.Encode(w); }), "RangeCoder: value range too wide");
  }
  EXPECT_EQ(coder.min, 0);  // the earlier state is kept
  EXPECT_EQ(coder.limit, 102);
  ASSERT_NE(coder.root, nullptr);
  EXPECT_EQ(coder.root->a, 100);
}

TEST(RangeErrors, HostileHeaders) {
  struct Case {
    char const* name;
    std::string bits;
    char const* error;
  };
  std::vector<Case> const cases = {
      {"count 0", "0" + Sig(0) + Sig(0), "Invalid range data"},
      {"negative count form", "1" + Sig(3) + Sig(0), "Invalid range data"},
      {"limit beyond int", "0" + Sig(INT_MAX) + Sig(2), "Invalid range data"},
      // a node whose b equals lo: its right child would repeat its range
      {"hole at the start", "0" + Sig(0) + Sig(1000) + "1" + std::string(10, '0'),
       "Invalid range data"},
      {"all ones", "0" + Sig(0) + Sig(1u << 30) + std::string(5000, '1'),
       "BitStreamX: BitStream: Unexpected End of File"},
      {"truncated count", "0" + Sig(0) + "1", "BitStreamX: BitStream: Unexpected End of File"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    BitSource src(c.bits);
    RangeDecoder dec;
    EXPECT_EQ(ThrownMessage([&] { dec.ReadHeader(src.stream); }), c.error);
    EXPECT_EQ(dec.root, nullptr);
  }
}

TEST(RangeErrors, DeepTreeIsReadWithoutRecursion) {
  // A chain of 200000 nodes over [0, 2^20): each has b = lo + 1 and a = b, so its left child is
  // one value and its right child [lo + 1, hi) holds the next node; a 0 bit ends the chain.
  int64_t const hi = int64_t{1} << 20;
  BitStream s;
  s.PutBits(0, 1);
  s.PutSig32(0);
  s.PutSig32(static_cast<int>(hi));
  int const depth = 200000;
  for (int64_t lo = 0; lo < depth; ++lo) {
    s.PutBits(1, 1);
    for (int64_t l = lo, h = hi; h > l + 1;) {  // b = lo + 1 in [lo, hi)
      int64_t mid = (l + h) >> 1;
      bool up = lo + 1 >= mid;
      s.PutBits(up, 1);
      (up ? l : h) = mid;
    }
    for (int64_t l = lo + 1, h = hi; h > l + 1;) {  // a = lo + 1 in [lo + 1, hi)
      int64_t mid = (l + h) >> 1;
      s.PutBits(0, 1);
      h = mid;
    }
  }
  s.PutBits(0, 1);
  // A value at the end of the chain: 200000 one bits, then its bisection in [200000, 2^20).
  for (int i = 0; i < depth; ++i) s.PutBits(1, 1);
  for (int64_t l = depth, h = hi; h > l + 1;) {
    int64_t mid = (l + h) >> 1;
    bool up = 777777 >= mid;
    s.PutBits(up, 1);
    (up ? l : h) = mid;
  }
  s.Reset(ReadMode);
  RangeDecoder dec;
  dec.ReadHeader(s);
  ASSERT_NE(dec.root, nullptr);
  EXPECT_EQ(dec.ReadNext(s), 777777);
}

TEST(RangeErrors, TruncationAtEveryLength) {
  std::mt19937 rng(9);
  std::vector<int> values = Clustered(rng, 60, 3, 20, -500);
  values.push_back(-123456);
  Coded c = EncodeAll(values);
  std::string const all = Joined(c);
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    SCOPED_TRACE(cut);
    BitSource src(all.substr(0, cut));
    std::string const error =
        ThrownMessage([&] { DecodeAll(src.stream, static_cast<int>(values.size())); });
    EXPECT_EQ(error, cut == all.size() ? "" : "BitStreamX: BitStream: Unexpected End of File");
  }
}

TEST(RangeErrors, RandomStreamsNeverCrash) {
  std::mt19937 rng(123);
  for (int trial = 0; trial < 300; ++trial) {
    std::string bits = "0" + Sig(rng() % 1000) + Sig(1 + rng() % 100000);
    for (int i = 0; i < 500; ++i) bits += rng() % 3 ? '1' : '0';
    BitSource src(bits);
    RangeDecoder dec;
    try {
      dec.ReadHeader(src.stream);
      for (int i = 0; i < 50; ++i) {
        int v = dec.ReadNext(src.stream);
        ASSERT_GE(v, dec.min);
        ASSERT_LT(v, dec.limit);
      }
    } catch (ErrorX const&) {
    }
  }
}

TEST(RangeErrors, AllocationFailureKeepsTheEarlierState) {
  std::mt19937 rng(4);
  std::vector<int> const first = {0, 1, 100, 101};
  std::vector<int> const second = Clustered(rng, 3000, 6, 40, 0);
  RangeCoder coder;
  TAry<int> a = Ary(first);
  coder.Encode(a);
  TAry<int> b = Ary(second);
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    memtest::FailNthAllocation(n);
    try {
      coder.Encode(b);
    } catch (MemErrorX const&) {
      memtest::ClearAllocationFailures();
      EXPECT_EQ(coder.min, 0);
      EXPECT_EQ(coder.limit, 102);
      BitStream s;
      coder.WriteHeader(s);
      for (int v : first) coder.WriteNext(s, v);
      s.Reset(ReadMode);
      EXPECT_EQ(DecodeAll(s, 4), first);
      continue;
    }
    EXPECT_GT(n, 2);  // the operation did allocate, and failed at each step
    break;
  }

  std::string const bits = Joined(EncodeAll(second));
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    BitSource src(bits);
    RangeDecoder dec;
    memtest::FailNthAllocation(n);
    try {
      dec.ReadHeader(src.stream);
    } catch (MemErrorX const&) {
      memtest::ClearAllocationFailures();
      EXPECT_EQ(dec.root, nullptr);
      continue;
    }
    memtest::ClearAllocationFailures();
    for (int v : second) ASSERT_EQ(dec.ReadNext(src.stream), v);
    EXPECT_GT(n, 2);
    break;
  }
}

}  // namespace
}  // namespace orv
