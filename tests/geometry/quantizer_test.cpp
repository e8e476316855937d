#include <orv/geometry/quantizer.h>

#include <orv/core/bitstream.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using orv::FPoint;
using orv::FVector;
using orv::IPoint;
using orv::IVector;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The first `bits` bits of the stream's buffer, as bytes (the unused high bits of the last byte
// cleared).
std::vector<unsigned char> Written(orv::BitStream const& s, int bits) {
  std::vector<unsigned char> v(s.bits.data, s.bits.data + (bits + 7) / 8);
  if (bits % 8) v.back() &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
  return v;
}

// The TxtCoordQuantizer header of min (-1, 0.25), max (2, 0.75), bits (31, 0), written after the
// three bits 101: four IEEE floats and two 5-bit counts, least significant bit first.
const std::vector<unsigned char> kTxtHeaderAt3 = {0x05, 0x00, 0x00, 0xFC, 0x05, 0x00,
                                                  0x00, 0xF4, 0x01, 0x00, 0x00, 0x00,
                                                  0x02, 0x00, 0x00, 0xFA, 0xF9, 0x00};
// The same header at bit 0.
const std::vector<unsigned char> kTxtHeaderAt0 = {0x00, 0x00, 0x80, 0xBF, 0x00, 0x00,
                                                  0x80, 0x3E, 0x00, 0x00, 0x00, 0x40,
                                                  0x00, 0x00, 0x40, 0x3F, 0x1F, 0x00};
// The CoordQuantizer header of min (0, -1, 2.5), max (1, 2, 4), bits (10, 11, 12) after 101.
const std::vector<unsigned char> kCoordHeaderAt3 = {
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x05, 0x00, 0x00, 0x01, 0x02, 0x00,
    0x00, 0xFC, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x04, 0x52, 0x8B, 0x01};

TEST(TxtCoordQuantizer, InitClampsBitCounts) {
  orv::TxtCoordQuantizer q;
  q.Init(FPoint(-1, 0.25f), FPoint(2, 0.75f), IPoint(40, -3));
  EXPECT_EQ(q.bits, IPoint(31, 0));
  EXPECT_EQ(q.maxQ, IPoint(2147483647, 0));
  EXPECT_EQ(q.scale.x, float(2147483647.0 / 3.0));
  EXPECT_EQ(q.scale.y, 0.0f);
  EXPECT_EQ(q.unscale.x, float(1.0 / double(q.scale.x)));
  EXPECT_EQ(q.unscale.y, float(1.0 / FLT_MIN));
  EXPECT_TRUE(q.valid);
}

TEST(TxtCoordQuantizer, HeaderGoldenBytes) {
  orv::TxtCoordQuantizer q;
  q.Init(FPoint(-1, 0.25f), FPoint(2, 0.75f), IPoint(40, -3));
  orv::BitStream s;
  q.Write(s);
  EXPECT_EQ(s.GetStreamPos(), 138);
  EXPECT_EQ(Written(s, 138), kTxtHeaderAt0);

  orv::BitStream t;
  t.PutBits(5, 3);
  q.Write(t);
  EXPECT_EQ(t.GetStreamPos(), 141);
  EXPECT_EQ(Written(t, 141), kTxtHeaderAt3);

  // Decoding the golden bytes gives the quantizer back, derived fields included.
  std::vector<unsigned char> buf = kTxtHeaderAt3;
  orv::MemBitStream r;
  r.ResetRead(buf.data(), 3, 141);
  orv::TxtCoordQuantizer back;
  back.valid = false;
  back.Read(r);
  EXPECT_EQ(r.GetStreamPos(), 141);
  EXPECT_EQ(back.min, q.min);
  EXPECT_EQ(back.max, q.max);
  EXPECT_EQ(back.bits, q.bits);
  EXPECT_EQ(back.maxQ, q.maxQ);
  EXPECT_EQ(back.scale, q.scale);
  EXPECT_EQ(back.unscale, q.unscale);
  EXPECT_TRUE(back.valid);
}

