// Editing and querying vertex spots in the ring (UMF) link form, where every corner's ring link
// (the slot F.neigh[next c] of the corner (F, c)) names the spot handle of the next corner around
// the vertex and every spot closes on itself.
//
//   orv::ConstructSpot(a, b);                 // a -> b -> a
//   orv::InsertAfter(a, c);                   // a -> c -> b -> a
//   orv::RemoveFromSpot(c);                   // a -> b -> a again
//   int n = orv::GetSpotSize(a.CornerToSpot());
//
// The editing operations take corner handles; h(x) below is the spot handle of corner x
// ((F, c) -> (F, prev c)) and ring(x) its ring link field. The queries take spot handles. Every
// walk is bounded: a spot that does not close (a null link, or a loop that misses its start)
// gives ErrorX "Invalid Triangulation: Bad spot".
#ifndef ORV_MESH_SPOTEDIT_H
#define ORV_MESH_SPOTEDIT_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/records.h>

namespace orv {

class DuTriang;

// ---- Editing (corner handles).

// ring(a) := h(b); ring(b) := h(a).
ORV_API void ConstructSpot(DuEFace a, DuEFace b);
// ring(a) := h(b); ring(b) := h(c); ring(c) := h(a).
ORV_API void ConstructSpot(DuEFace a, DuEFace b, DuEFace c);
// b after a: ring(b) := ring(a); ring(a) := h(b).
ORV_API void InsertAfter(DuEFace a, DuEFace b);
// b, c after a: ring(c) := ring(a); ring(b) := h(c); ring(a) := h(b).
ORV_API void InsertAfter(DuEFace a, DuEFace b, DuEFace c);
// b, c, d after a.
ORV_API void InsertAfter(DuEFace a, DuEFace b, DuEFace c, DuEFace d);
// Takes the corner a out of its spot: the spot handle whose successor is h(a) gets a's
// successor; ring(a) keeps its value. A spot of a alone is unchanged.
ORV_API void RemoveFromSpot(DuEFace a);
// b takes a's place: with p the predecessor of h(a), when p's face is not a's face, ring(b) :=
// ring(a) and p's link := h(b); otherwise (a alone in its spot) ring(b) := h(b).
ORV_API void ReplaceCorner(DuEFace a, DuEFace b);
// b then c take a's place: ring(c) := ring(a), ring(b) := h(c), p's link := h(b); a alone:
// ring(b) := h(c), ring(c) := h(b).
ORV_API void ReplaceCorner(DuEFace a, DuEFace b, DuEFace c);
// b takes the place of a and its successor s: with t the successor of s, when t is not h(a),
// a's predecessor gets h(b) and ring(b) := t; a spot of a and s only is left unchanged.
ORV_API void Replace2Corners(DuEFace a, DuEFace b);
// Slot handles s and t. s null: returns the spot handle whose link field is t, (t's face, next of
// t's tag). Otherwise exchanges the contents of the two link fields (two spots join into one, or
// one spot splits into two) and returns the former content of s.
ORV_API DuEFace NonManifoldSpotSwap(DuEFace s, DuEFace t);
// table[F.vert[0]] := (F, 2); table[F.vert[1]] := (F, 0); table[F.vert[2]] := (F, 1) (vertex
// indices; negative ones are skipped, an empty table is not touched).
ORV_API void TakeSpotStarts(aryptr<DuEFace> table, DuFace* F);

// ---- Queries (spot handles).

// 0 for null, else the number of spot handles from e around to e.
ORV_API int GetSpotSize(DuEFace e);
// 0 when e is null or e = f, else the number of steps from e to f; -1 when f is not on e's spot.
ORV_API int GetSpotDist(DuEFace e, DuEFace f);
// e for n < 1, else the spot handle n steps further.
ORV_API DuEFace GetNthFace(DuEFace e, int n);
// out is emptied and receives e and every further spot handle of the spot in order.
ORV_API void GetSpotFaces(DuEFace e, TAry<DuEFace>& out);
// The same with the handles' faces.
ORV_API void GetSpotFaces(DuEFace e, PtrTAry<DuFace>& out);
// For every spot handle (H, x) from e around, H.vert[prev x] and then H.vert[x] are inserted
// into the sorted list (InsertUniqueVert); GetSpotVerts empties the list first. The result is
// the set of neighbour vertices in ascending index.
ORV_API void AddSpotVerts(DuEFace e, PtrTAry<DuVert>& list);
ORV_API void GetSpotVerts(DuEFace e, PtrTAry<DuVert>& list);
// True as soon as a step of the walk from e crosses a link that is not mutual; false when the
// walk returns to e.
ORV_API bool ComputeEdgeFlag(DuEFace e);
// The edge flag of e's vertex := ComputeEdgeFlag(e).
ORV_API void UpdateEdgeFlag(DuEFace e);
// Null for null. Walks the spot from e; for each spot handle (H, x) whose face is not removed
// (flag value 2), with s = (H, prev x) its link slot and n its successor: returns s at once when
// n's face is removed; records s when the link s -> n is not mutual or when nothing is recorded
// yet. Returns the recorded slot: the last non-mutual one, or the first live one.
ORV_API DuEFace FindSplit(DuEFace e);
// Clears the edge flag on every listed vertex; then for every face without flag value 2 and each
// slot whose link is not mutual (or null), sets the edge flag on both ends of its edge and counts
// the slot. Returns the count / 2.
ORV_API int UpdateEdgeFlags(DuTriang* t);

}  // namespace orv

#endif  // ORV_MESH_SPOTEDIT_H
