#include <orv/core/errorx.h>
#include <orv/geometry/screenproj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>
#include "support/vectors.h"

namespace {

using orv::CRotation;
using orv::CTransform;
using orv::FPoint;
using orv::FVector;
using orv::IPoint;
using orv::ProjMat;
using orv::QCamera;
using orv::TPBBox;
using orv::TransformerProjector;
using orv::TRect;
using orv::TVBBox;
using orv::ViewMat;
using orv::ViewProjector;

using orv::test::ExpectNear;

void ExpectRect(TRect<int> const& r, int x0, int y0, int x1, int y1) {
  EXPECT_EQ(r.x0, x0);
  EXPECT_EQ(r.y0, y0);
  EXPECT_EQ(r.x1, x1);
  EXPECT_EQ(r.y1, y1);
}

ViewProjector Projector(float fovEquiv, float a, float b) {
  ViewProjector vp;
  vp.fovEquiv = fovEquiv, vp.a = a, vp.b = b;
  return vp;
}

// x and y of P's normalised device coordinates of p.
FPoint Ndc(ProjMat const& P, FVector const& p) {
  double v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = double(P(i, 0)) * p.x + double(P(i, 1)) * p.y + double(P(i, 2)) * p.z + P(i, 3);
  return FPoint(float(v[0] / v[3]), float(v[1] / v[3]));
}

// A camera of 640 x 480 pixels with a turned, zoomed and panned model.
QCamera TestCamera(float fov) {
  QCamera cam;
  cam.SetViewportSize(IPoint(640, 480));
  cam.SetFieldOfView(fov);
  cam.ownModel = CTransform(1.3f, CRotation(FVector(1, 2, 0.5f), 0.6f), FVector(0.1f, -0.2f, 0));
  return cam;
}

// The pixel position of a model point p placed by xf, projected independently of
// TransformerProjector: through the camera's world-to-viewport matrix and its depth scale.
FPoint Pixel(QCamera const& cam, CTransform const& xf, FVector const& p) {
  FVector w = cam.GetWorldToViewportMat() * xf.Apply(p);
  float k = cam.DepthScale(w.z) / cam.cotHalfAngle;
  return FPoint(cam.halfWidth + w.x * k, cam.halfHeight + w.y * k);
}

FVector Corner(TVBBox<float> const& box, int i) {
  return FVector((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                 (i & 4) ? box.max.z : box.min.z);
}

TEST(ViewProjector, SetChoosesTheMode) {
  struct Case {
    float a, b, mode;
  } cases[] = {{-1, 0, 180}, {-0.5f, 2, 22.5f}, {0, 2, 0}, {0, 0, 180}, {1, 3, 22.5f}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
    ViewProjector vp;
    vp.Set(c.a, c.b);
    EXPECT_EQ(vp.fovEquiv, c.mode);
    EXPECT_EQ(vp.a, c.a);
    EXPECT_EQ(vp.b, c.b);
  }
}

TEST(ViewProjector, ProjectArrayPerMode) {
  struct Case {
    char const* name;
    ViewProjector vp;
    FVector in, out;
  } cases[] = {
      {"perspective front", Projector(45, -1, 0), FVector(1, 2, -2), FVector(0.5f, 1, -0.5f)},
      {"perspective behind", Projector(90, -1, 0), FVector(1, 2, 0), FVector(1, 2, 0.001f)},
      {"on the near plane", Projector(180, -1, 0), FVector(3, 4, -0.001f), FVector(3, 4, 0)},
      {"orthographic", Projector(0, 0, 2), FVector(1, 2, -2), FVector(0.5f, 1, -0.5f)},
      {"orthographic behind", Projector(0, 0, 2), FVector(1, 2, 5), FVector(1, 2, 5.001f)},
      {"blend", Projector(22.5f, -0.5f, 2), FVector(1, 2, -2), FVector(1.0f / 3, 2.0f / 3, -0.5f)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    FVector p = c.in;
    c.vp.ProjectArray(&p, 1);
    ExpectNear(p, c.out, 1e-7);
  }
  // A point exactly at z = -0.001 is not in front.
  FVector p(3, 4, -0.001f);
  Projector(45, -1, 0).ProjectArray(&p, 1);
  EXPECT_EQ(p.z, 0.0f);
}

TEST(ViewProjector, UnprojectRestoresProjectedPoints) {
  FVector p(0.5f, 1, -0.5f);
  ViewProjector persp = Projector(45, -1, 0);
  persp.UnprojectInPlace(p);
  EXPECT_EQ(p, FVector(1, 2, -2));

  ViewProjector const modes[] = {Projector(45, -1, 0), Projector(120, -1, 0),
                                 Projector(0, 0, 3.6131258f), Projector(22.5f, -0.5f, 1.8f),
                                 Projector(10, -0.22f, 2.8f)};
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> xy(-5, 5), z(-40, 3);
  for (ViewProjector const& vp : modes) {
    SCOPED_TRACE(vp.fovEquiv);
    std::vector<FVector> pts(50), proj;
    for (FVector& q : pts) q = FVector(xy(rng), xy(rng), z(rng));
    proj = pts;
    vp.ProjectArray(proj.data(), int(proj.size()));
    for (size_t i = 0; i < pts.size(); ++i) {
      FVector a = vp.Unproject(proj[i]);
      FVector b = proj[i];
      vp.ProjectInPlace(b);  // the projection cache's name for the same operation
      EXPECT_EQ(a, b);
      double tol = 2e-6 * (1 + std::fabs(pts[i].z)) * (1 + std::fabs(pts[i].x));
      ExpectNear(a, pts[i], tol);  // front and behind points alike
    }
  }
}

TEST(NearPlane, ParamAndClippedCrossing) {
  EXPECT_NEAR(orv::NearPlaneParam(FVector(0, 0, -1), FVector(0, 0, 1)), 0.4995, 1e-7);
  EXPECT_NEAR(orv::NearPlaneParam(FVector(0, 0, -2), FVector(5, 0, -0.5f)), 1.999 / 1.5, 1e-6);

  TransformerProjector tp;
  tp.projector.Set(-1, 0);
  FVector front(0, 0, -1), behind(1, 0, 1);
  tp.projector.ProjectArray(&front, 1);
  tp.projector.ProjectArray(&behind, 1);
  FPoint c = orv::ClipEdgeToNearPlane(tp, front, behind);
  // The image magnifies the float rounding of the unprojected depths by 1000.
  EXPECT_NEAR(c.x, 499.5, 0.05);
  EXPECT_NEAR(c.y, 0, 1e-6);
  // The crossing is imaged in perspective, whatever the blend.
  tp.projector.Set(0, 1);
  front = FVector(2, 1, -1), behind = FVector(2, 1, 1);
  tp.projector.ProjectArray(&front, 1);
  tp.projector.ProjectArray(&behind, 1);
  c = orv::ClipEdgeToNearPlane(tp, front, behind);
  EXPECT_NEAR(c.x, 2000, 0.2);
  EXPECT_NEAR(c.y, 1000, 0.1);
}

TEST(TransformerProjector, CameraInitAgreesWithTheCameraMatrices) {
  CTransform const xf(0.8f, CRotation(FVector(0, 1, 1), -0.4f), FVector(0.2f, 0.1f, -0.3f));
  for (float fov : {45.0f, 90.0f, 0.0f, 22.5f, 10.0f}) {
    SCOPED_TRACE(fov);
    QCamera cam = TestCamera(fov);
    ProjMat P;
    ViewMat V;
    cam.GetMatrices(P, V);
    TransformerProjector tp;
    tp.Init(&cam, xf);
    EXPECT_EQ(tp.projector.fovEquiv, cam.fov);
    EXPECT_TRUE(tp.inverseValid);
    std::mt19937 rng(int(fov) + 1);
    std::uniform_real_distribution<float> u(0.2f, 0.8f);
    for (int i = 0; i < 20; ++i) {
      FVector p(u(rng), u(rng), u(rng));
      FVector q = tp.view * p;
      ExpectNear(tp.viewInverse * q, p, 1e-5);
      tp.projector.ProjectArray(&q, 1);
      ASSERT_LT(q.z, 0.0f);
      // The projector works in units of the larger viewport side; the camera's projection
      // stretches the smaller one.
      FPoint n = Ndc(cam.matrices.projView, xf.Apply(p));
      EXPECT_NEAR(q.x * cam.stretchX, n.x, 1e-4);
      EXPECT_NEAR(q.y * cam.stretchY, n.y, 1e-4);
    }
  }
}

TEST(TransformerProjector, ProjMatInitWorksOnTheViewDepth) {
  ProjMat persp, ortho;
  persp.Perspective(90, 1, 1, 100, 1);
  ortho.Ortho(-2, 2, -2, 2, 1, 100);
  for (ProjMat const* P : {&persp, &ortho}) {
    SCOPED_TRACE(P == &persp ? "perspective" : "ortho");
    TransformerProjector tp;
    tp.Init(*P);
    EXPECT_FALSE(tp.inverseValid);
    EXPECT_EQ(tp.projector.fovEquiv, P == &persp ? 180.0f : 0.0f);
    // Every depth between the near and the far plane counts as in front, with P's image.
    for (float z : {-1.5f, -10.0f, -50.0f, -99.0f}) {
      FVector p(0.7f, -0.3f, z);
      FVector q = tp.view * p;
      tp.projector.ProjectArray(&q, 1);
      EXPECT_LT(q.z, 0.0f) << z;
      FPoint n = Ndc(*P, p);
      EXPECT_NEAR(q.x, n.x, 1e-6);
      EXPECT_NEAR(q.y, n.y, 1e-6);
    }
  }
}

TEST(ScreenBBox, ProjMatFormTable) {
  ProjMat persp, ortho;
  persp.Perspective(90, 1, 1, 100, 1);
  ortho.Ortho(-2, 2, -2, 2, 1, 100);
  TVBBox<float> const nearBox(FVector(-1, -1, -12), FVector(1, 1, -8));
  TVBBox<float> const farBox(FVector(-1, -1, -60), FVector(1, 1, -50));
  TVBBox<float> const behind(FVector(-1, -1, 1), FVector(1, 1, 3));
  TVBBox<float> const empty;
  TVBBox<float> const flipped(FVector(0, 1, -5), FVector(1, 0, -4));
  struct Case {
    char const* name;
    ProjMat const& P;
    TRect<int> viewport;
    TVBBox<float> box;
    TRect<int> expected;
  } cases[] = {
      // x and y in [-1/8, 1/8]: (1 -+ 1/8) 100 = 87.5 and 112.5, ties to even.
      {"perspective", persp, TRect<int>(0, 0, 200, 200), nearBox, TRect<int>(88, 88, 112, 112)},
      {"viewport origin not added", persp, TRect<int>(10, 20, 210, 220), nearBox,
       TRect<int>(88, 88, 112, 112)},
      {"far perspective box", persp, TRect<int>(0, 0, 200, 200), farBox,
       TRect<int>(98, 98, 102, 102)},
      {"orthographic far box", ortho, TRect<int>(0, 0, 200, 100), farBox,
       TRect<int>(50, 25, 150, 75)},
      {"orthographic near box", ortho, TRect<int>(0, 0, 200, 100), nearBox,
       TRect<int>(50, 25, 150, 75)},
      {"behind the eye", persp, TRect<int>(0, 0, 200, 200), behind, TRect<int>(0, 0, 0, 0)},
      {"empty box", persp, TRect<int>(0, 0, 200, 200), empty, TRect<int>(0, 0, 0, 0)},
      {"min above max", persp, TRect<int>(0, 0, 200, 200), flipped, TRect<int>(0, 0, 0, 0)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TRect<int> r = orv::ComputeScreenBBox(c.P, c.viewport, c.box);
    ExpectRect(r, c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1);
  }
  // A box through the eye plane reaches far beyond its front face.
  TRect<int> r = orv::ComputeScreenBBox(persp, TRect<int>(0, 0, 200, 200),
                                        TVBBox<float>(FVector(-1, -1, -5), FVector(1, 1, 5)));
  EXPECT_LT(r.x0, -1000);
  EXPECT_GT(r.x1, 1000);
}

TEST(ScreenBBox, CameraBoxFormIsOnePixelWiderThanTheCorners) {
  CTransform const xf(1.1f, CRotation(FVector(1, 0, 1), 0.3f), FVector(-0.1f, 0.05f, 0.1f));
  TVBBox<float> const box(FVector(0.3f, 0.35f, 0.2f), FVector(0.7f, 0.6f, 0.75f));
  for (float fov : {45.0f, 0.0f, 22.5f}) {
    SCOPED_TRACE(fov);
    QCamera cam = TestCamera(fov);
    TPBBox<float> px;
    for (int i = 0; i < 8; ++i) px.Extend(Pixel(cam, xf, Corner(box, i)));
    TRect<int> r = orv::ComputeScreenBBox(&cam, xf, box);
    ExpectRect(r, orv::RoundToInt(px.minx) - 1, orv::RoundToInt(px.miny) - 1,
               orv::RoundToInt(px.maxx) + 1, orv::RoundToInt(px.maxy) + 1);
  }
  QCamera cam = TestCamera(45);
  ExpectRect(orv::ComputeScreenBBox(&cam, xf, TVBBox<float>()), 0, 0, 0, 0);
}

// A cube of side 15 whose corner C = (-0.1, 0, -0.5) pokes in front of the near plane while its
// three neighbours lie behind the eye, the edges from C nearly parallel to the image plane: the
// crossings of its edges image at x <= -75, C itself at x = -0.2.
TEST(ScreenBBox, FrontCornerWithAllNeighboursBehindCounts) {
  double const c = std::sqrt(0.5);
  FVector const e1(-0.99875f, 0, 0.05f);
  FVector const f(0.05f, 0, 0.99875f), g(0, 1, 0);
  FVector const e2 = f * float(c) - g * float(c);
  FVector const e3 = f * float(c) + g * float(c);
  TransformerProjector tp;
  tp.view.Set(orv::Tensor(e1.x, e2.x, e3.x, e1.y, e2.y, e3.y, e1.z, e2.z, e3.z),
              FVector(-0.1f, 0, -0.5f));
  tp.projector.Set(-1, 0);
  TVBBox<float> const cube(FVector(0, 0, 0), FVector(15, 15, 15));
  for (int i = 1; i < 8; ++i) EXPECT_GT((tp.view * Corner(cube, i)).z, 0.0f) << i;
  TPBBox<float> rect;
  orv::ScreenRectOfBox(tp, cube, rect);
  ASSERT_TRUE(rect.IsValid());
  EXPECT_LE(rect.minx, -75.0f);
  EXPECT_GE(rect.maxx, -0.2f);  // the corner's own image
  EXPECT_LE(rect.miny, -400.0f);
  EXPECT_GE(rect.maxy, 400.0f);
}

TEST(ScreenBBox, PointListFormMatchesTheBoxForm) {
  QCamera cam = TestCamera(45);
  TVBBox<float> const box(FVector(0.3f, 0.35f, 0.2f), FVector(0.7f, 0.6f, 0.75f));
  std::vector<FVector> pts;
  for (int i = 0; i < 8; ++i) pts.push_back(Corner(box, i));
  pts.push_back(FVector(50, 50, 0.5f));  // on no edge: does not count
  std::vector<IPoint> edges;
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 3; ++k)
      if (!(i & (1 << k))) edges.push_back(IPoint(i, i + (1 << k)));
  TRect<int> expected = orv::ComputeScreenBBox(&cam, CTransform(), box);
  TRect<int> r = orv::ComputeScreenBBox(&cam, orv::aryptr<FVector>(pts.data(), int(pts.size())),
                                        orv::aryptr<IPoint>(edges.data(), int(edges.size())));
  EXPECT_EQ(r, expected);

  // 100 points or more go through an allocated work array, with the same result.
  while (pts.size() < 150) pts.push_back(FVector(-30, 20, float(pts.size())));
  r = orv::ComputeScreenBBox(&cam, orv::aryptr<FVector>(pts.data(), int(pts.size())),
                             orv::aryptr<IPoint>(edges.data(), int(edges.size())));
  EXPECT_EQ(r, expected);

  // No edges: nothing counts.
  r = orv::ComputeScreenBBox(&cam, orv::aryptr<FVector>(pts.data(), int(pts.size())),
                             orv::aryptr<IPoint>());
  ExpectRect(r, 0, 0, 0, 0);

  // Indices outside the point array are refused before anything is read.
  for (IPoint bad : {IPoint(0, 150), IPoint(-1, 2)}) {
    edges.push_back(bad);
    try {
      (void)orv::ComputeScreenBBox(&cam, orv::aryptr<FVector>(pts.data(), int(pts.size())),
                                   orv::aryptr<IPoint>(edges.data(), int(edges.size())));
      ADD_FAILURE() << "no error for edge " << bad.x << ", " << bad.y;
    } catch (orv::ErrorX const& e) {
      EXPECT_EQ(std::string(e.message.GetChars()), "ComputeScreenBBox: edge index out of range");
    }
    edges.pop_back();
  }
}

TEST(ScreenBBox, SphereFormContainsTheSphere) {
  std::mt19937 rng(17);
  std::normal_distribution<float> n(0, 1);
  std::vector<FVector> dirs(4000);
  for (FVector& d : dirs) d = FVector(n(rng), n(rng), n(rng)).Normalized();
  struct Case {
    float fov;
    FVector centre;
    float radius;
  } cases[] = {{45, FVector(0.5f, 0.5f, 0.5f), 0.3f},
               {90, FVector(0.8f, 0.2f, 0.4f), 0.15f},
               {0, FVector(0.5f, 0.6f, 0.5f), 0.25f},
               {0, FVector(0.2f, 0.3f, 0.9f), 0.1f}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fov " << c.fov << " radius " << c.radius);
    QCamera cam = TestCamera(c.fov);
    TRect<int> r = orv::ComputeScreenBBox(&cam, c.centre, c.radius);
    TPBBox<float> px;
    for (FVector const& d : dirs) px.Extend(Pixel(cam, CTransform(), c.centre + d * c.radius));
    EXPECT_LE(r.x0, px.minx);
    EXPECT_LE(r.y0, px.miny);
    EXPECT_GE(r.x1, px.maxx);
    EXPECT_GE(r.y1, px.maxy);
    // A margin of two pixels, no more (the samples miss the outline by a fraction of one).
    EXPECT_GT(r.x0, px.minx - 4);
    EXPECT_GT(r.y0, px.miny - 4);
    EXPECT_LT(r.x1, px.maxx + 4);
    EXPECT_LT(r.y1, px.maxy + 4);
  }
  // A sphere that contains the eye, or only reaches the eye plane, covers the whole viewport.
  QCamera cam = TestCamera(45);
  ExpectRect(orv::ComputeScreenBBox(&cam, cam.target, 5.0f), 0, 0, 640, 480);
  cam.ownModel = CTransform();
  // In depth units: centre (3, 0, -2.61), radius 2.7, the eye 3.97 away from the centre.
  FVector const side = cam.target + FVector(3 * cam.radius, 0, 0);
  ExpectRect(orv::ComputeScreenBBox(&cam, side, 2.7f * cam.radius), 0, 0, 640, 480);
}

}  // namespace
