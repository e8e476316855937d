/*
 * Tests the BMP, PPM/PGM and Targa readers and writers on files built byte by byte in memory. A
 * reader test feeds a string through Read and checks pixels with Top, or goes through ReadError
 * and compares the error text. A writer test runs Write on a Snap and compares the bytes with
 * golden ones or reads them back. A Snap stores its bottom row first, so expected values depend on
 * whether a helper counts y from the top (Top) or from the bottom (Px). Byte strings that hold
 * zeros are given an explicit length, since a bare literal would end at the first zero.
 */
#include <orv/imaging/imagemodules.h>

#include <orv/core/errorx.h>
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefile_support.h"

namespace {

using orv::ImageInputModuleInit;
using orv::ImageOutputModuleInit;
using orv::Snap;
using orv::test::ErrorOf;
using orv::test::MemFile;
using orv::test::Px;

// ---- Helpers.

std::unique_ptr<Snap> Read(std::string const& bytes, ImageInputModuleInit init) {
  // The memory file lives only as long as this call, while the Snap that the module returns as a
  // raw pointer passes to the caller through the unique_ptr. A null result therefore stays visible
  // as an empty pointer.
  MemFile f(bytes);
  return std::unique_ptr<Snap>(orv::ReadImageViaInputModule(f.get(), init));
}

// The Snap of a read that succeeds is dropped at once; callers look only at the error text.
std::string ReadError(std::string const& bytes, ImageInputModuleInit init) {
  return ErrorOf([&] { Read(bytes, init); });
}

// For these codes the number is the only thing in the text that tells the causes apart, so the
// tests compare it exactly: Bogus(1027) gives "JPEG: Bogus message code 1027".
std::string Bogus(int code) { return "JPEG: Bogus message code " + std::to_string(code); }
std::string const kEof = "JPEG: Premature end of input file";

// Writes through a module into memory; ok tells the result.
std::string Write(Snap const& s, ImageOutputModuleInit init, bool* ok = nullptr) {
  // open_memstream allocates the buffer and keeps buf and size current only on a flush or close.
  // They may be read only after fclose, and the buffer must then be released with free.
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  bool result = orv::WriteImageViaOutputModule(f, &s, init);
  std::fclose(f);
  std::string bytes(buf, size);
  std::free(buf);
  if (ok) *ok = result;
  // A caller that passes ok takes over the check of the result; without it a failed write fails
  // the test here.
  EXPECT_TRUE(ok || result);
  return bytes;
}

// Low byte first: 78 becomes 4E 00. Le32 builds on this by writing the low half before the high
// half, so 1078 (0x436) becomes 36 04 00 00.
void Le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
// The braces build the string from three separate chars, so zero channels are kept and the length
// is 3 for black too.
std::string Rgb(int r, int g, int b) { return {char(r), char(g), char(b)}; }

// Pixel (x, y) of the picture, y counted from the top (the Snap is bottom-up).
std::string Top(Snap const& s, int x, int y) {
  // Turns a row counted from the top into a Snap row: in a picture of height 2, y = 0 reads Snap
  // row 1. The result has one char per component, so it compares directly with Rgb() or a one-char
  // string.
  return std::string(reinterpret_cast<char const*>(Px(s, x, s.height - 1 - y)),
                     static_cast<size_t>(s.comps));
}

// Every cut of a valid file must fail with ErrorX, never crash: from `signature` bytes on
// (where the file is recognised) because the file ends early.
void ExpectEveryCutFails(std::string const& file, ImageInputModuleInit init, size_t signature = 0) {
  // The whole file has to read first; otherwise the cuts could fail for a reason that has nothing
  // to do with their length.
  ASSERT_NE(Read(file, init), nullptr);
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    std::string error = ReadError(file.substr(0, n), init);
    // With the default of 0 even the empty file must report the early end. A shorter cut than the
    // signature may give a different message, but must still give one.
    if (n >= signature) {
      ASSERT_EQ(error, kEof);
    } else {
      ASSERT_NE(error, "");
    }
  }
}

// A BMP file: headers built from the fields, then the map entries and the pixel data as given.
struct Bmp {
  int headerSize = 40;
  // Wider than the 32-bit file field, so a test can set negative sizes as well as large ones;
  // Build narrows them to the field's two's complement bits, for example -2 to 0xFFFFFFFE.
  int64_t width = 3;
  int64_t height = 2;
  int planes = 1;
  int bits = 24;
  int compression = 0;
  int colorsUsed = 0;
  std::string map;          // the colour-map bytes
  std::string pixels;       // the rows as stored
  int64_t extraOffset = 0;  // added to the pixel-data offset (when positive, as filler bytes)
  // 64 bits let the field hold 0xFFFFFFF0 and still keep -1 free to mean that Build computes the
  // offset.
  int64_t offset = -1;      // the pixel-data offset field, when not -1
  char magic1 = 'M';

