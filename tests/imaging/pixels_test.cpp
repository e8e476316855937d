/*
 * Checks the pixel helpers against small tables, known colours and grids: scanline copies and
 * fills, the bmpptr view over a Snap's bytes, and conversions between colour spaces. The copy and
 * fill tables start from a destination with a known background, so a write into a gap between
 * pixels or just past the run shows up as a changed byte. The bmpptr tests build views on Snap
 * buffers and check them through test::Px, which addresses the same image by x and y. The float
 * conversion tests feed the forward result into the inverse function, so an error in either
 * direction makes them fail.
 */
#include <orv/imaging/pixels.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::Px;

TEST(CopyScanline, BlocksStepsAndSizes) {
  std::vector<unsigned char> src(32);
  // Byte i holds i + 1, so no source byte equals the zero background and an expected value tells
  // its source offset: 9 was read from offset 8.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i + 1);
  struct Case {
    char const* name;
    int count, srcStep, dstStep, size;
    // The closing 0 of a row proves that the copy stops there; the 0 after 1, 2, 3 in the RGBA row
    // is a fourth byte that was stepped over and left alone.
    std::vector<int> expected;  // the first bytes of dst (initially all 0)
  } const cases[] = {
      {"3-byte pixels packed", 2, 3, 3, 3, {1, 2, 3, 4, 5, 6, 0}},
      {"RGBA packed into RGB", 3, 4, 3, 3, {1, 2, 3, 5, 6, 7, 9, 10, 11, 0}},
      {"RGB spread into RGBA", 2, 3, 4, 3, {1, 2, 3, 0, 4, 5, 6, 0}},
      {"every second byte", 3, 2, 1, 1, {1, 3, 5, 0}},
      {"4-byte pixels", 1, 4, 4, 4, {1, 2, 3, 4, 0}},
      {"2-byte pixels from 4", 2, 4, 2, 2, {1, 2, 5, 6, 0}},
      {"size 5 copies nothing", 2, 5, 5, 5, {0, 0, 0}},
      {"size 0 copies nothing", 2, 1, 1, 0, {0, 0}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> dst(32, 0);
    CopyScanline(src.data(), dst.data(), c.count, c.srcStep, c.dstStep, c.size);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(dst[i], c.expected[i]) << "byte " << i;
  }
}

// Size 2 takes r and a, not r and g, hence 1, 4 in its row. Bytes skipped by a step larger than
// the size keep the background 9, and size 5 writes nothing.
TEST(FillPixelRun, WritesTheChannelsOfEachSize) {
  IPixel const v{0x101, 2, 3, 4};  // only the low byte of each is written
  struct Case {
    int size, step;
    std::vector<int> expected;
  } const cases[] = {
      {1, 2, {1, 9, 1, 9}},
      {2, 3, {1, 4, 9, 1, 4, 9}},
      {3, 4, {1, 2, 3, 9, 1, 2, 3, 9}},
      {4, 4, {1, 2, 3, 4, 1, 2, 3, 4}},
      {5, 5, {9, 9, 9, 9, 9}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    std::vector<unsigned char> dst(16, 9);
    FillPixelRun(dst.data(), 2, v, c.step, c.size);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(dst[i], c.expected[i]) << "byte " << i;
  }
}

TEST(Bmpptr, ViewsSubRectsCopiesAndFills) {
  Snap img(6, 5, 0, 2);
  // The values differ between all bytes of the image and stay below 256 (the largest is 10 * 4 + 5
  // + 100 = 145), so a view that is off by a pixel, row or component cannot pass.
  test::FillWith(img, [](int x, int y, int k) { return 10 * y + x + 100 * k; });
  // Right and bottom are exclusive: 5 - 1 gives width 4 and 5 - 2 gives height 3.
  bmpptr all(img, TRect<int>(1, 2, 5, 5));
  EXPECT_EQ(all.pixels, Px(img, 1, 2));
  EXPECT_EQ(all.width, 4);
  EXPECT_EQ(all.height, 3);
  EXPECT_EQ(all.pixelSize, 2);
  EXPECT_EQ(all.step, 2);
  EXPECT_EQ(all.pitch, img.rowbytes);
  // Coordinates count from the view, not the image: (1, 1) inside a view that starts at (1, 2) is
  // image pixel (2, 3).
  bmpptr sub = all.GetSubRect(TRect<int>(1, 1, 3, 3));
  EXPECT_EQ(sub.pixels, Px(img, 2, 3));
  EXPECT_EQ(sub.width, 2);
  EXPECT_EQ(sub.height, 2);

  Snap out(2, 2, 0, 2);
  bmpptr to(out, TRect<int>(0, 0, 2, 2));
  sub.CopyTo(to);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(Px(out, x, y)[k], Px(img, 2 + x, 3 + y)[k]);

  // A 2-component image gets r as grey and a as alpha; nothing outside the rectangle changes.
  Snap before(img);
  // The view shares img's bytes, so the fill changes img itself; the copy in before has to be
  // taken first.
  sub.Fill(IPixel{7, 8, 9, 77});
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      bool const inside = x >= 2 && x < 4 && y >= 3 && y < 5;
      EXPECT_EQ(Px(img, x, y)[0], inside ? 7 : Px(before, x, y)[0]);
      EXPECT_EQ(Px(img, x, y)[1], inside ? 77 : Px(before, x, y)[1]);
    }
}

TEST(Bmpptr, CopyPacksRgbaIntoRgbWithTheSourcePixelSize) {
  Snap rgba(3, 2, 0, 4);
  test::FillRandom(rgba, 1);
  Snap rgb(3, 2, 0, 3);
  bmpptr from(rgba, TRect<int>(0, 0, 3, 2));
  from.pixelSize = 3;  // copy colour only, stepping over the alpha bytes
  bmpptr to(rgb, TRect<int>(0, 0, 3, 2));
  // Only pixelSize was lowered. The source step remains 4, otherwise the alpha of one pixel would
  // be read as the red of the next.
  from.CopyTo(to);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(rgb, x, y)[k], Px(rgba, x, y)[k]);
}

