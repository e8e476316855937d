// Whole-mesh queries and clean-ups: sorted vertex lists, corner tables, clusters, auxiliary and
// unused vertices.
#include <orv/mesh/meshquery.h>

#include "scoped_marks.h"

#include <cstdint>
#include <cstring>

namespace orv {

namespace {

// The binary search shared by InsertUniqueVert and RemoveUniqueVert.
int SearchLo(DuVert const* v, PtrTAry<DuVert> const& list) {
  // The list must ascend by vertex index. The result is the last position whose index is not above
  // v's, or 0 when every index is above it, so callers still have to compare with the entry found.
  // For indices 2, 5, 9 and v at 6, mid 1 moves lo to 1, mid 2 moves hi to 2, and 1 is returned.
  int lo = 0, hi = list.count;
  while (hi > lo + 1) {
    int const mid = (lo + hi) / 2;
    if (v->index >= list.data[mid]->index) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void InsertAt(PtrTAry<DuVert>& list, int at, DuVert* v) {
  // Growing first makes count include the new slot, hence the - 1 in the move: inserting at 1 into
  // four entries gives count 5 and shifts three pointers. The ranges overlap, which memmove
  // allows.
  list.Add(nullptr);
  std::memmove(static_cast<void*>(list.data + at + 1), static_cast<void const*>(list.data + at),
               sizeof(DuVert*) * static_cast<size_t>(list.count - 1 - at));
  list.data[at] = v;
}

bool Indexed(DuFace const* f) {
  return f->vert[0]->index >= 0 && f->vert[1]->index >= 0 && f->vert[2]->index >= 0;
}

void SetEntry(TAry<DuEFace>& table, DuVert const* v, DuEFace e) {
  // Matters for callers that do not test the whole face first: a vertex with a negative index is
  // skipped while the face's other corners are still entered. Later calls overwrite earlier ones,
  // so a vertex ends up with the last face in list order that offers it.
  if (v->index < 0) return;
  ORV_ASSERT(v->index < table.count);
  table.data[v->index] = e;
}

void FreshTable(DuTriang* t, TAry<DuEFace>& table) {
  table.Flush();
  table.SetSize(t->GetVIndSpan());  // all null
}

}  // namespace

void InsertUniqueVert(DuVert* v, PtrTAry<DuVert>& list) {
  if (list.count == 0) {
    list.Add(v);
    return;
  }
  int const lo = SearchLo(v, list);
  // Only this one position is checked for v, which is enough as long as the vertices in the list
  // have distinct indices.
  if (list.data[lo] == v) return;
  // The slot lo itself is taken when v sorts before the whole list, since the search returns 0 in
  // that case too.
  InsertAt(list, v->index > list.data[lo]->index ? lo + 1 : lo, v);
}

void RemoveUniqueVert(DuVert* v, PtrTAry<DuVert>& list) {
  if (list.count == 0) return;
  int const lo = SearchLo(v, list);
  if (list.data[lo] != v) return;
  std::memmove(static_cast<void*>(list.data + lo), static_cast<void const*>(list.data + lo + 1),
               sizeof(DuVert*) * static_cast<size_t>(list.count - 1 - lo));
  list.SetCount(list.count - 1);
}

void GetVFaces(DuTriang* t, TAry<DuEFace>& table) {
  FreshTable(t, table);
  for (DuFace* f = t->faceList; f; f = f->next)
    if (Indexed(f))
      for (int c = 0; c < 3; ++c) SetEntry(table, f->vert[c], DuEFace(f, c));
}

void GetVFacesFL(DuTriang* t, TAry<DuEFace>& table, int mask) {
  FreshTable(t, table);
  uint32_t const m = static_cast<uint32_t>(mask);
  // A face is passed over when it carries any bit of the mask; a mask of 0 lets every face in.
  // Vertices reached by no accepted face keep a null entry.
  for (DuFace* f = t->faceList; f; f = f->next)
    if (!(f->flags & m))
      for (int c = 0; c < 3; ++c) SetEntry(table, f->vert[c], DuEFace(f, c));
}

void GetVFacesUMF(DuTriang* t, TAry<DuEFace>& table) {
  FreshTable(t, table);
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) SetEntry(table, f->vert[c], DuEFace(f, prev3(c)));
}

void GetVertsFaces(DuTriang* t, PtrTAry<DuVert>& verts, PtrTAry<DuFace>& faces) {
  verts.Flush();
  faces.Flush();
  verts.AbsReserve(t->nVerts);
  faces.AbsReserve(t->nVerts);
  int const span = t->GetVIndSpan();
  // One bit per vertex index, rounded up to whole words: a span of 71 needs 102 / 32 = 3 words,
  // and index 70 is bit 6 of word 2.
  TAry<uint32_t> seen((span + 31) / 32, true, 0u);
  for (DuFace* f = t->faceList; f; f = f->next) {
    if (!Indexed(f)) continue;
    for (int c = 0; c < 3; ++c) {
      DuVert* const v = f->vert[c];
      ORV_ASSERT(v->index < span);
      uint32_t& word = seen.data[v->index >> 5];
      uint32_t const bit = 1u << (v->index & 31);
      if (word & bit) continue;
      word |= bit;
      // The two lists grow in step, so faces[i] is the first fully indexed face in list order that
      // uses verts[i].
      verts.Add(v);
      faces.Add(f);
    }
  }
}

// Flood fill across neighbour links in which the output array doubles as the work queue. Each
// entry of ends is one past the last face of its cluster: clusters of four and two faces give 4
// and 6, so the second occupies positions 4 and 5.
void GetClusters(DuTriang* t, PtrTAry<DuFace>& faces, TAry<int>& ends) {
  faces.Flush();
  ends.Flush();
  detail::ClearedFaceFlag flag(t, 1);
  uint32_t const m = flag.Bits();
  for (DuFace* s = t->faceList; s; s = s->next) {
    if (s->flags & m) continue;
    s->flags |= m;
    faces.Add(s);
    for (int at = faces.count - 1; at < faces.count; ++at) {
      // A face adds at most its three neighbours, so this room covers the qAdd calls below.
      faces.Reserve(3);
      DuFace* const f = faces.data[at];
      for (int k = 0; k < 3; ++k) {
        DuEFace const l = f->neigh[k];
        // One-sided links do not join clusters. Faces are marked when queued rather than when
        // visited, which keeps a face reached from two sides from entering twice.
        if (!l || !DuEFace(f, k).IsMutual() || (l.Face()->flags & m)) continue;
        l.Face()->flags |= m;
        faces.qAdd(l.Face());
      }
    }
    ends.Add(faces.count);
  }
}

bool AreOrderedFaces(PtrTAry<DuFace> const& list) {
  // The order is strict, so a repeated index fails; an empty or one-face list passes.
  for (int i = 1; i < list.count; ++i)
    if (list.data[i]->index <= list.data[i - 1]->index) return false;
  return true;
}

void RemoveSteinerPoints(DuTriang* t, bool) {
  if (!t || t->umfMode) return;
  bool const hadGopher = t->gopher != nullptr;
  TempFaceFlag faceMark(t, 1);
  TempVertFlag vertMark(t, 1);
  uint32_t const fm = static_cast<uint32_t>(faceMark.mask);
  uint32_t const vm = static_cast<uint32_t>(vertMark.mask);
  bool anyFace = false;
  // Faces go before vertices, so that no remaining face refers to a vertex with a negative index
  // when those vertices are deleted.
  for (DuFace* f = t->faceList; f; f = f->next)
    if (!Indexed(f)) {
      f->flags |= fm;
      anyFace = true;
    }
  if (anyFace)
    t->ExpungeFaces(faceMark.mask, DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks, nullptr,
                    nullptr);
  bool anyVert = false;
  for (DuVert* v = t->vertList; v; v = v->next)
    if (v->index < 0) {
      v->flags |= vm;
      anyVert = true;
    }
  if (anyVert) t->ExpungeVerts(vertMark.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
  // The earlier gopher may have been one of the deleted faces, so it restarts at the head of the
  // list, which is null if no face is left.
  if (hadGopher) t->gopher = t->faceList;
}

void RemoveLoneVerts(DuTriang* t, TAry<int>* removed) {
  detail::ClearedVertFlag mark(t, 1);
  uint32_t const m = mark.Bits();
  for (DuFace* f = t->faceList; f; f = f->next)
    for (int c = 0; c < 3; ++c) f->vert[c]->flags |= m;
  int lone = 0;
  for (DuVert* v = t->vertList; v; v = v->next) {
    if (!(v->flags & m)) ++lone;
    v->flags ^= m;  // used vertices end clear, unused ones marked
  }
  // With nothing to delete, the caller's removed array is left as it was, not emptied.
  if (lone == 0) return;
  TAry<int> old;
  t->ExpungeVerts(mark.mask, DuTriang::kExpungeDelete, nullptr, removed ? &old : nullptr);
  if (removed) removed->Swap(old);
}

}  // namespace orv
