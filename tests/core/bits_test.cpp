// Bit primitives, flag-bit allocators, bitptr and BitList.
#include <orv/core/bits.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

// A bit-by-bit model of the library's bit order: bit p is bit p % 8 of byte p / 8.
bool OracleGet(std::vector<uint8_t> const& b, int p) { return (b[p >> 3] >> (p & 7)) & 1; }
// Changes bit p alone and leaves the other seven bits of its byte as they were, so a buffer built
// with it also shows what a correct write must preserve.
void OracleSet(std::vector<uint8_t>& b, int p, bool v) {
  if (v)
    b[p >> 3] = static_cast<uint8_t>(b[p >> 3] | (1 << (p & 7)));
  else
    b[p >> 3] = static_cast<uint8_t>(b[p >> 3] & ~(1 << (p & 7)));
}
// Bit p lands in bit 0 of the result and bit p + n - 1 in the highest place. n may be 0, which
// returns 0 without reading b, and must not exceed 32, the width of the shifted value.
uint32_t OracleGetN(std::vector<uint8_t> const& b, int p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{OracleGet(b, p + i)} << i;
  return v;
}

// The generator is passed by reference, so successive calls continue one sequence, and the fixed
// seeds in the tests make a failing case repeat exactly. Random rather than zero contents let a
// write that disturbs neighbouring bits show up.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = static_cast<uint8_t>(rng());
  return v;
}

// 19 is 10011 in binary. Its two lowest bits, 11, fill bits 6 and 7 of byte 0 and give 0xC0; the
// remaining 100 goes to the bottom of byte 1 and gives 0x04.
TEST(BitOrder, GoldenNineteenAtSix) {
  uint8_t buf[2] = {0, 0};
  bit_put_n(buf, 6, 19, 5);
  EXPECT_EQ(buf[0], 0xC0);
  EXPECT_EQ(buf[1], 0x04);
  EXPECT_EQ(bit_get_n(buf, 6, 5), 19u);
  // The same with the fixed width.
  uint8_t buf5[2] = {0, 0};
  bit_put_5(buf5, 6, 19);
  EXPECT_EQ(buf5[0], 0xC0);
  EXPECT_EQ(buf5[1], 0x04);
}

// At a start bit of 0 the bit order puts value bits 0..7 in byte 0, so the stored bytes come out
// lowest first whatever the byte order of the machine.
TEST(BitOrder, AlignedValuesAreLittleEndian) {
  uint8_t buf[4] = {};
  bit_put_32(buf, 0, 0x11223344u);
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(buf[1], 0x33);
  EXPECT_EQ(buf[2], 0x22);
  EXPECT_EQ(buf[3], 0x11);
  uint8_t buf16[2] = {};
  bit_put_16(buf16, 0, 0xA1B2);
  EXPECT_EQ(buf16[0], 0xB2);
  EXPECT_EQ(buf16[1], 0xA1);
}

// The value covers bits 3..34, and bit 34 is bit 2 of byte 4. The write must therefore merge with
// the old contents in both the first and the last byte.
TEST(BitOrder, Put32AtThreeTouchesFiveBytesAndKeepsTheRest) {
  std::vector<uint8_t> buf(5, 0xFF);  // exactly the five bytes, so ASan sees any sixth
  bit_put_32(buf.data(), 3, 0);
  EXPECT_EQ(buf[0], 0x07);  // bits 0..2 kept
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[2], 0x00);
  EXPECT_EQ(buf[3], 0x00);
  EXPECT_EQ(buf[4], 0xF8);  // bits 3..7 kept
  EXPECT_EQ(bit_get_32(buf.data(), 3), 0u);
}

