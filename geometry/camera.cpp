// The orbit camera.
#include <orv/geometry/camera.h>

#include <orv/geometry/numeric.h>

#include "camera_detail.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

// The cone's half angle pi/8, with pi as the float 3.1415927.
float const kHalfAngle = 3.1415927f / 8.0f;

}  // namespace

namespace detail {

void CameraBlendPair(QCamera const& cam, float& a, float& b) {
  float const f = cam.fov;
  if (f >= 45.0f) {
    a = -1.0f, b = 0.0f;
    return;
  }
  // At z = -ortho the divisor is ortho for every fov, so a plane at that depth keeps its size
  // while fov changes. With fov 22.5 and no translation, ortho = 3.613, u = 0.5, a = -0.5 and b =
  // 1.807.
  float const ortho = 1.0f - (cam.eyeOffset.z + cam.model->translation.z);
  if (f == 0.0f) {
    a = 0.0f, b = ortho;
    return;
  }
  float const u = f * 0.022222223f;  // f / 45
  a = -u, b = ortho * (1.0f - u);
}

CTransform CameraNormalizedView(QCamera const& cam) {
  CTransform const& M = *cam.model;
  return CTransform(cam.normScale * M.scale, M.rotation, M.Apply(cam.normOffset) + cam.eyeOffset);
}

}  // namespace detail

CameraBase::~CameraBase() = default;

QCamera::QCamera()
    : target(0.5f, 0.5f, 0.5f),
      radius(0.70710677f),
      fov(45.0f),
      model(&ownModel),
      width(1.0f),
      height(1.0f),
      halfWidth(0.5f),
      halfHeight(0.5f),
      halfMax(1.0f),
      invHalfMax(1.0f),
      stretchX(1.0f),
      stretchY(1.0f),
      zNear(-0.001f),
      zFar(-1000.0f),
      valid(0),
      fixedDepth(0) {
  // normOffset is built from normScale, so the order matters. CameraNormalizedView relies on both
  // matching radius and target.
  normScale = 1.0f / radius;
  normOffset = target * -normScale;
  SetCone();
  depthTarget = target;
  depthRadius = radius;
  initialTarget = target;
}

QCamera::QCamera(QCamera const& other) : CameraBase(other) { *this = other; }

// The copy constructor runs through here too, so a new field must be added by hand. An outside
// model transform is shared, not duplicated. The matrices travel together with valid, so a
// computed camera needs no recomputing after the copy.
QCamera& QCamera::operator=(QCamera const& other) {
  if (this == &other) return *this;
  target = other.target;
  radius = other.radius;
  normOffset = other.normOffset;
  normScale = other.normScale;
  fov = other.fov;
  cotHalfAngle = other.cotHalfAngle;
  tanHalfAngle = other.tanHalfAngle;
  eyeDistance = other.eyeDistance;
  eyeOffset = other.eyeOffset;
  depthTarget = other.depthTarget;
  depthRadius = other.depthRadius;
  initialTarget = other.initialTarget;
  ownModel = other.ownModel;
  // A camera that looks through its own transform keeps doing so after the copy.
  model = other.model == &other.ownModel ? &ownModel : other.model;
  width = other.width, height = other.height;
  halfWidth = other.halfWidth, halfHeight = other.halfHeight;
  halfMax = other.halfMax, invHalfMax = other.invHalfMax;
  stretchX = other.stretchX, stretchY = other.stretchY;
  matrices = other.matrices;
  zNear = other.zNear, zFar = other.zFar;
  valid = other.valid;
  fixedDepth = other.fixedDepth;
  return *this;
}

QCamera::~QCamera() = default;

// The cone does not depend on fov. A unit sphere touches it when its centre lies 1 / sin(pi/8) =
// 2.613 from the apex, negative here because the eye looks down -z.
void QCamera::SetCone() {
  cotHalfAngle = 1.0f / std::tan(kHalfAngle);
  tanHalfAngle = 1.0f / cotHalfAngle;
  eyeDistance = -1.0f / std::sin(kHalfAngle);
  eyeOffset = FVector(0.0f, 0.0f, eyeDistance);
}

void QCamera::GetViewport(int& x, int& y, int& w, int& h) const {
  x = y = 0;
  w = RoundToInt(width);
  h = RoundToInt(height);
}

// Matrices are computed on demand. The setters below clear valid, but writing straight into the
// transform behind model does not.
void QCamera::GetMatrices(ProjMat& proj, ViewMat& view) {
  if (!valid) {
    valid = 1;
    ComputeMatrices();
  }
  proj = matrices.proj;
  view = matrices.view;
}

