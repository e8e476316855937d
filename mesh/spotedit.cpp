// Editing and querying vertex spots in the ring link form.
#include <orv/mesh/spotedit.h>

#include <orv/mesh/dutriang.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>

namespace orv {

namespace {

// The ring link field of corner x.
DuEFace& Ring(DuEFace x) { return x.RingSlot(); }
// The handle of corner c carries tag prev3(c), so LinkOf on it reaches the same field as Ring on
// the corner.
DuEFace H(DuEFace x) { return x.CornerToSpot(); }

// The successor of spot handle s; ErrorX for a null link.
DuEFace Succ(DuEFace s) {
  DuEFace const n = s.SpotSucc();
  if (!n) detail::ThrowBadSpot();
  return n;
}

// The spot handle whose successor is s, walking from s's successor; ErrorX for a spot that does
// not close.
DuEFace Predecessor(DuEFace s) {
  // Links run one way, so this goes round the whole spot; a corner alone in its spot is its own
  // predecessor.
  DuEFace p = s;
  detail::WalkGuard guard;
  for (;;) {
    DuEFace const n = Succ(p);
    if (n == s) return p;
    guard.Step(n);
    p = n;
  }
}

// The link field of spot handle p.
DuEFace& LinkOf(DuEFace p) { return p.Face()->neigh[prev3(p.Tag())]; }

// Calls visit on every spot handle from e around to e (e first).
template <class Visit>
void WalkSpot(DuEFace e, Visit visit) {
  detail::WalkGuard guard;
  DuEFace h = e;
  do {
    visit(h);
    // Read after visit, so a visitor that rewrites this link redirects the walk.
    h = Succ(h);
    if (h != e) guard.Step(h);
  } while (h != e);
}

}  // namespace

// ---- Editing.

void ConstructSpot(DuEFace a, DuEFace b) {
  Ring(a) = H(b);
  Ring(b) = H(a);
}

void ConstructSpot(DuEFace a, DuEFace b, DuEFace c) {
  Ring(a) = H(b);
  Ring(b) = H(c);
  Ring(c) = H(a);
}

void InsertAfter(DuEFace a, DuEFace b) {
  // b must take over a's successor before a's link is overwritten, or the rest of the ring is
  // lost: a, x becomes a, b, x.
  Ring(b) = Ring(a);
  Ring(a) = H(b);
}

void InsertAfter(DuEFace a, DuEFace b, DuEFace c) {
  Ring(c) = Ring(a);
  Ring(b) = H(c);
  Ring(a) = H(b);
}

void InsertAfter(DuEFace a, DuEFace b, DuEFace c, DuEFace d) {
  Ring(d) = Ring(a);
  Ring(c) = H(d);
  Ring(b) = H(c);
  Ring(a) = H(b);
}

void RemoveFromSpot(DuEFace a) {
  DuEFace const h = H(a);
  DuEFace const succ = Succ(h);
  if (succ == h) return;  // alone in its spot
  // Only the predecessor's link changes; a's own ring field still points into the spot it left.
  LinkOf(Predecessor(h)) = succ;
}

void ReplaceCorner(DuEFace a, DuEFace b) {
  DuEFace const p = Predecessor(H(a));
  // When a is alone in its spot its ring field leads back to a, so b must close on itself rather
  // than copy it.
  if (p.Face() != a.Face()) {
    Ring(b) = Ring(a);
    LinkOf(p) = H(b);
  } else {
    Ring(b) = H(b);
  }
}

void ReplaceCorner(DuEFace a, DuEFace b, DuEFace c) {
  DuEFace const p = Predecessor(H(a));
  if (p.Face() != a.Face()) {
    Ring(c) = Ring(a);
    Ring(b) = H(c);
    LinkOf(p) = H(b);
  } else {
    Ring(b) = H(c);
    Ring(c) = H(b);
  }
}

// With p, a, s, t in order the result is p, b, t: b takes the place of both a and its successor.
void Replace2Corners(DuEFace a, DuEFace b) {
  DuEFace const s = Succ(H(a));
  DuEFace const t = Succ(s);
  if (t == H(a)) return;  // a spot of a and s only
  LinkOf(Predecessor(H(a))) = H(b);
  Ring(b) = t;
}

DuEFace NonManifoldSpotSwap(DuEFace s, DuEFace t) {
  if (!s) return t.Next();
  DuEFace const old = s.Slot();
  // Exchanging two successors joins two separate rings into one, or splits a ring that holds both
  // slots.
  s.Slot() = t.Slot();
  t.Slot() = old;
  return old;
}

void TakeSpotStarts(aryptr<DuEFace> table, DuFace* F) {
  if (table.count == 0) return;
  // The spot handle tag for corner c is prev3(c). A later corner with the same vertex index
  // overwrites an earlier entry.
  static constexpr int kSpot[3] = {2, 0, 1};
  for (int c = 0; c < 3; ++c) {
    int const i = F->vert[c]->index;
    if (i < 0) continue;
    ORV_ASSERT(i < table.count);
    table.data[i] = DuEFace(F, kSpot[c]);
  }
}

// ---- Queries.

int GetSpotSize(DuEFace e) {
  if (!e) return 0;
  int n = 0;
  WalkSpot(e, [&n](DuEFace) { ++n; });
  return n;
}

int GetSpotDist(DuEFace e, DuEFace f) {
  if (!e || e == f) return 0;
  detail::WalkGuard guard;
  int n = 0;
  for (DuEFace h = e;;) {
    h = Succ(h);
    ++n;
    if (h == f) return n;
    // Back at e without meeting f, so f is not in this spot. In e, x, f the distance is 2.
    if (h == e) return -1;
    guard.Step(h);
  }
}

DuEFace GetNthFace(DuEFace e, int n) {
  detail::WalkGuard guard;
  for (int i = 0; i < n; ++i) {
    e = Succ(e);
    guard.Step(e);
  }
  return e;
}

void GetSpotFaces(DuEFace e, TAry<DuEFace>& out) {
  out.Flush();
  if (e) WalkSpot(e, [&out](DuEFace h) { out.Add(h); });
}

void GetSpotFaces(DuEFace e, PtrTAry<DuFace>& out) {
  out.Flush();
  if (e) WalkSpot(e, [&out](DuEFace h) { out.Add(h.Face()); });
}

void AddSpotVerts(DuEFace e, PtrTAry<DuVert>& list) {
  if (!e) return;
  WalkSpot(e, [&list](DuEFace h) {
    list.Reserve(2);
    // The spot's own vertex, at next3 of the tag, is left out; neighbouring faces share vertices,
    // hence the unique insert.
    InsertUniqueVert(h.Face()->vert[prev3(h.Tag())], list);
    InsertUniqueVert(h.Face()->vert[h.Tag()], list);
  });
}

void GetSpotVerts(DuEFace e, PtrTAry<DuVert>& list) {
  list.Flush();
  AddSpotVerts(e, list);
}

bool ComputeEdgeFlag(DuEFace e) {
  detail::WalkGuard guard;
  DuEFace h = e;
  do {
    DuEFace const slot = h.Prev();  // the link field of spot handle h
    if (!slot.IsMutual()) return true;
    h = Succ(h);
    if (h != e) guard.Step(h);
  } while (h != e);
  return false;
}

void UpdateEdgeFlag(DuEFace e) {
  DuVert* const v = e.SpotVert();
  if (ComputeEdgeFlag(e)) {
    v->flags |= kDuEdgeFlag;
  } else {
    v->flags &= ~kDuEdgeFlag;
  }
}

DuEFace FindSplit(DuEFace e) {
  if (!e) return DuEFace();
  DuEFace recorded;
  detail::WalkGuard guard;
  DuEFace h = e;
  do {
    DuEFace const n = Succ(h);
    if (!(h.Face()->flags & kDuRemoved)) {
      DuEFace const s = h.Prev();
      // A live face followed by a removed one wins at once. Otherwise the last non-mutual slot
      // wins, or with none the first live face's slot; the result is null when every face is
      // removed.
      if (n.Face()->flags & kDuRemoved) return s;
      if (!s.IsMutual() || !recorded) recorded = s;
    }
    h = n;
    if (h != e) guard.Step(h);
  } while (h != e);
  return recorded;
}

int UpdateEdgeFlags(DuTriang* t) {
  for (DuVert* v = t->vertList; v; v = v->next) v->flags &= ~kDuEdgeFlag;
  int n = 0;
  for (DuFace* f = t->faceList; f; f = f->next) {
    if (f->flags & kDuRemoved) continue;
    for (int k = 0; k < 3; ++k) {
      if (DuEFace(f, k).IsMutual()) continue;
      f->vert[next3(k)]->flags |= kDuEdgeFlag;
      f->vert[prev3(k)]->flags |= kDuEdgeFlag;
      ++n;
    }
  }
  // n counts face sides, not edges, and the halving rounds down: 5 gives 2.
  return n / 2;
}

}  // namespace orv