// Takes three results, then the three expected values. EXPECT rather than ASSERT lets one run
// report all the channels that differ; the caller's SCOPED_TRACE tells which table row failed.
void ExpectNear3(float a, float b, float c, float ea, float eb, float ec) {
  EXPECT_NEAR(a, ea, 1e-6f);
  EXPECT_NEAR(b, eb, 1e-6f);
  EXPECT_NEAR(c, ec, 1e-6f);
}

TEST(ColourConversions, HsvKnownValues) {
  struct Case {
    // Hue is a fraction of a full turn: orange (1, 0.5, 0) lies halfway through the first of six
    // sectors, so 0.5 / 6 = 1/12. Greys and black have no hue or saturation of their own, and both
    // are expected as 0.
    float r, g, b, h, s, v;
  } const cases[] = {
      {1, 0, 0, 0, 1, 1},
      {0, 1, 0, 1.0f / 3, 1, 1},
      {0, 0, 1, 2.0f / 3, 1, 1},
      {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
      {1, 0, 1, 5.0f / 6, 1, 1},
      {0, 0, 0, 0, 0, 0},
      {1, 0.5f, 0, 1.0f / 12, 1, 1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    float h, s, v;
    rgb_to_hsv(c.r, c.g, c.b, h, s, v);
    ExpectNear3(h, s, v, c.h, c.s, c.v);
    float r, g, b;
    hsv_to_rgb(h, s, v, r, g, b);
    ExpectNear3(r, g, b, c.r, c.g, c.b);
  }
  float r, g, b;
  hsv_to_rgb(0.7f, 0.0f, 0.25f, r, g, b);  // no saturation: grey, whatever the hue
  ExpectNear3(r, g, b, 0.25f, 0.25f, 0.25f);
  hsv_to_rgb(0.7f, -1.0f, 0.25f, r, g, b);
  ExpectNear3(r, g, b, 0.25f, 0.25f, 0.25f);
  float r2, g2, b2;
  hsv_to_rgb(1.25f, 0.5f, 0.8f, r, g, b);  // the hue is taken modulo 1
  hsv_to_rgb(0.25f, 0.5f, 0.8f, r2, g2, b2);
  ExpectNear3(r, g, b, r2, g2, b2);
}

TEST(ColourConversions, PackedAndVectorForms) {
  // The packed form keeps red in the low byte, so 0x0000FF is pure red.
  int const red = rgb_to_hsv(0x0000FF);
  EXPECT_EQ(red & 0xFF, 0);            // hue
  EXPECT_EQ((red >> 8) & 0xFF, 255);   // saturation 1 * 256, limited to 255
  EXPECT_EQ((red >> 16) & 0xFF, 255);  // value 255 / 256 * 256
  EXPECT_EQ((red >> 24) & 0xFF, 255);
  // Saturation goes in as 255, one step short of full, yet green and blue must still come back as
  // exactly 0.
  int const back = hsv_to_rgb(red);
  EXPECT_EQ(back & 0xFFFFFF, 0x0000FF);
  EXPECT_EQ((back >> 24) & 0xFF, 255);
  int const grey = rgb_to_hsv(0x808080);
  EXPECT_EQ(grey & 0xFFFF, 0);
  EXPECT_EQ((grey >> 16) & 0xFF, 128);

  // IVector components are not confined to a byte, so full scale stays 256 here where the packed
  // form stops at 255.
  IVector const hsv = rgb_to_hsv(IVector(0, 128, 0));
  EXPECT_EQ(hsv.a, 85);   // 1/3 of 256, truncated
  EXPECT_EQ(hsv.b, 256);  // not limited
  EXPECT_EQ(hsv.c, 128);
  IVector const rgb = hsv_to_rgb(IVector(0, 256, 256));
  EXPECT_EQ(rgb.a, 256);
  EXPECT_EQ(rgb.b, 0);
  EXPECT_EQ(rgb.c, 0);
}

TEST(ColourConversions, ChromaPlaneKnownValuesAndRoundTrip) {
  float x, y, v;
  rgb_to_xyv(1, 0, 0, x, y, v);
  ExpectNear3(x, y, v, 1, 0, 1);
  float r, g, b;
  xyv_to_rgb(x, y, v, r, g, b);
  ExpectNear3(r, g, b, 1, 0, 0);
  rgb_to_xyv(0.5f, 0.5f, 0.5f, x, y, v);
  ExpectNear3(x, y, v, 0, 0, 0.5f);
  rgb_to_xyv(0, 0, 0, x, y, v);
  ExpectNear3(x, y, v, 0, 0, 0);

  // Every colour of a 17^3 grid comes back, whichever sector of the hexagon it lies in.
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j)
      for (int k = 0; k <= 16; ++k) {
        // Sixteenths are exact in a float, so the differences measured below come from the
        // conversions alone.
        float const cr = i / 16.0f, cg = j / 16.0f, cb = k / 16.0f;
        rgb_to_xyv(cr, cg, cb, x, y, v);
        xyv_to_rgb(x, y, v, r, g, b);
        ASSERT_NEAR(r, cr, 1e-5f) << i << " " << j << " " << k;
        ASSERT_NEAR(g, cg, 1e-5f) << i << " " << j << " " << k;
        ASSERT_NEAR(b, cb, 1e-5f) << i << " " << j << " " << k;
      }
}

TEST(ColourConversions, HsvRoundTripOverAGrid) {
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j)
      for (int k = 0; k <= 16; ++k) {
        float const cr = i / 16.0f, cg = j / 16.0f, cb = k / 16.0f;
        float h, s, v, r, g, b;
        rgb_to_hsv(cr, cg, cb, h, s, v);
        ASSERT_GE(h, 0.0f);
        // Hue must wrap below 1. A red with a little blue, (1, 0, 1/16), lies 1/96 before the full
        // turn and has to give 95/96 rather than -1/96.
        ASSERT_LT(h, 1.0f);
        hsv_to_rgb(h, s, v, r, g, b);
        ASSERT_NEAR(r, cr, 1e-5f) << i << " " << j << " " << k;
        ASSERT_NEAR(g, cg, 1e-5f) << i << " " << j << " " << k;
        ASSERT_NEAR(b, cb, 1e-5f) << i << " " << j << " " << k;
      }
}

}  // namespace
}  // namespace orv
