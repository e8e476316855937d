// Normalisation of sets of meshes: one common scale and offset that bring the joint bounding box
// of several mesh objects to a given centre and size, applied to every coordinate of every mesh.
// NormalizeMeshes is the one body behind every normalisation of the library; Normalize maps a
// set into the unit cube [0, 1]^3.
//
//   orv::DuTrans* meshes[2] = {&a, &b};
//   orv::FVector offset;
//   float scale;
//   orv::Normalize(orv::aryptr<orv::DuTrans*>(meshes, 2), &offset, &scale);
//   // now p_new = scale * p_old + offset for every coordinate, inside [0, 1]^3
//
// The meshes' cached boxes are brought up to date (ObjCoords::UpdateBBox without forcing) and
// trusted: a box left valid after its coordinates changed behind the layer's back gives a wrong
// normalisation. Moved meshes get their box marked invalid; normals are unaffected (the map is a
// uniform scale and a translation). Null entries are skipped, and a mesh listed twice is moved
// once.
#ifndef ORV_MESH_NORMALIZE_H
#define ORV_MESH_NORMALIZE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/vector.h>

namespace orv {

class DuTrans;

// Widens box (not reset first) by the bounding box of every mesh: each mesh's box is brought up
// to date (UpdateBBox(false)), and a non-empty one adds its min and then its max corner. Null
// entries and empty boxes are skipped.
ORV_API void WidenByMeshBoxes(aryptr<DuTrans*> meshes, TVBBox<float>& box);

// Moves and scales the meshes together so that the centre of their joint box goes to centre and
// its largest side gets the length size:
//   1. box = the joint box (WidenByMeshBoxes from the empty box), E = max - min, m = the largest
//      of E.x, E.y, E.z. When the set has no extent (no coordinates, or every coordinate the same
//      point: m not greater than 0), nothing moves and offset (0, 0, 0), scale 1 are reported.
//   2. s = size / (m + FLT_MIN), h = s * 0.5, offset = centre - (min + max) * h per component, all
//      in floats. When s or the offset is not finite (an infinite coordinate, a centre or size
//      that is not finite, or a size too large for a tiny extent), nothing moves and offset
//      (0, 0, 0), scale 1 are reported, as for a set without extent.
//   3. When |s - 1| > 1e-8 every coordinate p becomes s * p + offset and scale s is reported.
//      Otherwise the scale counts as 1: when |offset|^2 > 1e-16 every coordinate becomes
//      p + offset, else nothing moves; scale 1 is reported.
// With clampToUnit every moved component is clamped to [0, 1] (below 0 or not a number gives 0,
// above 1 gives 1). offset and scale, each when not null, receive what was applied.
ORV_API void NormalizeMeshes(aryptr<DuTrans*> meshes, FVector const& centre, float size,
                             bool clampToUnit, FVector* offset, float* scale);

// To the unit cube: NormalizeMeshes with centre (0.5, 0.5, 0.5), size 1 and the clamp. A flat
// set (extent 0 along some but not every axis) is normalised like any other, its flat axis at
// 0.5. For example one mesh with the coordinates (0, 0, 0) and (2, 1, 1) ends at (0, 0.25, 0.25)
// and (1, 0.75, 0.75), with scale 0.5 and offset (0, 0.25, 0.25).
ORV_API void Normalize(aryptr<DuTrans*> meshes, FVector* offset, float* scale);

}  // namespace orv

#endif  // ORV_MESH_NORMALIZE_H
