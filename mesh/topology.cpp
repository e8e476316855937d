// Flips with index triples and spot tables, their legality tests, and the vertex-split pair.
#include <orv/mesh/topology.h>

#include <orv/mesh/navigation.h>

namespace orv {

namespace {

IVector* Row(aryptr<IVector>& triples, DuFace const* f) {
  if (triples.count == 0 || f->index < 0) return nullptr;
  ORV_ASSERT(f->index < triples.count);
  return &triples.data[f->index];
}

IVector* Row(aryptr<IVector>& triples, aryptr<int>& rowMap, DuFace const* f) {
  if (triples.count == 0 || f->index < 0) return nullptr;
  ORV_ASSERT(f->index < rowMap.count);
  int const r = rowMap.data[f->index];
  if (r < 0) return nullptr;
  ORV_ASSERT(r < triples.count);
  return &triples.data[r];
}

int& At(IVector& v, int i) { return i == 0 ? v.a : i == 1 ? v.b : v.c; }

void SetSpot(aryptr<DuEFace>& table, DuVert const* v, DuEFace s) {
  if (table.count == 0 || v->index < 0) return;
  ORV_ASSERT(v->index < table.count);
  table.data[v->index] = s;
}

// The triples of a flip (prev) or a flop (next), when both faces have rows.
void MoveTriples(IVector* rf, IVector* rg, int k, int j, bool flip) {
  if (!rf || !rg) return;
  int const fk = At(*rf, k);
  At(*rf, flip ? prev3(k) : next3(k)) = At(*rg, j);
  At(*rg, flip ? prev3(j) : next3(j)) = fk;
}

// The slot whose value is the spot handle s: the link field of s's predecessor in its spot.
DuEFace PredecessorSlot(DuEFace s) {
  DuEFace p = s;
  detail::WalkGuard guard;
  for (;;) {
    DuEFace const n = p.SpotSucc();
    if (!n) detail::ThrowBadSpot();
    if (n == s) return p.Prev();
    guard.Step(n);
    p = n;
  }
}

// The ring slot to redirect: the far side of a mutual moved link, else found by walking.
DuEFace RedirectSlot(DuEFace moved, DuEFace owner, DuEFace target) {
  if (moved && moved.Slot() == owner) return moved;
  return PredecessorSlot(target);
}

// The spot handles that b and c keep after a flip or a flop.
void UpdateSpots(aryptr<DuEFace>& table, DuVert const* b, DuVert const* c, DuFace* F, int k,
                 DuFace* G, int j, bool flop) {
  SetSpot(table, b, flop ? DuEFace(G, next3(j)) : DuEFace(F, k));
  SetSpot(table, c, flop ? DuEFace(F, next3(k)) : DuEFace(G, j));
}

// A flip or flop with its triples and spot table. In the manifold form (ring false) the far sides
// of the two moved links are pointed at their new slots. In the ring form the two ring links that
// named a corner which changes face are redirected instead: a flip takes b's corner out of G
// (spot (G, next j)) and c's out of F (spot (F, next k)); a flop puts a's new corner in G before
// a's corner in F (spot (F, prev k)) and d's new corner in F before d's corner in G (spot
// (G, prev j)). Either way the slot that names G's spot next to the diagonal gets (F, k) and the
// one naming F's gets (G, j).
template <class RowOf>
void Turn(DuEFace e, aryptr<DuEFace>& table, RowOf rowOf, bool flop, bool ring) {
  DuFace* const F = e.Face();
  int const k = e.Tag();
  DuEFace const g = F->neigh[k];
  DuFace* const G = g.Face();
  int const j = g.Tag();
  DuVert* const b = F->vert[next3(k)];
  DuVert* const c = F->vert[prev3(k)];
  DuEFace toG, toF;
  if (ring) {
    DuEFace const gd(G, flop ? prev3(j) : next3(j));
    DuEFace const fd(F, flop ? prev3(k) : next3(k));
    toG = RedirectSlot(gd.Slot(), gd, gd);
    toF = RedirectSlot(fd.Slot(), fd, fd);
  }
  MoveTriples(rowOf(F), rowOf(G), k, j, !flop);
  detail::TurnEdge(F, k, G, j, flop, !ring);
  if (ring) {
    toG.Slot() = DuEFace(F, k);
    toF.Slot() = DuEFace(G, j);
  }
  UpdateSpots(table, b, c, F, k, G, j, flop);
}

// The class, triple, apex and direction tests shared by both legality tests.
bool SharedTests(DuFace const* F, int k, DuFace const* G, int j, aryptr<int>& faceClass,
                 aryptr<IVector>& triples) {
  if (faceClass.count != 0 && F->index >= 0 && G->index >= 0) {
    ORV_ASSERT(F->index < faceClass.count && G->index < faceClass.count);
    if (faceClass.data[F->index] != faceClass.data[G->index]) return false;
  }
  IVector* const rf = Row(triples, F);
  IVector* const rg = Row(triples, G);
  if (rf && rg &&
      (At(*rf, prev3(k)) != At(*rg, next3(j)) || At(*rf, next3(k)) != At(*rg, prev3(j))))
    return false;
  if (F->vert[k] == G->vert[j]) return false;
  if (F->vert[prev3(k)] != G->vert[next3(j)] || F->vert[next3(k)] != G->vert[prev3(j)])
    return false;
  return true;
}

}  // namespace

void ManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, f); }, false, false);
}
void ManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, f); }, true, false);
}
void NonManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, f); }, false, true);
}
void NonManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, f); }, true, true);
}
void NonManifoldFlip(DuEFace e, aryptr<IVector>& triples, aryptr<int>& rowMap,
                     aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, rowMap, f); }, false, true);
}
void NonManifoldFlop(DuEFace e, aryptr<IVector>& triples, aryptr<int>& rowMap,
                     aryptr<DuEFace>& table) {
  Turn(
      e, table, [&](DuFace const* f) { return Row(triples, rowMap, f); }, true, true);
}

