// The merge map: welding and stitching of border vertices in the ring form.
//
// Border edges are the edges whose link is not mutual. A stitch search records each border edge
// at its two ends (the next border vertex after its start, the corner opposite it at its end),
// files the border vertices in a sparse grid, queues every close pair in a heap by distance and
// pairs greedily, closest first; from each new pair a zip walks the two borders in opposite
// directions, pairing vertices that meet and splitting an edge where a vertex of the other side
// lies on it. Every step is local: the search costs about the number of border vertices times
// their neighbours within the tolerance.
#include <orv/meshproc/mergemap.h>

#include <orv/core/bits.h>
#include <orv/core/errorx.h>
#include <orv/core/hashmap.h>
#include <orv/core/heap.h>
#include <orv/core/memory.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/pointorder.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/linkforms.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/repair.h>
#include <orv/mesh/validate.h>
#include <orv/meshproc/holes.h>
#include <orv/meshproc/hashgrid.h>
#include <orv/meshproc/shrink.h>
#include <orv/meshproc/weld.h>

#include "filter_at.h"
#include "../mesh/scoped_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace orv {

DuMergeMap::~DuMergeMap() = default;

namespace {

using detail::ClearedFaceFlag;

// A candidate pair of the stitch search.
struct PairRec {
  float key;
  int heapIndex;
  DuVert* first;
  DuVert* second;
};

// The pairs queued by one search at most: 2^19 + 1, or 16 per border vertex when that is more.
// A tolerance that puts most of the border into one neighbourhood would otherwise queue a number
// of pairs quadratic in the border.
constexpr int kMinPairCap = 524289;
constexpr int kPairsPerCandidate = 16;

bool IsFinite(FVector const& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double DistSq(FVector const& a, FVector const& b) {
  double const dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

bool HasNullLink(DuTriang const* t) {
  for (DuFace const* f = t->faceList; f; f = f->next)
    if (!f->neigh[0] || !f->neigh[1] || !f->neigh[2]) return true;
  return false;
}

// The spot handle whose successor is h (walks h's ring).
DuEFace RingPredecessor(DuEFace h) {
  DuEFace s = h;
  detail::WalkGuard guard;
  for (;;) {
    DuEFace const n = s.SpotSucc();
    if (!n) detail::ThrowBadSpot();
    if (n == h) return s;
    guard.Step(n);
    s = n;
  }
}

// The slot holding the ring link of the spot handle s.
DuEFace& RingLinkOf(DuEFace s) { return s.Face()->neigh[prev3(s.Tag())]; }

class DuMergeMapImpl final : public DuMergeMap {
 public:
  explicit DuMergeMapImpl(DuTrans* m)
      : cellBits(0),
        cellsPerAxis(0),
        cellScale(0),
        pairHeap(8),
        cellSize(0),
        cellSizeSq(0),
        tinySq(0),
        mesh(m),
        mergedFlag(m, 1),
        visitFlag(m, 1),
        pending(false),
        stitch(false) {}
  ~DuMergeMapImpl() override;

  int FindMerges(float tolerance, bool relative, bool stitchMode) override;
  void MoveMerged() override;
  PtrTAry<DuVert>& GetVertMap() override { return vertMap; }
  int CancelMerges() override;
  bool IsMergedVert(DuVert* v) override {
    return v && (v->flags & static_cast<uint32_t>(mergedFlag.mask)) != 0;
  }

 private:
  // ---- State, in the order of the search.
  PtrTAry<DuVert> nextInCell;            // by vertex index: next candidate of the same cell
  HashMap<uint32_t, DuVert*> cellTable;  // cell key -> first candidate of the cell
  int cellBits;                          // bits per axis in a cell key
  int cellsPerAxis;                      // 2 to 1023
  float cellScale;                       // box coordinates to cell coordinates
  PtrHeap<PairRec> pairHeap;             // candidate pairs, smallest key first
  std::unique_ptr<PtrHeapPool<PairRec>> pairPool;  // their records, one pool per search
  PtrTAry<DuVert> nextBorder;  // by vertex index: the next vertex along the border
  TAry<DuEFace> borderCorner;  // by vertex index: corner opposite the edge ending there
  float cellSize;              // the tolerance: weld distance, pairing distance
  float cellSizeSq;
  float tinySq;       // min(cellSize, 0.001) squared
  TVBBox<float> box;  // the mesh's box at the start of a stitch search
  DuTrans* mesh;
  PtrTAry<DuVert> vertMap;     // by vertex index: the merge target (null: none)
  TempVertFlag mergedFlag;     // vertices inserted by edge splits
  TempVertFlag visitFlag;      // vertices visited by the current zip
  bool pending;                // a result waits for MoveMerged or cancellation
  PtrTAry<DuVert> candidates;  // the border vertices of the stitch search
  bool stitch;                 // mode of the last search
  // ---- Bookkeeping of the implementation.
  PtrTAry<DuVert> visited;  // the vertices given visitFlag, to clear them again
  int vertSpanBefore = 0;   // property spans before the edge splits, restored by cancelling
  int faceSpanBefore = 0;
  int tcsBefore = 0;     // per-corner texture coordinates before the splits
  TAry<int> components;  // by face index: the connected piece of the face

  uint32_t Merged() const { return static_cast<uint32_t>(mergedFlag.mask); }
  uint32_t Visit() const { return static_cast<uint32_t>(visitFlag.mask); }
  bool Compact() const;
  bool Paired(DuVert const* v) const { return vertMap.data[v->index] != nullptr; }
  DuVert* Prev(DuVert const* v) const {
    DuEFace const c = borderCorner.data[v->index];
    return c ? c.Face()->vert[next3(c.Tag())] : nullptr;
  }
  DuVert* Next(DuVert const* v) const { return nextBorder.data[v->index]; }
  FVector const& Pos(DuVert const* v) const { return mesh->coords.data[v->index]; }
  void SetVertCorner(DuEFace c) {
    DuFace* const f = c.Face();
    nextBorder.data[f->vert[next3(c.Tag())]->index] = f->vert[prev3(c.Tag())];
    borderCorner.data[f->vert[prev3(c.Tag())]->index] = c;
  }
  void MarkVisited(DuVert* v) {
    if (v->flags & Visit()) return;
    v->flags |= Visit();
    visited.Add(v);
  }
  void ClearVisited() {
    for (DuVert* v : visited) v->flags &= ~Visit();
    visited.Flush();
  }

  int WeldSearch(float tolerance, bool relative);
  int StitchSearch(float tolerance, bool relative);
  void FillCellTable();
  void LabelFaceComponents();
  void QueuePairs();
  bool TryPairVerts(DuVert* v, DuVert* w);
  int ZipAlong(DuVert* A, DuVert* B);
  bool ProjectToEdge(FVector const& p, DuVert const* from, DuVert const* to, FVector& q) const;
  DuVert* SplitEdgeAt(DuEFace corner, FVector const& q);
  int PairCloseVerts();
};

DuMergeMapImpl::~DuMergeMapImpl() {
  // A destructor never throws: a corrupt mesh leaves its splits in place.
  try {
    if (pending && stitch) CancelMerges();
  } catch (ErrorX const&) {
  }
}

bool DuMergeMapImpl::Compact() const {
  int const nc = mesh->coords.count;
  for (DuVert const* v = mesh->vertList; v; v = v->next)
    if (v->index < 0 || v->index >= nc) return false;
  for (DuFace const* f = mesh->faceList; f; f = f->next)
    if (f->index < 0) return false;
  return true;
}

int DuMergeMapImpl::FindMerges(float tolerance, bool relative, bool stitchMode) {
  if (pending) CancelMerges();
  pending = false;
  if (!mesh->umfMode || HasNullLink(mesh)) return 0;  // not the ring form
  if (mesh->coords.count == 0 || !Compact()) return 0;
  stitch = stitchMode;
  float const tol = tolerance > 0 ? tolerance : 0.0f;
  return stitch ? StitchSearch(tol, relative) : WeldSearch(tol, relative);
}

// ---- Weld search.

int DuMergeMapImpl::WeldSearch(float tolerance, bool relative) {
  mesh->UpdateBBox(false);
  FVector const lo = mesh->bboxMin;
  FVector const hi = mesh->bboxMax;
  float side = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
  if (!(side >= 0) || !std::isfinite(side)) side = 0;
  cellSize = relative ? tolerance * side : tolerance;
  cellSizeSq = cellSize * cellSize;
  // Border vertices end the edges whose link is not mutual.
  mesh->ClearVertFlags(static_cast<int>(kDuEdgeFlag), true);
  for (DuFace* f = mesh->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (!DuEFace(f, k).IsMutual()) f->vert[prev3(k)]->flags |= kDuEdgeFlag;
  // The filter's cells come from the box scaled to the unit cube (so that it spreads the
  // vertices over its grid whatever the mesh's size); its distances are the coordinates' own.
  VecFilter filter;
  filter.Init(side > 0 ? cellSize / side : 0.0f);
  filter.tolSq = cellSizeSq;
  float const inv = side > 0 ? 1.0f / side : 0.0f;
  vertMap.Flush();
  vertMap.SetSize(mesh->coords.count);
  for (DuVert* v = mesh->vertList; v; v = v->next) vertMap.data[v->index] = v;
  PtrTAry<DuVert> reps;
  int count = 0;
  for (DuVert* v = mesh->vertList; v; v = v->next) {
    if (!(v->flags & kDuEdgeFlag)) continue;
    FVector const& p = Pos(v);
    if (!IsFinite(p)) continue;
    FVector const unit((p.x - lo.x) * inv, (p.y - lo.y) * inv, (p.z - lo.z) * inv);
    int const at = meshproc_detail::FilterAddAt(filter, p, unit);
    if (at == reps.count) {
      reps.Add(v);
      vertMap.data[v->index] = nullptr;
    } else {
      vertMap.data[v->index] = reps.data[at];
      ++count;
    }
  }
  pending = true;
  return count;
}

// ---- Stitch search.

int DuMergeMapImpl::StitchSearch(float tolerance, bool relative) {
  // Every border vertex on one border loop: vertices where fans meet get a record per fan.
  TAry<int> split;
  BreakBowTies(mesh, mesh->coords.count, split);
  if (split.count != 0) {
    mesh->DupVertProps(split, nullptr);
    mesh->TopologyChanged(nullptr);
  }
  mesh->UpdateBBox(false);
  box = TVBBox<float>(mesh->bboxMin, mesh->bboxMax);
  FVector const ext = box.max - box.min;
  if (!(std::min(ext.x, std::min(ext.y, ext.z)) >= 0)) return 0;  // empty
  float const side = std::max(ext.x, std::max(ext.y, ext.z));
  cellSize = relative ? tolerance * side : tolerance;
  // The grid: cells at least as wide as the tolerance, 2 to 1023 per axis; the pairing distance
  // stays the tolerance.
  float const steps = cellSize > 0 ? side / cellSize : 1023.0f;
  cellsPerAxis = steps >= 1023.0f ? 1023 : std::max(static_cast<int>(steps), 2);
  cellBits = n_sig_bits(cellsPerAxis);
  cellScale = side > 0 ? static_cast<float>(cellsPerAxis) / side : 0.0f;
  cellSizeSq = cellSize * cellSize;
  float const tiny = std::min(cellSize, 0.001f);
  tinySq = tiny * tiny;

  int const nc = mesh->coords.count;
  vertSpanBefore = nc;
  faceSpanBefore = FacePropSpan(*mesh);
  tcsBefore = mesh->tcs.count;
  vertMap.Flush();
  vertMap.SetSize(nc);
  nextBorder.Flush();
  nextBorder.SetSize(nc);
  borderCorner.Flush();
  borderCorner.SetSize(nc);
  mesh->ClearVertFlags(static_cast<int>(kDuEdgeFlag), true);
  candidates.Flush();
  for (DuFace* f = mesh->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k) {
      DuEFace const c(f, k);
      if (c.IsMutual()) continue;
      SetVertCorner(c);
      DuVert* const end = f->vert[prev3(k)];
      candidates.Add(end);
      end->flags |= kDuEdgeFlag;
    }
  int count = 0;
  if (candidates.count != 0) {
    FillCellTable();
    LabelFaceComponents();
    QueuePairs();
    while (PairRec* p = pairHeap.Remove()) {
      if (!TryPairVerts(p->first, p->second)) continue;
      count += 1 + ZipAlong(p->first, p->second) + ZipAlong(p->second, p->first);
      ClearVisited();
    }
    count += PairCloseVerts();
  }
  pairPool.reset();
  cellTable.Flush();
  mesh->TopologyChanged(nullptr);
  pending = count > 0;
  return count;
}

void DuMergeMapImpl::FillCellTable() {
  cellTable.Flush();
  nextInCell.Flush();
  nextInCell.SetSize(mesh->coords.count);
  int const top = cellsPerAxis - 1;
  auto axis = [&](float c, float lo) {
    float const v = (c - lo) * cellScale;
    if (!(v > 0)) return 0;
    return v >= static_cast<float>(top) ? top : static_cast<int>(v);
  };
  for (DuVert* v : candidates) {
    FVector const& p = Pos(v);
    uint32_t const key = (((static_cast<uint32_t>(axis(p.x, box.min.x)) << cellBits) |
                           static_cast<uint32_t>(axis(p.y, box.min.y)))
                          << cellBits) |
                         static_cast<uint32_t>(axis(p.z, box.min.z));
    PushToCell(cellTable, key, nextInCell, v->index, v);
  }
}

void DuMergeMapImpl::LabelFaceComponents() {
  components.Flush();
  components.SetSize(mesh->GetFIndSpan());
  components.Fill(-1);
  ClearedFaceFlag seen(mesh, 1);
  PtrTAry<DuFace> queue;
  int label = 0;
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    if (f->flags & seen.Bits()) continue;
    queue.Flush();
    queue.Add(f);
    f->flags |= seen.Bits();
    for (int at = 0; at < queue.count; ++at) {
      DuFace* const g = queue.data[at];
      components.data[g->index] = label;
      for (int k = 0; k < 3; ++k) {
        DuEFace const l = g->neigh[k];
        if (!DuEFace(g, k).IsMutual() || (l.Face()->flags & seen.Bits())) continue;
        l.Face()->flags |= seen.Bits();
        queue.Add(l.Face());
      }
    }
    ++label;
  }
}

void DuMergeMapImpl::QueuePairs() {
  pairHeap.Flush();
  pairPool = std::make_unique<PtrHeapPool<PairRec>>(512);
  int64_t const cap =
      std::max<int64_t>(kMinPairCap, int64_t{kPairsPerCandidate} * candidates.count);
  TAry<int> order;
  Interleave(candidates.count, order);
  int const top = cellsPerAxis - 1;
  auto cellOf = [&](float c, float lo) {
    float const v = (c - lo) * cellScale;
    if (!(v > 0)) return 0;
    return v >= static_cast<float>(top) ? top : static_cast<int>(v);
  };
  int64_t queued = 0;
  for (int k = 0; k < order.count; ++k) {
    DuVert* const V = candidates.data[order.data[k]];
    FVector const& p = Pos(V);
    int const c[3] = {cellOf(p.x, box.min.x), cellOf(p.y, box.min.y), cellOf(p.z, box.min.z)};
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(c[a] - 1, 0);
      hi[a] = std::min(lo[a] + 2, top);
    }
    int const compV = components.data[borderCorner.data[V->index].Face()->index];
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int y = lo[1]; y <= hi[1]; ++y)
        for (int z = lo[2]; z <= hi[2]; ++z) {
          uint32_t const key =
              (((static_cast<uint32_t>(x) << cellBits) | static_cast<uint32_t>(y)) << cellBits) |
              static_cast<uint32_t>(z);
          auto const* cell = cellTable.Find(key);
          if (!cell) continue;
          for (DuVert* W = cell->value; W; W = nextInCell.data[W->index]) {
            // Each unordered pair once: W before V by vertex index.
            if (W->index >= V->index) continue;
            double const d = DistSq(p, Pos(W));
            if (!(d <= cellSizeSq)) continue;
            int const compW = components.data[borderCorner.data[W->index].Face()->index];
            if (queued == cap) {
              if (LogEnabledQ()) {
                cstring& entry = lock_log();
                entry << "DuMergeMap: the stitch search stopped at " << static_cast<int>(cap)
                      << " candidate pairs"
                      << "\r\n";
                unlock_log(entry);
              }
              return;
            }
            PairRec* const rec = pairPool->New();
            rec->first = V;
            rec->second = W;
            pairHeap.AddOrUpdate(rec, static_cast<float>(compV == compW ? d * 50 : d));
            ++queued;
          }
        }
  }
}

bool DuMergeMapImpl::TryPairVerts(DuVert* v, DuVert* w) {
  if (Paired(v) || Paired(w)) return false;
  vertMap.data[v->index] = w;
  vertMap.data[w->index] = w;
  return true;
}

bool DuMergeMapImpl::ProjectToEdge(FVector const& p, DuVert const* from, DuVert const* to,
                                   FVector& q) const {
  FVector const& s = Pos(from);
  FVector const& e = Pos(to);
  double const ex = double(e.x) - s.x, ey = double(e.y) - s.y, ez = double(e.z) - s.z;
  double const t = (double(p.x) - s.x) * ex + (double(p.y) - s.y) * ey + (double(p.z) - s.z) * ez;
  double const len = ex * ex + ey * ey + ez * ez;
  if (!(t >= 0) || !(len >= 1e-16) || !(t <= len)) return false;
  double const u = std::min(std::max(t / len, 0.0), 1.0);
  double const qx = s.x + u * ex, qy = s.y + u * ey, qz = s.z + u * ez;
  double const dx = p.x - qx, dy = p.y - qy, dz = p.z - qz;
  if (!(dx * dx + dy * dy + dz * dz <= cellSizeSq)) return false;
  q = FVector(static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz));
  return true;
}

