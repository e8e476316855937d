// The mesh object: construction, copying, swapping, the kind flags, topology conversions, the
// transform, notifications, appending, the renderer queries and the aggregate table.
#include <orv/mesh/dutrans.h>

#include <orv/core/errorx.h>
#include <orv/geometry/viewmat.h>
#include <orv/mesh/history.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/repair.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace orv {

namespace {

// The cast turns a negative i into a huge unsigned value, so one comparison rejects both ends:
// InRange(-1, 5) compares 4294967295 with 5 and fails. n must not be negative, or the same cast
// would make it a huge limit.
bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

FVector const kGrey(0.8f, 0.8f, 0.8f);

// The identifier of the mesh-object interface ("orv-DuTrans-mesh" as bytes).
constexpr _GUID kDuTransIID = {
    0x2d76726fu, 0x7544u, 0x7254u, {0x61, 0x6e, 0x73, 0x2d, 0x6d, 0x65, 0x73, 0x68}};

// Shared by the whole process. RegisterAgg adds one and hands out the result, so the first id is 1
// and slot 0 of an aggregate table matches no registered id. Unique numbers are all it needs, not
// an ordering of other memory, hence the relaxed increment.
std::atomic<int> g_aggCounter{0};

// Points the history of t at t again (a DuHistory remembers the mesh it replays).
void RewireHistory(DuTriang* t) noexcept {
  VirtHistory* const h = t->history.p;
  if (h && h->GetTypeTag() == DuHistory::kTypeTag) static_cast<DuHistory*>(h)->mesh = t;
}

// Gives every corner of one vertex index the last record of that index in the vertex list (the
// oldest, which keeps its flags: new records head the list) and deletes the other records of the
// index.
void MergeVertsByIndex(DuTriang* t) {
  PtrTAry<DuVert> kept;
  kept.SetSize(t->GetVIndSpan());  // all null
  // Later records overwrite earlier ones, so the last in the list wins: with a new record of index
  // 5 ahead of an old one, kept.data[5] ends as the old one. Negative indices stay out of the
  // table.
  for (DuVert* v = t->vertList; v; v = v->next)
    if (v->index >= 0) kept.data[v->index] = v;
  // The corners must move before the deletion below, since ExpungeVerts does not touch the faces
  // and would leave them pointing at freed records.
  for (DuFace* f = t->faceList; f; f = f->next)
    for (DuVert*& v : f->vert)
      if (v->index >= 0) v = kept.data[v->index];
  TempVertFlag extra(t, 1);
  bool any = false;
  for (DuVert* v = t->vertList; v; v = v->next)
    if (v->index >= 0 && kept.data[v->index] != v) {
      v->flags |= static_cast<uint32_t>(extra.mask);
      any = true;
    }
  if (any) t->ExpungeVerts(extra.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
}

template <class T>
void SwapValues(T& a, T& b) noexcept {
  T const t = a;
  a = b;
  b = t;
}

}  // namespace

// ---- DuTransAgg: every operation but AddRef and Release does nothing by default.

DuTransAgg::~DuTransAgg() = default;
void DuTransAgg::RemapVertProps(aryptr<DuVert*> const&, aryptr<int> const&, ObjActionRecorder*) {}
void DuTransAgg::RemapFaceProps(aryptr<DuFace*> const&, aryptr<int> const&, ObjActionRecorder*) {}
void DuTransAgg::SetNumVertProps(int, bool, ObjActionRecorder*) {}
void DuTransAgg::SetNumFaceProps(int, bool, ObjActionRecorder*) {}
void DuTransAgg::DupVertProps(aryptr<PropDupInfo> const&, ObjActionRecorder*) {}
void DuTransAgg::DupVertProps(aryptr<int> const&, ObjActionRecorder*) {}
void DuTransAgg::DupFaceProps(aryptr<int> const&, ObjActionRecorder*) {}
void DuTransAgg::Append(DuTriangCopyInfo&, DuTrans const*, DuTrans*) {}
void DuTransAgg::Copy(DuTrans const*, DuTrans*) {}
void DuTransAgg::AppendWithoutSource(DuTriangCopyInfo&, DuTrans const*, DuTrans*) {}
void DuTransAgg::AddMemUsage(double&, double&, double&) const {}
void DuTransAgg::ApplyXForm(DuTrans*, CTransform const&) {}
void DuTransAgg::OnResolutionChanged(DuTrans*) {}
void DuTransAgg::TopologyChanged(DuTrans*, ObjActionRecorder*) {}
void DuTransAgg::GeometryChanged(DuTrans*) {}
void DuTransAgg::Report(cstring*) {}
// Drops the position and forwards, so an aggregate that overrides just the plain DupVertProps
// still hears of these calls. One that cares where the copies go overrides this form.
void DuTransAgg::DupVertPropsAt(int, aryptr<int> const& sources, ObjActionRecorder* rec) {
  DupVertProps(sources, rec);
}
void DuTransAgg::DupVertPropsAt(int, aryptr<PropDupInfo> const& infos, ObjActionRecorder* rec) {
  DupVertProps(infos, rec);
}
void DuTransAgg::DupFacePropsAt(int, aryptr<int> const& sources, ObjActionRecorder* rec) {
  DupFaceProps(sources, rec);
}

void ObjXForm::SetXForm(CTransform const& t) { xform = t; }

// ---- Construction and copying.

DuTrans::DuTrans() : kindFlags(0) {
  umfMode = true;
  FixPointers();
}

DuTrans::DuTrans(DuTrans const& src)
    : DuTriang(src),
      ObjCoords(src),
      ObjParts(src),
      ObjNorms(src),
      ObjXForm(src),
      ObjStrips(),
      properties(src.properties),
      kindFlags(src.kindFlags),
      vertColors(src.vertColors),
      faceColors(src.faceColors),
      lineSegs(src.lineSegs) {
  // The strips are not copied: ObjStrips starts afresh above. The inner pointers have to name this
  // object before the aggregates are asked to copy, because they are handed this mesh.
  FixPointers();
  aggs.SetSize(src.aggs.count);
  CopyAggsFrom(src);
}

DuTrans& DuTrans::operator=(DuTrans const& src) {
  // Without this test, ReleaseAggs below would release the aggregates of src as well, leaving
  // nothing to copy.
  if (this == &src) return *this;
  ObjStrips::operator=(src);  // before the records go: the stripifier clears its bits on them
  DuTriang::Set(src);
  ObjCoords::operator=(src);
  ObjParts::operator=(src);
  ObjNorms::operator=(src);
  ObjXForm::operator=(src);
  properties = src.properties;
  kindFlags = src.kindFlags;
  vertColors = src.vertColors;
  faceColors = src.faceColors;
  lineSegs = src.lineSegs;
  ReleaseAggs();
  aggs.SetSize(src.aggs.count);
  CopyAggsFrom(src);
  return *this;
}

DuTrans::~DuTrans() { ReleaseAggs(); }

void DuTrans::CopyAggsFrom(DuTrans const& src) {
  for (int i = 0; i < src.aggs.count; ++i)
    if (DuTransAgg* a = src.aggs.data[i]) a->Copy(&src, this);
}

void DuTrans::ReleaseAggs() noexcept {
  for (int i = 0; i < aggs.count; ++i) {
    DuTransAgg* const a = aggs.data[i];
    // Cleared before the Release, so code run by the aggregate's destruction does not find a dying
    // object in the table.
    aggs.data[i] = nullptr;
    if (a) a->Release();
  }
  aggs.Flush();
}

void* DuTrans::CastTo(_GUID const& iid) {
  // The address test is a shortcut for callers passing the result of GetIID; a copy of the
  // identifier matches by its bytes. The result is made from a DuTrans pointer, so it must be cast
  // back to DuTrans, not to one of the bases, whose address may differ.
  if (&iid == &kDuTransIID || std::memcmp(&iid, &kDuTransIID, sizeof(_GUID)) == 0)
    return static_cast<void*>(this);
  return nullptr;
}

_GUID const& DuTrans::GetIID() { return kDuTransIID; }

DuStripifier* DuTrans::CreateStripifier() { return new DuStripifier(this); }

// The bases and the stripifier hold plain pointers to the mesh they belong to. Copying or swapping
// can leave these naming the wrong mesh, so both constructors and Swap call this.
void DuTrans::FixPointers() noexcept {
  stripMesh = this;
  ObjNorms::mesh = this;
  coordLayer = this;
  owner = this;
  if (stripifier) {
    stripifier->mesh = this;
    if (stripifier->meshObject) stripifier->meshObject = this;
  }
}

void DuTrans::Swap(DuTrans& o) noexcept {
  if (this == &o) return;
  // The records and their container.
  SwapValues(faceFlags, o.faceFlags);
  SwapValues(vertFlags, o.vertFlags);
  SwapValues(umfMode, o.umfMode);
  SwapValues(reserved, o.reserved);
  facePool.Swap(o.facePool);
  vertPool.Swap(o.vertPool);
  // The pointer and its ownership flag are exchanged as raw fields, so that neither mesh drops a
  // history on the way.
  SwapValues(history.p, o.history.p);
  SwapValues(history.owns, o.history.owns);
  SwapValues(gopher, o.gopher);
  SwapValues(nVerts, o.nVerts);
  SwapValues(vertList, o.vertList);
  SwapValues(nFaces, o.nFaces);
  SwapValues(faceList, o.faceList);
  SwapValues(flipTest, o.flipTest);
  // The layers.
  SwapValues(bboxMin, o.bboxMin);
  SwapValues(bboxMax, o.bboxMax);
  SwapValues(bboxValid, o.bboxValid);
  coords.Swap(o.coords);
  tcs.Swap(o.tcs);
  partIds.Swap(o.partIds);
  tcIdx.Swap(o.tcIdx);
  parts.Swap(o.parts);
  ObjNorms::Swap(o);
  SwapValues(xform, o.xform);
  SwapValues(stripifier, o.stripifier);
  SwapValues(unused, o.unused);
  SwapValues(stripsValid, o.stripsValid);
  // Own fields.
  aggs.Swap(o.aggs);
  properties.Swap(o.properties);
  SwapValues(kindFlags, o.kindFlags);
  vertColors.Swap(o.vertColors);
  faceColors.Swap(o.faceColors);
  lineSegs.Swap(o.lineSegs);
  // Inner pointers: the strip bits and the history's records went with the records.
  FixPointers();
  o.FixPointers();
  RewireHistory(this);
  RewireHistory(&o);
}

void DuTrans::Flush() {
  DuTriang::Flush();
  ObjParts::Flush();
  coords.Flush();
  bboxValid = false;
  normsValid = false;
  faceNormsValid = false;
  // The strip fields lived in the records just freed.
  InvalidateStrips();
}

void DuTrans::Compact() {
  properties.Compact();
  DuTriang::Compact();
  normals.Compact();
  smoothIds.Compact();
  normIdx.Compact();
  ObjParts::Compact();
  coords.Compact();
  vertColors.Compact();
  lineSegs.Compact();
  faceColors.Compact();
}

void DuTrans::AddMemUsage(double& used, double& allocated, double& blocks) const {
  properties.AddMemUsage(used, allocated, blocks);
  DuTriang::AddMemUsage(used, allocated, blocks);
  coords.AddMemUsage(used, allocated, blocks);
  ObjParts::AddMemUsage(used, allocated, blocks);
  normals.AddMemUsage(used, allocated, blocks);
  if (stripifier) {
    used += sizeof(DuStripifier);
    allocated += sizeof(DuStripifier);
    blocks += 1;
  }
  vertColors.AddMemUsage(used, allocated, blocks);
  faceColors.AddMemUsage(used, allocated, blocks);
  lineSegs.AddMemUsage(used, allocated, blocks);
  for (DuTransAgg* a : aggs)
    if (a) a->AddMemUsage(used, allocated, blocks);
}

// ---- Name.

cstring DuTrans::GetName() const {
  cstring const* v = properties.Find("name");
  return v ? *v : cstring();
}

void DuTrans::SetName(cstring const& name) { properties.Add("name", name); }

// ---- Topology.

void DuTrans::AddFaces(aryptr<IVector> triangles) {
  // The history describes the mesh without the new faces, so it goes first; that also cuts the
  // property arrays to the indices still in use. With no history the call does nothing.
  DeleteHistory(nullptr);
  if (nFaces == 0) {
    if (umfMode) {
      ToUMFTriang(triangles, this, coords.count);
    } else {
      TAry<int> split;
      ToTriang(triangles, coords.count, split, this);
      // The manifold builder may split vertices; split tells where the copies come from, and the
      // new vertices get the properties of those sources.
      DupVertProps(aryptr<int>(split.data, split.count), nullptr);
    }
    TopologyChanged(nullptr);
    return;
  }
  // Faces added to faces: the builders number a face by its triple's position and make vertex
  // records of their own, so the new faces move past the existing face indices, every corner of
  // one vertex index then uses one record, and the links are paired again across old and new
  // faces (in the ring form; the manifold form leaves it afterwards, as MakeManifold does).
  bool const manifold = !umfMode;
  // Both numbers are taken before the builder runs: a mesh with faces 0 to 4 has span 5, so the
  // new triple 0 becomes face 5.
  int const faceSpan = GetFIndSpan();
  int const had = nFaces;
  ToNonManifoldTriang(triangles, this, coords.count);
  if (faceSpan > 0) {
    int n = nFaces - had;  // the new faces head the list
    for (DuFace* f = faceList; f && n > 0; f = f->next, --n) f->index += faceSpan;
  }
  MergeVertsByIndex(this);
  FixUMFTriang(this, 0);
  if (manifold) MakeManifold();
  TopologyChanged(nullptr);
}

void DuTrans::MakeManifold() {
  if (!umfMode) return;
  DeleteHistory(nullptr);
  // Example: 8 coordinates and a vertex span of 10 give firstFree 10; the properties grow to 10
  // and the first split-off vertex becomes 10. With 12 coordinates against a span of 10 it is 12,
  // and nothing needs growing.
  int const firstFree = coords.count > GetVIndSpan() ? coords.count : GetVIndSpan();
  // The split-off vertices take the indices from firstFree on, and their properties are
  // appended: the arrays must end there.
  if (coords.count != 0 && coords.count != firstFree) SetNumVertProps(firstFree, true, nullptr);
  umfMode = false;
  TAry<int> split;
  FixTriang(this, firstFree, split, false);
  DupVertProps(aryptr<int>(split.data, split.count), nullptr);
  InvalidateStrips();
  normsValid = false;
  faceNormsValid = false;
}

void DuTrans::MakeUMF() {
  if (umfMode) return;
  DeleteHistory(nullptr);
  ConvertNonManifoldToUMF(this);
  InvalidateStrips();
  normsValid = false;
  faceNormsValid = false;
}

void DuTrans::DeleteHistory(ObjActionRecorder* rec) {
  if (!history.p) return;
  if (!rec) {
    DuTriang::DeleteHistory();
  } else {
    DuTransActionClassInfo info;
    HistorySwapAction::StaticClassInfo(info);
    DuTransAction* const a = rec->CreateAction(info);
    if (!a) throw ErrorX("DuTrans: the recorder gave no record");
    a->Redo(this);
  }
  // The records that remain keep their indices, which need not be dense below the finest
  // position: the arrays are cut to the span of the indices in use, not to the record counts.
  SetNumVertProps(GetVIndSpan(), false, rec);
  SetNumFaceProps(GetFIndSpan(), false, rec);
}

// ---- Transform.

void DuTrans::ApplyXForm(CTransform const& t) {
  // The layers transform what they store. The history and the aggregates get the same transform,
  // or geometry they hold would no longer fit the mesh. Resetting the xform field is left to
  // MergeXForm.
  ObjCoords::ApplyXForm(t);
  ObjNorms::ApplyXForm(t);
  if (history.p) history.p->ApplyXForm(t);
  ObjParts::ApplyXForm(t);
  for (DuTransAgg* a : aggs)
    if (a) a->ApplyXForm(this, t);
}

void DuTrans::MergeXForm() {
  if (xform.IsUnit()) return;
  // A copy, because ApplyXForm takes a reference and would otherwise read a member of the mesh it
  // changes. Resetting xform afterwards keeps the mesh where it was: the coordinates now carry the
  // placement, and a second call returns at once.
  CTransform const t = xform;
  ApplyXForm(t);
  xform.SetUnit();
}

void DuTrans::GetAllNorms(TAry<FVector*>& out) {
  ObjNorms::GetAllNorms(out);
  if (history.p) history.p->GetAllNorms(out);
}

// ---- Notifications.

void DuTrans::NotifyAggs(void (DuTransAgg::*op)(DuTrans*)) {
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) (a->*op)(this);
}

