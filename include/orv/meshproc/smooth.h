// Geometric operations on the vertex coordinates of whole meshes: angle-weighted smoothing, the
// principal axes of a surface, and the normalisation of a set of meshes to a centre and a size.
//
//   orv::DuTransSmoother sm;
//   sm.mesh = &mesh;                         // best in the ring (UMF) link form
//   sm.factor = 0.5f;
//   for (int i = 0; i < 10; ++i) sm.DoSmooth();
//
//   orv::FVector centre, axes[3];
//   orv::GetSurfacePrincipalAxis(mesh, centre, axes);
//
//   orv::Normalize(meshes, orv::FVector(0, 0, 0), 2, &offset, &scale);   // into a 2-cube
//
// Records with a negative vertex index (the hidden stuffing of holes, a triangulator's frame),
// and vertices outside the coordinate array, take part in nothing.
#ifndef ORV_MESHPROC_SMOOTH_H
#define ORV_MESHPROC_SMOOTH_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

namespace orv {

class DuTrans;

// One smoothing pass per DoSmooth: every vertex moves towards the average of the midpoints of
// the edges opposite it in its fan, each weighted by the vertex's corner angle there.
class ORV_API DuTransSmoother {
 public:
  DuTrans* mesh = nullptr;    // the mesh to smooth; set by the host
  float factor = 1.0f;        // fraction of the way to the target that a vertex moves per pass
  bool alongNormals = false;  // move only along the vertex normal
  TAry<FVector> normals;      // work array: vertex normals (with alongNormals)
  TAry<FVector> targets;      // work array: target position by vertex index

  DuTransSmoother() = default;
  DuTransSmoother(DuTransSmoother const&) = delete;
  DuTransSmoother& operator=(DuTransSmoother const&) = delete;
  ~DuTransSmoother() = default;

  // One pass on mesh; nothing when mesh is null. All targets come from the old positions: the
  // target of a vertex V is S / (2 W) over the corners of its fan (hidden faces included), W the
  // sum of V's corner angles and S the sum of each angle times the two other corners' positions
  // (computed in double, stored as float); a vertex whose angles add up to at most 1e-10, and a
  // vertex no face reaches, keeps its position. Then every vertex of the list moves to P + (T -
  // P) factor, or, with alongNormals, by the normal component (N . D) N of that step D, N its
  // angle-weighted vertex normal (ComputeNormals). The fans are walked forward by the ring links
  // in the ring form (umfMode set, no null link) and as whole open or closed fans otherwise (the
  // manifold and non-manifold forms).
  // Ends with GeometryChanged. Throws ErrorX "Invalid Triangulation: Bad spot" (nothing moved)
  // for a fan whose links loop without closing; ErrorX when no vertex flag bit is free.
  void DoSmooth();
};

// The area-weighted centroid of the surface (each face counted with Area(p1, p0, p2); hidden
// faces included) into centre, and the three eigenvectors of its second-moment tensor M =
// sum over faces of a (2 sum r_i r_i^T + sum over i != j of r_i r_j^T), r_i the corners relative
// to the centroid, into axes[0..2], in the order and orientation of Tensor::EigenSystem
// (ascending eigenvalues, a right-handed frame). A surface of area 0 has as centre the mean of
// its vertices' coordinates ((0, 0, 0) without any).
ORV_API void GetSurfacePrincipalAxis(DuTrans& mesh, FVector& centre, FVector* axes);

// Moves and scales the meshes together so that their joint box is centred on centre and its
// largest side has the length size (NormalizeMeshes with this centre and size, without clamping;
// see <orv/mesh/normalize.h>). Sets flat along an axis are scaled by their largest side; a set
// without extent (no coordinates, or every coordinate the same point), and one whose scale or
// offset would not be finite (an infinite coordinate), moves nothing, and offset (0, 0, 0) and
// scale 1 are written. Either pointer may be null.
ORV_API void Normalize(aryptr<DuTrans*> meshes, FVector const& centre, float size, FVector* offset,
                       float* scale);

}  // namespace orv

#endif  // ORV_MESHPROC_SMOOTH_H
