// Huffman histogram coder: bucket mapping, the Huffman merge, tree I/O and the table-driven
// decoder.
#include <orv/core/huffman.h>

#include <orv/core/errorx.h>

#include <climits>
#include <cstdint>

namespace orv {

namespace {

constexpr int kMinCounters = 15;
constexpr int kMaxN = 10;

// Significant bits of a 32-bit unsigned value (0 for 0).
int SigBits(uint32_t u) { return u == 0 ? 0 : 32 - __builtin_clz(u); }

// The zigzag mapping on 32 unsigned bits: every int has an image, INT_MIN included.
uint32_t MapSigned(int v) {
  uint32_t const x = static_cast<uint32_t>(v);
  return v >= 0 ? x << 1 : ((~x) << 1) | 1u;  // -2v - 1 = 2(-v - 1) + 1 = 2(~v) + 1
}
int UnmapSigned(uint32_t u) {
  uint32_t const half = u >> 1;
  return static_cast<int>((u & 1u) ? ~half : half);
}

int BucketOf(uint32_t u, int N) {
  if (u < (1u << N)) return static_cast<int>(u);
  int const e = SigBits(u) - N;
  return (e << (N - 1)) + static_cast<int>(u >> e);
}

// The largest bucket a 32-bit u falls into: that of 2^32 - 1.
int MaxBucket(int N) { return BucketOf(0xFFFFFFFFu, N); }

// Extra bits that follow the code of bucket b.
int ExtraBits(int b, int N) { return b < (1 << N) ? 0 : (b >> (N - 1)) - 1; }

// The code in stream order: the first (most significant) code bit at bit 0.
uint64_t ReverseCode(uint64_t code, int length) {
  uint64_t r = 0;
  for (int i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1u);
    code >>= 1;
  }
  return r;
}

void PutBits64(BitStream& s, uint64_t v, int n) {
  if (n > 32) {
    s.PutBits(static_cast<uint32_t>(v), 32);
    s.PutBits(static_cast<uint32_t>(v >> 32), n - 32);
  } else {
    s.PutBits(static_cast<uint32_t>(v), n);
  }
}

unsigned GetBit(BitStream& s) {
  s.NeedBits(1);
  return s.GetBits(1);
}

void LogText(char const* text) {
  cstring& entry = lock_log();
  entry << text;
  unlock_log(entry);
}

// Deletes a subtree without recursion: right rotations turn it into a chain along right links,
// and every node is detached before it is deleted.
void DeleteTree(HuffNode* cur) noexcept {
  while (cur) {
    if (cur->left) {
      HuffNode* l = cur->left;
      cur->left = l->right;
      l->right = cur;
      cur = l;
    } else {
      HuffNode* r = cur->right;
      cur->right = nullptr;
      cur->leaf = true;
      delete cur;
      cur = r;
    }
  }
}

// Reads a pre-order tree with at most maxLeaves leaves and depth kMaxHuffmanCodeLength, with an
// explicit stack of the slots still to fill.
HuffNode* ReadTree(BitStream& s, int w, int64_t maxLeaves) {
  struct Slot {
    HuffNode** where;
    int depth;
  };
  HuffNode* root = nullptr;
  Slot stack[kMaxHuffmanCodeLength + 2];
  int top = 0;
  int64_t leaves = 0;
  stack[top++] = {&root, 0};
  try {
    while (top > 0) {
      Slot slot = stack[--top];
      if (GetBit(s)) {
        if (slot.depth >= kMaxHuffmanCodeLength) throw BitStreamX("huffman coder: tree too deep");
        // An inner node whose children are still null: DeleteTree frees such a partial tree.
        HuffNode* node = new HuffNode(0, 0);
        node->leaf = false;
        *slot.where = node;
        stack[top++] = {&node->right, slot.depth + 1};
        stack[top++] = {&node->left, slot.depth + 1};
      } else {
        if (++leaves > maxLeaves) throw BitStreamX("huffman coder: bad tree");
        s.NeedBits(w);
        int const value = static_cast<int>(s.GetBits(w));
        *slot.where = new HuffNode(0, value);
      }
    }
  } catch (...) {
    DeleteTree(root);
    throw;
  }
  return root;
}

// Leaves below node from left to right.
void CollectLeaves(HuffNode* node, TAry<HuffNode*>& out) {
  if (!node) return;
  TAry<HuffNode*> stack;
  stack.Add(node);
  while (stack.count > 0) {
    HuffNode* n = stack.data[--stack.count];
    if (n->leaf) {
      out.Add(n);
    } else {
      stack.Add(n->right);
      stack.Add(n->left);
    }
  }
}

}  // namespace

