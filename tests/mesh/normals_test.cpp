#include <orv/mesh/normals.h>

#include <orv/core/errorx.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/propspan.h>

#include "support/layer_meshes.h"
#include "support/mesh_checks.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::FVector;
using orv::IVector;
using orv::ObjNorms;
using orv::TAry;
using orv::test::LayeredMesh;

float const kInvSqrt3 = static_cast<float>(1.0 / std::sqrt(3.0));

// The cosine the layer compares face normals with, as the header states it.
float CosCrease(float crease) {
  return static_cast<float>(std::cos(static_cast<double>(3.1415927f * crease * 0.0055555557f)));
}

std::vector<FVector> AllCornerNormals(LayeredMesh const& m) {
  std::vector<FVector> out;
  for (size_t t = 0; t < m.faces.size(); ++t) {
    if (!m.faces[t]) continue;
    for (FVector const& n : m.CornerNormals(t)) out.push_back(n);
  }
  return out;
}

void ExpectSameVectors(std::vector<FVector> const& a, std::vector<FVector> const& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    EXPECT_EQ(a[i].z, b[i].z) << i;
  }
}

TEST(ObjNormsTest, NewLayerHasItsDefaults) {
  ObjNorms n;
  EXPECT_EQ(n.mesh, nullptr);
  EXPECT_EQ(n.coordLayer, nullptr);
  EXPECT_EQ(n.creaseAngle, 60.0f);
  EXPECT_EQ(n.shareTolerance, 0.5f);
  EXPECT_FALSE(n.normsValid);
  EXPECT_FALSE(n.faceNormsValid);
  // Nothing to compute without a mesh: nothing happens, nothing is marked valid.
  n.ComputeNorms(true);
  EXPECT_FALSE(n.normsValid);
  EXPECT_FALSE(n.faceNormsValid);
}

