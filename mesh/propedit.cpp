// The property-array edits of the mesh object: resizing, duplicating, interpolating and
// renumbering every attribute array that takes part, with optional undo records; and the two
// small edits built on them, SplitEdgeFace and DupFace.
//
// Every edit first lists the arrays that take part, checks the indices it will read against
// them, then makes room in all of them, and only then changes them: without a recorder nothing
// can fail once the first array has changed, so a failure leaves the mesh as it was.
#include <orv/mesh/dutrans.h>

#include <orv/core/errorx.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/propspan.h>

#include <cmath>
#include <type_traits>

namespace orv {

namespace {

bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

[[noreturn]] void ThrowRange() { throw ErrorX("DuTrans: property index out of range"); }

// One array that takes part in an edit, with the default of its new entries.
struct Slot {
  enum Kind { kVec, kPoint, kInt, kTriple } kind;
  void* array;
  PropertyMask mask;
  FVector dVec;
  FPoint dPoint;
  int dInt;
  IVector dTriple;
};

Slot VecSlot(TAry<FVector>& a, FVector d, PropertyMask m) {
  return {Slot::kVec, &a, m, d, FPoint(0, 0), 0, IVector(0, 0, 0)};
}
Slot PointSlot(TAry<FPoint>& a, PropertyMask m) {
  return {Slot::kPoint, &a, m, FVector(0, 0, 0), FPoint(0, 0), 0, IVector(0, 0, 0)};
}
Slot IntSlot(TAry<int>& a, int d, PropertyMask m) {
  return {Slot::kInt, &a, m, FVector(0, 0, 0), FPoint(0, 0), d, IVector(0, 0, 0)};
}
Slot TripleSlot(TAry<IVector>& a, PropertyMask m) {
  return {Slot::kTriple, &a, m, FVector(0, 0, 0), FPoint(0, 0), 0, IVector(0, 0, 0)};
}

// Calls fn(array, default) with the slot's typed array.
template <class Fn>
void Visit(Slot const& s, Fn&& fn) {
  switch (s.kind) {
    case Slot::kVec:
      fn(*static_cast<TAry<FVector>*>(s.array), s.dVec);
      break;
    case Slot::kPoint:
      fn(*static_cast<TAry<FPoint>*>(s.array), s.dPoint);
      break;
    case Slot::kInt:
      fn(*static_cast<TAry<int>*>(s.array), s.dInt);
      break;
    case Slot::kTriple:
      fn(*static_cast<TAry<IVector>*>(s.array), s.dTriple);
      break;
  }
}

// At most 7 arrays take part in one edit.
struct SlotList {
  Slot s[8];
  int n = 0;
  void Add(Slot const& x) { s[n++] = x; }
  Slot const* begin() const { return s; }
  Slot const* end() const { return s + n; }
};

// The per-vertex arrays that take part, in their order.
SlotList VertSlots(DuTrans& m) {
  SlotList l;
  if (m.coords.count) l.Add(VecSlot(m.coords, FVector(0, 0, 0), PropCoords));
  if (m.normsValid && m.normIdx.count == 0 && m.normals.count)
    l.Add(VecSlot(m.normals, FVector(1, 0, 0), PropNormals));
  if (m.tcIdx.count == 0 && m.tcs.count) l.Add(PointSlot(m.tcs, PropTxtCoords));
  if (m.vertColors.count) l.Add(VecSlot(m.vertColors, FVector(0, 0, 0), PropColors));
  return l;
}

// The per-face arrays that take part, in their order; with cutTcs (n = 0 with triples) the
// texture coordinates right before the triples.
SlotList FaceSlots(DuTrans& m, bool cutTcs) {
  SlotList l;
  if (m.partIds.count) l.Add(IntSlot(m.partIds, 0, PropPartIds));
  if (m.normsValid && m.normIdx.count) l.Add(TripleSlot(m.normIdx, PropNormals));
  if (m.faceNormsValid && m.faceNorms.count)
    l.Add(VecSlot(m.faceNorms, FVector(0, 0, 0), PropNormals));
  if (cutTcs && m.tcIdx.count && m.tcs.count) l.Add(PointSlot(m.tcs, PropTxtCoords));
  if (m.tcIdx.count) l.Add(TripleSlot(m.tcIdx, PropTxtCoords));
  if (m.smoothIds.count) l.Add(IntSlot(m.smoothIds, 1, PropNormals));
  if (m.faceColors.count) l.Add(VecSlot(m.faceColors, FVector(0.8f, 0.8f, 0.8f), PropColors));
  return l;
}

template <class R>
R* NewRecord(ObjActionRecorder* rec) {
  DuTransActionClassInfo info;
  R::StaticClassInfo(info);
  DuTransAction* const a = rec->CreateAction(info);
  if (!a) throw ErrorX("DuTrans: the recorder gave no record");
  return static_cast<R*>(a);
}

// Arms a record: from now on it acts on the array. When applying it throws, it is disarmed again
// (the record then does nothing).
template <class R, class T>
void ArmAndApply(R* r, TAry<T>& a, bool apply) {
  r->target = &a;
  if (!apply) return;
  try {
    r->Redo(nullptr);
  } catch (...) {
    r->target = nullptr;
    throw;
  }
}

// ---- The four array routines.

template <class T>
void Resize(TAry<T>& a, int n, bool init, T const& dflt, ObjActionRecorder* rec,
            PropertyMask mask) {
  if (a.count == 0 || a.count == n) return;
  if (!rec) {
    int const old = a.count;
    a.SetSize(n);  // room was made before, when growing
    if (init)
      for (int i = old; i < n; ++i) a.data[i] = dflt;
    return;
  }
  ResizeAction<T>* const r = NewRecord<ResizeAction<T>>(rec);
  r->mask = mask;
  if (n < a.count) {
    r->saved = aryptr<T>(a.data + n, a.count - n);
  } else {
    r->saved.AbsReserve(n - a.count);
    for (int i = a.count; i < n; ++i) r->saved.qAdd(dflt);
  }
  r->count = n;
  ArmAndApply(r, a, true);
}

// Appends n entries, value(a, k) for k = 0 .. n - 1 (reading entries below the old count only).
// With a recorder, the record holds the appended entries and is armed once they are in.
template <class T, class Value>
void AppendEntries(TAry<T>& a, int n, Value value, ObjActionRecorder* rec, PropertyMask mask) {
  if (a.count == 0 || n == 0) return;
  ResizeAction<T>* r = nullptr;
  if (rec) {
    r = NewRecord<ResizeAction<T>>(rec);
    r->mask = mask;
    r->count = a.count;
    r->saved.AbsReserve(n);
    for (int k = 0; k < n; ++k) r->saved.qAdd(value(a, k));
  }
  a.Reserve(n);
  for (int k = 0; k < n; ++k) a.qAdd(value(a, k));
  if (r) ArmAndApply(r, a, false);
}

template <class T>
void Duplicate(TAry<T>& a, aryptr<int> sources, ObjActionRecorder* rec, PropertyMask mask) {
  AppendEntries(
      a, sources.count, [sources](TAry<T> const& x, int k) { return x.data[sources.data[k]]; }, rec,
      mask);
}

template <class T>
T Mix(TAry<T> const& a, PropDupInfo const& d) {
  T const& p = a.data[d.vert[0]];
  T const& q = a.data[d.vert[1]];
  T const& s = a.data[d.vert[2]];
  if constexpr (std::is_same_v<T, FVector>) {
    return FVector(d.weight[0] * p.x + d.weight[1] * q.x + d.weight[2] * s.x,
                   d.weight[0] * p.y + d.weight[1] * q.y + d.weight[2] * s.y,
                   d.weight[0] * p.z + d.weight[1] * q.z + d.weight[2] * s.z);
  } else {
    return FPoint(d.weight[0] * p.x + d.weight[1] * q.x + d.weight[2] * s.x,
                  d.weight[0] * p.y + d.weight[1] * q.y + d.weight[2] * s.y);
  }
}

template <class T>
void Interpolate(TAry<T>& a, aryptr<PropDupInfo> infos, ObjActionRecorder* rec, PropertyMask mask) {
  AppendEntries(
      a, infos.count, [infos](TAry<T> const& x, int k) { return Mix(x, infos.data[k]); }, rec,
      mask);
}

// scratch holds room for the n values of the largest element type.
template <class T>
void Remap(TAry<T>& a, aryptr<int> to, aryptr<int> from, void* scratch, ObjActionRecorder* rec,
           PropertyMask mask) {
  if (a.count == 0) return;
  if (rec) {
    RemapAction<T>* const r = NewRecord<RemapAction<T>>(rec);
    r->mask = mask;
    r->from = from;
    r->to = to;
    ArmAndApply(r, a, true);
    return;
  }
  T* const tmp = static_cast<T*>(scratch);
  for (int i = 0; i < from.count; ++i) tmp[i] = a.data[from.data[i]];
  for (int i = 0; i < to.count; ++i) a.data[to.data[i]] = tmp[i];
}

// Makes room for n entries in each array (capacity exactly n when it is smaller), so that the
// changes that follow cannot fail.
void ReserveForCount(SlotList const& l, int n) {
  for (Slot const& s : l)
    Visit(s, [n](auto& a, auto const&) {
      if (a.count != 0 && a.count < n && a.capacity < n) a.Realloc(n);
    });
}

// Makes room for k more entries in each array (growing by doubling).
void ReserveMore(SlotList const& l, int k) {
  for (Slot const& s : l)
    Visit(s, [k](auto& a, auto const&) {
      if (a.count != 0) a.Reserve(k);
    });
}

void CheckSources(SlotList const& l, aryptr<int> sources) {
  for (Slot const& s : l)
    Visit(s, [sources](auto& a, auto const&) {
      for (int i : sources)
        if (!InRange(i, a.count)) ThrowRange();
    });
}

void CheckInfos(SlotList const& l, aryptr<PropDupInfo> infos) {
  for (Slot const& s : l)
    Visit(s, [infos](auto& a, auto const&) {
      for (PropDupInfo const& d : infos)
        for (int k = 0; k < 3; ++k)
          if (!InRange(d.vert[k], a.count)) ThrowRange();
    });
}

void CheckRemap(SlotList const& l, aryptr<int> to, aryptr<int> from) {
  if (to.count != from.count) throw ErrorX("DuTrans: remap lists of different lengths");
  for (Slot const& s : l)
    Visit(s, [to, from](auto& a, auto const&) {
      for (int i = 0; i < to.count; ++i)
        if (!InRange(to.data[i], a.count) || !InRange(from.data[i], a.count)) ThrowRange();
    });
}

// The index of the first entry a duplication of n entries appends: the length of the arrays
// that take part, or without one the index span less n (the new records are listed already).
int FirstNewIndex(SlotList const& l, int span, int n) {
  if (l.n == 0) return span > n ? span - n : 0;
  int count = 0;
  Visit(l.s[0], [&count](auto& a, auto const&) { count = a.count; });
  return count;
}

template <class R>
void TakeIndices(aryptr<R*> records, TAry<int>& out) {
  out.AbsReserve(records.count);
  for (R* r : records) out.qAdd(r->index);
}

}  // namespace

// ---- The mesh object's edits.

void DuTrans::SetNumVertProps(int n, bool init, ObjActionRecorder* rec) {
  if (n < 0) n = 0;
  SlotList const l = VertSlots(*this);
  ReserveForCount(l, n);
  for (Slot const& s : l)
    Visit(s, [&](auto& a, auto const& d) { Resize(a, n, init, d, rec, s.mask); });
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->SetNumVertProps(n, init, rec);
}

void DuTrans::SetNumFaceProps(int n, bool init, ObjActionRecorder* rec) {
  if (n < 0) n = 0;
  SlotList const l = FaceSlots(*this, n == 0);
  ReserveForCount(l, n);
  for (Slot const& s : l)
    Visit(s, [&](auto& a, auto const& d) { Resize(a, n, init, d, rec, s.mask); });
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->SetNumFaceProps(n, init, rec);
}

void DuTrans::DupVertProps(aryptr<int> sources, ObjActionRecorder* rec) {
  SlotList const l = VertSlots(*this);
  CheckSources(l, sources);
  int const first = FirstNewIndex(l, VertPropSpan(*this), sources.count);
  if (sources.count > 0) {
    ReserveMore(l, sources.count);
    for (Slot const& s : l)
      Visit(s, [&](auto& a, auto const&) { Duplicate(a, sources, rec, s.mask); });
  }
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->DupVertPropsAt(first, sources, rec);
}

void DuTrans::DupVertProps(aryptr<PropDupInfo> infos, ObjActionRecorder* rec) {
  SlotList const l = VertSlots(*this);
  CheckInfos(l, infos);
  int const first = FirstNewIndex(l, VertPropSpan(*this), infos.count);
  if (infos.count > 0) {
    ReserveMore(l, infos.count);
    for (Slot const& s : l) {
      if (s.kind == Slot::kVec)
        Interpolate(*static_cast<TAry<FVector>*>(s.array), infos, rec, s.mask);
      else if (s.kind == Slot::kPoint)
        Interpolate(*static_cast<TAry<FPoint>*>(s.array), infos, rec, s.mask);
    }
  }
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->DupVertPropsAt(first, infos, rec);
}

void DuTrans::DupFaceProps(aryptr<int> sources, ObjActionRecorder* rec) {
  SlotList const l = FaceSlots(*this, false);
  CheckSources(l, sources);
  int const first = FirstNewIndex(l, FacePropSpan(*this), sources.count);
  if (sources.count > 0) {
    ReserveMore(l, sources.count);
    for (Slot const& s : l)
      Visit(s, [&](auto& a, auto const&) { Duplicate(a, sources, rec, s.mask); });
  }
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->DupFacePropsAt(first, sources, rec);
}

void DuTrans::RemapVertProps(aryptr<DuVert*> vertices, aryptr<int> oldIndices,
                             ObjActionRecorder* rec) {
  SlotList const l = VertSlots(*this);
  TAry<int> to;
  TakeIndices(vertices, to);
  CheckRemap(l, to, oldIndices);
  TAry<FVector> scratch(rec ? 0 : to.count);
  for (Slot const& s : l)
    Visit(s, [&](auto& a, auto const&) { Remap(a, to, oldIndices, scratch.data, rec, s.mask); });
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->RemapVertProps(vertices, oldIndices, rec);
}

void DuTrans::RemapFaceProps(aryptr<DuFace*> faces, aryptr<int> oldIndices,
                             ObjActionRecorder* rec) {
  SlotList const l = FaceSlots(*this, false);
  TAry<int> to;
  TakeIndices(faces, to);
  CheckRemap(l, to, oldIndices);
  TAry<FVector> scratch(rec ? 0 : to.count);
  for (Slot const& s : l)
    Visit(s, [&](auto& a, auto const&) { Remap(a, to, oldIndices, scratch.data, rec, s.mask); });
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->RemapFaceProps(faces, oldIndices, rec);
}

// ---- Free edits.

namespace {

// The ring predecessor of the spot handle h: the spot whose successor is h. Throws ErrorX
// "Invalid Triangulation: Bad spot" when the walk does not come back within limit steps.
DuEFace RingPred(DuEFace h, int limit) {
  DuEFace s = h;
  for (int i = 0; i <= limit; ++i) {
    DuEFace const n = s.SpotSucc();
    if (!n) break;
    if (n == h) return s;
    s = n;
  }
  throw ErrorX("Invalid Triangulation: Bad spot");
}

// The slot holding the ring link of the spot handle s.
DuEFace& RingLinkOf(DuEFace s) { return s.Face()->neigh[prev3(s.Tag())]; }

}  // namespace

namespace {

// True when every array of the list holds n entries.
bool AllOfCount(SlotList const& l, int n) {
  bool same = true;
  for (Slot const& s : l) Visit(s, [&](auto& a, auto const&) { same = same && a.count == n; });
  return same;
}

// The index a new face takes, past every face index in use. The per-face arrays are brought to
// that length first when they differ from it (entries past the span belong to no face), so that
// the entries appended next are the new face's.
int NewFaceIndex(DuTrans& m) {
  int const n = FacePropSpan(m);
  if (!AllOfCount(FaceSlots(m, false), n)) m.SetNumFaceProps(n, true, nullptr);
  return n;
}

// The same for a new vertex, which takes the coordinate count (the index span without
// coordinates).
int NewVertIndex(DuTrans& m) {
  int const n = m.coords.count != 0 ? m.coords.count : VertPropSpan(m);
  if (!AllOfCount(VertSlots(m), n)) m.SetNumVertProps(n, true, nullptr);
  return n;
}

}  // namespace

DuEFace SplitEdgeFace(DuTrans* mesh, DuEFace e, FVector const& p, int vertexFlags) {
  if (!mesh->umfMode) throw ErrorX("SplitEdgeFace: the mesh is not in the ring form");
  DuFace* const F = e.Face();
  int const c = e.Tag();
  if (e.IsMutual()) throw ErrorX("SplitEdgeFace: the edge is not a border edge");
  DuVert* const Q = F->vert[c];
  DuVert* const B = F->vert[next3(c)];
  DuVert* const A = F->vert[prev3(c)];
  int const nc = mesh->coords.count;
  if (nc != 0 && (!InRange(A->index, nc) || !InRange(B->index, nc)))
    throw ErrorX("SplitEdgeFace: vertex without coordinates");

  // t along A -> B; a zero-length edge gives t = 0 (the new vertex on A).
  float t = 0.0f;
  if (nc != 0) {
    FVector const a = mesh->coords.data[A->index];
    FVector const b = mesh->coords.data[B->index];
    auto dist = [](FVector const& u, FVector const& v) {
      double const x = double(u.x) - v.x, y = double(u.y) - v.y, z = double(u.z) - v.z;
      return std::sqrt(static_cast<float>(x * x + y * y + z * z));
    };
    float const ab = dist(b, a);
    if (ab > 0.0f) t = dist(p, a) / ab;
  }

  // The texture coordinate of the new corner, for a textured face with triples.
  int const part = mesh->GetFacePart(F);
  bool const textured = mesh->tcIdx.count != 0 && InRange(F->index, mesh->tcIdx.count) &&
                        InRange(part, mesh->parts.count) &&
                        mesh->parts.data[part].texture != nullptr;
  IVector tri(-1, -1, -1);
  if (textured) {
    tri = mesh->tcIdx.data[F->index];
    if (!InRange(tri[next3(c)], mesh->tcs.count) || !InRange(tri[prev3(c)], mesh->tcs.count))
      tri = IVector(-1, -1, -1);
  }
  bool const newTc = tri[next3(c)] >= 0;

  // The ring predecessors of F's corners at Q and B, found before anything changes.
  int const limit = 3 * mesh->nFaces + 3;
  DuEFace const atQ(F, prev3(c));  // spot handle of F's corner at Q
  DuEFace const atB(F, c);         // spot handle of F's corner at B
  DuEFace const predQ = RingPred(atQ, limit);
  DuEFace const predB = RingPred(atB, limit);

  // New records take the indices at which their properties are appended.
  int const vIndex = NewVertIndex(*mesh);
  int const fIndex = NewFaceIndex(*mesh);

  // Everything that can fail comes first: index checks, room in the arrays, the records.
  int const fi = F->index;
  PropDupInfo const d = {{A->index, B->index, 0}, {1.0f - t, t, 0.0f}};
  aryptr<int> const faceSource(const_cast<int*>(&fi), 1);
  aryptr<PropDupInfo> const vertSource(const_cast<PropDupInfo*>(&d), 1);
  SlotList const vs = VertSlots(*mesh);
  SlotList const fs = FaceSlots(*mesh, false);
  CheckInfos(vs, vertSource);
  CheckSources(fs, faceSource);
  ReserveMore(vs, 1);
  ReserveMore(fs, 1);
  if (newTc) mesh->tcs.Reserve(1);
  DuVert* const V = mesh->NewVert(vertexFlags | static_cast<int>(kDuEdgeFlag), vIndex);
  DuFace* G;
  try {
    G = mesh->NewFace(0, fIndex);
  } catch (...) {
    mesh->DeleteVert(V);
    throw;
  }

  // Relink: G = (Q, B, V) joins Q's ring before F, takes F's place in B's ring, and shares the
  // new edge Q-V with F; F becomes (Q, V, A).
  G->setverts(Q, B, V);
  DuEFace const oldB = F->neigh[prev3(c)];
  G->neigh[2] = (predB == atB) ? DuEFace(G, 0) : oldB;
  G->neigh[1] = atQ;
  G->neigh[0] = atB;
  RingLinkOf(predQ) = DuEFace(G, 2);
  if (predB != atB) RingLinkOf(predB) = DuEFace(G, 0);
  F->vert[next3(c)] = V;
  F->neigh[prev3(c)] = DuEFace(G, 1);
  G->next = mesh->faceList;
  mesh->faceList = G;
  ++mesh->nFaces;
  V->next = mesh->vertList;
  mesh->vertList = V;
  ++mesh->nVerts;

  // The properties (room was made: only an aggregate can fail from here on).
  mesh->DupFaceProps(faceSource, nullptr);
  if (newTc) {
    int const k = mesh->tcs.count;
    FPoint const ta = mesh->tcs.data[tri[prev3(c)]];
    FPoint const tb = mesh->tcs.data[tri[next3(c)]];
    mesh->tcs.qAdd(ta + (tb - ta) * t);
    if (InRange(G->index, mesh->tcIdx.count))
      mesh->tcIdx.data[G->index] = IVector(tri[c], tri[next3(c)], k);
    mesh->tcIdx.data[F->index][next3(c)] = k;
  }
  mesh->DupVertProps(vertSource, nullptr);
  mesh->TopologyChanged(nullptr);
  return DuEFace(G, 0);
}

DuFace* DupFace(DuTrans* mesh, DuFace* f) {
  int const fi = f->index;
  aryptr<int> const source(const_cast<int*>(&fi), 1);
  CheckSources(FaceSlots(*mesh, false), source);
  int const index = NewFaceIndex(*mesh);
  SlotList const fs = FaceSlots(*mesh, false);
  ReserveMore(fs, 1);
  DuFace* const g = mesh->AddNewFace(0, index);
  g->setverts(f->vert[0], f->vert[1], f->vert[2]);
  mesh->DupFaceProps(source, nullptr);
  return g;
}

}  // namespace orv
