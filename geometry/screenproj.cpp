// Screen projection and screen rectangles.
#include <orv/geometry/screenproj.h>

#include <orv/core/errorx.h>
#include <orv/geometry/numeric.h>

#include "camera_detail.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

float const kNearZ = -0.001f;

// A projected point lies in front of the near plane exactly when its stored z is negative.
bool InFront(FVector const& p) { return p.z < 0.0f; }

// round(v) + delta as an int, saturating (huge images of near-plane crossings must not
// overflow).
int RoundPlus(double v, double delta) { return SaturateToInt(RoundHalfEven(v) + delta); }

TRect<int> const kEmptyRect(0, 0, 0, 0);

// Extends rect by the edge from a to b (both projected): both in front gives nothing more here
// (front corners are added on their own), exactly one in front its clipped crossing.
void AddEdge(TransformerProjector const& tp, FVector const& a, FVector const& b,
             TPBBox<float>& rect) {
  bool fa = InFront(a), fb = InFront(b);
  if (fa == fb) return;
  rect.Extend(fa ? ClipEdgeToNearPlane(tp, a, b) : ClipEdgeToNearPlane(tp, b, a));
}

// Every front point's own image counts: a front corner whose neighbours all lie behind the near
// plane need not lie inside the hull of the crossings of its edges.
void AddFront(FVector const& p, TPBBox<float>& rect) {
  if (InFront(p)) rect.Extend(FPoint(p.x, p.y));
}

// The pixel rectangle of a projected 2-D box for a camera, widened by one pixel on each side.
TRect<int> CameraRect(QCamera const& cam, TPBBox<float> const& r) {
  if (!r.IsValid()) return kEmptyRect;
  FPoint lo = cam.ToViewport(FPoint(r.minx, r.miny));
  FPoint hi = cam.ToViewport(FPoint(r.maxx, r.maxy));
  return TRect<int>(RoundPlus(lo.x, -1), RoundPlus(lo.y, -1), RoundPlus(hi.x, 1),
                    RoundPlus(hi.y, 1));
}

}  // namespace

// ---- ViewProjector ----

void ViewProjector::Set(float a_, float b_) {
  a = a_, b = b_;
  fovEquiv = b == 0.0f ? 180.0f : a != 0.0f ? 22.5f : 0.0f;
}