DuVert* DuMergeMapImpl::SplitEdgeAt(DuEFace corner, FVector const& q) {
  DuEFace const made = SplitEdgeFace(mesh, corner, q, static_cast<int>(Merged()));
  DuVert* const N = corner.Face()->vert[next3(corner.Tag())];
  vertMap.Add(nullptr);
  nextBorder.Add(nullptr);
  borderCorner.Add(DuEFace());
  ORV_ASSERT(N->index == vertMap.count - 1);
  SetVertCorner(corner);
  SetVertCorner(made);
  DuEFace const before = made.Prev();
  if (!before.IsMutual()) SetVertCorner(before);
  return N;
}

int DuMergeMapImpl::ZipAlong(DuVert* A, DuVert* B) {
  int pairs = 0;
  DuVert* a = Prev(A);
  DuVert* b = Next(B);
  for (;;) {
    MarkVisited(A);
    MarkVisited(B);
    if (!a || !b || a == B || b == A) break;
    DuVert* first = nullptr;
    DuVert* second = nullptr;
    FVector q;
    // A split must not fall onto the edge's far end (a zero-length edge): two vertices that
    // close are paired with each other instead when they are within the tolerance.
    bool const free = !Paired(a) && !Paired(b) && a != b;
    double const ab = DistSq(Pos(a), Pos(b));
    if (free && ab < tinySq) {
      vertMap.data[a->index] = b;
      vertMap.data[b->index] = b;
      first = a;
      second = b;
    } else if (!Paired(a) && ProjectToEdge(Pos(a), B, b, q) && DistSq(q, Pos(b)) >= tinySq) {
      // a lies on the edge B -> b: split it there.
      DuVert* const N = SplitEdgeAt(borderCorner.data[b->index], q);
      vertMap.data[N->index] = a;
      vertMap.data[a->index] = a;
      first = a;
      second = N;
    } else if (Paired(b)) {
      break;
    } else if (ProjectToEdge(Pos(b), a, A, q) && DistSq(q, Pos(a)) >= tinySq) {
      // b lies on the edge a -> A.
      DuVert* const N = SplitEdgeAt(borderCorner.data[A->index], q);
      vertMap.data[N->index] = b;
      vertMap.data[b->index] = b;
      first = N;
      second = b;
    } else if (free && ab <= cellSizeSq) {
      vertMap.data[a->index] = b;
      vertMap.data[b->index] = b;
      first = a;
      second = b;
    } else {
      break;
    }
    ++pairs;
    A = first;
    a = Prev(A);
    if (!a || (a->flags & Visit())) break;
    B = second;
    b = Next(B);
    if (!b || (b->flags & Visit())) break;
  }
  return pairs;
}

