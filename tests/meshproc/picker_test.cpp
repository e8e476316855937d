/*
 * Exercises two pickers and two projection caches. The simple picker is handed weights through
 * TestFace and keeps what it accepts, while the camera picker projects a mesh and finds the face
 * under a pixel. A pick starts with BeginPick, which clears the previous hit, goes on with Pick or
 * PickProjected for one mesh after another, and ends with the getters. The camera tests run the
 * projection forwards with PixelOf, pick at the resulting pixel and check that the same face or
 * point comes back. The last test follows the references a cache holds on a host camera's objects.
 */
#include <orv/meshproc/picker.h>

#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/geometry/triangle.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>

#include "support/dutrans_support.h"
#include "support/meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

namespace {

using orv::DuFace;
using orv::DuTrans;
using orv::FPoint;
using orv::FVector;
using orv::refptr;
using orv::VirtPicker;
using orv::test::MakeDuTrans;
using orv::test::MakeMesh;

void ExpectNear(FVector a, FVector b, double eps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

FVector const kThird(1.0f / 3, 1.0f / 3, 1.0f / 3);

// A camera framing the sphere of the given centre and radius, 640 x 480 pixels.
orv::QCamera Framing(FVector target, float radius) {
  orv::QCamera cam;
  cam.target = target;
  cam.radius = radius;
  // Together these two give p * normScale + normOffset = (p - target) / radius, which takes the
  // framed sphere to the unit sphere.
  cam.normScale = 1 / radius;
  cam.normOffset = target * (-1 / radius);
  cam.depthTarget = target;
  cam.depthRadius = radius;
  cam.SetViewportSize(orv::IPoint(640, 480));
  return cam;
}

// The pixel (x right, y down) where the camera shows the model point p of a mesh placed by xf,
// and its projected depth.
FPoint PixelOf(orv::QCamera const& cam, orv::CTransform const& xf, FVector p, float* depth) {
  orv::TransformerProjector tp;
  tp.Init(&cam, xf);
  FVector v = tp.view * p;
  tp.projector.ProjectArray(&v, 1);
  if (depth) *depth = v.z;
  // Both axes are scaled by halfMax, which keeps pixels square, and y is flipped. On a 256 x 256
  // viewport, where halfMax is 128, the projected point (0.25, 0.25) lands on pixel (160, 96).
  return FPoint(v.x * cam.halfMax + cam.halfWidth, cam.halfHeight - v.y * cam.halfMax);
}

FVector Centroid(DuTrans const& m, DuFace const* f) {
  FVector const a = m.coords[f->vert[0]->index], b = m.coords[f->vert[1]->index],
                c = m.coords[f->vert[2]->index];
  return (a + b + c) * (1.0f / 3);
}

// Twice the area over the perimeter of the face's image, in pixels (the radius of the largest
// circle inside it), signed by its winding on the screen (positive: seen from the front).
double PixelInradius(orv::QCamera const& cam, DuTrans const& m, DuFace const* f) {
  FPoint p[3];
  for (int k = 0; k < 3; ++k) p[k] = PixelOf(cam, m.xform, m.coords[f->vert[k]->index], nullptr);
  // y runs down on the screen: a face that is counter-clockwise in the view is clockwise here.
  double const cross = -(p[1] - p[0]).Cross(p[2] - p[0]);
  double perim = 0;
  for (int k = 0; k < 3; ++k) {
    FPoint const d = p[(k + 1) % 3] - p[k];
    perim += std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
  }
  // For a right triangle with legs of 3 and 4 pixels the cross product is 12 and the perimeter 12,
  // giving a radius of 1.
  return cross / perim;
}

void BeginAt(VirtPicker* picker, FPoint px) {
  // Picks take whole pixels, so the picked position can be off by up to half a pixel along each
  // axis. Tests that compare positions have to allow for that.
  picker->BeginPick(static_cast<int>(std::lround(px.x)), static_cast<int>(std::lround(px.y)));
}

// ---- The simple picker.

TEST(SimplePickerTest, NoHitDefaults) {
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "camera picker" : "simple picker");
    refptr<VirtPicker> p = camera ? orv::CreateCameraPicker(nullptr) : orv::CreateSimplePicker();
    p->BeginPick(3, 4);
    EXPECT_EQ(p->GetFace(), nullptr);
    EXPECT_EQ(p->GetTrans(), nullptr);
    EXPECT_EQ(p->GetPoint(), FVector(0, 0, 0));
    EXPECT_EQ(p->GetCenter(), FVector(0, 0, 0));
    EXPECT_EQ(p->GetWeights(), FVector(0.33333334f, 0.33333334f, 0.33333334f));
    // The outputs start with values that are not the defaults, which proves that a failed query
    // still writes them.
    FPoint uv(5, 5);
    EXPECT_FALSE(p->GetTxtCoord(uv));
    EXPECT_EQ(uv, FPoint(0, 0));
    FVector n(5, 5, 5);
    EXPECT_FALSE(p->GetNormal(n));
    EXPECT_EQ(n, FVector(1, 0, 0));
    auto m = MakeDuTrans(orv::test::Grid(1, 1));
    p->Pick(m.get());  // without a camera: nothing
    EXPECT_EQ(p->GetFace(), nullptr);
  }
}

