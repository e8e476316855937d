// Border loops, hole filling by ear clipping and slit zipping, hidden stuffing and its removal.
#include <orv/meshproc/holes.h>

#include <orv/core/errorx.h>
#include <orv/geometry/triangle.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/validate.h>

#include "../mesh/scoped_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace orv {

using detail::ClearedFaceFlag;
using detail::ClearedVertFlag;

namespace {

bool IsBorderCorner(DuEFace c) { return !c.Slot() || !c.IsMutual(); }

bool HasNullLink(DuTriang const* t) {
  for (DuFace const* f = t->faceList; f; f = f->next)
    if (!f->neigh[0] || !f->neigh[1] || !f->neigh[2]) return true;
  return false;
}

// The ring form, or a closed mesh: umfMode set and no null link (borders are one-way links in
// the ring form). Nothing is there to fill.
bool RingOrClosed(DuTriang const* t) { return t->umfMode && !HasNullLink(t); }

// The ring form as the validator tells it: umfMode set, no null link and a one-way link (a
// border closure or a splice). A closed mesh with only mutual links counts as non-manifold.
bool IsRingForm(DuTriang const* t) {
  if (!t->umfMode) return false;
  bool oneWay = false;
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      if (!f->neigh[k]) return false;
      oneWay = oneWay || !DuEFace(f, k).IsMutual();
    }
  return oneWay;
}

void RemoveAt(TAry<DuEFace>& a, int i) {
  std::memmove(static_cast<void*>(a.data + i), static_cast<void const*>(a.data + i + 1),
               sizeof(DuEFace) * static_cast<size_t>(a.count - i - 1));
  --a.count;
}

void Link(DuEFace a, DuEFace b) {
  a.Slot() = b;
  b.Slot() = a;
}

FVector const* CoordOf(TAry<FVector> const& coords, DuVert const* v) {
  if (static_cast<unsigned>(v->index) >= static_cast<unsigned>(coords.count)) return nullptr;
  return coords.data + v->index;
}

// The corner P between the edges S -> P and P -> E, with the lengths the ear test needs.
struct CornerShape {
  double cost = 10;
  double lB = 0, lA = 0, lC = 0;
};

CornerShape MeasureCorner(TAry<FVector> const& coords, DuVert const* S, DuVert const* P,
                          DuVert const* E) {
  CornerShape r;
  FVector const* s = CoordOf(coords, S);
  FVector const* p = CoordOf(coords, P);
  FVector const* e = CoordOf(coords, E);
  if (!s || !p || !e) return r;
  FVector const B = *s - *p, A = *e - *p;
  double const d = B.Dot(A);
  r.lB = B.Length();
  r.lA = A.Length();
  r.lC = (B - A).Length();
  if (!(d > 0)) return r;  // 90 degrees or more (a NaN never counts as sharp)
  double const x = 1 - d / r.lB / r.lA;
  r.cost = x <= 0 ? 0 : std::sqrt(2 * x);
  return r;
}

bool FaceHas(DuFace const* f, DuVert const* v) {
  return f->vert[0] == v || f->vert[1] == v || f->vert[2] == v;
}

// Marks with multiBit every vertex record that has more than one fan (a vertex of the
// non-manifold form where fans meet): merging or folding there would leave its other fans
// pointing at a deleted record, and adjacency through the other fans would go unseen.
void MarkMultiFanVerts(DuTriang* t, uint32_t multiBit) {
  ClearedFaceFlag visited(t, 3);
  ClearedVertFlag seen(t, 1);
  uint32_t const low = visited.Bits() & ~(visited.Bits() << 1);
  uint32_t const b[3] = {low, low << 1, low << 2};
  spot_iterator it;
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) {
      if (f->flags & b[c]) continue;
      it.Reset(DuEFace(f, c), 1);
      do {
        DuEFace const h = it.current.SpotToCorner();
        h.Face()->flags |= b[h.Tag()];
      } while (it.Advance());
      DuVert* const v = f->vert[c];
      v->flags |= (v->flags & seen.Bits()) ? multiBit : seen.Bits();
    }
}

