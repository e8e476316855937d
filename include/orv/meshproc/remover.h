// Vertex removal by edge flops, the simplification engine: DuRemover takes one vertex at a time
// out of a DuTriang. It lowers the vertex's valence by flopping the spokes of its spot, always
// the cheapest by the host's cost function, until three faces remain, then disconnects the
// vertex with two of them so that the third covers the hole. Each removal can be recorded in a
// DuHistory, which can later re-insert and remove the vertex again. Also here: the free functions
// that turn a removal into history data (MakeFlips, HistAccum, AdjVFaces) and PolyBudget, which
// shares a polygon budget among several objects.
//
//   orv::DuHistory* h = new orv::DuHistory(&mesh, true, true);  // owned by the mesh
//   {
//     orv::DuRemover rem(&mesh);              // the mesh in the manifold link form
//     rem.costCB.function = &MyCost;          // double MyCost(DuEFace, void*, FlopCostCB*)
//     rem.costCB.data = &myGeometry;
//     while (... the host's next vertex v with a corner e ...)
//       if (rem.Remove(e, h, &table)) ... re-price the vertices table entries changed ...
//     rem.ClearFlags();                       // the history owns the removed records now
//   }
//   h->Reverse();                             // position 0: the coarse mesh
//   mesh.SetPos(h->GetMaxPos());              // and back to the full mesh
//
// Which vertices to remove and in which order is the host's choice; so is the cost function.
// The mesh must be in a link form in which a null link is a border (the manifold form; a mesh in
// the ring form is converted first). A vertex that cannot be removed gives 0 and one counter says
// why; a failed removal leaves the mesh as it was (the cost function and hooks aside).
//
// A remover and its mesh belong to one thread; the mesh must outlive the remover.
#ifndef ORV_MESHPROC_REMOVER_H
#define ORV_MESHPROC_REMOVER_H

#include <orv/config.h>
#include <orv/core/bits.h>
#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/history.h>
#include <orv/mesh/records.h>

#include <cstdint>

namespace orv {

// The cost callback: function(corner, data, self) prices the flop of the spoke of V's corner
// (X, x), the edge from V to X.vert[next x]. Lower is better; a cost of at most 0 is flopped at
// once unless the remover is exhaustive. A function that prices the flip of a corner's opposite
// edge fits it.
struct FlopCostCB {
  using Fn = double (*)(DuEFace corner, void* data, FlopCostCB* self);
  Fn function = nullptr;
  void* data = nullptr;
};

class ORV_API DuRemover {
 public:
  // ---- Fields, in this order; the host sets the limits, the cost callback and the hooks.

  // A vertex with fewer faces is not removed; at least 3 (the disconnection needs valence 3).
  int minValence;
  // After a full turn without a flop, the cheapest spoke is flopped only when its cost is not
  // above this value (1e10 at construction).
  float costThreshold;
  int numFlopFailed;  // removals cancelled because the spoke to flop cannot be flopped
  int numRejected;    // removals refused at valence 3 (shape checks or an accept hook's veto)
  int numBorder;      // vertices refused because their spot is open (a null link)
  int numTooCostly;   // removals cancelled because the cheapest cost exceeded costThreshold
  uint32_t vertFlag;  // one vertex bit of the mesh: marks the vertices this remover removed
  uint32_t faceFlag;  // one face bit of the mesh: marks the faces this remover removed
  int numRemoved;     // vertices removed so far
  // 0: the first spoke whose cost is at most 0 is flopped at once; otherwise every pass prices
  // the whole spot first.
  int exhaustive;
  DuTriang* triang;  // the mesh
  // After MakeFlops gave 1: the removal corner (R, r), V's corner in the second removed face L,
  // V's corner in the surviving face S.
  DuEFace lastCorners[3];
  // V's spot as MakeFlops collected it: for each corner (X, x) of V in forward order from the
  // corner given, the value (X, next x).
  TAry<DuEFace> spotRing;
  // One entry per flop of the current removal, in order: for the flop of the spoke of (X, x) the
  // value (X, next x), at which Flip undoes it.
  TAry<DuEFace> flopLog;
  TAry<DuEFace> spareCorners;  // not used by the library; the host's
  // The flip runs of the last recorded removal; its first bit is a 0 that is not part of it.
  BitList flipBits;
  // The host's cost function; must be set before a spot of four or more faces is priced.
  FlopCostCB costCB;
  // Set to 1 before the accept hooks run; a hook sets it to 0 to veto the removal.
  int accept;
  // Hook lists, each called with the remover's address as the argument: after every flop, after
  // every disconnection, when a vertex has reached valence 3, and before the flops of a failed
  // removal are undone (so that a host can drop what its flop hooks recorded).
  HookList_ flopHooks;
  HookList_ removedHooks;
  HookList_ acceptHooks;
  HookList_ cancelHooks;