void QCamera::SetViewportSize(IPoint size) {
  int const w = std::max(size.x, 1), h = std::max(size.y, 1);
  float const fw = float(w), fh = float(h);
  if (fw == width && fh == height) return;
  width = fw, height = fh;
  halfWidth = fw / 2, halfHeight = fh / 2;
  // The longer side sets the scale: 800 x 600 gives halfMax 400, stretchX 1 and stretchY 1.333.
  halfMax = std::max(fw, fh) / 2;
  invHalfMax = 1.0f / halfMax;
  if (w < h) {
    stretchX = fh / fw, stretchY = 1.0f;
  } else {
    stretchY = fw / fh, stretchX = 1.0f;
  }
  valid = 0;
}

// Values from 45 to 180 project alike, because CameraBlendPair stops blending at 45.
void QCamera::SetFieldOfView(float degrees) {
  fov = degrees;
  if (!(degrees >= 0.0f)) fov = 0.0f;  // also NaN
  if (degrees > 180.0f) fov = 180.0f;
  SetCone();
  valid = 0;
}

// Null returns to the camera's own transform. Only the pointer is kept, so an outside transform
// must outlive its use here.
void QCamera::SetModelXFormPtr(CTransform* xf) {
  CTransform* p = xf ? xf : &ownModel;
  if (p == model) return;
  model = p;
  valid = 0;
}

ViewMat QCamera::GetWorldToViewportMat() const {
  ViewMat M;
  M.Set(detail::CameraNormalizedView(*this));
  float const g = halfMax * cotHalfAngle;
  M.WorldScale(g, g);
  return M;
}

// With 800 x 600, (0, 0) lands on (400, 300) and (1, 0.75) on (800, 600).
FPoint QCamera::ToViewport(FPoint p) const {
  return FPoint(p.x * halfMax + halfWidth, p.y * halfMax + halfHeight);
}

float QCamera::DepthScale(float z) const {
  float a, b;
  detail::CameraBlendPair(*this, a, b);
  if (fov >= 45.0f) return cotHalfAngle * (-1.0f / z);
  return cotHalfAngle / (a * z + b);
}

void QCamera::ComputeMatrices() {
  CTransform const& M = *model;
  FVector X, Y, Z;
  M.rotation.UnApplyXYZ(X, Y, Z, 1.0f);
  FVector rows[3] = {X, Y, Z};

  // The view maps target to s (t + eyeOffset): the target sphere, scaled by 1/S, touches the
  // cone at t = 0, so S zooms and t pans in units of the target radius.
  double const s = double(radius) / double(GuardF(M.scale));
  FVector const shift = M.translation + eyeOffset;
  ViewMat& view = matrices.view;
  for (int i = 0; i < 3; ++i) {
    view.m[4 * i] = rows[i].x, view.m[4 * i + 1] = rows[i].y, view.m[4 * i + 2] = rows[i].z;
    view.m[4 * i + 3] = float(s * shift[i] - rows[i].Dot(target));
  }
  // The view holds only rotation and translation in world units, which this inverse relies on;
  // zoom enters the projection through K.
  matrices.viewInverse = view.InvertedNoScale();
  matrices.viewInverseValid = 1;

  float const K = normScale * M.scale;  // the depth unit
  float const F = K * cotHalfAngle;

  if (!fixedDepth) {
    double const zc = Z.Dot(depthTarget) + view.m[11];
    double const d = -zc * K;
    // The extra 0.01 keeps the depth sphere's surface off the planes. A default camera has d =
    // 2.613 and m = 1.01, giving planes at -1.603 and -3.623.
    double const m = double(depthRadius) * K + 0.01;
    // Both planes stay in front of the eye: when the eye is inside the depth sphere the near
    // plane sits just in front of it rather than behind it, which would put every visible
    // point outside the depth range.
    zNear = float(-std::max(d - m, 0.001));
    // The larger floor keeps the planes apart even when the whole sphere is behind the eye.
    zFar = float(-std::max(d + m, 0.002));
  }

  float a, b;
  detail::CameraBlendPair(*this, a, b);
  // Solves for c22 * z + c23 to equal minus the divisor a * z + b at zNear and plus the divisor at
  // zFar, so depth runs from -1 to 1 after the divide. For the default planes c22 = -2.587 and c23
  // = -5.751.
  double const c22 = ((double(zNear) + zFar) * a + 2.0 * b) / GuardD(double(zFar) - zNear);
  double const c23 = (a - c22) * zFar + b;

  ProjMat& P = matrices.proj;
  for (float& e : P.m) e = 0.0f;
  P.m[0] = stretchX * F;
  P.m[5] = stretchY * F;
  // Factors of view z take K to turn world units into depth units; the constants c23 and b are
  // already in depth units.
  P.m[10] = float(c22 * K);
  P.m[11] = float(c23);
  P.m[14] = a * K;
  P.m[15] = b;

  matrices.projView = P * view;
  matrices.projViewValid = 1;
}

}  // namespace orv
