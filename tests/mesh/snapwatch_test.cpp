/*
 * Checks that a watcher attached to a texture records the sizes of its latest resample and latest
 * crop. Each test builds a small texture, installs the watcher, changes the image and reads the
 * records back through the getters, which give null until such an operation has happened. The
 * watcher must be installed before the change, and each step works on the size the previous one
 * left.
 */
#include <orv/mesh/snapwatch.h>

#include <orv/core/refptr.h>

#include <gtest/gtest.h>

namespace {

using orv::IPoint;
using orv::refptr;
using orv::TxtInfo;

refptr<TxtInfo> Texture(int w, int h) {
  refptr<TxtInfo> t = new TxtInfo;
  t->CreateSnap(w, h, 3);
  return t;
}

TEST(SnapSizeWatcherTest, RecordsTheLastResampleAndCrop) {
  refptr<TxtInfo> t = Texture(64, 64);
  EXPECT_FALSE(orv::HasSnapSizeWatcher(t));
  EXPECT_TRUE(orv::InstallSnapSizeWatcher(t));
  EXPECT_TRUE(orv::HasSnapSizeWatcher(t));
  EXPECT_EQ(orv::GetResampleSnapInfo(t), nullptr);

  t->ResampleSnap(IPoint(32, 32));
  orv::ResampleSnapInfo const* r = orv::GetResampleSnapInfo(t);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->oldSize, IPoint(64, 64));
  EXPECT_EQ(r->newSize, IPoint(32, 32));
  EXPECT_EQ(orv::GetCropSnapInfo(t), nullptr);
  t->ResampleSnap(IPoint(4, 4));  // only the last one is known
  EXPECT_EQ(orv::GetResampleSnapInfo(t)->oldSize, IPoint(32, 32));

  t->CropSnap(IPoint(1, 1), IPoint(3, 4));
  orv::CropSnapInfo const* c = orv::GetCropSnapInfo(t);
  ASSERT_NE(c, nullptr);
  // The second resample left 4x4, so that is the size the crop starts from.
  EXPECT_EQ(c->oldSize, IPoint(4, 4));
  EXPECT_EQ(c->lo, IPoint(1, 1));
  EXPECT_EQ(c->hi, IPoint(3, 4));

  // Installing again reports the records once and clears them.
  EXPECT_FALSE(orv::InstallSnapSizeWatcher(t));
  EXPECT_EQ(orv::GetResampleSnapInfo(t), nullptr);
  EXPECT_EQ(orv::GetCropSnapInfo(t), nullptr);
  // The previous call dropped the records, so this one finds none and returns true even though a
  // watcher is already there.
  EXPECT_TRUE(orv::InstallSnapSizeWatcher(t));
}

TEST(SnapSizeWatcherTest, MemoryClonesAndRemoval) {
  refptr<TxtInfo> t = Texture(8, 8);
  double u0 = 0, a0 = 0, b0 = 0;
  t->AddMemUsage(u0, a0, b0);
  orv::InstallSnapSizeWatcher(t);
  t->ResampleSnap(IPoint(4, 4));
  t->CropSnap(IPoint(0, 0), IPoint(2, 2));
  double u = 0, a = 0, b = 0;
  t->AddMemUsage(u, a, b);
  double u1 = 0, a1 = 0, b1 = 0;
  refptr<TxtInfo> bare = Texture(2, 2);  // the same image size as t now
  bare->AddMemUsage(u1, a1, b1);
  // Subtracting the unwatched texture cancels the image's own share. What remains is two points
  // for the resample (2 * 8 = 16) and three for the crop (3 * 8 = 24), held as two items.
  EXPECT_EQ(u - u1, 16 + 24);
  EXPECT_EQ(a - a1, 16 + 24);
  EXPECT_EQ(b - b1, 2);

  // A clone of a watched texture is watched, without records.
  refptr<TxtInfo> clone = t->Clone(orv::TxtInfoCloneFlags());
  EXPECT_TRUE(orv::HasSnapSizeWatcher(clone));
  EXPECT_EQ(orv::GetResampleSnapInfo(clone), nullptr);
  EXPECT_EQ(orv::GetCropSnapInfo(clone), nullptr);
  EXPECT_NE(orv::GetCropSnapInfo(t), nullptr);

  EXPECT_TRUE(orv::RemoveSnapSizeWatcher(t));
  EXPECT_FALSE(orv::HasSnapSizeWatcher(t));
  EXPECT_FALSE(orv::RemoveSnapSizeWatcher(t));
  // The clone has a watcher of its own, so removing the source's does not affect it.
  EXPECT_TRUE(orv::HasSnapSizeWatcher(clone));

  // Null textures.
  EXPECT_FALSE(orv::HasSnapSizeWatcher(nullptr));
  EXPECT_FALSE(orv::InstallSnapSizeWatcher(nullptr));
  EXPECT_FALSE(orv::RemoveSnapSizeWatcher(nullptr));
  EXPECT_EQ(orv::GetResampleSnapInfo(nullptr), nullptr);
  EXPECT_EQ(orv::GetCropSnapInfo(nullptr), nullptr);
}

}  // namespace
