/*
 * Checks the pixel copies of the snap library against a slow reference written one pixel at a
 * time. A test fills a source with seeded random bytes, fills the destination with a pattern, and
 * clones that destination before the call. ReferenceCopy then applies the expected change to the
 * clone, and the two images are compared, so a stray write shows as well as a wrong value. The
 * clone has to be taken before the call under test, or it would already hold the result. Later
 * tests pin fixed values, empty images, upside-down views and a copy onto itself.
 */
#include <orv/imaging/snap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::FillRandom;
using test::Px;

// The per-pixel rules, written out plainly: the reference every fast path must match.
int Metric(unsigned char const* p, ColorMetricType m) {
  // The luminance weights add up to 65536, so the shift by 16 brings white back to exactly 255.
  // For 200, 100, 50 the sum is 8139500, which shifts down to 124; the fraction is cut off, not
  // rounded.
  if (m == ColorMetricMax) return std::max({p[0], p[1], p[2]});
  return static_cast<int>((19595u * p[0] + 38469u * p[1] + 7472u * p[2]) >> 16);
}

// Two components are grey plus alpha and four are RGB plus alpha. Zero is even too, so an image
// without components would pass; the callers here use counts from 1 to 4.
bool HasAlpha(Snap const& s) { return s.comps % 2 == 0; }

// Which bytes a channel group reads: 1 or 3 channels at an offset of each pixel.
struct Group {
  // Borrowed, not owned: the image must outlive the group.
  Snap const* image = nullptr;
  int offset = 0;
  int channels = 0;
};
// With one or two components the colour is the single grey byte at offset 0.
Group Colour(Snap const& s) { return Group{&s, 0, s.comps < 3 ? 1 : 3}; }
// Takes the last channel without checking that it is alpha. For 1 or 3 components that is a colour
// byte, so the result may be read only after HasAlpha has said yes.
Group Alpha(Snap const& s) { return Group{&s, s.comps - 1, 1}; }

// A grey value of a group's pixel, or its three RGB bytes.
unsigned char const* At(Group const& g, int x, int y) { return Px(*g.image, x, y) + g.offset; }

// Writes the top-left w by h pixels of dst and nothing else; the caller passes an overlap that
// fits all images read. A null alpha means that a destination with an alpha channel becomes
// opaque.
void ReferenceCopy(Group const& src, Group const* alpha, Snap& dst, int w, int h,
                   ColorMetricType m) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char const* s = At(src, x, y);
      unsigned char* d = Px(dst, x, y);
      if (dst.comps >= 3) {
        // A one-channel source is spread over all three colour bytes, so grey 90 becomes 90, 90,
        // 90.
        for (int k = 0; k < 3; ++k) d[k] = src.channels == 1 ? s[0] : s[k];
      } else {
        d[0] = static_cast<unsigned char>(src.channels == 1 ? s[0] : Metric(s, m));
      }
      if (HasAlpha(dst)) {
        int a = 255;
        if (alpha != nullptr) {
          unsigned char const* p = At(*alpha, x, y);
          // The alpha may come from a colour group, as in MixSnap with bAlpha false; three
          // channels are then reduced to one value by the same metric as grey.
          a = alpha->channels == 1 ? p[0] : Metric(p, m);
        }
        d[dst.comps - 1] = static_cast<unsigned char>(a);
      }
    }
}

// A destination pre-filled with a pattern, so that bytes outside the region show if touched.
Snap Target(int w, int h, int comps, unsigned seed) {
  Snap d(w, h, 0, comps);
  FillRandom(d, seed);
  return d;
}

struct Sizes {
  int sw, sh, dw, dh;
};
// The pairs cover equal sizes, a destination larger both ways, one wider but shorter, and a single
// pixel. For 3x8 into 9x2 the overlap is 3x2.
constexpr Sizes kSizes[] = {{5, 4, 5, 4}, {7, 3, 4, 6}, {3, 8, 9, 2}, {1, 1, 1, 1}};