  std::string Build() const {
    std::string info;
    Le32(info, static_cast<uint32_t>(headerSize));
    // The 12-byte header has 16-bit sizes and ends after the bit count, so compression and
    // colorsUsed have no effect in this form.
    if (headerSize == 12) {
      Le16(info, static_cast<unsigned>(width));
      Le16(info, static_cast<unsigned>(height));
      Le16(info, static_cast<unsigned>(planes));
      Le16(info, static_cast<unsigned>(bits));
    } else {
      Le32(info, static_cast<uint32_t>(width));
      Le32(info, static_cast<uint32_t>(height));
      Le16(info, static_cast<unsigned>(planes));
      Le16(info, static_cast<unsigned>(bits));
      Le32(info, static_cast<uint32_t>(compression));
      Le32(info, 0);
      Le32(info, 2835);
      Le32(info, 2835);
      Le32(info, static_cast<uint32_t>(colorsUsed));
      Le32(info, 0);
      // The fields above fill 40 bytes. Resizing cuts them for header sizes such as 8 or 20 and
      // pads them with zeros for 64 or 108, so the real length agrees with the size field. At
      // least the 4 bytes of that field stay.
      info.resize(static_cast<size_t>(std::max(headerSize, 4)), '\0');
    }
    std::string f = "B";
    f += magic1;
    // The offset counts from the start of the file: 14 + 40 = 54 for a 24-bit file without a map,
    // and 59 with an extraOffset of 5. A negative extraOffset moves only this field, not the pixel
    // bytes.
    int64_t at =
        14 + static_cast<int64_t>(info.size()) + static_cast<int64_t>(map.size()) + extraOffset;
    Le32(f, static_cast<uint32_t>(14 + info.size() + map.size() + pixels.size()));
    Le32(f, 0);
    Le32(f, static_cast<uint32_t>(offset >= 0 ? offset : at));
    f += info + map;
    if (extraOffset > 0) f += std::string(static_cast<size_t>(extraOffset), '\x77');
    return f + pixels;
  }
};

// The 3 x 2 picture of the tests, top row red green blue, bottom row white grey black.
Bmp Bmp24() {
  Bmp b;
  // Bottom row first, blue green red, each row padded to 12 bytes.
  b.pixels = std::string(
      "\xFF\xFF\xFF"
      "\x80\x80\x80"
      "\x00\x00\x00"
      "\x00\x00\x00"
      "\x00\x00\xFF"
      "\x00\xFF\x00"
      "\xFF\x00\x00"
      "\x00\x00\x00",
      24);
  return b;
}

