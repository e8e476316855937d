/*
 * Pins the exact values a material gives back through its two ways in and out, packed integers and
 * float colours, and through merging, comparison and averaging. A set of mask bits records which
 * fields have been set. Writers turn bits on, merging, equality and averaging go by them, while
 * the getters read the fields regardless. Most tests build a material with one or more fields set,
 * run one operation, then check both the field and the mask. Floats are compared exactly, so a
 * change in rounding or in the order of arithmetic shows up as a failure.
 */
#include <orv/mesh/material.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using orv::DuMat;
using orv::DuMatAvg;
using orv::FColor;
using orv::MatMask;

// Red sits in the lowest byte and alpha in the highest. The casts come before the shifts because
// 255 << 24 does not fit a signed int. Nothing is masked, so each argument must lie in 0..255.
uint32_t Bytes(int r, int g, int b, int a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

// Going through SetColor turns on the diffuse bit as well; writing the field directly would leave
// the mask empty, and merging or averaging would then pass over the colour.
DuMat WithDiffuse(FColor c) {
  DuMat m;
  orv::SetColor(m, orv::MatDiffuse, c);
  return m;
}

TEST(DuMatTest, DefaultMaterialIsConstantAndExact) {
  DuMat const& d = DuMat::dflt;
  // 27 is 1 + 2 + 8 + 16: diffuse, ambient, specular and shininess. Opacity (32) has no bit of its
  // own here.
  EXPECT_EQ(d.mask.Value(), 27);
  EXPECT_EQ(d.diffuse, (FColor{0.8f, 0.8f, 0.8f, 1.0f}));
  EXPECT_EQ(d.ambient.r, 0.047058824f);
  EXPECT_EQ(d.ambient, (FColor{12.0f / 255, 12.0f / 255, 12.0f / 255, 1.0f}));
  EXPECT_EQ(d.specular, (FColor{0, 0, 0, 1.0f}));
  EXPECT_EQ(d.shininess, 25);
  // A new material has nothing set; the constructor of four values sets all four, unclamped.
  EXPECT_TRUE(DuMat().mask.IsEmpty());
  DuMat four(FColor{1, 1, 1, 1}, FColor{}, FColor{}, 500);
  EXPECT_EQ(four.mask.Value(), 27);
  EXPECT_EQ(four.shininess, 500);
}

TEST(DuMatTest, PackedColoursRoundTiesToEvenAndStayInsideTheirByte) {
  // Channels are scaled by 255: 0.25 gives 63.75, hence 64. Without a limit, 1.2 would give 306,
  // which is 256 + 50, and the 256 would carry into green.
  struct Row {
    char const* name;
    FColor c;
    uint32_t bytes;
  } const rows[] = {
      {"tie 127.5 goes to 128", {1, 0.5f, 0, 1}, Bytes(255, 128, 0, 255)},
      {"63.75 rounds up", {0.25f, 0.25f, 0.25f, 0.25f}, Bytes(64, 64, 64, 64)},
      {"black, transparent", {0, 0, 0, 0}, 0},
      // Out of range: limited to the byte instead of spilling into the next channel.
      {"red above one", {1.2f, 0, 0, 1}, Bytes(255, 0, 0, 255)},
      {"negative green", {0, -0.1f, 0, 1}, Bytes(0, 0, 0, 255)},
      {"nan blue", {0, 0, std::numeric_limits<float>::quiet_NaN(), 1}, Bytes(0, 0, 0, 255)},
      {"huge alpha", {0, 0, 0, 1e30f}, Bytes(0, 0, 0, 255)},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    DuMat m = WithDiffuse(row.c);
    EXPECT_EQ(static_cast<uint32_t>(m.GetInt(orv::MatDiffuse)), row.bytes);
  }
}

TEST(DuMatTest, EveryByteSurvivesUnpackAndPack) {
  for (int v = 0; v < 256; ++v) {
    DuMat m;
    // v and 255 - v are never equal, since their sum is odd, so swapping two neighbouring channels
    // cannot go unnoticed.
    m.SetInt(orv::MatSpecular, static_cast<int>(Bytes(v, 255 - v, v, 255 - v)));
    ASSERT_EQ(static_cast<uint32_t>(m.GetInt(orv::MatSpecular)), Bytes(v, 255 - v, v, 255 - v))
        << v;
    ASSERT_EQ(m.specular.r, static_cast<float>(v) * 0.003921569f);
  }
}

TEST(DuMatTest, IntegerSelectorsByValue) {
  DuMat m = DuMat::dflt;
  struct Row {
    int which;
    int expected;
  } const gets[] = {{orv::MatShininess, 25}, {0, 0}, {32, 0}, {3, 0}, {4, 0}, {9, 0}, {59, 0}};
  // The selector is matched as a whole value: 3 (1 + 2) and 9 (1 + 8) combine valid bits yet yield
  // 0 instead of picking one of them.
  for (auto const& row : gets) {
    SCOPED_TRACE(row.which);
    EXPECT_EQ(m.GetInt(MatMask(static_cast<unsigned char>(row.which))), row.expected);
  }
  // The mask is not looked at: an unset colour still packs what the field holds.
  DuMat bare;
  EXPECT_EQ(bare.GetInt(orv::MatAmbient), 0);

  struct Set {
    int which;
    int value;
    int shininess;
    // A clamped shininess still counts as set (300 is stored as 128, -5 as 0, both with bit 16),
    // whereas an ignored selector leaves field and mask alone.
    unsigned mask;
  } const sets[] = {{16, 300, 128, 16}, {16, -5, 0, 16}, {16, 77, 77, 16},
                    {4, 1234, 0, 0},    {32, 99, 0, 0},  {3, 99, 0, 0}};
  for (auto const& row : sets) {
    // Selector and value are joined in the label because three rows share selector 16: 300 shows
    // as 16300, -5 as 15995.
    SCOPED_TRACE(row.which * 1000 + row.value);
    DuMat s;
    s.SetInt(MatMask(static_cast<unsigned char>(row.which)), row.value);
    EXPECT_EQ(s.shininess, row.shininess);
    EXPECT_EQ(s.mask.Value(), row.mask);
  }
  DuMat a;
  a.SetInt(orv::MatAmbient, static_cast<int>(Bytes(255, 0, 51, 255)));
  EXPECT_EQ(a.mask.Value(), orv::MatAmbient);
  EXPECT_EQ(a.ambient, (FColor{1.0f, 0.0f, 51 * 0.003921569f, 1.0f}));
}

TEST(DuMatTest, SetColorByValue) {
  struct Row {
    char const* name;
    int which;
    float alpha;
    // Shininess travels in the alpha channel and loses its fraction, so 12.9 becomes 12. NaN ends
    // as 0 but still sets the bit.
    int shininess;
  } const shin[] = {{"200.7", 16, 200.7f, 128},
                    {"-3.5", 16, -3.5f, 0},
                    {"12.9", 16, 12.9f, 12},
                    {"nan", 16, std::numeric_limits<float>::quiet_NaN(), 0}};
  for (auto const& row : shin) {
    SCOPED_TRACE(row.name);
    DuMat m;
    orv::SetColor(m, MatMask(static_cast<unsigned char>(row.which)), FColor{0, 0, 0, row.alpha});
    EXPECT_EQ(m.shininess, row.shininess);
    EXPECT_EQ(m.mask.Value(), orv::MatShininess);
  }
  // Opacity on an unset diffuse colour: the default's colour, the given alpha, bit 1 (never 32).
  DuMat o;
  orv::SetColor(o, orv::MatOpacity, FColor{0, 0, 0, 0.25f});
  EXPECT_EQ(o.mask.Value(), orv::MatDiffuse);
  EXPECT_EQ(o.diffuse, (FColor{0.8f, 0.8f, 0.8f, 0.25f}));
  // ... on a set one only the alpha changes.
  orv::SetColor(o, orv::MatDiffuse, FColor{0.1f, 0.2f, 0.3f, 0.4f});
  orv::SetColor(o, orv::MatOpacity, FColor{9, 9, 9, 0.5f});
  EXPECT_EQ(o.diffuse, (FColor{0.1f, 0.2f, 0.3f, 0.5f}));
  // Unknown selectors do nothing.
  DuMat n;
  orv::SetColor(n, MatMask(static_cast<unsigned char>(4)), FColor{1, 1, 1, 1});
  orv::SetColor(n, orv::MatAll, FColor{1, 1, 1, 1});
  EXPECT_TRUE(n.mask.IsEmpty());
}

TEST(DuMatTest, GetColorReadsFieldsWhateverTheMask) {
  DuMat m(FColor{0.1f, 0.2f, 0.3f, 0.4f}, FColor{0.5f, 0.6f, 0.7f, 0.8f},
          FColor{0.9f, 1.0f, 0.0f, 0.5f}, 40);
  // The constructor turned on all four bits; clearing them shows that the reads below do not
  // depend on the mask.
  m.mask = MatMask();
  // Selector 1 reports alpha as 1 although the field holds 0.4; that alpha comes out only through
  // selector 32. Unknown selectors give opaque black.
  struct Row {
    int which;
    FColor expected;
  } const rows[] = {{1, {0.1f, 0.2f, 0.3f, 1.0f}},
                    {2, {0.5f, 0.6f, 0.7f, 0.8f}},
                    {8, {0.9f, 1.0f, 0.0f, 0.5f}},
                    {16, {0, 0, 0, 40.0f}},
                    {32, {0, 0, 0, 0.4f}},
                    {0, {0, 0, 0, 1}},
                    {4, {0, 0, 0, 1}},
                    {59, {0, 0, 0, 1}}};
  for (auto const& row : rows) {
    SCOPED_TRACE(row.which);
    EXPECT_EQ(orv::GetColor(m, MatMask(static_cast<unsigned char>(row.which))), row.expected);
  }
}

TEST(DuMatTest, TakeAllOverwritesTakeRestFills) {
  DuMat const red = WithDiffuse(FColor{1, 0, 0, 1});
  DuMat rest = red;
  rest.SetRestDefault();
  EXPECT_EQ(rest.mask.Value(), 27);
  EXPECT_EQ(rest.diffuse, (FColor{1, 0, 0, 1}));
  EXPECT_EQ(rest.ambient, DuMat::dflt.ambient);
  EXPECT_EQ(rest.shininess, 25);

  DuMat all = red;
  all.TakeAllFrom(DuMat::dflt);
  EXPECT_EQ(all, DuMat::dflt);

  // Fields unset in the source are neither copied nor cleared; shininess is clamped on the way.
  DuMat src(FColor{}, FColor{}, FColor{}, 900);
  // With only bit 16 left, the zero colours of src must not reach dst, which keeps its red and
  // ends with mask 1 + 16 = 17.
  src.mask = MatMask(orv::MatShininess);
  DuMat dst = red;
  dst.TakeAllFrom(src);
  EXPECT_EQ(dst.mask.Value(), orv::MatDiffuse | orv::MatShininess);
  EXPECT_EQ(dst.shininess, 128);
  EXPECT_EQ(dst.diffuse, red.diffuse);

  DuMat all2;
  all2.SetAllDefault();
  EXPECT_EQ(all2.mask.Value(), 27);
}

TEST(DuMatTest, EqualityLooksAtSetFieldsOnly) {
  DuMat a = WithDiffuse(FColor{0.5f, 0.5f, 0.5f, 1});
  DuMat b = a;
  b.ambient = FColor{1, 2, 3, 4};  // not set: not compared
  b.shininess = 99;
  EXPECT_EQ(a, b);
  b.diffuse.a = 0.5f;
  EXPECT_NE(a, b);
  DuMat c = a;
  // The shininess field was 0 already, so only the mask changes, from 1 to 17, and that alone
  // makes the two differ.
  c.SetInt(orv::MatShininess, 0);
  EXPECT_NE(a, c);  // different masks never compare equal
  DuMat d = c;
  d.shininess = 1;
  EXPECT_NE(c, d);
}

TEST(DuMatAvgTest, AveragesEachFieldOverTheMaterialsThatSetIt) {
  // With no material added every count is zero, and the average leaves all fields unset rather
  // than dividing by zero.
  DuMatAvg none;
  EXPECT_TRUE(none.GetAvg().mask.IsEmpty());

  DuMatAvg avg;
  avg += WithDiffuse(FColor{1, 0, 0, 1});
  avg += DuMat(FColor{0, 1, 0, 0}, FColor{0.5f, 0.5f, 0.5f, 1}, FColor{0, 0, 0, 1}, 21);
  DuMat s;
  s.SetInt(orv::MatShininess, 40);
  avg += s;
  // Each field has its own divisor: two materials set diffuse and two set shininess, but only one
  // sets ambient, so its 0.5 stays 0.5 instead of becoming a third of it.
  EXPECT_EQ(avg.nDiffuse, 2);
  EXPECT_EQ(avg.nShininess, 2);
  DuMat const m = avg.GetAvg();
  EXPECT_EQ(m.mask.Value(), 27);
  EXPECT_EQ(m.diffuse, (FColor{0.5f, 0.5f, 0, 0.5f}));
  EXPECT_EQ(m.ambient, (FColor{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(m.shininess, 30);  // (21 + 40) / 2, truncated

  // 1 / n is taken in double and then multiplied: (0.1 + 0.2 + 0.4) / 3 exactly so.
  DuMatAvg three;
  for (float v : {0.1f, 0.2f, 0.4f}) three += WithDiffuse(FColor{v, v, v, v});
  // The brackets repeat the order of accumulation, because float addition rounds at each step and
  // another grouping may differ in the last bit.
  float const sum = (0.1f + 0.2f) + 0.4f;
  EXPECT_EQ(three.GetAvg().diffuse.r, static_cast<float>((1.0 / 3) * sum));

  // Unclamped shininess values average without overflow and come out clamped.
  DuMatAvg big;
  // Two of these already add up to 4000000000, past the 2147483647 of a 32-bit int, so the running
  // sum needs a wider range.
  DuMat huge(FColor{}, FColor{}, FColor{}, 2000000000);
  for (int i = 0; i < 4; ++i) big += huge;
  EXPECT_EQ(big.GetAvg().shininess, 128);
  DuMatAvg neg;
  neg += DuMat(FColor{}, FColor{}, FColor{}, -50);
  EXPECT_EQ(neg.GetAvg().shininess, 0);
}

}  // namespace
