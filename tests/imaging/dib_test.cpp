/*
 * Exercises the conversion between a Snap and a packed device-independent bitmap (header, colour
 * table, rows) in both directions. Blocks from SnapToDIB are copied out of global memory and freed
 * by TakeBlock, then checked at fixed byte offsets or fed back through QBitmapInfo for a round
 * trip. Other layouts, and malformed ones, are built by hand with Packed. Decoding goes through
 * ToSnap, which works on an exactly sized copy, and ErrorOf turns a thrown ErrorX into its message
 * so that a table of bad inputs can be compared as text.
 */
#include <orv/imaging/dib.h>

#include <orv/core/errorx.h>
#include <orv/platform/win32_global.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::FillRandom;
using test::Px;

// The bytes of a global block, freeing it.
std::vector<unsigned char> TakeBlock(void* block) {
  auto h = static_cast<win32::HGLOBAL>(block);
  size_t const n = win32::GlobalSize(h);
  auto const* p = static_cast<unsigned char const*>(win32::GlobalLock(h));
  std::vector<unsigned char> bytes(p, p + n);
  win32::GlobalUnlock(h);
  EXPECT_EQ(win32::GlobalFree(h), nullptr);
  return bytes;
}

// Little-endian, with each byte widened to uint32_t before the shift; as a plain int, a top byte
// of 0x80 or more would be shifted into the sign bit. The caller makes sure that at + 3 is inside
// the vector.
uint32_t U32(std::vector<unsigned char> const& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
uint16_t U16(std::vector<unsigned char> const& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A packed DIB built by hand: header fields, table entries (b, g, r), then the rows as given.
std::vector<unsigned char> Packed(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                  std::vector<std::vector<int>> const& table,
                                  std::vector<unsigned char> const& rows, uint32_t clrUsed = 0,
                                  uint32_t headerSize = 40) {
  // At least 40 bytes are laid out even for headerSize 12, because the fields up to offset 35 are
  // written regardless; only the stored size then says 12.
  std::vector<unsigned char> b(headerSize < 40 ? 40 : headerSize, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, headerSize);
  put32(4, static_cast<uint32_t>(w));
  // A negative height keeps its two's complement bits: -2 is stored as FE FF FF FF, which marks
  // rows given top first.
  put32(8, static_cast<uint32_t>(h));
  b[12] = 1;
  b[14] = static_cast<unsigned char>(bits);
  put32(16, compression);
  // Written as given and not derived from table.size(), so a test can claim 300 or 1000000 entries
  // that the block does not hold.
  put32(32, clrUsed);
  for (auto const& e : table) {
    b.push_back(static_cast<unsigned char>(e[0]));
    b.push_back(static_cast<unsigned char>(e[1]));
    b.push_back(static_cast<unsigned char>(e[2]));
    b.push_back(0);
  }
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

std::vector<std::vector<int>> GreyTable(int n) {
  std::vector<std::vector<int>> t;
  for (int i = 0; i < n; ++i) t.push_back({i, i, i});
  return t;
}

// ToSnapX on an exact heap copy of the bytes, so that AddressSanitizer sees any read past them.
std::unique_ptr<Snap> ToSnap(std::vector<unsigned char> const& bytes, size_t n) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
  if (n > 0) std::memcpy(copy.get(), bytes.data(), n);
  QBitmapInfo info(copy.get(), n);
  delptr<Snap> s = info.ToSnapX();
  return std::unique_ptr<Snap>(s.Detach());
}
std::unique_ptr<Snap> ToSnap(std::vector<unsigned char> const& bytes) {
  return ToSnap(bytes, bytes.size());
}

// The text for success differs from the messages expected here, so an input wrongly accepted shows
// up as a mismatch. Exceptions other than ErrorX pass through to the test.
std::string ErrorOf(std::vector<unsigned char> const& bytes) {
  try {
    ToSnap(bytes);
  } catch (ErrorX const& e) {
    return e.message.GetChars();
  }
  return "(no error)";
}

TEST(SnapToDIB, RgbBlockLayout) {
  Snap s(3, 2, 0, 3);
  // Component, row and column each show in the value: component 2 of pixel (2, 1) is 30 + 100 + 2
  // = 132, so a swapped channel or row cannot go unnoticed.
  test::FillWith(s, [](int x, int y, int k) { return 10 * (k + 1) + 100 * y + x; });
  std::vector<unsigned char> b = TakeBlock(SnapToDIB(&s));
  // 3 pixels of 3 bytes make 9, padded to 12 for a multiple of 4; two rows after the 40-byte
  // header give 64. It is an ASSERT because the reads below index up to that size.
  ASSERT_EQ(b.size(), 40u + 2 * 12);
  EXPECT_EQ(U32(b, 0), 40u);
  EXPECT_EQ(U32(b, 4), 3u);
  EXPECT_EQ(U32(b, 8), 2u);
  EXPECT_EQ(U16(b, 12), 1);
  EXPECT_EQ(U16(b, 14), 24);
  EXPECT_EQ(U32(b, 16), 0u);
  EXPECT_EQ(U32(b, 20), 0u);
  EXPECT_EQ(U32(b, 24), 3000u);
  EXPECT_EQ(U32(b, 28), 3000u);
  EXPECT_EQ(U32(b, 32), 0u);
  EXPECT_EQ(U32(b, 36), 0u);
  // Pixel (0, 0) is (10, 20, 30): stored 30, 20, 10. Rows in Snap order, 3 padding bytes each.
  std::vector<int> const row0 = {30, 20, 10, 31, 21, 11, 32, 22, 12, 0, 0, 0};
  std::vector<int> const row1 = {130, 120, 110, 131, 121, 111, 132, 122, 112, 0, 0, 0};
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(b[40 + i], row0[i]) << i;
    EXPECT_EQ(b[52 + i], row1[i]) << i;
  }
}

TEST(SnapToDIB, GreyCarriesTheGreyTableAndGreyAlphaBecomes32Bits) {
  Snap grey(5, 2, 0, 1);
  FillRandom(grey, 1);
  std::vector<unsigned char> b = TakeBlock(SnapToDIB(&grey));
  // 5 bytes per row pad to 8, and 256 table entries of 4 bytes take 1024, so the rows start at
  // 1064 and the block has 1080 bytes.
  ASSERT_EQ(b.size(), 40u + 1024 + 2 * 8);
  EXPECT_EQ(U16(b, 14), 8);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(b[40 + 4 * size_t(i)], i);
    ASSERT_EQ(b[41 + 4 * size_t(i)], i);
    ASSERT_EQ(b[42 + 4 * size_t(i)], i);
    ASSERT_EQ(b[43 + 4 * size_t(i)], 0);
  }
  EXPECT_EQ(b[1064 + 8 + 4], Px(grey, 4, 1)[0]);

  Snap ga(2, 1, 0, 2);
  test::FillWith(ga, [](int x, int, int k) { return k == 0 ? 50 + x : 200 + x; });
  std::vector<unsigned char> c = TakeBlock(SnapToDIB(&ga));
  ASSERT_EQ(c.size(), 40u + 8);
  EXPECT_EQ(U16(c, 14), 32);
  EXPECT_EQ(std::vector<int>(c.begin() + 40, c.end()),
            (std::vector<int>{50, 50, 50, 200, 51, 51, 51, 201}));
  win32::BITMAPINFOHEADER h;
  FillDIBHeader(&h, &ga);
  EXPECT_EQ(h.biBitCount, 32);
  FillDIBHeader(&h, nullptr);  // nothing happens
}