// The ASSERT checks come first because pixel access is meaningful only once the size and component
// count are right. They leave only this helper, so a calling test goes on after a failure.
void ExpectTestPicture(Snap const& s) {
  ASSERT_EQ(s.width, 3);
  ASSERT_EQ(s.height, 2);
  ASSERT_EQ(s.comps, 3);
  EXPECT_EQ(Top(s, 0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(Top(s, 1, 0), Rgb(0, 255, 0));
  EXPECT_EQ(Top(s, 2, 0), Rgb(0, 0, 255));
  EXPECT_EQ(Top(s, 0, 1), Rgb(255, 255, 255));
  EXPECT_EQ(Top(s, 1, 1), Rgb(128, 128, 128));
  EXPECT_EQ(Top(s, 2, 1), Rgb(0, 0, 0));
}

// ---- BMP.

TEST(BmpReader, TwentyFourBitsGiveTheTopRowFirstAsRgb) {
  auto s = Read(Bmp24().Build(), &orv::jinit_read_bmp);
  ExpectTestPicture(*s);
  EXPECT_EQ(s->rowbytes, 12);  // default row bytes
}

// The same picture has to come out of each variant, which shows that neither the header size, the
// row order nor a gap changes the pixels.
TEST(BmpReader, HeaderFormsAndRowOrders) {
  Bmp core = Bmp24();
  core.headerSize = 12;
  Bmp large = Bmp24();
  large.headerSize = 64;
  Bmp topDown = Bmp24();
  // A negative height marks rows stored from the top down, so the two 12-byte rows of the
  // bottom-up data swap places to give the same picture.
  topDown.height = -2;
  topDown.pixels = Bmp24().pixels.substr(12) + Bmp24().pixels.substr(0, 12);
  Bmp gap = Bmp24();
  gap.extraOffset = 5;  // bytes between the headers and the pixels are skipped
  for (auto const& [name, bmp] : {std::pair{"core", core}, std::pair{"64-byte", large},
                                  std::pair{"top-down", topDown}, std::pair{"gap", gap}}) {
    SCOPED_TRACE(name);
    auto s = Read(bmp.Build(), &orv::jinit_read_bmp);
    ExpectTestPicture(*s);
  }
}

TEST(BmpReader, EightBitsGoThroughTheColourMap) {
  // colours used 0: a 256-entry map; entry i = (blue i, green 255 - i, red i / 2).
  Bmp b;
  // Five one-byte indices take three padding bytes to reach a multiple of four. Index 0x80 at x =
  // 2 selects blue 128, green 255 - 128 = 127 and red 128 / 2 = 64, hence Rgb(64, 127, 128) below.
  b.bits = 8;
  b.width = 5;
  b.height = 1;
  for (int i = 0; i < 256; ++i) b.map += std::string{char(i), char(255 - i), char(i / 2), '\0'};
  b.pixels = std::string("\x00\x01\x80\xFF\x10", 5) + std::string(3, '\0');
  auto s = Read(b.Build(), &orv::jinit_read_bmp);
  ASSERT_EQ(s->comps, 3);
  EXPECT_EQ(Top(*s, 0, 0), Rgb(0, 255, 0));
  EXPECT_EQ(Top(*s, 2, 0), Rgb(64, 127, 128));
  EXPECT_EQ(Top(*s, 3, 0), Rgb(127, 0, 255));
  // A map of 2 entries: indices past it are black.
  Bmp c;
  c.bits = 8;
  c.width = 3;
  c.height = 1;
  // Only 8 map bytes follow the header, so the reader must size the map by this field and not by
  // the 256 entries that 8 bits could address.
  c.colorsUsed = 2;
  c.map = std::string("\x10\x20\x30\x00\x40\x50\x60\x00", 8);
  c.pixels = std::string("\x01\x00\xC8\x00", 4);
  auto t = Read(c.Build(), &orv::jinit_read_bmp);
  EXPECT_EQ(Top(*t, 0, 0), Rgb(0x60, 0x50, 0x40));
  EXPECT_EQ(Top(*t, 1, 0), Rgb(0x30, 0x20, 0x10));
  EXPECT_EQ(Top(*t, 2, 0), Rgb(0, 0, 0));  // index 200 of a 2-entry map
}

// Each case changes as little as possible in a valid 24-bit file, so the expected message can be
// tied to that change. Fields the case leaves alone keep their valid values.
TEST(BmpReader, CraftedHeadersFailWithTheirCodes) {
  struct Case {
    char const* name;
    Bmp bmp;
    std::string message;
  };
  std::vector<Case> cases;
  auto add = [&](char const* name, auto change, std::string message) {
    Bmp b = Bmp24();
    change(b);
    cases.push_back({name, b, message});
  };
  add(
      "BA", [](Bmp& b) { b.magic1 = 'A'; }, Bogus(1007));
  add(
      "compressed", [](Bmp& b) { b.compression = 1; }, Bogus(1006));
  add(
      "16 bits", [](Bmp& b) { b.bits = 16; }, Bogus(1002));
  add(
      "32 bits core",
      [](Bmp& b) {
        b.headerSize = 12;
        b.bits = 32;
      },
      Bogus(1002));
  add(
      "two planes", [](Bmp& b) { b.planes = 2; }, Bogus(1004));
  add(
      "header 108", [](Bmp& b) { b.headerSize = 108; }, Bogus(1003));
  add(
      "header 20", [](Bmp& b) { b.headerSize = 20; }, Bogus(1003));
  add(
      "header 8", [](Bmp& b) { b.headerSize = 8; }, Bogus(1003));
  add(
      "colours used 300",
      [](Bmp& b) {
        // 300 entries are more than an 8-bit index can reach. The 24-bit base file would not need
        // a map, which is why the case switches to 8 bits as well.
        b.bits = 8;
        b.colorsUsed = 300;
      },
      Bogus(1001));
  add(
      "pixels inside the map",
      [](Bmp& b) {
        b.bits = 8;
        b.colorsUsed = 2;
        b.map = std::string(8, '\0');
        // The two map entries end at 14 + 40 + 8 = 62, while the offset field says 58, four bytes
        // back into the map.
        b.extraOffset = -4;
      },
      Bogus(1003));
  add(
      "map cut short",
      [](Bmp& b) {
        b.bits = 8;
        // With colorsUsed 0 the map should have 256 entries, 1024 bytes, but the file ends after
        // 100. The offset field is 154, which also lies inside such a map, so expecting kEof here
        // requires the early end to be reported ahead of the bad offset.
        b.map = std::string(100, '\0');
        b.pixels.clear();
      },
      kEof);
  add(
      "width 0", [](Bmp& b) { b.width = 0; }, "JPEG: Empty JPEG image (DNL not supported)");
  add(
      "width 70000", [](Bmp& b) { b.width = 70000; },
      "JPEG: Maximum supported image dimension is 65500 pixels");
  add(
      "negative width", [](Bmp& b) { b.width = -3; }, "JPEG: Empty JPEG image (DNL not supported)");
  // Sizes the file cannot hold are refused before anything is allocated.
  add(
      "height beyond the data",
      [](Bmp& b) {
        // Both sizes lie under the limit of 65500, so only a comparison with the file length can
        // refuse them. The pixel data would take 60000 * 180000 = 10.8 billion bytes, a product
        // that does not fit in 32 bits.
        b.height = 60000;
        b.width = 60000;
      },
      kEof);
  add(
      "offset beyond the file", [](Bmp& b) { b.offset = 0xFFFFFFF0; }, kEof);
  // The positive counterpart of this height does not fit in a 32-bit int, so it has to be refused
  // as too large and not negated in that type.
  add(
      "most negative height", [](Bmp& b) { b.height = INT32_MIN; },
      "JPEG: Maximum supported image dimension is 65500 pixels");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadError(c.bmp.Build(), &orv::jinit_read_bmp), c.message);
  }
}

