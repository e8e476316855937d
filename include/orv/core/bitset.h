// IBitSet: a growable array of bits in 32-bit words, with the container vocabulary of the
// library (Ary, qAry, AbsReserve, Dealloc, Swap, AddMemUsage), and SetBit for plain byte arrays.
//
//   orv::IBitSet flags(40);          // 40 zero bits in two words
//   flags.SetBit(39, true);
//   flags.Ary(70);                   // bit 39 kept, bits 40..69 zero; exactly 3 words now
//   orv::bitptr view = flags;        // a non-owning view of the same words
//   orv::aryptr<int> w = flags.GetAry();  // the words, bits above nbits cleared
//
// Growth is always exact (ceil(bits / 32) words), never doubled. Memory comes from malloc_chk
// and realloc_chk: a failed allocation throws MemErrorX before the set changes. No member checks
// positions; they must lie inside the set. A set belongs to one thread at a time.
#ifndef ORV_CORE_BITSET_H
#define ORV_CORE_BITSET_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/tary.h>

#include <cstdint>

namespace orv {

// The view LastN returns: the bits from first up to nbits (exclusive) of words.
struct bitalias {
  int nbits;
  uint32_t* words;
  int first;
};

class ORV_API IBitSet {
 public:
  int nbits;          // bits in the set
  uint32_t* words;    // bit i is bit (i & 31) of word (i >> 5)
  int capacityWords;  // words in the block

  // Empty: all fields zero.
  IBitSet() : nbits(0), words(nullptr), capacityWords(0) {}
  // n bits, all zero, in exactly ceil(n / 32) words.
  explicit IBitSet(int n);
  // The other's bits in exactly ceil(nbits / 32) words.
  IBitSet(IBitSet const& other);
  // The same as a copy (the old block is freed after the copy succeeded); self-assignment does
  // nothing.
  IBitSet& operator=(IBitSet const& other);
  // Copies the view's bits (nothing when the view is the set itself): nbits = the view's bit
  // count, ceil(nbits / 32) words copied, growing exactly when needed. The view may alias the
  // set's own words.
  IBitSet& operator=(bitptr const& view);
  ~IBitSet();

  // A view of the set's bits.
  operator bitptr() const { return bitptr(words, nbits); }  // NOLINT: implicit by design
  // Bit i (0 <= i < nbits).
  bool GetBit(int i) const { return (words[i >> 5] >> (i & 31)) & 1u; }
  void SetBit(int i, bool v) {
    uint32_t m = 1u << (i & 31);
    if (v)
      words[i >> 5] |= m;
    else
      words[i >> 5] &= ~m;
  }

  // Exchanges all three fields.
  void Swap(IBitSet& other);
  // Resizes to n bits (n >= 0); bits added are zero. Shrinking only lowers nbits.
  void Ary(int n);
  // The same; returns at once when n equals nbits.
  void qAry(int n);
  // When n exceeds capacityWords x 32, the capacity becomes exactly ceil(n / 32) words.
  void AbsReserve(int n);
  // Frees the words; all fields zero.
  void Dealloc();

  // Deletes the bits at the listed positions (strictly ascending, inside [0, nbits)), closing
  // the gaps, into a fresh block of exactly ceil((nbits - k) / 32) words. An empty list does
  // nothing.
  void Remove(aryptr<int> idx);
  // Appends a copy of this set's bit at each listed position (inside [0, nbits)), in list
  // order; nbits grows by idx.count.
  void AddElems(aryptr<int> const& idx);
  // Appends the view's bits; nbits grows by the view's bit count. The view may alias the set's
  // own words.
  void Add(bitptr const& view);

  // Clears the undefined bits above nbits in the last word, then returns the words in use
  // {words, ceil(nbits / 32)}.
  aryptr<int> GetAry();
  // {nbits, words, max(0, nbits - n)}; n < 1 gives an all-zero bitalias.
  bitalias LastN(int n) const;
  // used += ceil(nbits / 8), allocated += 4 x ceil(nbits / 32), blocks += 1.
  void AddMemUsage(double& used, double& allocated, double& blocks) const;

 private:
  // Capacity exactly ceil(n / 32) words; nbits clipped to the new capacity.
  void Realloc(int n);
  // Grows exactly when n bits do not fit.
  void GrowExact(int64_t n);
};

// Bit (i & 7) of byte (i >> 3) becomes v; the other bits of the byte stay as they were.
ORV_API void SetBit(unsigned char* bytes, int i, bool v);

}  // namespace orv

#endif  // ORV_CORE_BITSET_H