// ---- HuffNode

HuffNode::HuffNode(HuffNode* l, HuffNode* r)
    : freq(0), value(0), left(l), right(r), length(0), code(0), leaf(false) {
  int64_t const sum = int64_t{l->freq} + r->freq;
  freq = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
}

HuffNode::~HuffNode() {
  if (!leaf) {
    DeleteTree(left);
    DeleteTree(right);
  }
}

void HuffNode::GenerateCode(int len, uint64_t c) {
  if (leaf) {
    length = len;
    code = c;
    return;
  }
  if (len + 1 > kMaxHuffmanCodeLength) throw ErrorX("huffman coder: code too long");
  left->GenerateCode(len + 1, c << 1);
  right->GenerateCode(len + 1, (c << 1) | 1u);
}

// ---- Tree functions

HuffNode* BuildTree(HuffHeap& heap) {
  while (heap.Count() >= 2) {
    HuffNode* a = heap.Pop();
    HuffNode* b = heap.Pop();
    HuffNode* node;
    try {
      node = new HuffNode(a, b);
    } catch (...) {
      heap.Push(a);  // back where they were, so the caller still owns every node
      heap.Push(b);
      throw;
    }
    heap.Push(node);  // room for it: two items were just removed
  }
  return heap.Pop();
}

void PrintNode(BitStream& s, HuffNode* node, int w) {
  if (!node) return;
  TAry<HuffNode*> stack;
  stack.Add(node);
  while (stack.count > 0) {
    HuffNode* n = stack.data[--stack.count];
    if (n->leaf) {
      s.PutBits(0, 1);
      s.PutBits(static_cast<uint32_t>(n->value), w);
    } else {
      s.PutBits(1, 1);
      stack.Add(n->right);
      stack.Add(n->left);
    }
  }
}

HuffNode* ReadNode(BitStream& s, int w) {
  if (w < 0 || w > 31) throw BitStreamX("huffman coder: bad tree");
  return ReadTree(s, w, int64_t{1} << w);
}

void WriteCode(BitStream& s, HuffNode* leaf) {
  PutBits64(s, ReverseCode(leaf->code, leaf->length), leaf->length);
}

HuffNode* ReadCode(BitStream& s, HuffNode* root) {
  HuffNode* n = root;
  while (!n->leaf) n = GetBit(s) ? n->right : n->left;
  return n;
}

void PrintCode(HuffNode* leaf) {
  if (!LogEnabledQ()) return;
  for (int i = leaf->length - 1; i >= 0; --i) LogText((leaf->code >> i) & 1u ? "1" : "0");
}

namespace huffman {
void PrintBits(int v, int n) {
  if (!LogEnabledQ()) return;
  for (int i = n - 1; i >= 0; --i)
    LogText(i < 32 && ((static_cast<uint32_t>(v) >> i) & 1u) ? "1" : "0");
}
}  // namespace huffman

void PrintStats(HuffNode* node) {
  if (!LogEnabledQ()) return;
  TAry<HuffNode*> leaves;
  CollectLeaves(node, leaves);
  for (HuffNode* leaf : leaves) {
    cstring& entry = lock_log();
    entry << "value: " << leaf->value << "; freq: " << leaf->freq << "; code: ";
    unlock_log(entry);
    PrintCode(leaf);
    LogText("\r\n");
  }
}

