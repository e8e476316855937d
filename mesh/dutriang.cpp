// DuTriang: construction, storage, lists and index tables, flags, removal, deep copy and the
// forwarding to the history.
#include <orv/mesh/dutriang.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/spotedit.h>

#include "flags_lock.h"

#include <cstdint>

namespace orv {

namespace {

constexpr int kFaceChunk = 256;
constexpr int kVertChunk = 128;

int FaceElemSize(int extra) {
  ORV_ASSERT(extra >= 0);
  return static_cast<int>(sizeof(DuFace)) + extra;
}
int VertElemSize(int extra) {
  ORV_ASSERT(extra >= 0);
  return static_cast<int>(sizeof(DuVert)) + extra;
}

// The largest non-negative index of a list + 1.
template <class R>
int IndexSpan(R const* head) {
  // Starting at -1 makes an empty list, or one with nothing but negative indices, give 0; indices
  // 0, 2 and 7 give 8. The span is therefore not a record count.
  int top = -1;
  for (R const* r = head; r; r = r->next)
    if (r->index > top) top = r->index;
  return top + 1;
}

template <class R>
void ListOf(R* head, int count, PtrTAry<R>& out, bool all) {
  out.Flush();
  out.AbsReserve(count);
  for (R* r = head; r; r = r->next)
    if (all || !(r->flags & kDuHidden)) out.Add(r);
}

template <class R>
void IndexTable(R* head, int span, PtrTAry<R>& out) {
  out.Flush();
  out.SetSize(span);  // all null; a growth sets the capacity to exactly the span
  // Two records with one index share a slot, and the later in the list stays. An index without a
  // record remains null.
  for (R* r = head; r; r = r->next)
    if (r->index >= 0) out.data[r->index] = r;
}

template <class R>
void IndsToOrder(R* head, bool all) {
  int i = 0;
  // With all false, hidden records get -1 and use up no number.
  for (R* r = head; r; r = r->next) r->index = (all || !(r->flags & kDuHidden)) ? i++ : -1;
}

template <class R>
void GetInds(R const* head, int count, TAry<int>& out, bool all) {
  out.Flush();
  out.AbsReserve(count);
  for (R const* r = head; r; r = r->next)
    if (all || !(r->flags & kDuHidden)) out.Add(r->index);
}

template <class R>
void SetInds(R* head, TAry<int> const& in, bool all) {
  int i = 0;
  for (R* r = head; r; r = r->next) {
    // This must skip the same records as GetInds did, because values and records are matched by
    // place in the list alone. The list must not change between the two calls.
    if (!all && (r->flags & kDuHidden)) continue;
    ORV_ASSERT(i < in.count);
    r->index = in.data[i++];
  }
}

template <class R>
void ClearListFlags(R* head, uint32_t mask) {
  for (R* r = head; r; r = r->next) r->flags &= ~mask;
}

// Takes every record with a mask bit out of the list (one pass, the others keep their order)
// and returns them chained in reverse list order; n receives their number.
template <class R>
R* UnlinkMarked(R*& head, uint32_t mask, int& n, R const* watch, bool& watchHit) {
  R* chain = nullptr;
  n = 0;
  watchHit = false;
  // link holds the address of the pointer that leads to r, so removing the head needs no case of
  // its own. With A, B, C, D and marks on B and D, the list becomes A, C, the chain D, B, and n is
  // 2.
  R** link = &head;
  while (R* r = *link) {
    if (r->flags & mask) {
      *link = r->next;
      r->next = chain;
      chain = r;
      ++n;
      if (r == watch) watchHit = true;
    } else {
      link = &r->next;
    }
  }
  return chain;
}

template <class R>
int CountMarked(R const* head, uint32_t mask) {
  int n = 0;
  for (R const* r = head; r; r = r->next)
    if (r->flags & mask) ++n;
  return n;
}

template <class R>
void ChainIndices(R const* chain, TAry<int>& out) {
  for (R const* r = chain; r; r = r->next) out.qAdd(r->index);
}

template <class R>
void ChainRecords(R* chain, PtrTAry<R>& out) {
  for (R* r = chain; r; r = r->next) out.qAdd(r);
}

int AllocOrThrow(BitAllocator32& a, int n, char const* what) {
  int const m = a.alloc(n);
  // A result of 0 means that no bits were found; passed on as a mask it would mark nothing and
  // match nothing.
  if (m == 0) throw ErrorX(what);
  return m;
}

}  // namespace

// ---- Construction and storage.

DuTriang::DuTriang(int vertExtra, int faceExtra)
    : faceFlags{kDuFaceFixedBits},
      vertFlags{kDuVertFixedBits},
      umfMode(false),
      reserved(0),
      facePool(FaceElemSize(faceExtra), kFaceChunk),
      vertPool(VertElemSize(vertExtra), kVertChunk),
      history(),
      gopher(nullptr),
      nVerts(0),
      vertList(nullptr),
      nFaces(0),
      faceList(nullptr),
      flipTest() {}

// Once the delegated constructor has finished, the object counts as built, so its destructor runs
// if Set throws. The records of the copy have no extra bytes.
DuTriang::DuTriang(DuTriang const& src) : DuTriang(0, 0) { Set(src); }

void* DuTriang::CastTo(_GUID const&) { return nullptr; }

DuTriang::~DuTriang() {
  if (history.p && !history.owns) {
    // An unowned history must not return its records to pools that end with this mesh.
    if (auto* h = dynamic_cast<DuHistory*>(history.p); h && h->mesh == this) h->mesh = nullptr;
  }
  // Runs in the body, while the pools still exist, since an owned history returns its records to
  // them.
  DeleteHistory();
  // The pools free their chunks with every record in them.
}

void DuTriang::MakeRLV(void const*, int index, DuFace*& R, DuFace*& L, DuVert*& V) {
  // The three records are made before any link changes. If an allocation throws, those already
  // made are deleted, the mesh lists are as before, and the outputs R and L are not written.
  DuFace* const l = NewFace(0, -1);
  DuFace* r = nullptr;
  try {
    r = NewFace(0, -1);
    V = NewVert(0, index);
  } catch (...) {
    if (r) DeleteFace(r);
    DeleteFace(l);
    throw;
  }
  R = r;
  L = l;
  AddRLV(R, L, V);
}

DuFace* DuTriang::InternalFindFace(DuFace*, void const*) { return nullptr; }

void DuTriang::Init(PtrTAry<DuFace>& faces, PtrTAry<DuVert>& verts) {
  // Pushing at the head reverses the arrays: faces A, B, C end as C, B, A in front of whatever was
  // listed before. FreeAllRecords later returns them to this mesh's pools, so they must come from
  // there.
  for (DuFace* f : faces) {
    f->next = faceList;
    faceList = f;
    ++nFaces;
  }
  for (DuVert* v : verts) {
    v->next = vertList;
    vertList = v;
    ++nVerts;
  }
  gopher = nullptr;
}

void DuTriang::ReserveFacesVerts(int faces, int verts) {
  if (faces > 0) facePool.Reserve(faces);
  if (verts > 0) vertPool.Reserve(verts);
}

void DuTriang::FreeAllRecords() noexcept {
  for (DuFace* f = faceList; f;) {
    DuFace* const n = f->next;
    facePool.Delete(f);
    f = n;
  }
  for (DuVert* v = vertList; v;) {
    DuVert* const n = v->next;
    vertPool.Delete(v);
    v = n;
  }
  faceList = nullptr;
  vertList = nullptr;
  nFaces = nVerts = 0;
  reserved = 0;
  gopher = nullptr;
}

void DuTriang::Flush() {
  // The history goes first, since it may refer to records that FreeAllRecords is about to delete.
  DeleteHistory();
  FreeAllRecords();
}

namespace {

// Gives the source mesh back its own indices on every path out of a copy.
class IndexRestore {
 public:
  IndexRestore(DuTriang& m, TAry<int> const& v, TAry<int> const& f)
      : m_mesh(m), m_verts(v), m_faces(f) {}
  ~IndexRestore() {
    // Restoring goes by list position, so the lists must hold the same records in the same order
    // as when saved. In Set this object is declared after full and is therefore destroyed before
    // it, while the saved arrays, declared earlier, are still alive.
    SetInds(m_mesh.vertList, m_verts, true);
    SetInds(m_mesh.faceList, m_faces, true);
  }
  IndexRestore(IndexRestore const&) = delete;
  IndexRestore& operator=(IndexRestore const&) = delete;

