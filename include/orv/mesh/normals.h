// ObjNorms, the shading-normal layer of the mesh object: one unit normal per face, and either one
// normal per vertex or a pool of shared normals addressed per face corner, built from smoothing
// groups, a crease angle and the mesh borders. Beside it: the angle-weighted vertex normals
// (ComputeNormals), the corner angles of all faces (ComputeFWeights) and NormalHasher, which lets
// corners with nearly equal normals share one pool entry.
//
//   orv::ObjNorms n;
//   n.mesh = &mesh;                  // the faces (the mesh object wires both pointers)
//   n.coordLayer = &coords;          // their positions, by vertex index
//   n.ComputeNorms(false);           // crease 60 degrees: corner normals split at sharp edges
//   orv::FVector a, b, c;
//   n.GetNormals(face, a, b, c);     // the normals of the corners 0, 1, 2 of a face
//
// Shading modes, by the arrays:
//   flat        normIdx empty, normals empty      a corner's normal is its face normal
//   per vertex  normIdx empty, one per vertex     normals[vertex index]
//   per corner  one triple per face, a pool       normals[normIdx[face index][corner]]
//
// Every array is keyed by DuFace or DuVert index and is as long as the index span of the mesh
// (FacePropSpan, VertPropSpan: largest index + 1, with a history the finest counts), so meshes
// with sparse indices are covered. Records with a negative index, or with a vertex index outside
// the coordinates, take part in nothing; the face normal of such a face is (0, 0, 0).
//
// The layer knows the mesh only through its two pointers and does not notice changes: whoever
// changes geometry or topology clears normsValid and faceNormsValid (the mesh object does it in
// its change notifications). ObjNorms is one of the bases of the mesh object; its operations are
// not virtual, and the mesh object declares its own ApplyXForm, Append, Swap and operator== and
// calls these by their qualified names.
#ifndef ORV_MESH_NORMALS_H
#define ORV_MESH_NORMALS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/rotation.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/copyinfo.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/dutriang.h>

#include <cstdint>

namespace orv {

class ORV_API ObjNorms {
 public:
  // ---- Fields, in this order.
  ObjCoords* coordLayer;    // positions for face normals and corner angles; set by the owner
  DuTriang* mesh;           // the faces whose normals this layer holds; set by the owner
  float creaseAngle;        // degrees; 60 at construction
  float shareTolerance;     // degrees; 0.5 at construction
  TAry<IVector> normIdx;    // per face: the pool index of the normal of corners 0, 1, 2
  TAry<int> smoothIds;      // per face: a bit mask of smoothing groups; empty when not used
  TAry<FVector> normals;    // per vertex (normIdx empty) or the pool that normIdx addresses
  TAry<FVector> faceNorms;  // per face: the unit normal
  bool normsValid;          // normals and normIdx match the mesh
  bool faceNormsValid;      // faceNorms match the mesh

  // Both pointers null, crease 60, tolerance 0.5, four empty arrays, both flags false.
  ObjNorms();
  // Pointers null; the four arrays copied with capacity equal to their count; crease, tolerance
  // and both flags copied.
  ObjNorms(ObjNorms const& other);
  // The same, but the two pointers stay as they were.
  ObjNorms& operator=(ObjNorms const& other);
  ~ObjNorms() = default;

  // True when crease and tolerance are equal, the smoothing ids are equal (count and every
  // element), both flags are equal, and, when normals are valid, normIdx and normals are equal
  // element by element, and, when face normals are valid, the face normals are; floats compare
  // exactly.
  bool operator==(ObjNorms const& other) const;
  bool operator!=(ObjNorms const& other) const { return !(*this == other); }
  // Exchanges crease, tolerance, the four arrays and both flags; not the pointers.
  void Swap(ObjNorms& other) noexcept;

