// Texture coordinates of parts: the wedge map, the conversion between per-vertex and per-corner
// coordinates, and the parts layer's share of appending one mesh to another.
#include <orv/mesh/parts.h>
#include <orv/mesh/wedgemap.h>

#include <orv/core/hashmap.h>
#include <orv/mesh/copyinfo.h>
#include <orv/mesh/propspan.h>

namespace orv {

namespace {

bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// Marks a face whose corners have no texture coordinate.
IVector const kNoTriple(-1, -1, -1);

// Grows (or cuts) a triple array to n entries, new ones (-1, -1, -1).
void TriplesTo(TAry<IVector>& a, int n) {
  // Only entries past the old count are filled: growing from 4 to 7 writes entries 4 to 6.
  int const had = a.count < n ? a.count : n;
  a.SetSize(n);
  for (int i = had; i < n; ++i) a.data[i] = kNoTriple;
}

}  // namespace

// ---- WedgeMap.

WedgeMap::WedgeMap(aryptr<FPoint> source, TAry<FPoint>& target)
    : m_source(source),
      m_target(&target),
      m_inline(source.count, true),
      m_state(source.count, true, kFree),
      m_nodes(0),
      m_pool(static_cast<int>(sizeof(Node)), 32) {
  // Sized at once because Find and Insert use the bucket array without testing for an empty one.
  m_buckets.SetSize(FindHashPrime(0));
}

// Without a source, a Lookup that gives no value stores (0, 0). A negative numKeys counts as 0,
// and then each Lookup returns -1.
WedgeMap::WedgeMap(int numKeys, TAry<FPoint>& target)
    : m_source(),
      m_target(&target),
      m_inline(numKeys > 0 ? numKeys : 0, true),
      m_state(numKeys > 0 ? numKeys : 0, true, kFree),
      m_nodes(0),
      m_pool(static_cast<int>(sizeof(Node)), 32) {
  m_buckets.SetSize(FindHashPrime(0));
}

WedgeMap::~WedgeMap() = default;  // the pool frees the nodes

// Sees only pairs in the table. A pair still stored inline is not found here, so LookupWith tests
// that one first.
int WedgeMap::Find(int key, int part) const {
  for (Node const* n = m_buckets.data[BucketOf(key, part, m_buckets.count)]; n; n = n->next)
    if (n->key == key && n->part == part) return n->value;
  return -1;
}

void WedgeMap::Grow() {
  TAry<Node*> grown;
  grown.SetSize(FindNextHashPrime(m_buckets.count));
  for (Node* n : m_buckets)
    while (n) {
      // Nodes are relinked rather than copied, which overwrites n->next, so the old successor is
      // saved first.
      Node* const next = n->next;
      Node*& head = grown.data[BucketOf(n->key, n->part, grown.count)];
      n->next = head;
      head = n;
      n = next;
    }
  m_buckets.Swap(grown);
}

WedgeMap::Node* WedgeMap::Insert(int key, int part, int value) {
  // Grows before the bucket is chosen, since the bucket depends on the count.
  if (m_nodes > 2 * m_buckets.count) Grow();
  Node* const n = static_cast<Node*>(m_pool.New());
  n->key = key;
  n->part = part;
  n->value = value;
  Node*& head = m_buckets.data[BucketOf(key, part, m_buckets.count)];
  n->next = head;
  head = n;
  ++m_nodes;
  return n;
}

int WedgeMap::NewEntry(int key, FPoint const* value) {
  // An explicit value wins over the source entry of the key. The local copy keeps the value intact
  // even if it lies in the target array that Add may move.
  FPoint const v = value                          ? *value
                   : InRange(key, m_source.count) ? m_source.data[key]
                                                  : FPoint(0, 0);
  m_target->Add(v);
  return m_target->count - 1;
}

int WedgeMap::Lookup(int key, int part) { return LookupWith(key, part, nullptr); }

int WedgeMap::Lookup(int key, int part, FPoint const& value) {
  return LookupWith(key, part, &value);
}

// Gives each (key, part) pair one target entry. The first part of a key is kept inline, and a
// second part moves the key to the table. Key 7 with parts 0, 1, 0 returns entries 0, 1, 0 on an
// empty target, the last one through Find.
int WedgeMap::LookupWith(int key, int part, FPoint const* value) {
  if (!InRange(key, m_state.count)) return -1;
  uint8_t& state = m_state.data[key];
  Inline& in = m_inline.data[key];
  if (state == kFree) {
    m_target->Reserve(1);  // the only allocation: nothing changes when it fails
    in.part = part;
    in.value = NewEntry(key, value);
    state = kInline;
    return in.value;
  }
  if (state == kInline && in.part == part) return in.value;
  int const found = Find(key, part);
  if (found >= 0) return found;
  // A new pair for a key seen with another part: both pairs go to the table.
  m_target->Reserve(1);
  if (state == kInline) {
    Insert(key, in.part, in.value);
    state = kHashed;
  }
  // Taken before NewEntry appends, so it is the position the new coordinate will get.
  int const v = m_target->count;
  Insert(key, part, v);
  NewEntry(key, value);
  return v;
}

// ---- Per-corner conversion.

namespace {

// Whether part p of the layer has a texture (a part id outside the parts has none).
bool Textured(ObjParts const& l, int p) {
  return InRange(p, l.parts.count) && l.parts.data[p].texture != nullptr;
}

// Per-vertex coordinates become per-corner ones over the faces of index below n.
void ConvertPerCorner(ObjParts& l, int n) {
  // Nothing to do without coordinates or an owner, or when the layer is already per corner.
  if (l.tcs.count == 0 || l.tcIdx.count != 0 || !l.owner) return;
  TAry<FPoint> target;
  TAry<IVector> triples(n, true, kNoTriple);
  {
    // The map views l.tcs and writes to target, so its scope ends before the two are swapped.
    WedgeMap map(l.tcs, target);
    for (DuFace* f = l.owner->faceList; f; f = f->next) {
      if (!InRange(f->index, n)) continue;
      int const p = l.GetFacePart(f);
      if (!Textured(l, p)) continue;
      IVector& t = triples.data[f->index];
      // Corners at one vertex share an entry within a part; a vertex on the border of two textured
      // parts gets two entries.
      for (int k = 0; k < 3; ++k) t[k] = map.Lookup(f->vert[k]->index, p);
    }
  }
  l.tcs.Swap(target);
  l.tcIdx.Swap(triples);
}

}  // namespace

void ObjParts::MakeTxtCoordsPerCorner() {
  if (!owner) return;
  ConvertPerCorner(*this, FacePropSpan(*owner));
}

void ObjParts::ShrinkTxtCoords() {
  // Works only on the per-corner layout, and leaves a mesh with a history untouched.
  if (tcs.count == 0 || tcIdx.count == 0 || !owner || owner->GetHistory()) return;
  bool anyTexture = false, allTextured = true;
  for (ObjPart const& p : parts) {
    if (p.texture) {
      anyTexture = true;
    } else {
      allTextured = false;
    }
  }
  if (!anyTexture) {
    tcs.Dealloc();
    tcIdx.Dealloc();
    return;
  }
  // The per-vertex layout is possible only if every part is textured, each corner met has a valid
  // coordinate and no vertex uses two different entries. The loop clears the flag at the first
  // violation.
  bool perVertex = allTextured;
  TAry<int> vertEntry(perVertex ? VertPropSpan(*owner) : 0, true, -1);
  TAry<int> remap(tcs.count, true, -1);
  TAry<FPoint> fresh;
  TAry<IVector> triples(tcIdx);
  for (DuFace* f = owner->faceList; f; f = f->next) {
    if (!InRange(f->index, triples.count) || !Textured(*this, GetFacePart(f))) continue;
    IVector& t = triples.data[f->index];
    for (int k = 0; k < 3; ++k) {
      int const old = t[k];
      if (!InRange(old, tcs.count)) {
        perVertex = false;
        continue;
      }
      // Entries are renumbered in order of first use and unused ones vanish: corners using 5, 2, 5
      // become 0, 1, 0.
      if (remap.data[old] < 0) {
        remap.data[old] = fresh.count;
        fresh.Add(tcs.data[old]);
      }
      t[k] = remap.data[old];
      if (!perVertex) continue;
      int const v = f->vert[k]->index;
      if (!InRange(v, vertEntry.count)) {
        perVertex = false;
      } else if (vertEntry.data[v] < 0) {
        vertEntry.data[v] = t[k];
      } else if (vertEntry.data[v] != t[k]) {
        // Entries are compared by index, so two entries with equal coordinates still keep the
        // layout per corner.
        perVertex = false;
      }
    }
  }
  if (!perVertex) {
    tcs.Swap(fresh);
    tcIdx.Swap(triples);
  } else {
    TAry<FPoint> byVertex(vertEntry.count, true, FPoint(0, 0));
    for (int v = 0; v < vertEntry.count; ++v)
      if (vertEntry.data[v] >= 0) byVertex.data[v] = fresh.data[vertEntry.data[v]];
    tcs.Swap(byVertex);
    tcIdx.Dealloc();
  }
  tcs.Compact();
  if (tcs.count == 0) tcIdx.Dealloc();
}

// ---- Appending.

void ObjParts::Append(ObjParts const* src, DuTriangCopyInfo& ci) {
  if (!src || ci.partFaceCounts.count == 0 || !owner) return;
  // Appending grows the arrays being read, so a layer appended to itself is read from a copy.
  if (src == this) {
    ObjParts const copy(*this);
    Append(&copy, ci);
    return;
  }
  int const F = FacePropSpan(*owner);
  int const NV = VertPropSpan(*owner);
  // The faces the owner had come below the indices of the copied ones.
  int O = F;
  for (DuFace* f : ci.newFaces)
    if (f->index >= 0 && f->index < O) O = f->index;

  // One map serves all parts, keyed by the source's index and part. It points to the tcs object
  // itself, so the swap inside ConvertPerCorner does not detach it.
  WedgeMap map(src->tcs, tcs);
  {
    int const had = partIds.count < O ? partIds.count : O;
    partIds.SetSize(F);
    // Earlier faces without an id belong to part 0, copied ones wait at -1: with 10 old and 4 new
    // faces, 0 to 9 get 0 and 10 to 13 get -1.
    for (int i = had; i < F; ++i) partIds.data[i] = i < O ? 0 : -1;
  }
  int const copied = ci.srcFaces.count < ci.newFaces.count ? ci.srcFaces.count : ci.newFaces.count;
  int cursor = 0;
  for (int i = 0; i < ci.partFaceCounts.count && cursor < copied; ++i) {
    int c = ci.partFaceCounts.data[i];
    if (c <= 0 || !InRange(i, src->parts.count)) {
      // The faces of a skipped part still take up their places in the lists, so the cursor must
      // pass them.
      if (c > 0) cursor += c;
      continue;
    }
    if (c > copied - cursor) c = copied - cursor;
    int const first = cursor;
    cursor += c;

    parts.AddNew();
    int const P = parts.count - 1;
    ObjPart& part = parts.data[P];
    part = src->parts.data[i];
    // The assignment above cloned the mapping, so the transform does not reach the source part.
    if (!ci.xform.IsUnit() && part.mapping) part.mapping->ApplyXForm(ci.xform);
    for (int q = first; q < first + c; ++q) {
      int const at = ci.newFaces.data[q]->index;
      if (InRange(at, partIds.count)) partIds.data[at] = P;
    }
    if (part.texture && src->tcs.count == 0) part.SetTexture(nullptr);

    if (!part.texture) {
      // The layer keeps its layout. Index triples cover every face even when no coordinate is
      // left (a per-corner layout without textured faces).
      if (tcIdx.count != 0) {
        TriplesTo(tcIdx, F);
      } else if (tcs.count != 0 && tcs.count < NV) {
        int const had = tcs.count;
        tcs.SetSize(NV);
        for (int v = had; v < NV; ++v) tcs.data[v] = FPoint(0, 0);
      }
    } else if (src->tcIdx.count != 0) {
      // The old faces must have triples before the copied ones add theirs. The limit O keeps
      // copied faces out of this conversion.
      ConvertPerCorner(*this, O);
      TriplesTo(tcIdx, F);
      for (int q = first; q < first + c; ++q) {
        int const at = ci.newFaces.data[q]->index;
        int const from = InRange(q, ci.oldFaceInds.count) ? ci.oldFaceInds.data[q] : -1;
        if (!InRange(at, tcIdx.count) || !InRange(from, src->tcIdx.count)) continue;
        IVector const s = src->tcIdx.data[from];
        // Lookup returns -1 for a corner index of -1, so a missing coordinate stays missing.
        tcIdx.data[at] = IVector(map.Lookup(s.a, i), map.Lookup(s.b, i), map.Lookup(s.c, i));
      }
    } else if (tcIdx.count != 0) {
      // The layer is per corner but the source per vertex, so the source vertex index serves as
      // the key for each corner.
      TriplesTo(tcIdx, F);
      for (int q = first; q < first + c; ++q) {
        int const at = ci.newFaces.data[q]->index;
        if (!InRange(at, tcIdx.count)) continue;
        DuFace const* const sf = ci.srcFaces.data[q];
        int own[3];
        for (int k = 0; k < 3; ++k) {
          int const pos = sf->vert[k]->index;  // its position in srcVerts during the copy
          own[k] = InRange(pos, ci.oldVertInds.count) ? ci.oldVertInds.data[pos] : -1;
        }
        tcIdx.data[at] =
            IVector(map.Lookup(own[0], i), map.Lookup(own[1], i), map.Lookup(own[2], i));
      }
    } else {
      // Both sides are per vertex, or the layer has no coordinates yet: tcs is padded with (0, 0)
      // to cover all vertices, then the copied vertices are filled in.
      int const had = tcs.count;
      if (tcs.count < NV) {
        tcs.SetSize(NV);
        for (int v = had; v < NV; ++v) tcs.data[v] = FPoint(0, 0);
      }
      int const verts =
          ci.newVerts.count < ci.oldVertInds.count ? ci.newVerts.count : ci.oldVertInds.count;
      for (int k = 0; k < verts; ++k) {
        int const at = ci.newVerts.data[k]->index;
        int const from = ci.oldVertInds.data[k];
        if (InRange(at, tcs.count) && InRange(from, src->tcs.count))
          tcs.data[at] = src->tcs.data[from];
      }
    }
  }
}

}  // namespace orv
