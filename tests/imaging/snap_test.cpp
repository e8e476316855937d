/*
 * Tests the image type itself: its size arithmetic, buffer ownership, in-place operations,
 * conversions, and stored and text forms. Images either own their buffer or are views into memory
 * held elsewhere, and many checks follow data pointers and the owns flag to tell the two apart.
 * Views are run inside guarded parent blocks to show that no neighbouring byte changes. The stored
 * form is checked against bytes built by hand with LE32 and Header, and then by passing the output
 * of Stored through Read and back.
 */
#include <orv/imaging/snap.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image_support.h"
#include "support/log_capture.h"

namespace orv {
namespace {

using test::FillRandom;
using test::FillWith;
using test::GuardedView;
using test::Px;
using test::SamePixels;

// Goes through uint32_t so that shifting a negative value is well defined. 257 gives the bytes 1,
// 1, 0, 0, and -1 gives four 0xFF bytes, which lets the tests build headers with negative fields.
std::string LE32(int32_t v) {
  auto const u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

// The field order is the stored one: width, height, components, row bytes. Nothing is checked, so
// impossible headers can be built on purpose.
std::string Header(int32_t w, int32_t h, int32_t comps, int32_t rowbytes) {
  return LE32(w) + LE32(h) + LE32(comps) + LE32(rowbytes);
}

std::string Stored(Snap const& s) {
  std::ostringstream os;
  WriteSnap(os, &s);
  return os.str();
}

// ReadSnap hands over a new image or null; the unique_ptr frees it, and a refusal compares equal
// to nullptr.
std::unique_ptr<Snap> Read(std::string const& bytes) {
  std::istringstream is(bytes);
  return std::unique_ptr<Snap>(ReadSnap(is));
}

TEST(SnapSizes, CheckedProductsRefuseOverflowAndNegatives) {
  struct Case {
    int64_t a, b, c, expected;
  } const cases[] = {
      {5, 2, 3, 30},
      {0, -1, 3, -1},  // a negative factor is refused even beside a zero
      {0, 100, 3, 0},
      {INT_MAX, 1, 1, INT_MAX},
      {INT_MAX, 1, 2, -1},
      {65536, 65536, 1, -1},
      {int64_t{1} << 40, int64_t{1} << 40, 1, -1},  // the 64-bit product itself would overflow
      {-5, -5, 1, -1},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b << " x " << c.c);
    EXPECT_EQ(SnapBytes(c.a, c.b, c.c), c.expected);
  }
  // 5 pixels of 3 bytes are 15, rounded up to the next multiple of 4.
  EXPECT_EQ(SnapDefaultRowBytes(5, 3), 16);
  EXPECT_EQ(SnapDefaultRowBytes(0, 3), 0);
  EXPECT_EQ(SnapDefaultRowBytes(INT_MAX, 1), -1);  // rounding up passes the cap
  EXPECT_EQ(CheckSnapBytes(4, 4, 4, "too large"), 64);
  // The product is 2 to the power of 42, far beyond INT_MAX, so the call must throw with exactly
  // the text passed in.
  try {
    (void)CheckSnapBytes(1 << 20, 1 << 20, 4, "BMP: image too large");
    FAIL() << "no error";
  } catch (ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "BMP: image too large");
  }
}

TEST(Snap, RowBytesOfTheOwningConstructor) {
  // A rowbytes of 0 asks for the default, so 5 x 1 byte becomes 8. A given value such as 20 is
  // kept, even though 16 would do.
  struct Case {
    int w, h, rowbytes, comps, expected;
  } const cases[] = {{5, 2, 0, 3, 16},  {5, 2, 0, 1, 8},  {4, 1, 0, 3, 12},
                     {5, 2, 20, 3, 20}, {3, 3, 0, 4, 12}, {0, 4, 0, 2, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " rowbytes " << c.rowbytes << " comps " << c.comps);
    Snap s(c.w, c.h, c.rowbytes, c.comps);
    EXPECT_EQ(s.rowbytes, c.expected);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    EXPECT_EQ(s.comps, c.comps);
    EXPECT_TRUE(s.owns);
  }
  Snap empty;
  EXPECT_EQ(empty.data, nullptr);
  // The OR is zero only if all four fields are zero.
  EXPECT_EQ(empty.width | empty.height | empty.rowbytes | empty.comps, 0);
  EXPECT_FALSE(empty.owns);
}

TEST(Snap, ImpossibleBuffersThrowMemErrorX) {
  // In order: 40 billion bytes, a negative width, negative row bytes on an owning image, and a row
  // that passes INT_MAX once rounded up to a multiple of 4.
  struct Case {
    int w, h, rowbytes, comps;
  } const cases[] = {{100000, 100000, 0, 4}, {-1, 4, 0, 3}, {4, 4, -16, 3}, {INT_MAX, 1, 0, 1}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rowbytes " << c.rowbytes);
    EXPECT_THROW(Snap(c.w, c.h, c.rowbytes, c.comps), MemErrorX);
    Snap keep(2, 2, 0, 1);
    unsigned char* before = keep.data;
    EXPECT_THROW(keep.Init(c.w, c.h, c.rowbytes, c.comps), MemErrorX);
    EXPECT_EQ(keep.data, before);  // Init changes nothing when the new buffer cannot exist
  }
}

TEST(Snap, CopySemanticsOfOwnersViewsAndForce) {
  Snap owner(5, 3, 24, 3);  // wider rows than the default 16
  FillRandom(owner, 1);
  // Shares the buffer of owner, so owner must stay alive and unchanged in place while the cases
  // run.
  Snap view(owner.data, 5, 3, 24, 3);

  struct Case {
    char const* name;
    Snap const* source;
    bool force;
    bool expectDeep;
  } const cases[] = {{"owner", &owner, false, true},
                     {"view", &view, false, false},
                     {"view forced", &view, true, true},
                     {"owner forced", &owner, true, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Assignment has no force argument, so the forced cases go through the constructor in both
    // rounds.
    for (int form = 0; form < 2; ++form) {
      SCOPED_TRACE(form == 0 ? "constructor" : "assignment");
      Snap copy;
      if (form == 0 || c.force) {
        Snap made(*c.source, c.force);
        // Swap moves the buffer and its ownership out of the local image, which is destroyed at
        // the end of this block; copy keeps the state to be checked.
        copy.Swap(made);
      } else {
        Snap target(2, 2, 0, 1);
        target = *c.source;
        copy.Swap(target);
      }
      EXPECT_TRUE(SamePixels(copy, *c.source));
      EXPECT_EQ(copy.owns, c.expectDeep);
      if (c.expectDeep) {
        EXPECT_NE(copy.data, c.source->data);
        EXPECT_EQ(copy.rowbytes, 16);  // default row bytes, whatever the source had
        // Flipping all bits is sure to change the byte, so an equal value in the source would mean
        // that the buffer is shared.
        Px(copy, 0, 0)[0] ^= 0xFF;
        EXPECT_NE(Px(copy, 0, 0)[0], Px(*c.source, 0, 0)[0]);
      } else {
        EXPECT_EQ(copy.data, c.source->data);
        EXPECT_EQ(copy.rowbytes, 24);
      }
    }
  }
}

TEST(Snap, SelfAssignmentKeepsTheImage) {
  Snap s(4, 3, 0, 4);
  FillRandom(s, 2);
  Snap expected(s);
  Snap& alias = s;
  s = alias;
  EXPECT_TRUE(s.owns);
  EXPECT_TRUE(SamePixels(s, expected));
}

TEST(Snap, InitViewDeallocSwapAndSubSnap) {
  Snap s(6, 4, 0, 3);
  FillRandom(s, 3);
  // The rectangle is left, top, right, bottom with the last two exclusive, so 2, 1, 5, 4 is 3 by
  // 3. The view starts one row and two pixels of 3 bytes into the block.
  Snap sub = s.GetSubSnap(TRect<int>(2, 1, 5, 4));
  EXPECT_EQ(sub.data, s.data + 1 * s.rowbytes + 2 * 3);
  EXPECT_EQ(sub.width, 3);
  EXPECT_EQ(sub.height, 3);
  EXPECT_EQ(sub.rowbytes, s.rowbytes);
  EXPECT_FALSE(sub.owns);
  EXPECT_EQ(Px(sub, 0, 0), Px(s, 2, 1));

  Snap other;
  // The block moves to other without changing its address, so sub still points into it. Once other
  // is initialised again below, sub dangles and must not be read.
  other.Swap(s);
  EXPECT_TRUE(other.owns);
  EXPECT_EQ(s.data, nullptr);
  unsigned char raw[16] = {};
  other.Init(raw, 2, 2, 8, 4);  // frees the owned buffer, becomes a view
  EXPECT_FALSE(other.owns);
  EXPECT_EQ(other.data, raw);
  other.Dealloc();
  EXPECT_EQ(other.data, nullptr);
  EXPECT_EQ(other.width | other.height | other.rowbytes | other.comps, 0);
}

TEST(Snap, DupAndNewtmpKeepTheGeometry) {
  Snap s(5, 3, 20, 3);
  // 3 rows of 20 bytes make 60. The pattern is set before the random pixels, so the 5 padding
  // bytes of a row have a known value for the comparison with the duplicate.
  std::memset(s.data, 0xAB, 60);
  FillRandom(s, 4);
  std::unique_ptr<Snap> d(s.dup());
  EXPECT_EQ(d->rowbytes, 20);
  EXPECT_TRUE(d->owns);
  EXPECT_EQ(std::memcmp(d->data, s.data, 60), 0);  // one block, padding included
  std::unique_ptr<Snap> t(s.newtmp());
  EXPECT_EQ(t->width, 5);
  EXPECT_EQ(t->rowbytes, 20);
  EXPECT_EQ(t->comps, 3);

  Snap zeroRows(s.data, 5, 3, 0, 3);  // a view without row bytes gets the default
  std::unique_ptr<Snap> z(zeroRows.newtmp());
  EXPECT_EQ(z->rowbytes, 16);
}

TEST(Snap, AddMemUsageCountsOwnedBuffersOnly) {
  Snap s(5, 2, 0, 3);
  double used = 1, allocated = 2, blocks = 3;
  s.AddMemUsage(used, allocated, blocks);
  // 2 rows of 16 bytes are 32. The call adds to the totals passed in rather than setting them,
  // hence the starting values other than zero.
  EXPECT_EQ(used, 1 + 32);
  EXPECT_EQ(allocated, 2 + 32);
  EXPECT_EQ(blocks, 4);
  Snap view = s.GetSubSnap(TRect<int>(0, 0, 5, 2));
  view.AddMemUsage(used, allocated, blocks);
  EXPECT_EQ(blocks, 4);
}

// Every operation on a view reads and writes only its rectangle: the parent block is exactly
// sized, so a view in the bottom-right corner ends it (AddressSanitizer catches a read past the
// view), and every byte beside the view keeps its pattern.
TEST(Snap, SubViewsAreNeverTouchedOutsideTheirRectangle) {
  // Rectangles lie in a parent of 8 by 7 pixels. The first one reaches its right and bottom edges,
  // the second its left and top edges, and the third touches none.
  struct Place {
    char const* name;
    TRect<int> rect;
  } const places[] = {{"bottom-right corner", TRect<int>(3, 2, 8, 7)},
                      {"top-left corner", TRect<int>(0, 0, 5, 4)},
                      {"middle", TRect<int>(2, 2, 6, 5)}};
  // The lambdas capture nothing, so they convert to plain function pointers.
  struct Op {
    char const* name;
    void (*run)(Snap&);
  } const ops[] = {
      {"bzero", [](Snap& v) { v.bzero(); }},
      {"flipV", [](Snap& v) { v.flipV(); }},
      {"setcomp", [](Snap& v) { v.setcomp(v.comps - 1, 7); }},
      {"swapcomp", [](Snap& v) { v.swapcomp(0, v.comps - 1); }},
      {"toABGR", [](Snap& v) { v.toABGR(); }},
      {"dup", [](Snap& v) { std::unique_ptr<Snap>(v.dup()); }},
      {"to3 and to4",
       [](Snap& v) {
         // to3 returns the image itself when it already has 3 components, and a new one otherwise.
         // Only a new one may be deleted; to4 does the same for 4.
         Snap* a = v.to3();
         if (a != &v) delete a;
         Snap* b = v.to4();
         if (b != &v) delete b;
       }},
      {"forced copy", [](Snap& v) { Snap copy(v, true); }},
      {"write",
       [](Snap& v) {
         std::ostringstream os;
         WriteSnap(os, &v);
       }},
      {"copy into the view",
       [](Snap& v) {
         // Larger than any of the views, so the copy has to be clipped to the view.
         Snap src(20, 20, 0, 4);
         src.bzero();
         CopySnap(src, v, ColorMetricLuminance);
       }},
      {"flip and zero again",
       [](Snap& v) {
         v.flipV();
         v.bzero();
       }},
  };
  for (int comps = 1; comps <= 4; ++comps) {
    for (Place const& p : places) {
      for (Op const& op : ops) {
        SCOPED_TRACE(testing::Message() << comps << " comps, " << p.name << ", " << op.name);
        // A fresh block for each operation, so damage by one cannot be blamed on the next.
        GuardedView g(8, 7, comps, p.rect);
        op.run(g.view);
        EXPECT_TRUE(g.GuardsIntact());
      }
    }
  }
}

TEST(Snap, DupOfAViewCopiesItsRectangleWithZeroPadding) {
  GuardedView g(8, 7, 3, TRect<int>(3, 2, 8, 7));
  std::unique_ptr<Snap> d(g.view.dup());
  EXPECT_EQ(d->rowbytes, 24);  // the parent's row bytes
  EXPECT_TRUE(SamePixels(*d, g.view));
  for (int y = 0; y < d->height; ++y) {
    // 5 pixels of 3 bytes fill bytes 0 to 14. The rest of the 24-byte row belongs to the parent's
    // neighbouring pixels in the view, and must come out as zero in the duplicate instead of being
    // copied.
    for (int i = 15; i < 24; ++i) {
      EXPECT_EQ(test::Px(*d, 0, y)[i], 0) << "row " << y;
    }
  }
}

TEST(Snap, ComponentConversionsForEveryComponentCount) {
  for (int comps = 1; comps <= 4; ++comps) {
    SCOPED_TRACE(testing::Message() << comps << " comps");
    Snap s(3, 2, 0, comps);
    // Gives each pixel its own range of ten, from 1 at the first byte up to 54 at most, so a
    // mixed-up pixel or channel shows as a wrong value.
    FillWith(s, [](int x, int y, int k) { return 10 * (y * 3 + x) + k + 1; });
    auto colour = [&](int x, int y, int k) { return comps < 3 ? Px(s, x, y)[0] : Px(s, x, y)[k]; };
    // These own the results only when a conversion made a new image. When it returned s itself
    // they stay null, because s is a local and must not be deleted.
    std::unique_ptr<Snap> keep3, keep3r, keep4;
    Snap* t3 = s.to3();
    if (t3 != &s) keep3.reset(t3);
    Snap* t3r = s.to3_();
    if (t3r != &s) keep3r.reset(t3r);
    Snap* t4 = s.to4();
    if (t4 != &s) keep4.reset(t4);
    EXPECT_EQ(t3 == &s, comps == 3);
    EXPECT_EQ(t3r == &s, comps == 3);
    EXPECT_EQ(t4 == &s, comps == 4);
    EXPECT_EQ(t4->rowbytes, 12);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(Px(*t3, x, y)[k], colour(x, y, k));
          // to3_ gives the colours in reverse order, but with 3 components it returns s unchanged,
          // so there is no reversal to check.
          if (comps != 3) {
            EXPECT_EQ(Px(*t3r, x, y)[k], colour(x, y, 2 - k));
          }
          EXPECT_EQ(Px(*t4, x, y)[k], colour(x, y, k));
        }
        // Alpha is kept from 2 or 4 components; the others become opaque.
        int const alpha = comps == 2 || comps == 4 ? Px(s, x, y)[comps - 1] : 255;
        EXPECT_EQ(Px(*t4, x, y)[3], alpha);
      }
  }
}