  // Face normals: when faceNormsValid is set and force is false, nothing. Otherwise (with both
  // pointers set): a history that keeps face normals of its own gets PrepareFaceNorms(true,
  // false) first; faceNorms gets FacePropSpan entries; every listed face gets the UnitNormal of
  // its three positions ((0, 0, 0) for a degenerate face), entries of no listed face are
  // (0, 0, 0); faceNormsValid becomes true.
  void ComputeFaceNorms(bool force);
  // Shading normals: nothing when normsValid is set and force is false, or when there are no
  // coordinates. Otherwise ComputeFaceNorms(false), normsValid becomes true, and by the settings:
  //   - no smoothing ids and crease exactly 180: per-vertex normals (ComputeNormals from the face
  //     normals), normIdx freed;
  //   - no smoothing ids and crease exactly 0: flat, normals and normIdx freed;
  //   - otherwise per corner: an edge is hard when it is a border (null link), when its link is
  //     not mutual, when the two faces' smoothing ids have no common bit (with smoothing ids;
  //     the crease angle is then ignored) or, without smoothing ids, when the dot product of
  //     the two face normals (in double) is below cosCrease, the cosine (in double) of the
  //     float product 3.1415927f x crease x 0.0055555557f, rounded to float (so an edge exactly
  //     at the crease angle stays smooth). The corners of
  //     one vertex between two hard edges form a group whose normal is the sum of corner angle x
  //     face normal over the group, normalised; each group's normal goes through a NormalHasher
  //     with the sharing tolerance (in radians: tolerance x 3.1415927f x 0.0055555557f) into the
  //     pool, and the corners of the group take its index. Every corner of every listed face
  //     that is not flagged removed gets an index; other entries are (-1, -1, -1).
  // Fans are walked from their first corner in the manifold form and from a hard edge in the
  // ring form (umfMode set), so the pool order is that of the face list and its fan walks.
  // Throws ErrorX "Invalid Triangulation: Bad spot" when a fan walk cycles without reaching its
  // end (corrupt links); normsValid is false then. MemErrorX when out of memory.
  void ComputeNorms(bool force);
  // ComputeNorms(true); the argument is not used.
  void Update(int unused);
  // Frees the normals, normIdx and the smoothing ids; crease 0 and normsValid true (flat). The
  // face normals stay.
  void MakeFlatShaded();
  // Frees the normals, normIdx and the smoothing ids; flags, crease and tolerance unchanged. The
  // face normals stay.
  void Dealloc();
  // The normals of corners 0, 1, 2 of f by the shading mode: through f's triple, else (normals
  // empty) f's face normal for all three, else normals[vertex index]. Computes nothing: the
  // caller runs ComputeNorms first. An entry that does not exist (a face or vertex outside the
  // arrays, a triple index of -1) gives the face normal, or (0, 0, 0) when that is missing too.
  void GetNormals(DuFace const* f, FVector& n0, FVector& n1, FVector& n2) const;
  // Rotates (CRotation::Apply; no scale, no translation) every entry of normals when normsValid
  // and every face normal when faceNormsValid; invalid arrays are left alone.
  void ApplyXForm(CTransform const& t);
  // When face normals are valid, appends a pointer to every face normal, in index order.
  void GetAllNorms(TAry<FVector*>& out);
  // After the faces of src's mesh were copied into this layer's mesh (recorded in info): the
  // smoothing ids are extended over the copied faces (AppendCopiedProps, default 0); when both
  // layers have valid face normals, the face normals are extended the same way (default
  // (1, 0, 0)) and the entries of the copied faces are rotated by info.xform's rotation, else
  // faceNormsValid becomes false; normsValid becomes false. The spans are those of info.dst (of
  // mesh when info.dst is null). src may be null (treated as a layer without arrays).
  void Append(ObjNorms const* src, DuTriangCopyInfo& info);
};

// For every listed face without the removed flag (bit 1) whose index lies inside weights:
// weights[face index] = its three corner angles in radians (GetFWeights), (0, 0, 0) when a
// vertex index lies outside coordinates.
ORV_API void ComputeFWeights(DuTriang* mesh, aryptr<FVector> coordinates, aryptr<FVector> weights);
// Angle-weighted vertex normals: normals gets one entry per coordinate, the sum over the listed
// faces whose three vertex indices lie inside coordinates of corner angle x unit face normal,
// each sum normalised (a zero sum stays (0, 0, 0)). The removed flag is not looked at.
ORV_API void ComputeNormals(DuTriang* mesh, aryptr<FVector> coordinates, TAry<FVector>& normals);
// The same with the given face normals (keyed by face index); a face without an entry, or whose
// normal's squared length differs from 1 by 1e-6 or more (a degenerate face), adds nothing.
ORV_API void ComputeNormals(DuTriang* mesh, aryptr<FVector> coordinates,
                            aryptr<FVector> faceNormals, TAry<FVector>& normals);

namespace norm_hasher {

// Merges nearly equal unit normals: each normal falls into a cell of a grid over [-1, 1]^3 whose
// pitch follows the tolerance angle, and the first normal stored for a cell stands for every
// later one in it. The cell test is the only test. Lives for one normal computation.
class ORV_API NormalHasher {
 public:
  // No target, no tolerance (every normal gets its own entry).
  NormalHasher();
  NormalHasher(NormalHasher const&) = delete;
  NormalHasher& operator=(NormalHasher const&) = delete;

  // The array that receives the normals (not owned; it must outlive the hasher's use).
  void Init(TAry<FVector>& target) { m_target = &target; }
  // The tolerance in radians: stores cos(alpha) (in double) as a float and, when alpha > 0, the
  // cell scale 1.73205 / (2 sin(alpha / 2)), at most 512. An alpha of 0 or below (or NaN) means no
  // sharing.
  void SetAlphaThreshold(float alpha);
  // The target index for n. With no sharing (the stored cosine is exactly 1) n is appended and
  // its index returned. Otherwise the cell of n is ((c + 1) x scale truncated, limited to
  // 0..1023) per component, key x << 20 | y << 10 | z: a cell seen before returns the index
  // stored for it (n itself is dropped); a new cell stores the target's count, appends n and
  // returns that index. MemErrorX when out of memory.
  int GetNormIndex(FVector const& n);

 private:
  // Finds the slot of a cell key (0 <= key < 2^30) in the table, or the empty slot for it.
  uint64_t* Slot(uint32_t key);
  void Grow();

  TAry<FVector>* m_target;
  float m_scale;
  // Cell key -> target index, open addressing with linear probing: one slot is (key + 1) << 32
  // | index, 0 when empty; a power-of-two count, at most half full.
  TAry<uint64_t> m_cells;
  int m_used;
  float m_cosAlpha;
};

}  // namespace norm_hasher

}  // namespace orv

#endif  // ORV_MESH_NORMALS_H
