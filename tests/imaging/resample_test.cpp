/*
 * Tests the area-averaging Resample, the Scanline walker, the RGBAAccum sums and
 * ResampleNearestNeighbor. Resample is held against lines worked out by hand, against a reference
 * filter that must agree byte for byte, and against an average computed in doubles that allows one
 * level of difference. The reference reads a column as IPixels, applies a weight list, stores the
 * rounded result in a temporary image and then treats the rows of that image the same way. Since
 * bytes are rounded between the passes, doing columns before rows is part of the expected result.
 * Random sizes and images come from fixed seeds, so a failure can be repeated.
 */
#include <orv/imaging/resample.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::FillRandom;
using test::Px;

// Builds a one-component image from values listed row by row; values must hold at least w * h
// entries, as the index is not checked.
Snap Grey(int w, int h, std::vector<int> const& values) {
  Snap s(w, h, 0, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      Px(s, x, y)[0] = static_cast<unsigned char>(values[size_t(y * w + x)]);
  return s;
}

// Lists the pixels in the same row order that Grey takes, so input and expected tables read alike.
std::vector<int> GreyValues(Snap const& s) {
  std::vector<int> v;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) v.push_back(Px(s, x, y)[0]);
  return v;
}

// The filter as it is described: weights per output sample, the columns walked one by one into
// a temporary image, then the rows; pixels as IPixel.
struct RefWeight {
  // Source position of the weight. -1 ends the list of one output sample, and that entry's weight
  // is the factor which normalises the sum.
  int index;
  // Length of the source pixel that is covered, or -1.0f for a sample that copies its only source
  // pixel; such an entry has no terminator after it.
  float weight;
};

// Lists the weights of all D output samples one after another. For S = 3, D = 2 the ratio is 1.5:
// sample 0 covers 0 to 1.5 and gives {0, 1}, {1, 0.5}, {-1, 1/1.5}; sample 1 covers 1.5 to 3 and
// gives {1, 0.5}, {2, 1}, {-1, 1/1.5}.
std::vector<RefWeight> RefWeights(int S, int D) {
  std::vector<RefWeight> w;
  float const ratio = static_cast<float>(S) / static_cast<float>(D);
  float const half = ratio * 0.5f;
  for (int i = 0; i < D; ++i) {
    // The product is formed in double and narrowed once. The comparison with Resample is exact, so
    // a change of precision here could shift an edge and alter a weight.
    float const c = static_cast<float>((i + 0.5) * ratio);
    // Both ends are held inside 0 to S, so rounding in the float arithmetic cannot produce an
    // index outside the source.
    float const lo = std::max(c - half, 0.0f);
    float const hi = std::min(c + half, static_cast<float>(S));
    int const first = static_cast<int>(std::ceil(lo));
    int const last = static_cast<int>(hi);
    size_t const start = w.size();
    double sum = 0;
    // When the interval lies strictly inside one pixel, first exceeds last and the pixel enters
    // twice. For 1 to 5, sample 2 covers 0.4 to 0.6: first is 1, last is 0, and both partial
    // entries are {0, 0.6}. The factor 1 / 1.2 then gives the pixel back.
    if (first > 0 && first - lo != 0) w.push_back({first - 1, first - lo});
    for (int j = first; j < last; ++j) w.push_back({j, 1.0f});
    if (last < S && hi - last != 0) w.push_back({last, hi - last});
    for (size_t k = start; k < w.size(); ++k) sum += w[k].weight;
    // A single entry would be normalised to weight 1 anyway, so it is marked as a plain copy and
    // needs no terminator.
    if (w.size() - start == 1) {
      w[start].weight = -1.0f;
    } else {
      // DBL_MIN is far too small to change an ordinary sum; it only keeps the divisor from being
      // zero.
      w.push_back({-1, static_cast<float>(1.0 / (sum + DBL_MIN))});
    }
  }
  return w;
}

