// Moving and scaling a set of meshes together: one common scale and offset put the centre of
// their joint bounding box on a given point and give its largest side a given length. This is
// the one body behind every normalisation of mesh sets (to a centre and a size, and to the unit
// cube of the mesh collections).
//
//   orv::NormalizeRule rule;                     // centre (0, 0, 0), size 1
//   rule.centre = orv::FVector(0.5f, 0.5f, 0.5f);
//   orv::FVector offset; float scale;
//   orv::NormalizeMeshes(meshes, rule, &offset, &scale);   // p -> scale p + offset
#ifndef ORV_MESH_NORMALIZE_H
#define ORV_MESH_NORMALIZE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

class DuTrans;

// How NormalizeMeshes maps the joint box.
struct NormalizeRule {
  FVector centre{0, 0, 0};  // where the box centre goes
  float size = 1;           // the length of the box's largest side afterwards
  // When set, a set flat along any axis (a side of length 0) is left as it is; otherwise only a
  // box without any extent (empty, or every point equal) is.
  bool needEveryAxis = false;
  // When set, every new coordinate is clamped to [0, 1] component by component (a value that is
  // not a number becomes 0).
  bool clampToUnitCube = false;
};

// The joint box is the union of every mesh's coordinate box (ObjCoords::UpdateBBox without
// forcing; meshes whose box is empty add nothing). With m its largest side: when the box has no
// extent (m is not above 0, or not finite; with needEveryAxis also when any side is 0), nothing
// moves, and offset (0, 0, 0) and scale 1 are written where asked. Otherwise s = size /
// (m + FLT_MIN) and offset = centre - (max + min) (s / 2), in floats: when |s - 1| > 1e-8 every
// coordinate of every mesh (the whole coordinate array) becomes s p + offset and scale s is
// written; else every coordinate becomes p + offset unless |offset|^2 <= 1e-16 (then nothing
// moves), and scale 1 is written. A moved mesh's box is marked invalid. The offset is written
// where asked; either pointer may be null. A mesh listed more than once is moved once; null
// entries are skipped.
ORV_API void NormalizeMeshes(aryptr<DuTrans*> meshes, NormalizeRule const& rule, FVector* offset,
                             float* scale);

}  // namespace orv

#endif  // ORV_MESH_NORMALIZE_H