TEST(SimplePickerTest, ReferenceCounting) {
  VirtPicker* p = orv::CreateSimplePicker();
  // A new picker starts with a count of zero, so the first AddRef returns 1 and the matching
  // Release destroys it. A refptr built from the returned pointer is therefore its first owner.
  EXPECT_EQ(p->AddRef(), 1);
  EXPECT_EQ(p->AddRef(), 2);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(p->Release(), 0);  // destroyed
}

TEST(SimplePickerTest, WeightsAndWindingTable) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // kMain is the record that GetFace, GetPoint and GetWeights read. A hit in kBack leaves GetFace
  // null and shows through GetCenter.
  enum Where { kNone, kMain, kBack };
  struct Row {
    char const* name;
    FVector w;
    // The signs decide the row: no negative weight is a front hit, no positive one is a back hit,
    // and mixed signs miss. All zeros land with the back hits, and a NaN matches neither side.
    Where culled, collected, accepted;  // default; back hits collected; culling off
  } const rows[] = {
      {"inside", {0.2f, 0.3f, 0.5f}, kMain, kMain, kMain},
      {"opposite winding", {-0.2f, -0.3f, -0.5f}, kNone, kBack, kMain},
      {"outside", {0.5f, -0.2f, 0.7f}, kNone, kNone, kNone},
      {"on an edge", {0, 0.5f, 0.5f}, kMain, kMain, kMain},
      {"at a corner", {1, 0, 0}, kMain, kMain, kMain},
      {"on an edge, opposite winding", {0, -0.5f, -0.5f}, kNone, kBack, kMain},
      {"all zero", {0, 0, 0}, kNone, kBack, kMain},
      {"not a number", {nan, 0.5f, 0.5f}, kNone, kNone, kNone},
  };
  auto m = MakeDuTrans(orv::test::Grid(1, 1));
  DuFace* const f = m->faceList;
  FVector const p0 = m->coords[f->vert[0]->index], p1 = m->coords[f->vert[1]->index],
                p2 = m->coords[f->vert[2]->index];
  for (auto const& row : rows) {
    for (int setting = 0; setting < 3; ++setting) {
      SCOPED_TRACE(::testing::Message() << row.name << ", setting " << setting);
      refptr<VirtPicker> p = orv::CreateSimplePicker();
      if (setting == 1) p->SetCollectBackHits(true);
      if (setting == 2) p->SetCullBackHits(false);
      Where const expect = setting == 0 ? row.culled : setting == 1 ? row.collected : row.accepted;
      // The return value is true for a back hit that was collected as well, so it does not imply
      // that GetFace is set.
      EXPECT_EQ(p->TestFace(m.get(), f, row.w), expect != kNone);
      // The weights are used as given, without normalising. For the opposite winding they sum to
      // -1, so the expected point is the mirror image of the point on the face through the origin.
      FVector const point = p0 * row.w.x + p1 * row.w.y + p2 * row.w.z;
      EXPECT_EQ(p->GetFace(), expect == kMain ? f : nullptr);
      if (expect == kMain) {
        EXPECT_EQ(p->GetPoint(), point);
        EXPECT_EQ(p->GetWeights(), row.w);
        EXPECT_EQ(p->GetTrans(), m.get());
      } else if (expect == kBack) {
        EXPECT_EQ(p->GetCenter(), point);
      }
      p->BeginPick(0, 0);  // clears
      EXPECT_EQ(p->GetFace(), nullptr);
      EXPECT_EQ(p->GetCenter(), FVector(0, 0, 0));
    }
  }
}