TEST(CoordQuantizer, HeaderGoldenBytesAndTruncation) {
  orv::CoordQuantizer q;
  q.Init(FVector(0, -1, 2.5f), FVector(1, 2, 4), IVector(10, 11, 12));
  orv::BitStream s;
  s.PutBits(5, 3);
  q.Write(s);
  EXPECT_EQ(s.GetStreamPos(), 3 + 207);
  EXPECT_EQ(Written(s, 210), kCoordHeaderAt3);

  std::vector<unsigned char> buf = kCoordHeaderAt3;
  orv::MemBitStream r;
  r.ResetRead(buf.data(), 3, 210);
  orv::CoordQuantizer back;
  back.Read(r);
  EXPECT_EQ(back.min, q.min);
  EXPECT_EQ(back.max, q.max);
  EXPECT_EQ(back.bits, IVector(10, 11, 12));
  EXPECT_EQ(back.maxQ, IVector(1023, 2047, 4095));
  EXPECT_EQ(back.scale, q.scale);
  EXPECT_EQ(back.unscale, q.unscale);
  EXPECT_TRUE(back.valid);

  // A header cut short at any bit fails as the stream does and leaves the quantizer alone.
  for (int end = 3; end < 210; ++end) {
    SCOPED_TRACE(end);
    std::vector<unsigned char> cut(buf.begin(), buf.begin() + (end + 7) / 8);
    orv::MemBitStream c;
    c.ResetRead(cut.data(), 3, end);
    orv::CoordQuantizer z;
    z.Init(FVector(7, 7, 7), FVector(8, 8, 8), IVector(1, 2, 3));
    EXPECT_THROW(z.Read(c), orv::BitStreamX);
    EXPECT_EQ(z.min, FVector(7, 7, 7));
    EXPECT_EQ(z.bits, IVector(1, 2, 3));
  }
}

TEST(CoordQuantizer, QuantizeTable) {
  orv::CoordQuantizer q;
  q.Init(FVector(0, 0, 0), FVector(1, 2, 4), IVector(10, 10, 10));
  EXPECT_EQ(q.scale, FVector(1023, 511.5f, 255.75f));
  EXPECT_EQ(q.unscale, FVector(float(1 / 1023.0), float(2 / 1023.0), float(4 / 1023.0)));
  struct Case {
    FVector p;
    IVector want;
  } cases[] = {
      {{0.5f, 1, 2}, {512, 512, 512}},  // each product 511.5: ties to even
      {{-1, 5, 2}, {0, 1023, 512}},
      {{1, 2, 4}, {1023, 1023, 1023}},
      {{0, 0, 0}, {0, 0, 0}},
      {{kNaN, kInf, -kInf}, {0, 1023, 0}},
      {{1e30f, -1e30f, 3.9999f}, {1023, 0, 1023}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    IVector out;
    q.Quantize(c.p, out);
    EXPECT_EQ(out, c.want);
  }
  // Ties to even on a unit scale: 2.5 -> 2, 3.5 -> 4, -0.5 -> 0.
  orv::CoordQuantizer u;
  u.Init(FVector(0, 0, 0), FVector(1023, 1023, 1023), IVector(10, 10, 10));
  ASSERT_EQ(u.scale.x, 1.0f);
  IVector out;
  u.Quantize(FVector(2.5f, 3.5f, -0.5f), out);
  EXPECT_EQ(out, IVector(2, 4, 0));
  // 31 bits: maxQ fits the int and huge products clamp to it.
  orv::CoordQuantizer w;
  w.Init(FVector(0, 0, 0), FVector(1, 1, 1), IVector(31, 0, 1));
  EXPECT_EQ(w.maxQ, IVector(INT_MAX, 0, 1));
  w.Quantize(FVector(2, 0.7f, 0.7f), out);
  EXPECT_EQ(out, IVector(INT_MAX, 0, 1));
}

TEST(CoordQuantizer, EmptyBoxesZeroBitsAndOddCounts) {
  orv::CoordQuantizer q;
  q.Init(FVector(3, 3, 3), FVector(3, 4, 3), IVector(8, 8, 0));
  FVector p(7, 3.5f, -2);
  IVector out;
  q.Quantize(p, out);
  EXPECT_EQ(out.a, 255);  // an empty axis: everything at or beyond min is maxQ, min itself 0
  EXPECT_EQ(out.c, 0);
  q.Quantize(FVector(3, 3, 3), out);
  EXPECT_EQ(out, IVector(0, 0, 0));
  q.QuantizeInPlace(p);
  EXPECT_EQ(p.x, 3.0f);  // restored as min: unscale = 0 / 255
  EXPECT_EQ(p.z, 3.0f);  // 0 bits: min, not 0 * (0 / 0)

  // Counts the header cannot carry work, and are written, as 0 or 31.
  orv::CoordQuantizer odd;
  odd.Init(FVector(0, 0, 0), FVector(1, 1, 1), IVector(-4, 33, 5));
  EXPECT_EQ(odd.bits, IVector(-4, 33, 5));
  EXPECT_EQ(odd.maxQ, IVector(0, INT_MAX, 31));
  orv::BitStream s;
  odd.Write(s);
  s.Reset(orv::ReadMode);
  orv::CoordQuantizer back;
  back.Read(s);
  EXPECT_EQ(back.bits, IVector(0, 31, 5));
  EXPECT_EQ(back.maxQ, odd.maxQ);
}

// Every code of every axis, restored and quantized again, gives itself.
TEST(CoordQuantizer, EveryCodeRequantizesToItself) {
  for (int bits = 0; bits <= 16; ++bits) {
    SCOPED_TRACE(bits);
    orv::CoordQuantizer q;
    q.Init(FVector(-3, 0.5f, 10), FVector(5, 0.75f, 20), IVector(bits, bits, bits));
    int maxQ = (1 << bits) - 1;
    for (int k = 0; k <= maxQ; ++k) {
      FVector p(float(k * double(q.unscale.x) + q.min.x), float(k * double(q.unscale.y) + q.min.y),
                float(k * double(q.unscale.z) + q.min.z));
      IVector out;
      q.Quantize(p, out);
      ASSERT_EQ(out, IVector(k, k, k)) << k;
      FVector snapped = p;
      q.QuantizeInPlace(snapped);
      ASSERT_EQ(snapped, p) << k;
    }
  }
}

TEST(CoordQuantizer, SnappingMovesAtMostHalfAStep) {
  orv::CoordQuantizer q;
  q.Init(FVector(-2, 0, 5), FVector(2, 1, 6), IVector(6, 9, 12));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 2000; ++i) {
    FVector p(-2 + 4 * u(rng), u(rng), 5 + u(rng));
    FVector s = p;
    q.QuantizeInPlace(s);
    for (int k = 0; k < 3; ++k) {
      double step = (double(q.max[k]) - q.min[k]) / q.maxQ[k];
      ASSERT_LE(std::fabs(double(s[k]) - p[k]), step / 2 + 1e-6) << i << " axis " << k;
    }
  }
}

