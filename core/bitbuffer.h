// In-place bit access for the entropy coders' inner loops: whole 64-bit words instead of the
// byte-exact primitives, in the library's bit order (least significant bit first), with the same
// results. Each helper states how much of the buffer it may touch; the callers check that first.
#ifndef ORV_CORE_BITBUFFER_H
#define ORV_CORE_BITBUFFER_H

#include <orv/core/bits.h>
#include <orv/core/bitstream.h>

#include <cstdint>
#include <cstring>

namespace orv::detail {

inline uint64_t Load64(unsigned char const* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void Store64(unsigned char* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// PutBits(v, n) (n <= 32, v without bits above n): the same room request and the same bits, all
// other bits of the buffer kept. Away from the end of the buffer it updates the two 8-byte words
// (counted from the buffer's start) that hold the bits, so that a run of small writes reads back
// exactly the words it stored last, which the processor forwards without waiting for memory.
inline void PutBitsInPlace(BitStream& s, uint32_t v, int n) {
  s.NeedRoom(n);
  int const pos = s.bits.pos;
  if ((s.bits.capacity >> 6) - (pos >> 6) >= 2) {
    unsigned char* w = s.bits.data + 8 * (pos >> 6);
    int const shift = pos & 63;
    uint64_t const bits = (uint64_t{1} << n) - 1;
    // The second word takes the bits beyond the first word's end (none for most writes):
    // x >> (64 - shift), written in two steps so that shift 0 gives 0.
    Store64(w, (Load64(w) & ~(bits << shift)) | (uint64_t{v} << shift));
    Store64(w + 8,
            (Load64(w + 8) & ~(bits >> (63 - shift) >> 1)) | (uint64_t{v} >> (63 - shift) >> 1));
  } else {
    bit_put_n(s.bits.data, pos, v, n);
  }
  s.bits.pos = pos + n;
}

// The n (<= 32) bits at the cursor of a stream with at least n bits loaded there, without
// moving it: one 8-byte read when 8 whole loaded bytes start at the cursor's byte.
inline uint32_t PeekBitsInPlace(BitStream const& s, int n) {
  int const pos = s.bits.pos;
  if ((s.bits.size >> 3) - (pos >> 3) >= 8)
    return static_cast<uint32_t>((Load64(s.bits.data + (pos >> 3)) >> (pos & 7)) &
                                 ((uint64_t{1} << n) - 1));
  return bit_get_n(s.bits.data, pos, n);
}

// GetBits(n) (n <= 32) for a stream with at least n bits loaded at the cursor.
inline uint32_t GetBitsInPlace(BitStream& s, int n) {
  uint32_t const v = PeekBitsInPlace(s, n);
  s.bits.pos += n;
  return v;
}

// Appends bits straight into a buffer that has room for all of them, 32 at a time. The bits
// before the start position in its byte and those behind the end are kept, as PutBits keeps
// them.
class BufferWriter {
 public:
  BufferWriter(unsigned char* data, int pos)
      : m_data(data),
        m_p(data + (pos >> 3)),
        m_n(pos & 7),
        m_acc(m_n ? *m_p & ((1u << m_n) - 1) : 0) {}

  // v holds no bits above n; n <= 32.
  void Put(uint64_t v, int n) {
    m_acc |= v << m_n;
    m_n += n;
    if (m_n >= 32) {
      bits_detail::Store32(m_p, static_cast<uint32_t>(m_acc));
      m_p += 4;
      m_acc >>= 32;
      m_n -= 32;
    }
  }
  // Writes what is left and returns the bit position after the last bit.
  int Finish() {
    bit_put_n(m_p, 0, static_cast<uint32_t>(m_acc), m_n);
    return static_cast<int>((m_p - m_data) * 8) + m_n;
  }

 private:
  unsigned char* m_data;
  unsigned char* m_p;
  int m_n;         // bits in m_acc, below 32 between calls
  uint64_t m_acc;  // pending bits, the first at bit 0
};

// Reads bits from a buffer whose loaded bits reach at least 128 past every position read, with
// at least 56 of them in a 64-bit window after each Refill (the branch-free refill: bytes loaded
// twice load the same bits).
class BufferReader {
 public:
  BufferReader(unsigned char const* data, int pos) : m_data(data), m_p(data + (pos >> 3)) {
    Refill();
    Skip(pos & 7);
  }
  void Refill() {
    m_window |= Load64(m_p) << m_n;
    m_p += (63 - m_n) >> 3;
    m_n |= 56;
  }
  uint64_t Peek() const { return m_window; }
  void Skip(int n) {
    m_window >>= n;
    m_n -= n;
  }
  int Pos() const { return static_cast<int>((m_p - m_data) * 8) - m_n; }

 private:
  unsigned char const* m_data;
  unsigned char const* m_p;  // the next byte to load: its bit 0 goes to bit m_n of the window
  uint64_t m_window = 0;
  int m_n = 0;  // valid bits in the window
};

}  // namespace orv::detail

#endif  // ORV_CORE_BITBUFFER_H