// Every width 0..32 at every start bit 0..15, through bit_put_n/bit_get_n and the fixed widths,
// against the oracle, in buffers that end at the last byte the value touches.
TEST(BitOrder, EveryWidthAndStartMatchesTheOracle) {
  std::mt19937 rng(1234);
  for (int width = 0; width <= 32; ++width) {
    for (int start = 0; start < 16; ++start) {
      SCOPED_TRACE("width " + std::to_string(width) + " start " + std::to_string(start));
      // Rounds the end position up to whole bytes: start 15 with width 32 ends at bit 47, and (15
      // + 32 + 7) / 8 is 6 bytes. With no slack after the value, an access that runs one byte too
      // far leaves the vector.
      size_t bytes = static_cast<size_t>((start + width + 7) / 8);
      // Only start 0 with width 0 gets here with no bytes; one byte keeps data() pointing at real
      // storage.
      if (bytes == 0) bytes = 1;
      for (int rep = 0; rep < 4; ++rep) {
        std::vector<uint8_t> buf = RandomBytes(rng, bytes);
        std::vector<uint8_t> want = buf;
        uint32_t v = static_cast<uint32_t>(rng());
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
        uint32_t low = width == 32 ? v : (v & ((1u << width) - 1));
        for (int i = 0; i < width; ++i) OracleSet(want, start + i, (low >> i) & 1);

        std::vector<uint8_t> got = buf;
        bit_put_n(got.data(), start, v, width);  // higher bits of v are ignored
        EXPECT_EQ(got, want);
        EXPECT_EQ(bit_get_n(got.data(), start, width), low);
        EXPECT_EQ(bit_get_n(got.data(), start, width), OracleGetN(want, start, width));

        // The fixed-width calls start from the same random bytes as bit_put_n and must reach the
        // same result. Widths without a fixed form repeat bit_put_n, so the comparison after the
        // switch holds for each width.
        std::vector<uint8_t> fixed = buf;
        switch (width) {
          case 32:
            bit_put_32(fixed.data(), start, v);
            EXPECT_EQ(bit_get_32(fixed.data(), start), low);
            break;
          case 16:
            bit_put_16(fixed.data(), start, static_cast<uint16_t>(v));
            EXPECT_EQ(bit_get_16(fixed.data(), start), low);
            break;
          case 8:
            bit_put_8(fixed.data(), start, static_cast<uint8_t>(v));
            EXPECT_EQ(bit_get_8(fixed.data(), start), low);
            break;
          case 5:
            bit_put_5(fixed.data(), start, low);
            EXPECT_EQ(bit_get_5(fixed.data(), start), low);
            break;
          case 4:
            bit_put_4(fixed.data(), start, low);
            EXPECT_EQ(bit_get_4(fixed.data(), start), low);
            break;
          default:
            bit_put_n(fixed.data(), start, v, width);
            break;
        }
        EXPECT_EQ(fixed, want);
      }
    }
  }
}

TEST(BitOrder, ZeroWidthTouchesNothing) {
  uint8_t b = 0x5A;
  bit_put_n(&b, 3, 0xFFFFFFFFu, 0);
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(bit_get_n(&b, 3, 0), 0u);
  // No byte at all behind the position: nothing may be read.
  EXPECT_EQ(bit_get_n(&b, 8, 0), 0u);
}

TEST(BitOrder, FiveAndFourBitFieldsDoNotSpill) {
  // A value too wide for its field never changes the neighbouring bits.
  uint8_t buf[2] = {0, 0};
  // 35 is 100011 in binary and its low five bits are 3. If the sixth bit spilled, the byte would
  // read 0x23.
  bit_put_5(buf, 0, 32 + 3);
  EXPECT_EQ(buf[0], 0x03);
  // 21 is 10101 in binary, so four bits keep 5. A spill would set bit 4 of the byte and give 0x15.
  bit_put_4(buf, 8, 16 + 5);
  EXPECT_EQ(buf[1], 0x05);
}