int DuMergeMapImpl::PairCloseVerts() {
  int count = 0;
  // The list grows with the splits; the candidates of the search are the ones to start from.
  int const n = candidates.count;
  for (int k = 0; k < n; ++k) {
    DuVert* const V = candidates.data[k];
    count += ZipAlong(V, V);
    ClearVisited();
  }
  CheckTriang(mesh, CheckTriangFlags(CheckReserved) | CheckHistory, mesh->coords.count);
  return count;
}

// ---- Applying and cancelling.

void DuMergeMapImpl::MoveMerged() {
  if (!pending) return;
  int const span = vertMap.count;
  for (DuFace* f = mesh->faceList; f; f = f->next)
    for (DuVert*& v : f->vert) {
      if (v->index < 0 || v->index >= span) continue;
      DuVert* const target = vertMap.data[v->index];
      if (target && target != v) v = target;
    }
  if (stitch) {
    for (DuVert* v = mesh->vertList; v; v = v->next) {
      if (v->index < 0 || v->index >= span) continue;
      DuVert* const target = vertMap.data[v->index];
      if (!target || target == v) continue;
      FVector& t = mesh->coords.data[target->index];
      t = (Pos(v) + t) * 0.5f;
    }
    mesh->ClearVertFlags(mergedFlag.mask, false);
  }
  mesh->GeometryChanged();
  FixUMFTriang(mesh, -1);
  DuShrink shrink(mesh);
  mesh->TopologyChanged(nullptr);
  pending = false;
}

