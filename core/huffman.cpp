// Huffman histogram coder: bucket mapping, the Huffman merge, tree I/O and the table-driven
// decoder.
#include <orv/core/huffman.h>

#include <orv/core/errorx.h>

#include "bitbuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace orv {

namespace {

using detail::BufferReader;
using detail::BufferWriter;

constexpr int kMinCounters = 15;
constexpr int kMaxN = 10;
// A decoding table entry that holds two values.
constexpr uint64_t kPair = uint64_t{1} << 48;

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
      unsignedValues(unsignedVals),
      m_maxBits(0) {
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
  TAry<int8_t> lengths;
  try {
    if (!newRoot->leaf) {
      newRoot->left->GenerateCode(1, 0);
      newRoot->right->GenerateCode(1, 1);
    }
    revCodes.SetSize(histogram.count);
    lengths.SetSize(histogram.count);
  } catch (...) {
    delete newRoot;
    throw;
  }
  int maxBits = 0;
  for (int b = 0; b < histogram.count; ++b) {
    HuffNode const* leaf = newLeaves.data[b];
    revCodes.data[b] = leaf ? ReverseCode(leaf->code, leaf->length) : 0;
    lengths.data[b] = static_cast<int8_t>(leaf ? leaf->length : -1);
    if (leaf && leaf->length + ExtraBits(b, N) > maxBits) maxBits = leaf->length + ExtraBits(b, N);
  }

  delete root;
  root = newRoot;
  count = values.count;
  leaves.Swap(newLeaves);
  m_revCodes.Swap(revCodes);
  m_lengths.Swap(lengths);
  m_maxBits = maxBits;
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
  int const length = b < m_lengths.count ? m_lengths.data[b] : -1;
  if (length < 0) throw ErrorX("huffman coder: value was not encoded");
  PutBits64(s, m_revCodes.data[b], length);
  int const e = ExtraBits(b, N);
  if (e > 0) s.PutBits(u & static_cast<uint32_t>((uint64_t{1} << e) - 1), e);
  ++written;
}

void HistogramEncoder::WriteValues(BitStream& s, int const* values, int n) {
  if (n < 0) throw ErrorX("huffman coder: invalid value count");
  int const perValue = m_maxBits > 0 ? m_maxBits : 1;
  int i = 0;
  while (i < n) {
    // In place while the buffer has room for a good run of values; otherwise value by value, so
    // that the stream is asked for room exactly as WriteNext asks for it.
    int64_t const fit = (int64_t{s.bits.capacity} - s.bits.pos) / perValue;
    if (fit < 16) {
      WriteNext(s, values[i++]);
      continue;
    }
    int const k = static_cast<int>(fit < n - i ? fit : n - i);
    WriteInPlace(s, values + i, k);
    i += k;
  }
}

void HistogramEncoder::WriteInPlace(BitStream& s, int const* values, int n) {
  BufferWriter out(s.bits.data, s.bits.pos);
  uint64_t const* codes = m_revCodes.data;
  int8_t const* lengths = m_lengths.data;
  int const buckets = m_lengths.count;
  int const precision = N;
  uint32_t const direct = 1u << precision;
  bool const unmapped = unsignedValues;
  for (int i = 0; i < n; ++i) {
    uint32_t const u = unmapped ? static_cast<uint32_t>(values[i]) : MapSigned(values[i]);
    int b;
    int e = 0;
    if (u < direct) {
      b = static_cast<int>(u);
    } else {
      e = SigBits(u) - precision;
      b = (e << (precision - 1)) + static_cast<int>(u >> e);
    }
    int const length = b < buckets ? lengths[b] : -1;
    if (length < 0) {
      s.bits.pos = out.Finish();
      written += i;
      throw ErrorX("huffman coder: value was not encoded");
    }
    uint64_t const code = codes[b];
    if (length <= 32) {
      out.Put(code, length);
    } else {
      out.Put(code & 0xFFFFFFFFu, 32);
      out.Put(code >> 32, length - 32);
    }
    if (e > 0) out.Put(u & ((1u << e) - 1), e);
  }
  s.bits.pos = out.Finish();
  written += n;
}

void HistogramEncoder::Finish(BitStream&) {}

// ---- HistogramDecoder

HistogramDecoder::HistogramDecoder(bool unsignedVals)
    : stream(nullptr),
      root(nullptr),
      N(0),
      unsignedValues(unsignedVals),
      m_tableBits(0),
      m_maxBits(0) {}

HistogramDecoder::~HistogramDecoder() { delete root; }

void HistogramDecoder::DropTree() noexcept {
  delete root;
  root = nullptr;
  m_table.Flush();
  m_tableBits = 0;
  m_maxBits = 0;
}

void HistogramDecoder::ReadHeader(BitStream& s) {
  stream = &s;
  DropTree();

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
    if (root != tree) delete tree;
    DropTree();
    throw;
  }
}

