// Bit primitives: the library's one bit order, flag-bit allocators, BitList and bitptr.
//
// Every packed bit field of the library is stored least significant bit first: bit p of a
// buffer is bit (p mod 8) of byte (p div 8), and an n-bit value written at p puts its bit i at
// position p + i. Bit streams, fragments, the coders and the quantizer headers all follow it.
//
//   unsigned char buf[2] = {0, 0};
//   orv::bit_put_n(buf, 6, 19, 5);          // buf = {0xC0, 0x04}
//   unsigned v = orv::bit_get_n(buf, 6, 5);  // 19
//
//   orv::BitAllocator32 flags;               // hands out runs of flag bits from one word
//   int mask = flags.alloc(2);               // 0x3
//   flags.free(mask);
//
//   orv::BitList list;                       // growable bit array, appends at list.pos
//   list.PutSig32(6);                        // 7 bits: count 3, then the bits 0 and 1
//
// The fixed-width puts and gets read and write only the bytes that hold their bits, so a buffer
// may end exactly at the last byte a value touches. They check nothing but the width: positions
// and buffers are the caller's (outside input is checked by the streams above them).
#ifndef ORV_CORE_BITS_H
#define ORV_CORE_BITS_H

#include <orv/config.h>

#include <cstdint>
#include <cstring>