// ---- HistogramEncoder

HistogramEncoder::HistogramEncoder(int n, bool verb, bool unsignedVals)
    : N(n),
      written(0),
      count(0),
      headerStart(-1),
      headerEnd(-1),
      root(nullptr),
      verbose(verb),
      unsignedValues(unsignedVals) {
  if (n < 1 || n > kMaxN) throw BitStreamX("huffman coder: bad N");
}

HistogramEncoder::~HistogramEncoder() { delete root; }

void HistogramEncoder::Encode(TAry<int>& values) {
  if (values.count == 0) {
    count = 0;
    return;
  }
  if (N < 1 || N > kMaxN) throw BitStreamX("huffman coder: bad N");

  TAry<int> histogram(kMinCounters, true, 0);
  for (int v : values) {
    uint32_t const u = unsignedValues ? static_cast<uint32_t>(v) : MapSigned(v);
    int const b = BucketOf(u, N);
    if (b >= histogram.count) {
      int const old = histogram.count;
      histogram.Reserve(b + 1 - old);
      histogram.SetSize(b + 1);
      for (int i = old; i <= b; ++i) histogram.data[i] = 0;
    }
    ++histogram.data[b];
  }

  TAry<HuffNode*> newLeaves(histogram.count, true);
  HuffHeap heap;
  try {
    for (int b = 0; b < histogram.count; ++b) {
      if (histogram.data[b] == 0) continue;
      newLeaves.data[b] = new HuffNode(histogram.data[b], b);
      heap.Push(newLeaves.data[b]);
    }
  } catch (...) {
    for (HuffNode* leaf : newLeaves) delete leaf;
    throw;
  }
  HuffNode* newRoot;
  try {
    newRoot = BuildTree(heap);
  } catch (...) {
    for (HuffNode* n : heap.items) delete n;  // BuildTree leaves every node owned by the heap
    throw;
  }
  TAry<uint64_t> revCodes;
  try {
    if (!newRoot->leaf) {
      newRoot->left->GenerateCode(1, 0);
      newRoot->right->GenerateCode(1, 1);
    }
    revCodes.SetSize(histogram.count);
  } catch (...) {
    delete newRoot;
    throw;
  }
  for (int b = 0; b < histogram.count; ++b)
    revCodes.data[b] =
        newLeaves.data[b] ? ReverseCode(newLeaves.data[b]->code, newLeaves.data[b]->length) : 0;

  delete root;
  root = newRoot;
  count = values.count;
  leaves.Swap(newLeaves);
  m_revCodes.Swap(revCodes);
}

void HistogramEncoder::WriteHeader(BitStream& s) {
  headerStart = s.GetStreamPos();
  if (count == 0 || !root) {
    s.PutBits(0, 1);
    headerEnd = s.GetStreamPos();
    return;
  }
  int const w = n_sig_bits(leaves.count);
  s.PutBits(1, 1);
  s.PutBits(static_cast<uint32_t>(N), 4);
  s.PutBits(static_cast<uint32_t>(w), 5);
  PrintNode(s, root, w);
  headerEnd = s.GetStreamPos();
  if (verbose) PrintStats(root);
}

void HistogramEncoder::WriteNext(BitStream& s, int v) {
  uint32_t const u = unsignedValues ? static_cast<uint32_t>(v) : MapSigned(v);
  int const b = BucketOf(u, N);
  HuffNode* leaf = b < leaves.count ? leaves.data[b] : nullptr;
  if (!leaf) throw ErrorX("huffman coder: value was not encoded");
  PutBits64(s, m_revCodes.data[b], leaf->length);
  int const e = ExtraBits(b, N);
  if (e > 0) s.PutBits(u & static_cast<uint32_t>((uint64_t{1} << e) - 1), e);
  ++written;
}

void HistogramEncoder::Finish(BitStream&) {}

