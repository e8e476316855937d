// ObjCoords, the coordinate layer of the mesh object: the position of every vertex, keyed by
// vertex index, with a cached bounding box.
//
//   orv::ObjCoords c;
//   c.coords.Add(orv::FVector(0, 0, 0));      // the position of vertex 0
//   c.coords.Add(orv::FVector(1, 2, 3));
//   c.UpdateBBox(false);                      // computes the box once; bboxValid afterwards
//   c.ApplyXForm(xf);                         // moves every point; the box is invalid again
//
// The box covers every entry of the array, whether or not a vertex with that index is live. The
// layer does not notice changes of the array made behind its back: whoever changes positions
// clears bboxValid (the mesh object does it in its change notifications).
//
// ObjCoords is one of the bases of the mesh object. Its operations are not virtual; the mesh
// object declares its own ApplyXForm and calls this one by its qualified name.
#ifndef ORV_MESH_COORDS_H
#define ORV_MESH_COORDS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>

namespace orv {

class ORV_API ObjCoords {
 public:
  // ---- Fields, in this order.
  FVector bboxMin;       // smallest x, y, z of all coordinates; FLT_MAX each when empty
  FVector bboxMax;       // largest x, y, z; -FLT_MAX each when empty
  bool bboxValid;        // the box matches the coordinates
  TAry<FVector> coords;  // the position of vertex i at entry i

  // The empty box, not valid, no coordinates.
  ObjCoords();
  // A copy of the array with capacity equal to its count; box and bboxValid copied.
  ObjCoords(ObjCoords const& other);
  ObjCoords& operator=(ObjCoords const& other);
  // Frees the array unless it is borrowed memory.
  ~ObjCoords() = default;

  // Replaces every coordinate p by M p, M the matrix of t (scale, rotation, then translation;
  // ViewMat::Set); bboxValid becomes false.
  void ApplyXForm(CTransform const& t);
  // When the box is valid and force is false, nothing. Otherwise the box becomes the empty box
  // widened component by component over every coordinate, and bboxValid true. An empty array
  // gives the empty box (FLT_MAX, -FLT_MAX), valid.
  void UpdateBBox(bool force);
};

}  // namespace orv

#endif  // ORV_MESH_COORDS_H