TEST(CopySnap, EveryComponentCountPairMatchesThePixelRules) {
  for (int sc = 1; sc <= 4; ++sc)
    for (int dc = 1; dc <= 4; ++dc)
      for (ColorMetricType m : {ColorMetricMax, ColorMetricLuminance})
        for (Sizes const& z : kSizes) {
          SCOPED_TRACE(testing::Message() << sc << " -> " << dc << " comps, metric " << m << ", "
                                          << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh);
          Snap src(z.sw, z.sh, 0, sc);
          FillRandom(src, 100u + unsigned(sc));
          Snap dst = Target(z.dw, z.dh, dc, 7);
          Snap expected(dst);
          Group const alpha = Alpha(src);
          // Alpha is carried over only when both sides have it. A source without it leaves the
          // reference at 255, and a destination without it has nowhere to store it.
          bool const withAlpha = HasAlpha(src) && HasAlpha(dst);
          ReferenceCopy(Colour(src), withAlpha ? &alpha : nullptr, expected, std::min(z.sw, z.dw),
                        std::min(z.sh, z.dh), m);
          CopySnap(src, dst, m);
          EXPECT_TRUE(test::SamePixels(dst, expected));
        }
}

TEST(CopySnapChannel, EveryPairAndBothChannelsMatchThePixelRules) {
  for (int sc = 1; sc <= 4; ++sc)
    for (int dc = 1; dc <= 4; ++dc)
      for (bool srcAlpha : {false, true})
        for (ColorMetricType m : {ColorMetricMax, ColorMetricLuminance}) {
          SCOPED_TRACE(testing::Message() << sc << " -> " << dc << (srcAlpha ? " alpha" : " colour")
                                          << ", metric " << m);
          Snap src(6, 5, 0, sc);
          FillRandom(src, 200u + unsigned(sc));
          // A 6x5 source and a 4x7 destination overlap in 4x5, the size given to the reference
          // below.
          Snap dst = Target(4, 7, dc, 8);
          Snap expected(dst);
          bool const ok = CopySnapChannel(src, srcAlpha, dst, m);
          // Asking for the alpha of an image without one is the only refusal here. The clone is
          // then left as it was, so the comparison below also proves that a refused call wrote
          // nothing.
          if (srcAlpha && !HasAlpha(src)) {
            EXPECT_FALSE(ok);
          } else {
            EXPECT_TRUE(ok);
            ReferenceCopy(srcAlpha ? Alpha(src) : Colour(src), nullptr, expected, 4, 5, m);
          }
          EXPECT_TRUE(test::SamePixels(dst, expected));
        }
}

TEST(MixSnap, EveryCombinationMatchesThePixelRules) {
  for (int ac = 1; ac <= 4; ++ac)
    for (int bc = 1; bc <= 4; ++bc)
      for (int dc = 1; dc <= 4; ++dc)
        for (int flags = 0; flags < 4; ++flags) {
          // Bit 0 picks alpha or colour for a, bit 1 for b, so flags 0 to 3 cover the four
          // choices.
          bool const aAlpha = flags & 1;
          bool const bAlpha = flags & 2;
          SCOPED_TRACE(testing::Message()
                       << "a " << ac << (aAlpha ? " alpha" : " colour") << ", b " << bc
                       << (bAlpha ? " alpha" : " colour") << ", dst " << dc);
          Snap a(6, 5, 0, ac);
          FillRandom(a, 300u + unsigned(ac));
          Snap b(4, 7, 0, bc);
          FillRandom(b, 400u + unsigned(bc));
          Snap dst = Target(5, 6, dc, 9);
          Snap expected(dst);
          bool const ok = MixSnap(a, aAlpha, b, bAlpha, dst, ColorMetricLuminance);
          // Only a missing alpha in a makes the call fail. A missing alpha in b is accepted, and
          // the result is opaque.
          if (aAlpha && !HasAlpha(a)) {
            EXPECT_FALSE(ok);
          } else {
            EXPECT_TRUE(ok);
            Group const source = aAlpha ? Alpha(a) : Colour(a);
            // a is 6x5 and dst is 5x6, which overlap in 5x5. Only when b is really read does its
            // 4x7 size count, narrowing the region to 4x5.
            int w = 5, h = 5;
            bool const fromB = HasAlpha(dst) && (!bAlpha || HasAlpha(b));
            Group const alpha = bAlpha ? Alpha(b) : Colour(b);
            if (fromB) {
              w = std::min(w, 4);
              h = std::min(h, 7);
            }
            ReferenceCopy(source, fromB ? &alpha : nullptr, expected, w, h, ColorMetricLuminance);
          }
          EXPECT_TRUE(test::SamePixels(dst, expected));
        }
}