namespace orv {

namespace bits_detail {

// Little-endian loads and stores of 1 to 5 bytes; the only memory the primitives touch.
inline uint16_t Le16(uint16_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap16(v);
#else
  return v;
#endif
}
inline uint32_t Le32(uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}
inline uint32_t Load16(unsigned char const* b) {
  uint16_t v;
  std::memcpy(&v, b, 2);
  return Le16(v);
}
inline uint32_t Load32(unsigned char const* b) {
  uint32_t v;
  std::memcpy(&v, b, 4);
  return Le32(v);
}
inline void Store16(unsigned char* b, uint32_t v) {
  uint16_t w = Le16(static_cast<uint16_t>(v));
  std::memcpy(b, &w, 2);
}
inline void Store32(unsigned char* b, uint32_t v) {
  uint32_t w = Le32(v);
  std::memcpy(b, &w, 4);
}
// k = 1..5 bytes.
inline uint64_t LoadBytes(unsigned char const* b, int k) {
  switch (k) {
    case 1:
      return b[0];
    case 2:
      return Load16(b);
    case 3:
      return Load16(b) | (uint64_t{b[2]} << 16);
    case 4:
      return Load32(b);
    default:
      return Load32(b) | (uint64_t{b[4]} << 32);
  }
}
inline void StoreBytes(unsigned char* b, uint64_t w, int k) {
  switch (k) {
    case 1:
      b[0] = static_cast<unsigned char>(w);
      break;
    case 2:
      Store16(b, static_cast<uint32_t>(w));
      break;
    case 3:
      Store16(b, static_cast<uint32_t>(w));
      b[2] = static_cast<unsigned char>(w >> 16);
      break;
    case 4:
      Store32(b, static_cast<uint32_t>(w));
      break;
    default:
      Store32(b, static_cast<uint32_t>(w));
      b[4] = static_cast<unsigned char>(w >> 32);
      break;
  }
}
inline uint64_t Mask(int n) { return (uint64_t{1} << n) - 1; }

// Reads n bits (1..32) at bit s (0..7) of b, touching only the bytes that hold them.
inline uint32_t Get(unsigned char const* b, int s, int n) {
  int k = (s + n + 7) >> 3;
  return static_cast<uint32_t>((LoadBytes(b, k) >> s) & Mask(n));
}
// Writes the low n bits (1..32) of v at bit s (0..7) of b, keeping every other bit.
inline void Put(unsigned char* b, int s, uint32_t v, int n) {
  int k = (s + n + 7) >> 3;
  uint64_t m = Mask(n) << s;
  uint64_t x = (uint64_t{v} << s) & m;
  if (k >= 4) {
    StoreBytes(b, (LoadBytes(b, k) & ~m) | x, k);
    return;
  }
  // Short values byte by byte: the next put, which reads the last of these bytes back, then
  // gets it straight from the store.
  for (int i = 0; i < k; ++i) {
    unsigned mb = static_cast<unsigned>(m >> (8 * i)) & 0xFFu;
    b[i] = static_cast<unsigned char>((b[i] & ~mb) | (static_cast<unsigned>(x >> (8 * i)) & mb));
  }
}

}  // namespace bits_detail

// ---- Fixed-width puts and gets. Positions are bit positions (>= 0) from buf.

// Writes the 32 bits of v at bit p: 4 bytes when p is a multiple of 8, else 5.
inline void bit_put_32(void* buf, int p, uint32_t v) {
  unsigned char* b = static_cast<unsigned char*>(buf) + (p >> 3);
  int s = p & 7;
  if (s == 0) {
    bits_detail::Store32(b, v);
    return;
  }
  uint32_t lo = bits_detail::Load32(b);
  uint32_t keep = (1u << s) - 1;
  bits_detail::Store32(b, (lo & keep) | (v << s));
  b[4] = static_cast<unsigned char>((b[4] & ~keep) | (v >> (32 - s)));
}
// Writes 16 or 8 bits at p.
inline void bit_put_16(void* buf, int p, uint16_t v) {
  bits_detail::Put(static_cast<unsigned char*>(buf) + (p >> 3), p & 7, v, 16);
}
inline void bit_put_8(void* buf, int p, uint8_t v) {
  bits_detail::Put(static_cast<unsigned char*>(buf) + (p >> 3), p & 7, v, 8);
}
// Writes the low 5 (4) bits of v at p. Values should be below 32 (16); higher bits are dropped
// rather than spilled into the neighbouring field.
inline void bit_put_5(void* buf, int p, uint32_t v) {
  bits_detail::Put(static_cast<unsigned char*>(buf) + (p >> 3), p & 7, v, 5);
}
inline void bit_put_4(void* buf, int p, uint32_t v) {
  bits_detail::Put(static_cast<unsigned char*>(buf) + (p >> 3), p & 7, v, 4);
}
// Writes the low n bits of v at p, 0 <= n <= 32 (n = 0 touches nothing); higher bits of v are
// ignored.
inline void bit_put_n(void* buf, int p, uint32_t v, int n) {
  ORV_ASSERT(static_cast<unsigned>(n) <= 32u);
  if (n == 0) return;
  bits_detail::Put(static_cast<unsigned char*>(buf) + (p >> 3), p & 7, v, n);
}

// Reads 32 bits at p.
inline uint32_t bit_get_32(void const* buf, int p) {
  unsigned char const* b = static_cast<unsigned char const*>(buf) + (p >> 3);
  int s = p & 7;
  uint32_t lo = bits_detail::Load32(b);
  if (s == 0) return lo;
  return (lo >> s) | (uint32_t{b[4]} << (32 - s));
}
// Reads 16, 8, 5 or 4 bits at p.
inline uint16_t bit_get_16(void const* buf, int p) {
  return static_cast<uint16_t>(
      bits_detail::Get(static_cast<unsigned char const*>(buf) + (p >> 3), p & 7, 16));
}
inline uint8_t bit_get_8(void const* buf, int p) {
  return static_cast<uint8_t>(
      bits_detail::Get(static_cast<unsigned char const*>(buf) + (p >> 3), p & 7, 8));
}
inline uint32_t bit_get_5(void const* buf, int p) {
  return bits_detail::Get(static_cast<unsigned char const*>(buf) + (p >> 3), p & 7, 5);
}
inline uint32_t bit_get_4(void const* buf, int p) {
  return bits_detail::Get(static_cast<unsigned char const*>(buf) + (p >> 3), p & 7, 4);
}
// Reads n bits at p (0 <= n <= 32; n = 0 gives 0 and reads nothing); higher bits are 0.
inline uint32_t bit_get_n(void const* buf, int p, int n) {
  ORV_ASSERT(static_cast<unsigned>(n) <= 32u);
  if (n == 0) return 0;
  return bits_detail::Get(static_cast<unsigned char const*>(buf) + (p >> 3), p & 7, n);
}

// Copies n bits from src at srcBit to dst at dstBit; the regions must not overlap. Bits of dst
// outside the n target bits keep their values. Reads no byte of src that holds none of the
// source bits and writes no byte of dst that holds none of the target bits. n <= 0 does nothing.
ORV_API void copybits(void const* src, int srcBit, void* dst, int dstBit, int n);
// The same for regions that may overlap (the result is that of a copy through a separate
// buffer).
ORV_API void movebits(void const* src, int srcBit, void* dst, int dstBit, int n);

// Number of significant bits: 0 for 0, k for 2^(k-1) <= v < 2^k, 32 for any negative v.
inline int n_sig_bits(int v) {
  if (v < 0) return 32;
  if (v == 0) return 0;
  return 32 - __builtin_clz(static_cast<unsigned>(v));
}
// Index of the least significant set bit; 31 for 0.
inline int IndexOfFirst1(int v) {
  if (v == 0) return 31;
  return __builtin_ctz(static_cast<unsigned>(v));
}

namespace bits_detail {
// The 5-bit significant-bits form of v (0 <= v): its length in bits, and the writer (the room
// is the caller's). Shared by BitList and BitStream, which write one format.
inline int Sig32Length(int v) {
  int s = n_sig_bits(v);
  return s > 1 ? 4 + s : 5;
}
inline void PutSig32At(void* buf, int p, int v) {
  int s = n_sig_bits(v);
  bit_put_5(buf, p, static_cast<uint32_t>(s));
  if (s > 1) bit_put_n(buf, p + 5, static_cast<uint32_t>(v), s - 1);
}
}  // namespace bits_detail

// ---- Flag-bit allocators. Plain values, no lock: callers that share one lock around it.

// Hands out runs of adjacent bits of one 32-bit word; bit i of used set means bit i is taken.
struct BitAllocator32 {
  uint32_t used = 0;