// Whether merging S into E would join two edges: S and E must have no common neighbour but P
// (whose two edges the zip links) and, when a face is cut out, its apex X (whose two edges are
// linked too). aroundS holds the corners of S's fan; eCorner is a corner of E.
bool SharesNeighbours(DuVert const* S, TAry<DuEFace> const& aroundS, DuEFace eCorner,
                      DuVert const* P, DuVert const* X, DuFace const* cutOut,
                      TAry<DuEFace>& aroundE) {
  SpotFaces(eCorner, aroundE, 1);
  for (DuEFace const& a : aroundS) {
    if (a.Face() == cutOut) continue;
    for (DuVert const* w : a.Face()->vert) {
      if (w == S || w == P || w == X) continue;
      for (DuEFace const& b : aroundE)
        if (b.Face() != cutOut && FaceHas(b.Face(), w)) return true;
    }
  }
  return false;
}

// What a filling pass knows and did.
struct FillContext {
  uint32_t multiFan = 0;  // the vertex bit of MarkMultiFanVerts (0: one fan per vertex record)
  int cutFaces = 0;       // faces given the face mask
};

// Clears the call's own face bit on the faces of the new-corner list and releases it.
class MadeFlag {
 public:
  MadeFlag(DuTriang* t, TAry<DuEFace>& list)
      : m_t(t), m_list(list), bits(static_cast<uint32_t>(t->AllocFaceFlag(1))) {}
  ~MadeFlag() {
    for (DuEFace const& e : m_list) e.Face()->flags &= ~bits;
    m_t->FreeFaceFlag(static_cast<int>(bits), 0, false);
  }
  MadeFlag(MadeFlag const&) = delete;
  MadeFlag& operator=(MadeFlag const&) = delete;

 private:
  DuTriang* m_t;
  TAry<DuEFace>& m_list;

 public:
  uint32_t const bits;
};