TEST(ObjNormsTest, FaceNormalsOfCanonicalMeshes) {
  struct Row {
    orv::test::TestMesh mesh;
    std::vector<FVector> expected;  // by triple position
  };
  float const s = kInvSqrt3;
  std::vector<Row> const rows = {
      {orv::test::Cube(),
       {{0, 0, -1},
        {0, 0, -1},
        {0, 0, 1},
        {0, 0, 1},
        {0, -1, 0},
        {0, -1, 0},
        {0, 1, 0},
        {0, 1, 0},
        {-1, 0, 0},
        {-1, 0, 0},
        {1, 0, 0},
        {1, 0, 0}}},
      // The canonical tetrahedron is oriented inwards: each face normal points away from the
      // opposite vertex's side... towards the centre.
      {orv::test::Tetrahedron(), {{-s, -s, s}, {-s, s, -s}, {s, -s, -s}, {s, s, s}}},
      {orv::test::OpenFan(), {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
      // The collinear middle face gets (0, 0, 0); the triple naming a vertex twice no face.
      {orv::test::ZeroAreaFace(), {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.mesh.name);
    LayeredMesh m(row.mesh);
    m.norms.ComputeFaceNorms(false);
    EXPECT_TRUE(m.norms.faceNormsValid);
    for (size_t t = 0; t < row.expected.size(); ++t) {
      FVector const& n = m.norms.faceNorms[m.faces[t]->index];
      EXPECT_EQ(n, row.expected[t]) << "triple " << t << ": " << n.x << " " << n.y << " " << n.z;
    }
  }
}

TEST(ObjNormsTest, CubeCornerNormalsSplitAtEverySideEdge) {
  LayeredMesh m(orv::test::Cube());
  m.norms.ComputeNorms(false);
  ASSERT_TRUE(m.norms.normsValid);
  // 24 (vertex, side) groups, each with its side's normal; the hasher stores 6 distinct ones and
  // every corner of one side carries the same index.
  EXPECT_EQ(m.norms.normals.count, 6);
  ASSERT_EQ(m.norms.normIdx.count, 12);
  for (size_t side = 0; side < 6; ++side) {
    SCOPED_TRACE(side);
    FVector const n = m.norms.faceNorms[m.faces[2 * side]->index];
    std::set<int> ids;
    for (size_t t : {2 * side, 2 * side + 1}) {
      IVector const tri = m.norms.normIdx[m.faces[t]->index];
      for (int k = 0; k < 3; ++k) {
        ids.insert(tri[k]);
        EXPECT_EQ(m.norms.normals[tri[k]], n);
      }
    }
    EXPECT_EQ(ids.size(), 1u);
  }
  // Without sharing every group keeps its own entry.
  m.norms.shareTolerance = 0;
  m.norms.Update(0);
  EXPECT_EQ(m.norms.normals.count, 24);
}

TEST(ObjNormsTest, CreaseAngleSelectsTheShadingMode) {
  LayeredMesh m(orv::test::Cube());
  // 180: per-vertex normals, the diagonals (three sides of pi / 2 each), no triples.
  m.norms.creaseAngle = 180;
  m.norms.ComputeNorms(true);
  EXPECT_EQ(m.norms.normIdx.count, 0);
  ASSERT_EQ(m.norms.normals.count, 8);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    FVector const n = m.norms.normals[i];
    EXPECT_NEAR(n.x, (i & 1) ? kInvSqrt3 : -kInvSqrt3, 1e-7);
    EXPECT_NEAR(n.y, (i & 2) ? kInvSqrt3 : -kInvSqrt3, 1e-7);
    EXPECT_NEAR(n.z, (i & 4) ? kInvSqrt3 : -kInvSqrt3, 1e-7);
  }
  std::vector<FVector> const corners = m.CornerNormals(0);  // face (0, 2, 3)
  EXPECT_EQ(corners[1], m.norms.normals[2]);
  // 0: flat, no normals and no triples; the corners read the face normals.
  m.norms.creaseAngle = 0;
  m.norms.ComputeNorms(true);
  EXPECT_EQ(m.norms.normals.count, 0);
  EXPECT_EQ(m.norms.normIdx.count, 0);
  for (size_t t = 0; t < 12; ++t)
    for (FVector const& n : m.CornerNormals(t)) EXPECT_EQ(n, m.norms.faceNorms[m.faces[t]->index]);
}

TEST(ObjNormsTest, TetrahedronVertexNormalsFollowTheFaces) {
  // Every corner angle is pi / 3, so each vertex normal is the normalised sum of its three face
  // normals: minus the vertex's own direction for this inward-facing tetrahedron.
  LayeredMesh m(orv::test::Tetrahedron());
  m.norms.creaseAngle = 180;
  m.norms.ComputeNorms(true);
  ASSERT_EQ(m.norms.normals.count, 4);
  auto const& pts = orv::test::Tetrahedron().points;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m.norms.normals[i].x, -pts[static_cast<size_t>(i)].x * kInvSqrt3, 1e-7);
    EXPECT_NEAR(m.norms.normals[i].y, -pts[static_cast<size_t>(i)].y * kInvSqrt3, 1e-7);
    EXPECT_NEAR(m.norms.normals[i].z, -pts[static_cast<size_t>(i)].z * kInvSqrt3, 1e-7);
  }
}

// Pool entries of a fold of two faces computed without sharing: 4 when the middle edge is
// smooth (its two vertices have one group each), 6 when it is hard.
int FoldEntries(float s, float c, float crease, std::vector<int> ids = {}) {
  LayeredMesh m(orv::test::Fold(s, c));
  m.norms.creaseAngle = crease;
  m.norms.shareTolerance = 0;
  for (int id : ids) m.norms.smoothIds.Add(id);
  m.norms.ComputeNorms(true);
  return m.norms.normals.count;
}

TEST(ObjNormsTest, CreaseAngleSplitsExactlyAtTheThreshold) {
  // Fold (3, 4): face normals (0, 0, 1) and (0, 0.6, 0.8), dot product exactly 0.8f. Find the
  // crease angles whose cosine is exactly 0.8f and the one just below them.
  float atThreshold = 0, below = 0;
  for (float a = 36.80f; a < 36.95f; a = std::nextafter(a, 90.0f)) {
    if (CosCrease(a) == 0.8f) {
      atThreshold = a;
      break;
    }
    below = a;
  }
  ASSERT_NE(atThreshold, 0.0f);
  ASSERT_GT(CosCrease(below), 0.8f);
  struct Row {
    char const* name;
    float s, c, crease;
    int entries;
  } const rows[] = {
      {"dot equals the cosine: smooth", 3, 4, atThreshold, 4},
      {"one step below: hard", 3, 4, below, 6},
      {"well above", 3, 4, 60, 4},
      // Perpendicular faces: at 90 degrees the float cosine is just below 0, so they are smooth.
      {"right angle at 90", 1, 0, 90, 4},
      {"right angle at 89.9", 1, 0, 89.9f, 6},
      // Coplanar faces stay smooth even when the cosine rounds to exactly 1.
      {"coplanar, tiny crease", 0, 1, 1e-6f, 4},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FoldEntries(row.s, row.c, row.crease), row.entries);
  }
}

