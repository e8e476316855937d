// Building meshes from index triples in the three link forms, the conversion to the ring form,
// and the polygon and strip converters.
#include <orv/mesh/linkforms.h>

#include <orv/core/errorx.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/repair.h>

#include "edgepairer.h"
#include "pairing.h"
#include "scoped_marks.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orv {

namespace {

bool Taken(IVector const& t, int numVerts) {
  unsigned const n = static_cast<unsigned>(numVerts < 0 ? 0 : numVerts);
  return t.a != t.b && t.b != t.c && t.a != t.c && static_cast<unsigned>(t.a) < n &&
         static_cast<unsigned>(t.b) < n && static_cast<unsigned>(t.c) < n;
}

// Builds the faces of the taken triples and pairs their edges in creation order (which is the
// order of a separate pairing pass over the new faces). Returns the number of faces made; with
// corners, also the number of corners of each vertex index (numVerts entries).
int BuildFaces(aryptr<IVector> tris, int numVerts, DuTriang* t, int64_t tableFaces,
               TAry<int>* corners = nullptr) {
  int const nv = numVerts < 0 ? 0 : numVerts;
  int taken = 0;
  for (IVector const& tri : tris) taken += Taken(tri, nv) ? 1 : 0;
  t->ReserveFacesVerts(taken, static_cast<int>(std::min<int64_t>(nv, 3 * int64_t{taken})));
  PtrTAry<DuVert> verts;
  verts.SetSize(nv);
  if (corners) {
    corners->Flush();
    corners->SetSize(nv);
    corners->Fill(0);
  }
  detail::EdgePairer pairer(tableFaces < 0 ? taken : tableFaces, nv);
  for (int i = 0; i < tris.count; ++i) {
    IVector const& tri = tris.data[i];
    if (!Taken(tri, nv)) continue;
    int const idx[3] = {tri.a, tri.b, tri.c};
    DuFace* const F = t->AddNewFace(0, i);
    for (int k = 0; k < 3; ++k) {
      DuVert*& v = verts.data[idx[k]];
      if (!v) v = t->AddNewVert(0, idx[k]);
      F->vert[k] = v;
      if (corners) ++corners->data[idx[k]];
    }
    for (int k = 0; k < 3; ++k) pairer.Offer(idx[next3(k)], idx[prev3(k)], DuEFace(F, k));
  }
  return taken;
}

// Owns a mesh made here until it is handed to the caller.
struct Target {
  std::unique_ptr<DuTriang> made;
  DuTriang* t;
  explicit Target(DuTriang* given) : made(given ? nullptr : new DuTriang(0, 0)) {
    t = given ? given : made.get();
  }
  DuTriang* Release() {
    made.release();
    return t;
  }
};

}  // namespace

DuTriang* ToTriang(aryptr<IVector> triangles, int numVerts, TAry<int>& split, DuTriang* target) {
  if (target && target->GetVIndSpan() > numVerts)
    throw ErrorX("ToTriang: numVerts is below the target's vertex index span");
  Target out(target);
  int const firstFree = numVerts < 0 ? 0 : numVerts;
  if (out.t->nFaces != 0) {
    BuildFaces(triangles, numVerts, out.t, triangles.count);
    FixOrientation(out.t, firstFree, &split);
    return out.Release();
  }
  // Only new faces: every link comes from the pairing and is consistent, so the orientation
  // repair comes down to splitting the bow ties, with the corner counts taken while building.
  TAry<int> corners;
  BuildFaces(triangles, numVerts, out.t, triangles.count, &corners);
  split.Flush();
  detail::BreakManifoldBowTies(out.t, firstFree, split, corners);
  return out.Release();
}

DuTriang* ToNonManifoldTriang(aryptr<IVector> triangles, DuTriang* target, int numVerts) {
  Target out(target);
  DuTriang* const t = out.t;
  DuFace* const oldHead = t->faceList;
  int const oldCount = t->nFaces;
  BuildFaces(triangles, numVerts, t, -1);
  if (oldHead) {
    // The faces the mesh had: their bad links are cut, and the slots that this leaves null are
    // paired again among themselves (new faces were paired already).
    detail::CutBadLinksOf(oldHead);
    detail::PairNullSlots(t, oldHead, nullptr, oldCount);
  }
  t->umfMode = true;
  FixOrientation(t, 0, nullptr);
  return out.Release();
}