int DuMergeMapImpl::CancelMerges() {
  if (!pending || !stitch) return 0;
  pending = false;
  ClearedFaceFlag gone(mesh, 1);
  int handled = 0;
  for (DuVert* N = mesh->vertList; N; N = N->next) {
    if (!(N->flags & Merged())) continue;
    // c1: the corner of the face that the split made; c2: the corner of the face that kept the
    // other part of the edge.
    DuEFace const c1 = borderCorner.data[N->index];
    DuVert* const W = nextBorder.data[N->index];
    DuEFace const c2 = borderCorner.data[W->index];
    DuFace* const G = c1.Face();
    DuFace* const F = c2.Face();
    G->flags |= gone.Bits();
    if (mesh->tcIdx.count != 0 && G->index < mesh->tcIdx.count && F->index < mesh->tcIdx.count)
      mesh->tcIdx.data[F->index][next3(c2.Tag())] = mesh->tcIdx.data[G->index][next3(c1.Tag())];
    // G leaves the ring of the old start vertex (where it took F's place) and that of the
    // opposite vertex (where it came before F).
    DuEFace const predQ = RingPredecessor(c1.Prev());
    DuEFace const predB = RingPredecessor(c1);
    RingLinkOf(predQ) = c2.Prev();
    RingLinkOf(predB) = c2;
    F->neigh[prev3(c2.Tag())] = G->neigh[prev3(c1.Tag())];
    F->vert[next3(c2.Tag())] = G->vert[next3(c1.Tag())];
    SetVertCorner(c2);
    if (!c2.Prev().IsMutual()) SetVertCorner(c2.Prev());
    ++handled;
  }
  if (handled != 0) {
    mesh->ExpungeFaces(gone.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
    mesh->ExpungeVerts(mergedFlag.mask, DuTriang::kExpungeDelete, nullptr, nullptr);
    mesh->TopologyChanged(nullptr);
    mesh->SetNumFaceProps(faceSpanBefore, false, nullptr);
    mesh->SetNumVertProps(vertSpanBefore, false, nullptr);
    // Splits of textured faces appended per-corner texture coordinates.
    if (mesh->tcIdx.count != 0 && mesh->tcs.count > tcsBefore) mesh->tcs.SetSize(tcsBefore);
    vertMap.SetSize(std::min(vertMap.count, vertSpanBefore));
    nextBorder.SetSize(std::min(nextBorder.count, vertSpanBefore));
    borderCorner.SetSize(std::min(borderCorner.count, vertSpanBefore));
  }
  return handled;
}

}  // namespace

DuMergeMap* CreateMergeMap(DuTrans* mesh) {
  DuMergeMapImpl* map = nullptr;
  try {
    map = new DuMergeMapImpl(mesh);
  } catch (MemErrorX const&) {
    return nullptr;
  } catch (std::bad_alloc const&) {
    return nullptr;
  }
  mesh->DeleteStrips();
  bool const ring = mesh->umfMode && !HasNullLink(mesh);
  UnstuffHoles(mesh);
  // A closed stuffed mesh loses its stuffing through null links: back into the ring form.
  if (ring && HasNullLink(mesh)) ConvertNonManifoldToUMF(mesh);
  return map;
}

}  // namespace orv