TEST(SnapToDIB, EmptyImagesGiveNull) {
  Snap empty;
  Snap flat(4, 0, 0, 3);
  Snap odd(2, 2, 0, 5);
  EXPECT_EQ(SnapToDIB(nullptr), nullptr);
  EXPECT_EQ(SnapToDIB(&empty), nullptr);
  EXPECT_EQ(SnapToDIB(&flat), nullptr);
  EXPECT_EQ(SnapToDIB(&odd), nullptr);
}

TEST(QBitmapInfo, RoundTripForEveryComponentCount) {
  // At width 5 the row padding differs: 3 bytes at 8 bits, 1 at 24 bits and none at 32 bits, so
  // the reader has to derive the stride by itself.
  for (int comps = 1; comps <= 4; ++comps) {
    SCOPED_TRACE(testing::Message() << comps << " comps");
    Snap s(5, 3, 0, comps);
    FillRandom(s, unsigned(comps));
    std::vector<unsigned char> b = TakeBlock(SnapToDIB(&s));
    std::unique_ptr<Snap> back = ToSnap(b);
    if (comps != 2) {
      EXPECT_TRUE(test::SamePixels(*back, s));
      continue;
    }
    ASSERT_EQ(back->comps, 4);  // grey-alpha comes back as RGBA
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(*back, x, y)[k], Px(s, x, y)[0]);
        EXPECT_EQ(Px(*back, x, y)[3], Px(s, x, y)[1]);
      }
  }
}

