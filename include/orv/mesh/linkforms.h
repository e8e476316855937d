// Building a DuTriang from index triples in each of the three link forms, converting between
// the forms, and turning polygon and strip index lists into triples.
//
//   orv::TAry<int> split;
//   orv::DuTriang* t = orv::ToTriang(tris, numVerts, split, nullptr);   // manifold form, new mesh
//   orv::ToUMFTriang ring(tris, nullptr, numVerts);                       // ring form in
//   ring.triang
//
// The link forms:
// - manifold (umfMode false): every link mutual and consistent (the two faces run the shared
//   edge in opposite directions), a null link is a border, and every vertex record has exactly
//   one fan (bow ties are split into separate vertex records);
// - non-manifold (umfMode true): the same links, a vertex record may have several fans;
// - ring, also called UMF (umfMode true): no null link; an interior edge has a mutual consistent
//   link, the ring slot at the end of a border fan holds a one-way link to the fan's first
//   corner, and all rings of one vertex index are spliced into one cycle.
//
// Index triples are outside input: a triple is taken only when its three indices are pairwise
// different and each lies in [0, numVerts); others are skipped, and their position is used by no
// face. A taken triple at position i becomes a face with flags 0 and index i, pushed on the head
// of the face list; its vertex records come from a table of numVerts entries (one new record per
// index used; records the target already had are not reused). Faces are linked by pairing their
// edges in creation order: only faces that run an edge in opposite directions are linked, and an
// edge with more than two faces links at most one pair at a time (a later face running the same
// directed edge replaces the earlier one in the pairing table).
#ifndef ORV_MESH_LINKFORMS_H
#define ORV_MESH_LINKFORMS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// The manifold form: builds the faces into target (a new DuTriang(0, 0), the caller's, when null)
// and repairs their orientation (FixOrientation with numVerts as the first free index, which
// splits bow ties into new vertex records with the indices numVerts, numVerts + 1, ...; split
// receives the index each of them copies). Returns the mesh. Throws ErrorX "ToTriang: numVerts
// is below the target's vertex index span" (before changing anything) when target holds vertex
// indices of numVerts or more.
ORV_API DuTriang* ToTriang(aryptr<IVector> triangles, int numVerts, TAry<int>& split,
                           DuTriang* target);

// The non-manifold form: builds the faces into target (new when null), cuts the bad links of the
// faces it had before (CutBadLinks) and pairs those of their slots that this left null among
// themselves, sets umfMode and repairs the orientation without splitting bow ties. Returns the
// mesh.
ORV_API DuTriang* ToNonManifoldTriang(aryptr<IVector> triangles, DuTriang* target, int numVerts);

// The ring form: ToNonManifoldTriang, then ConvertNonManifoldToUMF.
class ORV_API ToUMFTriang {
 public:
  DuTriang* triang;
  ToUMFTriang(aryptr<IVector> triangles, DuTriang* target, int numVerts);
};

// Converts a mesh in the manifold or non-manifold form to the ring form: drops the history, sets
// umfMode, closes every border fan with a one-way link from its last corner's ring slot to its
// first corner, and splices the rings of each vertex index into one cycle. A mesh already in the
// ring form changes only by losing its history.
ORV_API void ConvertNonManifoldToUMF(DuTriang* t);

// Polygons of vertex indices separated by -1 (a missing final -1 ends the last one at the end of
// the list) as fans of triples from each polygon's first vertex: (p[0], p[i-1], p[i]) for i = 2
// to n - 1. Polygons of fewer than three indices add nothing. out is emptied first.
ORV_API void CvtIFS(aryptr<int> polygons, TAry<IVector>& out);
// Triangle strips separated by -1 as triples: (s[i], s[i+1], s[i+2]) for even i, (s[i+1], s[i],
// s[i+2]) for odd i. Strips of fewer than three indices add nothing; indices are not tested (a
// strip that repeats an index gives degenerate triples). out is emptied first.
ORV_API void CvtITSS(aryptr<int> strips, TAry<IVector>& out);

}  // namespace orv

#endif  // ORV_MESH_LINKFORMS_H