// n_sig_bits counts up to the highest set bit of the 32-bit pattern, so negative numbers give 32
// and zero gives 0. IndexOfFirst1 finds the lowest set bit: 256 needs 9 bits and its only one is
// at 8. Zero yields 31, the same answer as INT32_MIN, so callers that care must test for zero
// themselves.
TEST(SignificantBits, Table) {
  struct Case {
    int v, bits, first1;
  } cases[] = {{0, 0, 31},  {1, 1, 0},           {2, 2, 1},         {3, 2, 0},
               {4, 3, 2},   {8, 4, 3},           {255, 8, 0},       {256, 9, 8},
               {-1, 32, 0}, {INT32_MIN, 32, 31}, {INT32_MAX, 31, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(n_sig_bits(c.v), c.bits);
    EXPECT_EQ(IndexOfFirst1(c.v), c.first1);
  }
  // Stops at k = 30, since 1 << 31 does not fit a positive int. At k = 0 the second check asks for
  // the width of 0, which is 0.
  for (int k = 0; k < 31; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(n_sig_bits(1 << k), k + 1);
    EXPECT_EQ(n_sig_bits((1 << k) - 1), k);
    EXPECT_EQ(IndexOfFirst1(1 << k), k);
  }
}

// ---- copybits / movebits

TEST(CopyBits, RandomRegionsMatchTheOracleWithinExactBuffers) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 3000; ++iter) {
    int n = static_cast<int>(rng() % 300);
    // Every seventh round replaces n with 0..8, so that copies that are empty, lie within one byte
    // or cross a single byte boundary come up often; rng() % 300 alone would rarely pick them.
    if (iter % 7 == 0) n = static_cast<int>(rng() % 9);
    int srcBit = static_cast<int>(rng() % 24);
    int dstBit = static_cast<int>(rng() % 24);
    SCOPED_TRACE("n " + std::to_string(n) + " src " + std::to_string(srcBit) + " dst " +
                 std::to_string(dstBit));
    // Sources and destinations end at the last byte holding a source or target bit.
    std::vector<uint8_t> src = RandomBytes(rng, static_cast<size_t>((srcBit + n + 7) / 8 + 0));
    std::vector<uint8_t> dst = RandomBytes(rng, static_cast<size_t>((dstBit + n + 7) / 8 + 0));
    // A start of 0 with n = 0 gives an empty vector, whose data() may be null; one byte gives
    // copybits a real address.
    if (src.empty()) src.resize(1);
    if (dst.empty()) dst.resize(1);
    std::vector<uint8_t> want = dst;
    // The expected result starts as a copy of the random destination, so comparing whole vectors
    // also checks that bits before dstBit and after dstBit + n survive.
    for (int i = 0; i < n; ++i) OracleSet(want, dstBit + i, OracleGet(src, srcBit + i));
    copybits(src.data(), srcBit, dst.data(), dstBit, n);
    ASSERT_EQ(dst, want);
  }
}

TEST(CopyBits, SourceStartsLateInTheBuffer) {
  // The source's first byte is the buffer's last-but-few: no byte before or after is read.
  std::vector<uint8_t> src = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33};
  std::vector<uint8_t> dst(9, 0);
  copybits(src.data(), 5, dst.data(), 0, 67);  // bits 5..71: all of the last byte
  for (int i = 0; i < 67; ++i) ASSERT_EQ(OracleGet(dst, i), OracleGet(src, 5 + i)) << i;
}

// With dir = 1 the destination lies above the source, so a plain copy from low to high would
// overwrite source bits before reading them; with dir = -1 the danger is in copying from high to
// low. The distances sit on and around 8, 16, 32 and 64, where a copy that works in larger units
// would first read its own output. Where n is no larger than the distance the regions do not
// overlap.
TEST(MoveBits, OverlapsInBothDirectionsMatchACopyThroughASeparateBuffer) {
  std::mt19937 rng(7);
  int distances[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};
  for (int d : distances) {
    for (int dir = -1; dir <= 1; dir += 2) {
      for (int n : {1, 5, 8, 40, 64, 130, 400}) {
        SCOPED_TRACE("distance " + std::to_string(dir * d) + " n " + std::to_string(n));
        int lo = static_cast<int>(rng() % 11);
        int srcBit = dir > 0 ? lo : lo + d;
        int dstBit = dir > 0 ? lo + d : lo;
        int total = std::max(srcBit, dstBit) + n;
        std::vector<uint8_t> buf = RandomBytes(rng, static_cast<size_t>((total + 7) / 8));
        std::vector<uint8_t> want = buf;
        // All source bits are taken out before the first one is written to want, so the expected
        // result cannot suffer from the overlap being tested.
        std::vector<bool> tmp(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) tmp[i] = OracleGet(buf, srcBit + i);
        for (int i = 0; i < n; ++i) OracleSet(want, dstBit + i, tmp[i]);
        movebits(buf.data(), srcBit, buf.data(), dstBit, n);
        ASSERT_EQ(buf, want);
      }
    }
  }
}

