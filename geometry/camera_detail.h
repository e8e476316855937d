// Internal to the geometry subsystem: the pieces of a QCamera's projection that the screen
// projections share with the camera's own matrices.
#ifndef ORV_GEOMETRY_CAMERA_DETAIL_H
#define ORV_GEOMETRY_CAMERA_DETAIL_H

#include <orv/geometry/camera.h>

namespace orv::detail {

// The divisor pair (a, b) of the camera's projection: a view-space point at depth z (in depth
// units) is divided by a z + b. fov >= 45 gives (-1, 0), fov 0 gives (0, 1 - (eyeOffset.z +
// t.z)) and fov in between blends the two with u = fov / 45.
void CameraBlendPair(QCamera const& cam, float& a, float& b);

// The transform from model points to the camera's depth-unit view space: scale normScale S,
// the model rotation, translation model->Apply(normOffset) + eyeOffset.
CTransform CameraNormalizedView(QCamera const& cam);

}  // namespace orv::detail

#endif  // ORV_GEOMETRY_CAMERA_DETAIL_H
