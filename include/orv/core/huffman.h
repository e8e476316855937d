// Huffman histogram coder: a sequence of integers coded with one static Huffman code built from
// the sequence's own histogram.
//
// Small values each get a bucket of their own; large values share logarithmic buckets and send
// their low bits raw, so the tree stays small whatever the range of the values. The encoder sees
// the whole sequence first (Encode), writes the tree as a header, then the values one by one; the
// decoder reads the header and then the values in the same order.
//
//   orv::TAry<int> values;                  // ... filled by the caller
//   orv::HistogramEncoder enc(4);            // bucket precision N = 4, signed values
//   enc.Encode(values);
//   enc.WriteHeader(stream);
//   for (int v : values) enc.WriteNext(stream, v);
//   ...
//   orv::HistogramDecoder dec;
//   dec.ReadHeader(stream);
//   int first = dec.ReadNext();
//
// Stream form (library bit order, least significant bit first, except the code bits of a value,
// which go most significant first, that is in path order from the root):
//   present  1 bit   0: no values, nothing follows
//   N        4 bits  bucket precision, 1 to 10
//   w        5 bits  width of a leaf value: n_sig_bits of the number of buckets (at least 15)
//   tree             pre-order: inner node = 1, left subtree, right subtree; leaf = 0 + w bits
//   values           per value the bucket's code (0 left, 1 right), then e extra low bits
//
// Value mapping: unless values are unsigned, v becomes u = 2v (v >= 0) or -2v - 1 (v < 0),
// computed on 32 unsigned bits so that every int maps (INT_MIN to 2^32 - 1). u < 2^N is its own
// bucket; otherwise with s = significant bits of u and e = s - N, the bucket is
// e * 2^(N-1) + (u >> e), followed by the e low bits of u.
//
// The decoder treats its stream as untrusted: N outside 1 to 10, a tree deeper than
// kMaxHuffmanCodeLength, a leaf bucket that no 32-bit value maps to, or more leaves than N has
// buckets throw BitStreamX; a short stream throws the stream's own BitStreamX. Trees are read and
// freed without recursion.
#ifndef ORV_CORE_HUFFMAN_H
#define ORV_CORE_HUFFMAN_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/tary.h>

#include <cstdint>

namespace orv {

// The longest code a tree may have: codes are kept in 64 bits. Trees built from int counts are
// never deeper than 44 levels (a deeper Huffman tree needs a total count of at least the 47th
// Fibonacci number, beyond INT_MAX).
constexpr int kMaxHuffmanCodeLength = 64;

// A node of a Huffman tree, allocated with the global operator new. An inner node owns its two
// children: deleting it deletes its subtree (iteratively, so a degenerate tree cannot exhaust the
// stack). Not copyable.
struct ORV_API HuffNode {
  int freq;        // the bucket's count, or the sum of the counts below an inner node
  int value;       // the bucket index of a leaf
  HuffNode* left;  // children of an inner node (null in a leaf)
  HuffNode* right;
  int length;     // a leaf's code length after GenerateCode
  uint64_t code;  // a leaf's code bits after GenerateCode, the first bit most significant
  bool leaf;

  // A leaf.
  HuffNode(int f, int v)
      : freq(f), value(v), left(nullptr), right(nullptr), length(0), code(0), leaf(true) {}
  // An inner node owning l and r; its freq is their sum (held at INT_MAX rather than overflow).
  HuffNode(HuffNode* l, HuffNode* r);
  ~HuffNode();
  HuffNode(HuffNode const&) = delete;
  HuffNode& operator=(HuffNode const&) = delete;

  // A leaf takes (length, code); an inner node passes (length + 1, 2 code) to its left child and
  // (length + 1, 2 code + 1) to its right child. A code longer than kMaxHuffmanCodeLength throws
  // ErrorX "huffman coder: code too long".
  void GenerateCode(int length, uint64_t code);
};

// A min-heap of T pointers (a TAry starting with room for 8) ordered on the first field of T, an
// int compared as signed (freq for HuffNode). Ties follow the library's heap rules: an item rises
// only above a parent with a strictly greater key, sinks only below a strictly smaller child, and
// of two children the right one is taken only when strictly smaller. The order of pushes and
// these rules fix a Huffman tree, and with it every code, exactly.
template <class T, class P = T*>
class MxHeap {
 public:
  MxHeap() : items(8) {}