void HistogramDecoder::BuildTable() {
  TAry<HuffNode*> leaves;
  CollectLeaves(root, leaves);
  int maxLength = 0;
  int maxBits = 0;
  for (HuffNode* leaf : leaves) {
    if (leaf->length > maxLength) maxLength = leaf->length;
    int const bits = leaf->length + ExtraBits(leaf->value, N);
    if (bits > maxBits) maxBits = bits;
  }
  m_maxBits = maxBits;
  if (maxLength == 0) return;  // one leaf: values take no code bits
  int const bits = maxLength < kTableBits ? maxLength : kTableBits;
  int const size = 1 << bits;
  m_table.SetSize(size);
  m_table.Fill(0);
  for (HuffNode* leaf : leaves) {
    if (leaf->length > bits) continue;
    uint64_t const length = static_cast<uint64_t>(leaf->length);
    uint64_t const entry = (static_cast<uint64_t>(leaf->value) << 16) | (length << 8) | length;
    uint32_t const rev = static_cast<uint32_t>(ReverseCode(leaf->code, leaf->length));
    for (uint32_t hi = 0; hi < (1u << (bits - leaf->length)); ++hi)
      m_table.data[rev | (hi << leaf->length)] = entry;
  }
  // Pairs: a first code without extra bits, and a second one (also without) that ends within the
  // table's bits. The second entry is looked up on the bits behind the first code; its own code
  // does not reach the zero bits shifted in above them.
  uint64_t const direct = uint64_t{1} << N;
  // From the top down, so that the entry of x >> length1 (never above x) is still a single one.
  for (int x = size - 1; x >= 0; --x) {
    uint64_t const first = m_table.data[x];
    uint64_t const length1 = first & 0xFFu;
    if (length1 == 0 || (first >> 16) >= direct) continue;
    uint64_t const second = m_table.data[x >> length1];
    uint64_t const length2 = second & 0xFFu;
    uint64_t const bucket2 = second >> 16;
    if (length2 == 0 || length1 + length2 > static_cast<uint64_t>(bits) || bucket2 >= direct)
      continue;
    m_table.data[x] = (first & 0xFFFFFF00u) | (length1 + length2) | (bucket2 << 32) | kPair;
  }
  m_tableBits = bits;
}

