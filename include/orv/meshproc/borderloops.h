// Border loops of a triangle mesh: the chains of border edges around its holes and outer
// borders.
//
//   orv::DelPtrAry<orv::TAry<orv::DuEFace>> loops;   // owns the loops it receives
//   int corners = orv::FindEdges(&mesh, loops);
//   for (orv::TAry<orv::DuEFace>* loop : loops) ...  // border corners, in order along the border
//
// A border corner is a corner (F, k) whose link F.neigh[k] is null or not mutual; its border
// edge runs from F.vert[next k] (start) to F.vert[prev k] (end). In a loop the end of each edge
// is the start of the next, and the last edge ends where the first starts.
#ifndef ORV_MESHPROC_BORDERLOOPS_H
#define ORV_MESHPROC_BORDERLOOPS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// Appends one loop (allocated with new; the caller owns it) per border loop met: the face list is
// walked, each face not yet met is marked, and from its first border corner the loop is followed
// around the border, turning at each end vertex across mutual links; every face of a loop is
// marked. Returns the total number of border corners found. A loop that does not close within
// three steps per face throws ErrorX "Invalid Triangulation: Bad spot" (the loops appended before
// stay in loops). Takes a temporary face flag (ErrorX when none is free).
ORV_API int FindEdges(DuTriang* t, PtrTAry<TAry<DuEFace>>& loops);

}  // namespace orv

#endif  // ORV_MESHPROC_BORDERLOOPS_H
