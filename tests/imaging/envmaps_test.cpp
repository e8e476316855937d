/*
 * Pins down the two built-in environment maps and the image comparison TexturesAreEqualQ. The maps
 * are checked pixel by pixel as 256 x 256 RGB images, then as shared records that concurrent
 * callers must receive as one object. The comparison is run over a table of records that differ in
 * size, channel count, alpha or a single byte.
 */
#include <orv/imaging/envmaps.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "image_support.h"

namespace orv {
namespace {

using test::Px;

TEST(Envmaps, DiffuseIsAShadedDisc) {
  refptr<TxtInfo> d = GetOrCreateDiffuseEnvmap();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->GetName().GetChars(), "[Diffuse]");
  EXPECT_EQ(d->params, TxtInfoParams());
  Snap const* s = d->GetSnap();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(d->snap.owns);
  EXPECT_EQ(s->width, 256);
  EXPECT_EQ(s->height, 256);
  EXPECT_EQ(s->comps, 3);
  EXPECT_EQ(s->rowbytes, 768);
  // With d = (x - 127.5)^2 + (y - 127.5)^2, the expected value is the root of 16384 - d,
  // truncated, and 0 outside: at (64, 64), 16384 - 8064.5 = 8319.5, whose root 91.2 gives 91.
  struct Case {
    int x, y, v;
  } const cases[] = {
      {127, 127, 127},             // d = 0.5: a root just below 128
      {128, 128, 127}, {0, 0, 0},  // d = 32512.5, outside the disc
      {127, 0, 11},                // d = 16256.5: the root of 127.5, truncated
      {64, 64, 91},                // d = 8064.5
      {255, 127, 11},
  };
  for (Case const& c : cases) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(*s, c.x, c.y)[k], c.v) << c.x << "," << c.y;
  }
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Mirroring in x and swapping x with y together imply the mirror in y as well.
      ASSERT_EQ(Px(*s, x, y)[0], Px(*s, 255 - x, y)[0]);
      ASSERT_EQ(Px(*s, x, y)[0], Px(*s, y, x)[0]);
      ASSERT_LE(Px(*s, x, y)[0], 127);
    }
}

TEST(Envmaps, NoLightIsFlatMidGrey) {
  refptr<TxtInfo> n = GetOrCreateNoLightEnvmap();
  EXPECT_STREQ(n->GetName().GetChars(), "[NoLight]");
  Snap const* s = n->GetSnap();
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int k = 0; k < 3; ++k) ASSERT_EQ(Px(*s, x, y)[k], 127);
}

TEST(Envmaps, EveryCallReturnsTheSameRecordWithANewReference) {
  // Eight threads ask at once; whichever makes the record, all get the same one.
  std::vector<TxtInfo*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] {
      // Each thread writes its own element, so no lock is needed. Only addresses are kept, since
      // the temporary reference ends with the statement; odd indices hold the diffuse map, even
      // ones the flat one.
      seen[size_t(i)] = i % 2 ? GetOrCreateDiffuseEnvmap().Get() : GetOrCreateNoLightEnvmap().Get();
    });
  for (auto& t : threads) t.join();
  for (int i = 2; i < 8; ++i) EXPECT_EQ(seen[size_t(i)], seen[size_t(i % 2)]);
  EXPECT_NE(seen[0], seen[1]);

  refptr<TxtInfo> a = GetOrCreateDiffuseEnvmap();
  // Read while a is held, so the only new reference before the second reading is b.
  int const count = a->count.load();
  refptr<TxtInfo> b = GetOrCreateDiffuseEnvmap();
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(a->count.load(), count + 1);
}

TEST(TexturesAreEqualQ, Table) {
  auto record = [](int w, int h, int comps, int value) {
    refptr<TxtInfo> t = new TxtInfo;
    t->CreateSnap(w, h, comps);
    test::FillWith(*t->GetSnap(), [value](int, int, int) { return value; });
    return t;
  };
  refptr<TxtInfo> base = record(256, 256, 3, 100);
  refptr<TxtInfo> same = record(256, 256, 3, 100);
  refptr<TxtInfo> shorter = record(256, 255, 3, 100);
  refptr<TxtInfo> off = record(256, 256, 3, 100);
  // One component of one pixel becomes 3 away from 100, which puts the limit between tolerance 2
  // and 3.
  Px(*off->GetSnap(), 17, 200)[1] = 103;
  refptr<TxtInfo> grey = record(256, 256, 1, 100);
  refptr<TxtInfo> rgba = record(256, 256, 4, 100);
  rgba->GetSnap()->setcomp(3, 255);
  refptr<TxtInfo> none = new TxtInfo;
  struct Case {
    char const* name;
    TxtInfo* a;
    TxtInfo* b;
    int tolerance;
    bool equal;
  } const cases[] = {
      {"itself, tolerance 0", base, base, 0, true},
      {"itself, tolerance 9", base, base, 9, true},
      {"an equal image", base, same, 0, true},
      {"256 x 256 against 256 x 255", base, shorter, 255, false},
      {"off by 3, tolerance 3", base, off, 3, true},
      {"off by 3, tolerance 2", base, off, 2, false},
      {"off by 3, the other way round", off, base, 2, false},
      {"grey against RGB of the same values", grey, base, 0, true},
      {"opaque alpha against no alpha", rgba, base, 0, true},
      {"no image", none, base, 100, false},
      {"no image, itself", none, none, 0, false},
      {"no record", nullptr, base, 0, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TexturesAreEqualQ(c.a, c.b, c.tolerance), c.equal);
  }
  // An image without alpha compares as alpha 255, so 200 is 55 away: tolerance 54 fails and 55
  // passes.
  Px(*rgba->GetSnap(), 0, 0)[3] = 200;  // alpha counts as a channel
  EXPECT_FALSE(TexturesAreEqualQ(rgba, base, 54));
  EXPECT_TRUE(TexturesAreEqualQ(rgba, base, 55));
}

}  // namespace
}  // namespace orv
