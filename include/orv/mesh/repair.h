// Repairs that bring an arbitrary link structure back into a link form: cutting bad links,
// deleting degenerate faces, re-pairing edges, making orientation consistent and splitting
// bow-tie vertices.
//
//   orv::TAry<int> split;
//   orv::FixTriang(&mesh, mesh.GetVIndSpan(), split, false);   // manifold form again
//   orv::FixUMFTriang(&mesh, -1);                               // or the ring form
//
// Split maps: entry i belongs to the vertex record created i-th, whose index is the first free
// index + i, and holds the index of the vertex whose properties it takes (an entry may name a
// record created earlier in the same list).
//
// The mesh core's own reports go to the log only (when a log client is registered), one entry
// each ending "\r\n": "FixOrientation: " + n + " cluster inversions" and "FixOrientation: " + r +
// " rotations, " + d + " disconnects.".
#ifndef ORV_MESH_REPAIR_H
#define ORV_MESH_REPAIR_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>

namespace orv {

// Nothing for null. Drops the history; cuts bad links, removes Steiner points, degenerate faces
// and unused vertices; pairs every null slot; then splits bow ties (bowTiesOnly) or repairs the
// orientation (which in the manifold form also splits bow ties). umfMode is left as it is: clear
// it first to get the manifold form from the ring form. Throws ErrorX "BreakBowTies: the first
// free index is below the vertex index span" when firstFreeIndex is below GetVIndSpan().
ORV_API void FixTriang(DuTriang* t, int firstFreeIndex, TAry<int>& split, bool bowTiesOnly);

// Rebuilds the ring form from any link structure; its constructor does the work. Option bits
// (low byte; -1 sets them all): 1 keeps the orientation as it is, 2 deletes degenerate faces,
// 4 clears every link first (instead of cutting only bad ones), 8 deletes unused vertices.
class ORV_API FixUMFTriang {
 public:
  FixUMFTriang(DuTriang* t, int options);
};

// Makes the orientation consistent per cluster of linked faces: a neighbour reached across an
// inconsistent link is reversed (a rotation), an inconsistent link between two faces already
// reached is cut (a disconnect); a cluster more than half of which was reversed is inverted as a
// whole. Logs the counts. In the manifold form (umfMode false) it then splits bow ties
// (BreakBowTies with firstFreeIndex and *split; split must not be null then).
ORV_API void FixOrientation(DuTriang* t, int firstFreeIndex, TAry<int>* split);

// Gives every fan but one of each vertex a vertex record of its own, with new indices from
// firstFreeIndex on; split is emptied first and receives the copied index of each new record.
// Manifold form: fans are walked along null-bordered links. Ring form: each cycle is cut at its
// non-mutual links into runs, each closed into a ring of its own. Vertices of negative index are
// left alone. Throws ErrorX "BreakBowTies: the first free index is below the vertex index span"
// (before changing anything) when firstFreeIndex is below GetVIndSpan().
ORV_API void BreakBowTies(DuTriang* t, int firstFreeIndex, TAry<int>& split);

// Cuts every link that is not mutual, or mutual but not consistent: both slots become null (for a
// one-way link this also clears the far face's own link, which a re-pairing restores).
ORV_API void CutBadLinks(DuTriang* t);

// Deletes every face that holds one vertex record twice (links into them cut first); returns
// their number.
ORV_API int RemoveDegenerateFaces(DuTriang* t);

}  // namespace orv

#endif  // ORV_MESH_REPAIR_H