TEST(CopySnap, KnownValues) {
  Snap rgb(1, 1, 0, 3);
  rgb.data[0] = 200;
  rgb.data[1] = 100;
  rgb.data[2] = 50;
  Snap grey(1, 1, 0, 1);
  CopySnap(rgb, grey, ColorMetricMax);
  EXPECT_EQ(grey.data[0], 200);
  CopySnap(rgb, grey, ColorMetricLuminance);
  EXPECT_EQ(grey.data[0], 124);
  CopySnap(rgb, grey, static_cast<ColorMetricType>(7));  // any value but 0 is luminance
  EXPECT_EQ(grey.data[0], 124);

  Snap rgba(1, 1, 0, 4);
  rgba.data[3] = 9;
  CopySnap(rgb, rgba, ColorMetricMax);
  EXPECT_EQ(rgba.data[3], 255);  // 3 into 4: opaque
  Snap rgba2(1, 1, 0, 4);
  rgba.data[3] = 17;
  CopySnap(rgba, rgba2, ColorMetricMax);
  EXPECT_EQ(rgba2.data[3], 17);  // 4 into 4 keeps the alpha
}

TEST(CopySnap, RegionIsTheOverlapFromTheOrigin) {
  Snap src(5, 5, 0, 3);
  FillRandom(src, 1);
  Snap dst = Target(3, 8, 3, 2);
  Snap before(dst);
  CopySnap(src, dst, ColorMetricMax);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) {
        // The overlap is 3x5, so rows 5 to 7 must still hold the old pattern.
        int const expected = y < 5 ? Px(src, x, y)[k] : Px(before, x, y)[k];
        EXPECT_EQ(Px(dst, x, y)[k], expected) << x << "," << y;
      }
}

TEST(CopySnap, EmptyImagesCopyNothing) {
  Snap empty;
  Snap zeroWide(0, 4, 0, 3);
  Snap dst = Target(3, 3, 3, 3);
  Snap before(dst);
  CopySnap(empty, dst, ColorMetricMax);
  CopySnap(zeroWide, dst, ColorMetricMax);
  EXPECT_TRUE(test::SamePixels(dst, before));
  EXPECT_FALSE(CopySnapChannel(empty, false, dst, ColorMetricMax));
  EXPECT_FALSE(CopySnapChannel(dst, false, empty, ColorMetricMax));
  EXPECT_FALSE(MixSnap(zeroWide, false, dst, false, dst, ColorMetricMax));
  Snap rgba = Target(3, 3, 4, 4);
  // rgba has an alpha channel to fill from b, and b is empty.
  EXPECT_FALSE(MixSnap(dst, false, empty, false, rgba, ColorMetricMax));   // b's pixels needed
  EXPECT_TRUE(MixSnap(dst, false, empty, false, before, ColorMetricMax));  // b not needed
}

TEST(CopySnap, ViewsWithNegativeRowBytesWalkDownwards) {
  Snap src(3, 2, 0, 3);
  FillRandom(src, 5);
  // The view starts at the second row and steps back by one row, so its row 0 is row 1 of src.
  Snap flipped(src.data + src.rowbytes, 3, 2, -src.rowbytes, 3);
  Snap dst(3, 2, 0, 4);
  CopySnap(flipped, dst, ColorMetricMax);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Px(dst, 1, 0)[k], Px(src, 1, 1)[k]);
    EXPECT_EQ(Px(dst, 1, 1)[k], Px(src, 1, 0)[k]);
  }
}

TEST(CopySnap, CopyOntoItselfKeepsThePixels) {
  Snap s(4, 3, 0, 4);
  FillRandom(s, 6);
  Snap before(s);
  CopySnap(s, s, ColorMetricMax);
  EXPECT_TRUE(test::SamePixels(s, before));
}

}  // namespace
}  // namespace orv
