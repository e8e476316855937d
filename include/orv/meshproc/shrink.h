// DuShrink: compaction of a mesh object at full resolution. The visible faces and the vertices
// they use are renumbered densely in creation order, the vertices that no face uses are deleted,
// every per-vertex and per-face property array is permuted and cut to match, and equal parts and
// texture coordinates are merged.
//
//   orv::DuShrink shrink(mesh);               // compacts at once
//   int dropped = shrink.numDroppedVerts;     // vertices deleted
//   int was = shrink.oldFaceInds[0];          // the index face 0 had before
//
// Afterwards the visible faces are numbered 0 .. nf - 1 and the renumbered vertices 0 .. nv - 1,
// each in creation order (the newest record, at the head of its list, gets the highest index),
// and every property array has exactly nf or nv entries. Hidden records (the faces that close a
// hole, and vertices only such faces use) take no part in the surface: they get the index -1,
// the index of records without properties, so that none shares an index with a renumbered
// record. A visible face without properties of its own (a negative index, as new hole-filling
// faces have) gets the default properties. No undo records are made.
#ifndef ORV_MESHPROC_SHRINK_H
#define ORV_MESHPROC_SHRINK_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutrans.h>

namespace orv {

struct ORV_API DuShrink {
  // Vertices the last run deleted (listed vertices that no face uses).
  int numDroppedVerts;
  TAry<int> oldVertInds;  // by new vertex index: the index the vertex had before the run
  TAry<int> oldFaceInds;  // by new face index: the index the face had before the run
  PtrTAry<DuVert> verts;  // by new vertex index: the vertex record
  PtrTAry<DuFace> faces;  // by new face index: the face record

  // Empty arrays; numDroppedVerts 0.
  DuShrink();
  // Runs the functor on mesh at once.
  explicit DuShrink(DuTrans* mesh);
  DuShrink(DuShrink const& other);
  DuShrink& operator=(DuShrink const& other);
  ~DuShrink();

  // Compacts the mesh (see the top of this header) and keeps the maps of the run. Does nothing
  // beyond emptying the maps for a null mesh, a point, line or segment set, and a mesh whose
  // history is below its finest position. Property arrays shorter than the index spans are
  // first padded with defaults, so that every record has an entry to move. Throws ErrorX when
  // the mesh has no free vertex flag bit (before changing anything), MemErrorX when out of
  // memory.
  void operator()(DuTrans* mesh);
};

}  // namespace orv

#endif  // ORV_MESHPROC_SHRINK_H