TEST(Snap, InPlaceConversionsTakeTheNewImage) {
  Snap s(3, 2, 0, 4);
  FillRandom(s, 5);
  Snap original(s);
  // Called with an argument, the conversion replaces the contents of s instead of returning a new
  // image.
  s.to3(0);
  EXPECT_EQ(s.comps, 3);
  EXPECT_TRUE(s.owns);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(s, 2, 1)[k], Px(original, 2, 1)[k]);
  s.to4(0);
  EXPECT_EQ(s.comps, 4);
  EXPECT_EQ(s.rowbytes, 12);
  // The alpha was dropped on the way to 3 components, so going back to 4 gives opaque pixels, not
  // the original values.
  EXPECT_EQ(Px(s, 2, 1)[3], 255);
  unsigned char* same = s.data;
  s.to4(0);  // already 4 components: nothing changes
  EXPECT_EQ(s.data, same);
}

TEST(Snap, ComponentAndRowOperations) {
  Snap s(3, 3, 0, 3);
  // The hundreds show the channel, the tens the row and the units the column. The largest value is
  // 222, which fits a byte.
  FillWith(s, [](int x, int y, int k) { return 100 * k + 10 * y + x; });
  s.setcomp(1, 200);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(Px(s, x, y)[0], 10 * y + x);
      EXPECT_EQ(Px(s, x, y)[1], 200);
      EXPECT_EQ(Px(s, x, y)[2], 200 + 10 * y + x);
    }
  s.swap_RB();
  // 221 was channel 2 at row 2, column 1; the red and blue bytes have changed places.
  EXPECT_EQ(Px(s, 1, 2)[0], 221);
  EXPECT_EQ(Px(s, 1, 2)[2], 21);

  s.flipV();  // odd height: the middle row stays
  // After the swap, byte 2 holds the old channel 0, which is 10 times the row plus the column.
  // Reversed rows therefore read 20, 10, 0.
  EXPECT_EQ(Px(s, 0, 0)[2], 20);
  EXPECT_EQ(Px(s, 0, 1)[2], 10);
  EXPECT_EQ(Px(s, 0, 2)[2], 0);

  Snap rgba(2, 1, 0, 4);
  FillWith(rgba, [](int x, int, int k) { return 10 * x + k; });
  rgba.toABGR();
  EXPECT_EQ(std::vector<int>(Px(rgba, 1, 0), Px(rgba, 1, 0) + 4),
            (std::vector<int>{13, 12, 11, 10}));
  Snap rgb(2, 1, 0, 3);
  FillWith(rgb, [](int, int, int k) { return k; });
  rgb.toABGR();  // not 4 components: unchanged
  EXPECT_EQ(Px(rgb, 0, 0)[0], 0);
  EXPECT_EQ(Px(rgb, 0, 0)[2], 2);

  Snap z(3, 2, 0, 1);
  // 3 bytes a row round up to 4, so two rows are 8 bytes and the check below includes the padding.
  std::memset(z.data, 0x55, 8);
  z.bzero();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(z.data[i], 0);
}