// ---- HistogramDecoder

HistogramDecoder::HistogramDecoder(bool unsignedVals)
    : stream(nullptr), root(nullptr), N(0), unsignedValues(unsignedVals), m_tableBits(0) {}

HistogramDecoder::~HistogramDecoder() { delete root; }

void HistogramDecoder::ReadHeader(BitStream& s) {
  stream = &s;
  delete root;
  root = nullptr;
  m_table.Flush();
  m_tableLeaves.Flush();
  m_tableBits = 0;

  if (GetBit(s) == 0) return;
  s.NeedBits(9);
  int const n = static_cast<int>(s.GetBits(4));
  int const w = static_cast<int>(s.GetBits(5));
  if (n < 1 || n > kMaxN) throw BitStreamX("huffman coder: bad N");
  int const maxBucket = MaxBucket(n);
  HuffNode* tree = ReadTree(s, w, int64_t{maxBucket} + 1);
  try {
    TAry<HuffNode*> leaves;
    CollectLeaves(tree, leaves);
    for (HuffNode* leaf : leaves)
      if (leaf->value > maxBucket) throw BitStreamX("huffman coder: bad tree");
    if (!tree->leaf) {
      tree->left->GenerateCode(1, 0);
      tree->right->GenerateCode(1, 1);
    }
    root = tree;
    N = n;
    BuildTable();
  } catch (...) {
    delete tree;
    root = nullptr;
    m_table.Flush();
    m_tableLeaves.Flush();
    m_tableBits = 0;
    throw;
  }
}

void HistogramDecoder::BuildTable() {
  TAry<HuffNode*> leaves;
  CollectLeaves(root, leaves);
  int maxLength = 0;
  for (HuffNode* leaf : leaves)
    if (leaf->length > maxLength) maxLength = leaf->length;
  if (maxLength == 0) return;  // one leaf: values take no code bits
  int const bits = maxLength < kTableBits ? maxLength : kTableBits;
  m_table.SetSize(1 << bits);
  m_table.Fill(0);
  for (HuffNode* leaf : leaves) {
    if (leaf->length > bits) continue;
    m_tableLeaves.Add(leaf);
    uint32_t const entry =
        (static_cast<uint32_t>(m_tableLeaves.count) << 8) | static_cast<uint32_t>(leaf->length);
    uint32_t const rev = static_cast<uint32_t>(ReverseCode(leaf->code, leaf->length));
    for (uint32_t hi = 0; hi < (1u << (bits - leaf->length)); ++hi)
      m_table.data[rev | (hi << leaf->length)] = entry;
  }
  m_tableBits = bits;
}

int HistogramDecoder::ReadNext() {
  if (!root || !stream) throw BitStreamX("huffman coder: no values in stream");
  BitStream& s = *stream;
  HuffNode* leaf = root;
  if (!root->leaf) {
    leaf = nullptr;
    if (s.bits.size - s.bits.pos >= m_tableBits) {
      uint32_t const e = m_table.data[bit_get_n(s.bits.data, s.bits.pos, m_tableBits)];
      if (e != 0) {
        s.bits.pos += static_cast<int>(e & 0xFFu);
        leaf = m_tableLeaves.data[(e >> 8) - 1];
      }
    }
    if (!leaf) leaf = ReadCode(s, root);
  }
  int const b = leaf->value;
  uint32_t u;
  if (b < (1 << N)) {
    u = static_cast<uint32_t>(b);
  } else {
    int const e = ExtraBits(b, N);  // 1 to 32 - N: ReadHeader refused larger buckets
    s.NeedBits(e);
    uint32_t const x = s.GetBits(e);
    uint32_t const top = static_cast<uint32_t>((b & ((1 << (N - 1)) - 1)) + (1 << (N - 1)));
    u = (top << e) + x;
  }
  return unsignedValues ? static_cast<int>(u) : UnmapSigned(u);
}

}  // namespace orv