TEST(ObjNormsTest, SmoothingGroupsOverrideTheCrease) {
  // Ids 1 and 2 share no bit: hard even when coplanar. Ids 1 and 3 share bit 1: smooth even at
  // a right angle.
  EXPECT_EQ(FoldEntries(0, 1, 60, {1, 2}), 6);
  EXPECT_EQ(FoldEntries(0, 1, 60, {1, 3}), 4);
  EXPECT_EQ(FoldEntries(1, 0, 60, {1, 3}), 4);
  EXPECT_EQ(FoldEntries(1, 0, 180, {1, 3}), 4);  // with ids, 180 does not mean per vertex
  // The smooth right-angled fold: vertex 1 takes pi / 4 x (0, 0, 1) from A and atan(2) x
  // (0, 1, 0) from B (its corner between (-1, 0, 0) and (-0.5, 0, 1)), normalised.
  LayeredMesh m(orv::test::Fold(1, 0));
  m.norms.smoothIds.Add(1);
  m.norms.smoothIds.Add(3);
  m.norms.ComputeNorms(true);
  double const wa = std::atan(1.0), wb = std::atan(2.0), len = std::hypot(wa, wb);
  FVector const n1 = m.CornerNormals(0)[1];
  EXPECT_EQ(n1.x, 0.0f);
  EXPECT_NEAR(n1.y, wb / len, 1e-6);
  EXPECT_NEAR(n1.z, wa / len, 1e-6);
  EXPECT_EQ(m.CornerNormals(1)[0], n1);  // the same vertex's corner in B shares it
}

TEST(ObjNormsTest, BordersAreHardAndDegenerateFacesAddNothing) {
  // A single triangle: each corner is a group of its own, all with the face normal, stored once.
  LayeredMesh one(orv::test::MakeMesh("triangle", {{0, 1, 2}}, {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}));
  one.norms.ComputeNorms(true);
  EXPECT_EQ(one.norms.normals.count, 1);
  EXPECT_EQ(one.norms.normIdx[0], IVector(0, 0, 0));
  EXPECT_EQ(one.norms.normals[0], FVector(0, 0, 1));

  // The collinear face of the zero-area fan: its corners get (0, 0, 0); its neighbours' sums
  // are exact. A separate degenerate triangle leaves its vertices at (0, 0, 0).
  orv::test::TestMesh z = orv::test::ZeroAreaFace();
  z.tris.push_back({5, 6, 7});
  for (float x : {10.0f, 11.0f, 12.0f}) z.points.push_back(FVector(x, x, 0));
  z.numVerts = 8;
  for (float crease : {60.0f, 180.0f}) {
    SCOPED_TRACE(crease);
    LayeredMesh m(z);
    m.norms.creaseAngle = crease;
    m.norms.ComputeNorms(true);
    EXPECT_EQ(m.CornerNormals(0)[0], FVector(0, 0, 1));  // vertex 0, next to the flat face
    EXPECT_EQ(m.CornerNormals(2)[1], FVector(0, 0, 1));  // vertex 3
    for (FVector const& n : m.CornerNormals(4)) EXPECT_EQ(n, FVector(0, 0, 0));
    if (crease == 60.0f) {
      for (FVector const& n : m.CornerNormals(1)) EXPECT_EQ(n, FVector(0, 0, 0));
    }
  }
}

TEST(ObjNormsTest, RecomputesOnlyWhenAskedTo) {
  LayeredMesh m(orv::test::OpenFan());
  m.norms.ComputeNorms(false);
  std::vector<FVector> const before = AllCornerNormals(m);
  m.coords.coords[0].z = 0.5f;  // behind the layer's back
  m.norms.ComputeNorms(false);
  ExpectSameVectors(AllCornerNormals(m), before);
  m.norms.Update(7);  // always recomputes (the face normals only when they are invalid)
  ExpectSameVectors(AllCornerNormals(m), before);
  m.norms.faceNormsValid = false;
  m.norms.Update(0);
  EXPECT_NE(AllCornerNormals(m)[0], before[0]);
}