TEST(Snap, PadSnapSizes) {
  // Sides grow to the next power of two, so 17 becomes 32 and 0 becomes 1. With square set, both
  // take the larger side: 5x3 becomes 8x8. An RGB image that already fits is returned itself.
  struct Case {
    int w, h;
    bool square;
    int expectW, expectH;
    bool same;
  } const cases[] = {{5, 3, false, 8, 4, false}, {5, 3, true, 8, 8, false},
                     {4, 4, false, 4, 4, true},  {1, 1, false, 1, 1, true},
                     {4, 2, true, 4, 4, false},  {4, 2, false, 4, 2, true},
                     {0, 0, false, 1, 1, false}, {1, 17, false, 1, 32, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.square ? " square" : ""));
    Snap s(c.w, c.h, 0, 3);
    FillRandom(s, 6);
    Snap* p = PadSnap(&s, c.square);
    // Left null when PadSnap returned s itself, which is a local and must not be deleted.
    std::unique_ptr<Snap> keep(p == &s ? nullptr : p);
    EXPECT_EQ(p == &s, c.same);
    EXPECT_EQ(p->width, c.expectW);
    EXPECT_EQ(p->height, c.expectH);
    EXPECT_EQ(p->comps, 3);
    if (p == &s) continue;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x)
        for (int k = 0; k < 3; ++k) {
          // The image stays in the top-left corner and the added area is black.
          int const expected = x < c.w && y < c.h ? Px(s, x, y)[k] : 0;
          ASSERT_EQ(Px(*p, x, y)[k], expected) << x << "," << y;
        }
  }
}