TEST(MoveBits, DisjointRegionsAndSameRegion) {
  std::vector<uint8_t> a = {0x12, 0x34, 0x56};
  std::vector<uint8_t> b(3, 0);
  // Starting at bit 4 shifts everything by half a byte. The high half of 0x12 and the low half of
  // 0x34 make 0x41, then the high half of 0x34 and the low half of 0x56 make 0x63.
  movebits(a.data(), 4, b.data(), 0, 16);
  EXPECT_EQ(b[0], 0x41);
  EXPECT_EQ(b[1], 0x63);
  movebits(a.data(), 3, a.data(), 3, 10);  // onto itself: unchanged
  EXPECT_EQ(a, (std::vector<uint8_t>{0x12, 0x34, 0x56}));
}

// ---- Allocators

TEST(BitAllocator32, LowestFreeRun) {
  BitAllocator32 a;
  a.used = 0x1FF;  // bits 0..8 taken
  // The result is the mask of the bits taken, not an index: bits 9 and 10 give 0x600. The same
  // mask goes back to free().
  EXPECT_EQ(a.alloc(2), 0x600);
  EXPECT_EQ(a.used, 0x7FFu);
  a.free(0x600);
  EXPECT_EQ(a.used, 0x1FFu);

  BitAllocator32 full;
  full.used = 0xFFFFFFFFu;
  // Zero is the failure result, which no successful request can return, and a failed request
  // leaves used unchanged.
  EXPECT_EQ(full.alloc(1), 0);
  EXPECT_EQ(full.used, 0xFFFFFFFFu);

  BitAllocator32 empty;
  EXPECT_EQ(empty.alloc(32), 0);  // never a whole word
  EXPECT_EQ(empty.used, 0u);
  EXPECT_EQ(empty.alloc(31), 0x7FFFFFFF);
  // Only bit 31 is left after the 31-bit run. Its mask is negative as an int, so callers must
  // compare the result with 0 and not test for a positive value.
  EXPECT_EQ(empty.alloc(1), static_cast<int>(0x80000000u));
  EXPECT_EQ(empty.alloc(1), 0);
  EXPECT_EQ(empty.alloc(0), 0);
  EXPECT_EQ(empty.alloc(-3), 0);
}

TEST(BitAllocator32, ByteSkipGivesTheSameResultAsAPlainScan) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 2000; ++iter) {
    uint32_t used = static_cast<uint32_t>(rng());
    // Fills the lowest one, two or three bytes completely in a third of the rounds. Purely random
    // words rarely hold a full byte, so a search that skips full bytes would hardly be exercised
    // without this.
    if (iter % 3 == 0) used |= 0xFFFFFFu >> (8 * (rng() % 3));
    int n = 1 + static_cast<int>(rng() % 8);
    // Stays 0 if no run of n free bits exists, which matches the failure result of alloc(); the
    // last check then requires used to be unchanged.
    uint32_t want = 0;
    for (int s = 0; s <= 32 - n; ++s) {
      uint32_t m = ((1u << n) - 1) << s;
      if ((used & m) == 0) {
        want = m;
        break;
      }
    }
    BitAllocator32 a;
    a.used = used;
    ASSERT_EQ(static_cast<uint32_t>(a.alloc(n)), want) << std::hex << used << " n " << n;
    ASSERT_EQ(a.used, used | want);
  }
}

