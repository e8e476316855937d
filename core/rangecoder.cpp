// Range coder for integer sets: a greedy tree of holes over the sorted values, then bisection
// codes. Trees are built, written, read and freed with explicit stacks, so neither a degenerate
// value set nor a hostile stream can exhaust the call stack.
#include <orv/core/rangecoder.h>

#include <orv/core/errorx.h>
#include <orv/core/sort.h>

#include <climits>
#include <cstdint>

namespace orv {

namespace {

using RangeNode = RangeCommon::RangeNode;

constexpr int kPoolChunk = 256;
constexpr int64_t kMaxSpan = INT_MAX;  // the largest |min| and count PutSig32 can carry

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

// The split index of a sorted part p[0 .. n-1] (n >= 2, not all equal): the position nearest the
// middle where the value changes, looking right first.
int SplitIndex(int const* p, int n) {
  int const m1 = (n + 1) / 2;
  int const m2 = n / 2;
  int const A = p[m1 - 1];
  int const B = p[m2];
  int i = m1;
  int j = m2;
  for (;;) {
    if (p[i] != A) return i;
    if (i < n - 1) ++i;
    if (p[j - 1] != B) return j;
    if (j > 1) --j;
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
    return 0;
  }
  TAry<int> sorted(values.data, values.count, true);
  QuickSort(sorted);
  int const* v = sorted.data;
  int const count = sorted.count;
  int64_t const lo0 = v[0];
  int64_t const hi0 = int64_t{v[count - 1]} + 1;
  if (-lo0 > kMaxSpan || hi0 - lo0 > kMaxSpan) throw ErrorX("RangeCoder: value range too wide");

  // Post-order construction with an explicit stack. Each frame is a part [begin, end) of the
  // sorted values; a finished part hands (bits, node) to its parent through result*.
  struct Frame {
    int begin, end, k;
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
    first.begin = 0;
    first.end = count;
    stack.Add(first);
    while (stack.count > 0) {
      Frame& f = stack.data[stack.count - 1];
      if (f.state == 0) {
        int const* p = v + f.begin;
        int const n = f.end - f.begin;
        int64_t const lo = p[0];
        int64_t const hi = int64_t{p[n - 1]} + 1;
        if (hi - lo <= 2) {
          resultBits = hi - lo == 1 ? 0 : n;
          resultNode = nullptr;
          --stack.count;
          continue;
        }
        int64_t plain = 1;
        for (int i = 0; i < n; ++i) plain += GetBitsPerIndex(p[i], lo, hi);
        int const k = SplitIndex(p, n);
        f.k = f.begin + k;
        f.a = p[k];
        f.b = p[k - 1] + 1;
        f.plain = plain;
        f.base = 1 + n + GetBitsPerIndex(f.b, lo, hi) + GetBitsPerIndex(f.a, f.b, hi);
        f.state = 1;
        Frame left{};
        left.begin = f.begin;
        left.end = f.k;
        stack.Add(left);  // f is not used after this
      } else if (f.state == 1) {
        f.leftBits = resultBits;
        f.leftNode = resultNode;
        resultNode = nullptr;
        f.state = 2;
        Frame right{};
        right.begin = f.k;
        right.end = f.end;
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
  FreeTree(root);
  root = resultNode;
  min = static_cast<int>(lo0);
  limit = hi0;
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

RangeDecoder::RangeDecoder() : root(nullptr), min(0), limit(1) {}

RangeDecoder::~RangeDecoder() = default;

void RangeDecoder::ReadHeader(BitStream& s) {
  FreeTree(root);
  root = nullptr;
  min = 0;
  limit = 1;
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

int RangeDecoder::ReadNext(BitStream& s) {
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