TEST(QBitmapInfo, EightBitTables) {
  std::vector<unsigned char> const rows = {0, 1, 2, 3, 2, 1, 0, 9};  // 2 rows of 4
  // The grey ramp gives one component with the bytes as they are.
  std::unique_ptr<Snap> grey = ToSnap(Packed(4, 2, 8, 0, GreyTable(256), rows));
  ASSERT_EQ(grey->comps, 1);
  EXPECT_EQ(Px(*grey, 3, 1)[0], 9);
  // A short ramp is a ramp too.
  std::unique_ptr<Snap> shortRamp = ToSnap(Packed(4, 2, 8, 0, GreyTable(16), rows, 16));
  EXPECT_EQ(shortRamp->comps, 1);
  // Any other table gives RGB from the table; an index beyond it is black.
  std::vector<std::vector<int>> const table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  std::unique_ptr<Snap> rgb = ToSnap(Packed(4, 2, 8, 0, table, rows, 4));
  ASSERT_EQ(rgb->comps, 3);
  EXPECT_EQ(std::vector<int>(Px(*rgb, 1, 0), Px(*rgb, 1, 0) + 3), (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(std::vector<int>(Px(*rgb, 0, 1), Px(*rgb, 0, 1) + 3), (std::vector<int>{9, 8, 7}));
  EXPECT_EQ(std::vector<int>(Px(*rgb, 3, 1), Px(*rgb, 3, 1) + 3), (std::vector<int>{0, 0, 0}));
}

TEST(QBitmapInfo, TopDownRowsAreReversedAndLargerHeadersAreRead) {
  std::vector<unsigned char> const rows = {1, 2, 3, 0, 4, 5, 6, 0};  // 1 pixel of 24 bits per row
  std::unique_ptr<Snap> bottomUp = ToSnap(Packed(1, 2, 24, 0, {}, rows));
  EXPECT_EQ(Px(*bottomUp, 0, 0)[0], 3);
  std::unique_ptr<Snap> topDown = ToSnap(Packed(1, -2, 24, 0, {}, rows));
  EXPECT_EQ(topDown->height, 2);
  EXPECT_EQ(Px(*topDown, 0, 0)[0], 6);  // row 0 of the Snap is the bottom of the picture
  EXPECT_EQ(Px(*topDown, 0, 1)[0], 3);
  // A 108-byte header: the table starts after it.
  std::unique_ptr<Snap> v4 =
      ToSnap(Packed(4, 1, 8, 0, {{0, 0, 0}, {0, 0, 200}}, {1, 1, 0, 1}, 2, 108));
  // Index 1 picks {0, 0, 200}, whose third byte is red. Looked up from byte 40 instead of 108, it
  // would hit zero header bytes and give 0.
  ASSERT_EQ(v4->comps, 3);
  EXPECT_EQ(Px(*v4, 0, 0)[0], 200);
  // A table at 24 bits is skipped.
  std::unique_ptr<Snap> skipped = ToSnap(Packed(1, 1, 24, 0, {{9, 9, 9}}, {1, 2, 3, 0}, 1));
  EXPECT_EQ(Px(*skipped, 0, 0)[2], 1);
}

TEST(QBitmapInfo, FormatsItDoesNotTakeThrowErrorX) {
  // 64 bytes are more than a 2 x 2 image needs at these depths, at most 16, so those cases fail
  // for the named reason and not for lack of data.
  std::vector<unsigned char> const rows(64, 0);
  struct Case {
    char const* name;
    std::vector<unsigned char> bytes;
    std::string message;
  } const cases[] = {
      {"16 bits", Packed(2, 2, 16, 0, {}, rows), "Unsupported Pixel format: 16 bits per pixel"},
      {"1 bit", Packed(2, 2, 1, 0, GreyTable(2), rows),
       "Unsupported Pixel format: 1 bits per pixel"},
      {"run-length coded", Packed(2, 2, 8, 1, GreyTable(256), rows), "Unsupported Bitmap Format."},
      {"bit fields", Packed(2, 2, 32, 3, {}, rows), "Unsupported Bitmap Format."},
      {"header of 12 bytes", Packed(2, 2, 24, 0, {}, rows, 0, 12), "Bad bitmap header."},
      {"no rows", Packed(2, 2, 24, 0, {}, {}), "Bitmap data truncated."},
      {"width 0", Packed(0, 2, 24, 0, {}, rows), "Bad bitmap header."},
      {"negative width", Packed(-2, 2, 24, 0, {}, rows), "Bad bitmap header."},
      {"height 0", Packed(2, 0, 24, 0, {}, rows), "Bad bitmap header."},
      {"300 colours", Packed(2, 2, 8, 0, GreyTable(256), rows, 300), "Bad bitmap header."},
      {"table beyond the block", Packed(2, 2, 24, 0, {}, rows, 1000000), "Bitmap data truncated."},
      {"rows beyond the block", Packed(100, 100, 24, 0, {}, rows), "Bitmap data truncated."},
      {"huge height", Packed(1, 0x7FFFFFFF, 8, 0, GreyTable(256), rows), "Bitmap data truncated."},
      {"huge width", Packed(0x7FFFFFFF, 1, 32, 0, {}, rows), "Bitmap data truncated."},
  };
  // In the huge-width case one row needs 0x7FFFFFFF * 4 = 8589934588 bytes, beyond 32 bits; a size
  // computed in int would wrap and miss the truncation.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.bytes), c.message);
  }
  std::vector<unsigned char> bigHeader = Packed(2, 2, 24, 0, {}, rows);
  bigHeader[0] = 200;  // biSize beyond the 104-byte block
  EXPECT_EQ(ErrorOf(bigHeader), "Bad bitmap header.");
  QBitmapInfo none(nullptr, 100);
  EXPECT_THROW(none.ToSnapX(), ErrorX);
}

TEST(QBitmapInfo, EveryTruncationIsRefused) {
  Snap s(3, 2, 0, 1);
  FillRandom(s, 9);
  std::vector<unsigned char> b = TakeBlock(SnapToDIB(&s));
  // The whole block is 40 + 1024 + 2 * 4 = 1072 bytes. The cut at 1071 loses nothing but a padding
  // byte of the last row and must still throw.
  for (size_t n = 0; n < b.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "cut at " << n);
    EXPECT_THROW(ToSnap(b, n), ErrorX);
  }
  EXPECT_NO_THROW(ToSnap(b, b.size()));
}

}  // namespace
}  // namespace orv