void DuTrans::GeometryChanged() {
  // Meant for moved vertices with unchanged links: the strips depend on the links and stay, while
  // the box and both kinds of normals go stale.
  bboxValid = false;
  normsValid = false;
  faceNormsValid = false;
  NotifyAggs(&DuTransAgg::GeometryChanged);
}

void DuTrans::TopologyChanged(ObjActionRecorder* rec) {
  // Here the links changed, so the strips go too. The box is left alone; it is GeometryChanged
  // that drops it.
  normsValid = false;
  faceNormsValid = false;
  InvalidateStrips();
  for (int i = 0; i < aggs.count; ++i)
    if (DuTransAgg* a = aggs.data[i]) a->TopologyChanged(this, rec);
}

void DuTrans::OnResolutionChanged() {
  if (history.p) {
    normsValid = false;
    if (!history.p->KeepsFaceNorms()) faceNormsValid = false;
  }
  InvalidateStrips();
  NotifyAggs(&DuTransAgg::OnResolutionChanged);
}

// ---- Appending.

void DuTrans::Append(DuTrans const* src, DuTriangCopyInfo& info) {
  if (!src) return;
  // Appending a mesh to itself would read arrays while they grow, so a full copy serves as the
  // source for the duration of the call.
  if (src == this) {
    DuTrans const copy(*this);
    Append(&copy, info);
    return;
  }
  // Kind flags: wireframe and double-sided when both have them, and the point, line or segment
  // kind when both are of the same kind (two point sets stay a point set).
  int flags = kindFlags & src->kindFlags & (kDuTransWireframe | kDuTransDblSided);
  if ((kindFlags & kDuTransKindBits) == (src->kindFlags & kDuTransKindBits))
    flags |= kindFlags & kDuTransKindBits;

  // The new vertex and face records are already in this mesh when Append runs, listed in info;
  // this method adds their properties. Entry k of newVerts takes its values from source index
  // oldVertInds[k].
  int const nv = VertPropSpan(*this);
  int const nf = FacePropSpan(*this);
  AppendCopiedProps(vertColors, src->vertColors, nv, kGrey, info.newVerts, info.oldVertInds);
  AppendCopiedProps(faceColors, src->faceColors, nf, kGrey, info.newFaces, info.oldFaceInds);
  kindFlags = flags;

  // rel takes a point from the source's own space to this mesh's: through the source's placement,
  // then back through this one's. With pure shifts of 15 for src and 10 here, a source point at 0
  // lands at 5. It goes into info so that the layers and aggregates below use the same mapping.
  CTransform rel = xform.GetInverse();
  rel.ModelTransform(src->xform);
  info.xform = rel;
  bool const mapped = !rel.IsUnit();
  ViewMat m;
  if (mapped) m.Set(rel);

  int const had = coords.count < nv ? coords.count : nv;
  if (coords.count != nv) coords.SetSize(nv);
  for (int i = had; i < nv; ++i) coords.data[i] = FVector(0.0f, 0.0f, 0.0f);
  int const copied =
      info.newVerts.count < info.oldVertInds.count ? info.newVerts.count : info.oldVertInds.count;
  for (int k = 0; k < copied; ++k) {
    int const at = info.newVerts.data[k]->index;
    int const from = info.oldVertInds.data[k];
    if (!InRange(at, nv) || !InRange(from, src->coords.count)) continue;
    FVector p = src->coords.data[from];
    if (mapped) p = m * p;
    coords.data[at] = p;
    // A valid box is widened and stays valid; an invalid one is left as it is.
    if (bboxValid) {
      FVector::SetMin(bboxMin, p);
      FVector::SetMax(bboxMax, p);
    }
  }

  ObjParts::Append(src, info);
  ObjNorms::Append(src, info);
  InvalidateStrips();

  if (aggs.count < src->aggs.count) {
    int const old = aggs.count;
    aggs.SetSize(src->aggs.count);
    for (int i = old; i < aggs.count; ++i) aggs.data[i] = nullptr;
  }
  for (int i = 0; i < aggs.count; ++i) {
    // The source's aggregate does the work when there is one, even if this mesh has its own in
    // that slot. This mesh's aggregate is asked when the source has none, so that it can provide
    // for the new records itself.
    if (DuTransAgg* s = src->GetAgg(i)) {
      s->Append(info, src, this);
    } else if (DuTransAgg* own = aggs.data[i]) {
      own->AppendWithoutSource(info, src, this);
    }
  }
}