TEST(ObjNormsTest, RingFormGivesTheManifoldFormsNormals) {
  orv::test::TestMesh folded = orv::test::Grid(4, 3);
  for (FVector& p : folded.points)
    if (p.x > 2) p.z = p.x - 2;  // a 45-degree fold along x = 2, inside every border fan
  std::vector<orv::test::TestMesh> meshes = {orv::test::OpenFan(), orv::test::GridWithHole(),
                                             orv::test::Cube(), orv::test::TwoComponents(), folded};
  for (auto const& mesh : meshes) {
    for (float crease : {30.0f, 60.0f}) {
      SCOPED_TRACE(mesh.name + " " + std::to_string(crease));
      LayeredMesh m(mesh);
      m.norms.creaseAngle = crease;
      m.norms.shareTolerance = 0;  // pool order differs between the forms; values do not
      m.norms.ComputeNorms(true);
      std::vector<FVector> const manifold = AllCornerNormals(m);
      orv::test::CloseBorderFans(m.mesh);
      ASSERT_TRUE(orv::test::IsSound(m.mesh, orv::test::Form::kRing));
      m.norms.ComputeNorms(true);
      ExpectSameVectors(AllCornerNormals(m), manifold);
      for (IVector const& t : m.norms.normIdx)
        for (int k = 0; k < 3; ++k) EXPECT_GE(t[k], 0);
    }
  }
}

// Corner normals by face index (the builders give face i the index i) and corner.
std::map<int, std::vector<FVector>> NormalsByFace(orv::DuTriang& t, orv::ObjCoords& coords) {
  ObjNorms n;
  n.mesh = &t;
  n.coordLayer = &coords;
  n.shareTolerance = 0;
  n.creaseAngle = 50;
  n.ComputeNorms(true);
  std::map<int, std::vector<FVector>> out;
  for (DuFace* f = t.faceList; f; f = f->next) {
    FVector a, b, c;
    n.GetNormals(f, a, b, c);
    out[f->index] = {a, b, c};
  }
  return out;
}

TEST(ObjNormsTest, LibraryRingFormMatchesTheManifoldForm) {
  // The ring form of the builders splices the two fans of a bow tie into one cycle; the corner
  // normals are those of the manifold form, where the bow tie is split into two records.
  orv::test::TestMesh tent = orv::test::BowTie();
  tent.points[1].z = tent.points[2].z = 0.5f;  // the two wings fold differently
  tent.points[3].z = -1;
  std::vector<orv::test::TestMesh> meshes = {tent, orv::test::GridWithHole(),
                                             orv::test::TwoComponents(), orv::test::Icosphere(1)};
  for (auto const& mesh : meshes) {
    SCOPED_TRACE(mesh.name);
    std::vector<IVector> tris = mesh.tris;
    orv::aryptr<IVector> const view(tris.data(), static_cast<int>(tris.size()));
    orv::ObjCoords coords;
    for (FVector const& p : mesh.points) coords.coords.Add(p);
    TAry<int> split;
    std::unique_ptr<orv::DuTriang> manifold(orv::ToTriang(view, mesh.numVerts, split, nullptr));
    orv::ObjCoords splitCoords(coords);
    for (int from : split) splitCoords.coords.Add(coords.coords[from]);
    orv::ToUMFTriang ring(view, nullptr, mesh.numVerts);
    std::unique_ptr<orv::DuTriang> ringMesh(ring.triang);
    ASSERT_TRUE(ringMesh->umfMode);
    auto const a = NormalsByFace(*manifold, splitCoords);
    auto const b = NormalsByFace(*ringMesh, coords);
    ASSERT_EQ(a.size(), b.size());
    for (auto const& [face, normals] : a) {
      SCOPED_TRACE(face);
      ExpectSameVectors(b.at(face), normals);
    }
  }
}