// Narrows to float before rounding, which decides near ties: 10.5000000001 becomes 10.5f and goes
// to 10, while the double would go to 11. In the default rounding mode nearbyint takes ties to
// even. The limits matter because a normalising factor rounded up can push a white sum slightly
// above 255.
int RefRound(double sum, float t) {
  float const p = static_cast<float>(sum * t);
  int const v = static_cast<int>(std::nearbyint(p));
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Runs one line of pixels through a weight list made by RefWeights for the same source length and
// the same D.
std::vector<IPixel> RefApply(std::vector<IPixel> const& src, std::vector<RefWeight> const& w,
                             int D) {
  // With equal lengths each sample covers exactly one pixel, so the line is returned as it is.
  if (static_cast<int>(src.size()) == D) return src;
  std::vector<IPixel> out;
  // k runs through the flat list across all samples and is not reset, so every sample must consume
  // exactly its own entries.
  size_t k = 0;
  for (int i = 0; i < D; ++i) {
    if (w[k].weight == -1.0f) {
      out.push_back(src[size_t(w[k].index)]);
      ++k;
      continue;
    }
    double r = 0, g = 0, b = 0, a = 0;
    for (; w[k].index != -1; ++k) {
      IPixel const& p = src[size_t(w[k].index)];
      r += double(w[k].weight) * p.r;
      g += double(w[k].weight) * p.g;
      b += double(w[k].weight) * p.b;
      a += double(w[k].weight) * p.a;
    }
    // The loop stopped on the -1 entry; this reads its factor and steps past it to the next
    // sample.
    float const t = w[k++].weight;
    out.push_back(IPixel{RefRound(r, t), RefRound(g, t), RefRound(b, t), RefRound(a, t)});
  }
  return out;
}

// Grey is spread over r, g and b, and an image without alpha reads as opaque.
IPixel RefGet(Snap const& s, int x, int y) {
  unsigned char const* p = Px(s, x, y);
  switch (s.comps) {
    case 1:
      return IPixel{p[0], p[0], p[0], 255};
    case 2:
      return IPixel{p[0], p[0], p[0], p[1]};
    case 3:
      return IPixel{p[0], p[1], p[2], 255};
    default:
      return IPixel{p[0], p[1], p[2], p[3]};
  }
}

// Grey is taken from r alone, and alpha is dropped where the image has no place for it. A colour
// image filtered into one component therefore keeps its red channel.
void RefPut(Snap& s, int x, int y, IPixel const& v) {
  unsigned char* p = Px(s, x, y);
  int const c[4] = {v.r, v.g, v.b, v.a};
  if (s.comps == 1) p[0] = static_cast<unsigned char>(v.r);
  if (s.comps == 2) p[0] = static_cast<unsigned char>(v.r), p[1] = static_cast<unsigned char>(v.a);
  if (s.comps >= 3)
    for (int k = 0; k < s.comps; ++k) p[k] = static_cast<unsigned char>(c[k]);
}

void RefResample(Snap const& src, Snap& dst) {
  // The temporary image has the source's width and components but the target's height. Conversion
  // to dst's components thus happens only in the last RefPut, after the row pass.
  Snap tmp(src.width, dst.height, 0, src.comps);
  std::vector<RefWeight> const vw = RefWeights(src.height, dst.height);
  for (int x = 0; x < src.width; ++x) {
    std::vector<IPixel> column;
    for (int y = 0; y < src.height; ++y) column.push_back(RefGet(src, x, y));
    std::vector<IPixel> out = RefApply(column, vw, dst.height);
    for (int y = 0; y < dst.height; ++y) RefPut(tmp, x, y, out[size_t(y)]);
  }
  std::vector<RefWeight> const hw = RefWeights(src.width, dst.width);
  for (int y = 0; y < dst.height; ++y) {
    std::vector<IPixel> row;
    for (int x = 0; x < src.width; ++x) row.push_back(RefGet(tmp, x, y));
    std::vector<IPixel> out = RefApply(row, hw, dst.width);
    for (int x = 0; x < dst.width; ++x) RefPut(dst, x, y, out[size_t(x)]);
  }
}

TEST(Resample, HalvingRoundsTiesToEvenInBothPasses) {
  Snap src = Grey(4, 4,
                  {1, 2, 3, 4,  //
                   2, 4, 6, 8,  //
                   0, 0, 10, 10, 1, 1, 11, 12});
  // Columns: (1+2)/2 = 1.5 -> 2, 3, 4.5 -> 4, 6; then 0.5 -> 0, 0, 10.5 -> 10, 11.
  // Rows: (2+3)/2 = 2.5 -> 2, (4+6)/2 = 5; (0+0)/2 = 0, (10+11)/2 = 10.5 -> 10.
  Snap dst(2, 2, 0, 1);
  ASSERT_TRUE(Resample(src, dst));
  EXPECT_EQ(GreyValues(dst), (std::vector<int>{2, 5, 0, 10}));
}

TEST(Resample, HandComputedLines) {
  struct Case {
    char const* name;
    std::vector<int> src;
    int dw;
    std::vector<int> expected;
  } const cases[] = {
      // 3 to 2: weights {1, 0.5} and {0.5, 1}, each normalised by 1 / 1.5 (0.6666667f).
      {"3 to 2", {10, 20, 31}, 2, {13, 27}},                  // 20 x 2/3 = 13.3, 41 x 2/3 = 27.3
      {"3 to 2 at the top", {255, 255, 255}, 2, {255, 255}},  // 255.0000076 is limited to 255
      {"3 to 2 symmetric", {9, 0, 9}, 2, {6, 6}},
      // 2 to 4: every output lies inside one source pixel and copies it.
      {"doubling", {10, 200}, 4, {10, 10, 200, 200}},
      {"1 to 5", {77}, 5, {77, 77, 77, 77, 77}},
      // 5 to 2: 2.5 source pixels each, the middle one split in halves.
      {"5 to 2", {10, 20, 30, 40, 50}, 2, {18, 42}},  // (10+20+15)/2.5, (15+40+50)/2.5
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Source and target are both one row high, so the column pass leaves the line unchanged and
    // the expected values show the row pass alone.
    Snap src = Grey(static_cast<int>(c.src.size()), 1, c.src);
    Snap dst(c.dw, 1, 0, 1);
    ASSERT_TRUE(Resample(src, dst));
    EXPECT_EQ(GreyValues(dst), c.expected);
  }
}

TEST(Resample, OnePixelBecomesAUniformImage) {
  Snap src(1, 1, 0, 4);
  src.data[0] = 1, src.data[1] = 2, src.data[2] = 3, src.data[3] = 4;
  Snap dst(5, 3, 0, 4);
  ASSERT_TRUE(Resample(src, dst));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(Px(dst, x, y)[k], k + 1);
}

// With equal widths only the column pass averages: (10 + 12) / 2 = 11 and (50 + 52) / 2 = 51.
TEST(Resample, SameWidthCopiesTheColumnPassRows) {
  Snap src = Grey(3, 4, {10, 20, 30, 12, 22, 32, 50, 60, 70, 52, 62, 72});
  Snap dst(3, 2, 0, 1);
  ASSERT_TRUE(Resample(src, dst));
  EXPECT_EQ(GreyValues(dst), (std::vector<int>{11, 21, 31, 51, 61, 71}));
}

// The grey depends on the route. At equal size the colour is converted by its maximum, 200, while
// a real resample to 1x1 keeps red, 10, as RefPut does.
TEST(Resample, EqualSizeConvertsWithCopySnapAndARealResampleKeepsRed) {
  Snap rgb(2, 1, 0, 3);
  test::FillWith(rgb, [](int, int, int k) { return k == 0 ? 10 : k == 1 ? 200 : 30; });
  Snap grey(2, 1, 0, 1);
  ASSERT_TRUE(Resample(rgb, grey));
  EXPECT_EQ(Px(grey, 0, 0)[0], 200);  // the maximum of R, G and B
  Snap one(1, 1, 0, 1);
  ASSERT_TRUE(Resample(rgb, one));
  EXPECT_EQ(Px(one, 0, 0)[0], 10);  // the red channel
}

TEST(Resample, EmptySidesReturnFalseAndLeaveDstAlone) {
  Snap src(4, 4, 0, 3);
  FillRandom(src, 1);
  Snap dst(2, 2, 0, 3);
  FillRandom(dst, 2);
  Snap before(dst);
  Snap empty(0, 4, 0, 3);
  EXPECT_FALSE(Resample(empty, dst));
  EXPECT_TRUE(test::SamePixels(dst, before));
  Snap flat(3, 0, 0, 3);
  // flat stands first as the target and then as the source, so a zero height is refused on either
  // side.
  EXPECT_FALSE(Resample(src, flat));
  EXPECT_FALSE(Resample(flat, dst));
}

// Row-at-a-time column pass, component conversions and every fast path against the filter as
// described, bit for bit.
TEST(Resample, MatchesTheDescribedFilterExactly) {
  std::mt19937 rng(42);
  for (int round = 0; round < 120; ++round) {
    int const sw = 1 + int(rng() % 23), sh = 1 + int(rng() % 23);
    int const dw = 1 + int(rng() % 23), dh = 1 + int(rng() % 23);
    // The first 60 rounds keep the component count, the others draw dc separately. That extra draw
    // advances rng, so moving the limit changes the sizes of later rounds too.
    int const sc = 1 + int(rng() % 4), dc = round < 60 ? sc : 1 + int(rng() % 4);
    SCOPED_TRACE(testing::Message()
                 << sw << "x" << sh << "x" << sc << " -> " << dw << "x" << dh << "x" << dc);
    Snap src(sw, sh, 0, sc);
    FillRandom(src, unsigned(round));
    Snap dst(dw, dh, 0, dc), expected(dw, dh, 0, dc);
    ASSERT_TRUE(Resample(src, dst));
    // RefResample cannot stand in for equal sizes: it would keep red for a grey target where
    // Resample takes the maximum.
    if (sw == dw && sh == dh) {
      src.CopyTo(expected);
    } else {
      RefResample(src, expected);
    }
    EXPECT_TRUE(test::SamePixels(dst, expected));
  }
}

// Each output stays within one of the true area average (computed in doubles from the
// definition, independently of the weight lists): half a level from rounding the temporary
// image, half from rounding the output, plus the float error of the coverage lengths.
TEST(Resample, StaysWithinOneOfTheTrueAreaAverage) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    int const sw = 2 + int(rng() % 30), sh = 2 + int(rng() % 30);
    int const dw = 1 + int(rng() % 30), dh = 1 + int(rng() % 30);
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
    Snap src(sw, sh, 0, 1);
    FillRandom(src, unsigned(round));
    Snap dst(dw, dh, 0, 1);
    ASSERT_TRUE(Resample(src, dst));
    // Separable averages: columns first, rounded as the filter rounds its temporary image.
    auto cover = [](int i, int S, int D, int j) {
      double const lo = std::max(0.0, (i + 0.5) * S / D - 0.5 * S / D);
      double const hi = std::min(double(S), (i + 0.5) * S / D + 0.5 * S / D);
      return std::max(0.0, std::min(hi, j + 1.0) - std::max(lo, double(j)));
    };
    std::vector<double> tmp(size_t(sw) * dh);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < sw; ++x) {
        double s = 0, wsum = 0;
        for (int j = 0; j < sh; ++j) {
          double const w = cover(y, sh, dh, j);
          s += w * Px(src, x, j)[0];
          wsum += w;
        }
        // The column average stays a double here; the tolerance in the final check makes up for
        // the bytes that the filter rounds.
        tmp[size_t(y) * sw + x] = s / wsum;
      }
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        double s = 0, wsum = 0;
        for (int i = 0; i < sw; ++i) {
          double const w = cover(x, sw, dw, i);
          s += w * tmp[size_t(y) * sw + i];
          wsum += w;
        }
        ASSERT_NEAR(Px(dst, x, y)[0], s / wsum, 1.0 + 1e-6) << x << "," << y;
      }
  }
}

