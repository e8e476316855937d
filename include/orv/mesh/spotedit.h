// Editing vertex spots in the ring (UMF) link form, where every corner's ring link (the slot
// F.neigh[next c] of the corner (F, c)) names the spot handle of the next corner around the
// vertex and every spot closes on itself.
//
//   orv::RemoveFromSpot(corner);              // the spot now skips this corner
//
// Arguments are corner handles. Every walk is bounded: a spot that does not close gives ErrorX
// "Invalid Triangulation: Bad spot".
#ifndef ORV_MESH_SPOTEDIT_H
#define ORV_MESH_SPOTEDIT_H

#include <orv/config.h>
#include <orv/mesh/records.h>

namespace orv {

// Takes the corner a out of its spot: the spot handle whose successor is a's spot handle gets
// a's successor; a's own ring link keeps its value. A spot of a alone is unchanged.
ORV_API void RemoveFromSpot(DuEFace a);

}  // namespace orv

#endif  // ORV_MESH_SPOTEDIT_H
