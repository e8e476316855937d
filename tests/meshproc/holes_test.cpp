// Border loops and hole filling: loops of many meshes, hidden stuffing removed again to the
// identical records, ears, zips and the two small-loop closures of FillHole, the flips of mode 4
// and non-manifold vertices that keep their other fans.
#include <orv/meshproc/holes.h>

#include <orv/geometry/triangle.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/spotedit.h>

#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace orv {
namespace {

using test::Form;
using test::TestMesh;

struct Mesh {
  DuTriang t;
  TAry<FVector> coords;
  Mesh(TestMesh const& m, bool nonManifold) {
    test::LinkTriples(t, m.tris, m.numVerts);
    t.umfMode = nonManifold;
    for (FVector const& p : m.points) coords.Add(p);
  }
};

DuVert* StartOf(DuEFace c) { return c.Face()->vert[next3(c.Tag())]; }
DuVert* EndOf(DuEFace c) { return c.Face()->vert[prev3(c.Tag())]; }

int Count(DuTriang const& t, uint32_t flag, bool faces) {
  int n = 0;
  if (faces) {
    for (DuFace const* f = t.faceList; f; f = f->next) n += (f->flags & flag) != 0;
  } else {
    for (DuVert const* v = t.vertList; v; v = v->next) n += (v->flags & flag) != 0;
  }
  return n;
}

// Every undirected edge is used by at most two visible faces (a hidden fan over a loop that
// passes a non-manifold vertex twice joins that vertex to its centre twice).
::testing::AssertionResult EdgesAtMostTwice(DuTriang const& t) {
  std::map<std::pair<DuVert const*, DuVert const*>, int> uses;
  for (DuFace const* f = t.faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      if (f->flags & kDuHidden) continue;
      DuVert const* a = f->vert[next3(k)];
      DuVert const* b = f->vert[prev3(k)];
      if (++uses[{std::min(a, b), std::max(a, b)}] > 2)
        return ::testing::AssertionFailure() << "an edge of face " << f->index << " used thrice";
    }
  return ::testing::AssertionSuccess();
}

int LoopCount(DuTriang& t, int* corners = nullptr) {
  DelPtrAry<TAry<DuEFace>> loops;
  int const c = FindEdges(&t, loops);
  if (corners) *corners = c;
  return loops.count;
}

// A grid of n x n quads with jittered points, some faces removed at random: holes of many shapes,
// bow-tie vertices among them (the mesh is then in the non-manifold form).
TestMesh HoleyGrid(int n, unsigned seed, double removeShare) {
  TestMesh g = test::Grid(n, n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
  std::uniform_real_distribution<double> u(0, 1);
  for (FVector& p : g.points) p = FVector(p.x + jitter(rng), p.y + jitter(rng), 0.1f * jitter(rng));
  std::vector<IVector> kept;
  for (IVector const& f : g.tris)
    if (u(rng) >= removeShare) kept.push_back(f);
  g.tris = kept;
  g.name = "holey grid";
  return g;
}

// An icosphere with a patch of faces around one vertex removed: a non-planar hole.
TestMesh OpenSphere() {
  TestMesh s = test::Icosphere(3);
  std::vector<IVector> kept;
  FVector const c = s.points[0];
  for (IVector const& f : s.tris) {
    FVector const m =
        (s.points[size_t(f.a)] + s.points[size_t(f.b)] + s.points[size_t(f.c)]) * (1.0f / 3.0f);
    if (m.DistSqr(c) > 0.3) kept.push_back(f);
  }
  s.tris = kept;
  s.name = "open sphere";
  return s;
}

// ClosedFan(12) without its first face: a gap with a 30-degree corner at the centre, between the
// rim points 1 (at radius 1) and 2 (at the given radius); the loop runs 1 -> 0 -> 2.
TestMesh GapFan(float radius2) {
  TestMesh m = test::ClosedFan(12);
  m.tris.erase(m.tris.begin());
  m.points[2] = m.points[2] * radius2;
  m.name = "gap fan";
  return m;
}

TEST(FindEdgesTest, LoopsOfCanonicalMeshes) {
  struct Case {
    TestMesh mesh;
    bool nonManifold;
    std::vector<int> lengths;  // sorted
  };
  std::vector<Case> cases = {
      {test::Tetrahedron(), false, {}},
      {test::MakeMesh("single triangle", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
       false,
       {3}},
      {test::OpenFan(), false, {6}},
      {test::ClosedFan(5), false, {5}},
      {test::Strip(6), false, {8}},
      {test::Grid(3, 2), false, {10}},
      {test::GridWithHole(), false, {8, 16}},
      {test::TwoComponents(), false, {3, 4}},
      {test::BowTie(), true, {3, 3}},
      {test::Icosphere(2), false, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.mesh.name);
    Mesh m(c.mesh, c.nonManifold);
    DelPtrAry<TAry<DuEFace>> loops;
    int const total = FindEdges(&m.t, loops);
    std::vector<int> lengths;
    std::set<std::pair<DuFace*, int>> seen;
    int sum = 0;
    for (TAry<DuEFace>* loop : loops) {
      lengths.push_back(loop->count);
      sum += loop->count;
      for (int i = 0; i < loop->count; ++i) {
        DuEFace const c0 = loop->data[i];
        DuEFace const c1 = loop->data[(i + 1) % loop->count];
        EXPECT_FALSE(c0.Slot()) << "a border corner has a null link";
        EXPECT_EQ(EndOf(c0), StartOf(c1)) << "edges chain";
        EXPECT_TRUE(seen.insert({c0.Face(), c0.Tag()}).second) << "a corner in two loops";
      }
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(total, sum);
    // The temporary face bit is given back and cleared.
    EXPECT_EQ(m.t.faceFlags.used, 0xFF00001Fu);
    for (DuFace* f = m.t.faceList; f; f = f->next) EXPECT_EQ(f->flags, 0u);
  }
}

TEST(FindEdgesTest, RingFormBordersAreItsOneWayLinks) {
  for (TestMesh const& mesh : {test::Grid(3, 2), test::GridWithHole(), test::OpenFan()}) {
    SCOPED_TRACE(mesh.name);
    Mesh manifold(mesh, false);
    int manifoldCorners = 0;
    int const manifoldLoops = LoopCount(manifold.t, &manifoldCorners);
    std::vector<IVector> tris = mesh.tris;
    ToUMFTriang ring(test::View(tris), nullptr, mesh.numVerts);
    delptr<DuTriang> owner(ring.triang);
    int ringCorners = 0;
    EXPECT_EQ(LoopCount(*ring.triang, &ringCorners), manifoldLoops);
    EXPECT_EQ(ringCorners, manifoldCorners);
  }
}

// Mode 2 closes every hole with hidden records, and UnstuffHoles gives back exactly the records,
// links and flags of before.
TEST(StuffHolesTest, HiddenStuffingRoundTrips) {
  struct Case {
    TestMesh mesh;
    bool nonManifold;
  };
  std::vector<Case> cases = {
      {test::MakeMesh("single triangle", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false},
      {test::OpenFan(), false},
      {test::Strip(7), false},
      {test::GridWithHole(), false},
      {test::TwoComponents(), false},
      {GapFan(1.0f), false},
      {OpenSphere(), false},
      {test::BowTie(), true},
      {test::Tetrahedron(), false},
  };
  for (unsigned seed = 1; seed <= 6; ++seed) cases.push_back({HoleyGrid(7, seed, 0.3), true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.mesh.name);
    Mesh m(c.mesh, c.nonManifold);
    UpdateEdgeFlags(&m.t);  // border vertices carry the edge flag before and after
    Form const form = c.nonManifold ? Form::kNonManifold : Form::kManifold;
    ASSERT_TRUE(test::IsSound(m.t, form));
    test::Snapshot const before(m.t);
    DelPtrAry<TAry<DuEFace>> loops;
    FindEdges(&m.t, loops);
    int fans = 0, fanFaces = 0;
    for (TAry<DuEFace>* loop : loops)
      if (loop->count >= 3) {
        ++fans;
        fanFaces += loop->count;
      }
    StuffHoles(&m.t);
    EXPECT_EQ(LoopCount(m.t), 0) << "closed";
    EXPECT_EQ(Count(m.t, kDuHidden, false), fans);
    EXPECT_EQ(Count(m.t, kDuHidden, true), fanFaces);
    EXPECT_TRUE(test::IsSound(m.t, form));
    UnstuffHoles(&m.t);
    EXPECT_EQ(test::Snapshot(m.t), before);
    EXPECT_TRUE(test::IsSound(m.t, form));
  }
}

TEST(StuffHolesTest, HiddenFanFacesAndOrientation) {
  Mesh m(test::MakeMesh("single triangle", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false);
  DuFace* const tri = m.t.faceList;
  StuffHoles(&m.t);
  EXPECT_EQ(m.t.nVerts, 4);
  EXPECT_EQ(m.t.nFaces, 4);
  DuVert* const V = m.t.vertList;
  EXPECT_EQ(V->flags, kDuHidden);
  EXPECT_EQ(V->index, -1);
  for (DuFace* f = m.t.faceList; f; f = f->next) {
    if (f == tri) continue;
    EXPECT_EQ(f->flags, kDuHidden);
    EXPECT_EQ(f->index, -1);
    EXPECT_EQ(f->vert[0], V);
    // Linked to the triangle at corner 0, along the edge the triangle runs the other way.
    DuEFace const l = f->neigh[0];
    ASSERT_EQ(l.Face(), tri);
    EXPECT_EQ(tri->vert[next3(l.Tag())], f->vert[2]);
    EXPECT_EQ(tri->vert[prev3(l.Tag())], f->vert[1]);
    EXPECT_TRUE(f->vert[1]->flags & kDuEdgeFlag);
  }
  EXPECT_TRUE(test::IsSound(m.t, Form::kManifold));
}

TEST(StuffHolesTest, RingFormIsLeftAlone) {
  TestMesh g = test::GridWithHole();
  ToUMFTriang ring(test::View(g.tris), nullptr, g.numVerts);
  delptr<DuTriang> owner(ring.triang);
  test::Snapshot const before(*ring.triang);
  TAry<FVector> coords;
  for (FVector const& p : g.points) coords.Add(p);
  StuffHoles(ring.triang, coords, kFillHoleFaces | kFillHoleHidden | kFillHoleFlips, 1.5f);
  EXPECT_EQ(test::Snapshot(*ring.triang), before);
  TAry<DuEFace> loop;
  DelPtrAry<TAry<DuEFace>> loops;
  FindEdges(ring.triang, loops);
  ASSERT_GT(loops.count, 0);
  int const n = loops.data[0]->count;
  EXPECT_EQ(FillHole(ring.triang, *loops.data[0], coords, 1.5f, nullptr, nullptr, nullptr, 0, 0),
            n);
  EXPECT_EQ(test::Snapshot(*ring.triang), before);
}

TEST(UnstuffHolesTest, RingFormKeepsItsRings) {
  // A bow tie stuffed in the non-manifold form, then spliced into the ring form: removing the
  // stuffing takes the corners out of the rings, leaving a sound ring form of the two triangles.
  Mesh m(test::BowTie(), true);
  StuffHoles(&m.t);
  ConvertNonManifoldToUMF(&m.t);
  UnstuffHoles(&m.t);
  EXPECT_EQ(m.t.nFaces, 2);
  EXPECT_EQ(m.t.nVerts, 5);
  EXPECT_TRUE(test::IsSound(m.t, Form::kRing));
  // Stuffed in the manifold form and converted without a splice: only mutual links, taken as
  // the non-manifold form; converting again gives the ring form of the original faces.
  Mesh g(test::GridWithHole(), false);
  int const faces = g.t.nFaces;
  StuffHoles(&g.t);
  ConvertNonManifoldToUMF(&g.t);
  UnstuffHoles(&g.t);
  EXPECT_EQ(g.t.nFaces, faces);
  EXPECT_TRUE(test::IsSound(g.t, Form::kNonManifold));
  ConvertNonManifoldToUMF(&g.t);
  EXPECT_TRUE(test::IsSound(g.t, Form::kRing));
  EXPECT_EQ(LoopCount(g.t), 2);
}

TEST(UnstuffHolesTest, EveryHiddenRecordGoes) {
  Mesh m(test::Strip(4), false);
  m.t.faceList->flags |= kDuHidden;  // a hidden face that is not stuffing
  m.t.vertList->flags |= kDuHidden;
  int const faces = m.t.nFaces, verts = m.t.nVerts;
  UnstuffHoles(&m.t);
  EXPECT_EQ(m.t.nFaces, faces - 1);
  EXPECT_EQ(m.t.nVerts, verts - 1);
  UnstuffHoles(nullptr);
}

// ---- FillHole.

struct FillCase {
  char const* name;
  TestMesh mesh;
  float threshold;
  int left;          // corners left in the loop through the sharp corner
  int newFaces;      // ears made
  int newCorners;    // corners listed for the flips: one per ear, one for a folded apex
  int removedVerts;  // vertices merged away
  int removedFaces;  // faces cut out
};

// The loop that holds the border edge from vertex index `from` to vertex index `to`.
TAry<DuEFace>* LoopThrough(DelPtrAry<TAry<DuEFace>>& loops, int from, int to) {
  for (TAry<DuEFace>* loop : loops)
    for (DuEFace const& c : *loop)
      if (StartOf(c)->index == from && EndOf(c)->index == to) return loop;
  return nullptr;
}

// A 3-corner hole S -> P -> E -> S whose third edge E -> S belongs to a face G between two other
// faces: the slit at P is zipped by cutting G out. Points P, S, E, X, N, So, W; P is interior
// but for the slit.
TestMesh SlitTriangle() {
  return test::MakeMesh(
      "three-corner slit",
      {{2, 1, 3}, {3, 1, 5}, {2, 3, 4}, {1, 0, 5}, {0, 2, 4}, {0, 6, 5}, {0, 4, 6}},
      {{0, 0, 0}, {1, -0.1f, 0}, {1, 0.1f, 0}, {2, 0, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 0, 0}});
}

// A 4-corner hole S -> P -> E -> V -> S whose last two edges lie in one face F2 = (E, V, S): the
// slit at P folds V onto P. Points P, S, E, V, X, N, So, W.
TestMesh SlitQuad() {
  return test::MakeMesh(
      "four-corner slit",
      {{2, 3, 1}, {2, 1, 4}, {1, 6, 4}, {2, 4, 5}, {1, 0, 6}, {0, 2, 5}, {0, 7, 6}, {0, 5, 7}},
      {{0, 0, 0},
       {1, -0.1f, 0},
       {1, 0.1f, 0},
       {0.95f, 0, 0},
       {2, 0, 0},
       {1, 1, 0},
       {1, -1, 0},
       {-1, 0, 0}});
}

TEST(FillHoleTest, EarsZipsAndSmallLoops) {
  std::vector<FillCase> cases = {
      {"threshold 0 does nothing", GapFan(1.0f), 0.0f, 13, 0, 0, 0, 0},
      // Equal edges at the sharp corner: never an ear (|S - E| equals the edge times the cost).
      {"equal edges are zipped", GapFan(1.0f), 0.6f, 11, 0, 0, 1, 0},
      {"unequal edges give an ear", GapFan(0.3f), 0.6f, 12, 1, 1, 0, 0},
      {"not sharp enough", GapFan(1.0f), 0.5f, 13, 0, 0, 0, 0},
      {"three-corner slit", SlitTriangle(), 0.5f, 0, 0, 0, 1, 1},
      {"four-corner slit", SlitQuad(), 0.5f, 0, 0, 1, 1, 0},
  };
  for (FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m(c.mesh, false);
    ASSERT_TRUE(test::IsSound(m.t, Form::kManifold));
    DelPtrAry<TAry<DuEFace>> loops;
    FindEdges(&m.t, loops);
    TAry<DuEFace>* loop = LoopThrough(loops, 1, 0);
    ASSERT_NE(loop, nullptr);
    int const faces = m.t.nFaces;
    TempVertFlag vmask(&m.t, 1);
    TempFaceFlag fmask(&m.t, 1);
    PtrTAry<DuVert> removedVerts;
    TAry<DuEFace> made;
    PtrTAry<DuFace> removedFaces;
    int const left = FillHole(&m.t, *loop, m.coords, c.threshold, &removedVerts, &made,
                              &removedFaces, fmask.mask, vmask.mask);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(loop->count, c.left);
    EXPECT_EQ(m.t.nFaces - faces, c.newFaces);
    EXPECT_EQ(made.count, c.newCorners);
    EXPECT_EQ(removedVerts.count, c.removedVerts);
    EXPECT_EQ(removedFaces.count, c.removedFaces);
    for (DuVert* v : removedVerts) EXPECT_TRUE(v->flags & vmask.mask);
    for (DuFace* f : removedFaces) EXPECT_TRUE(f->flags & fmask.mask);
    for (DuEFace e : made) EXPECT_EQ(e.Face()->flags & ~kDuFaceFixedBits, 0u) << "own bit cleared";
    m.t.ExpungeVerts(vmask.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
    m.t.ExpungeFaces(fmask.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
    EXPECT_TRUE(test::IsSound(m.t, Form::kManifold));
    EXPECT_TRUE(EdgesAtMostTwice(m.t));
  }
}

TEST(FillHoleTest, ALoneTriangleAndATwoCornerSlit) {
  Mesh tri(test::MakeMesh("single triangle", {{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
           false);
  DelPtrAry<TAry<DuEFace>> loops;
  FindEdges(&tri.t, loops);
  test::Snapshot const before(tri.t);
  EXPECT_EQ(FillHole(&tri.t, *loops.data[0], tri.coords, 1.5f, nullptr, nullptr, nullptr, 0, 0), 3);
  EXPECT_EQ(test::Snapshot(tri.t), before);

  // A tetrahedron with one edge cut: a loop of two corners, closed by linking them.
  for (int mode : {kFillHoleFaces, kFillHoleHidden}) {
    SCOPED_TRACE(mode);
    Mesh tet(test::Tetrahedron(), false);
    test::Snapshot const whole(tet.t);
    DuFace* f = tet.t.faceList;
    DuEFace const l = f->neigh[0];
    l.Slot() = DuEFace();
    f->neigh[0] = DuEFace();
    int corners = 0;
    EXPECT_EQ(LoopCount(tet.t, &corners), 1);
    EXPECT_EQ(corners, 2);
    StuffHoles(&tet.t, tet.coords, mode, 0.5f);
    EXPECT_EQ(test::Snapshot(tet.t), whole);
  }
}

// Corners at a vertex of several fans (non-manifold) are never zipped: merging through one fan
// would leave the others pointing at a deleted record. A vertex of several fans elsewhere on the
// loop does not stop the zip at the sharp corner (checked under ASan too).
TEST(FillHoleTest, VerticesOfSeveralFansAreLeftAlone) {
  struct Case {
    int at;      // the rim vertex that gets a second fan
    int merged;  // vertices merged away
  };
  for (Case c : {Case{1, 0}, Case{2, 0}, Case{5, 1}}) {
    SCOPED_TRACE(c.at);
    TestMesh g = GapFan(1.0f);
    int const a = g.numVerts, b = g.numVerts + 1;
    g.points.push_back(g.points[size_t(c.at)] * 2.0f + FVector(0, 0.5f, 0));
    g.points.push_back(g.points[size_t(c.at)] * 2.0f - FVector(0, 0.5f, 0));
    g.numVerts += 2;
    g.tris.push_back(IVector(c.at, b, a));
    Mesh m(g, true);
    ASSERT_TRUE(test::IsSound(m.t, Form::kNonManifold));
    DuVert* const shared = test::FaceOf(m.t, static_cast<int>(g.tris.size()) - 1)->vert[0];
    ASSERT_EQ(shared->index, c.at);
    StuffHoles(&m.t, m.coords, kFillHoleFaces, 0.6f);
    EXPECT_TRUE(test::IsSound(m.t, Form::kNonManifold));
    bool listed = false;
    for (DuVert* v = m.t.vertList; v; v = v->next) listed = listed || v == shared;
    EXPECT_TRUE(listed);
    EXPECT_EQ(m.t.nVerts, g.numVerts - c.merged);
    EXPECT_EQ(m.t.vertFlags.used, 0xFF000007u);
  }
}

float SmallestAngleOfMesh(DuTriang const& t, TAry<FVector> const& coords) {
  float smallest = 10;
  for (DuFace const* f = t.faceList; f; f = f->next) {
    if (f->flags & kDuHidden) continue;
    smallest = std::min(
        smallest, HoleCornerCost(coords.data[f->vert[0]->index], coords.data[f->vert[1]->index],
                                 coords.data[f->vert[2]->index]));
  }
  return smallest;
}

// Filling many hole shapes keeps the mesh sound (no face with a vertex twice, no edge with three
// faces, no dangling vertex), closes them all with mode 2, and the flips of mode 4 never lower the
// smallest angle.
TEST(StuffHolesTest, FillingManyShapesKeepsTheMeshSound) {
  for (unsigned seed = 1; seed <= 12; ++seed)
    for (float threshold : {0.3f, 0.9f, 1.5f}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " threshold " << threshold);
      TestMesh g = HoleyGrid(8, seed, 0.35);
      Mesh plain(g, true), flipped(g, true), closed(g, true);
      StuffHoles(&plain.t, plain.coords, kFillHoleFaces, threshold);
      StuffHoles(&flipped.t, flipped.coords, kFillHoleFaces | kFillHoleFlips, threshold);
      StuffHoles(&closed.t, closed.coords, kFillHoleFaces | kFillHoleHidden | kFillHoleFlips,
                 threshold);
      for (Mesh* m : {&plain, &flipped, &closed}) {
        SCOPED_TRACE(m == &plain ? "fill" : m == &flipped ? "fill and flip" : "fill, stuff, flip");
        EXPECT_TRUE(test::IsSound(m->t, Form::kNonManifold));
        EXPECT_TRUE(EdgesAtMostTwice(m->t));
        EXPECT_EQ(m->t.vertFlags.used, 0xFF000007u);
        EXPECT_EQ(m->t.faceFlags.used, 0xFF00001Fu);
      }
      EXPECT_EQ(LoopCount(closed.t), 0);
      EXPECT_GE(SmallestAngleOfMesh(flipped.t, flipped.coords),
                SmallestAngleOfMesh(plain.t, plain.coords));
      EXPECT_EQ(flipped.t.nFaces, plain.t.nFaces);
      UnstuffHoles(&closed.t);
      EXPECT_TRUE(test::IsSound(closed.t, Form::kNonManifold));
      EXPECT_EQ(Count(closed.t, kDuHidden, true), 0);
    }
}

TEST(HoleCornerCostTest, SmallestInteriorAngle) {
  float const pi = 3.14159265f;
  struct Case {
    FVector a, b, c;
    float angle;
  };
  for (Case c : {Case{{0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0}, pi / 3},
                 Case{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, pi / 4},
                 Case{{0, 0, 0}, {10, 0, 0}, {0, 1, 0}, std::atan2(1.0f, 10.0f)},
                 Case{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0}}) {
    EXPECT_NEAR(HoleCornerCost(c.a, c.b, c.c), c.angle, 3e-4);
    EXPECT_NEAR(HoleCornerCost(c.b, c.c, c.a), c.angle, 3e-4);
  }
}

}  // namespace
}  // namespace orv
