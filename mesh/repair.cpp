// Repairs of the link structure: bad links, degenerate faces, orientation, bow ties, and the
// whole-mesh repairs into the manifold and ring forms.
#include <orv/mesh/repair.h>

#include <orv/core/errorx.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>

#include "edgepairer.h"
#include "pairing.h"
#include "scoped_marks.h"

namespace orv {

namespace detail {

void PairNullSlots(DuTriang* t, DuFace* from, DuFace* stop, int count) {
  EdgePairer pairer(count, t->GetVIndSpan());
  for (DuFace* f = from; f != stop; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (!f->neigh[k])
        pairer.Offer(f->vert[next3(k)]->index, f->vert[prev3(k)]->index, DuEFace(f, k));
}

void CutBadLinksOf(DuFace* from) {
  for (DuFace* f = from; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = f->neigh[k];
      if (!l) continue;
      DuFace const* G = l.Face();
      int const j = l.Tag();
      bool const good = DuEFace(f, k).IsMutual() && f->vert[next3(k)] == G->vert[prev3(j)] &&
                        f->vert[prev3(k)] == G->vert[next3(j)];
      if (good) continue;
      f->neigh[k] = DuEFace();
      l.Slot() = DuEFace();
    }
}

}  // namespace detail

namespace {

// Calls visit on every corner of the fan of corner e (manifold links): forward to the fan's end
// or round to e, then, for an open fan, backward from e to its first corner.
template <class Visit>
void ForEachFanCorner(DuEFace e, Visit visit) {
  detail::WalkGuard guard;
  DuEFace h = e;
  do {
    visit(h);
    h = h.ForwardCorner();
    if (h && h != e) guard.Step(h);
  } while (h && h != e);
  if (h) return;  // closed
  for (DuEFace b = e.BackwardCorner(); b; b = b.BackwardCorner()) {
    guard.Step(b);
    visit(b);
  }
}

}  // namespace

void detail::BreakManifoldBowTies(DuTriang* t, int firstFree, TAry<int>& split,
                                  TAry<int>& corners) {
  detail::ClearedFaceFlag marks(t, 3);
  uint32_t const low = marks.Bits() & ~(marks.Bits() << 1);
  uint32_t const b[3] = {low, low << 1, low << 2};
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) {
      if (f->flags & b[c]) continue;
      DuEFace const e(f, c);
      int s = 0;
      ForEachFanCorner(e, [&](DuEFace corner) {
        corner.Face()->flags |= b[corner.Tag()];
        ++s;
      });
      int const idx = f->vert[c]->index;
      if (idx < 0) continue;
      corners.data[idx] -= s;
      if (corners.data[idx] <= 0) continue;
      // Corners of this index remain for other fans: this fan gets a record of its own.
      split.Add(idx);
      DuVert* const v = t->AddNewVert(0, firstFree++);
      ForEachFanCorner(e, [v](DuEFace corner) { corner.Face()->vert[corner.Tag()] = v; });
    }
}

namespace {

void CheckFirstFree(DuTriang* t, int firstFreeIndex) {
  if (firstFreeIndex < t->GetVIndSpan())
    throw ErrorX("BreakBowTies: the first free index is below the vertex index span");
}

// Reverses face G in place so that it runs its edge opposite corner j the other way: the vertex
// at j and the one at next j change places, and so do their links.
void ReverseAt(DuFace* G, int j) {
  int const jn = next3(j);
  DuVert* const v = G->vert[j];
  G->vert[j] = G->vert[jn];
  G->vert[jn] = v;
  DuEFace const l = G->neigh[j];
  G->neigh[j] = G->neigh[jn];
  G->neigh[jn] = l;
}

// Reverses a whole face: corners 1 and 2 change places, and so do the tags 1 and 2 of its links.
void Invert(DuFace* f) {
  auto swapTag = [](DuEFace l) {
    if (!l || l.Tag() == 0) return l;
    return l.WithTag(3 - l.Tag());
  };
  DuVert* const v = f->vert[1];
  f->vert[1] = f->vert[2];
  f->vert[2] = v;
  DuEFace const n1 = f->neigh[1];
  f->neigh[1] = swapTag(f->neigh[2]);
  f->neigh[2] = swapTag(n1);
  f->neigh[0] = swapTag(f->neigh[0]);
}

// True when every link passes the orientation walk's consistency test.
bool AllConsistent(DuTriang const* t) {
  for (DuFace const* f = t->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = f->neigh[k];
      if (l && f->vert[prev3(k)] != l.Face()->vert[next3(l.Tag())]) return false;
    }
  return true;
}

void LogCounts(int inversions, int rotations, int disconnects) {
  if (!LogEnabledQ()) return;
  if (inversions != 0) {
    cstring& entry = lock_log();
    entry << "FixOrientation: " << inversions << " cluster inversions"
          << "\r\n";
    unlock_log(entry);
  }
  if (rotations != 0 || disconnects != 0) {
    cstring& entry = lock_log();
    entry << "FixOrientation: " << rotations << " rotations, " << disconnects << " disconnects."
          << "\r\n";
    unlock_log(entry);
  }
}

void BreakManifoldBowTies(DuTriang* t, int firstFree, TAry<int>& split) {
  TAry<int> corners(firstFree, true, 0);
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c)
      if (f->vert[c]->index >= 0) ++corners.data[f->vert[c]->index];
  detail::BreakManifoldBowTies(t, firstFree, split, corners);
}

void BreakRingBowTies(DuTriang* t, int firstFree, TAry<int>& split) {
  detail::ClearedVertFlag mark(t, 1);
  uint32_t const m = mark.Bits();
  // The next corner around the vertex and whether the link leading there is mutual.
  auto step = [](DuEFace corner, bool& mutual) {
    DuEFace const slot = corner.Next();  // the corner's ring link field, as a slot handle
    mutual = slot.IsMutual();
    DuEFace const l = slot.Slot();
    if (!l) detail::ThrowBadSpot();
    return l.Next();
  };
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) {
      DuVert* const V = f->vert[c];
      if (V->flags & m) continue;
      V->flags |= m;
      if (V->index < 0) continue;
      DuEFace const e(f, c);
      // Around V's cycle to the first link that is not mutual.
      DuEFace h = e;
      DuEFace S;
      detail::WalkGuard guard;
      for (;;) {
        bool mutual = false;
        DuEFace const n = step(h, mutual);
        if (!mutual) {
          S = n;
          break;
        }
        if (n == e) break;
        guard.Step(n);
        h = n;
      }
      if (!S) continue;  // one ring of mutual links: nothing to split
      // Cut the cycle into runs at its non-mutual links, each closed into a ring of its own.
      DuVert* current = V;
      DuEFace runStart = S;
      h = S;
      detail::WalkGuard runGuard;
      for (;;) {
        h.Face()->vert[h.Tag()] = current;
        bool mutual = false;
        DuEFace const n = step(h, mutual);
        if (!mutual) {
          if (n != S) {
            split.Add(current->index);
            current = t->AddNewVert(0, firstFree++);
            current->flags |= m;
          }
          h.RingSlot() = runStart.CornerToSpot();
          runStart = n;
          if (n == S) break;
        }
        runGuard.Step(n);
        h = n;
      }
    }
}

}  // namespace

