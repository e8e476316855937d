// Link ranks and winding rules: signed counts of constraint lines along the directed edges of a
// triangulation, and the flood fills that tell the inside of closed polylines from the outside
// by the even-odd, non-zero or positive winding rule.
//
// The rank of the corner handle (F, k) counts the lines that run along the edge opposite corner
// k in F's own direction (from F.vert[next k] to F.vert[prev k]) minus those that run against
// it; the twin handle F.neigh[k] always holds the negative. Crossing an edge of rank r from F
// into its neighbour changes the winding number by -r, so a counter-clockwise square has
// winding number +1 inside.
//
//   orv::TriangWithLinkRank lr;
//   lr.AttachTriang(&mesh);                    // faces renumbered 0 .. count - 1, ranks 0
//   lr.IncLinkRank(orv::DuEFace(f, 2));        // one more line along f's edge opposite corner 2
//   int removed = lr.Purge(orv::TriangWithLinkRank::kEvenOdd);  // delete the outside faces
//
// Ranks are kept in 8 bits each: a rank that would leave -127 .. 127 throws ErrorX
// "TriangWithLinkRank: link rank out of range" and leaves the ranks unchanged. A face whose index
// lies outside the table (a face added to the mesh behind this object's back) throws ErrorX
// "TriangWithLinkRank: face index outside the rank table", a null handle "TriangWithLinkRank: no
// face", and a flip of an edge without a face across it "TriangWithLinkRank: no face across the
// edge".
#ifndef ORV_MESHPROC_LINKRANK_H
#define ORV_MESHPROC_LINKRANK_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>

namespace orv {

class ORV_API TriangWithLinkRank {
 public:
  // Face-marking rules (any other value acts as kNonZero).
  enum Mode {
    kOutside = 0,   // only the faces reachable from the frame or an open border
    kEvenOdd = 1,   // faces with an even winding number are outside
    kNonZero = 2,   // faces with winding number 0 are outside
    kPositive = 3,  // faces with winding number 0 or below are outside
  };

  // The attached triangulation (not owned).
  DuTriang* mesh;
  // One entry per face index; its bytes 0, 1, 2 are the signed ranks of the face's corners 0, 1
  // and 2; the high byte is unused.
  TAry<int> ranks;

  // No mesh, empty table.
  TriangWithLinkRank();
  virtual ~TriangWithLinkRank();
  TriangWithLinkRank(TriangWithLinkRank const&) = delete;
  TriangWithLinkRank& operator=(TriangWithLinkRank const&) = delete;

  // Attaches the mesh (null detaches); a mesh gets its faces renumbered in list order (all faces)
  // and one zero entry per face.
  void AttachTriang(DuTriang* m);
  // Empties the table (a borrowed buffer is dropped), detaches and returns the mesh.
  DuTriang* DetachTriang();

  // Gives f the next face index (the table count) and appends a zero entry.
  void NewFace(DuFace* f);
  // After Insert split f 1 to 3 (<orv/mesh/flips.h>): gives the new faces f.neigh[1] and
  // f.neigh[2] new indices with zero entries and moves the ranks of f's corners 1 and 2, whose
  // edges the new faces now hold, to corner 0 of those faces; f's corners 1 and 2 become 0.
  void PostInsert(DuFace* f);

  // The rank of the corner handle e.
  int GetLinkRank(DuEFace e) const;
  // rank(e) := r and rank(twin) := -r (the twin is e's link; none at a null link).
  void SetLinkRank(DuEFace e, int r);
  // rank(e) + r, rank(twin) - r.
  void IncLinkRank(DuEFace e, int r = 1);

  // DuEFace::Flip of the edge opposite e, the ranks of the four outer edges moving with them;
  // the flipped edge keeps its rank on the new diagonal. The flip's legality (CanFlipNonUMF, the
  // geometry) is the caller's to check.
  void Flip(DuEFace e);
  // Flips a constraint edge and keeps its lines: r := rank(e); the edge's ranks become 0; the
  // edge is flipped; r is added along the two edges that join the old edge's endpoints through
  // one of the two vertices opposite it (e's own vertex when side is set, the other face's
  // otherwise), in the old edge's direction, and subtracted from their twins.
  void FlipHardLink(DuEFace e, bool side);

  // Flood fill: the list is emptied; start gets the flag bits flag | extra and heads the list;
  // from each listed face H every neighbour G across a mutual link of rank 0 that carries none
  // of those bits gets them and is appended. Returns the list's count.
  int MarkCluster(PtrTAry<DuFace>& list, DuFace* start, int flag, int extra);
  // Marks with flag the faces reachable without crossing an edge of non-zero rank from a seed:
  // a face (not yet carrying any flag bit) with a vertex of negative index (the frame) or with a
  // border edge (a null or one-way link) of rank 0. Returns the number of faces marked.
  int MarkOutsideFaces(int flag);
  // Gives flag to every face outside by the rule, and returns the number of faces it flagged.
  // Winding numbers start at 0 on the faces MarkOutsideFaces reaches, and at the rank of a
  // border edge across it; they change by -rank(H, k) from face H across its corner k. Faces of
  // a closed component without a frame vertex or border keep no flag. 0 without a mesh or with
  // flag 0. Takes one face flag bit of the mesh for the call (ErrorX when none is free).
  int Mark(int flag, Mode mode);
  // Mark with a process-wide face flag, then deletes the flagged faces (their links cut).
  // Returns Mark's count; 0 without a mesh.
  int Purge(Mode mode);
};

}  // namespace orv

#endif  // ORV_MESHPROC_LINKRANK_H
