// The link primitives under point insertion, vertex removal and the history, in the manifold and
// non-manifold link forms: the legality tests of the two edge flips (the flips themselves are
// DuEFace::Flip and DuEFace::Flop, <orv/mesh/records.h>), the 1-to-3 split of a face around a new
// vertex (Insert) and its exact inverse pair (DisconnectFace, ConnectFace).
//
//   if (orv::CanFlipNonUMF(e)) e.Flip(orv::aryptr<orv::DuEFace>());
//   orv::Insert(F, L, R, V, table);           // F = (A, B, D) becomes three faces around V
//   orv::DisconnectFace(orv::DuEFace(R, 0), table);   // gives F its former vertices and links
//
// A corner table is an aryptr<DuEFace> indexed by vertex index holding one corner (F, c) with
// F.vert[c] of that index; with a count of 0 there is none. The primitives rewrite the entries of
// the vertices whose recorded corner they change.
//
// None of these tests its preconditions (constant time, no allocation): Flip and Flop need a link
// at e; DisconnectFace needs a vertex of three faces whose two other faces are linked to R;
// ConnectFace needs R and L as DisconnectFace left them.
#ifndef ORV_MESH_FLIPS_H
#define ORV_MESH_FLIPS_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/mesh/records.h>

namespace orv {

// Whether Flip at the corner e = (F, c) keeps the mesh sound, with (G, j) = F.neigh[c]: false
// when the link is null, when F.vert[c] is G.vert[j] (the flip would join a vertex to itself),
// when the face of G.neigh[next j] is F or the face of F.neigh[next c] is G (the flip would link
// a face to itself); true otherwise.
inline bool CanFlipNonUMF(DuEFace e) noexcept {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  if (!g) return false;
  DuFace* const G = g.Face();
  int const j = g.Tag();
  if (F->vert[c] == G->vert[j]) return false;
  if (G->neigh[next3(j)].Face() == F) return false;
  if (F->neigh[next3(c)].Face() == G) return false;
  return true;
}

// The same for Flop, with prev in place of next.
inline bool CanFlopNonUMF(DuEFace e) noexcept {
  DuFace* const F = e.Face();
  int const c = e.Tag();
  DuEFace const g = F->neigh[c];
  if (!g) return false;
  DuFace* const G = g.Face();
  int const j = g.Tag();
  if (F->vert[c] == G->vert[j]) return false;
  if (G->neigh[prev3(j)].Face() == F) return false;
  if (F->neigh[prev3(c)].Face() == G) return false;
  return true;
}

// Splits F = (A, B, D), links (g0, g1, g2), into three faces around V, each with V at corner 0:
// R = (V, A, B) linked (g2, (F, 2), (L, 1)); L = (V, D, A) linked (g1, (R, 2), (F, 1));
// F = (V, B, D) linked (g0, (L, 2), (R, 1)); the far sides of g1 and g2 are pointed at (L, 0) and
// (R, 0). With a table: table[A] := (R, 1), table[V] := (R, 0). Flags, indices and the lists of
// R, L and V are not touched.
inline void Insert(DuFace* F, DuFace* L, DuFace* R, DuVert* V, aryptr<DuEFace> table) noexcept {
  DuVert* const A = F->vert[0];
  DuVert* const B = F->vert[1];
  DuVert* const D = F->vert[2];
  DuEFace const g1 = F->neigh[1];
  DuEFace const g2 = F->neigh[2];
  R->setverts(V, A, B);
  R->setneighs(g2, DuEFace(F, 2), DuEFace(L, 1));
  L->setverts(V, D, A);
  L->setneighs(g1, DuEFace(R, 2), DuEFace(F, 1));
  F->vert[0] = V;
  F->neigh[1] = DuEFace(L, 2);
  F->neigh[2] = DuEFace(R, 1);
  detail::RelinkFarSide(g1, DuEFace(L, 0));
  detail::RelinkFarSide(g2, DuEFace(R, 0));
  if (table.count != 0) {
    detail::SetCornerEntry(table, A, DuEFace(R, 1));
    detail::SetCornerEntry(table, V, DuEFace(R, 0));
  }
}

// Takes the vertex V = R.vert[c] of e = (R, c), which has exactly the three faces R, F (of
// R.neigh[next c] = (F, f)) and L (of R.neigh[prev c] = (L, l)), out with R and L: F takes
// R.vert[next c] in V's place and the outer links of R and L. R, L and V keep all their fields.
// With a table: the entries of F's three vertices become F's corners.
inline void DisconnectFace(DuEFace e, aryptr<DuEFace> table) noexcept {
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuEFace const fl = R->neigh[next3(c)];
  DuEFace const ll = R->neigh[prev3(c)];
  DuFace* const F = fl.Face();
  int const f = fl.Tag();
  DuFace* const L = ll.Face();
  int const l = ll.Tag();
  DuEFace const outerR = R->neigh[c];
  F->neigh[f] = outerR;
  detail::RelinkFarSide(outerR, DuEFace(F, f));
  F->vert[next3(f)] = R->vert[next3(c)];
  DuEFace const outerL = L->neigh[prev3(l)];
  F->neigh[prev3(f)] = outerL;
  detail::RelinkFarSide(outerL, DuEFace(F, prev3(f)));
  if (table.count != 0)
    for (int i = 0; i < 3; ++i) detail::SetCornerEntry(table, F->vert[i], DuEFace(F, i));
}

// The inverse of DisconnectFace at e = (R, c): R and L (of R.neigh[prev c] = (L, l)) must hold the
// fields they had when they were disconnected; F is the face of R.neigh[next c] = (F, f).
inline void ConnectFace(DuEFace e, aryptr<DuEFace> table) noexcept {
  DuFace* const R = e.Face();
  int const c = e.Tag();
  DuEFace const fl = R->neigh[next3(c)];
  DuEFace const ll = R->neigh[prev3(c)];
  DuFace* const F = fl.Face();
  int const f = fl.Tag();
  DuFace* const L = ll.Face();
  int const l = ll.Tag();
  detail::RelinkFarSide(R->neigh[c], DuEFace(R, c));
  F->neigh[f] = DuEFace(R, next3(c));
  if (table.count != 0) {
    detail::SetCornerEntry(table, R->vert[next3(c)], DuEFace(R, next3(c)));
    detail::SetCornerEntry(table, R->vert[c], DuEFace(R, c));
  }
  F->vert[next3(f)] = R->vert[c];
  DuEFace const k = L->neigh[next3(l)];
  k.Face()->neigh[k.Tag()] = DuEFace(L, next3(l));
  detail::RelinkFarSide(L->neigh[prev3(l)], DuEFace(L, prev3(l)));
}

}  // namespace orv

#endif  // ORV_MESH_FLIPS_H