TEST(ColorQuantizer, ExampleAndEveryCode) {
  orv::ColorQuantizer cq;
  cq.bits = 5;
  IVector c(200, 100, 50);
  cq.Quantize(c);
  EXPECT_EQ(c, IVector(25, 13, 19));
  IVector back;
  cq.Unquantize(c, back);
  EXPECT_EQ(back, IVector(200, 96, 48));
  IVector in(200, 100, 50);
  cq.QuantizeInPlace(in);
  EXPECT_EQ(in, IVector(200, 96, 48));

  for (int bits = 0; bits <= 8; ++bits) {
    SCOPED_TRACE(bits);
    cq.bits = bits;
    for (int r = 0; r < 256; ++r)
      for (int g = 0; g < 256; ++g) {
        IVector col(r, g, 255 - g);
        IVector q = col;
        cq.Quantize(q);
        IVector restored;
        cq.Unquantize(q, restored);
        IVector cleared = col;
        cq.QuantizeInPlace(cleared);
        ASSERT_EQ(restored, cleared);
        IVector again = restored;
        cq.Quantize(again);
        ASSERT_EQ(again, q);
      }
  }
  // Out-of-range bit counts act as 0 or 8 and never shift by a negative amount.
  cq.bits = 12;
  IVector big(200, 100, 50);
  cq.Quantize(big);
  EXPECT_EQ(big, IVector(200, 100, 150));
  cq.bits = -1;
  big = IVector(200, 100, 50);
  cq.Quantize(big);
  EXPECT_EQ(big, IVector(0, 0, 0));
}