int FillHoleImpl(DuTriang* t, TAry<DuEFace>& loop, TAry<FVector> const& coords, float threshold,
                 PtrTAry<DuVert>* removedVerts, TAry<DuEFace>* newCorners,
                 PtrTAry<DuFace>* removedFaces, uint32_t faceMask, uint32_t vertMask,
                 FillContext& ctx) {
  for (DuEFace const& c : loop)
    if (c.Slot()) return loop.count;  // not a null-bordered loop: the ring form
  TAry<DuEFace> localCorners;
  TAry<DuEFace>& made = newCorners ? *newCorners : localCorners;
  MadeFlag mine(t, made);
  TAry<DuEFace> aroundS, aroundE;
  int i = 0;
  while (i < loop.count) {
    int const n = loop.count;
    if (n <= 2) {
      if (n == 2 && loop.data[0].Face() != loop.data[1].Face()) Link(loop.data[0], loop.data[1]);
      loop.Flush();
      break;
    }
    int const j = i + 1 < n ? i + 1 : 0;
    DuEFace const ci = loop.data[i], cj = loop.data[j];
    DuFace* const Fi = ci.Face();
    DuFace* const Fj = cj.Face();
    if (Fi == Fj) {
      ++i;
      continue;
    }
    DuVert* const S = Fi->vert[next3(ci.Tag())];
    DuVert* const P = Fi->vert[prev3(ci.Tag())];
    DuVert* const E = Fj->vert[prev3(cj.Tag())];
    if ((S->flags | P->flags | E->flags) & ctx.multiFan) {
      ++i;
      continue;
    }
    CornerShape const shape = MeasureCorner(coords, S, P, E);
    if (!(shape.cost < threshold)) {
      ++i;
      continue;
    }
    // S's fan decides whether S and E are joined already: through a face other than the third
    // corner's of a three-corner loop, an ear would add a third face to their edge and a zip
    // would give that face E twice.
    SpotFaces(DuEFace(Fi, next3(ci.Tag())), aroundS, 1);
    DuEFace const third = loop.data[j + 1 < n ? j + 1 : 0];
    DuFace* const G = n == 3 ? third.Face() : nullptr;
    bool joined = false;
    for (DuEFace const& a : aroundS) joined = joined || (a.Face() != G && FaceHas(a.Face(), E));
    if (std::min(shape.lB, shape.lA) * threshold <= shape.lC) {
      if (S != E && joined) {
        ++i;
        continue;
      }
      // An ear: the face (P, S, E) over the two edges; its edge S -> E is the new border.
      DuFace* const ear = t->NewFace(0, -1);
      ear->setverts(P, S, E);
      ear->setneighs(DuEFace(), cj, ci);
      ci.Slot() = DuEFace(ear, 2);
      cj.Slot() = DuEFace(ear, 1);
      PushFace(t, ear);
      ear->flags |= mine.bits;
      made.Add(DuEFace(ear, 0));
      loop.data[j] = DuEFace(ear, 0);
      RemoveAt(loop, i);
      i = std::max(i - 2, 0);
      continue;
    }
    // A slit: S and E are close compared with the two edges.
    DuFace* cutOut = nullptr;
    if (n == 3) {
      // The third face closes the slit when its other two edges have two different neighbours.
      DuEFace const l1 = G->neigh[next3(third.Tag())];
      DuEFace const l2 = G->neigh[prev3(third.Tag())];
      if (!l1 || !l2 || l1.Face() == l2.Face() || G == Fi || G == Fj) {
        ++i;
        continue;
      }
      cutOut = G;
    } else if (n == 4) {
      DuEFace const c3 = loop.data[(j + 1) % n];
      DuEFace const c4 = loop.data[(j + 2) % n];
      DuFace* const F2 = c3.Face();
      int const at = prev3(c3.Tag());
      DuVert* const V = F2->vert[at];
      if (F2 == c4.Face() && F2 != Fi && F2 != Fj && !FaceHas(F2, P) &&
          !(V->flags & ctx.multiFan)) {
        // F2 = (E, V, S) holds the last two edges: its apex V is folded onto P.
        V->flags |= vertMask;
        if (removedVerts) removedVerts->Add(V);
        F2->vert[at] = P;
        Link(ci, c4);
        Link(cj, c3);
        made.Add(DuEFace(F2, at));
        loop.Flush();
        break;
      }
    }
    if (S != E && (joined || SharesNeighbours(S, aroundS, DuEFace(Fj, prev3(cj.Tag())), P,
                                              cutOut ? cutOut->vert[third.Tag()] : nullptr, cutOut,
                                              aroundE))) {
      ++i;
      continue;
    }
    if (cutOut) {
      Link(cutOut->neigh[next3(third.Tag())], cutOut->neigh[prev3(third.Tag())]);
      cutOut->setneighs(DuEFace(), DuEFace(), DuEFace());
      cutOut->flags |= faceMask;
      ++ctx.cutFaces;
      if (cutOut->flags & mine.bits) {
        cutOut->flags &= ~mine.bits;
        for (int k = made.count - 1; k >= 0; --k)
          if (made.data[k].Face() == cutOut) RemoveAt(made, k);
      } else if (removedFaces) {
        removedFaces->Add(cutOut);
      }
    }
    Link(ci, cj);
    if (S != E) {
      for (DuEFace const& a : aroundS) a.Face()->vert[a.Tag()] = E;
      S->flags |= vertMask;
      if (removedVerts) removedVerts->Add(S);
    }
    if (j == 0) {
      RemoveAt(loop, i);
      RemoveAt(loop, 0);
    } else {
      RemoveAt(loop, j);
      RemoveAt(loop, i);
    }
    if (loop.count == 1) {
      loop.Flush();
      break;
    }
    i = std::max(i - 2, 0);
  }
  return loop.count;
}

// The hidden fan over a loop (mode bit 2).
void StuffLoop(DuTriang* t, TAry<DuEFace> const& loop) {
  int const n = loop.count;
  if (n == 2) {
    if (loop.data[0].Face() != loop.data[1].Face()) Link(loop.data[0], loop.data[1]);
    return;
  }
  if (n < 3) return;
  DuVert* const V = t->AddNewVert(kDuHidden, -1);
  TAry<DuFace*> fan(n);
  for (int i = 0; i < n; ++i) {
    fan.qAdd(t->NewFace(kDuHidden, -1));
    PushFace(t, fan.data[i]);
  }
  for (int i = 0; i < n; ++i) {
    DuEFace const c = loop.data[i];
    DuFace* const F = c.Face();
    DuVert* const S = F->vert[next3(c.Tag())];
    DuVert* const E = F->vert[prev3(c.Tag())];
    E->flags |= kDuEdgeFlag;
    DuFace* const f = fan.data[i];
    F->neigh[c.Tag()] = DuEFace(f, 0);
    f->setverts(V, E, S);
    f->setneighs(c, DuEFace(fan.data[(i + n - 1) % n], 2), DuEFace(fan.data[(i + 1) % n], 1));
  }
}