TEST(SimplePickerTest, LastAcceptedFaceWinsAndCentreJoinsBothRecords) {
  auto m = MakeDuTrans(orv::test::Grid(1, 1));
  DuFace* const a = m->faceList;
  DuFace* const b = a->next;
  refptr<VirtPicker> p = orv::CreateSimplePicker();
  p->SetCollectBackHits(true);
  EXPECT_TRUE(p->TestFace(m.get(), a, FVector(1, 0, 0)));
  // TestFace compares no depths, so the later of two accepted faces replaces the earlier one.
  EXPECT_TRUE(p->TestFace(m.get(), b, FVector(0, 1, 0)));
  EXPECT_EQ(p->GetFace(), b);
  EXPECT_TRUE(p->TestFace(m.get(), a, FVector(-1, 0, 0)));  // back record
  EXPECT_EQ(p->GetFace(), b);
  FVector const front = m->coords[b->vert[1]->index];
  // The back hit came in with weight -1 on this corner, hence the negated coordinate. GetCenter
  // then averages the back and front points.
  FVector const back = m->coords[a->vert[0]->index] * -1.0f;
  EXPECT_EQ(p->GetPoint(), front);
  EXPECT_EQ(p->GetCenter(), (back + front) * 0.5f);
  // Only indices 0 and 1 remain valid, and a triangle has three distinct vertices, so at least one
  // of them is now out of range. The throw must leave the earlier record in place.
  m->coords.SetSize(2);
  EXPECT_THROW(p->TestFace(m.get(), a, FVector(1, 0, 0)), orv::ErrorX);
  EXPECT_EQ(p->GetFace(), b);
}

TEST(SimplePickerTest, TextureCoordinatesAndNormalsAtTheHit) {
  auto m = MakeDuTrans(orv::test::Grid(1, 1));
  // The coordinates are a linear function of position, so the interpolated pair must equal that
  // same function of the hit point. With tcIdx still empty they are looked up by vertex.
  for (FVector const& c : m->coords) m->tcs.Add(FPoint(c.x * 0.5f, c.y));
  DuFace* const f = m->faceList;
  FVector const w(0.2f, 0.3f, 0.5f);
  refptr<VirtPicker> p = orv::CreateSimplePicker();
  ASSERT_TRUE(p->TestFace(m.get(), f, w));
  FPoint uv;
  EXPECT_FALSE(p->GetTxtCoord(uv));  // coordinates, but the part has no texture
  refptr<orv::TxtInfo> tex = new orv::TxtInfo;
  // The texture is attached after the hit was recorded and still changes the answer, because the
  // picker consults the mesh when it is asked.
  m->parts[0].SetTexture(tex);
  ASSERT_TRUE(p->GetTxtCoord(uv));
  FVector const hit = p->GetPoint();
  EXPECT_NEAR(uv.x, hit.x * 0.5f, 1e-6);
  EXPECT_NEAR(uv.y, hit.y, 1e-6);
  // Per-corner triples into a coordinate array of their own.
  m->tcs.Flush();
  m->tcs.Add(FPoint(7, 0));
  m->tcs.Add(FPoint(0, 7));
  m->tcs.Add(FPoint(0, 0));
  m->tcIdx.SetSize(m->GetFIndSpan());
  // Corner 0 holds (7, 0), corner 1 (0, 7) and corner 2 the origin, so weights of 0.2, 0.3 and 0.5
  // give (1.4, 2.1). Swapped corners would give another pair.
  m->tcIdx.Fill(orv::IVector(0, 1, 2));
  ASSERT_TRUE(p->GetTxtCoord(uv));
  EXPECT_NEAR(uv.x, 7 * w.x, 1e-6);
  EXPECT_NEAR(uv.y, 7 * w.y, 1e-6);
  m->tcIdx.Fill(orv::IVector(0, 1, 3));  // a coordinate that does not exist
  EXPECT_FALSE(p->GetTxtCoord(uv));
  FVector n;
  ASSERT_TRUE(p->GetNormal(n));
  ExpectNear(n, FVector(0, 0, 1), 1e-6);
  // Flat shading: the face normal.
  m->MakeFlatShaded();
  ASSERT_TRUE(p->GetNormal(n));
  ExpectNear(n, FVector(0, 0, 1), 1e-6);
}