  int Count() const { return items.count; }
  // Adds p (not null) and sifts it up.
  void Push(P p) {
    items.Add(p);
    int i = items.count - 1;
    int const key = Key(p);
    while (i > 0) {
      int parent = (i - 1) / 2;
      if (!(Key(items.data[parent]) > key)) break;
      items.data[i] = items.data[parent];
      i = parent;
    }
    items.data[i] = p;
  }
  // Removes and returns the minimum; null when empty. The last item moves to the top and sinks.
  P Pop() {
    if (items.count == 0) return nullptr;
    P top = items.data[0];
    P last = items.data[--items.count];
    int const n = items.count;
    if (n > 0) {
      int const key = Key(last);
      int i = 0;
      for (;;) {
        int c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && Key(items.data[c + 1]) < Key(items.data[c])) ++c;
        if (!(Key(items.data[c]) < key)) break;
        items.data[i] = items.data[c];
        i = c;
      }
      items.data[i] = last;
    }
    return top;
  }
  // Empties the heap (the items are not deleted).
  void Flush() { items.count = 0; }

  TAry<P> items;

 private:
  // The first field of a standard-layout T is at its address.
  static int Key(P p) { return *reinterpret_cast<int const*>(&*p); }
};

using HuffHeap = MxHeap<HuffNode, HuffNode*>;

// The Huffman merge: while the heap holds two or more nodes, the minimum a and then the next
// minimum b are removed and a new inner node {left a, right b, freq a + b} is pushed. Returns the
// last node (the root, now owned by the caller) and leaves the heap empty; null for an empty heap.
ORV_API HuffNode* BuildTree(HuffHeap& heap);

// Writes the tree below node in pre-order: 1 for an inner node followed by its left and right
// subtrees, 0 followed by the bucket index in w bits for a leaf. Iterative.
ORV_API void PrintNode(BitStream& s, HuffNode* node, int w);
// Reads a tree written by PrintNode (leaves get their value; freq is 0); the caller owns it.
// A tree deeper than kMaxHuffmanCodeLength throws BitStreamX "huffman coder: tree too deep", one
// with more than 2^w leaves (more than there are distinct w-bit values) or w outside 0 to 31
// throws BitStreamX "huffman coder: bad tree"; a short stream throws the stream's error. Nothing
// is leaked on failure.
ORV_API HuffNode* ReadNode(BitStream& s, int w);
// Writes the leaf's length code bits, most significant first.
ORV_API void WriteCode(BitStream& s, HuffNode* leaf);
// From the root, one bit per inner node (0 left, 1 right) down to a leaf, which it returns; a
// root that is a leaf reads no bit.
ORV_API HuffNode* ReadCode(BitStream& s, HuffNode* root);
// Logs the code bits of a leaf, most significant first, as "0" and "1", each bit a log entry of
// its own, when logging is enabled.
ORV_API void PrintCode(HuffNode* leaf);
// For every leaf below node, from left to right, logs "value: " + bucket + "; freq: " + count +
// "; code: ", then the code bits as PrintCode, then "\r\n", each a log entry of its own.
ORV_API void PrintStats(HuffNode* node);

namespace huffman {
// Logs the n low bits of v, most significant first, each bit a log entry of its own, when
// logging is enabled. (In its own namespace: orv::PrintBits is the binary-digits manipulator of
// <orv/core/manip.h>, which a function of that name would hide.)
ORV_API void PrintBits(int v, int n);
}  // namespace huffman

// Encoder side. Not copyable.
class ORV_API HistogramEncoder {
 public:
  // An encoder without tree. N (bucket precision) from 1 to 10, else BitStreamX
  // "huffman coder: bad N". verbose: WriteHeader logs the code table. unsignedValues: values are
  // taken as they are (they should be 0 or more; negative ones still round-trip) instead of
  // being mapped to non-negative numbers.
  explicit HistogramEncoder(int N = 4, bool verbose = false, bool unsignedValues = false);
  ~HistogramEncoder();
  HistogramEncoder(HistogramEncoder const&) = delete;
  HistogramEncoder& operator=(HistogramEncoder const&) = delete;

