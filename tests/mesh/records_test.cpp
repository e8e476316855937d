#include <orv/mesh/records.h>

#include <orv/mesh/dutriang.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuVert;

TEST(CornerArithmeticTest, NextAndPrevOverEveryCorner) {
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(orv::next3(c), (c + 1) % 3);
    EXPECT_EQ(orv::prev3(c), (c + 2) % 3);
    EXPECT_EQ(orv::next3(orv::prev3(c)), c);
  }
}

TEST(RecordLayoutTest, SizesFollowTheStructs) {
  EXPECT_EQ(sizeof(DuEFace), sizeof(void*));
  EXPECT_EQ(sizeof(DuVert), 16u);
  EXPECT_EQ(sizeof(DuFace), 64u);
  orv::DuTriang t(8, 12);
  EXPECT_EQ(t.vertPool.GetElemSize(), 24);
  EXPECT_EQ(t.facePool.GetElemSize(), 80);  // 76 rounded to a multiple of 8
  DuFace* f = t.AddNewFace(0, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f) % 8, 0u);
  EXPECT_EQ(static_cast<char*>(f->Extra()), reinterpret_cast<char*>(f) + sizeof(DuFace));
}

// A face with distinct vertices and distinct neighbour handles, to read every accessor off.
class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 3; ++k) {
      verts[k] = DuVert{10 + k, 0, nullptr};
      others[k] = DuFace{};
    }
    face = DuFace{};
    face.setverts(&verts[0], &verts[1], &verts[2]);
    face.setneighs(DuEFace(&others[0], 1), DuEFace(&others[1], 2), DuEFace(&others[2], 0));
  }
  DuVert verts[3];
  DuFace others[3];
  DuFace face;
};

TEST_F(HandleTest, TheThreeReadingsOfEveryTag) {
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    DuEFace const e(&face, t);
    EXPECT_EQ(e.Face(), &face);
    EXPECT_EQ(e.Tag(), t);
    EXPECT_EQ(DuEFace::FromBits(e.Bits()), e);
    // Corner reading.
    EXPECT_EQ(e.CornerVert(), &verts[t]);
    EXPECT_EQ(e.CornerToSpot(), DuEFace(&face, orv::prev3(t)));
    EXPECT_EQ(&e.RingSlot(), &face.neigh[orv::next3(t)]);
    // Spot reading.
    EXPECT_EQ(e.SpotVert(), &verts[orv::next3(t)]);
    EXPECT_EQ(e.SpotSucc(), face.neigh[orv::prev3(t)]);
    EXPECT_EQ(e.SpotToCorner(), DuEFace(&face, orv::next3(t)));
    EXPECT_EQ(e.CornerToSpot().SpotVert(), e.CornerVert());
    // Slot reading.
    EXPECT_EQ(&e.Slot(), &face.neigh[t]);
    // Walks: the forward corner is (G, next j) for the ring link (G, j).
    DuEFace const ring = face.neigh[orv::next3(t)];
    EXPECT_EQ(e.ForwardCorner(), DuEFace(ring.Face(), orv::next3(ring.Tag())));
    DuEFace const back = face.neigh[orv::prev3(t)];
    EXPECT_EQ(e.BackwardCorner(), DuEFace(back.Face(), orv::prev3(back.Tag())));
  }
}

TEST_F(HandleTest, NullLinksAndMutuality) {
  DuEFace const none;
  EXPECT_TRUE(none.IsNull());
  EXPECT_FALSE(static_cast<bool>(none));
  EXPECT_EQ(none.Face(), nullptr);
  face.neigh[1] = DuEFace();
  EXPECT_TRUE(DuEFace(&face, 0).ForwardCorner().IsNull());
  EXPECT_TRUE(DuEFace(&face, 2).BackwardCorner().IsNull());
  // (face, 0) -> (others[0], 1): mutual only when the far side names it back.
  EXPECT_FALSE(DuEFace(&face, 0).IsMutual());
  others[0].neigh[1] = DuEFace(&face, 0);
  EXPECT_TRUE(DuEFace(&face, 0).IsMutual());
  EXPECT_FALSE(DuEFace(&face, 1).IsMutual());  // a null link is never mutual
}

}  // namespace