TEST(Snap, PadSnapConvertsOtherComponentCountsToRgb) {
  Snap rgba(3, 3, 0, 4);
  FillRandom(rgba, 7);
  // Width 3 has to grow to 4, so the result is sure to be a new image that the unique_ptr may own.
  std::unique_ptr<Snap> p(PadSnap(&rgba, false));
  EXPECT_EQ(p->width, 4);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(*p, 2, 2)[k], Px(rgba, 2, 2)[k]);
  Snap grey(3, 1, 0, 1);
  FillRandom(grey, 8);
  std::unique_ptr<Snap> g(PadSnap(&grey, false));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(*g, 1, 0)[k], Px(grey, 1, 0)[0]);
}

TEST(Snap, DownsampleBy2AveragesTwoByTwoBlocks) {
  Snap s(5, 5, 0, 2);
  FillRandom(s, 9);
  std::unique_ptr<Snap> d(DownsampleBy2(&s));
  // 5 halves to 2, so the last row and column of the source are in no block and do not affect the
  // result.
  EXPECT_EQ(d->width, 2);
  EXPECT_EQ(d->height, 2);
  EXPECT_EQ(d->comps, 2);
  EXPECT_EQ(d->rowbytes, 4);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k) {
        int sum = Px(s, 2 * i, 2 * j)[k] + Px(s, 2 * i + 1, 2 * j)[k] + Px(s, 2 * i, 2 * j + 1)[k] +
                  Px(s, 2 * i + 1, 2 * j + 1)[k];
        // The sum is an int, so four bytes of 255 cannot overflow, and the division cuts off the
        // fraction: a sum of 7 gives 1.
        EXPECT_EQ(Px(*d, i, j)[k], sum / 4);
      }
  Snap thin(1, 6, 0, 3);
  std::unique_ptr<Snap> t(DownsampleBy2(&thin));
  // A width of 1 has no complete pair, so the result is an image of width 0 and not an error.
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(t->height, 3);
}