int HistogramDecoder::ReadNext() {
  if (!root || !stream) throw BitStreamX("huffman coder: no values in stream");
  BitStream& s = *stream;
  int b = root->value;
  if (!root->leaf) {
    uint64_t e = 0;
    if (s.bits.size - s.bits.pos >= m_tableBits)
      e = m_table.data[detail::PeekBitsInPlace(s, m_tableBits)];
    if (e != 0) {
      s.bits.pos += static_cast<int>((e >> 8) & 0xFFu);
      b = static_cast<int>((e >> 16) & 0xFFFFu);
    } else {
      b = ReadCode(s, root)->value;
    }
  }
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

void HistogramDecoder::ReadValues(int* values, int n) {
  if (n < 0) throw ErrorX("huffman coder: invalid value count");
  if (n == 0) return;
  if (!root || !stream) throw BitStreamX("huffman coder: no values in stream");
  if (m_maxBits == 0) {
    // One leaf without extra bits: every value is the same and takes no bits.
    int const v = ReadNext();
    for (int i = 0; i < n; ++i) values[i] = v;
    return;
  }
  BitStream& s = *stream;
  int i = 0;
  while (i < n) {
    // In place while the loaded bits cover a good run of values and the reader's look-ahead;
    // otherwise value by value, so that the stream is asked for bits exactly as ReadNext asks.
    int64_t const fit = (int64_t{s.bits.size} - s.bits.pos - 128) / m_maxBits;
    if (fit < 16) {
      values[i++] = ReadNext();
      continue;
    }
    int const k = static_cast<int>(fit < n - i ? fit : n - i);
    ReadInPlace(values + i, k);
    i += k;
  }
}

void HistogramDecoder::ReadInPlace(int* values, int n) {
  BitStream& s = *stream;
  int const precision = N;
  uint32_t const direct = 1u << precision;
  uint64_t const tableMask = (uint64_t{1} << m_tableBits) - 1;
  uint64_t const* table = m_table.data;
  bool const unmapped = unsignedValues;
  auto value = [unmapped](uint32_t u) { return unmapped ? static_cast<int>(u) : UnmapSigned(u); };
  // A table entry takes at most m_tableBits + the most extra bits; a refill leaves at least 56
  // bits, enough for a group of them.
  int const maxExtra = ExtraBits(MaxBucket(precision), precision);
  int const group = 56 / (m_tableBits + maxExtra);
  BufferReader in(s.bits.data, s.bits.pos);
  if (root->leaf) {
    // One bucket: no code bits, only its extra bits (at least one, or ReadValues does not come
    // here).
    uint32_t const b = static_cast<uint32_t>(root->value);
    int const extra = static_cast<int>(b >> (precision - 1)) - 1;
    uint32_t const top = ((b & ((direct >> 1) - 1)) + (direct >> 1)) << extra;
    for (int i = 0; i < n; ++i) {
      in.Refill();
      values[i] = value(top + static_cast<uint32_t>(in.Peek() & ((1u << extra) - 1)));
      in.Skip(extra);
    }
    s.bits.pos = in.Pos();
    return;
  }
  int i = 0;
  while (i < n) {
    in.Refill();
    for (int k = 0; k < group && i < n; ++k) {
      uint64_t const e = table[in.Peek() & tableMask];
      if ((e & kPair) && i + 1 < n) {
        in.Skip(static_cast<int>(e & 0xFFu));
        values[i] = value(static_cast<uint32_t>(e >> 16) & 0xFFFFu);
        values[i + 1] = value(static_cast<uint32_t>(e >> 32) & 0xFFFFu);
        i += 2;
        continue;
      }
      uint32_t const length = static_cast<uint32_t>(e >> 8) & 0xFFu;
      uint32_t b = static_cast<uint32_t>(e >> 16) & 0xFFFFu;
      if (length != 0) {
        in.Skip(static_cast<int>(length));
      } else {
        // A code longer than the table: down the tree from the root, bit by bit; the refills
        // leave at least as many bits as the rest of the group needs.
        HuffNode const* node = root;
        while (!node->leaf) {
          node = in.Peek() & 1u ? node->right : node->left;
          in.Skip(1);
          in.Refill();
        }
        b = static_cast<uint32_t>(node->value);
      }
      uint32_t u = b;
      if (b >= direct) {
        int const extra = static_cast<int>(b >> (precision - 1)) - 1;
        uint32_t const top = (b & ((direct >> 1) - 1)) + (direct >> 1);
        u = (top << extra) + static_cast<uint32_t>(in.Peek() & ((1u << extra) - 1));
        in.Skip(extra);
      }
      values[i++] = value(u);
    }
  }
  s.bits.pos = in.Pos();
}

}  // namespace orv
