// Range coder for integer sets: a greedy tree of holes over the sorted values, then bisection
// codes. Trees are built, written, read and freed with explicit stacks, so neither a degenerate
// value set nor a hostile stream can exhaust the call stack.
#include <orv/core/rangecoder.h>

#include <orv/core/errorx.h>
#include <orv/core/sort.h>

#include "bitbuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace orv {

namespace {

using RangeNode = RangeCommon::RangeNode;

constexpr int kPoolChunk = 256;
constexpr int64_t kMaxSpan = INT_MAX;  // the largest |min| and count PutSig32 can carry
// Values are counted into a table (instead of sorted) when their span is at most this much
// larger than their number.
constexpr int64_t kCountingSlack = 1024;
// The encoder keeps a code per value of ranges up to this span (and no wider than the values
// encoded).
constexpr int64_t kMaxCodeTable = 1 << 16;
constexpr int kInvalidCode = 63;
// The decoder builds its table after this many values.
constexpr int kTableAfter = 256;

// The bisection code of v in [lo, hi): bit i of the result is the i-th decision. Sets n to its
// length (at most 33 for a 64-bit range).
uint64_t BisectionCode(int64_t v, int64_t lo, int64_t hi, int& n) {
  uint64_t code = 0;
  n = 0;
  while (hi > lo + 1) {
    int64_t const mid = (lo + hi) >> 1;  // floor, also for negative bounds
    if (v >= mid) {
      code |= uint64_t{1} << n;
      lo = mid;
    } else {
      hi = mid;
    }
    ++n;
  }
  return code;
}

void PutBisection(BitStream& s, int64_t v, int64_t lo, int64_t hi) {
  int n;
  uint64_t const code = BisectionCode(v, lo, hi, n);
  if (n > 32) {
    s.PutBits(static_cast<uint32_t>(code), 32);
    s.PutBits(static_cast<uint32_t>(code >> 32), n - 32);
  } else {
    s.PutBits(static_cast<uint32_t>(code), n);
  }
}

unsigned GetBit(BitStream& s) {
  s.NeedBits(1);
  return s.GetBits(1);
}

int64_t GetBisection(BitStream& s, int64_t lo, int64_t hi) {
  while (hi > lo + 1) {
    int64_t const mid = (lo + hi) >> 1;
    if (GetBit(s))
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// The sorted values as runs of equal values: run r holds value[r] at the positions
// start[r] .. start[r + 1] - 1 (start has one entry more than value).
struct Runs {
  TAry<int> value;
  TAry<int> start;

  // The run holding position p, among the runs [rb, re).
  int RunAt(int rb, int re, int p) const {
    int const* s = start.data;
    return static_cast<int>(std::upper_bound(s + rb, s + re, p) - s) - 1;
  }
};

// Counts the values into runs: a table of counts when the span is small next to their number,
// else a sorted copy.
void MakeRuns(TAry<int> const& values, int64_t lo, int64_t hi, Runs& runs) {
  int const count = values.count;
  if (hi - lo <= 2 * int64_t{count} + kCountingSlack) {
    TAry<int> counts(static_cast<int>(hi - lo), true, 0);
    for (int v : values) ++counts.data[v - lo];
    int distinct = 0;
    for (int c : counts) distinct += c != 0;
    runs.value.AbsReserve(distinct);
    runs.start.AbsReserve(distinct + 1);
    int at = 0;
    for (int i = 0; i < counts.count; ++i) {
      if (counts.data[i] == 0) continue;
      runs.value.qAdd(static_cast<int>(lo + i));
      runs.start.qAdd(at);
      at += counts.data[i];
    }
    runs.start.qAdd(at);
    return;
  }
  TAry<int> sorted(values.data, count, true);
  QuickSort(sorted);
  for (int i = 0; i < count; ++i) {
    if (i > 0 && sorted.data[i] == sorted.data[i - 1]) continue;
    runs.value.Add(sorted.data[i]);
    runs.start.Add(i);
  }
  runs.start.Add(count);
}

// The split of the part made of the runs [rb, re) (at least two, n positions): the position
// nearest the middle where the value changes, looking right first. Searching outwards from the
// middle, the value first changes to the right at the end of the run holding position
// m1 - 1, after (that end - m1) steps, and to the left at the start of the run holding m2,
// after (m2 - that start) steps; at equal steps the right one is found first. Returns the run
// that starts at the split.
int SplitRun(Runs const& runs, int rb, int re) {
  int const first = runs.start.data[rb];
  int const n = runs.start.data[re] - first;
  int const m1 = (n + 1) / 2;
  int const m2 = n / 2;
  int const ra = runs.RunAt(rb, re, first + m1 - 1);
  int const rbRun = runs.RunAt(rb, re, first + m2);
  int64_t const endA = runs.start.data[ra + 1] - first;
  int64_t const startB = runs.start.data[rbRun] - first;
  int64_t const right = endA < n ? endA - m1 : INT64_MAX;
  int64_t const left = startB >= 1 ? m2 - startB : INT64_MAX;
  return right <= left ? ra + 1 : rbRun;
}

// The code of every value of [lo0, hi0) as WriteNext writes it, for a table: the path bits down
// the tree, then the bisection code, the first bit at bit 6 and the length in bits 0-5. Values
// inside a hole get kInvalidCode. A code longer than 57 bits leaves no table.
void MakeCodes(RangeNode const* root, int lo0, int64_t hi0, TAry<uint64_t>& codes) {
  codes.SetSize(static_cast<int>(hi0 - lo0));
  codes.Fill(kInvalidCode);
  struct Item {
    RangeNode const* node;  // null once the path has ended
    int64_t lo, hi;
    uint64_t code;
    int length;
  };
  TAry<Item> stack;
  stack.Add({root, lo0, hi0, 0, 0});
  while (stack.count > 0) {
    Item const it = stack.data[--stack.count];
    if (it.length > 57) {
      codes.Flush();
      return;
    }
    uint64_t const one = uint64_t{1} << it.length;
    if (it.node && it.hi - it.lo >= 2) {
      stack.Add({it.node->right, it.node->a, it.hi, it.code | one, it.length + 1});
      stack.Add({it.node->left, it.lo, it.node->b, it.code, it.length + 1});
    } else if (it.hi - it.lo <= 1) {
      codes.data[it.lo - lo0] = (it.code << 6) | static_cast<uint64_t>(it.length);
    } else {
      int64_t const mid = (it.lo + it.hi) >> 1;
      stack.Add({nullptr, mid, it.hi, it.code | one, it.length + 1});
      stack.Add({nullptr, it.lo, mid, it.code, it.length + 1});
    }
  }
}

}  // namespace

// ---- RangeCommon

RangeCommon::RangeCommon() : pool(static_cast<int>(sizeof(RangeNode)), kPoolChunk) {}

int RangeCommon::GetBitsPerIndex(int64_t v, int64_t lo, int64_t hi) {
  int n;
  BisectionCode(v, lo, hi, n);
  return n;
}

RangeNode* RangeCommon::NewNode(int a, int b) {
  RangeNode* node = static_cast<RangeNode*>(pool.New());
  node->a = a;
  node->b = b;
  node->left = nullptr;
  node->right = nullptr;
  return node;
}

// Right rotations turn the tree into a chain along right links; each node leaves as it is
// reached. No allocation, no recursion.
void RangeCommon::FreeTree(RangeNode* cur) {
  while (cur) {
    if (cur->left) {
      RangeNode* l = cur->left;
      cur->left = l->right;
      l->right = cur;
      cur = l;
    } else {
      RangeNode* r = cur->right;
      pool.Delete(cur);
      cur = r;
    }
  }
}

// ---- RangeCoder

RangeCoder::RangeCoder() : min(0), limit(1), root(nullptr) {}

RangeCoder::~RangeCoder() = default;  // the pool frees the nodes

int RangeCoder::Encode(TAry<int>& values) {
  if (values.count == 0) {
    FreeTree(root);
    root = nullptr;
    min = 0;
    limit = 1;
    m_codes.Flush();
    return 0;
  }
  int smallest = values.data[0];
  int largest = values.data[0];
  for (int v : values) {
    smallest = v < smallest ? v : smallest;
    largest = v > largest ? v : largest;
  }
  int64_t const lo0 = smallest;
  int64_t const hi0 = int64_t{largest} + 1;
  if (-lo0 > kMaxSpan || hi0 - lo0 > kMaxSpan) throw ErrorX("RangeCoder: value range too wide");
  Runs runs;
  MakeRuns(values, lo0, hi0, runs);
  int const* rv = runs.value.data;
  int const* rs = runs.start.data;

  // Post-order construction with an explicit stack. Each frame is a part of the sorted values,
  // the runs [rb, re); a finished part hands (bits, node) to its parent through result*. Each
  // run costs its number of values times one value's bits.
  struct Frame {
    int rb, re, k;
    int a, b;
    int state;  // 0: new, 1: left part done, 2: right part done
    int64_t plain, base, leftBits;
    RangeNode* leftNode;
  };
  TAry<Frame> stack;
  int64_t resultBits = 0;
  RangeNode* resultNode = nullptr;
  try {
    Frame first{};
    first.rb = 0;
    first.re = runs.value.count;
    stack.Add(first);
    while (stack.count > 0) {
      Frame& f = stack.data[stack.count - 1];
      if (f.state == 0) {
        int64_t const n = rs[f.re] - rs[f.rb];
        int64_t const lo = rv[f.rb];
        int64_t const hi = int64_t{rv[f.re - 1]} + 1;
        if (hi - lo <= 2) {
          resultBits = hi - lo == 1 ? 0 : n;
          resultNode = nullptr;
          --stack.count;
          continue;
        }
        int64_t plain = 1;
        for (int r = f.rb; r < f.re; ++r)
          plain += int64_t{rs[r + 1] - rs[r]} * GetBitsPerIndex(rv[r], lo, hi);
        f.k = SplitRun(runs, f.rb, f.re);
        f.a = rv[f.k];
        f.b = rv[f.k - 1] + 1;
        f.plain = plain;
        f.base = 1 + n + GetBitsPerIndex(f.b, lo, hi) + GetBitsPerIndex(f.a, f.b, hi);
        f.state = 1;
        Frame left{};
        left.rb = f.rb;
        left.re = f.k;
        stack.Add(left);  // f is not used after this
      } else if (f.state == 1) {
        f.leftBits = resultBits;
        f.leftNode = resultNode;
        resultNode = nullptr;
        f.state = 2;
        Frame right{};
        right.rb = f.k;
        right.re = f.re;
        stack.Add(right);
      } else {
        int64_t const split = f.base + f.leftBits + resultBits;
        if (f.plain > split) {
          RangeNode* node = NewNode(f.a, f.b);
          node->left = f.leftNode;
          node->right = resultNode;
          f.leftNode = nullptr;
          resultNode = node;
          resultBits = split;
        } else {
          FreeTree(f.leftNode);
          FreeTree(resultNode);
          f.leftNode = nullptr;
          resultNode = nullptr;
          resultBits = f.plain;
        }
        --stack.count;
      }
    }
    if (resultBits > INT_MAX) throw ErrorX("RangeCoder: too many bits");
  } catch (...) {
    FreeTree(resultNode);
    for (Frame const& f : stack)
      if (f.state == 2) FreeTree(f.leftNode);
    throw;
  }
  TAry<uint64_t> codes;
  try {
    if (hi0 - lo0 <= kMaxCodeTable && hi0 - lo0 <= values.count)
      MakeCodes(resultNode, static_cast<int>(lo0), hi0, codes);
  } catch (...) {
    FreeTree(resultNode);
    throw;
  }
  FreeTree(root);
  root = resultNode;
  min = static_cast<int>(lo0);
  limit = hi0;
  m_codes.Swap(codes);
  return static_cast<int>(resultBits);
}

void RangeCoder::WriteHeader(BitStream& s) {
  s.PutBits(min < 0 ? 1u : 0u, 1);
  s.PutSig32(static_cast<int>(min < 0 ? -int64_t{min} : int64_t{min}));
  s.PutSig32(static_cast<int>(limit - min));
  WriteNode(s, root, min, limit);
}

void RangeCoder::WriteNode(BitStream& s, RangeNode* node, int64_t lo, int64_t hi) {
  struct Item {
    RangeNode* node;
    int64_t lo, hi;
  };
  TAry<Item> stack;
  stack.Add({node, lo, hi});
  while (stack.count > 0) {
    Item const it = stack.data[--stack.count];
    if (it.hi - it.lo < 3) continue;
    if (!it.node) {
      s.PutBits(0, 1);
      continue;
    }
    s.PutBits(1, 1);
    PutBisection(s, it.node->b, it.lo, it.hi);
    PutBisection(s, it.node->a, it.node->b, it.hi);
    stack.Add({it.node->right, it.node->a, it.hi});
    stack.Add({it.node->left, it.lo, it.node->b});
  }
}

void RangeCoder::WriteNext(BitStream& s, int v) {
  if (v < min || v >= limit) throw ErrorX("RangeCoder: value not encoded");
  if (m_codes.count > 0) {
    uint64_t const e = m_codes.data[v - min];
    int const length = static_cast<int>(e & 63u);
    if (length == kInvalidCode) throw ErrorX("RangeCoder: value not encoded");
    uint64_t const code = e >> 6;
    if (length > 32) {
      s.PutBits(static_cast<uint32_t>(code), 32);
      s.PutBits(static_cast<uint32_t>(code >> 32), length - 32);
    } else {
      detail::PutBitsInPlace(s, static_cast<uint32_t>(code), length);
    }
    return;
  }
  int64_t lo = min;
  int64_t hi = limit;
  for (RangeNode* node = root; node && hi - lo >= 2;) {
    if (v < node->a) {
      if (v >= node->b) throw ErrorX("RangeCoder: value not encoded");
      hi = node->b;
      node = node->left;
    } else {
      lo = node->a;
      node = node->right;
    }
  }
  lo = min;
  hi = limit;
  for (RangeNode* node = root; node && hi - lo >= 2;) {
    if (v < node->a) {
      s.PutBits(0, 1);
      hi = node->b;
      node = node->left;
    } else {
      s.PutBits(1, 1);
      lo = node->a;
      node = node->right;
    }
  }
  PutBisection(s, v, lo, hi);
}

// ---- RangeDecoder

RangeDecoder::RangeDecoder()
    : root(nullptr),
      min(0),
      limit(1),
      m_tableBits(0),
      m_reads(0),
      m_aheadAt(0),
      m_aheadCount(0),
      m_aheadPos(0),
      m_aheadByte(0),
      m_aheadWord(0),
      m_aheadValue(),
      m_aheadEnd() {}

RangeDecoder::~RangeDecoder() = default;

void RangeDecoder::ReadHeader(BitStream& s) {
  FreeTree(root);
  root = nullptr;
  min = 0;
  limit = 1;
  m_table.Flush();
  m_tableBits = 0;
  m_reads = 0;
  m_aheadAt = 0;
  m_aheadCount = 0;
  bool const negative = GetBit(s) != 0;
  int64_t const magnitude = s.GetSig32();
  int64_t const count = s.GetSig32();
  int64_t const lo = negative ? -magnitude : magnitude;
  int64_t const hi = lo + count;
  if (count < 1 || hi > int64_t{INT_MAX} + 1) throw ErrorX("Invalid range data");
  RangeNode* tree = nullptr;
  ReadNode(s, tree, lo, hi);
  root = tree;
  min = static_cast<int>(lo);
  limit = hi;
}

void RangeDecoder::ReadNode(BitStream& s, RangeNode*& node, int64_t lo, int64_t hi) {
  struct Item {
    RangeNode** slot;
    int64_t lo, hi;
  };
  node = nullptr;
  TAry<Item> stack;
  try {
    stack.Add({&node, lo, hi});
    while (stack.count > 0) {
      Item const it = stack.data[--stack.count];
      *it.slot = nullptr;
      if (it.hi - it.lo < 3) continue;
      if (!GetBit(s)) continue;
      int64_t const b = GetBisection(s, it.lo, it.hi);
      // b = lo would give the right child the node's own range: refuse it (no encoder writes it)
      if (b <= it.lo) throw ErrorX("Invalid range data");
      int64_t const a = GetBisection(s, b, it.hi);
      RangeNode* n = NewNode(static_cast<int>(a), static_cast<int>(b));
      *it.slot = n;
      stack.Add({&n->right, a, it.hi});
      stack.Add({&n->left, it.lo, b});
    }
  } catch (...) {
    FreeTree(node);
    node = nullptr;
    throw;
  }
}

void RangeDecoder::BuildTable() noexcept {
  // Every code's first kTableBits bits, by walking the decoder's decisions: down the tree (0
  // left, 1 right) while the range holds 2 values or more, then by bisection.
  int const bits = kTableBits;
  try {
    m_table.SetSize(static_cast<int>(2 * kTableSize));
  } catch (...) {
    m_table.Flush();
    return;  // no table: values are read bit by bit
  }
  m_table.Fill(0);
  struct Item {
    RangeNode const* node;  // null once the path has ended
    int64_t lo, hi;
    uint32_t code;
    int length;
  };
  Item stack[2 * kTableBits + 2];
  int top = 0;
  stack[top++] = {root, min, limit, 0, 0};
  while (top > 0) {
    Item const it = stack[--top];
    bool const path = it.node && it.hi - it.lo >= 2;
    if (!path && it.hi - it.lo <= 1) {
      // A whole code: every table index that starts with it.
      for (uint32_t rest = 0; rest < (1u << (bits - it.length)); ++rest) {
        uint32_t const i = it.code | (rest << it.length);
        m_table.data[i] = static_cast<int32_t>(it.lo);
        m_table.data[kTableSize + i] = it.length;
      }
      continue;
    }
    if (it.length == bits) continue;  // longer than the table: left to the bit-by-bit walk
    uint32_t const one = 1u << it.length;
    if (path) {
      stack[top++] = {it.node->right, it.node->a, it.hi, it.code | one, it.length + 1};
      stack[top++] = {it.node->left, it.lo, it.node->b, it.code, it.length + 1};
    } else {
      int64_t const mid = (it.lo + it.hi) >> 1;
      stack[top++] = {nullptr, mid, it.hi, it.code | one, it.length + 1};
      stack[top++] = {nullptr, it.lo, mid, it.code, it.length + 1};
    }
  }
  m_tableBits = bits;
}

int RangeDecoder::ReadNextInGeneral(BitStream& s) {
  m_aheadAt = 0;
  m_aheadCount = 0;
  if (m_tableBits > 0) {
    int const pos = s.bits.pos;
    if ((s.bits.size >> 3) - (pos >> 3) >= 8) {
      // Every whole code among the 8 bytes at the cursor's byte, one table look-up each.
      int const byte = pos >> 3;
      unsigned char const* const p = s.bits.data + byte;
      uint64_t const w = detail::Load64(p);
      int32_t const* const values = m_table.data;
      int32_t const* const lengths = m_table.data + kTableSize;
      int at = pos & 7;
      int n = 0;
      while (n < kAhead && at <= 64 - kTableBits) {
        size_t const i = static_cast<size_t>(w >> at) & (kTableSize - 1);
        int32_t const length = lengths[i];
        if (length == 0) break;
        m_aheadValue[n] = values[i];
        at += length;
        m_aheadEnd[n] = byte * 8 + at;
        ++n;
      }
      if (n > 0) {
        std::memcpy(&m_aheadWord, p, sizeof m_aheadWord);
        m_aheadByte = byte;
        m_aheadCount = n;
        m_aheadAt = 1;
        m_aheadPos = m_aheadEnd[0];
        s.bits.pos = m_aheadEnd[0];
        return m_aheadValue[0];
      }
    } else if (s.bits.size - pos >= m_tableBits) {
      // Near the end of the loaded bits.
      uint32_t const i = detail::PeekBitsInPlace(s, m_tableBits);
      int32_t const length = m_table.data[kTableSize + i];
      if (length > 0) {
        s.bits.pos += length;
        return m_table.data[i];
      }
    }
  } else if (m_reads < kTableAfter && ++m_reads == kTableAfter) {
    BuildTable();
  }
  int64_t lo = min;
  int64_t hi = limit;
  for (RangeNode* node = root; node && hi - lo >= 2;) {
    if (GetBit(s)) {
      lo = node->a;
      node = node->right;
    } else {
      hi = node->b;
      node = node->left;
    }
  }
  return static_cast<int>(GetBisection(s, lo, hi));
}

// ---- RangeCoderStream

RangeCoderStream::RangeCoderStream() : counter(0), expectedSize(0) {}

void RangeCoderStream::WriteHeader(BitStream& s) {
  int const bits = Encode(values);
  int const start = s.GetStreamPos();
  s.PutBits(min < 0 ? 1u : 0u, 1);
  s.PutSig32(static_cast<int>(min < 0 ? -int64_t{min} : int64_t{min}));
  s.PutSig32(static_cast<int>(limit - min));
  int const fields = s.GetStreamPos() - start;
  WriteNode(s, root, min, limit);
  counter = 0;
  expectedSize = fields + bits;
}

}  // namespace orv