// ---- Queries for renderers.

void DuTrans::GetColors(DuFace const* f, FVector& c0, FVector& c1, FVector& c2) const {
  // Once vertex colours exist, the face colours are not consulted: a vertex index past the array
  // gives grey.
  if (vertColors.count != 0) {
    FVector* out[3] = {&c0, &c1, &c2};
    for (int k = 0; k < 3; ++k) {
      int const v = f->vert[k]->index;
      *out[k] = InRange(v, vertColors.count) ? vertColors.data[v] : kGrey;
    }
    return;
  }
  FVector const c = InRange(f->index, faceColors.count) ? faceColors.data[f->index] : kGrey;
  c0 = c1 = c2 = c;
}

void DuTrans::GetVert(DuEFace e, VRVert& out, int mask) const {
  // The stored arrays are read as they are, without a look at normsValid or faceNormsValid, so the
  // normals must be built beforehand.
  DuFace const* const f = e.Face();
  int const k = e.Tag();
  int const v = f->vert[k]->index;
  out.index = v;
  // With VRVertIndex the caller gets the index alone, and out.pos is left unwritten.
  if (mask & VRVertIndex) {
    out.index = v;
  } else {
    out.pos = InRange(v, coords.count) ? coords.data[v] : FVector(0.0f, 0.0f, 0.0f);
  }
  if (mask & VRVertColor) {
    FVector c = kGrey;
    if (vertColors.count != 0) {
      if (InRange(v, vertColors.count)) c = vertColors.data[v];
    } else if (InRange(f->index, faceColors.count)) {
      c = faceColors.data[f->index];
    }
    out.color = FColor{c.x, c.y, c.z, 1.0f};
  }
  if (mask & VRVertTxtCoord) {
    int t = v;
    // With a corner table, a face beyond its end gives -1, which InRange rejects, so the corner
    // gets (0, 0) instead of the vertex's own coordinate.
    if (tcIdx.count != 0) t = InRange(f->index, tcIdx.count) ? tcIdx.data[f->index][k] : -1;
    out.tc = InRange(t, tcs.count) ? tcs.data[t] : FPoint(0.0f, 0.0f);
  }
  if (mask & VRVertNormal) {
    FVector const zero(0.0f, 0.0f, 0.0f);
    // The face normal is the fallback: normIdx is tried first, or without it normals by vertex
    // index, then this one, which is zero if none is stored for the face.
    FVector const face = InRange(f->index, faceNorms.count) ? faceNorms.data[f->index] : zero;
    if (normIdx.count != 0) {
      int const n = InRange(f->index, normIdx.count) ? normIdx.data[f->index][k] : -1;
      out.normal = InRange(n, normals.count) ? normals.data[n] : face;
    } else if (normals.count != 0) {
      out.normal = InRange(v, normals.count) ? normals.data[v] : face;
    } else {
      out.normal = face;
    }
  }
}