// The stored form from its description: four little-endian 32-bit integers, then the rows with
// their padding.
TEST(SnapStoredForm, GoldenBytes) {
  Snap s(2, 2, 0, 3);
  // 2 rows of 8 bytes. FillWith then sets the 6 pixel bytes of a row and leaves the last two at
  // 0xEE, which must appear in the stored form.
  std::memset(s.data, 0xEE, 16);
  FillWith(s, [](int x, int y, int k) { return 1 + 6 * y + 3 * x + k; });
  // The explicit length is needed because the header contains zero bytes, at which a plain C
  // string would end.
  std::string const expected = std::string("\x02\0\0\0\x02\0\0\0\x03\0\0\0\x08\0\0\0", 16) +
                               "\x01\x02\x03\x04\x05\x06\xEE\xEE\x07\x08\x09\x0A\x0B\x0C\xEE\xEE";
  EXPECT_EQ(Stored(s), expected);

  // Multi-byte fields decode little-endian: width 257 (0x101), rowbytes 260.
  std::string golden = std::string("\x01\x01\0\0\x01\0\0\0\x01\0\0\0\x04\x01\0\0", 16);
  // Values wrap after 255, so the last byte, number 259, is 3.
  for (int i = 0; i < 260; ++i) golden += static_cast<char>(i);
  std::unique_ptr<Snap> r = Read(golden);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 257);
  EXPECT_EQ(r->height, 1);
  EXPECT_EQ(r->comps, 1);
  EXPECT_EQ(r->rowbytes, 260);
  EXPECT_TRUE(r->owns);
  EXPECT_EQ(r->data[0], 0);
  EXPECT_EQ(r->data[259], 259 & 0xFF);
  EXPECT_EQ(Stored(*r), golden);
}