// Masks are 64 bits wide and unsigned here, so bit 63 needs no cast. Once the word is full,
// freeing bit 40 makes it the only candidate for the next request.
TEST(BitAllocator64, HandsOutBit63) {
  BitAllocator64 a;
  a.used = (uint64_t{1} << 63) - 1;  // bits 0..62 taken
  EXPECT_EQ(a.alloc(1), uint64_t{1} << 63);
  EXPECT_EQ(a.alloc(1), 0u);
  a.free(uint64_t{1} << 40);
  EXPECT_EQ(a.alloc(1), uint64_t{1} << 40);
  BitAllocator64 e;
  EXPECT_EQ(e.alloc(64), 0u);
  EXPECT_EQ(e.alloc(63), (uint64_t{1} << 63) - 1);
  // One bit is still free after the 63-bit run, yet two adjacent ones are needed, so the request
  // fails.
  EXPECT_EQ(e.alloc(2), 0u);
}

// ---- bitptr

TEST(BitPtr, FillAndCompare) {
  uint32_t w1[2], w2[2];
  // The third argument is a byte repeated over every word the view touches. 33 bits touch two
  // words, and the second is filled completely although only its bit 0 belongs to the view.
  bitptr a(w1, 33, 0xA5);
  EXPECT_EQ(w1[0], 0xA5A5A5A5u);
  EXPECT_EQ(w1[1], 0xA5A5A5A5u);
  bitptr b(w2, 33, 0xA5);
  EXPECT_TRUE(a == b);
  w2[1] ^= 1u << 8;  // bit 40: past the 33 viewed bits
  EXPECT_TRUE(a == b);
  w2[1] ^= 1u;  // bit 32: inside
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a == a);
  // Both views share the same words, but 33 bits against 32 makes them unequal: the lengths must
  // match as well as the bits.
  EXPECT_FALSE(a == bitptr(w1, 32));

  int iw[1] = {0};
  bitptr c(iw, 0, 0xFF);  // no word is touched for 0 bits
  EXPECT_EQ(iw[0], 0);
}

// The operators run over whole words, so bits 40..63, past the end of the view, change too:
// Invert() turns x[1] from 3 into 0xFFFFFFFC. -= removes the bits set in the right side, and += is
// a union like |=, not an addition.
TEST(BitPtr, CombiningOperators) {
  uint32_t x[2] = {0xF0F0F0F0u, 0x1u}, y[2] = {0xFF00FF00u, 0x3u};
  bitptr a(x, 40), b(y, 40);
  a |= b;
  EXPECT_EQ(x[0], 0xFFF0FFF0u);
  EXPECT_EQ(x[1], 0x3u);
  a -= b;
  EXPECT_EQ(x[0], 0x00F000F0u);
  EXPECT_EQ(x[1], 0x0u);
  x[0] = 0xF0F0F0F0u;
  a &= b;
  EXPECT_EQ(x[0], 0xF000F000u);
  a ^= b;
  EXPECT_EQ(x[0], 0x0F000F00u);
  EXPECT_EQ(x[1], 0x3u);
  a += b;
  EXPECT_EQ(x[0], 0xFF00FF00u);
  a.Invert();
  EXPECT_EQ(x[0], 0x00FF00FFu);
  EXPECT_EQ(x[1], 0xFFFFFFFCu);
  a.Clear();
  EXPECT_EQ(x[0] | x[1], 0u);
  a.Set();
  EXPECT_EQ(x[0] & x[1], 0xFFFFFFFFu);
  EXPECT_TRUE(a.GetBit(39));
  a.SetBit(39, false);
  EXPECT_FALSE(a.GetBit(39));
  // Bit 39 is bit 7 of the second word, 39 - 32, so clearing it leaves 0xFFFFFF7F.
  EXPECT_EQ(x[1], 0xFFFFFF7Fu);
}

// ---- BitList

TEST(BitList, Construction) {
  // Capacity is counted in bits and rounded up to whole bytes, 13 to 16, while size and pos keep
  // the exact 13 when the second argument is true. A list of no bits allocates nothing.
  BitList e;
  EXPECT_EQ(e.data, nullptr);
  EXPECT_EQ(e.capacity, 0);
  EXPECT_TRUE(e.owns);
  BitList l(13);
  EXPECT_NE(l.data, nullptr);
  EXPECT_EQ(l.capacity, 16);
  EXPECT_EQ(l.pos, 0);
  EXPECT_EQ(l.size, 0);
  BitList z(0);
  EXPECT_EQ(z.data, nullptr);
  BitList f(13, true);  // 13 valid zero bits
  EXPECT_EQ(f.size, 13);
  EXPECT_EQ(f.pos, 13);
  EXPECT_EQ(bit_get_n(f.data, 0, 13), 0u);
}