TEST(ObjNormsTest, SparseIndicesAreCoveredBySpan) {
  // The same grid with face indices 2i + 1 and vertex indices 3i (coordinates spread out): every
  // array spans the largest index, and each face gets the normals of the dense mesh.
  orv::test::TestMesh g = orv::test::Grid(3, 3);
  for (FVector& p : g.points) p.z = 0.1f * p.x * p.x + 0.05f * p.y;
  for (float crease : {20.0f, 180.0f}) {
    SCOPED_TRACE(crease);
    LayeredMesh dense(g);
    dense.norms.creaseAngle = crease;
    dense.norms.ComputeNorms(true);

    LayeredMesh sparse(g);
    sparse.norms.creaseAngle = crease;
    for (DuFace* f = sparse.mesh.faceList; f; f = f->next) f->index = 2 * f->index + 1;
    for (orv::DuVert* v = sparse.mesh.vertList; v; v = v->next) v->index *= 3;
    sparse.coords.coords.SetSize(3 * g.numVerts);
    for (int i = g.numVerts; i-- > 0;) {
      sparse.coords.coords[3 * i] = g.points[static_cast<size_t>(i)];
      sparse.coords.coords[3 * i + 1] = sparse.coords.coords[3 * i + 2] = FVector(9, 9, 9);
    }
    sparse.norms.ComputeNorms(true);
    int const span = 2 * static_cast<int>(g.tris.size());
    EXPECT_EQ(sparse.norms.faceNorms.count, span);
    if (crease != 180.0f) {
      EXPECT_EQ(sparse.norms.normIdx.count, span);
    }
    // The entries of no face are zero, and their triples (-1, -1, -1).
    EXPECT_EQ(sparse.norms.faceNorms[0], FVector(0, 0, 0));
    if (crease != 180.0f) {
      EXPECT_EQ(sparse.norms.normIdx[0], IVector(-1, -1, -1));
    }
    for (size_t t = 0; t < g.tris.size(); ++t) {
      SCOPED_TRACE(t);
      std::vector<FVector> const a = dense.CornerNormals(t), b = sparse.CornerNormals(t);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)]);
    }
  }
}

TEST(ObjNormsTest, HistoryBelowItsFinestPositionKeepsFullSpans) {
  LayeredMesh m(orv::test::Icosphere(2));
  int const full = m.mesh.nFaces;
  ASSERT_GE(orv::test::CoarsenWithHistory(m.mesh, 10), 5);
  ASSERT_LT(m.mesh.nFaces, full);
  EXPECT_EQ(m.mesh.GetMaxFaces(), full);
  m.norms.ComputeNorms(true);
  EXPECT_EQ(m.norms.faceNorms.count, full);
  EXPECT_EQ(m.norms.normIdx.count, full);
  for (DuFace* f = m.mesh.faceList; f; f = f->next) {
    FVector a, b, c;
    m.norms.GetNormals(f, a, b, c);
    for (FVector const& n : {a, b, c}) EXPECT_NEAR(n.Length(), 1.0, 1e-6);
  }
  // Back at full resolution the same arrays serve every face.
  m.mesh.SetPos(m.mesh.GetHistory()->GetMaxPos());
  m.norms.faceNormsValid = false;
  m.norms.ComputeNorms(true);
  EXPECT_EQ(m.norms.faceNorms.count, full);
}

TEST(ObjNormsTest, CorruptFanThrowsAndLeavesNormalsInvalid) {
  // Closed fan of three faces around vertex 0; links of faces 0 and 1 rewired into a loop that
  // never comes back to face 2.
  LayeredMesh m(orv::test::ClosedFan(3));
  DuFace* const t0 = m.faces[0];
  DuFace* const t1 = m.faces[1];
  t1->neigh[1] = DuEFace(t0, 2);
  t0->neigh[2] = DuEFace(t1, 1);
  try {
    m.norms.ComputeNorms(true);
    FAIL() << "no error";
  } catch (orv::ErrorX const& e) {
    EXPECT_STREQ(e.message.GetChars(), "Invalid Triangulation: Bad spot");
  }
  EXPECT_FALSE(m.norms.normsValid);
}