TEST(Scanline, WalksRowsColumnsAndBackwards) {
  Snap img(3, 2, 0, 3);
  test::FillWith(img, [](int x, int y, int k) { return 100 * k + 10 * y + x; });
  struct Case {
    int mode;
    // Pixel values are 100 * k + 10 * y + x, so the red of a row's first pixel is 10 * y and that
    // of a column's first pixel is x.
    std::vector<int> firstOfEachLine;  // r of pixel 0 of every line, in walking order
    int length;
  } const cases[] = {
      {ScanRead | ScanRows, {0, 10}, 3},
      {ScanRead, {0, 10}, 3},  // rows by default
      {ScanRead | ScanColumns, {0, 1, 2}, 2},
      {ScanRead | ScanRows | ScanLastFirst, {10, 0}, 3},
      {ScanRead | ScanColumns | ScanLastFirst, {2, 1, 0}, 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    Scanline s(&img, c.mode);
    std::vector<int> seen;
    for (; !s.AtEnd(); s++) {
      EXPECT_EQ(s.pixels.count, c.length);
      seen.push_back(s.pixels[0].r);
      // The image has three components, so alpha is filled in as 255.
      EXPECT_EQ(s.pixels[0].a, 255);
    }
    EXPECT_EQ(seen, c.firstOfEachLine);
  }
  Scanline col(&img, ScanRead | ScanColumns);
  col++;  // column 1: pixels of rows 0 and 1
  // Pixel 1 of a column is its row 1, so red is 10 * 1 + 1 = 11 and the next components are 100
  // and 200 higher.
  EXPECT_EQ(col.pixels[1].r, 11);
  EXPECT_EQ(col.pixels[1].g, 111);
  EXPECT_EQ(col.pixels[1].b, 211);
}

TEST(Scanline, ReadsAndWritesEveryComponentCount) {
  for (int comps = 1; comps <= 4; ++comps) {
    SCOPED_TRACE(testing::Message() << comps << " comps");
    Snap img(2, 2, 0, comps);
    test::FillWith(img, [](int x, int y, int k) { return 1 + 10 * k + 4 * y + x; });
    Scanline s(&img, ScanRead);
    IPixel const p = s.pixels[1];
    unsigned char const* b = Px(img, 1, 0);
    int const grey = b[0];
    EXPECT_EQ(p.r, b[0]);
    EXPECT_EQ(p.g, comps >= 3 ? b[1] : grey);
    EXPECT_EQ(p.b, comps >= 3 ? b[2] : grey);
    // Even component counts carry alpha, in their last byte: index 1 of 2 or index 3 of 4.
    EXPECT_EQ(p.a, comps % 2 == 0 ? b[comps - 1] : 255);
  }
  Snap img(2, 1, 0, 2);
  {
    Scanline w(&img, ScanWrite);
    // A 2-component image stores r and a, so 5 and 8 are kept while 6 and 7 are dropped. The block
    // ends the walker's life before the image is checked.
    w.pixels[0] = IPixel{5, 6, 7, 8};
    w.pixels[1] = IPixel{9, 10, 11, 12};
  }  // written back when the walker ends on a current line
  EXPECT_EQ(Px(img, 0, 0)[0], 5);
  EXPECT_EQ(Px(img, 0, 0)[1], 8);
  EXPECT_EQ(Px(img, 1, 0)[1], 12);
}

TEST(Scanline, WriteBackOnStepAndResetAndNeverPastTheLine) {
  Snap img(2, 3, 0, 1);
  img.bzero();
  Scanline s(&img, ScanRead | ScanWrite);
  // This changes only the walker's line buffer; the image follows when the walker moves on.
  s.pixels[0].r = 7;
  s++;  // row 0 written, row 1 read
  EXPECT_EQ(Px(img, 0, 0)[0], 7);
  s.pixels[1].r = 8;
  // The new mode has no ScanWrite, so the pending row must go out under the old mode. Afterwards
  // the line is column 0, three pixels long, whose row 1 is still 0 because the 8 went to x = 1.
  s.Reset(ScanRead | ScanColumns);  // row 1 written before the walk starts again
  EXPECT_EQ(Px(img, 1, 1)[0], 8);
  EXPECT_EQ(s.pixels.count, 3);
  EXPECT_EQ(s.pixels[1].r, 0);

  // A longer line set by SetScanline writes only the line's own pixels.
  std::vector<IPixel> longer(10, IPixel{9, 9, 9, 9});
  Scanline w(&img, ScanWrite);
  w.SetScanline(aryptr<IPixel>(longer.data(), 10));
  EXPECT_EQ(w.pixels.count, 10);
  // Ten pixels are held for a line of two; writing them all would run on towards the following
  // rows, which the check of row 1 would show.
  w.Put();
  EXPECT_EQ(Px(img, 0, 0)[0], 9);
  EXPECT_EQ(Px(img, 1, 0)[0], 9);
  EXPECT_EQ(Px(img, 0, 1)[0], 0);
  // Borrowed pixels are replaced by an own copy.
  IPixel borrowed[2] = {{1, 1, 1, 1}, {2, 2, 2, 2}};
  Scanline b;
  // The false argument marks the two pixels as borrowed. Storing three pixels must neither run
  // past that array nor overwrite it.
  b.pixels = TAry<IPixel>(borrowed, 2, false);
  b.SetScanline(aryptr<IPixel>(longer.data(), 3));
  EXPECT_NE(b.pixels.data, borrowed);
  EXPECT_EQ(b.pixels.count, 3);
  EXPECT_EQ(borrowed[0].r, 1);
}

TEST(Scanline, AnEmptyImageHasNoLines) {
  Snap empty(0, 3, 0, 3);  // no pixels, no buffer
  Scanline rows(&empty, ScanRead | ScanWrite);
  EXPECT_TRUE(rows.AtEnd());
  EXPECT_EQ(rows.pixels.count, 0);
  Scanline cols(&empty, ScanRead | ScanColumns);
  EXPECT_TRUE(cols.AtEnd());
  Scanline none;
  EXPECT_TRUE(none.AtEnd());
  // Stepping a walker that has no image must leave it at its end.
  none++;
  EXPECT_TRUE(none.AtEnd());
}

TEST(RGBAAccum, AddsAndScales) {
  // The flag decides whether alpha is summed. Without it the sum stays 0 and Mul gives 255.
  RGBAAccum acc(true);
  acc.Add(IPixel{10, 20, 30, 40}, 0.5f);
  // Limits apply to the scaled sum, not to the single pixel: blue is (30 + 500) * 0.5 = 265, which
  // Mul brings down to 255.
  acc.Add(IPixel{11, 20, 500, 41}, 0.5f);
  IPixel out{};
  acc.Mul(1.0f, out);
  EXPECT_EQ(out.r, 10);  // 10.5 ties to even
  EXPECT_EQ(out.g, 20);
  EXPECT_EQ(out.b, 255);  // limited
  EXPECT_EQ(out.a, 40);   // 40.5 ties to even
  RGBAAccum opaque(false);
  opaque.Add(IPixel{1, 2, 3, 99}, 2.0f);
  EXPECT_EQ(opaque.a, 0.0f);  // alpha not summed
  // The negative factor gives 2 * -1 = -2 for red, which is limited to 0.
  opaque.Mul(-1.0f, out);
  EXPECT_EQ(out.r, 0);
  EXPECT_EQ(out.a, 255);
  opaque.Reset();
  EXPECT_EQ(opaque.r + opaque.g + opaque.b + opaque.a, 0.0f);
}

// The nearest-neighbour rule of the platform's scaler, in Snap rows (row 0 is the bottom of the
// picture, the scaler counts rows from the top).
int NearestRow(int dstRow, int srcH, int dstH) {
  // Flipping matters on exact ties. For 4 rows to 3, the middle output row gives 3 * 4 / 6 = 2
  // from the top, which is Snap row 1; counting from the bottom would pick row 2.
  int const fromTop = dstH - 1 - dstRow;
  int const srcFromTop = int((2LL * fromTop + 1) * srcH / (2LL * dstH));
  return srcH - 1 - srcFromTop;
}
// Takes the source pixel under the centre of output pixel x, (x + 0.5) * srcW / dstW, doubled to
// stay in integers. For 3 to 6, x = 5 gives 11 * 3 / 12 = 2.
int NearestColumn(int x, int srcW, int dstW) { return int((2LL * x + 1) * srcW / (2LL * dstW)); }

TEST(ResampleNearestNeighbor, EveryComponentCountTakesTheNearestPixel) {
  struct Size {
    int sw, sh, dw, dh;
  } const sizes[] = {{3, 2, 6, 4}, {7, 5, 3, 2}, {4, 4, 9, 3}, {1, 1, 4, 4}};
  for (int comps = 1; comps <= 4; ++comps)
    for (Size const& z : sizes) {
      SCOPED_TRACE(testing::Message()
                   << comps << " comps, " << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh);
      Snap src(z.sw, z.sh, 0, comps);
      FillRandom(src, unsigned(comps * 7 + z.sw));
      Snap dst(z.dw, z.dh, 0, comps);
      dst.bzero();
      ResampleNearestNeighbor(src, dst);
      for (int y = 0; y < z.dh; ++y)
        for (int x = 0; x < z.dw; ++x)
          for (int k = 0; k < comps; ++k)
            ASSERT_EQ(Px(dst, x, y)[k],
                      Px(src, NearestColumn(x, z.sw, z.dw), NearestRow(y, z.sh, z.dh))[k])
                << x << "," << y;
    }
}

TEST(ResampleNearestNeighbor, WideRowsMismatchedCompsAndEqualSizes) {
  Snap wide(3, 2, 20, 3);  // rows wider than the bitmap stride go through a copy
  FillRandom(wide, 3);
  Snap dst(6, 4, 0, 3);
  ResampleNearestNeighbor(wide, dst);
  // Opposite corners must map to each other: column 5 of 6 takes column 2 of 3, and row 3 of 4
  // takes row 1 of 2.
  EXPECT_EQ(Px(dst, 5, 3)[2], Px(wide, 2, 1)[2]);
  EXPECT_EQ(Px(dst, 0, 0)[0], Px(wide, 0, 0)[0]);

  Snap grey(6, 4, 0, 1);
  grey.bzero();
  ResampleNearestNeighbor(wide, grey);  // component counts differ: nothing happens
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Px(grey, 5, y)[0], 0);

  Snap same(3, 2, 0, 3);
  // Equal sizes must reproduce the pixels even though the rows of wide are 20 bytes apart.
  ResampleNearestNeighbor(wide, same);
  EXPECT_TRUE(test::SamePixels(same, wide));

  Snap none(0, 4, 0, 3);
  ResampleNearestNeighbor(wide, none);  // nothing to fill
}

}  // namespace
}  // namespace orv