// ---- The camera picker.

void ExpectEveryFaceCentreHitsItsFace(DuTrans& mesh, orv::QCamera& cam) {
  refptr<VirtPicker> p = orv::CreateCameraPicker(&cam);
  int tried = 0;
  for (DuFace* f = mesh.faceList; f; f = f->next) {
    // An inradius of 2 pixels leaves room for rounding the centroid to a whole pixel, which moves
    // it by at most about 0.71 pixels, so the pick stays inside the face.
    if (PixelInradius(cam, mesh, f) < 2) continue;  // seen from behind, or a sliver
    ++tried;
    FPoint const px = PixelOf(cam, mesh.xform, Centroid(mesh, f), nullptr);
    BeginAt(p, px);
    p->Pick(&mesh);
    ASSERT_EQ(p->GetFace(), f) << "face " << f->index;
    EXPECT_EQ(p->GetTrans(), &mesh);
    // The hit point is in mesh coordinates, on the face, and shows at the picked pixel.
    FVector const w = p->GetWeights();
    EXPECT_GE(std::min(w.x, std::min(w.y, w.z)), 0.0f);
    EXPECT_NEAR(w.x + w.y + w.z, 1, 1e-5);
    FPoint const back = PixelOf(cam, mesh.xform, p->GetPoint(), nullptr);
    // The ray went through the rounded pixel, so the hit point is compared with that and not with
    // the exact projection of the centroid.
    EXPECT_NEAR(back.x, std::lround(px.x), 0.02);
    EXPECT_NEAR(back.y, std::lround(px.y), 0.02);
  }
  // Guards against a pass in which the size test skipped all the faces.
  EXPECT_GT(tried, 0);
}

TEST(CameraPickerTest, EveryFaceCentreOfAGridHitsThatFace) {
  auto m = MakeDuTrans(orv::test::Grid(8, 6));
  orv::QCamera cam = Framing(FVector(4, 3, 0), 6);
  ExpectEveryFaceCentreHitsItsFace(*m, cam);
}

TEST(CameraPickerTest, EveryVisibleFaceCentreOfAPlacedSphereHitsThatFace) {
  auto m = MakeDuTrans(orv::test::Icosphere(4));
  // Scale, rotation and translation are all in play here, so a hit left in world coordinates would
  // miss the round trip through PixelOf.
  m->xform = orv::CTransform(2, orv::CRotation(FVector(1, 2, 3), 0.7f), FVector(1, -2, 0.5f));
  orv::QCamera cam = Framing(FVector(1, -2, 0.5f), 2.4f);
  ExpectEveryFaceCentreHitsItsFace(*m, cam);
  cam.SetFieldOfView(0);  // orthographic
  ExpectEveryFaceCentreHitsItsFace(*m, cam);
}