TEST(ObjNormsTest, FlatShadingDeallocTransformAndPointers) {
  LayeredMesh m(orv::test::Cube());
  m.norms.smoothIds.Add(1);
  m.norms.ComputeNorms(true);
  m.norms.MakeFlatShaded();
  EXPECT_EQ(m.norms.creaseAngle, 0.0f);
  EXPECT_TRUE(m.norms.normsValid);
  EXPECT_EQ(m.norms.normals.count + m.norms.normIdx.count + m.norms.smoothIds.count, 0);
  EXPECT_EQ(m.norms.faceNorms.count, 12);

  // A quarter turn about z: x -> y. Valid arrays turn, invalid ones stay.
  m.norms.creaseAngle = 180;
  m.norms.ComputeNorms(true);
  orv::CTransform xf;
  xf.rotation = orv::CRotation(FVector(0, 0, 1), 1.5707964f);
  FVector const n7 = m.norms.normals[7];
  m.norms.ApplyXForm(xf);
  EXPECT_NEAR(m.norms.normals[7].x, -n7.y, 1e-6);
  EXPECT_NEAR(m.norms.normals[7].y, n7.x, 1e-6);
  EXPECT_NEAR(m.norms.faceNorms[m.faces[10]->index].y, 1.0f, 1e-6);  // +x side now faces +y
  m.norms.normsValid = false;
  FVector const kept = m.norms.normals[7];
  m.norms.ApplyXForm(xf);
  EXPECT_EQ(m.norms.normals[7], kept);

  TAry<FVector*> ptrs;
  m.norms.GetAllNorms(ptrs);
  ASSERT_EQ(ptrs.count, 12);
  EXPECT_EQ(ptrs[3], &m.norms.faceNorms[3]);
  m.norms.faceNormsValid = false;
  m.norms.GetAllNorms(ptrs);
  EXPECT_EQ(ptrs.count, 12);  // nothing appended

  m.norms.Dealloc();
  EXPECT_EQ(m.norms.normals.count, 0);
  EXPECT_EQ(m.norms.creaseAngle, 180.0f);
}

TEST(ObjNormsTest, CopyAssignSwapAndEquality) {
  LayeredMesh m(orv::test::Cube());
  m.norms.ComputeNorms(true);
  ObjNorms copy(m.norms);
  EXPECT_EQ(copy.mesh, nullptr);
  EXPECT_EQ(copy.coordLayer, nullptr);
  EXPECT_EQ(copy.normals.capacity, copy.normals.count);
  EXPECT_EQ(copy, m.norms);

  ObjNorms other;
  orv::ObjCoords c;
  other.coordLayer = &c;
  other = m.norms;
  EXPECT_EQ(other.coordLayer, &c);  // assignment keeps the pointers
  EXPECT_EQ(other, m.norms);

  // Arrays not marked valid are not compared; smoothing ids always are.
  other.normals[0].x = 5;
  EXPECT_NE(other, m.norms);
  other.normsValid = m.norms.normsValid = false;
  EXPECT_EQ(other, m.norms);
  other.smoothIds.Add(1);
  EXPECT_NE(other, m.norms);

  ObjNorms a, b;
  a.creaseAngle = 10;
  a.normals.Add(FVector(1, 2, 3));
  a.mesh = &m.mesh;
  a.Swap(b);
  EXPECT_EQ(b.creaseAngle, 10.0f);
  EXPECT_EQ(b.normals.count, 1);
  EXPECT_EQ(a.normals.count, 0);
  EXPECT_EQ(a.mesh, &m.mesh);  // pointers stay
  EXPECT_EQ(b.mesh, nullptr);
}

TEST(ObjNormsTest, AppendExtendsSmoothingIdsAndRotatesFaceNormals) {
  // Destination: the fold (faces 0, 1); source: a cube whose faces 2 and 3 (its +z side) were
  // copied as faces 2 and 3 of the destination.
  LayeredMesh dst(orv::test::Fold(0, 1));
  LayeredMesh src(orv::test::Cube());
  dst.norms.ComputeFaceNorms(true);
  src.norms.ComputeFaceNorms(true);
  for (int i = 0; i < 12; ++i) src.norms.smoothIds.Add(i + 100);
  orv::DuTriangCopyInfo info;
  info.src = &src.mesh;
  info.dst = &dst.mesh;
  for (int k = 0; k < 2; ++k) {
    DuFace* f = dst.mesh.AddNewFace(0, 2 + k);
    f->setverts(dst.faces[0]->vert[0], dst.faces[0]->vert[1], dst.faces[0]->vert[2]);
    info.newFaces.Add(f);
    info.oldFaceInds.Add(src.faces[static_cast<size_t>(2 + k)]->index);
  }
  info.xform.rotation = orv::CRotation(FVector(1, 0, 0), 1.5707964f);  // +z turns to -y
  dst.norms.normsValid = true;
  dst.norms.Append(&src.norms, info);
  EXPECT_FALSE(dst.norms.normsValid);
  ASSERT_TRUE(dst.norms.faceNormsValid);
  ASSERT_EQ(dst.norms.smoothIds.count, 4);
  EXPECT_EQ(dst.norms.smoothIds[0], 0);
  EXPECT_EQ(dst.norms.smoothIds[3], 103);
  ASSERT_EQ(dst.norms.faceNorms.count, 4);
  EXPECT_EQ(dst.norms.faceNorms[0], FVector(0, 0, 1));  // old entries untouched
  EXPECT_NEAR(dst.norms.faceNorms[2].y, -1.0f, 1e-6);
  EXPECT_NEAR(dst.norms.faceNorms[2].z, 0.0f, 1e-6);

  // A source without valid face normals leaves the destination's invalid.
  src.norms.faceNormsValid = false;
  dst.norms.Append(&src.norms, info);
  EXPECT_FALSE(dst.norms.faceNormsValid);
}