  // Takes one vertex and one face flag bit of the mesh for the remover's life; throws ErrorX
  // "DuTriang: no free vertex flag bits" (or "... face flag bits") when the mesh has none left,
  // so that removed records can always be told apart.
  explicit DuRemover(DuTriang* mesh);
  // With removals still listed, returns them to the pools (the records carrying vertFlag or
  // faceFlag), except when the mesh has a history or a removal was recorded into one since the
  // last ClearFlags: then they are only taken out of the lists as ClearFlags does, since a
  // history may hold them. Then gives both flag bits back to the mesh.
  ~DuRemover();
  DuRemover(DuRemover const&) = delete;
  DuRemover& operator=(DuRemover const&) = delete;

  // Flops the spot of V = e's vertex down to three faces. 1: V is ready for disconnection
  // (lastCorners set, the flops in place); 0: nothing changed, and numBorder, numTooCostly,
  // numFlopFailed or numRejected tells why (a spot smaller than minValence counts nowhere).
  // Throws ErrorX "DuRemover: no cost function" (with the mesh unchanged) when a spoke must be
  // priced and costCB.function is null, and "Invalid Triangulation: Bad spot" for a corrupt
  // spot. The int is not used.
  int MakeFlops(DuEFace e, int unused);
  // MakeFlops; then, with a history, the removal is recorded (MakeFlips, Flops, HistAccum);
  // then Disc; then, with a table, AdjVFaces. 1 when the vertex was removed, else 0. When
  // recording throws (MemErrorX), the flops are undone first: the mesh and the history are as
  // they were.
  int Remove(DuEFace e, DuHistory* history, TAry<DuEFace>* table);
  // At the removal corner r = (R, r): V = R.vert[r], L = the face of R.neigh[prev r]; V takes
  // vertFlag and the removed bit, R and L faceFlag and the removed bit; V is disconnected with R
  // and L (the surviving face takes their outer links); numRemoved + 1; removedHooks run. V, R
  // and L stay in the mesh's lists.
  void Disc(DuEFace r);
  // cancelHooks run, then Flips.
  void CancelFlops();
  // CancelFlops, then counter + 1; returns 0.
  int CancelFlops(int& counter);
  // Undoes every flop of flopLog, last first, and empties flipBits (cursor and size 0).
  void Flips();
  // Redoes every flop of flopLog, first first.
  void Flops();
  // Takes the removed records (this remover's flags or the removed bit) out of the mesh's lists
  // and clears both bits on them; the records stay allocated: the history holds them.
  void ClearFlags();

 private:
  // A removal was recorded into a history since the last ClearFlags.
  bool m_recorded;
};

// Restores, by flips at the valence-3 vertex V of the removal corner r, the spot V had before the
// flops, spot being that spot as DuRemover::spotRing holds it, and writes the flips made into bits
// (cursor and size first 0): one 0 bit, then for each of V's corners in forward order from r the
// number of flips made there in unary (ones, then a 0; runs of 32 ones written as one word).
// Throws ErrorX "MakeFlips: the spot cannot be rebuilt" when spot does not describe V's former
// spot (more flips than it needs); the flips made so far are undone first.
ORV_API void MakeFlips(DuEFace r, TAry<DuEFace>& spot, BitList& bits);
// Appends one removal to a removal log: r to the history's records, position + 1, and the flip
// runs of bits (from its second bit up to its cursor) at the history's bit cursor, which
// advances by as many (size = cursor). Nothing for a null history. Throws ErrorX "HistAccum: no
// flip runs" (with the history unchanged) when bits holds fewer than the three runs of a record.
ORV_API void HistAccum(DuEFace r, BitList& bits, DuHistory* history);
// Writes the corners whose vertex's neighbourhood a removal changed into a table indexed by
// vertex index: table[S.vert[i]] := (S, i) for the surviving face S, then table[X.vert[m]] :=
// (X, m) for each flops entry (X, m) in order. Negative indices, and indices the table does not
// reach, are skipped. A host uses it to re-price the vertices around a removal.
ORV_API void AdjVFaces(DuFace* survivor, TAry<DuEFace>& flops, TAry<DuEFace>& table);

// One object's share of a polygon budget.
struct ObjectBudget {
  int count;     // the object's current polygon count, replaced by its share
  int maxCount;  // the share never exceeds it
  float weight;  // the share is in proportion to the weight
  bool fixed;    // the record keeps its count and takes no share
};

// Replaces each non-fixed count by its share of total, in array order: target = rest x weight /
// (the weights not yet processed), the last non-fixed record taking all that rests; at most
// maxCount; kept at count when it differs by less than minChange; moved by at most maxChange.
// A share never falls below 0, and weights that are 0 (or not numbers) take no share before the
// last record. The float argument has no effect.
ORV_API void PolyBudget(TAry<ObjectBudget>& objects, float unused, int total, int minChange,
                        int maxChange);

}  // namespace orv

#endif  // ORV_MESHPROC_REMOVER_H