TEST(SnapStoredForm, RoundTripForEveryComponentCountAndEmptySides) {
  // An empty side does not always mean an empty body: width 0 with 8 row bytes and height 2 still
  // stores 16 bytes after the header.
  struct Case {
    int w, h, rowbytes, comps;
  } const cases[] = {{5, 3, 0, 1}, {5, 3, 0, 2}, {5, 3, 0, 3}, {5, 3, 24, 4},
                     {0, 3, 0, 3}, {4, 0, 0, 3}, {0, 0, 0, 1}, {0, 2, 8, 4}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.comps);
    Snap s(c.w, c.h, c.rowbytes, c.comps);
    // An image with no bytes may have no buffer, and memset must not be given a null pointer.
    if (s.data != nullptr) std::memset(s.data, 0x5A, size_t(s.rowbytes) * c.h);
    FillRandom(s, 10);
    std::string bytes = Stored(s);
    EXPECT_EQ(bytes.size(), 16u + size_t(s.rowbytes) * c.h);
    std::unique_ptr<Snap> r = Read(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rowbytes, s.rowbytes);
    EXPECT_TRUE(SamePixels(*r, s));
    // Storing the image again compares the padding too, which SamePixels is not relied on to do.
    EXPECT_EQ(Stored(*r), bytes);
  }
}