// True when v and w share an edge (w is met in v's fan).
bool Adjacent(DuEFace vCorner, DuVert const* w, TAry<DuEFace>& scratch) {
  SpotFaces(vCorner, scratch, 1);
  for (DuEFace const& a : scratch)
    if (FaceHas(a.Face(), w)) return true;
  return false;
}

float SmallestAngle(TAry<FVector> const& coords, DuVert const* a, DuVert const* b,
                    DuVert const* c) {
  return HoleCornerCost(coords.data[a->index], coords.data[b->index], coords.data[c->index]);
}

// Mode bit 4: flips that raise the smallest angle at the faces the filling made.
void ImproveFilling(TAry<FVector> const& coords, TAry<DuEFace> const& corners, uint32_t multiFan) {
  TAry<DuEFace> scratch;
  for (DuEFace const& e0 : corners) {
    DuFace* const F = e0.Face();
    int const k = e0.Tag();
    FVector const* a = CoordOf(coords, F->vert[k]);
    FVector const* pv = CoordOf(coords, F->vert[prev3(k)]);
    FVector const* nv = CoordOf(coords, F->vert[next3(k)]);
    if (!a || !pv || !nv) continue;
    // The longer of the two edges at the apex; on a tie the edge to the next vertex.
    DuEFace const e =
        a->DistSqr(*pv) > a->DistSqr(*nv) ? DuEFace(F, next3(k)) : DuEFace(F, prev3(k));
    DuEFace const g = e.Slot();
    if (!g || !e.IsMutual() || !CanFlipNonUMF(e)) continue;
    int const c = e.Tag();
    DuVert* const P = F->vert[c];
    DuVert* const Q = F->vert[next3(c)];
    DuVert* const S = F->vert[prev3(c)];
    DuVert* const X = g.Face()->vert[g.Tag()];
    if (!CoordOf(coords, P) || !CoordOf(coords, Q) || !CoordOf(coords, S) || !CoordOf(coords, X))
      continue;
    // The new edge must not exist already (seen completely only from a vertex of one fan).
    if (((P->flags | X->flags) & multiFan) || Adjacent(DuEFace(F, c), X, scratch)) continue;
    float const before = std::min(SmallestAngle(coords, P, Q, S), SmallestAngle(coords, X, S, Q));
    float const after = std::min(SmallestAngle(coords, P, Q, X), SmallestAngle(coords, X, S, P));
    if (after > before) e.Flip(aryptr<DuEFace>());
  }
}

}  // namespace

void PushFace(DuTriang* t, DuFace* f) {
  f->next = t->faceList;
  t->faceList = f;
  ++t->nFaces;
}

float HoleCornerCost(FVector const& a, FVector const& b, FVector const& c) {
  auto angle = [](FVector const& e1, FVector const& e2) {
    return FastAtan2(static_cast<float>(e1.Cross(e2).Length()), static_cast<float>(e1.Dot(e2)));
  };
  float const A = angle(b - a, c - a);
  float const B = angle(c - b, a - b);
  float const C = angle(a - c, b - c);
  return std::min(A, std::min(B, C));
}

int FindEdges(DuTriang* t, PtrTAry<TAry<DuEFace>>& loops) {
  if (!t) return 0;
  // Both walks below end: the step from an interior corner (cross its mutual link, take the
  // next corner) is one to one, so no walk can enter a cycle that misses its start.
  ClearedFaceFlag seen(t, 1);
  int total = 0;
  for (DuFace* F = t->faceList; F; F = F->next) {
    if (F->flags & seen.Bits()) continue;
    F->flags |= seen.Bits();
    int k = 0;
    while (k < 3 && !IsBorderCorner(DuEFace(F, k))) ++k;
    if (k == 3) continue;
    auto loop = std::make_unique<TAry<DuEFace>>();
    DuEFace const c0(F, k);
    DuEFace c = c0;
    do {
      loop->Add(c);
      // The next border edge starts at this one's end: turn around the end vertex.
      c = c.Next();
      while (!IsBorderCorner(c)) c = c.Slot().Next();
    } while (c != c0);
    for (DuEFace const& e : *loop) e.Face()->flags |= seen.Bits();
    total += loop->count;
    loops.Add(loop.get());
    loop.release();
  }
  return total;
}