// A value is stored as its number of significant bits, in 5 bits for PutSig32 and 4 for PutSig16,
// followed by its bits below the leading 1, which is implied. 6 is 110: the count is 3, then the
// two bits 10, so 5 + 2 = 7 bits with the rest at bit 5. 0 and 1 have nothing left to store, and
// the count alone tells them apart.
TEST(BitList, SignificantBitsFormsGolden) {
  struct Case {
    int v;
    int bits;
    uint64_t pattern;  // the appended bits, first bit lowest
  } sig32[] = {{0, 5, 0x00},
               {1, 5, 0x01},
               {6, 7, 0x03 | (0x2 << 5)},
               {32767, 19, 15 | (uint64_t{0x3FFF} << 5)},
               {INT32_MAX, 35, 31 | (uint64_t{0x3FFFFFFF} << 5)}};
  for (auto const& c : sig32) {
    SCOPED_TRACE(c.v);
    BitList l;
    l.PutSig32(c.v);
    ASSERT_EQ(l.pos, c.bits);
    uint64_t got = bit_get_n(l.data, 0, std::min(c.bits, 32));
    // bit_get_n returns at most 32 bits, so the 35-bit pattern of INT32_MAX is read in two parts.
    if (c.bits > 32) got |= uint64_t{bit_get_n(l.data, 32, c.bits - 32)} << 32;
    EXPECT_EQ(got, c.pattern);
  }
  struct Case16 {
    int v, bits;
    uint32_t pattern;
  } sig16[] = {{0, 4, 0x0}, {1, 4, 0x1}, {6, 6, 0x3 | (0x2 << 4)}, {32767, 18, 15 | (0x3FFF << 4)}};
  for (auto const& c : sig16) {
    SCOPED_TRACE(c.v);
    BitList l;
    l.PutSig16(c.v);
    ASSERT_EQ(l.pos, c.bits);
    EXPECT_EQ(bit_get_n(l.data, 0, c.bits), c.pattern);
  }
  BitList l;
  // Negative values, and for PutSig16 those above 32767, have more significant bits than the count
  // field can express. They are refused before anything is appended, so pos stays 0.
  EXPECT_THROW(l.PutSig32(-1), ErrorX);
  EXPECT_THROW(l.PutSig16(32768), ErrorX);
  EXPECT_THROW(l.PutSig16(-1), ErrorX);
  EXPECT_EQ(l.pos, 0);
}

// Growth takes the larger of twice the capacity and the bits needed. Each 1 costs 5 bits, so the
// second one needs 10 and turns 8 into 16. INT32_MAX adds 35 to the 20 already there, and the
// resulting 55 fit in the doubled 64.
TEST(BitList, AppendsGrowToTwiceTheCapacity) {
  BitList l(8);
  for (int i = 0; i < 3; ++i) l.PutSig32(1);  // 15 bits
  EXPECT_EQ(l.capacity, 16);
  l.PutSig32(1);  // 20 bits needed, twice 16 is more
  EXPECT_EQ(l.capacity, 32);
  l.PutSig32(INT32_MAX);  // 55 needed, more than twice 32
  EXPECT_EQ(l.capacity, 64);
}