bool CanManifoldFlip(DuEFace e, aryptr<int>& faceClass, aryptr<IVector>& triples) {
  DuFace* const F = e.Face();
  int const k = e.Tag();
  DuEFace const g = F->neigh[k];
  if (!g) return false;
  DuFace* const G = g.Face();
  int const j = g.Tag();
  if (!SharedTests(F, k, G, j, faceClass, triples)) return false;
  if (G->neigh[j] != e) return false;
  return DuEFace(F, next3(k)).IsMutual() && DuEFace(G, next3(j)).IsMutual();
}

bool CanNonManifoldFlip(DuEFace e, aryptr<int>& faceMask, aryptr<int>& faceClass,
                        aryptr<IVector>& triples) {
  DuFace* const F = e.Face();
  int const k = e.Tag();
  DuEFace const g = F->neigh[k];
  if (!g) return false;
  DuFace* const G = g.Face();
  int const j = g.Tag();
  if (faceMask.count != 0 && F->index >= 0 && G->index >= 0) {
    ORV_ASSERT(F->index < faceMask.count && G->index < faceMask.count);
    if ((faceMask.data[F->index] & faceMask.data[G->index]) == 0) return false;
  }
  if (!SharedTests(F, k, G, j, faceClass, triples)) return false;
  return G->neigh[j] == e;
}

void ManifoldCollapse(DuFace* F1, DuFace* F2) {
  auto join = [](DuEFace x, DuEFace y) {
    if (x) x.Slot() = y;
    if (y) y.Slot() = x;
  };
  join(F1->neigh[2], F1->neigh[0]);
  join(F2->neigh[0], F2->neigh[1]);
}

void ManifoldSplit(DuFace* F1, DuFace* F2) {
  detail::RelinkFarSide(F1->neigh[2], DuEFace(F1, 2));
  detail::RelinkFarSide(F1->neigh[0], DuEFace(F1, 0));
  detail::RelinkFarSide(F2->neigh[1], DuEFace(F2, 1));
  detail::RelinkFarSide(F2->neigh[0], DuEFace(F2, 0));
}

bool CanManifoldCollapse(DuFace* F1, DuFace* F2, DuVert* V) {
  auto holds = [](DuEFace link, DuEFace value) { return !link || link.Slot() == value; };
  return F1->vert[2] == V && F2->vert[1] == V && holds(F1->neigh[0], F1->neigh[2]) &&
         holds(F1->neigh[2], F1->neigh[0]) && holds(F2->neigh[0], F2->neigh[1]) &&
         holds(F2->neigh[1], F2->neigh[0]) && F1->neigh[1] == DuEFace(F2, 2) &&
         F2->neigh[2] == DuEFace(F1, 1) && F1->vert[0] == F2->vert[0];
}

}  // namespace orv