  // The lowest run of n free bits (1 <= n <= 31), marked taken; returns its mask
  // ((2^n - 1) << start). Returns 0 and changes nothing when no run is free or n is out of range
  // (n = 32 always gives 0).
  int alloc(int n) {
    if (n < 1 || n > 31) return 0;
    // Whole taken low bytes cannot start a run: skip them (the result is the same).
    int s = (used & 0xFFFFFFu) == 0xFFFFFFu ? 24
            : (used & 0xFFFFu) == 0xFFFFu   ? 16
            : (used & 0xFFu) == 0xFFu       ? 8
                                            : 0;
    uint32_t run = (1u << n) - 1;
    for (; s <= 32 - n; ++s) {
      uint32_t m = run << s;
      if ((used & m) == 0) {
        used |= m;
        return static_cast<int>(m);
      }
    }
    return 0;
  }
  // Gives the mask's bits back.
  void free(uint32_t mask) { used &= ~mask; }
};

// The same over 64 bits (n from 1 to 63; n >= 64 gives 0).
struct BitAllocator64 {
  uint64_t used = 0;

  uint64_t alloc(int n) {
    if (n < 1 || n > 63) return 0;
    uint64_t run = (uint64_t{1} << n) - 1;
    for (int s = 0; s <= 64 - n; ++s) {
      uint64_t m = run << s;
      if ((used & m) == 0) {
        used |= m;
        return m;
      }
    }
    return 0;
  }
  void free(uint64_t mask) { used &= ~mask; }
};

// ---- bitptr: a non-owning view of nbits bits stored in 32-bit words, bit i at bit (i mod 32)
// of word i div 32. Passed by value. Its operations touch ceil(nbits / 32) whole words, so bits
// past nbits in the last word take part in Clear, Set, Invert and the combining operators.
struct ORV_API bitptr {
  int nbits;
  uint32_t* words;

  bitptr() : nbits(0), words(nullptr) {}
  // Views n bits at w (nothing is written).
  bitptr(uint32_t* w, int n) : nbits(n), words(w) {}
  // Views n bits at w and fills all ceil(n / 32) words with the low byte of fill repeated.
  bitptr(int* w, int n, int fill);
  bitptr(uint32_t* w, int n, int fill);

  // ceil(nbits / 32).
  int GetNumWords() const { return (nbits + 31) >> 5; }
  // Bit i (0 <= i < nbits).
  bool GetBit(int i) const { return (words[i >> 5] >> (i & 31)) & 1u; }
  void SetBit(int i, bool v) {
    uint32_t m = 1u << (i & 31);
    if (v)
      words[i >> 5] |= m;
    else
      words[i >> 5] &= ~m;
  }

  // True for the same view; false when the bit counts differ; otherwise compares the bits below
  // nbits (bits past nbits in the last word are ignored).
  bool operator==(bitptr const& other) const;
  bool operator!=(bitptr const& other) const { return !(*this == other); }