TEST(ComputeNormalsTest, SkipsFacesWithoutUsableVertices) {
  // Vertex 3 has index -1 (a Steiner point) and vertex 4 an index beyond the coordinates: the
  // faces touching them add nothing and nothing outside the arrays is read or written.
  orv::DuTriang t;
  orv::DuVert* v[5];
  int const idx[5] = {0, 1, 2, -1, 7};
  for (int i = 0; i < 5; ++i) v[i] = t.AddNewVert(0, idx[i]);
  DuFace* good = t.AddNewFace(0, 0);
  good->setverts(v[0], v[1], v[2]);
  DuFace* steiner = t.AddNewFace(0, 1);
  steiner->setverts(v[0], v[2], v[3]);
  DuFace* beyond = t.AddNewFace(0, 2);
  beyond->setverts(v[1], v[2], v[4]);
  TAry<FVector> pts;
  pts.Add(FVector(0, 0, 0));
  pts.Add(FVector(1, 0, 0));
  pts.Add(FVector(0, 1, 0));
  TAry<FVector> normals;
  orv::ComputeNormals(&t, pts, normals);
  ASSERT_EQ(normals.count, 3);
  for (FVector const& n : normals) EXPECT_EQ(n, FVector(0, 0, 1));
  // With given face normals: a face without a unit normal adds nothing.
  TAry<FVector> fn;
  fn.Add(FVector(0, 0, 0));
  orv::ComputeNormals(&t, pts, fn, normals);
  for (FVector const& n : normals) EXPECT_EQ(n, FVector(0, 0, 0));

  TAry<FVector> w(3, true, FVector(7, 7, 7));
  good->flags |= orv::kDuRemoved;
  orv::ComputeFWeights(&t, pts, w);
  EXPECT_EQ(w[0], FVector(7, 7, 7));  // removed: skipped
  EXPECT_EQ(w[1], FVector(0, 0, 0));  // a vertex outside the coordinates
}

