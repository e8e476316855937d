/*
 * Pins down the numbers a QCamera derives from its viewport size, field of view and model
 * transform. The tests read the camera's fields directly, so they also fix the protocol around
 * valid: a setter that changes something clears it, and GetMatrices then rebuilds the matrices and
 * sets it again. Expected matrices are worked out here from one fixed cone, given by kCot and
 * kEye. World points are normalised by target and radius, turned and scaled by the model and
 * shifted to the eye, and the projection blends between perspective and parallel with the field of
 * view.
 */
#include <orv/geometry/camera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "support/vectors.h"

namespace {

using orv::CRotation;
using orv::CTransform;
using orv::FPoint;
using orv::FVector;
using orv::IPoint;
using orv::ProjMat;
using orv::QCamera;
using orv::ViewMat;

const float kCot = 2.4142134f;      // 1/tan(pi/8), pi as a float
const float kEye = -2.6131258f;     // -1/sin(pi/8)
const float kRadius = 0.70710677f;  // the default target radius

using orv::test::ExpectNear;

// (x, y, z) / w of the 4x4 image of p.
FVector Ndc(ProjMat const& P, FVector const& p) {
  // The sums run in double so that rounding in this helper stays far below the tolerances of the
  // tests. The fourth column is added as it stands because p has w = 1. The result is only
  // meaningful where v[3] is not zero, so p must not lie in the plane of the eye.
  double v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = double(P(i, 0)) * p.x + double(P(i, 1)) * p.y + double(P(i, 2)) * p.z + P(i, 3);
  return FVector(float(v[0] / v[3]), float(v[1] / v[3]), float(v[2] / v[3]));
}

TEST(QCamera, ConstructorDefaults) {
  QCamera cam;
  EXPECT_EQ(cam.target, FVector(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(cam.radius, kRadius);
  EXPECT_EQ(cam.fov, 45.0f);
  EXPECT_EQ(cam.cotHalfAngle, kCot);
  EXPECT_EQ(cam.tanHalfAngle, 0.4142136f);
  EXPECT_EQ(cam.eyeDistance, kEye);
  EXPECT_EQ(cam.eyeOffset, FVector(0, 0, kEye));
  EXPECT_EQ(cam.depthTarget, cam.target);
  EXPECT_EQ(cam.depthRadius, cam.radius);
  EXPECT_EQ(cam.initialTarget, cam.target);
  // The default model pointer refers to a member of the same object, so a plain memberwise copy
  // would leave the copy pointing into its source. ModelPointerAndCopies checks that this does not
  // happen.
  EXPECT_EQ(cam.model, &cam.ownModel);
  EXPECT_TRUE(cam.ownModel.IsUnit());
  EXPECT_EQ(cam.width, 1.0f);
  EXPECT_EQ(cam.height, 1.0f);
  EXPECT_EQ(cam.halfWidth, 0.5f);
  EXPECT_EQ(cam.halfHeight, 0.5f);
  EXPECT_EQ(cam.halfMax, 1.0f);
  EXPECT_EQ(cam.invHalfMax, 1.0f);
  EXPECT_EQ(cam.stretchX, 1.0f);
  EXPECT_EQ(cam.stretchY, 1.0f);
  EXPECT_EQ(cam.zNear, -0.001f);
  EXPECT_EQ(cam.zFar, -1000.0f);
  EXPECT_EQ(cam.valid, 0);
  EXPECT_EQ(cam.fixedDepth, 0);
  EXPECT_EQ(cam.matrices.projViewValid, 1);
  EXPECT_EQ(cam.matrices.viewInverseValid, 1);
  // The normalisation that makes the screen projections describe the camera's view.
  EXPECT_NEAR(cam.normScale, 1 / kRadius, 1e-6);
  // Together the two terms take the target to the origin: each coordinate gives 0.5 * 1.4142 -
  // 0.7071 = 0, and a point one radius away lands at distance 1.
  ExpectNear(cam.normOffset, cam.target * (-1 / kRadius), 1e-6);
}

// halfMax is half the longer side, and the stretch of the shorter axis makes up the difference:
// 640 x 480 gives halfMax 320, stretchX 1 and stretchY 640 / 480 = 4/3. Sides below 1 are raised
// to 1, so no division by zero can follow from an empty window.
TEST(QCamera, SetViewportSizeTable) {
  struct Case {
    IPoint size;
    float width, height, halfMax, stretchX, stretchY;
  } cases[] = {
      {IPoint(640, 480), 640, 480, 320, 1, 4.0f / 3},
      {IPoint(480, 640), 480, 640, 320, 4.0f / 3, 1},
      {IPoint(300, 300), 300, 300, 150, 1, 1},
      {IPoint(0, -5), 1, 1, 0.5f, 1, 1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y);
    QCamera cam;
    // A different size has to be set first. The last case ends up as 1 x 1, which is also the
    // constructor's size, and setting an unchanged size would leave valid at 1.
    cam.SetViewportSize(IPoint(7, 9));
    cam.valid = 1;
    cam.SetViewportSize(c.size);
    EXPECT_EQ(cam.width, c.width);
    EXPECT_EQ(cam.height, c.height);
    EXPECT_EQ(cam.halfWidth, c.width / 2);
    EXPECT_EQ(cam.halfHeight, c.height / 2);
    EXPECT_EQ(cam.halfMax, c.halfMax);
    EXPECT_EQ(cam.invHalfMax, 1 / c.halfMax);
    EXPECT_EQ(cam.stretchX, c.stretchX);
    EXPECT_EQ(cam.stretchY, c.stretchY);
    EXPECT_EQ(cam.valid, 0);
    int x, y, w, h;
    cam.GetViewport(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, int(c.width));
    EXPECT_EQ(h, int(c.height));
    // The same size again changes nothing, valid included.
    cam.valid = 1;
    cam.SetViewportSize(c.size);
    EXPECT_EQ(cam.valid, 1);
  }
}

// The angle is limited to 0..180 and NaN becomes 0. Only the blend between perspective and
// parallel depends on it, which is why cotHalfAngle and eyeOffset keep their 45-degree values.
TEST(QCamera, FieldOfViewIsClamped) {
  struct Case {
    float in, out;
  } cases[] = {{200, 180}, {-3, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
               {30, 30},   {180, 180}, {0, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.in);
    QCamera cam;
    cam.valid = 1;
    cam.SetFieldOfView(c.in);
    EXPECT_EQ(cam.fov, c.out);
    EXPECT_EQ(cam.valid, 0);
    EXPECT_EQ(cam.cotHalfAngle, kCot);  // the cone does not change
    EXPECT_EQ(cam.eyeOffset, FVector(0, 0, kEye));
  }
}

TEST(QCamera, ModelPointerAndCopies) {
  QCamera cam;
  CTransform mine(2.0f, CRotation(), FVector(1, 0, 0));
  cam.valid = 1;
  cam.SetModelXFormPtr(&cam.ownModel);  // unchanged pointer
  EXPECT_EQ(cam.valid, 1);
  cam.SetModelXFormPtr(&mine);
  EXPECT_EQ(cam.model, &mine);
  EXPECT_EQ(cam.valid, 0);
  cam.valid = 1;
  // Null means going back to the camera's own transform, so model is usable without a null check
  // afterwards.
  cam.SetModelXFormPtr(nullptr);
  EXPECT_EQ(cam.model, &cam.ownModel);
  EXPECT_EQ(cam.valid, 0);

  cam.ownModel.ModelScale(3);
  // The copy must follow its own ownModel, not that of cam, otherwise later changes to cam would
  // move the copy and its pointer would dangle once cam is gone.
  QCamera copy(cam);
  EXPECT_EQ(copy.model, &copy.ownModel);
  EXPECT_EQ(copy.ownModel.scale, 3.0f);
  cam.SetModelXFormPtr(&mine);
  QCamera other;
  other = cam;
  // Both cameras now refer to mine, which therefore has to outlive their use of it.
  EXPECT_EQ(other.model, &mine);  // a borrowed transform stays borrowed
  other = copy;
  EXPECT_EQ(other.model, &other.ownModel);
}

// One camera set-up and the matrices it must give.
struct CameraSetUp {
  char const* name;
  IPoint size;
  float fov;
  float scale;
  FVector pan;
  FVector axis;
  float angle;
  bool fixed;
  // Expected:
  float zNear, zFar;  // depth units
  float a, b;         // blend pair
};

TEST(QCamera, MatricesOfCameraSetUps) {
  // The fourth row of the projection is w = a * depth + b. At 45 degrees and above the pair is
  // (-1, 0), pure perspective; at 0 it is (0, ortho) with ortho = 3.6131, so w is constant. At
  // 22.5 degrees both ends count half: (-0.5, 1.8066).
  float const ortho = 1 - kEye;  // 1 - (eyeOffset.z + t.z) at t = 0
  // The depth planes lie scale + 0.01 on either side of the centre depth kEye + pan.z. The default
  // gives -2.6131 + 1.01 = -1.6031 and -2.6131 - 1.01 = -3.6231. At scale 10 the near plane would
  // come out at +7.397, behind the eye, so it is held at -0.001.
  CameraSetUp const cases[] = {
      {"default perspective", IPoint(640, 480), 45, 1, FVector(0, 0, 0), FVector(0, 0, 1), 0, false,
       -1.6031258f, -3.6231258f, -1, 0},
      {"zoomed in: the eye inside the depth sphere", IPoint(640, 480), 45, 10, FVector(0, 0, 0),
       FVector(0, 0, 1), 0, false, -0.001f, -12.623126f, -1, 0},
      {"orthographic", IPoint(200, 400), 0, 1, FVector(0, 0, 0), FVector(0, 0, 1), 0, false,
       -1.6031258f, -3.6231258f, 0, ortho},
      {"blend halfway", IPoint(640, 480), 22.5f, 1, FVector(0, 0, 0), FVector(0, 0, 1), 0, false,
       -1.6031258f, -3.6231258f, -0.5f, ortho * 0.5f},
      {"panned, zoomed and turned", IPoint(640, 480), 90, 2, FVector(0.3f, -0.2f, 0.5f),
       FVector(0, 1, 0), 1.5707964f, false, -0.1031258f, -4.1231258f, -1, 0},
      {"fixed depth", IPoint(100, 100), 45, 1, FVector(0, 0, 0), FVector(1, 1, 0), 0.5f, true,
       -0.5f, -7, -1, 0},
  };
  for (CameraSetUp const& c : cases) {
    SCOPED_TRACE(c.name);
    QCamera cam;
    cam.SetViewportSize(c.size);
    cam.SetFieldOfView(c.fov);
    cam.ownModel = CTransform(c.scale, CRotation(c.axis, c.angle), c.pan);
    // With fixedDepth set, zNear and zFar are inputs, so they must be stored before GetMatrices
    // runs. The later comparison then shows that they were left alone.
    if (c.fixed) cam.fixedDepth = 1, cam.zNear = c.zNear, cam.zFar = c.zFar;
    ProjMat P;
    ViewMat V;
    cam.GetMatrices(P, V);
    EXPECT_EQ(cam.valid, 1);

    // View: the rows of R, translation (radius / S)(t + eyeOffset) - R target.
    orv::Ort R(cam.ownModel.rotation);
    // s is the length in world units of one depth unit, the inverse of the K used for the
    // projection below. The view matrix keeps world lengths, so the model scale shows up in the
    // translation and not in the rotation rows.
    double const s = kRadius / c.scale;
    for (int i = 0; i < 3; ++i) {
      double t = s * (c.pan[i] + (i == 2 ? kEye : 0.0));
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(V(i, j), R(i, j), 1e-6);
        // Every coordinate of the default target is 0.5, so the inner loop subtracts row i of R
        // times the target. The value of t is complete only after that loop.
        t -= R(i, j) * 0.5;
      }
      EXPECT_NEAR(V(i, 3), t, 1e-5);
    }

    // Depth planes, in front of the eye.
    EXPECT_NEAR(cam.zNear, c.zNear, 1e-5);
    EXPECT_NEAR(cam.zFar, c.zFar, 1e-4);
    EXPECT_LT(cam.zNear, 0.0f);
    EXPECT_LT(cam.zFar, cam.zNear);

    // Projection: scales, blend pair, zeros.
    float const K = cam.normScale * c.scale;
    EXPECT_NEAR(P(0, 0), cam.stretchX * K * kCot, 1e-5);
    EXPECT_NEAR(P(1, 1), cam.stretchY * K * kCot, 1e-5);
    EXPECT_NEAR(P(3, 2), c.a * K, 1e-5);
    EXPECT_NEAR(P(3, 3), c.b, 1e-6);
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) {
        if (i == j || (i >= 2 && j >= 2)) continue;
        EXPECT_EQ(P(i, j), 0.0f) << i << j;
      }
    }
    // zNear and zFar (depth units, view z times K) go to -1 and +1.
    EXPECT_NEAR(Ndc(P, FVector(0, 0, cam.zNear / K)).z, -1.0, 1e-4);
    EXPECT_NEAR(Ndc(P, FVector(0, 0, cam.zFar / K)).z, 1.0, 1e-4);

    // The target centre lies within the depth range; without a pan it is the image centre.
    FVector n = Ndc(cam.matrices.projView, cam.target);
    EXPECT_GT(n.z, -1.0f);
    EXPECT_LT(n.z, 1.0f);
    if (c.pan == FVector(0, 0, 0)) {
      EXPECT_NEAR(n.x, 0, 1e-5);
      EXPECT_NEAR(n.y, 0, 1e-5);
    }

    // The cached product and inverse.
    EXPECT_EQ(cam.matrices.projViewValid, 1);
    EXPECT_EQ(cam.matrices.viewInverseValid, 1);
    ProjMat PV = P * V;
    // The comparison is exact, so projView has to be the very same float product P * V and not one
    // put together in another order.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cam.matrices.projView.m[i], PV.m[i]);
    FVector p(0.2f, -0.4f, 0.9f);
    ExpectNear(cam.matrices.viewInverse * (V * p), p, 1e-5);
  }
}

TEST(QCamera, DefaultViewPlacesTheTargetOnTheCone) {
  QCamera cam;
  cam.SetViewportSize(IPoint(640, 480));
  ProjMat P;
  ViewMat V;
  cam.GetMatrices(P, V);
  // The target at (0, 0, -radius / sin(pi/8)), the projection scaled by stretch cot / radius.
  ExpectNear(V * cam.target, FVector(0, 0, kRadius * kEye), 1e-6);
  EXPECT_NEAR(P(0, 0), 1 * kCot / kRadius, 1e-5);
  EXPECT_NEAR(P(1, 1), 4.0f / 3 * kCot / kRadius, 1e-5);
  // The sphere touches the 45-degree cone: its silhouette point reaches x = 1 at stretch 1.
  double const sinA = -1 / double(kEye), cosA = std::sqrt(1 - sinA * sinA);
  // The ray from the eye that touches the sphere has length sqrt(D * D - r * r) = 1.7071 and makes
  // the half angle with the axis. Its end lies 0.6533 to the side and 1.5772 in front of the eye,
  // and 0.6533 * 2.4142 / 1.5772 = 1.
  double const D = kRadius * -kEye;  // distance of the centre
  double const tangent = std::sqrt(D * D - double(kRadius) * kRadius);
  FVector side(float(0.5 + tangent * sinA), 0.5f, float(0.5 + D - tangent * cosA));
  EXPECT_NEAR(Ndc(P, V * side).x, 1.0, 1e-5);
}

TEST(QCamera, MatricesAreCachedUntilInvalidated) {
  QCamera cam;
  ProjMat P;
  ViewMat V;
  cam.GetMatrices(P, V);
  float const t = V(0, 3);
  // Writing to the transform directly does not go through a setter, so the camera cannot notice
  // it. Whoever does this has to clear valid, as the test does further down.
  cam.ownModel.translation = FVector(1, 0, 0);
  cam.GetMatrices(P, V);
  EXPECT_EQ(V(0, 3), t);  // still the cached matrices
  cam.valid = 0;
  cam.GetMatrices(P, V);
  EXPECT_NEAR(V(0, 3), t + kRadius, 1e-6);
}

TEST(QCamera, WorldToViewportMatrix) {
  QCamera cam;
  cam.SetViewportSize(IPoint(640, 480));
  // x and y are both scaled by halfMax * cot = 320 * 2.4142 = 772.5, while z stays in depth units.
  // The half sizes are not added, so the target lands at 0 and not at the window centre.
  ViewMat W = cam.GetWorldToViewportMat();
  ExpectNear(W * cam.target, FVector(0, 0, kEye), 1e-5);
  // One radius to the side: one unit before the pixel scale halfMax cot.
  ExpectNear(W * (cam.target + FVector(kRadius, 0, 0)), FVector(320 * kCot, 0, kEye), 1e-3);
  // The model transform acts on normalised points: a pan of t moves them by t.
  cam.ownModel = CTransform(2.0f, CRotation(), FVector(0.5f, 0, 0));
  W = cam.GetWorldToViewportMat();
  ExpectNear(W * cam.target, FVector(0.5f * 320 * kCot, 0, kEye), 1e-3);
  ExpectNear(W * (cam.target + FVector(0, kRadius, 0)),
             FVector(0.5f * 320 * kCot, 2 * 320 * kCot, kEye), 1e-3);
}

TEST(QCamera, ToViewportAndDepthScale) {
  QCamera cam;
  cam.SetViewportSize(IPoint(640, 480));
  FPoint p = cam.ToViewport(FPoint(0, 0));
  EXPECT_EQ(p, FPoint(320, 240));
  // Both axes are scaled by halfMax, not by their own half size: x = 320 + 1 * 320 = 640 and y =
  // 240 - 0.5 * 320 = 80.
  p = cam.ToViewport(FPoint(1, -0.5f));
  EXPECT_EQ(p, FPoint(640, 80));
  EXPECT_NEAR(cam.DepthScale(-2), kCot / 2, 1e-6);
  cam.SetFieldOfView(0);
  EXPECT_NEAR(cam.DepthScale(-2), kCot / (1 - kEye), 1e-6);
  EXPECT_NEAR(cam.DepthScale(-50), kCot / (1 - kEye), 1e-6);  // no depth dependence
  cam.SetFieldOfView(22.5f);
  // DepthScale is cot divided by the blended w: 0.5 * 3.6131 + 0.5 * 2 = 2.8066 gives 0.8602. The
  // parallel part contains the model's z translation, so moving it by 0.5 lowers w to 2.5566.
  EXPECT_NEAR(cam.DepthScale(-2), kCot / (0.5 * (1 - kEye) + 0.5 * 2), 1e-6);
  cam.ownModel.translation = FVector(0, 0, 0.5f);
  EXPECT_NEAR(cam.DepthScale(-2), kCot / (0.5 * (1 - kEye - 0.5) + 0.5 * 2), 1e-6);
}

}  // namespace