void DuTrans::GetFace(DuFace const* f, VRVert& v0, VRVert& v1, VRVert& v2, int mask) const {
  DuFace* const face = const_cast<DuFace*>(f);
  GetVert(DuEFace(face, 0), v0, mask);
  GetVert(DuEFace(face, 1), v1, mask);
  GetVert(DuEFace(face, 2), v2, mask);
}

// ---- Aggregates.

int DuTrans::RegisterAgg() { return g_aggCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

void DuTrans::SetAgg(int id, DuTransAgg* a) {
  if (id < 0) throw ErrorX("DuTrans: bad aggregate id");
  if (id >= aggs.count) {
    if (!a) return;
    int const old = aggs.count;
    aggs.SetSize(id + 1);
    for (int i = old; i < aggs.count; ++i) aggs.data[i] = nullptr;
  }
  DuTransAgg* const was = aggs.data[id];
  if (was == a) return;
  // The table holds one reference per filled slot. The new one is taken and stored before the old
  // is released, so whatever the old aggregate's destruction does sees the finished table.
  if (a) a->AddRef();
  aggs.data[id] = a;
  if (was) was->Release();
}

void DuTrans::ReportAggs(cstring& out) const {
  for (int i = 0; i < aggs.count; ++i) {
    DuTransAgg* const a = aggs.data[i];
    if (!a) continue;
    cstring texts[2];
    a->Report(texts);
    out << "Agg " << texts[0] << "\r\n" << texts[1] << "\r\n";
  }
}

}  // namespace orv
