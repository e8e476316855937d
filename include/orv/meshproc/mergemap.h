// The merge map closes gaps in a mesh object: it finds border vertices that lie within a
// tolerance of each other and joins them, in one of two modes.
//
// - Weld: every border vertex within the tolerance of an earlier border vertex (vertex-list
//   order) is mapped onto it.
// - Stitch: border vertices are paired one to one, closest pairs first (pairs that join separate
//   pieces before pairs on one piece), and from each pair the two borders are zipped together in
//   both directions, splitting a border edge where a vertex of the other border lies on it (a
//   T-junction); cracks whose two sides belong to one border are zipped the same way.
//
// A search only records its result: a vertex map, and in stitch mode the split vertices (which
// are already in the mesh). MoveMerged applies it: faces are redirected to the mapped vertices
// (stitched pairs meet at their midpoint), the ring links are rebuilt and the mesh is compacted
// (DuShrink). Dropping a stitch result (CancelMerges, a new search, or deleting the map) takes
// the split vertices out again.
//
//   orv::DuMergeMap* map = orv::CreateMergeMap(&mesh);   // mesh in the ring form
//   if (map->FindMerges(0.001f, true, true) > 0)          // 0.1 % of the box, stitch mode
//     map->MoveMerged();
//   delete map;
//
// The mesh must stay in the ring form (DuTrans's own) and compact while the map works on it:
// every listed vertex indexes the coordinate array, every face has an index of 0 or more. The
// map takes two vertex flag bits of the mesh for its lifetime and changes vertex flag bit 2 (the
// edge flag, set on the border vertices of each search). A map belongs to the mesh's thread.
#ifndef ORV_MESHPROC_MERGEMAP_H
#define ORV_MESHPROC_MERGEMAP_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/records.h>

namespace orv {

class DuTrans;

class ORV_API DuMergeMap {
 public:
  // Drops a pending stitch result (as CancelMerges), then releases everything the map holds.
  virtual ~DuMergeMap();
  // Runs a search and returns the number of merges found (vertices mapped onto another). With
  // relative the tolerance is a fraction of the largest side of the mesh's bounding box. A
  // pending stitch result is cancelled first; a pending weld result is replaced. Returns 0 and
  // searches nothing when the mesh is not in the ring form, has no coordinates, or is not compact
  // (see above).
  // Weld mode: border vertices (ends of edges whose link is not mutual) within the tolerance of
  // an earlier one are mapped onto the first such representative; a representative's entry is
  // null, other vertices map to themselves. The result is always pending afterwards.
  // Stitch mode: vertices where several fans meet are split first (BreakBowTies, the new records
  // taking copies of the properties), so that every border vertex lies on one border loop; these
  // splits are a repair and stay when the result is cancelled. Pairs are made only within the
  // tolerance (distances compared in double precision); a border vertex that lies within the
  // tolerance of an edge of the border it is zipped with splits that edge. The result is pending
  // when anything was found.
  virtual int FindMerges(float tolerance, bool relative, bool stitch) = 0;
  // Applies a pending result: every face corner takes the vertex its vertex is mapped to; in
  // stitch mode each mapped pair first moves to its midpoint. The ring links are then rebuilt
  // (FixUMFTriang with every option), the mesh is compacted (DuShrink: vertices no face uses are
  // deleted, records renumbered, every property array compacted) and notified. Nothing when no
  // result is pending.
  virtual void MoveMerged() = 0;
  // The vertex map of the last search, by vertex index (null: no target); it keeps the numbering
  // of before MoveMerged.
  virtual PtrTAry<DuVert>& GetVertMap() = 0;
  // Drops a pending stitch result: every split is undone (faces, rings, texture-coordinate
  // triples and property arrays as before the search) and the number of split vertices removed
  // is returned. 0 and nothing else when nothing is pending or the last search welded.
  virtual int CancelMerges() = 0;
  // True when v was inserted by an edge split of the pending stitch search.
  virtual bool IsMergedVert(DuVert* v) = 0;

 protected:
  DuMergeMap() = default;
  DuMergeMap(DuMergeMap const&) = delete;
  DuMergeMap& operator=(DuMergeMap const&) = delete;
};

// A merge map for the mesh (null when memory runs out): it takes its two vertex flag bits
// (ErrorX "DuTriang: no free vertex flag bits" when they are not free), deletes the mesh's
// triangle strips and removes any hole stuffing (UnstuffHoles; a mesh that this leaves with null
// links is brought back into the ring form, which drops its history). Nothing is pending. The
// caller deletes the map.
ORV_API DuMergeMap* CreateMergeMap(DuTrans* mesh);

}  // namespace orv

#endif  // ORV_MESHPROC_MERGEMAP_H