// A picker over a hand-made cache: the 4 x 4 grid's vertex (x, y) projected exactly to
// ((x - 2) / 4, (y - 2) / 4) at depth -0.5, on a 256 x 256 viewport (32 pixels per cell), so that
// picks on edges and at vertices have weights of exactly 0.
struct ExactPick {
  std::unique_ptr<DuTrans> mesh = MakeDuTrans(orv::test::Grid(4, 4));
  orv::QCamera cam;
  orv::ProjCache cache;
  refptr<VirtPicker> picker;

  ExactPick() {
    cam.SetViewportSize(orv::IPoint(256, 256));
    // The picker is given the address of cam. It is declared after cam and cache, so it is
    // destroyed before them.
    picker = orv::CreateCameraPicker(&cam);
    // Positions are appended in coordinate order, because they are looked up by vertex index.
    // Quarters are exact in binary, so no rounding creeps in.
    for (FVector const& c : mesh->coords)
      cache.positions.Add(FVector((c.x - 2) * 0.25f, (c.y - 2) * 0.25f, -0.5f));
    // Marks the cache as filled, so that the hand-made positions are used as they stand.
    cache.valid = true;
  }
  // Picks the model point (x, y) of the grid plane.
  DuFace* PickAt(float x, float y) {
    // A cell is 32 pixels wide, so vertices and edge midpoints fall on whole pixels and the casts
    // drop nothing: (2.5, 2) becomes pixel (144, 128).
    picker->BeginPick(static_cast<int>(128 + 32 * (x - 2)), static_cast<int>(128 - 32 * (y - 2)));
    picker->PickProjected(mesh.get(), &cache);
    return picker->GetFace();
  }
};

bool HasVertex(DuFace const* f, int v) {
  return f->vert[0]->index == v || f->vert[1]->index == v || f->vert[2]->index == v;
}

TEST(CameraPickerTest, PicksOnSharedEdgesAndVerticesHitOneOfTheirFaces) {
  ExactPick e;
  int picks = 0;
  for (DuFace* f = e.mesh->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      // This is the edge opposite corner k. An inner edge comes up twice, once from each of its
      // faces.
      int const a = f->vert[orv::next3(k)]->index, b = f->vert[orv::prev3(k)]->index;
      FVector const pa = e.mesh->coords[a], pb = e.mesh->coords[b];
      SCOPED_TRACE(::testing::Message() << "edge " << a << "-" << b);
      DuFace* const hit = e.PickAt((pa.x + pb.x) / 2, (pa.y + pb.y) / 2);
      ASSERT_NE(hit, nullptr);
      // Either face on the edge is a valid answer, so the test asks only that the hit contains
      // both ends.
      EXPECT_TRUE(HasVertex(hit, a) && HasVertex(hit, b));
      if (hit == f) ++picks;
      DuFace* const atVertex = e.PickAt(pa.x, pa.y);
      ASSERT_NE(atVertex, nullptr);
      EXPECT_TRUE(HasVertex(atVertex, a));
    }
  EXPECT_GT(picks, 0);
}