// The cuts include those that remove only the padding after the last pixel: a file without its
// final padding bytes counts as ended early too.
TEST(BmpReader, EveryCutOfAFileEndsEarly) {
  ExpectEveryCutFails(Bmp24().Build(), &orv::jinit_read_bmp);
  Bmp b;
  b.bits = 8;
  b.width = 2;
  b.height = 2;
  // Three map entries take 12 bytes, and two rows of two indices plus two padding bytes take 8, so
  // the cuts run through the headers, the map and the pixels of a 74-byte file.
  b.colorsUsed = 3;
  b.map = std::string(12, '\x42');
  b.pixels = std::string("\x00\x01\x00\x00\x02\x00\x00\x00", 8);
  ExpectEveryCutFails(b.Build(), &orv::jinit_read_bmp);
}

// ---- PPM/PGM.

TEST(PpmReader, RawAndTextFormats) {
  // Samples are scaled to 0..255 with rounding: 7 of 15 gives 119, and 500 of 1000 gives 127.5,
  // which becomes 128 (0x80). Samples above the maximum are clamped first, so 99 of 10 gives 255;
  // a number with too many digits for an integer ends the same way and must not wrap around.
  struct Case {
    char const* name;
    std::string file;
    int comps;
    std::vector<std::string> topRow;  // the top row's pixels
  } const cases[] = {
      {"P6 255 as stored",
       std::string("P6\n2 1\n255\n\x01\x02\x03\xFA\xFB\xFC", 17),
       3,
       {"\x01\x02\x03", "\xFA\xFB\xFC"}},
      {"P6 15 rescaled",
       std::string("P6 2 1 15 \x0F\x07\x00\x01\x0E\x0F", 16),
       3,
       {Rgb(255, 119, 0), Rgb(17, 238, 255)}},
      {"P5 16-bit, most significant byte first",
       std::string("P5 3 1 1000\n\x03\xE8\x01\xF4\x00\x00", 18),
       1,
       {"\xFF", "\x80", std::string(1, '\0')}},
      {"P2 comment between the numbers",
       "P2\n3 # width\n# a line\n1\n100\n0 50 100",
       1,
       {std::string(1, '\0'), "\x80", "\xFF"}},
      {"P2 a comment ends a number", "P2 2#x\n1 9 3#c\n9", 1, {"\x55", "\xFF"}},
      {"P3 text colour", "P3 1 1 255 10 20 30", 3, {Rgb(10, 20, 30)}},
      {"P2 above the maximum value", "P2 2 1 10 99 5", 1, {"\xFF", "\x80"}},
      {"P5 above the maximum value", std::string("P5 2 1 100 \xC8\x32", 13), 1, {"\xFF", "\x80"}},
      {"P2 huge sample", "P2 1 1 7 99999999999999999999", 1, {"\xFF"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Read(c.file, &orv::jinit_read_ppm);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->comps, c.comps);
    // The expected width comes from the number of listed pixels. Checking it first keeps the loop
    // inside topRow.
    ASSERT_EQ(s->width, static_cast<int>(c.topRow.size()));
    for (int x = 0; x < s->width; ++x) EXPECT_EQ(Top(*s, x, 0), c.topRow[x]) << x;
  }
}

TEST(PpmReader, RowsComeTopFirst) {
  auto s = Read(std::string("P5 1 3 255 \x0A\x14\x1E", 14), &orv::jinit_read_ppm);
  EXPECT_EQ(Px(*s, 0, 2)[0], 10);  // the first file row is the top: Snap row 2
  EXPECT_EQ(Px(*s, 0, 0)[0], 30);
}

TEST(PpmReader, CraftedHeadersFailWithTheirCodes) {
  // Code 1027 stands for a wrong signature or a header number out of range, 1026 for a character
  // that cannot start a number. The maximum value 65536 is the first that no longer fits a 16-bit
  // sample, and the 14-digit width has to end up above the size limit instead of wrapping to a
  // small number.
  struct Case {
    char const* name;
    std::string file;
    std::string message;
  } const cases[] = {
      {"P4", "P4 1 1 1 \x01", Bogus(1027)},
      {"P7", "P7 1 1 255 x", Bogus(1027)},
      {"no P", "Q6 1 1 255 xyz", Bogus(1027)},
      {"width 0", "P5 0 1 255 ", Bogus(1027)},
      {"height 0", "P5 1 0 255 ", Bogus(1027)},
      {"maximum value 0", "P5 1 1 0 x", Bogus(1027)},
      {"maximum value 65536", "P5 1 1 65536 xx", Bogus(1027)},
      {"a letter for a number", "P5 a 1 255 x", Bogus(1026)},
      {"a sign", "P2 1 1 9 -1", Bogus(1026)},
      {"header ends", "P6 1 1", kEof},
      {"raw row short", "P6 2 1 255 abcde", kEof},
      {"text samples short", "P3 1 1 255 1 2", kEof},
      {"huge size, tiny file", "P6 60000 60000 255 x", kEof},
      {"width beyond the limit", "P5 65501 1 255 x",
       "JPEG: Maximum supported image dimension is 65500 pixels"},
      {"width that overflows", "P5 99999999999999 1 255 x",
       "JPEG: Maximum supported image dimension is 65500 pixels"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadError(c.file, &orv::jinit_read_ppm), c.message);
  }
}

TEST(PpmReader, EveryCutOfAFileEndsEarly) {
  // "P" and the format digit come first: a shorter file is no PPM at all (code 1027).
  ExpectEveryCutFails(std::string("P6\n2 2\n255\n") + std::string(12, 'x'), &orv::jinit_read_ppm,
                      2);
  ExpectEveryCutFails(std::string("P5 2 2 300\n") + std::string(8, '\x01'), &orv::jinit_read_ppm,
                      2);
  // The last sample has one digit on purpose. If it had two, such as 14, a cut after the 1 would
  // leave a complete file with a different value, and no error would be due.
  ExpectEveryCutFails("P2\n# c\n2 2\n9\n1 2\n3 4", &orv::jinit_read_ppm, 2);
}

// ---- Targa.

// An 18-byte Targa header.
std::string TgaHeader(int type, int bits, int descriptor, int width, int height, int mapType = 0,
                      int mapFirst = 0, int mapLength = 0, int mapBits = 0, int idLength = 0) {
  // The fields add up to 18 bytes. The ID text, the map and the pixels follow in that order and
  // are appended by the callers. In descriptor, 0x20 means that the top row comes first and 0x00
  // that the bottom row does.
  std::string h;
  h += static_cast<char>(idLength);
  h += static_cast<char>(mapType);
  h += static_cast<char>(type);
  Le16(h, static_cast<unsigned>(mapFirst));
  Le16(h, static_cast<unsigned>(mapLength));
  h += static_cast<char>(mapBits);
  Le16(h, 0);
  Le16(h, 0);
  Le16(h, static_cast<unsigned>(width));
  Le16(h, static_cast<unsigned>(height));
  h += static_cast<char>(bits);
  h += static_cast<char>(descriptor);
  return h;
}

// The test picture's rows as Targa pixels (blue, green, red), top row first.
std::string const kTgaTop(
    "\x00\x00\xFF"
    "\x00\xFF\x00"
    "\xFF\x00\x00",
    9);
std::string const kTgaBottom = std::string(
    "\xFF\xFF\xFF"
    "\x80\x80\x80"
    "\x00\x00\x00",
    9);

TEST(TgaReader, TrueColourInBothRowOrders) {
  std::string const top = kTgaTop;
  auto bottomUp = Read(TgaHeader(2, 24, 0x00, 3, 2) + kTgaBottom + top, &orv::jinit_read_targa);
  ExpectTestPicture(*bottomUp);
  auto topDown = Read(TgaHeader(2, 24, 0x20, 3, 2) + top + kTgaBottom, &orv::jinit_read_targa);
  ExpectTestPicture(*topDown);
  // 32 bits: the fourth byte is ignored; an ID field is skipped.
  std::string p32;
  // Adds a fourth byte of 0x7F to each three-byte pixel. The value is not zero, so a reader that
  // mixed it into a colour would miss the expected picture.
  for (std::string const* row : {&top, &kTgaBottom})
    for (int x = 0; x < 3; ++x) p32 += row->substr(static_cast<size_t>(3 * x), 3) + "\x7F";
  auto wide =
      Read(TgaHeader(2, 32, 0x20, 3, 2, 0, 0, 0, 0, 4) + "ABCD" + p32, &orv::jinit_read_targa);
  ExpectTestPicture(*wide);
}

TEST(TgaReader, SixteenBitPixelsWidenEachChannel) {
  std::string pixels;
  // Five bits per channel, blue lowest, then green, then red: 0x001F is pure blue and 0x7C00 pure
  // red. 0x0421 has the value 1 in all three channels.
  for (unsigned v : {0x7FFFu, 0x001Fu, 0x03E0u, 0x7C00u, 0x8000u, 0x0421u}) Le16(pixels, v);
  // A 15-bit pixel takes two bytes as well, so the same data must give the same colours under both
  // depths.
  for (int bits : {16, 15}) {
    SCOPED_TRACE(bits);
    auto s = Read(TgaHeader(2, bits, 0x20, 6, 1) + pixels, &orv::jinit_read_targa);
    EXPECT_EQ(Top(*s, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(Top(*s, 1, 0), Rgb(0, 0, 255));
    EXPECT_EQ(Top(*s, 2, 0), Rgb(0, 255, 0));
    EXPECT_EQ(Top(*s, 3, 0), Rgb(255, 0, 0));
    EXPECT_EQ(Top(*s, 4, 0), Rgb(0, 0, 0));  // bit 15 is ignored
    EXPECT_EQ(Top(*s, 5, 0), Rgb(8, 8, 8));  // (1 * 255 + 15) / 31
  }
}

TEST(TgaReader, GreyAndColourMapped) {
  auto grey =
      Read(TgaHeader(3, 8, 0x20, 3, 1) + std::string("\x00\x7F\xFF", 3), &orv::jinit_read_targa);
  ASSERT_EQ(grey->comps, 1);
  EXPECT_EQ(Top(*grey, 1, 0), "\x7F");
  // A map of 3 entries (blue, green, red); index 9 lies past it and is black.
  std::string map = std::string(
      "\x01\x02\x03"
      "\x04\x05\x06"
      "\x07\x08\x09",
      9);
  // Map type 1, first entry 0, 3 entries of 24 bits. Index 2 selects the bytes 07 08 09, stored as
  // blue, green, red, and so reads as Rgb(9, 8, 7).
  auto mapped =
      Read(TgaHeader(1, 8, 0x20, 3, 1, 1, 0, 3, 24) + map + std::string("\x02\x00\x09", 3),
           &orv::jinit_read_targa);
  ASSERT_EQ(mapped->comps, 3);
  EXPECT_EQ(Top(*mapped, 0, 0), Rgb(9, 8, 7));
  EXPECT_EQ(Top(*mapped, 1, 0), Rgb(3, 2, 1));
  EXPECT_EQ(Top(*mapped, 2, 0), Rgb(0, 0, 0));
  // A map beside a true-colour image is read and ignored.
  auto ignored = Read(TgaHeader(2, 24, 0x20, 1, 1, 1, 0, 3, 24) + map + "\x10\x20\x30",
                      &orv::jinit_read_targa);
  EXPECT_EQ(Top(*ignored, 0, 0), Rgb(0x30, 0x20, 0x10));
}

TEST(TgaReader, RunLengthCodedPixels) {
  // 0x83: the next pixel four times in all; 0x01: two literal pixels. The run crosses from the
  // first row (width 3) into the second.
  std::string data = std::string(
      "\x83\x0A\x0B\x0C"
      "\x01\x01\x02\x03\x04\x05\x06",
      11);
  auto s = Read(TgaHeader(10, 24, 0x20, 3, 2) + data, &orv::jinit_read_targa);
  // The run fills the three pixels of row 0 and the first of row 1; i % 3 and i / 3 turn the
  // running index into x and y.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Top(*s, i % 3, i / 3), Rgb(0x0C, 0x0B, 0x0A)) << i;
  EXPECT_EQ(Top(*s, 1, 1), Rgb(3, 2, 1));
  EXPECT_EQ(Top(*s, 2, 1), Rgb(6, 5, 4));
  // Grey and bottom-up: the first stored row is the bottom one.
  auto g = Read(TgaHeader(11, 8, 0x00, 2, 2) + std::string("\x81\x10\x81\x20", 4),
                &orv::jinit_read_targa);
  EXPECT_EQ(Top(*g, 0, 1), "\x10");
  EXPECT_EQ(Top(*g, 0, 0), "\x20");
  // A literal block of 128 pixels (count 0x7F).
  std::string block = "\x7F";
  for (int i = 0; i < 128; ++i) block += static_cast<char>(i);
  auto wide = Read(TgaHeader(11, 8, 0x20, 128, 1) + block, &orv::jinit_read_targa);
  EXPECT_EQ(Top(*wide, 127, 0), "\x7F");
}

TEST(TgaReader, CraftedHeadersFailWithTheirCodes) {
  std::string const map3 = std::string(9, '\x05');
  // Code 1032 covers maps that cannot be used (length, first entry, entry size), 1033 a header
  // with an unsupported combination of type, depth, map type or interlacing. In the cut cases 11
  // of 12 pixel bytes are present, or 2 of the 3 bytes of a run's pixel. The 60000 x 60000 case
  // has one whole run of four pixels, so it ends early for lack of further data.
  struct Case {
    char const* name;
    std::string file;
    std::string message;
  } const cases[] = {
      {"map of 300 entries",
       TgaHeader(1, 8, 0x20, 1, 1, 1, 0, 300, 24) + std::string(900, 'm') + "x", Bogus(1032)},
      {"map starting at 1", TgaHeader(1, 8, 0x20, 1, 1, 1, 1, 3, 24) + map3 + "x", Bogus(1032)},
      {"16-bit map entries", TgaHeader(1, 8, 0x20, 1, 1, 1, 0, 3, 16) + map3 + "x", Bogus(1032)},
      {"mapped without a map", TgaHeader(1, 8, 0x20, 1, 1, 1) + "x", Bogus(1033)},
      {"mapped, map type 0", TgaHeader(1, 8, 0x20, 1, 1, 0) + "x", Bogus(1033)},
      {"map type 2", TgaHeader(2, 24, 0x20, 1, 1, 2) + "xyz", Bogus(1033)},
      {"interlaced", TgaHeader(2, 24, 0x60, 1, 1) + "xyz", Bogus(1033)},
      {"12 bits", TgaHeader(2, 12, 0x20, 1, 1) + "xy", Bogus(1033)},
      {"40 bits", TgaHeader(2, 40, 0x20, 1, 1) + "xyzuv", Bogus(1033)},
      {"true colour of 8 bits", TgaHeader(2, 8, 0x20, 1, 1) + "x", Bogus(1033)},
      {"grey of 16 bits", TgaHeader(3, 16, 0x20, 1, 1) + "xy", Bogus(1033)},
      {"type 4", TgaHeader(4, 8, 0x20, 1, 1) + "x", Bogus(1033)},
      {"type 0", TgaHeader(0, 8, 0x20, 1, 1) + "x", Bogus(1033)},
      {"width 0", TgaHeader(2, 24, 0x20, 0, 1), "JPEG: Empty JPEG image (DNL not supported)"},
      {"width 65535", TgaHeader(3, 8, 0x20, 65535, 1) + "x",
       "JPEG: Maximum supported image dimension is 65500 pixels"},
      {"pixels cut short", TgaHeader(2, 24, 0x20, 2, 2) + std::string(11, 'p'), kEof},
      {"bottom-up pixels cut short", TgaHeader(2, 24, 0x00, 2, 2) + std::string(11, 'p'), kEof},
      {"run-length data cut short", TgaHeader(10, 24, 0x20, 4, 1) + "\x83\x01\x02", kEof},
      {"huge image, tiny file", TgaHeader(10, 24, 0x20, 60000, 60000) + "\x83\x01\x02\x03", kEof},
      {"ID field cut short", TgaHeader(2, 24, 0x20, 1, 1, 0, 0, 0, 0, 200) + "abc", kEof},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadError(c.file, &orv::jinit_read_targa), c.message);
  }
}

TEST(TgaReader, EveryCutOfAFileEndsEarly) {
  std::string top = kTgaTop;
  ExpectEveryCutFails(TgaHeader(2, 24, 0x00, 3, 2) + kTgaBottom + top, &orv::jinit_read_targa);
  // One of these cuts falls exactly between the two packets. The data then ends with a complete
  // run, yet only four of the six pixels are there, so it still counts as an early end.
  ExpectEveryCutFails(TgaHeader(10, 24, 0x20, 3, 2) +
                          std::string("\x83\x0A\x0B\x0C\x01\x01\x02\x03\x04\x05\x06", 11),
                      &orv::jinit_read_targa);
  // This file has an ID field, a map and indices, so the cuts also land in the parts that come
  // before the pixels.
  ExpectEveryCutFails(TgaHeader(1, 8, 0x20, 2, 1, 1, 0, 2, 24, 3) + "id!" + std::string(6, 'm') +
                          std::string("\x00\x01", 2),
                      &orv::jinit_read_targa);
}

// ---- Writers.

Snap TestPicture() {
  Snap s(3, 2, 0, 3);
  // Stored bottom-up: row 1 is the top row of the picture.
  std::string top = Rgb(255, 0, 0) + Rgb(0, 255, 0) + Rgb(0, 0, 255);
  std::string bottom = Rgb(255, 255, 255) + Rgb(128, 128, 128) + Rgb(0, 0, 0);
  // Copies row by row through Px, because a Snap row may be longer than its 9 pixel bytes.
  std::memcpy(Px(s, 0, 1), top.data(), 9);
  std::memcpy(Px(s, 0, 0), bottom.data(), 9);
  return s;
}

TEST(ImageWriters, BmpGoldenBytes) {
  // The header is spelled out here because Bmp::Build writes 2835 into two fields that the writer
  // leaves at zero. 78 is the file size, 54 header bytes plus two rows of 12.
  std::string expected = "BM";
  Le32(expected, 78);
  Le32(expected, 0);
  Le32(expected, 54);
  Le32(expected, 40);
  Le32(expected, 3);
  Le32(expected, 2);
  Le16(expected, 1);
  Le16(expected, 24);
  for (int i = 0; i < 6; ++i) Le32(expected, 0);  // compression .. important colours
  expected += Bmp24().pixels;                     // bottom row first, BGR, 3 zero bytes
  EXPECT_EQ(Write(TestPicture(), &orv::jinit_write_bmp), expected);

  Snap grey(4, 4, 0, 1);
  orv::test::FillWith(grey, [](int x, int y, int) { return 16 * y + x; });
  // A grey picture is written with 8 bits and a map: 54 + 256 * 4 = 1078 bytes come before the
  // pixels, and 4 rows of 4 bytes need no padding. Entry i holds i three times, so entry 200 is C8
  // C8 C8 00.
  std::string g = Write(grey, &orv::jinit_write_bmp);
  ASSERT_EQ(g.size(), 1078u + 16u);
  std::string head = "BM";
  Le32(head, 1094);
  Le32(head, 0);
  Le32(head, 1078);
  EXPECT_EQ(g.substr(0, 14), head);
  EXPECT_EQ(g[28], 8);                                             // bits per pixel
  EXPECT_EQ(g.substr(46, 4), std::string("\x00\x01\x00\x00", 4));  // 256 map entries
  EXPECT_EQ(g.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\x00", 4));
  EXPECT_EQ(g.substr(1078, 4), std::string("\x00\x01\x02\x03", 4));  // bottom row first
}

TEST(ImageWriters, PpmGoldenBytes) {
  EXPECT_EQ(Write(TestPicture(), &orv::jinit_write_ppm),
            "P6\n3 2\n255\n" + Rgb(255, 0, 0) + Rgb(0, 255, 0) + Rgb(0, 0, 255) +
                Rgb(255, 255, 255) + Rgb(128, 128, 128) + Rgb(0, 0, 0));
  Snap grey(4, 4, 0, 1);
  orv::test::FillWith(grey, [](int x, int y, int) { return 16 * y + x; });
  std::string g = Write(grey, &orv::jinit_write_ppm);
  EXPECT_EQ(g.substr(0, 11), "P5\n4 4\n255\n");
  // FillWith counts y from the bottom, so the first row in the file is y = 3 with 16 * 3 = 48
  // (0x30) and up.
  EXPECT_EQ(g.substr(11, 4), std::string("\x30\x31\x32\x33", 4));  // the top row first
}

TEST(ImageWriters, TargaGoldenBytes) {
  std::string t = Write(TestPicture(), &orv::jinit_write_targa);
  // The writer puts the top row first and says so with 0x20 in the descriptor, whereas the BMP
  // writer starts at the bottom.
  EXPECT_EQ(t, TgaHeader(2, 24, 0x20, 3, 2) + kTgaTop + kTgaBottom);
  Snap grey(2, 2, 0, 1);
  orv::test::FillWith(grey, [](int x, int y, int) { return 10 * y + x; });
  EXPECT_EQ(Write(grey, &orv::jinit_write_targa),
            TgaHeader(3, 8, 0x20, 2, 2) + std::string("\x0A\x0B\x00\x01", 4));
}

TEST(ImageWriters, EveryFormatReadsBackBitExact) {
  struct Format {
    char const* name;
    ImageOutputModuleInit write;
    ImageInputModuleInit read;
    bool keepsGrey;
  } const formats[] = {{"bmp", &orv::jinit_write_bmp, &orv::jinit_read_bmp, false},
                       {"ppm", &orv::jinit_write_ppm, &orv::jinit_read_ppm, true},
                       {"tga", &orv::jinit_write_targa, &orv::jinit_read_targa, true}};
  for (auto const& f : formats) {
    for (int comps : {1, 3}) {
      // The widths cover rows with and without BMP padding: 5 RGB pixels take 15 bytes and need
      // one more, 4 pixels take 12 and need none. The single pixel is the smallest picture.
      for (auto [w, h] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{4, 7}, std::pair{37, 2}}) {
        SCOPED_TRACE(testing::Message() << f.name << " " << w << "x" << h << "x" << comps);
        Snap s(w, h, 0, comps);
        orv::test::FillRandom(s, static_cast<unsigned>(w * 100 + h * 10 + comps));
        auto back = Read(Write(s, f.write), f.read);
        ASSERT_NE(back, nullptr);
        if (comps == 3 || f.keepsGrey) {
          EXPECT_TRUE(orv::test::SamePixels(s, *back));
        } else {
          ASSERT_EQ(back->comps, 3);  // a grey BMP reads back as RGB with three equal values
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(Px(*back, x, y)[1], Px(s, x, y)[0]);
        }
      }
    }
  }
}

TEST(ImageWriters, OnlyGreyAndRgbCanBeWritten) {
  for (auto init : {&orv::jinit_write_bmp, &orv::jinit_write_ppm, &orv::jinit_write_targa}) {
    for (int comps : {2, 4}) {
      SCOPED_TRACE(comps);
      Snap s(2, 2, 0, comps);
      s.bzero();
      // Starts as true, so the false checked below can only come from the write. The empty output
      // shows that the refusal happens before a header byte is written.
      bool ok = true;
      std::string bytes = Write(s, init, &ok);
      EXPECT_FALSE(ok);
      EXPECT_EQ(bytes, "");
    }
  }
  Snap empty;
  bool ok = true;
  EXPECT_EQ(Write(empty, &orv::jinit_write_ppm, &ok), "");
  EXPECT_FALSE(ok);
}

TEST(ImageWriters, AFailedWriteIsReported) {
  // Writes to this Linux device fail for lack of space, but stdio reports that only when its
  // buffer is flushed. The 64 x 64 x 3 = 12288 pixel bytes are more than a common 4096-byte buffer
  // holds.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Snap s(64, 64, 0, 3);
  s.bzero();
  for (auto init : {&orv::jinit_write_bmp, &orv::jinit_write_ppm, &orv::jinit_write_targa}) {
    EXPECT_FALSE(orv::WriteImageViaOutputModule(full, &s, init));
    // The error flag of a stream stays set until it is cleared. Without this the next writer would
    // find the flag of the one before it and could seem to fail on its own.
    std::clearerr(full);
  }
  std::fclose(full);
}

// Missing arguments give a null pointer or false instead of an error message, unlike bad file
// contents. The file f only serves as a valid stream next to the argument that is null.
TEST(ImageModules, NullArgumentsAreRefused) {
  EXPECT_EQ(orv::ReadImageViaInputModule(nullptr, &orv::jinit_read_bmp), nullptr);
  MemFile f("BM");
  EXPECT_EQ(orv::ReadImageViaInputModule(f.get(), nullptr), nullptr);
  Snap s = TestPicture();
  EXPECT_FALSE(orv::WriteImageViaOutputModule(nullptr, &s, &orv::jinit_write_bmp));
  EXPECT_FALSE(orv::WriteImageViaOutputModule(f.get(), nullptr, &orv::jinit_write_bmp));
}

}  // namespace
