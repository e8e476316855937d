// Point insertion through the virtual operations a triangulator overrides: a small planar
// triangulator of our own keeps its points in the vertices' extra bytes, locates by scanning the
// faces and flips by the empty-circle test.
#include <orv/mesh/dutriang.h>

#include <orv/core/errorx.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/navigation.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::DuVert;
using orv::FPoint;

double Orient(FPoint const& a, FPoint const& b, FPoint const& c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// > 0 when d lies inside the circle through the counter-clockwise a, b, c.
double InCircle(FPoint const& a, FPoint const& b, FPoint const& c, FPoint const& d) {
  double const adx = double(a.x) - d.x, ady = double(a.y) - d.y;
  double const bdx = double(b.x) - d.x, bdy = double(b.y) - d.y;
  double const cdx = double(c.x) - d.x, cdy = double(c.y) - d.y;
  return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) -
         (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady) +
         (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
}

class PlaneTriang : public DuTriang {
 public:
  int located = 0;  // InternalFindFace calls

  PlaneTriang() : DuTriang(static_cast<int>(sizeof(FPoint)), 0) {
    // A square frame of two faces.
    DuVert* v[4];
    FPoint const corners[4] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int i = 0; i < 4; ++i) {
      v[i] = AddNewVert(0, -1 - i);
      *v[i]->ExtraAs<FPoint>() = corners[i];
    }
    DuFace* a = AddNewFace(0, -1);
    DuFace* b = AddNewFace(0, -1);
    a->setverts(v[0], v[1], v[2]);
    b->setverts(v[0], v[2], v[3]);
    a->neigh[1] = DuEFace(b, 2);  // edge 2-0 of a, 0-2 of b
    b->neigh[2] = DuEFace(a, 1);
    flipTest.function = &Delaunay;
    flipTest.context = this;
  }

  static FPoint const& At(DuVert const* v) { return *v->ExtraAs<FPoint>(); }

  void MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V) override {
    DuTriang::MakeRLV(point, index, R, L, V);
    *V->ExtraAs<FPoint>() = *static_cast<FPoint const*>(point);
  }

  DuFace* InternalFindFace(DuFace*, void const* point) override {
    ++located;
    FPoint const& p = *static_cast<FPoint const*>(point);
    for (DuFace* f = faceList; f; f = f->next)
      if (Orient(At(f->vert[0]), At(f->vert[1]), p) > 0 &&
          Orient(At(f->vert[1]), At(f->vert[2]), p) > 0 &&
          Orient(At(f->vert[2]), At(f->vert[0]), p) > 0)
        return f;
    return nullptr;
  }

  // Flip the edge opposite corner e when the apex across lies inside e's face's circle.
  static int Delaunay(DuEFace e, void*, orv::FlipTestCB*) {
    DuFace const* F = e.Face();
    DuEFace const g = e.Slot();
    if (!g) return 0;
    FPoint const& x = At(g.Face()->vert[g.Tag()]);
    return InCircle(At(F->vert[0]), At(F->vert[1]), At(F->vert[2]), x) > 0 ? 1 : 0;
  }
};

TEST(PointInsertTest, DelaunayInsertionKeepsTheMeshSoundAndEmptyCircled) {
  PlaneTriang t;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-9.0f, 9.0f);
  for (int i = 0; i < 200; ++i) {
    FPoint const p(coord(rng), coord(rng));
    DuVert* v = t.Add(&p, i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->index, i);
    EXPECT_EQ(PlaneTriang::At(v).x, p.x);
    ASSERT_TRUE(orv::test::IsSound(t));
  }
  EXPECT_EQ(t.nVerts, 204);
  EXPECT_EQ(t.nFaces, 2 + 2 * 200);
  for (DuFace* f = t.faceList; f; f = f->next) EXPECT_EQ(f->index, -1);
  // Every interior edge is locally Delaunay.
  for (DuFace* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(PlaneTriang::Delaunay(DuEFace(f, k), nullptr, nullptr), 0);
}

TEST(PointInsertTest, WithoutFlipsAPointSplitsOneFace) {
  PlaneTriang t;
  t.flipTest.function = [](DuEFace, void*, orv::FlipTestCB*) { return 0; };
  FPoint const p(5, -5);
  DuFace* const first = t.faceList;  // b, which does not contain the point
  DuVert* v = t.Add(&p, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(t.nFaces, 4);
  EXPECT_EQ(t.gopher->vert[0], v);  // the located face, now one of V's three
  orv::TAry<DuEFace> corners;
  orv::SpotFaces(DuEFace(t.faceList, 0), corners, 0);
  EXPECT_EQ(corners.count, 3);
  EXPECT_EQ(t.faceList->index, -1);
  EXPECT_EQ(t.faceList->next->index, -1);
  EXPECT_NE(t.faceList, first);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(PointInsertTest, PointsThatCannotBeLocatedChangeNothing) {
  PlaneTriang t;
  FPoint const inside(1, 2);
  ASSERT_NE(t.Add(&inside, 0), nullptr);
  DuFace* const gopher = t.gopher;
  orv::test::Snapshot const before(t);
  FPoint const outside(50, 50);
  EXPECT_EQ(t.Add(&outside, 1), nullptr);
  EXPECT_EQ(t.Add(&outside, t.faceList, 1), nullptr);
  EXPECT_EQ(t.FindFace(&outside, 0), nullptr);
  EXPECT_EQ(t.gopher, gopher);
  EXPECT_EQ(orv::test::Snapshot(t), before);
  // A plain container locates nothing.
  DuTriang plain;
  EXPECT_EQ(plain.Add(&inside, 0), nullptr);
  EXPECT_EQ(plain.FindFace(&inside, 0), nullptr);
}

TEST(PointInsertTest, AddIntoNeedsNoLocationAndKeepsTheGopher) {
  PlaneTriang t;
  FPoint const p(5, -5);
  DuFace* const a = t.faceList->next;  // the face (0, 1, 2) holds (5, -5)
  t.located = 0;
  DuVert* v = t.AddInto(a, &p, 3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(t.located, 0);
  EXPECT_EQ(t.gopher, nullptr);
  EXPECT_TRUE(orv::test::IsSound(t));
}

TEST(PointInsertTest, BadFlipTestsGiveErrorsNotHangs) {
  // A closed surface never runs into a border, so a test that always asks for a flip would flip
  // forever.
  struct ClosedTriang : DuTriang {
    DuFace* target = nullptr;
    DuFace* InternalFindFace(DuFace*, void const*) override { return target; }
  };
  ClosedTriang t;
  orv::test::TestMesh m = orv::test::Tetrahedron();
  t.target = orv::test::LinkTriples(t, m.tris, m.numVerts)[0];
  int const dummy = 0;
  EXPECT_EQ(orv::test::ErrorOf([&] { t.Add(&dummy, 4); }), "DuTriang::Add: no flip test");
  EXPECT_EQ(t.nFaces, 4);
  t.flipTest.function = [](DuEFace, void*, orv::FlipTestCB*) { return 1; };
  EXPECT_EQ(orv::test::ErrorOf([&] { t.Add(&dummy, 4); }),
            "DuTriang::Add: the flip test does not settle");
}

}  // namespace