TEST(CameraPickerTest, NearestDepthWinsAndTiesKeepTheEarlierFace) {
  // The triangles coincide but have their own vertices, so the depth of one can be changed without
  // touching the other.
  auto m =
      MakeDuTrans(MakeMesh("two", {{0, 1, 2}, {3, 4, 5}},
                           {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  orv::QCamera cam;
  cam.SetViewportSize(orv::IPoint(256, 256));
  orv::ProjCache cache;
  for (FVector const& c : m->coords) cache.positions.Add(FVector(c.x * 0.5f, c.y * 0.5f, -0.5f));
  cache.valid = true;
  refptr<VirtPicker> p = orv::CreateCameraPicker(&cam);
  auto pick = [&] {
    // Pixel (144, 112) is the projected point (0.125, 0.125), inside both triangles with weights
    // 0.5, 0.25 and 0.25.
    p->BeginPick(128 + 16, 128 - 16);
    p->PickProjected(m.get(), &cache);
    return p->GetFace();
  };
  DuFace* const first = m->faceList;
  EXPECT_EQ(pick(), first);  // equal depths
  DuFace* const second = first->next;
  // Smaller z is nearer, so -0.6 beats the first face's -0.5.
  for (int k = 0; k < 3; ++k) cache.positions[second->vert[k]->index].z = -0.6f;
  EXPECT_EQ(pick(), second);                            // nearer
  cache.positions[second->vert[0]->index].z = 0.0005f;  // behind the near plane
  EXPECT_EQ(pick(), first);
  // The second face still has its vertex behind the near plane, so once one of these bits rules
  // out the first face nothing is left to hit.
  for (uint32_t bit : {1u, 2u, 16u}) {
    first->flags = bit;
    EXPECT_EQ(pick(), nullptr) << bit;
  }
  first->flags = 0x20;  // other bits do not matter
  EXPECT_EQ(pick(), first);
}

TEST(CameraPickerTest, FacesSeenFromBehind) {
  // One triangle turned away from the camera.
  auto m = MakeDuTrans(MakeMesh("away", {{0, 2, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  orv::QCamera cam = Framing(FVector(0.3f, 0.3f, 0), 1);
  FVector const c = Centroid(*m, m->faceList);
  FPoint const px = PixelOf(cam, m->xform, c, nullptr);
  // Makes sure the triangle really is turned away and large enough on the screen that rounding the
  // pixel cannot miss it.
  ASSERT_LT(PixelInradius(cam, *m, m->faceList), -2);
  for (int setting = 0; setting < 3; ++setting) {
    SCOPED_TRACE(setting);
    refptr<VirtPicker> p = orv::CreateCameraPicker(&cam);
    if (setting == 1) p->SetCollectBackHits(true);
    if (setting == 2) p->SetCullBackHits(false);
    BeginAt(p, px);
    p->Pick(m.get());
    EXPECT_EQ(p->GetFace(), setting == 2 ? m->faceList : nullptr);
    // The collected hit is the real point on the face, not its negative as with the raw weights
    // given to the simple picker. The tolerance covers the rounded pixel.
    if (setting == 1) ExpectNear(p->GetCenter(), c, 0.01);
    if (setting == 2) ExpectNear(p->GetPoint(), c, 0.01);
  }
}

TEST(CameraPickerTest, MeshesCompeteByDepthAndAreMappedBackOnce) {
  auto nearMesh = MakeDuTrans(orv::test::Grid(2, 2));
  auto farMesh = MakeDuTrans(orv::test::Grid(2, 2));
  nearMesh->xform = orv::CTransform(1, orv::CRotation(), FVector(0, 0, 0.5f));
  orv::QCamera cam = Framing(FVector(1, 1, 0), 2);
  FPoint const px = PixelOf(cam, nearMesh->xform, FVector(0.7f, 0.6f, 0), nullptr);
  // The nearer mesh has to win whether it is picked first or second.
  for (bool nearFirst : {true, false}) {
    refptr<VirtPicker> p = orv::CreateCameraPicker(&cam);
    BeginAt(p, px);
    p->Pick(nearFirst ? nearMesh.get() : farMesh.get());
    p->Pick(nearFirst ? farMesh.get() : nearMesh.get());
    EXPECT_EQ(p->GetTrans(), nearMesh.get());
    FVector const hit = p->GetPoint();
    // In world coordinates the hit would have z = 0.5, the offset of the near mesh.
    EXPECT_NEAR(hit.z, 0, 1e-5);  // mesh coordinates, not the world's
    p->Pick(nearMesh.get());      // the same mesh again: not mapped twice
    ExpectNear(p->GetPoint(), hit, 1e-6);
  }
}

TEST(CameraPickerTest, CacheCoversEveryCoordinateOfASparseMesh) {
  // Vertex indices 7, 8, 9 with ten coordinates: the projected positions are read by index.
  auto m = std::make_unique<DuTrans>();
  for (int i = 0; i < 10; ++i) m->coords.Add(FVector(float(i % 3), float(i / 3 % 2), 0));
  m->coords[7] = FVector(0, 0, 0);
  m->coords[8] = FVector(1, 0, 0);
  m->coords[9] = FVector(0, 1, 0);
  orv::IVector tri(7, 8, 9);
  m->AddFaces(orv::aryptr<orv::IVector>(&tri, 1));
  // Three vertices are in use but ten coordinates exist. Sizing the cache by nVerts would leave
  // indices 7 to 9 outside it.
  ASSERT_EQ(m->nVerts, 3);
  orv::QCamera cam = Framing(FVector(0.3f, 0.3f, 0), 1);
  orv::ProjCache cache;
  cache.Validate(&cam, m.get());
  EXPECT_EQ(cache.positions.count, 10);
  EXPECT_TRUE(cache.valid);
  refptr<VirtPicker> p = orv::CreateCameraPicker(&cam);
  BeginAt(p, PixelOf(cam, m->xform, FVector(0.25f, 0.25f, 0), nullptr));
  p->Pick(m.get());
  EXPECT_EQ(p->GetFace(), m->faceList);
  // A cache filled for another mesh is filled again for this one.
  auto other = MakeDuTrans(orv::test::Grid(1, 1));
  // The cache is still marked valid at this point, so the change of mesh alone has to trigger the
  // refill.
  cache.Validate(&cam, other.get());
  EXPECT_EQ(cache.positions.count, 4);
}

// ---- The host camera's cache.

struct CountingObject : orv::GenCameraObject {
  // The count starts at zero and Release never deletes, because the objects are members of the
  // camera. The value is simply the number of references outstanding.
  int refs = 0;
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
};

struct CountingCamera : orv::GenCamera {
  int fills = 0;
  CountingObject objects[2];
  orv::GenCameraObject* GetMeshObject(DuTrans* mesh) override {
    // The parity of the face count selects the object, so a mesh with 2 faces and one with 3 get
    // different ones.
    return mesh ? &objects[mesh->nFaces % 2] : nullptr;
  }
  // The second array comes before the first in the parameter list. The returned 42 is what the
  // cache must hand on as fillResult.
  uint8_t FillProjection(DuTrans*, orv::TAry<uint8_t>& second, orv::TAry<uint8_t>& first) override {
    ++fills;
    first.Add(1);
    second.Add(2);
    return 42;
  }
};

TEST(GenProjCacheTest, FillsOncePerMeshAndHoldsOneReference) {
  CountingCamera cam;
  auto a = MakeDuTrans(orv::test::Grid(1, 1));  // 2 faces: object 0
  auto b = MakeDuTrans(orv::test::Strip(3));    // 3 faces: object 1
  {
    // The cache lives in an inner block, so that its destructor runs while cam still exists and
    // the last check can see the reference given back.
    orv::GenProjCache cache;
    cache.Validate(&cam, a.get());
    cache.Validate(&cam, a.get());
    EXPECT_EQ(cam.fills, 1);
    EXPECT_EQ(cache.fillResult, 42);
    // Still one entry after two calls, so the second Validate neither refilled nor appended.
    EXPECT_EQ(cache.first.count, 1);
    EXPECT_EQ(cache.object, &cam.objects[0]);
    EXPECT_EQ(cam.objects[0].refs, 1);
    cache.Validate(&cam, b.get());
    EXPECT_EQ(cam.fills, 2);
    // Moving to another mesh's object gives up the reference on the old one, so one is held at a
    // time.
    EXPECT_EQ(cam.objects[0].refs, 0);
    EXPECT_EQ(cam.objects[1].refs, 1);
    // Clearing the flag asks for a new fill while the object stays the same, which must not add a
    // second reference.
    cache.valid = false;
    cache.Validate(&cam, b.get());  // the same object: no new reference
    EXPECT_EQ(cam.objects[1].refs, 1);
  }
  EXPECT_EQ(cam.objects[1].refs, 0);
}

}  // namespace