void CutBadLinks(DuTriang* t) { detail::CutBadLinksOf(t->faceList); }

int RemoveDegenerateFaces(DuTriang* t) {
  detail::ClearedFaceFlag mark(t, 1);
  uint32_t const m = mark.Bits();
  int n = 0;
  for (DuFace* f = t->faceList; f; f = f->next)
    if (f->vert[0] == f->vert[1] || f->vert[1] == f->vert[2] || f->vert[2] == f->vert[0]) {
      f->flags |= m;
      ++n;
    }
  if (n == 0) return 0;
  for (DuFace* f = t->faceList; f; f = f->next) {
    if (f->flags & m) continue;
    for (int k = 0; k < 3; ++k)
      if (f->neigh[k] && (f->neigh[k].Face()->flags & m)) f->neigh[k] = DuEFace();
  }
  t->ExpungeFaces(mark.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
  return n;
}

void FixOrientation(DuTriang* t, int firstFreeIndex, TAry<int>* split) {
  if (!t->umfMode) {
    ORV_ASSERT(split != nullptr);
    CheckFirstFree(t, firstFreeIndex);
  }
  int inversions = 0, rotations = 0, disconnects = 0;
  if (AllConsistent(t)) {
    // Nothing to rotate, cut or invert: the walk over the clusters would change nothing.
    if (!t->umfMode) BreakBowTies(t, firstFreeIndex, *split);
    return;
  }
  {
    detail::ClearedFaceFlag mark(t, 1);
    uint32_t const m = mark.Bits();
    PtrTAry<DuFace> cluster;
    for (DuFace* s = t->faceList; s; s = s->next) {
      if (s->flags & m) continue;
      s->flags |= m;
      cluster.Flush();
      cluster.Add(s);
      int flipped = 0;
      for (int at = 0; at < cluster.count; ++at) {
        DuFace* const F = cluster.data[at];
        for (int k = 0; k < 3; ++k) {
          DuEFace const l = F->neigh[k];
          if (!l) continue;
          DuFace* const G = l.Face();
          int const j = l.Tag();
          bool const inconsistent = F->vert[prev3(k)] != G->vert[next3(j)];
          if (!(G->flags & m)) {
            G->flags |= m;
            cluster.Add(G);
            if (inconsistent) {
              ReverseAt(G, j);
              F->neigh[k] = DuEFace(G, next3(j));
              detail::RelinkFarSide(G->neigh[j], DuEFace(G, j));
              ++rotations;
              ++flipped;
            }
          } else if (inconsistent) {
            F->neigh[k] = DuEFace();
            G->neigh[j] = DuEFace();
            ++disconnects;
          }
        }
      }
      if (flipped > cluster.count / 2) {
        ++inversions;
        for (DuFace* f : cluster) Invert(f);
      }
    }
    LogCounts(inversions, rotations, disconnects);
    if (!t->umfMode) BreakBowTies(t, firstFreeIndex, *split);
  }
}

void BreakBowTies(DuTriang* t, int firstFreeIndex, TAry<int>& split) {
  CheckFirstFree(t, firstFreeIndex);
  split.Flush();
  if (t->umfMode) {
    BreakRingBowTies(t, firstFreeIndex, split);
  } else {
    BreakManifoldBowTies(t, firstFreeIndex, split);
  }
}

void FixTriang(DuTriang* t, int firstFreeIndex, TAry<int>& split, bool bowTiesOnly) {
  if (!t) return;
  if (bowTiesOnly || !t->umfMode) CheckFirstFree(t, firstFreeIndex);
  t->DeleteHistory();
  CutBadLinks(t);
  RemoveSteinerPoints(t, false);
  RemoveDegenerateFaces(t);
  RemoveLoneVerts(t, nullptr);
  detail::PairNullSlots(t, t->faceList, nullptr, t->nFaces);
  if (bowTiesOnly) {
    BreakBowTies(t, firstFreeIndex, split);
  } else {
    FixOrientation(t, firstFreeIndex, &split);
  }
}

FixUMFTriang::FixUMFTriang(DuTriang* t, int options) {
  unsigned const opt = static_cast<unsigned>(options) & 0xFFu;
  t->umfMode = true;
  if (opt & 4) {
    for (DuFace* f = t->faceList; f; f = f->next) f->setneighs(DuEFace(), DuEFace(), DuEFace());
  } else {
    CutBadLinks(t);
  }
  if (opt & 2) RemoveDegenerateFaces(t);
  if (opt & 8) RemoveLoneVerts(t, nullptr);
  detail::PairNullSlots(t, t->faceList, nullptr, t->nFaces);
  if (!(opt & 1)) FixOrientation(t, 0, nullptr);
  ConvertNonManifoldToUMF(t);
}

}  // namespace orv