 private:
  DuTriang& m_mesh;
  TAry<int> const& m_verts;
  TAry<int> const& m_faces;
};

}  // namespace

void DuTriang::Set(DuTriang const& srcRef) {
  if (&srcRef == this) return;
  // The copy renumbers the source for its duration (restored on every path).
  DuTriang& src = const_cast<DuTriang&>(srcRef);
  // The old contents go before the copy is made, so a copy that fails leaves an empty mesh, not
  // the former one.
  Flush();
  umfMode = src.umfMode;

  // Every record of a history is listed at its finest position, so the copy is made there.
  HistMaxPos full(src.history.p);

  TAry<int> vIdx, fIdx;
  GetInds(src.vertList, src.nVerts, vIdx, true);
  GetInds(src.faceList, src.nFaces, fIdx, true);
  IndexRestore restore(src, vIdx, fIdx);
  // From here an index equals the record's place in the list, so vmap and fmap hold at i the copy
  // of the source record numbered i.
  IndsToOrder(src.vertList, true);
  IndsToOrder(src.faceList, true);

  int const nv = src.nVerts;
  int const nf = src.nFaces;
  PtrTAry<DuVert> srcVerts, vmap;
  PtrTAry<DuFace> srcFaces, fmap;
  ListOf(src.vertList, nv, srcVerts, true);
  ListOf(src.faceList, nf, srcFaces, true);
  vmap.SetSize(nv);
  fmap.SetSize(nf);
  ReserveFacesVerts(nf, nv);
  try {
    // The copies take over the fixed flag bits alone; bits lent out by the source's allocators
    // mean nothing in the new mesh.
    for (int i = 0; i < nv; ++i)
      vmap.data[i] = NewVert(static_cast<int>(srcVerts.data[i]->flags & kDuVertFixedBits), i);
    for (int i = 0; i < nf; ++i)
      fmap.data[i] = NewFace(static_cast<int>(srcFaces.data[i]->flags & kDuFaceFixedBits), i);
  } catch (...) {
    // The new records are not in the lists yet, so Flush would miss them and they are deleted one
    // by one. Null entries are those not reached.
    for (DuVert* v : vmap)
      if (v) DeleteVert(v);
    for (DuFace* f : fmap)
      if (f) DeleteFace(f);
    throw;
  }

  // A reference to a record that is not in the source's lists becomes null.
  auto mapVert = [&](DuVert const* v) -> DuVert* {
    if (!v || static_cast<unsigned>(v->index) >= static_cast<unsigned>(nv)) return nullptr;
    // The index alone proves nothing, since an unlisted record can hold any number: with 3 listed
    // vertices, a stray one with index 1 passes the range test but is not srcVerts.data[1], and
    // becomes null.
    return srcVerts.data[v->index] == v ? vmap.data[v->index] : nullptr;
  };
  auto mapLink = [&](DuEFace l) -> DuEFace {
    DuFace const* g = l.Face();
    if (!g || static_cast<unsigned>(g->index) >= static_cast<unsigned>(nf)) return DuEFace();
    return srcFaces.data[g->index] == g ? DuEFace(fmap.data[g->index], l.Tag()) : DuEFace();
  };
  // The copy keeps the source's list order, which the index arrays saved above rely on.
  for (int i = 0; i < nv; ++i) vmap.data[i]->next = i + 1 < nv ? vmap.data[i + 1] : nullptr;
  for (int i = 0; i < nf; ++i) {
    DuFace const* s = srcFaces.data[i];
    DuFace* d = fmap.data[i];
    for (int k = 0; k < 3; ++k) {
      d->neigh[k] = mapLink(s->neigh[k]);
      d->vert[k] = mapVert(s->vert[k]);
    }
    d->next = i + 1 < nf ? fmap.data[i + 1] : nullptr;
  }
  vertList = nv ? vmap.data[0] : nullptr;
  faceList = nf ? fmap.data[0] : nullptr;
  nVerts = nv;
  nFaces = nf;

  try {
    if (src.history.p) {
      // Clone runs while the indices on both sides are still list places, so a record and its copy
      // have the same number. The original numbers follow, and then the copy moves to the source's
      // earlier position; moving first could change the lists that SetInds walks.
      VirtHistory* h = src.history->Clone(fmap, vmap, &src, this);
      SetHistory(h, h != nullptr);
    }
    // The copy carries the indices of its source records.
    SetInds(vertList, vIdx, true);
    SetInds(faceList, fIdx, true);
    if (history.p && full.GetOrigPos() >= 0) history->SetPos(full.GetOrigPos());
  } catch (...) {
    // By now the records are listed, so Flush can free them along with the history.
    Flush();
    throw;
  }
  gopher = nullptr;
}

void DuTriang::AddMemUsage(double& used, double& allocated, double& buffers) const {
  facePool.AddMemUsage(used, allocated, buffers);
  vertPool.AddMemUsage(used, allocated, buffers);
  if (history.p && history.owns) {
    used += sizeof(VirtHistory*);
    allocated += sizeof(VirtHistory*);
    buffers += 1;
    history->AddMemUsage(used, allocated, buffers);
  }
}

// ---- Lists and indices.

void DuTriang::GetFaceList(PtrTAry<DuFace>& out, bool all) const {
  ListOf(faceList, nFaces, out, all);
}
void DuTriang::GetVertList(PtrTAry<DuVert>& out, bool all) const {
  ListOf(vertList, nVerts, out, all);
}
void DuTriang::GetIndVertList(PtrTAry<DuVert>& out) const {
  IndexTable(vertList, GetVIndSpan(), out);
}
void DuTriang::GetIndFaceList(PtrTAry<DuFace>& out) const {
  IndexTable(faceList, GetFIndSpan(), out);
}
int DuTriang::GetVIndSpan() const { return IndexSpan(vertList); }
int DuTriang::GetFIndSpan() const { return IndexSpan(faceList); }
void DuTriang::SetVIndsToOrder(bool all) { IndsToOrder(vertList, all); }
void DuTriang::SetFIndsToOrder(bool all) { IndsToOrder(faceList, all); }
void DuTriang::GetVInds(TAry<int>& out, bool all) const { GetInds(vertList, nVerts, out, all); }
void DuTriang::GetFInds(TAry<int>& out, bool all) const { GetInds(faceList, nFaces, out, all); }
void DuTriang::SetVInds(TAry<int> const& in, bool all) { SetInds(vertList, in, all); }
void DuTriang::SetFInds(TAry<int> const& in, bool all) { SetInds(faceList, in, all); }

// ---- Flags.

int DuTriang::AllocFaceFlag(int n) {
  return AllocOrThrow(faceFlags, n, "DuTriang: no free face flag bits");
}
int DuTriang::AllocVertFlag(int n) {
  return AllocOrThrow(vertFlags, n, "DuTriang: no free vertex flag bits");
}

void DuTriang::FreeFaceFlag(int mask, int clear, bool alsoHidden) {
  // Freed without clear, the bit stays set on records that carry it, and the next user of that bit
  // would find old marks.
  faceFlags.free(static_cast<uint32_t>(mask));
  if (clear) ClearFaceFlags(mask, alsoHidden);
}
void DuTriang::FreeVertFlag(int mask, int clear, bool alsoHidden) {
  vertFlags.free(static_cast<uint32_t>(mask));
  if (clear) ClearVertFlags(mask, alsoHidden);
}

void DuTriang::ClearFaceFlags(int mask, bool alsoHidden) {
  uint32_t const m = static_cast<uint32_t>(mask);
  ClearListFlags(faceList, m);
  if (!alsoHidden || !history.p) return;
  // The hidden records are reached through their chain if the history offers one, and through an
  // array otherwise.
  if (DuFace* h = history->GetFirstHiddenFace()) {
    ClearListFlags(h, m);
    return;
  }
  PtrTAry<DuFace> hidden;
  history->GetHiddenFaces(hidden);
  for (DuFace* f : hidden) f->flags &= ~m;
}

void DuTriang::ClearVertFlags(int mask, bool alsoHidden) {
  uint32_t const m = static_cast<uint32_t>(mask);
  ClearListFlags(vertList, m);
  if (!alsoHidden || !history.p) return;
  if (DuVert* h = history->GetFirstHiddenVert()) {
    ClearListFlags(h, m);
    return;
  }
  PtrTAry<DuVert> hidden;
  history->GetHiddenVerts(hidden);
  for (DuVert* v : hidden) v->flags &= ~m;
}

int DuTriang::StaticAllocFaceFlag(int n) {
  // These bits are shared by the whole process, so the allocator is touched under the lock, which
  // is also released when AllocOrThrow throws.
  win32::CriticalSectionLock lock(detail::MeshFlagLock());
  return AllocOrThrow(detail::StaticFaceFlags(), n,
                      "DuTriang: no free process-wide face flag bits");
}
void DuTriang::StaticFreeFaceFlag(int mask) {
  win32::CriticalSectionLock lock(detail::MeshFlagLock());
  detail::StaticFaceFlags().free(static_cast<uint32_t>(mask));
}
int DuTriang::StaticAllocVertFlag(int n) {
  win32::CriticalSectionLock lock(detail::MeshFlagLock());
  return AllocOrThrow(detail::StaticVertFlags(), n,
                      "DuTriang: no free process-wide vertex flag bits");
}
void DuTriang::StaticFreeVertFlag(int mask) {
  win32::CriticalSectionLock lock(detail::MeshFlagLock());
  detail::StaticVertFlags().free(static_cast<uint32_t>(mask));
}

// ---- Removal.

DuFace* DuTriang::ExpungeFaces(int mask, int mode, PtrTAry<DuFace>* removed,
                               TAry<int>* oldIndices) {
  uint32_t const m = static_cast<uint32_t>(mask);
  bool const keep = !(mode & kExpungeDelete);
  // Room for the outputs first, so that a failing allocation changes nothing.
  if (oldIndices || (removed && keep)) {
    int const n = CountMarked(faceList, m);
    if (oldIndices) {
      oldIndices->Flush();
      oldIndices->AbsReserve(n);
    }
    if (removed && keep) {
      removed->Flush();
      removed->AbsReserve(n);
    }
  }
  int n = 0;
  bool gopherHit = false;
  DuFace* const chain = UnlinkMarked(faceList, m, n, gopher, gopherHit);
  nFaces -= n;
  // gopher must not point at a face that has left the list; the new head takes its place, or null
  // when the list is empty.
  if (gopherHit) gopher = faceList;
  // The outputs follow the chain: removed faces with indices 1, 4, 6 in list order come out as 6,
  // 4, 1, in step with removed.
  if (oldIndices) ChainIndices(chain, *oldIndices);
  // Must come before the deletion: cutting writes into neighbouring faces, and those may be in the
  // chain as well.
  if (mode & kExpungeCutLinks)
    for (DuFace* f = chain; f; f = f->next) DisconnectFace(f);
  if (!keep) {
    for (DuFace* f = chain; f;) {
      DuFace* const nx = f->next;
      facePool.Delete(f);
      f = nx;
    }
    return nullptr;
  }
  if (mode & kExpungeClearMask) ClearListFlags(chain, m);
  if (removed) ChainRecords(chain, *removed);
  return chain;
}

DuVert* DuTriang::ExpungeVerts(int mask, int mode, PtrTAry<DuVert>* removed,
                               TAry<int>* oldIndices) {
  // Faces are not looked at: a corner that points to a removed vertex keeps its pointer, so with
  // kExpungeDelete the caller has to redirect such corners beforehand, as MergeVertsByIndex does.
  uint32_t const m = static_cast<uint32_t>(mask);
  bool const keep = !(mode & kExpungeDelete);
  if (oldIndices || (removed && keep)) {
    int const n = CountMarked(vertList, m);
    if (oldIndices) {
      oldIndices->Flush();
      oldIndices->AbsReserve(n);
    }
    if (removed && keep) {
      removed->Flush();
      removed->AbsReserve(n);
    }
  }
  int n = 0;
  bool unused = false;
  DuVert* const chain = UnlinkMarked(vertList, m, n, static_cast<DuVert const*>(nullptr), unused);
  nVerts -= n;
  if (oldIndices) ChainIndices(chain, *oldIndices);
  if (!keep) {
    for (DuVert* v = chain; v;) {
      DuVert* const nx = v->next;
      vertPool.Delete(v);
      v = nx;
    }
    return nullptr;
  }
  if (mode & kExpungeClearMask) ClearListFlags(chain, m);
  if (removed) ChainRecords(chain, *removed);
  return chain;
}

void DuTriang::DisconnectFace(DuFace* F) {
  // In ring form the face has to be taken out of the ring at its three edges. Otherwise the
  // neighbour's slot that looks back is emptied, and the links of F itself stay.
  if (umfMode) {
    for (int k = 0; k < 3; ++k) RemoveFromSpot(DuEFace(F, k));
    return;
  }
  for (int k = 0; k < 3; ++k)
    if (DuEFace const l = F->neigh[k]) l.Slot() = DuEFace();
}

// ---- The history.

void DuTriang::SetHistory(VirtHistory* h, bool owns) { history.Set(h, owns); }

void DuTriang::DeleteHistory() { history.Set(nullptr, false); }

void DuTriang::GetFaceRange(int& min, int& cur, int& max) const {
  if (history.p) return history->GetFaceRange(min, cur, max);
  // Without a history the size is fixed: the three values coincide, and SetNumFaces returns the
  // count unchanged whatever is asked.
  min = cur = max = nFaces;
}
int DuTriang::GetMinFaces() const { return history.p ? history->GetMinFaces() : nFaces; }
int DuTriang::GetMaxFaces() const { return history.p ? history->GetMaxFaces() : nFaces; }
void DuTriang::GetVertRange(int& min, int& cur, int& max) const {
  if (history.p) return history->GetVertRange(min, cur, max);
  min = cur = max = nVerts;
}
int DuTriang::GetMinVerts() const { return history.p ? history->GetMinVerts() : nVerts; }
int DuTriang::GetMaxVerts() const { return history.p ? history->GetMaxVerts() : nVerts; }
void DuTriang::GetPosRange(int& min, int& cur, int& max) const {
  if (history.p) return history->GetPosRange(min, cur, max);
  min = cur = max = 0;
}
int DuTriang::SetPos(int pos) {
  if (!history.p) return 0;
  history->SetPos(pos);
  // The position is read back from the history, not echoed from the argument; without a history it
  // is 0.
  return history->GetPos();
}
int DuTriang::SetNumFaces(int n) { return history.p ? history->SetNumFaces(n) : nFaces; }
int DuTriang::SetNumVerts(int n) { return history.p ? history->SetNumVerts(n) : nVerts; }
void DuTriang::Compact() {
  if (history.p) history->Compact();
}

}  // namespace orv