TEST(SnapStoredForm, BadHeadersGiveNullAndOneLogEntry) {
  // The last header is believable: 60000 x 30000 is 1.8 billion, under INT_MAX, and 60000 is just
  // 2 x 30000. Only the missing rows give it away. The case of 14 row bytes is one short of 5 x 3.
  struct Case {
    char const* name;
    std::string bytes;
  } const cases[] = {
      {"width 100001", Header(100001, 1, 1, 100004)},
      {"negative height", Header(1, -1, 1, 4)},
      {"height 100001", Header(1, 100001, 1, 4)},
      {"comps 0", Header(2, 2, 0, 4)},
      {"comps 5", Header(2, 2, 5, 12)},
      {"rowbytes below comps x width", Header(5, 1, 3, 14)},
      {"negative rowbytes", Header(1, 1, 1, -4)},
      {"rowbytes x height beyond the buffer limit", Header(100000, 100000, 4, 400000)},
      {"huge rowbytes", Header(1, 2, 1, INT_MAX)},
      {"short header", Header(1, 1, 1, 4).substr(0, 15)},
      {"empty stream", std::string()},
      {"lying header in a short stream", Header(30000, 30000, 2, 60000) + "abc"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so the count below is for a single case.
    test::ScopedLogCapture log;
    EXPECT_EQ(Read(c.bytes), nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0], "bad snap data\r\n");
  }
  // The limits themselves are accepted.
  EXPECT_NE(Read(Header(0, 0, 1, 0)), nullptr);
  // Both width and row bytes are at their maximum. A height of 0 means that no row data has to
  // follow the header.
  EXPECT_NE(Read(Header(100000, 0, 4, 400000)), nullptr);
  EXPECT_NE(Read(Header(0, 100000, 4, 0)), nullptr);
}