// Writers move pos but not size: a copy must keep every bit written, not only size bits.
TEST(BitList, CopyKeepsTheBitsWrittenPastItsSize) {
  BitList src;
  // The four values take 7, 11, 7 and 20 bits, so pos ends at 45 and the copy gets 48 bits,
  // however large the source's own block is.
  for (int v : {5, 100, 7, 65535}) src.PutSig32(v);
  ASSERT_EQ(src.size, 0);
  ASSERT_GT(src.pos, 30);
  BitList copy(src);
  EXPECT_EQ(copy.pos, src.pos);
  EXPECT_EQ(copy.size, 0);
  EXPECT_GE(copy.capacity, src.pos);
  EXPECT_EQ(copy.capacity, (src.pos + 7) / 8 * 8);
  EXPECT_TRUE(copy.owns);
  EXPECT_NE(copy.data, src.data);
  for (int i = 0; i < src.pos; ++i)
    ASSERT_EQ(bit_get_n(copy.data, i, 1), bit_get_n(src.data, i, 1));

  BitList assigned(100);
  assigned = src;
  EXPECT_EQ(assigned.pos, src.pos);
  EXPECT_EQ(bit_get_n(assigned.data, 0, 30), bit_get_n(src.data, 0, 30));
  assigned = assigned;  // self-assignment leaves it unchanged
  EXPECT_EQ(assigned.pos, src.pos);
  EXPECT_EQ(bit_get_n(assigned.data, 0, 30), bit_get_n(src.data, 0, 30));

  BitList empty, e2(empty);
  EXPECT_EQ(e2.data, nullptr);
}

TEST(BitList, LentBufferIsNeverWrittenPastItsEnd) {
  std::vector<uint8_t> lent(2, 0);  // 16 bits, exactly
  BitList l;
  // Lends 16 bits with the cursor at 0. Size starts at the full length of the buffer, so existing
  // contents count as valid bits.
  l.SetBuffer(lent.data(), 16, 0);
  EXPECT_FALSE(l.owns);
  EXPECT_EQ(l.capacity, 16);
  EXPECT_EQ(l.size, 16);
  l.PutSig32(6);  // 7 bits
  l.PutSig32(6);  // 14 bits
  EXPECT_EQ(l.pos, 14);
  EXPECT_THROW(l.PutSig32(6), ErrorX);  // would need 21
  EXPECT_EQ(l.pos, 14);
  EXPECT_THROW(l.Ary(17), ErrorX);
  l.Ary(16);  // inside the buffer: fine
  EXPECT_EQ(l.pos, 16);
  l.Realloc(1000);  // a lent buffer is left alone
  EXPECT_EQ(l.data, lent.data());
  l.Compact();
  EXPECT_EQ(l.data, lent.data());
  double used = 0, alloc = 0, bufs = 0;
  l.AddMemUsage(used, alloc, bufs);
  EXPECT_EQ(bufs, 0);
  // Besides dropping the pointer this sets owns back to true, so the list can allocate its own
  // block afterwards.
  l.Dealloc();  // does not free the lent buffer
  EXPECT_EQ(l.data, nullptr);
  EXPECT_TRUE(l.owns);
}

TEST(BitList, ReallocCompactAryAndMemUsage) {
  BitList l(64);
  l.Ary(40);
  EXPECT_EQ(l.pos, 40);
  EXPECT_EQ(l.size, 40);
  // 20 bits round up to 24. After this pos is 40 and lies beyond the capacity, so it must not be
  // used for access until the list has grown again.
  l.Realloc(20);
  EXPECT_EQ(l.capacity, 24);
  EXPECT_EQ(l.size, 24);  // cut to the capacity
  EXPECT_EQ(l.pos, 40);   // pos is not
  l.Ary(100);             // more than twice 24
  EXPECT_EQ(l.capacity, 104);
  l.Ary(110);  // twice 104
  EXPECT_EQ(l.capacity, 208);
  // Compact() keeps whatever the larger of pos and size covers: 9 bits round up to 16, although
  // size is only 3. With both at 0 it gives up the block altogether.
  l.pos = 9;
  l.size = 3;
  l.Compact();
  EXPECT_EQ(l.capacity, 16);
  double used = 0, alloc = 0, bufs = 0;
  l.AddMemUsage(used, alloc, bufs);
  EXPECT_EQ(used, 0);  // size / 8
  EXPECT_EQ(alloc, 2);
  EXPECT_EQ(bufs, 1);
  l.pos = l.size = 0;
  l.Compact();
  EXPECT_EQ(l.data, nullptr);
  EXPECT_EQ(l.capacity, 0);
}

