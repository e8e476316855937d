// Whole-mesh queries and clean-ups of a DuTriang: sorted vertex lists, per-vertex corner tables,
// face clusters, and the removal of auxiliary (Steiner) points and of vertices no face uses.
//
//   orv::TAry<orv::DuEFace> corners;
//   orv::GetVFaces(&mesh, corners);           // corners[i]: one corner of vertex index i
//   orv::PtrTAry<orv::DuFace> faces;
//   orv::TAry<int> ends;
//   orv::GetClusters(&mesh, faces, ends);     // cluster i is faces [ends[i-1], ends[i])
//
// Tables keyed by vertex index are sized by the index span (largest index + 1) and start null;
// records with a negative index have no entry. Output arrays are emptied first (borrowed storage
// is dropped, never written).
#ifndef ORV_MESH_MESHQUERY_H
#define ORV_MESH_MESHQUERY_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/records.h>

namespace orv {

// ---- Sorted vertex lists (ascending vertex index, no record twice).

// Inserts v by binary search (lo = 0, hi = count; while hi > lo + 1: mid = (lo + hi) / 2, lo :=
// mid when v's index >= list[mid]'s, else hi := mid): nothing when list[lo] is v; at lo + 1 when
// v's index is greater than list[lo]'s, else at lo. An empty list gets v appended.
ORV_API void InsertUniqueVert(DuVert* v, PtrTAry<DuVert>& list);
// Searches the same way and removes list[lo] when it is v, keeping the order.
ORV_API void RemoveUniqueVert(DuVert* v, PtrTAry<DuVert>& list);

// ---- Per-vertex corner tables.

// table: GetVIndSpan() entries, null; for every listed face whose three vertices have indices
// >= 0: table[vert[0]] := (F, 0), table[vert[1]] := (F, 1), table[vert[2]] := (F, 2) (corner
// handles; later faces overwrite earlier ones).
ORV_API void GetVFaces(DuTriang* t, TAry<DuEFace>& table);
// As GetVFaces, skipping faces with (flags AND mask) != 0, and each vertex with a negative index
// by itself.
ORV_API void GetVFacesFL(DuTriang* t, TAry<DuEFace>& table, int mask);
// Spot handles for the ring form: GetVIndSpan() entries, null; for every listed face:
// table[vert[0]] := (F, 2), table[vert[1]] := (F, 0), table[vert[2]] := (F, 1) (negative
// indices skipped).
ORV_API void GetVFacesUMF(DuTriang* t, TAry<DuEFace>& table);
// verts: every vertex used by a face whose three indices are >= 0, once, in the order first met
// (faces in list order, corners 0, 1, 2); faces: for each of them the face where it was met.
ORV_API void GetVertsFaces(DuTriang* t, PtrTAry<DuVert>& verts, PtrTAry<DuFace>& faces);

// ---- Clusters.

// The faces grouped into clusters of faces joined by mutual links, one after another in faces;
// cluster i ends at ends[i]. Clusters start at the listed faces in list order and grow in
// breadth-first order. Takes one temporary face flag (ErrorX when none is free).
ORV_API void GetClusters(DuTriang* t, PtrTAry<DuFace>& faces, TAry<int>& ends);
// True for fewer than two faces, else true exactly when every face index is greater than the one
// before.
ORV_API bool AreOrderedFaces(PtrTAry<DuFace> const& list);

// ---- Clean-ups.

// Nothing for a null mesh or one in the ring form. Otherwise deletes every face with a vertex of
// negative index (links into them cut first) and then every vertex of negative index; a gopher
// that was set becomes the head of the face list. The flag has no effect.
ORV_API void RemoveSteinerPoints(DuTriang* t, bool unused);
// Deletes the listed vertices that no listed face uses. When any were deleted and removed is
// given, removed is emptied and receives their former indices, in the reverse of their order in
// the vertex list; otherwise removed is left as it was. Marks with a temporary vertex flag (ErrorX
// when none is free), so the records' own flag bits are left alone.
ORV_API void RemoveLoneVerts(DuTriang* t, TAry<int>* removed);

}  // namespace orv

#endif  // ORV_MESH_MESHQUERY_H