TEST(SnapStoredForm, EveryTruncationIsRefused) {
  Snap s(3, 2, 0, 4);
  FillRandom(s, 11);
  std::string const bytes = Stored(s);
  test::ScopedLogCapture log;
  // The full form is 16 + 2 x 12 = 40 bytes, so the cuts run from 0 to 39 and fall both inside the
  // header and inside the rows. Each must add one log entry.
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "cut at " << n);
    EXPECT_EQ(Read(bytes.substr(0, n)), nullptr);
  }
  EXPECT_EQ(log.Entries().size(), bytes.size());
  EXPECT_NE(Read(bytes), nullptr);
}

TEST(SnapStoredForm, AStreamThatFailedBeforeIsRefused) {
  Snap s(1, 1, 0, 1);
  std::istringstream is(Stored(s));
  // The bytes are complete and valid; only the state of the stream makes the read fail.
  is.setstate(std::ios::failbit);
  EXPECT_EQ(ReadSnap(is), nullptr);
}

TEST(SnapStoredForm, ReadReplacesOrThrows) {
  Snap src(3, 2, 0, 3);
  FillRandom(src, 12);
  Snap target(1, 1, 0, 1);
  std::istringstream good(Stored(src));
  target.Read(good);
  EXPECT_TRUE(SamePixels(target, src));
  EXPECT_TRUE(target.owns);

  unsigned char* before = target.data;
  test::ScopedLogCapture log;
  // 9 components are out of range. ReadSnap would return null for this, while the member Read
  // throws.
  std::istringstream bad(Header(2, 2, 9, 20));
  try {
    target.Read(bad);
    FAIL() << "no error";
  } catch (ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "bad snap data");
  }
  // The same pointer and the same pixels: a failed read must leave the old image in place.
  EXPECT_EQ(target.data, before);
  EXPECT_TRUE(SamePixels(target, src));
  EXPECT_EQ(log.Entries().size(), 1u);  // the error's own entry only
}

TEST(SnapStoredForm, AViewIsWrittenWithoutItsNeighbours) {
  GuardedView g(6, 4, 3, TRect<int>(1, 1, 6, 4));
  std::string bytes = Stored(g.view);
  // The view is 5 by 3, but the row bytes are those of the 6-pixel parent, 6 x 3 = 18.
  EXPECT_EQ(bytes.substr(0, 16), Header(5, 3, 3, 18));
  std::unique_ptr<Snap> r = Read(bytes);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(SamePixels(*r, g.view));
  // Bytes 15 to 17 of a stored row lie past the 5 pixels; in the parent they belong to a neighbour
  // of the view or to the next row.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Px(*r, 0, y)[15], 0);  // padding written as zeros
  EXPECT_TRUE(g.GuardsIntact());

  unsigned char raw[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Starts at the second group of 6 bytes and steps back, so the rows begin with 7 and then 1. A
  // negative step cannot be stored, and 6 rounds up to 8.
  Snap upside(raw + 6, 2, 2, -6, 3);  // rows walk downwards: written with default row bytes
  std::unique_ptr<Snap> u = Read(Stored(upside));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->rowbytes, 8);
  EXPECT_EQ(Px(*u, 0, 0)[0], 7);
  EXPECT_EQ(Px(*u, 0, 1)[0], 1);
}

TEST(SnapTextForm, SizeCompsAndExtra) {
  Snap s(5, 2, 0, 3);
  cstring text;
  text << s;
  // 5 pixels of 3 bytes use 15 of the 16 row bytes, leaving 1 extra. The 4-pixel image below fills
  // its 12 exactly, leaving 0.
  EXPECT_STREQ(text.GetChars(), "snap: size: 5 x 2; comps: 3; extra: 1");
  std::ostringstream os;
  os << Snap(4, 1, 0, 3);
  EXPECT_EQ(os.str(), "snap: size: 4 x 1; comps: 3; extra: 0");
}

}  // namespace
}  // namespace orv