void ViewProjector::ProjectArray(FVector* points, int n) const {
  if (fovEquiv >= 45.0f) {
    for (int i = 0; i < n; ++i) {
      FVector& p = points[i];
      if (p.z < kNearZ) {
        p = FVector(-p.x / p.z, -p.y / p.z, 1.0f / p.z);
      } else {
        p.z += 0.001f;
      }
    }
  } else if (fovEquiv == 0.0f) {
    float const k = 1.0f / GuardF(b);
    for (int i = 0; i < n; ++i) {
      FVector& p = points[i];
      if (p.z < kNearZ) {
        p = FVector(p.x * k, p.y * k, 1.0f / p.z);
      } else {
        p.z += 0.001f;
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      FVector& p = points[i];
      if (p.z < kNearZ) {
        float const m = 1.0f / GuardF(a * p.z + b);
        p = FVector(p.x * m, p.y * m, 1.0f / p.z);
      } else {
        p.z += 0.001f;
      }
    }
  }
}

void ViewProjector::UnprojectInPlace(FVector& p) const {
  if (p.z < 0.0f) {
    float const k = 1.0f / p.z;
    float const m = a * k + b;
    p = FVector(p.x * m, p.y * m, k);
  } else {
    // Undo the shift of a point that was not in front, so that the view-space point comes back.
    p.z -= 0.001f;
  }
}

FVector ViewProjector::Unproject(FVector const& p) const {
  FVector q = p;
  UnprojectInPlace(q);
  return q;
}

// ---- TransformerProjector ----

void TransformerProjector::Init(QCamera const* camera, CTransform const& xf) {
  ORV_ASSERT(camera != nullptr);
  CTransform T = detail::CameraNormalizedView(*camera);
  T.ModelTransform(xf);
  float const c = camera->cotHalfAngle;
  view.Set(T);
  view.WorldScale(c, c);
  viewInverse.Set(T.GetInverse());
  float const ic = 1.0f / c;
  viewInverse.ModelScale(ic, ic);
  inverseValid = true;
  detail::CameraBlendPair(*camera, projector.a, projector.b);
  projector.fovEquiv = camera->fov;
}

void TransformerProjector::Init(ProjMat const& P) {
  for (int j = 0; j < 8; ++j) view.m[j] = P.m[j];
  // The view depth itself, not P's clip-space z: the near-plane test and the divisor a z + b
  // are defined on it.
  view.m[8] = 0.0f, view.m[9] = 0.0f, view.m[10] = 1.0f, view.m[11] = 0.0f;
  projector.Set(P.m[14], P.m[15]);
  inverseValid = false;
}

// ---- clipping ----

float NearPlaneParam(FVector const& p, FVector const& q) {
  double const d = double(q.z) - p.z;
  return float((double(kNearZ) - p.z) / GuardD(d));
}

FPoint ClipEdgeToNearPlane(TransformerProjector const& tp, FVector const& front,
                           FVector const& behind) {
  FVector const P = tp.projector.Unproject(front);
  FVector const Q = tp.projector.Unproject(behind);
  // NearPlaneParam's formula, kept in double: the image of the crossing magnifies every error
  // in its depth by 1000.
  double const t = (double(kNearZ) - P.z) / GuardD(double(Q.z) - P.z);
  DVector const X = ToDVector(P) + (ToDVector(Q) - ToDVector(P)) * t;
  double const k = 1.0 / GuardD(-X.z);
  return FPoint(float(X.x * k), float(X.y * k));
}

void ScreenRectOfBox(TransformerProjector const& tp, TVBBox<float> const& box,
                     TPBBox<float>& rect) {
  FVector c[8];
  for (int i = 0; i < 8; ++i) {
    FVector p((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
              (i & 4) ? box.max.z : box.min.z);
    c[i] = tp.view * p;
  }
  tp.projector.ProjectArray(c, 8);
  for (int i = 0; i < 8; ++i) AddFront(c[i], rect);
  for (int i = 0; i < 7; ++i) {
    for (int k = 0; k < 3; ++k) {
      if (i & (1 << k)) continue;
      AddEdge(tp, c[i], c[i + (1 << k)], rect);
    }
  }
}

// ---- rectangles ----

TRect<int> ComputeScreenBBox(ProjMat const& P, TRect<int> const& viewport,
                             TVBBox<float> const& box) {
  if (!box.IsValid()) return kEmptyRect;
  TransformerProjector tp;
  tp.Init(P);
  TPBBox<float> r;
  ScreenRectOfBox(tp, box, r);
  if (!r.IsValid()) return kEmptyRect;
  double const hw = (double(viewport.x1) - viewport.x0) / 2;
  double const hh = (double(viewport.y1) - viewport.y0) / 2;
  return TRect<int>(
      RoundPlus((double(r.minx) + 1) * hw, 0), RoundPlus((double(r.miny) + 1) * hh, 0),
      RoundPlus((double(r.maxx) + 1) * hw, 0), RoundPlus((double(r.maxy) + 1) * hh, 0));
}

TRect<int> ComputeScreenBBox(QCamera const* camera, CTransform const& xf,
                             TVBBox<float> const& box) {
  ORV_ASSERT(camera != nullptr);
  if (!box.IsValid()) return kEmptyRect;
  TransformerProjector tp;
  tp.Init(camera, xf);
  TPBBox<float> r;
  ScreenRectOfBox(tp, box, r);
  return CameraRect(*camera, r);
}

TRect<int> ComputeScreenBBox(QCamera const* camera, aryptr<FVector> points, aryptr<IPoint> edges) {
  ORV_ASSERT(camera != nullptr);
  int const n = points.count > 0 ? points.count : 0;
  for (int e = 0; e < edges.count; ++e) {
    IPoint const& ed = edges.data[e];
    if (ed.x < 0 || ed.x >= n || ed.y < 0 || ed.y >= n)
      throw ErrorX("ComputeScreenBBox: edge index out of range");
  }
  TransformerProjector tp;
  tp.Init(camera, CTransform());

  FVector small[100];
  TAry<FVector> big;
  FVector* work = small;
  if (n >= 100) {
    big.SetSize(n);
    work = big.data;
  }
  for (int i = 0; i < n; ++i) work[i] = tp.view * points.data[i];
  tp.projector.ProjectArray(work, n);

  TPBBox<float> r;
  for (int e = 0; e < edges.count; ++e) {
    FVector const& a = work[edges.data[e].x];
    FVector const& b = work[edges.data[e].y];
    AddFront(a, r);
    AddFront(b, r);
    AddEdge(tp, a, b, r);
  }
  return CameraRect(*camera, r);
}

TRect<int> ComputeScreenBBox(QCamera const* camera, FVector const& centre, float radius) {
  ORV_ASSERT(camera != nullptr);
  QCamera const& cam = *camera;
  CTransform const T = detail::CameraNormalizedView(cam);
  FVector const c = T.Apply(centre);
  double const r = double(T.scale) * radius;

  if (c.z + r >= -1e-8)  // the sphere reaches the eye plane
    return TRect<int>(0, 0, RoundToInt(cam.width), RoundToInt(cam.height));

  if (cam.fov == 0.0f) {
    double const k = double(cam.DepthScale(c.z)) * cam.halfMax;
    double const px = cam.halfWidth + c.x * k, py = cam.halfHeight + c.y * k;
    double const h = k * r;
    return TRect<int>(RoundPlus(px - h, -2), RoundPlus(py - h, -2), RoundPlus(px + h, 2),
                      RoundPlus(py + h, 2));
  }

  // The exact outline of the sphere in perspective: the tangent lines from the eye.
  double const D = -double(c.z);
  double const D2r2 = D * D - r * r;
  double const f = double(cam.halfMax) * cam.cotHalfAngle / GuardD(D2r2);
  double const hx = r * std::sqrt(std::max(D * D + double(c.x) * c.x - r * r, 0.0));
  double const hy = r * std::sqrt(std::max(D * D + double(c.y) * c.y - r * r, 0.0));
  double const x0 = (c.x * D - hx) * f, x1 = (c.x * D + hx) * f;
  double const y0 = (c.y * D - hy) * f, y1 = (c.y * D + hy) * f;
  return TRect<int>(RoundPlus(cam.halfWidth + std::min(x0, x1) - 2, 0),
                    RoundPlus(cam.halfHeight + std::min(y0, y1) - 2, 0),
                    RoundPlus(cam.halfWidth + std::max(x0, x1) + 2, 0),
                    RoundPlus(cam.halfHeight + std::max(y0, y1) + 2, 0));
}

}  // namespace orv