ToUMFTriang::ToUMFTriang(aryptr<IVector> triangles, DuTriang* target, int numVerts)
    : triang(nullptr) {
  Target out(target);
  ToNonManifoldTriang(triangles, out.t, numVerts);
  ConvertNonManifoldToUMF(out.t);
  triang = out.Release();
}

void ConvertNonManifoldToUMF(DuTriang* t) {
  t->DeleteHistory();
  t->umfMode = true;
  TAry<DuEFace> table;
  table.SetSize(t->GetVIndSpan());  // one slot handle per vertex index, all null
  detail::ClearedFaceFlag flags(t, 3);
  uint32_t const low = flags.Bits() & ~(flags.Bits() << 1);
  uint32_t const b[3] = {low, low << 1, low << 2};
  // The first corner of every border fan: its backward link is null.
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c)
      if (!f->neigh[prev3(c)]) f->flags |= b[c];
  // Close each border fan: its last corner's ring slot names its first corner.
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) {
      if (!(f->flags & b[c])) continue;
      DuEFace const first(f, prev3(c));
      DuEFace h = first;
      detail::WalkGuard guard;
      while (DuEFace const n = h.SpotSucc()) {
        if (n == first) break;  // closed already (the fan was linked round)
        guard.Step(n);
        h = n;
      }
      if (!h.SpotSucc()) h.Face()->neigh[prev3(h.Tag())] = first;
    }
  for (DuFace* f = t->faceList; f; f = f->next) f->flags &= ~flags.Bits();
  // Splice the rings of each vertex index into one cycle by exchanging non-mutual link fields.
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) {
      if (f->flags & b[c]) continue;
      f->flags |= b[c];
      DuEFace const start(f, prev3(c));
      DuEFace remembered;
      DuEFace h = start;
      detail::WalkGuard guard;
      do {
        DuEFace const slot = h.Prev();
        if (!slot.IsMutual()) remembered = slot;
        h = h.SpotSucc();
        if (!h) detail::ThrowBadSpot();
        h.Face()->flags |= b[next3(h.Tag())];
        if (h != start) guard.Step(h);
      } while (h != start);
      if (!remembered) remembered = DuEFace(f, next3(c));
      int const x = f->vert[c]->index;
      if (x < 0) continue;
      DuEFace& entry = table.data[x];
      if (!entry) {
        entry = remembered;
      } else {
        DuEFace const tmp = remembered.Slot();
        remembered.Slot() = entry.Slot();
        entry.Slot() = tmp;
      }
    }
}

namespace {

// Calls emit(p, n, out) for every run p[0..n-1] of at least three indices between the -1
// separators, with room made for its n - 2 triples first; out is emptied first.
template <class Emit>
void ForEachRun(aryptr<int> list, TAry<IVector>& out, Emit emit) {
  out.Flush();
  int start = 0;
  while (start < list.count) {
    int end = start;
    while (end < list.count && list.data[end] != -1) ++end;
    int const n = end - start;
    if (n >= 3) {
      if (int64_t{out.count} + n - 2 > out.capacity) out.AbsReserve(out.count + n - 2);
      emit(list.data + start, n, out);
    }
    start = end + 1;
  }
}

}  // namespace

void CvtIFS(aryptr<int> list, TAry<IVector>& out) {
  ForEachRun(list, out, [](int const* p, int n, TAry<IVector>& o) {
    for (int i = 2; i < n; ++i) o.qAdd(IVector(p[0], p[i - 1], p[i]));
  });
}

void CvtITSS(aryptr<int> list, TAry<IVector>& out) {
  ForEachRun(list, out, [](int const* s, int n, TAry<IVector>& o) {
    for (int i = 0; i + 2 < n; ++i)
      o.qAdd(i % 2 == 0 ? IVector(s[i], s[i + 1], s[i + 2]) : IVector(s[i + 1], s[i], s[i + 2]));
  });
}

}  // namespace orv