TEST(NormalCode, EncodeTable) {
  struct Case {
    FVector n;
    int nbits, want;
  } cases[] = {
      {{0, 0, 1}, 5, 0},         {{1, 0, 0}, 5, 8},  {{0, 1, 0}, 5, 16},
      {{1, 1, 1}, 5, 24},        {{-1, 0, 0}, 5, 9}, {{0, 0, 0}, 7, 120},
      {{0, 0, 0}, 3, 24},        {{0, 0, 0}, 4, 24}, {{0.3f, -0.5f, 0.8f}, 11, 826},
      {{-0.0f, -0.0f, 1}, 5, 0}, {{0, 0, -3}, 5, 4}, {{-2, -2, -2}, 6, 31},
      {{kNaN, 0, 1}, 5, 24},     {{5, 0, 0}, 2, 8},  {{0, 0, 1}, 32, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n.x << " " << c.n.y << " " << c.n.z << " / " << c.nbits);
    EXPECT_EQ(orv::Encode(c.n, c.nbits), c.want);
  }
}

void ExpectNear(FVector got, double x, double y, double z) {
  EXPECT_NEAR(got.x, x, 1e-4);
  EXPECT_NEAR(got.y, y, 1e-4);
  EXPECT_NEAR(got.z, z, 1e-4);
}

TEST(NormalCode, DecodeTable) {
  ExpectNear(orv::Decode(0, 5), 0.2706, 0.2706, 0.9239);
  ExpectNear(orv::Decode(24, 5), 0.5774, 0.5774, 0.5774);
  ExpectNear(orv::Decode(9, 5), -0.9239, 0.2706, 0.2706);
  ExpectNear(orv::Decode(826, 11), 0.2828, -0.5646, 0.7754);
  // Bits above the coded levels are ignored.
  EXPECT_EQ(orv::Decode(24 | (3 << 5), 5), orv::Decode(24, 5));
}

// Every code of every width up to 17 bits (and samples of the wider ones) decodes to a unit
// direction that encodes to the same code.
TEST(NormalCode, EveryCodeReencodesToItself) {
  for (int nbits = 3; nbits <= 17; ++nbits) {
    SCOPED_TRACE(nbits);
    int levels = nbits < 7 ? 1 : (nbits - 3) / 2;
    int codes = 1 << (3 + 2 * levels);
    for (int code = 0; code < codes; ++code) {
      FVector n = orv::Decode(code, nbits);
      ASSERT_NEAR(n.Length(), 1.0, 1e-6) << code;
      ASSERT_EQ(orv::Encode(n, nbits), code);
    }
  }
  std::mt19937 rng(9);
  for (int nbits = 18; nbits <= 34; ++nbits) {
    SCOPED_TRACE(nbits);
    int levels = nbits >= 32 ? 14 : (nbits - 3) / 2;
    unsigned mask = (1u << (3 + 2 * levels)) - 1;
    for (int i = 0; i < 3000; ++i) {
      int code = int(rng() & mask);
      ASSERT_EQ(orv::Encode(orv::Decode(code, nbits), nbits), code);
    }
  }
}

// The direction error halves with every level.
TEST(NormalCode, ErrorShrinksWithTheWidth) {
  std::mt19937 rng(4);
  std::normal_distribution<float> g(0, 1);
  std::vector<FVector> dirs(4000);
  for (auto& d : dirs) d = FVector(g(rng), g(rng), g(rng)).Normalized();
  double prev = 10;
  for (int nbits = 5; nbits <= 31; nbits += 2) {
    double worst = 0;
    for (FVector const& d : dirs) {
      FVector r = orv::Decode(orv::Encode(d, nbits), nbits);
      // atan2 of |d x r| and d.r: acos of a dot product near 1 cannot resolve small angles.
      orv::DVector dd = orv::ToDVector(d), rd = orv::ToDVector(r);
      double ang = std::atan2(dd.Cross(rd).Length(), dd.Dot(rd));
      if (ang > worst) worst = ang;
    }
    SCOPED_TRACE(nbits);
    int levels = (nbits - 3) / 2;
    EXPECT_LT(worst, 1.5 / (1 << levels) + 2e-6);
    if (levels <= 10) {
      EXPECT_LT(worst, 0.7 * prev);
    }
    prev = worst;
  }
  // Widths above 32 code 14 levels, like 32.
  FVector n(0.1f, 0.7f, -0.2f);
  EXPECT_EQ(orv::Encode(n, 40), orv::Encode(n, 32));
  EXPECT_EQ(orv::Decode(orv::Encode(n, 32), 99), orv::Decode(orv::Encode(n, 32), 32));
}

}  // namespace