// A cursor before the removed range stays, one inside it falls back to its start, and one at or
// past its end moves down by n. With bits 4..6 removed, pos 5 becomes 4 and size 20 becomes 17.
TEST(BitList, DeleteMovesLaterBitsAndAdjustsCursors) {
  struct Case {
    int pos, size, at, n, wantPos, wantSize;
  } cases[] = {
      {5, 20, 4, 3, 4, 17},    // pos inside, size after
      {2, 20, 4, 3, 2, 17},    // pos before
      {7, 7, 4, 3, 4, 4},      // both exactly at the end of the range
      {4, 6, 4, 3, 4, 4},      // at the start and inside
      {30, 32, 0, 32, 0, 0},   // everything
      {10, 12, 12, 0, 10, 12}  // nothing removed
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.at) + " n " + std::to_string(c.n));
    BitList l(32);
    uint32_t pattern = 0x9ABCDEF1u;
    bit_put_32(l.data, 0, pattern);
    l.pos = c.pos;
    l.size = c.size;
    l.Delete(c.at, c.n);
    EXPECT_EQ(l.pos, c.wantPos);
    EXPECT_EQ(l.size, c.wantSize);
    int kept = 32 - c.at - c.n;
    // Joins the bits below the range to those above it, moved down. The arithmetic is 64 bits wide
    // because removing everything shifts by 32, which is undefined on a 32-bit value.
    uint64_t want =
        (pattern & ((uint64_t{1} << c.at) - 1)) | ((uint64_t{pattern} >> (c.at + c.n)) << c.at);
    // Compares every remaining bit of the block, also when size is smaller: with size 7, all 29
    // are checked. Delete() must therefore move the bits past size as well.
    EXPECT_EQ(bit_get_n(l.data, 0, c.at + kept), static_cast<uint32_t>(want));
  }
}

// Ownership has to travel with the pointer. If only the pointers were exchanged, a would free the
// array on the stack and b's new block would leak.
TEST(BitList, SwapExchangesEverything) {
  uint8_t lent[1];
  BitList a(16), b;
  a.pos = 3;
  b.SetBuffer(lent, 5, 2);
  unsigned char* ad = a.data;
  a.Swap(b);
  EXPECT_EQ(a.data, lent);
  EXPECT_FALSE(a.owns);
  EXPECT_EQ(a.capacity, 5);
  EXPECT_EQ(a.pos, 2);
  EXPECT_EQ(b.data, ad);
  EXPECT_TRUE(b.owns);
  EXPECT_EQ(b.capacity, 16);
  EXPECT_EQ(b.pos, 3);
}

// Every allocation of a growing list fails in turn: the list keeps its bits and cursor.
TEST(BitList, AllocationFailureLeavesTheListValid) {
  // Each pass lets one more allocation succeed before the failure. The loop ends with the first n
  // at which all 200 values are written without an exception.
  for (int n = 1;; ++n) {
    memtest::MemoryHooksGuard guard;
    BitList l;
    int written = 0;
    memtest::FailNthAllocation(n);
    try {
      // The increment runs only after PutSig32 returns, so written counts complete values and
      // leaves out the one that threw.
      for (; written < 200; ++written) l.PutSig32(written);
    } catch (MemErrorX const&) {
      memtest::ClearAllocationFailures();
      ASSERT_GE(l.capacity, l.pos);
      BitList copy(l);  // still readable and copyable
      int p = 0;
      // Walks the copy by decoding the counts: a value with s > 1 significant bits takes 5 + (s -
      // 1) = 4 + s bits, others take 5. Ending exactly at pos shows that the failed append left no
      // partial value behind.
      for (int v = 0; v < written; ++v) {
        int s = static_cast<int>(bit_get_5(copy.data, p));
        ASSERT_EQ(s, n_sig_bits(v));
        p += s > 1 ? 4 + s : 5;
      }
      ASSERT_EQ(p, l.pos);
      continue;
    }
    break;
  }
}

}  // namespace
}  // namespace orv
