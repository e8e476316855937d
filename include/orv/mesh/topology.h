// Edge flips that carry per-face index triples and keep a vertex-to-spot table, in the manifold
// form (borders are null links) and in the ring form (every spot stays closed), with their
// legality tests; and the link surgery of a vertex-split face pair.
//
//   if (orv::CanManifoldFlip(e, faceClass, uvTriples))
//     orv::ManifoldFlip(e, uvTriples, spotTable);       // the edge opposite corner e turns
//
// With e = (F, k), (G, j) = F.neigh[k], a = F.vert[k], b = F.vert[next k], c = F.vert[prev k]
// and d = G.vert[j], a flip or flop replaces the edge b-c by a-d:
// - Flip: F = (a, b, d), G = (d, c, a); Flop: F = (a, d, c), G = (d, a, b) (corners k, next k,
//   prev k and j, next j, prev j). Flop at (F, next k) undoes Flip at (F, k).
// - Per-face index triples (an aryptr<IVector> indexed by face index, or through a face-to-row
//   map) move with the vertices: Flip sets row(F)[prev k] := row(G)[j], row(G)[prev j] :=
//   row(F)[k]; Flop sets row(F)[next k] := row(G)[j], row(G)[next j] := row(F)[k].
// - A vertex-to-spot table (aryptr<DuEFace> indexed by vertex index, one spot handle per vertex)
//   gets the spot handles of the corners that b and c keep. Empty arrays are not touched; faces
//   and vertices with a negative index have no entry and are skipped.
// All of them need a link at e (not tested); none allocates.
#ifndef ORV_MESH_TOPOLOGY_H
#define ORV_MESH_TOPOLOGY_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/records.h>

namespace orv {

// Manifold form: the two outer links that move with the edge must not be null; their far sides
// are pointed at their new slots. Flip: table[b] := (F, k), table[c] := (G, j); Flop:
// table[b] := (G, next j), table[c] := (F, next k).
ORV_API void ManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table);
ORV_API void ManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table);

// Ring form: the moved links keep their values (a one-way border link moves with its edge), and
// the ring links that named a corner that changes face are redirected: straight through the far
// side of a mutual moved link, else found by walking the vertex's spot. Every spot stays closed.
// Throws ErrorX "Invalid Triangulation: Bad spot" when such a walk does not close.
ORV_API void NonManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table);
ORV_API void NonManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table);
// The same with the triples addressed through a face-to-row map (row = map[face index]).
ORV_API void NonManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<int>& rowMap,
                             aryptr<DuEFace>& table);
ORV_API void NonManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<int>& rowMap,
                             aryptr<DuEFace>& table);

// Whether ManifoldFlip at e is allowed, the tests in this order: false when the link at e is
// null; when faceClass is not empty and the two faces' classes differ; when triples are not
// empty and the triples of the two faces differ along the shared edge; when a = d; when the two
// faces do not run the shared edge in opposite directions; when G.neigh[j] is not e; when the
// link F.neigh[next k] or G.neigh[next j] is not mutual (a null one is not). True otherwise.
ORV_API bool CanManifoldFlip(DuEFace e, aryptr<int>& faceClass, aryptr<IVector>& triples);
// Whether NonManifoldFlip at e is allowed: false when the link is null; when faceMask is not
// empty and the two faces' masks share no bit; the class, triple, apex and direction tests as
// above; otherwise whether G.neigh[j] is e. The outer links are not tested.
ORV_API bool CanNonManifoldFlip(DuEFace e, aryptr<int>& faceMask, aryptr<int>& faceClass,
                                aryptr<IVector>& triples);

// A vertex-split pair: F1 and F2 share vertex 0, F1.neigh[1] = (F2, 2), F2.neigh[2] = (F1, 1).
// Collapse: the neighbours across F1's edges 2 and 0 are linked to each other (each far side
// gets the other's value), likewise those across F2's edges 0 and 1; F1 and F2 keep their own
// links. A null neighbour has no far side to set (the other one then gets a null link).
ORV_API void ManifoldCollapse(DuFace* F1, DuFace* F2);
// Split: the far sides of F1.neigh[2], F1.neigh[0], F2.neigh[1], F2.neigh[0] are set back to
// (F1, 2), (F1, 0), (F2, 1), (F2, 0).
ORV_API void ManifoldSplit(DuFace* F1, DuFace* F2);
// True when the pair is in its collapsed state around V: F1.vert[2] = V = F2.vert[1]; the far
// sides of F1.neigh[0] and F1.neigh[2] hold each other's value, and so do those of F2.neigh[0]
// and F2.neigh[1]; F1.neigh[1] = (F2, 2); F2.neigh[2] = (F1, 1); F1.vert[0] = F2.vert[0]. The
// far side of a null link holds nothing to test (that condition holds).
ORV_API bool CanManifoldCollapse(DuFace* F1, DuFace* F2, DuVert* V);

}  // namespace orv

#endif  // ORV_MESH_TOPOLOGY_H
