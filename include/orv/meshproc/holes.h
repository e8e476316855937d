// Border loops and hole filling: the holes of a mesh are the loops of its border edges.
// FindEdges collects them; StuffHoles closes them by mode bits (real triangles from clipped ears
// and zipped slits, a fan of hidden triangles around one hidden vertex, and angle-raising edge
// flips); UnstuffHoles removes the hidden stuffing again.
//
//   orv::DelPtrAry<orv::TAry<orv::DuEFace>> loops;   // owns the loops
//   int corners = orv::FindEdges(&mesh, loops);       // one loop per hole
//
//   orv::StuffHoles(&mesh);                           // hidden fans: the mesh is closed
//   RunSomethingThatNeedsAClosedMesh(mesh);
//   orv::UnstuffHoles(&mesh);                         // the same mesh as before
//
//   orv::StuffHoles(&mesh, coords, orv::kFillHoleFaces | orv::kFillHoleFlips, 0.5f);
//
// A border corner is a corner (F, k) whose link F.neigh[k] is null or not mutual; its border edge
// runs from F.vert[next k] (its start) to F.vert[prev k] (its end). A loop lists border corners in
// order along the border: each edge ends where the next one starts, the last where the first
// starts. Coordinates are read by vertex index; vertices without one (a negative index, or one
// beyond the array) are never moved, merged or measured.
//
// Faces and vertices made here have the index -1 and no properties: the caller renumbers the
// records and extends its property arrays (for a mesh object, DuShrink does both).
//
// The filling operations work in the manifold and non-manifold link forms and leave a mesh in
// the ring form unchanged (its borders are closed by one-way links, not null ones).
#ifndef ORV_MESHPROC_HOLES_H
#define ORV_MESHPROC_HOLES_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// Mode bits of StuffHoles.
enum StuffHolesMode : int {
  // Fill each hole with real triangles (FillHole): ears whose corner is sharper than the
  // threshold are clipped and narrow slits zipped by merging vertices.
  kFillHoleFaces = 1,
  // Close what is left of each hole with a fan of hidden triangles (flag bit 0) around one new
  // hidden vertex; renderers and writers skip the hidden records.
  kFillHoleHidden = 2,
  // Flip edges of the new triangles where that raises the smallest angle.
  kFillHoleFlips = 4,
};

// Appends one loop per hole to loops (each allocated with new; the caller owns and deletes them,
// a DelPtrAry does it) and returns the total number of border corners. Faces are visited in
// list order; each loop starts at the first border corner of the first face met on it. Works in
// every link form (in the ring form, the one-way links are the borders). Every walk ends, also on
// a corrupt mesh: it follows only mutual links between border corners.
ORV_API int FindEdges(DuTriang* t, PtrTAry<TAry<DuEFace>>& loops);

// Closes every hole by the mode bits (StuffHolesMode), in the order of FindEdges: per loop first
// FillHole (bit 1) with the threshold, then the hidden fan (bit 2) on what is left of it: a loop
// of two corners is closed by linking them, one of n >= 3 corners gets a hidden vertex V and n
// hidden faces (V, E, S), one per border edge from S to E, linked to the edge and to each other
// in the mesh's orientation; each end vertex E gets the edge flag (vertex bit 2). Vertices merged
// away and faces cut out by the filling are then deleted. Bit 4 then flips edges of the faces
// the filling made (each face's longer edge at its apex) where the smallest angle of the two
// faces grows (HoleCornerCost), never creating an edge that exists already; the mesh is checked
// afterwards (CheckTriang, problems logged). Nothing for a null mesh or one in the ring form.
ORV_API void StuffHoles(DuTriang* t, TAry<FVector>& coords, int mode, float threshold);
// StuffHoles with no coordinates, kFillHoleHidden and the threshold 0.02.
ORV_API void StuffHoles(DuTriang* t);

// Deletes every hidden face and every hidden vertex (stuffing or not), cutting the links into
// the faces first. In the manifold and non-manifold forms those links become null, so a mesh
// stuffed in either form gets back exactly its former records and links. In the ring form
// (umfMode set, no null link, and one-way links: border closures or splices) the corners are
// taken out of their rings instead, and each opened fan is closed by a one-way link as the ring
// form requires. A closed mesh with umfMode set and only mutual links is taken as non-manifold
// (as the validator takes it): convert it with ConvertNonManifoldToUMF afterwards where the ring
// form is wanted. Edge flags stay set (their vertices are border vertices again). Nothing for a
// null mesh or one without hidden records.
ORV_API void UnstuffHoles(DuTriang* t);

// Fills one loop in place, in one pass over its corners (i, j = i + 1 cyclically). At a corner P
// between the edges S -> P and P -> E whose cost (10 from 90 degrees on, else the chord
// 2 sin(angle / 2)) is below the threshold: when min(|S - P|, |E - P|) x threshold <= |S - E| an
// ear (P, S, E) is clipped (a new face, flags 0, index -1, pushed on the face list, its corner 0
// appended to newCorners), else the slit is zipped: S is merged into E (every corner of S's fan
// gets E; S gets vertMask and goes to removedVerts), and the two edges are linked. A loop of
// three corners whose third face G closes a slit loses G (its neighbours are linked to each
// other; G gets faceMask and goes to removedFaces, or leaves newCorners when this call made it);
// a loop of four corners whose last two lie in one face folds that face's apex onto P (the apex
// vertex gets vertMask and goes to removedVerts, the face's corner to newCorners). A loop of two
// corners in different faces is closed by linking them. After each ear or zip the pass steps
// back two corners, so that the corners it changed are looked at again.
// A corner is left as it is where S, P or E (or the apex to fold) is a vertex of several fans
// (the non-manifold form: a merge through one fan would leave the others pointing at a deleted
// record), where an ear would join S and E a second time, and where a zip would join two edges
// (S and E may have no common neighbour but P and the apex of a face cut out). The lists may be
// null; the caller deletes the marked records. Returns the number of corners left in the loop
// (0: the hole is closed). A loop whose corners have links (the ring form) is left as it is,
// and its length is returned. In the non-manifold form each call first marks the vertices of
// several fans, a pass over the whole mesh.
ORV_API int FillHole(DuTriang* t, TAry<DuEFace>& loop, TAry<FVector>& coords, float threshold,
                     PtrTAry<DuVert>* removedVerts, TAry<DuEFace>* newCorners,
                     PtrTAry<DuFace>* removedFaces, int faceMask, int vertMask);

// Puts f at the head of the face list and increments the face count.
ORV_API void PushFace(DuTriang* t, DuFace* f);

// The smallest interior angle of the triangle (a, b, c), each angle FastAtan2(|e1 x e2|, e1 . e2)
// of the two edge vectors at its corner, in radians.
ORV_API float HoleCornerCost(FVector const& a, FVector const& b, FVector const& c);

}  // namespace orv

#endif  // ORV_MESHPROC_HOLES_H
