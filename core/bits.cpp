// Bulk bit copies, bit views and the BitList buffer.
#include <orv/core/bits.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv {

namespace {

// The largest bit count an int position can address in whole bytes.
constexpr int64_t kMaxListBits = (int64_t{INT_MAX} / 8) * 8;

// Reads 8 bytes as a little-endian word whatever the host order, so that bit k of the result is
// stream bit k. memcpy lets b have any alignment. All 8 bytes must be readable.
uint64_t Load64(unsigned char const* b) {
  uint64_t v;
  std::memcpy(&v, b, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void Store64(unsigned char* b, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(b, &v, 8);
}

// Reports the size in bytes, capped at INT_MAX because the exception takes an int. The bit count
// is 64-bit, so adding 7 cannot overflow.
[[noreturn]] void ThrowTooLarge(int64_t bits) {
  int64_t bytes = (bits + 7) / 8;
  throw MemErrorX("realloc failed", bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
}

// Reallocates an owned (or null) buffer to hold `bits` bits in whole bytes.
void ResizeOwned(BitList& l, int64_t bits) {
  // Negative requests count as zero. Sizes are rounded up to whole bytes, so 13 bits give 2 bytes
  // and a capacity of 16.
  if (bits < 0) bits = 0;
  if (bits > kMaxListBits) ThrowTooLarge(bits);
  int bytes = static_cast<int>((bits + 7) / 8);
  // A lent buffer is not ours to reallocate: null is passed instead, which gives a fresh block
  // without the lent contents, and the list owns that block from here on.
  l.data = static_cast<unsigned char*>(realloc_chk(l.owns ? l.data : nullptr, bytes));
  l.owns = true;
  l.capacity = bytes * 8;
}

}  // namespace

// ---- copybits / movebits

void copybits(void const* srcv, int srcBit, void* dstv, int dstBit, int n) {
  // The ranges must not overlap, since whole bytes go through memcpy and 8-byte stores; movebits
  // handles overlap. With dstBit 5 and n 20, the head takes 3 bits, two whole bytes follow and the
  // tail takes the last bit.
  if (n <= 0) return;
  auto src = static_cast<unsigned char const*>(srcv);
  auto dst = static_cast<unsigned char*>(dstv);
  // Bring the destination to a byte boundary with at most one partial byte.
  int head = (8 - (dstBit & 7)) & 7;
  if (head > n) head = n;
  if (head > 0) {
    bit_put_n(dst, dstBit, bit_get_n(src, srcBit, head), head);
    srcBit += head;
    dstBit += head;
    n -= head;
    if (n == 0) return;
  }
  unsigned char* d = dst + (dstBit >> 3);
  unsigned char const* s = src + (srcBit >> 3);
  int sh = srcBit & 7;
  int bytes = n >> 3;
  if (sh == 0) {
    // Both sides are on byte boundaries here, so the whole bytes can be copied unshifted.
    std::memcpy(d, s, static_cast<size_t>(bytes));
  } else {
    int i = 0;
    // 56 bits per step out of one 8-byte load. While at least 64 bits remain, all 8 loaded bytes
    // hold source bits and all 8 stored bytes are target bytes (the 8th is rewritten next).
    for (; n - 8 * i >= 64; i += 7) Store64(d + i, Load64(s + i) >> sh);
    // Takes the bytes the wide loop left, as an 8-byte load or store could now touch memory
    // outside the two ranges. For n 64 the loop runs once for 7 bytes and this line writes the
    // eighth.
    for (; i < bytes; ++i) d[i] = bit_get_8(s + i, sh);
  }
  int tail = n & 7;
  if (tail) bit_put_n(d + bytes, 0, bit_get_n(s + bytes, sh, tail), tail);
}

void movebits(void const* srcv, int srcBit, void* dstv, int dstBit, int n) {
  if (n <= 0) return;
  // Absolute bit addresses decide whether and how the regions overlap.
  int64_t a = static_cast<int64_t>(reinterpret_cast<uintptr_t>(srcv)) * 8 + srcBit;
  // Widened to 64 bits before the multiplication by 8, as the pointers may differ while the bit
  // offsets make up for it: byte 1 bit 0 and byte 0 bit 8 are the same place.
  int64_t b = static_cast<int64_t>(reinterpret_cast<uintptr_t>(dstv)) * 8 + dstBit;
  if (a == b) return;
  if (b + n <= a || a + n <= b) {
    copybits(srcv, srcBit, dstv, dstBit, n);
    return;
  }
  // Overlap: copy in chunks no longer than the distance, so that no chunk overwrites source
  // bits not yet read: forwards when the destination lies before the source, else backwards.
  int dist = static_cast<int>(a > b ? a - b : b - a);
  if (b < a) {
    for (int off = 0; off < n;) {
      int c = std::min(dist, n - off);
      copybits(srcv, srcBit + off, dstv, dstBit + off, c);
      off += c;
    }
  } else {
    // With a distance of 3 and n 8, the chunks are bits 5 to 7, then 2 to 4, then 0 and 1. Each
    // write lands only on source bits that were copied before it.
    for (int end = n; end > 0;) {
      int c = std::min(dist, end);
      copybits(srcv, srcBit + end - c, dstv, dstBit + end - c, c);
      end -= c;
    }
  }
}

// ---- bitptr

bitptr::bitptr(int* w, int n, int fill) : bitptr(reinterpret_cast<uint32_t*>(w), n, fill) {}

// Only the low byte of fill counts, and it is repeated in every byte: fill 1 sets bits 0, 8, 16
// and 24 of each word, fill -1 sets all bits. The view does not own the words.
bitptr::bitptr(uint32_t* w, int n, int fill) : nbits(n), words(w) {
  int nw = GetNumWords();
  if (nw > 0) std::memset(words, fill & 0xFF, static_cast<size_t>(nw) * 4);
}

bool bitptr::operator==(bitptr const& other) const {
  if (words == other.words && nbits == other.nbits) return true;
  if (nbits != other.nbits) return false;
  int whole = nbits >> 5;
  for (int i = 0; i < whole; ++i)
    if (words[i] != other.words[i]) return false;
  // Bits past nbits in the last word carry no meaning, and Set and Invert change them too, so only
  // the low `rest` bits are compared. For nbits 37, rest is 5 and the mask is 0x1F.
  int rest = nbits & 31;
  if (rest == 0) return true;
  uint32_t m = (1u << rest) - 1;
  return ((words[whole] ^ other.words[whole]) & m) == 0;
}

void bitptr::Clear() {
  int nw = GetNumWords();
  if (nw > 0) std::memset(words, 0, static_cast<size_t>(nw) * 4);
}

void bitptr::Set() {
  int nw = GetNumWords();
  if (nw > 0) std::memset(words, 0xFF, static_cast<size_t>(nw) * 4);
}

void bitptr::Invert() {
  int nw = GetNumWords();
  for (int i = 0; i < nw; ++i) words[i] = ~words[i];
}

bitptr& bitptr::operator+=(bitptr const& other) { return *this |= other; }

// The combining operators work on whole words over this view's length. The other view may be
// longer, and its extra words are ignored, but it must not have fewer words.
bitptr& bitptr::operator|=(bitptr const& other) {
  int nw = GetNumWords();
  ORV_ASSERT(other.GetNumWords() >= nw);
  for (int i = 0; i < nw; ++i) words[i] |= other.words[i];
  return *this;
}

bitptr& bitptr::operator-=(bitptr const& other) {
  int nw = GetNumWords();
  ORV_ASSERT(other.GetNumWords() >= nw);
  for (int i = 0; i < nw; ++i) words[i] &= ~other.words[i];
  return *this;
}

bitptr& bitptr::operator&=(bitptr const& other) {
  int nw = GetNumWords();
  ORV_ASSERT(other.GetNumWords() >= nw);
  for (int i = 0; i < nw; ++i) words[i] &= other.words[i];
  return *this;
}

bitptr& bitptr::operator^=(bitptr const& other) {
  int nw = GetNumWords();
  ORV_ASSERT(other.GetNumWords() >= nw);
  for (int i = 0; i < nw; ++i) words[i] ^= other.words[i];
  return *this;
}

// ---- BitList

BitList::BitList() : data(nullptr), pos(0), capacity(0), size(0), owns(true) {}

BitList::BitList(int n) : BitList() {
  if (n > 0) ResizeOwned(*this, n);
}

// With flag set the list starts as n zero bits with the cursor behind them; without it only room
// is reserved and pos and size stay 0.
BitList::BitList(int n, bool flag) : BitList(n) {
  if (flag && n > 0) {
    std::memset(data, 0, static_cast<size_t>(capacity / 8));
    pos = size = n;
  }
}

// The copy owns its memory even when the source was lent its buffer. It covers the larger of
// cursor and size, since a list being written may have pos beyond size.
BitList::BitList(BitList const& other) : BitList() {
  int bits = std::max(std::max(other.pos, other.size), 0);
  if (bits > 0) {
    ResizeOwned(*this, bits);
    // Never read past the source's buffer, even when its cursor lies beyond it.
    int have = std::max(other.capacity, 0);
    // Rounded up because a lent buffer's capacity need not be a multiple of 8: 13 lent bits occupy
    // 2 bytes.
    int avail = other.data ? (have + 7) / 8 : 0;
    int bytes = capacity / 8;
    int n = std::min(bytes, avail);
    if (n > 0) std::memcpy(data, other.data, static_cast<size_t>(n));
    // Zeroed so that the copy holds no uninitialized bytes where the source had none to give.
    if (bytes > n) std::memset(data + n, 0, static_cast<size_t>(bytes - n));
  }
  pos = other.pos;
  size = other.size;
}

// The copy is built before anything here changes, so a failed allocation leaves this list as it
// was. The old buffer goes with the temporary, which frees it only if it was owned.
BitList& BitList::operator=(BitList const& other) {
  if (this == &other) return *this;
  BitList copy(other);
  Swap(copy);
  return *this;
}

BitList::~BitList() {
  if (owns) free_chk(data);
}

// The caller keeps ownership of buf and must keep it alive while the list uses it. An owned buffer
// is freed first, so pointers into it end here.
void BitList::SetBuffer(void* buf, int nbits, int cursor) {
  ORV_ASSERT(buf == nullptr || buf != data || !owns);  // lending a list its own buffer
  if (owns) free_chk(data);
  data = static_cast<unsigned char*>(buf);
  capacity = size = nbits;
  pos = cursor;
  owns = false;
}

void BitList::Dealloc() {
  if (owns) free_chk(data);
  data = nullptr;
  pos = capacity = size = 0;
  owns = true;
}

void BitList::Realloc(int n) {
  // A list that may not grow keeps its buffer, and the call does nothing.
  if (!GrowableQ()) return;
  ResizeOwned(*this, n);
  if (size > capacity) size = capacity;
}

// Trims or extends the buffer to the whole bytes that cover both cursor and size, so neither ends
// up past the capacity.
void BitList::Compact() {
  if (!owns || data == nullptr) return;
  int64_t bits = std::max(std::max(pos, size), 0);
  int64_t want = (bits + 7) / 8 * 8;
  if (want != capacity) ResizeOwned(*this, want);
  if (size > capacity) size = capacity;
}

void BitList::AbsReserve(int64_t nbits) {
  if (nbits <= capacity) return;
  if (!GrowableQ()) throw ErrorX("BitList: lent buffer too small");
  if (nbits > kMaxListBits) ThrowTooLarge(nbits);
  // Doubling keeps a run of small appends from reallocating each time: with capacity 800, a
  // request for 808 gives 1600. The product is 64-bit and is then capped at the largest
  // addressable size.
  int64_t want = std::max(nbits, int64_t{2} * capacity);
  ResizeOwned(*this, std::min(want, kMaxListBits));
}

void BitList::Ary(int n) {
  ORV_ASSERT(n >= 0);
  if (n > capacity) AbsReserve(n);
  pos = size = n;
}

void BitList::Delete(int at, int n) {
  ORV_ASSERT(at >= 0 && n >= 0 && int64_t{at} + n <= capacity);
  if (n <= 0) return;
  // Everything up to the capacity moves down, not just the bits below size, because the cursor may
  // lie beyond size. The capacity stays, and the last n bits are left over.
  movebits(data, at + n, data, at, capacity - at - n);
  // Positions behind the gap move down by n and positions inside it fall back to its start. With
  // at 10 and n 4, 20 becomes 16, 12 becomes 10 and 10 stays.
  auto adjust = [at, n](int& x) {
    if (x >= at + n)
      x -= n;
    else if (x > at)
      x = at;
  };
  adjust(pos);
  adjust(size);
}

void BitList::PutSig32(int v) {
  if (v < 0) throw ErrorX("PutSig32: value out of range");
  int len = bits_detail::Sig32Length(v);
  // AbsReserve takes a total, not an increment, hence pos plus len, added in 64 bits so that it
  // cannot wrap. The room must exist before PutSig32At writes.
  if (capacity - pos < len) AbsReserve(int64_t{pos} + len);
  bits_detail::PutSig32At(data, pos, v);
  pos += len;
}

void BitList::PutSig16(int v) {
  if (v < 0 || v > 32767) throw ErrorX("PutSig16: value out of range");
  int s = n_sig_bits(v);
  int len = std::max(s, 1) + 3;
  if (capacity - pos < len) AbsReserve(int64_t{pos} + len);
  // Four bits hold the count of significant bits, followed by the value without its leading 1,
  // which the count implies. For v 5 the count is 3 and the rest is 01, so run is 3 + (1 << 4) =
  // 19 in 6 bits. Values 0 and 1 take the 4 count bits alone.
  uint32_t run = static_cast<uint32_t>(s);
  if (s > 1) run |= (static_cast<uint32_t>(v) & ((1u << (s - 1)) - 1)) << 4;
  bit_put_n(data, pos, run, len);
  pos += len;
}

void BitList::AddMemUsage(double& used, double& allocated, double& buffers) const {
  // Lent memory is left to its owner's account, so that it is not counted twice.
  if (!owns || data == nullptr) return;
  used += size / 8;
  allocated += capacity / 8;
  buffers += 1;
}

void BitList::Swap(BitList& other) {
  std::swap(data, other.data);
  std::swap(pos, other.pos);
  std::swap(capacity, other.capacity);
  std::swap(size, other.size);
  std::swap(owns, other.owns);
}

}  // namespace orv