int FillHole(DuTriang* t, TAry<DuEFace>& loop, TAry<FVector>& coords, float threshold,
             PtrTAry<DuVert>* removedVerts, TAry<DuEFace>* newCorners,
             PtrTAry<DuFace>* removedFaces, int faceMask, int vertMask) {
  FillContext ctx;
  if (!t->umfMode)
    return FillHoleImpl(t, loop, coords, threshold, removedVerts, newCorners, removedFaces,
                        static_cast<uint32_t>(faceMask), static_cast<uint32_t>(vertMask), ctx);
  ClearedVertFlag multi(t, 1);
  MarkMultiFanVerts(t, multi.Bits());
  ctx.multiFan = multi.Bits();
  return FillHoleImpl(t, loop, coords, threshold, removedVerts, newCorners, removedFaces,
                      static_cast<uint32_t>(faceMask), static_cast<uint32_t>(vertMask), ctx);
}

void StuffHoles(DuTriang* t, TAry<FVector>& coords, int mode, float threshold) {
  if (!t || RingOrClosed(t)) return;
  ClearedVertFlag vertMask(t, 1);
  ClearedFaceFlag faceMask(t, 1);
  DelPtrAry<TAry<DuEFace>> loops;
  FindEdges(t, loops);
  PtrTAry<DuVert> removedVerts;
  TAry<DuEFace> newCorners;
  PtrTAry<DuFace> removedFaces;
  FillContext ctx;
  // Only the non-manifold form has vertex records with several fans.
  ClearedVertFlag multi(t, 1);
  if ((mode & kFillHoleFaces) && t->umfMode) {
    MarkMultiFanVerts(t, multi.Bits());
    ctx.multiFan = multi.Bits();
  }
  for (TAry<DuEFace>* loop : loops) {
    if (mode & kFillHoleFaces)
      FillHoleImpl(t, *loop, coords, threshold, &removedVerts, &newCorners, &removedFaces,
                   faceMask.Bits(), vertMask.Bits(), ctx);
    if (mode & kFillHoleHidden) StuffLoop(t, *loop);
  }
  if (ctx.cutFaces != 0) {
    // Faces cut out leave the list of faces to improve before they go.
    int w = 0;
    for (DuEFace const& e : newCorners)
      if (!(e.Face()->flags & faceMask.Bits())) newCorners.data[w++] = e;
    newCorners.SetSize(w);
  }
  if (removedVerts.count != 0)
    t->ExpungeVerts(vertMask.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
  // The cut-out faces were unlinked when they were cut out.
  if (ctx.cutFaces != 0) t->ExpungeFaces(faceMask.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
  if (mode & kFillHoleFlips) {
    ImproveFilling(coords, newCorners, ctx.multiFan);
    CheckTriang(t, CheckTriangFlags(), 1);
  }
}

void StuffHoles(DuTriang* t) {
  TAry<FVector> none;
  StuffHoles(t, none, kFillHoleHidden, 0.02f);
}

void UnstuffHoles(DuTriang* t) {
  if (!t) return;
  bool hiddenFaces = false, hiddenVerts = false;
  for (DuFace const* f = t->faceList; f && !hiddenFaces; f = f->next)
    hiddenFaces = (f->flags & kDuHidden) != 0;
  for (DuVert const* v = t->vertList; v && !hiddenVerts; v = v->next)
    hiddenVerts = (v->flags & kDuHidden) != 0;
  if (hiddenFaces) {
    if (IsRingForm(t)) {
      // Taking the corners out of their rings closes each opened fan with a one-way link.
      t->ExpungeFaces(static_cast<int>(kDuHidden),
                      DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr, nullptr);
    } else {
      for (DuFace* f = t->faceList; f; f = f->next) {
        if (f->flags & kDuHidden) continue;
        for (DuEFace& l : f->neigh)
          if (l && (l.Face()->flags & kDuHidden)) l = DuEFace();
      }
      t->ExpungeFaces(static_cast<int>(kDuHidden), DuTriang::kExpungeDelete, nullptr, nullptr);
    }
  }
  if (hiddenVerts)
    t->ExpungeVerts(static_cast<int>(kDuHidden), DuTriang::kExpungeDelete, nullptr, nullptr);
}

}  // namespace orv
