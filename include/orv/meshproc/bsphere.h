// Bounding spheres of one or more meshes, for view fitting and culling. DuBSphereComputer works
// in the meshes' own coordinates: the centre is the area-weighted centroid of the visible
// surface, the radius the largest distance from it to any coordinate. XFormedBSphere works in
// world coordinates (each mesh placed by its ObjXForm transform) and keeps, beside the radius, a
// decoration radius that also covers each mesh's whole bounding box. Both gather over several
// meshes in two passes: first the centre, then the radius.
//
//   orv::DuBSphere s;
//   orv::ComputeBSphere(meshes, s);              // s.centre, s.radius
//
//   orv::XFormedBSphere w;                       // box centres, weight 1 per mesh
//   orv::ComputeXFormedBSphere(meshes, w);
//   float r = float(w.radius);
//
// Faces with a vertex of negative index, or one outside the mesh's coordinates, add nothing to
// a centre. Radii only grow, and only on a strictly larger value. Null entries of a mesh array
// are skipped. Nothing allocates or throws.
#ifndef ORV_MESHPROC_BSPHERE_H
#define ORV_MESHPROC_BSPHERE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/vector.h>

namespace orv {

class DuTrans;

// A sphere: centre and radius.
struct DuBSphere {
  FVector centre;
  float radius;
};

class ORV_API DuBSphereComputer {
 public:
  // ---- Fields, in this order.
  DVector weightedSum{0, 0, 0};  // sum over faces of weight x (sum of the face's three corners)
  float sqrRadius = 1e-10f;      // largest squared distance seen
  FVector centre{0, 0, 0};       // set by EndUpdateCenter
  double totalWeight = 0;        // sum of the face weights

  // Adds every face of the list without the hidden and removed flags (bits 0 and 1): its weight
  // is |(p2 - p0) x (p1 - p0)| (twice its area, in double), its corners p0, p1, p2 the
  // coordinates of its vertices.
  void UpdateCenter(DuTrans* mesh);
  // centre = weightedSum / (3 totalWeight), in floats; unchanged when totalWeight is 0.
  void EndUpdateCenter();
  // sqrRadius grows to the squared distance (in double, stored as float) from the centre of
  // every entry of the mesh's coordinate array, used by a face or not.
  void UpdateRadius(DuTrans* mesh);
};

// A fresh computer: UpdateCenter of every mesh, EndUpdateCenter, UpdateRadius of every mesh;
// out = {centre, sqrt(sqrRadius)}. No meshes: centre (0, 0, 0), radius 1e-5.
ORV_API void ComputeBSphere(aryptr<DuTrans*> meshes, DuBSphere& out);

class ORV_API XFormedBSphere {
 public:
  // ---- Fields, in this order.
  DVector centre{0, 0, 0};  // the weighted sum of mesh centres until EndUpdateCenter, then the
                            // centre
  double weight = 1e-10;    // sum of the mesh weights; 1 after EndUpdateCenter
  double radius = 1e-10;
  double decorRadius = 1e-10;  // covers the whole bounding box of every mesh
  // true: each mesh counts with the centre of its bounding box and weight 1; false: with the
  // area-weighted centroid of its visible faces and its face count as the weight.
  bool boxCentres = true;
  bool centreReady = false;  // set by EndUpdateCenter

  // Restores the start values above, except boxCentres, which keeps its setting.
  void Reset();

  // Adds the mesh's centre in world coordinates (its transform's Apply). Box centres: the box
  // centre (min + max) / 2 of its coordinate box (brought up to date), weight 1; an empty box
  // adds nothing. Otherwise: the centroid of its visible faces (sum of Area(p1, p0, p2) x (p0 +
  // p1 + p2) / (3 x total area)), times the face count, weight the face count; a surface of
  // area 0 adds nothing.
  void UpdateCenter(DuTrans* mesh);
  void UpdateCenter(aryptr<DuTrans*> meshes);
  // centre /= weight, weight = 1, centreReady = true.
  void EndUpdateCenter();
  // With c the centre of the mesh's coordinate box, c' its world position, d = |centre - c'|
  // and s the transform's scale (its magnitude): decorRadius grows to d + |max - min| s / 2; the
  // radius to the same in box-centres mode, else to d + s x (the largest distance from c to an
  // entry of the coordinate array). An empty box changes nothing.
  void UpdateRadius(DuTrans* mesh);
  void UpdateRadius(aryptr<DuTrans*> meshes);
  // The radius grows to the largest distance from the centre to a point, respectively to a
  // corner of the box (world positions; the largest squared distance stored as float before
  // its square root). An empty box changes nothing.
  void UpdateRadius(aryptr<FVector> points);
  void UpdateRadius(TVBBox<float> const& box);
  // The same for the decoration radius.
  void UpdateDecorRadius(aryptr<FVector> points);
  void UpdateDecorRadius(TVBBox<float> const& box);
};

// UpdateCenter of every mesh, EndUpdateCenter, UpdateRadius of every mesh. The sphere is not
// reset first.
ORV_API void ComputeXFormedBSphere(aryptr<DuTrans*> meshes, XFormedBSphere& sphere);

}  // namespace orv

#endif  // ORV_MESHPROC_BSPHERE_H