  // count = values.count; an empty array changes nothing else. Otherwise builds the histogram
  // (15 counters at least, growing to the largest bucket + 1) and the tree, replacing an earlier
  // one. Throws MemErrorX when out of memory (the encoder is left as it was then), and
  // BitStreamX "huffman coder: bad N" when N was set outside 1 to 10.
  void Encode(TAry<int>& values);
  // Records header start; count 0 writes the single 0 bit. Otherwise writes 1, N (4 bits),
  // w (5 bits) and the tree. Records header end (after the single 0 bit too) and, when verbose,
  // logs the code table (PrintStats).
  void WriteHeader(BitStream& s);
  // Writes v's bucket code and extra bits; written + 1. v must be one of the encoded values:
  // a value whose bucket has no leaf throws ErrorX "huffman coder: value was not encoded".
  void WriteNext(BitStream& s, int v);
  // The same as WriteNext for values[0] to values[n - 1] in order, with the same bits, the same
  // room requests to the stream and the same failure: a value that was not encoded throws after
  // the values before it are written and counted. n < 0 throws ErrorX
  // "huffman coder: invalid value count".
  void WriteValues(BitStream& s, int const* values, int n);
  // Does nothing.
  void Finish(BitStream& s);

  int N;
  int written;      // values written by WriteNext
  int count;        // values given to the last Encode
  int headerStart;  // stream positions (base + cursor, bits) of the header, -1 until WriteHeader
  int headerEnd;
  HuffNode* root;          // the tree, owned
  TAry<HuffNode*> leaves;  // per bucket its leaf (owned by the tree) or null
  bool verbose;
  bool unsignedValues;

 private:
  // Writes values[0..n) straight into the buffer, which has room for all of them.
  void WriteInPlace(BitStream& s, int const* values, int n);

  TAry<uint64_t> m_revCodes;  // per bucket the code in stream order (bit 0 first)
  TAry<int8_t> m_lengths;     // per bucket the code length, -1 for a bucket without leaf
  int m_maxBits;              // the most bits one value takes (code and extra bits)
};

// Decoder side. Not copyable.
class ORV_API HistogramDecoder {
 public:
  explicit HistogramDecoder(bool unsignedValues = false);
  ~HistogramDecoder();
  HistogramDecoder(HistogramDecoder const&) = delete;
  HistogramDecoder& operator=(HistogramDecoder const&) = delete;

  // Keeps s as its stream and reads the present bit. When 1, reads N (outside 1 to 10 throws
  // BitStreamX "huffman coder: bad N"), w and the tree, replacing an earlier tree, and generates
  // its codes. A tree deeper than kMaxHuffmanCodeLength ("huffman coder: tree too deep"), with a
  // leaf bucket no 32-bit value falls into or with more leaves than there are such buckets
  // ("huffman coder: bad tree") throws BitStreamX. A present bit of 0 drops an earlier tree. On
  // any failure the decoder is left without a tree.
  void ReadHeader(BitStream& s);
  // Reads one value from the stream given to ReadHeader. Without a tree (no header read, or a
  // header without values) throws BitStreamX "huffman coder: no values in stream".
  int ReadNext();
  // The same as n calls of ReadNext, storing the values in values[0..n): the same bits, the same
  // refill requests to the stream and the same failure (the values read before it are stored).
  // n < 0 throws ErrorX "huffman coder: invalid value count".
  void ReadValues(int* values, int n);

  BitStream* stream;  // not owned
  HuffNode* root;     // owned
  int N;
  bool unsignedValues;

 private:
  void BuildTable();
  void DropTree() noexcept;
  // Decodes values[0..n) from the buffer, which holds all their bits and 128 more.
  void ReadInPlace(int* values, int n);

  // Decoding table over the next m_tableBits (at most kTableBits) stream bits, 0 where the code
  // is longer. Otherwise bits 0-7: the bits of the entry; 8-15: the first code's length; 16-31:
  // its bucket; and when bit 48 is set, a second value whose code follows within the bits (both
  // buckets without extra bits), with its bucket in bits 32-47.
  static constexpr int kTableBits = 11;
  TAry<uint64_t> m_table;
  int m_tableBits;
  int m_maxBits;  // the most bits one value takes (code and extra bits)
};

}  // namespace orv

#endif  // ORV_CORE_HUFFMAN_H
