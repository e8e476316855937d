// Pairing the null slots of listed faces, shared by the builders and the repairs.
#ifndef ORV_MESH_PAIRING_H
#define ORV_MESH_PAIRING_H

#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>

namespace orv::detail {

// Offers every null slot of the faces from `from` up to (not including) `stop` in list order to
// one pairing table (indices read from the vertex records); count is their number.
void PairNullSlots(DuTriang* t, DuFace* from, DuFace* stop, int count);
// BreakBowTies in the manifold form with the corners of each vertex index counted by the caller
// (firstFree entries); split is not emptied.
void BreakManifoldBowTies(DuTriang* t, int firstFree, TAry<int>& split, TAry<int>& corners);
// Cuts every bad link (not mutual, or not consistent) of the faces from `from` to the end of the
// list: both slots become null.
void CutBadLinksOf(DuFace* from);

}  // namespace orv::detail

#endif  // ORV_MESH_PAIRING_H