  // All words to 0, or to all ones (nothing when nbits is 0).
  void Clear();
  void Set();
  // Complements every word.
  void Invert();

  // Word by word over this view's words: or, or, and-not, and, exclusive or with the other's
  // words. The other view must have at least as many words (checked by ORV_ASSERT).
  bitptr& operator+=(bitptr const& other);
  bitptr& operator|=(bitptr const& other);
  bitptr& operator-=(bitptr const& other);
  bitptr& operator&=(bitptr const& other);
  bitptr& operator^=(bitptr const& other);
};

// ---- BitList: a growable bit array, also the buffer of every BitStream.
//
// Bit i is bit (i mod 8) of byte i / 8. pos is the cursor where appends go; size counts the
// valid bits (writers that append do not maintain it). An owned (or null) buffer grows to the
// larger of the needed bits and twice the capacity; a buffer lent by SetBuffer never grows, and
// a write or resize that would pass its end throws ErrorX "BitList: lent buffer too small"
// instead of running past it. Memory comes from malloc_chk/realloc_chk: growth throws
// MemErrorX, also when the bits needed exceed what an int position can address.
class ORV_API BitList {
 public:
  unsigned char* data;  // the bit buffer
  int pos;              // cursor in bits
  int capacity;         // bits the buffer holds (a multiple of 8, except for a lent buffer)
  int size;             // number of valid bits
  bool owns;            // the buffer is the list's own; false for a lent one

  // Empty: null buffer, all counts 0, owns.
  BitList();
  // An owned, empty list with room for n bits: (n + 7) / 8 bytes, pos and size 0.
  explicit BitList(int n);
  // flag false: as BitList(n). flag true: the same buffer holding n valid bits, all zero
  // (pos = size = n).
  BitList(int n, bool flag);
  // Deep copy of the bits in use, max(pos, size): a new owned buffer of those whole bytes, pos
  // and size taken from the source, capacity = that byte count x 8.
  BitList(BitList const& other);
  // The same; the old owned buffer is freed after the copy succeeded. Self-assignment does
  // nothing.
  BitList& operator=(BitList const& other);
  // Frees an owned buffer.
  ~BitList();

  // True when the buffer may grow (owned or null).
  bool GrowableQ() const { return data == nullptr || owns; }

  // Frees an owned buffer, then lends buf: capacity = size = nbits, cursor = pos, owns false.
  // buf must hold (nbits + 7) / 8 bytes and outlive its use.
  void SetBuffer(void* buf, int nbits, int pos);
  // Frees an owned buffer; back to the empty state (owns true).
  void Dealloc();
  // A lent buffer: nothing. Otherwise reallocates to (n + 7) / 8 bytes (n < 0 counts as 0),
  // owned afterwards, capacity = that x 8, size cut to the capacity (pos is not).
  void Realloc(int n);
  // Shrinks (or grows) an owned buffer to the whole bytes that hold max(pos, size) bits.
  void Compact();
  // Room for nbits bits in all: an owned or null buffer grows to the larger of nbits and twice
  // the capacity when it holds fewer; a lent one that holds fewer throws ErrorX
  // "BitList: lent buffer too small".
  void AbsReserve(int64_t nbits);
  // pos = size = n (n >= 0), growing as AbsReserve(n) when n exceeds the capacity.
  void Ary(int n);
  // Removes bits [at, at + n) (0 <= at, 0 <= n, at + n <= capacity): the bits from at + n up to
  // the capacity move down by n; pos and size each become at when they lay inside the removed
  // range, drop by n when at or past its end, and stay when before it.
  void Delete(int at, int n);

  // Appends v (0 to 2^31 - 1) in the 5-bit significant-bits form: n_sig_bits(v) in 5 bits,
  // then, when that count s > 1, the low s - 1 bits of v. A negative v throws ErrorX
  // "PutSig32: value out of range".
  void PutSig32(int v);
  // Appends v (0 to 32767) in the 4-bit form: one run of max(s, 1) + 3 bits holding s in its
  // low 4 bits and the low s - 1 bits of v above them. Other values throw ErrorX
  // "PutSig16: value out of range".
  void PutSig16(int v);

  // For an owned buffer: used += size / 8, allocated += capacity / 8, buffers += 1.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;
  // Exchanges all five fields.
  void Swap(BitList& other);
};

}  // namespace orv

#endif  // ORV_CORE_BITS_H