TEST(NormalHasherTest, MergesNormalsOfOneCell) {
  TAry<FVector> pool;
  orv::norm_hasher::NormalHasher h;
  h.Init(pool);
  h.SetAlphaThreshold(0.5f * 3.1415927f * 0.0055555557f);  // the default tolerance
  FVector const a = FVector(0.6f, 0.8f, 0.0f);
  EXPECT_EQ(h.GetNormIndex(a), 0);
  EXPECT_EQ(h.GetNormIndex(FVector(0.6001f, 0.7999f, 0.0f)), 0);  // same cell: a stands for it
  EXPECT_EQ(h.GetNormIndex(FVector(0.0f, 0.0f, 1.0f)), 1);
  EXPECT_EQ(h.GetNormIndex(FVector(0.0f, 0.0f, -1.0f)), 2);  // corner cells are clamped
  EXPECT_EQ(h.GetNormIndex(FVector(0.0f, 0.0f, -1.0f)), 2);
  ASSERT_EQ(pool.count, 3);
  EXPECT_EQ(pool[0], a);

  // No sharing for a tolerance of 0 or below (or whose cosine rounds to 1).
  for (float alpha : {0.0f, -0.1f, 1e-5f}) {
    SCOPED_TRACE(alpha);
    TAry<FVector> p;
    orv::norm_hasher::NormalHasher none;
    none.Init(p);
    none.SetAlphaThreshold(alpha);
    EXPECT_EQ(none.GetNormIndex(a), 0);
    EXPECT_EQ(none.GetNormIndex(a), 1);
  }
  // Thousands of cells (the table grows several times): every cell keeps its first index.
  TAry<FVector> many;
  orv::norm_hasher::NormalHasher g;
  g.Init(many);
  g.SetAlphaThreshold(0.01f);
  std::vector<FVector> dirs;
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 100; ++j) {
      double const t = 3.14159 * (i + 0.5) / 60, p = 6.28318 * j / 100;
      dirs.push_back(FVector(float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)),
                             float(std::cos(t))));
    }
  std::vector<int> first;
  for (FVector const& d : dirs) first.push_back(g.GetNormIndex(d));
  int const cells = many.count;
  EXPECT_GT(cells, 5000);  // nearly all distinct at this pitch (a few meet near the poles)
  for (size_t i = 0; i < dirs.size(); ++i) ASSERT_EQ(g.GetNormIndex(dirs[i]), first[i]) << i;
  EXPECT_EQ(many.count, cells);

  // A wide tolerance: cells of pitch 2 sin(alpha / 2) / 1.73205.
  TAry<FVector> wide;
  orv::norm_hasher::NormalHasher w;
  w.Init(wide);
  w.SetAlphaThreshold(1.0f);
  EXPECT_EQ(w.GetNormIndex(FVector(1, 0, 0)), 0);
  EXPECT_EQ(w.GetNormIndex(FVector(0.99f, 0.1f, 0.05f)), 0);
}

TEST(ObjCoordsTest, BoxCachingAndTransform) {
  orv::ObjCoords c;
  EXPECT_FALSE(c.bboxValid);
  c.UpdateBBox(true);  // empty: the empty box, valid
  EXPECT_TRUE(c.bboxValid);
  EXPECT_EQ(c.bboxMin, FVector(FLT_MAX, FLT_MAX, FLT_MAX));
  EXPECT_EQ(c.bboxMax, FVector(-FLT_MAX, -FLT_MAX, -FLT_MAX));
  c.coords.Add(FVector(1, -2, 3));
  c.coords.Add(FVector(-1, 5, 0));
  c.UpdateBBox(false);  // valid: nothing, even though the points changed
  EXPECT_EQ(c.bboxMin, FVector(FLT_MAX, FLT_MAX, FLT_MAX));
  c.UpdateBBox(true);
  EXPECT_EQ(c.bboxMin, FVector(-1, -2, 0));
  EXPECT_EQ(c.bboxMax, FVector(1, 5, 3));

  orv::CTransform xf;
  xf.scale = 2;
  xf.translation = FVector(10, 0, 0);
  c.ApplyXForm(xf);
  EXPECT_FALSE(c.bboxValid);
  EXPECT_EQ(c.coords[0], FVector(12, -4, 6));

  c.coords.Compact();
  c.coords.Reserve(10);
  orv::ObjCoords copy(c);
  EXPECT_EQ(copy.coords.capacity, 2);
  orv::ObjCoords assigned;
  assigned = c;
  EXPECT_EQ(assigned.coords.capacity, 2);
  EXPECT_EQ(assigned.coords[1], c.coords[1]);
}

TEST(PropSpanTest, SpansCoverSparseAndNegativeIndices) {
  orv::DuTriang t;
  bool dense = true;
  EXPECT_EQ(orv::FacePropSpan(t, &dense), 0);
  EXPECT_TRUE(dense);
  for (int i : {0, 1, 2}) t.AddNewFace(0, i);
  EXPECT_EQ(orv::FacePropSpan(t, &dense), 3);
  EXPECT_TRUE(dense);
  t.AddNewFace(0, -1);  // a face of point insertion: no entry
  EXPECT_EQ(orv::FacePropSpan(t, &dense), 3);
  EXPECT_TRUE(dense);
  t.AddNewFace(0, 9);
  EXPECT_EQ(orv::FacePropSpan(t, &dense), 10);
  EXPECT_FALSE(dense);
  t.AddNewVert(0, 4);
  EXPECT_EQ(orv::VertPropSpan(t, &dense), 5);
  EXPECT_FALSE(dense);
}

}  // namespace
