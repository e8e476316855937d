// Copying faces between mesh objects: DuClusterizer copies a set of faces of one mesh, with their
// vertices and every surface property, into another mesh, or splits a mesh into new meshes, one
// per cluster of faces; DupTrans makes deep copies of meshes at full resolution; DuTransJoin
// makes one new mesh out of several.
//
//   orv::DuClusterizer c;
//   c.AddObject(a, target);                   // every visible face of a
//   c.AddFaces(b, someFacesOfB, target);
//   c.FinishAdding(target);                   // shrink texture coordinates, merge equal parts
//
//   orv::PtrTAry<orv::DuTrans> pieces;        // the caller owns what lands here
//   c.ExtractClusters(mesh, faces, ends, pieces);   // faces[ends[k-1] .. ends[k]) per mesh
//
//   orv::PtrTAry<orv::DuTrans> copies;
//   orv::DupTrans(orv::aryptr<orv::DuTrans*>(list, n), copies, orv::PropMaskHistory);
//   orv::DuTrans* all = orv::DuTransJoin(orv::aryptr<orv::DuTrans*>(list, n));
//
// A copy groups the faces by part (parts in ascending order, within a part the reverse of the
// given order); the new records take indices after the destination's index spans, so they never
// share an index with a record the destination had. The source is unchanged afterwards (its
// records carry positions as indices only while a copy runs, and get their own back on every
// path). A destination loses its history first (DeleteHistory: the history expects its own
// records to head the lists). A destination in the manifold or the non-manifold form is
// repaired in its own form (FixTriang; bow ties are split in the manifold form only) so that the
// new faces are linked; one in the ring form keeps the source's rings (both meshes in the ring
// form) or has its rings rebuilt (FixUMFTriang). The ring form is told from the non-manifold
// form, which shares umfMode, by its links: it has no null one.
#ifndef ORV_MESHPROC_CLUSTER_H
#define ORV_MESHPROC_CLUSTER_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/copyinfo.h>
#include <orv/mesh/dutrans.h>

#include <cstdint>

namespace orv {

class ORV_API DuClusterizer {
 public:
  // Face flag bits copied to a new face: the fixed bits 0-4 and the process-wide bits 24-31.
  uint32_t faceFlagMask;
  // Vertex flag bits copied to a new vertex: the fixed bits 0-2 and bits 24-31.
  uint32_t vertFlagMask;
  // For a destination in the ring form: rebuild all links with FixUMFTriang instead of copying
  // the source's rings.
  bool rebuildLinks;
  // The current copy.
  DuTriangCopyInfo copyInfo;

  DuClusterizer();
  DuClusterizer(DuClusterizer const&) = delete;
  DuClusterizer& operator=(DuClusterizer const&) = delete;
  ~DuClusterizer();

  // Copies the faces of source (listed in it; a face given twice is copied once) into
  // destination with their vertices and surface properties. Parts are not merged: call
  // FinishAdding after the last addition. Nothing for an empty list.
  void AddFaces(DuTrans* source, PtrTAry<DuFace>& faces, DuTrans* destination);
  // AddFaces with every visible face of source.
  void AddObject(DuTrans* source, DuTrans* destination);
  // Shrinks the destination's texture coordinates, then merges its equal parts (null: nothing).
  void FinishAdding(DuTrans* destination);
  // The faces hold clusters one after another; ends[k] is the end of cluster k in faces
  // (cumulative). Each non-empty cluster is copied into a new mesh (made here, appended to out;
  // the caller owns it), whose texture coordinates and parts are then shrunk; an end equal to
  // the one before makes no mesh. Nothing for no ends. Throws ErrorX "ExtractClusters: cluster
  // ends out of order" (before making anything) when an end is below the one before it or
  // beyond the face count.
  void ExtractClusters(DuTrans* source, PtrTAry<DuFace>& faces, TAry<int>& ends,
                       PtrTAry<DuTrans>& out);

  // The two steps of a copy, for the operations above: the triangles (records and links, into
  // copyInfo, which must name both meshes), then the surface properties (the destination's
  // Append), after which the source records get their own indices back and the destination's
  // links are repaired.
  void InternalCopyTriangles(DuTrans* source, aryptr<DuFace*>& faces);
  void InternalCopySurfaceProperties(DuTrans* destination, DuTrans* source);
  // Empties the record arrays and part counts of copyInfo; numParts 0.
  void InternalResetArrays();

 private:
  void Copy(DuTrans* source, aryptr<DuFace*> faces, DuTrans* destination);
  void RestoreSourceIndices() noexcept;

  // Set by InternalCopyTriangles for InternalCopySurfaceProperties: the destination was in the
  // ring form (umfMode and no null link) before the copy, and the copied rings close every
  // corner of the new faces (so they stand as they are).
  bool m_destRing = false;
  bool m_ringsCopied = false;
};

// Deep copies at full resolution.
struct ORV_API DupTrans {
  // A copy made and not yet handed out (only while a copy is under way).
  DuTrans* result;

  // Appends to out one copy of each source mesh, in order: each made at the source's finest
  // position and then moved, with the source, to the position the source had. With
  // PropMaskHistory in drop the copies have no history (and are compacted): they are the full
  // meshes. The caller owns the copies.
  DupTrans(aryptr<DuTrans*> sources, PtrTAry<DuTrans>& out);
  DupTrans(aryptr<DuTrans*> sources, PtrTAry<DuTrans>& out, PropMask drop);
  // Deletes a copy that was never handed out, logging "DupTransEx: warning: result was not
  // requested" when a log client is registered.
  ~DupTrans();
  DupTrans(DupTrans const&) = delete;
  DupTrans& operator=(DupTrans const&) = delete;

 private:
  DuTrans* DoCopy(DuTrans* source, PropMask drop);
};

// A new mesh holding all of the meshes: a copy of the first at full resolution without history,
// then the visible faces of every further mesh at its current resolution, then texture
// coordinates and parts shrunk. Null for an empty list. The caller owns the result.
ORV_API DuTrans* DuTransJoin(aryptr<DuTrans*> meshes);

}  // namespace orv

#endif  // ORV_MESHPROC_CLUSTER_H
