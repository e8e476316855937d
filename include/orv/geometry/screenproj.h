// Screen projection of model points for a QCamera or a bare ProjMat, one ViewMat product and one
// division per point, and the pixel rectangles that boxes, edge sets and spheres cover.
//
// A ViewProjector holds the divisor a z + b that blends perspective (a = -1, b = 0) and
// orthographic (a = 0) projection. A view-space point in front of the near plane z = -0.001 is
// stored projected as (x m, y m, 1/z) with m its projective factor, so its stored z is negative;
// any other point is stored as (x, y, z + 0.001), whose z is zero or positive. Edges that cross
// the near plane are clipped there.
//
//   orv::TransformerProjector tp;
//   tp.Init(&camera, meshXForm);                 // model points -> scaled view space
//   orv::FVector p = tp.view * vertex;
//   tp.projector.ProjectArray(&p, 1);            // p.z < 0: in front, (x, y) projected
//   orv::FPoint pixel = camera.ToViewport(orv::FPoint(p.x, p.y));
//   orv::TRect<int> r = orv::ComputeScreenBBox(&camera, meshXForm, meshBox);
//
// All operations are pure functions of their arguments; none logs. Only the point-list form of
// ComputeScreenBBox allocates (a work array for 100 points or more) and throws.
#ifndef ORV_GEOMETRY_SCREENPROJ_H
#define ORV_GEOMETRY_SCREENPROJ_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/camera.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/geometry/viewmat.h>

namespace orv {

// The projective divisor of a view. fovEquiv is the mode value: 45 or more projects in
// perspective ((-x/z, -y/z)), 0 orthographically ((x/b, y/b)), anything else with the blended
// factor 1/(a z + b). It is the camera's fov for a camera, and 180 (b = 0), 22.5 (a != 0) or 0
// when set from a pair (a, b); both readings select the same mode. A new projector is the
// perspective one (180, -1, 0).
class ORV_API ViewProjector {
 public:
  float fovEquiv = 180.0f;
  float a = -1.0f;
  float b = 0.0f;

  // Stores a and b; fovEquiv = 180 when b = 0, else 22.5 when a != 0, else 0.
  void Set(float a_, float b_);

  // Projects the n view-space points in place (see the file comment).
  void ProjectArray(FVector* points, int n) const;

  // The inverse of ProjectArray for one point, in any mode: a stored z < 0 gives
  // (x m, y m, k) with k = 1/z and m = a k + b; any other point loses the 0.001 it was moved
  // by. A projected point goes back to its view-space position (to float rounding).
  void UnprojectInPlace(FVector& p) const;
  // The same, under the name the projection cache uses.
  void ProjectInPlace(FVector& p) const { UnprojectInPlace(p); }
  // UnprojectInPlace into a new vector.
  FVector Unproject(FVector const& p) const;
};

// Model points to a camera's scaled view space and its divisor: view takes model points to the
// space where the ViewProjector applies, viewInverse goes back (current when inverseValid).
class ORV_API TransformerProjector {
 public:
  ViewProjector projector;
  ViewMat view;
  ViewMat viewInverse;
  bool inverseValid = false;

  // For the camera's view of a model placed by xf: view maps p to T(xf(p)), T being the
  // camera's normalised view transform (scale normScale S, the model rotation, translation
  // model->Apply(normOffset) + eyeOffset), with x and y scaled by cotHalfAngle; viewInverse is
  // its inverse; the projector takes the camera's fov and blend pair. camera must not be null.
  void Init(QCamera const* camera, CTransform const& xf);
  // For a projection matrix P of camera view space (looking along -z) whose last row is
  // (0, 0, a, b): (0, 0, -1, 0) from Perspective and Frustum, (0, 0, 0, 1) from Ortho. view =
  // rows 0 and 1 of P and the row (0, 0, 1, 0), so that the near-plane test and the divisor
  // a z + b see the view depth; the projector is Set(a, b); inverseValid is false. Projected x
  // and y are then P's normalised device coordinates.
  void Init(ProjMat const& P);
};

// (-0.001 - p.z) / (q.z - p.z): the parameter at which the segment from p to q meets the near
// plane.
ORV_API float NearPlaneParam(FVector const& p, FVector const& q);

// The projected crossing of an edge with the near plane: front and behind are projected points
// (front's z < 0, behind's not). Both are unprojected, the crossing X of the segment with the
// plane z = -0.001 is found and its perspective image (X.x, X.y) / (-X.z) returned, whatever
// the blend.
ORV_API FPoint ClipEdgeToNearPlane(TransformerProjector const& tp, FVector const& front,
                                   FVector const& behind);

// Extends rect by the projected image of the box: the image of every corner in front of the
// near plane and, for each of the twelve edges that crosses it, the clipped crossing point.
// Corners behind the near plane add nothing else.
ORV_API void ScreenRectOfBox(TransformerProjector const& tp, TVBBox<float> const& box,
                             TPBBox<float>& rect);

// Pixel rectangles (rounded to the nearest integer, ties to even). Each form gives
// (0, 0, 0, 0) for an empty box (min > max on an axis) and when no part of the shape lies in
// front of the near plane.
//
// For a projection matrix (see TransformerProjector::Init(ProjMat)): with hw, hh half the
// viewport's width and height, ((minx + 1) hw, (miny + 1) hh, (maxx + 1) hw, (maxy + 1) hh) of
// the projected box; the viewport's x0 and y0 are not added.
ORV_API TRect<int> ComputeScreenBBox(ProjMat const& P, TRect<int> const& viewport,
                                     TVBBox<float> const& box);
// For the camera's view of a box placed by xf: the pixel images of the projected box
// (QCamera::ToViewport), rounded, widened by one pixel on each side.
ORV_API TRect<int> ComputeScreenBBox(QCamera const* camera, CTransform const& xf,
                                     TVBBox<float> const& box);
// For the camera's view of the edges between points (x and y of each IPoint are indices into
// points), the model placed by the unit transform; points on no edge do not count. Widened by
// one pixel on each side. Throws ErrorX "ComputeScreenBBox: edge index out of range" when an
// index is negative or not below points.count, and MemErrorX when the work array of 100 or
// more points cannot be allocated.
ORV_API TRect<int> ComputeScreenBBox(QCamera const* camera, aryptr<FVector> points,
                                     aryptr<IPoint> edges);
// For a sphere of the given centre and radius in the coordinates that the camera's model
// transform places (as for GetWorldToViewportMat): the exact perspective outline (also for blended
// fields of view) with a margin of 2 pixels, or for fov 0 the orthographic disc with the same
// margin; the whole viewport (0, 0, width, height) when the sphere reaches the eye plane.
ORV_API TRect<int> ComputeScreenBBox(QCamera const* camera, FVector const& centre, float radius);

}  // namespace orv

#endif  // ORV_GEOMETRY_SCREENPROJ_H
