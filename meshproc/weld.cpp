// Grid welding and the incremental point filters.
//
// Every tool files points into a sparse uniform grid (a hash map of occupied cells, each holding
// the head of a list threaded through a per-point array) and compares a point only with the
// points of its own and the neighbouring cells. The cell counts per axis are capped so that cell
// numbers fit in 64 bits; a cap only widens the cells, the distance test keeps the caller's
// tolerance.
#include <orv/meshproc/weld.h>

#include <orv/core/bits.h>
#include <orv/core/errorx.h>
#include <orv/mesh/coords.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/dutriang.h>

#include "filter_at.h"
#include "../mesh/scoped_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace orv {

namespace {

bool IsFinite(FVector const& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float LargestSide(FVector const& lo, FVector const& hi) {
  return std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
}

// The box of the finite points; false when there is none.
bool FiniteBox(aryptr<FVector> pts, FVector& lo, FVector& hi) {
  bool any = false;
  for (int i = 0; i < pts.count; ++i) {
    FVector const& p = pts.data[i];
    if (!IsFinite(p)) continue;
    if (!any) {
      lo = hi = p;
      any = true;
    } else {
      FVector::SetMin(lo, p);
      FVector::SetMax(hi, p);
    }
  }
  return any;
}

// ---- QuantVecs.

// The cell of a coordinate along one axis of the two-pass grid: ((c - origin) x n / M) in
// floats, truncated, at most n - 1 (points on the upper side fall into the top cell).
uint64_t QuantAxis(float c, float origin, int n, float side) {
  if (!(side > 0)) return 0;
  float const v = (c - origin) * static_cast<float>(n) / side;
  if (!(v > 0)) return 0;
  if (v >= static_cast<float>(n - 1)) return static_cast<uint64_t>(n - 1);
  return static_cast<uint64_t>(v);
}

uint64_t QuantKey(FVector const& p, FVector const& origin, int n, float side) {
  uint64_t const un = static_cast<uint64_t>(n);
  return (QuantAxis(p.x, origin.x, n, side) * un + QuantAxis(p.y, origin.y, n, side)) * un +
         QuantAxis(p.z, origin.z, n, side);
}

// One pass: files point i in its cell, or reports it as a duplicate of the cell's first point.
void QuantPass(aryptr<FVector> pts, FVector const& origin, int n, float side, QuantCellMap& map,
               int i, TAry<int>& dups, TAry<int>* reps) {
  bool isNew = false;
  QuantCellMap::Node* const cell = map.FindOrAdd(QuantKey(pts.data[i], origin, n, side), &isNew);
  if (isNew) {
    cell->value = i;
    return;
  }
  dups.Add(i);
  if (reps) reps->Add(cell->value);
}

// Sorts dups[from..] ascending, reps[from..] carried along (the duplicates are distinct, so the
// order of equal keys never arises).
void SortDuplicates(TAry<int>& dups, TAry<int>* reps, int from) {
  int const n = dups.count - from;
  if (n < 2) return;
  if (!reps) {
    std::sort(dups.data + from, dups.data + dups.count);
    return;
  }
  std::vector<std::pair<int, int>> pairs(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k)
    pairs[static_cast<size_t>(k)] = {dups.data[from + k], reps->data[from + k]};
  std::sort(pairs.begin(), pairs.end());
  for (int k = 0; k < n; ++k) {
    dups.data[from + k] = pairs[static_cast<size_t>(k)].first;
    reps->data[from + k] = pairs[static_cast<size_t>(k)].second;
  }
}

}  // namespace

void QuantVecs(aryptr<FVector> pts, float tolerance, TAry<int>& dups, TAry<int>* reps) {
  if (!(tolerance > 0) || pts.count <= 0) return;
  FVector lo, hi;
  if (!FiniteBox(pts, lo, hi)) return;
  float const side = LargestSide(lo, hi);
  float const steps = side / tolerance;
  int const n = steps >= 1048575.0f ? 1048576 : static_cast<int>(steps) + 1;
  int const from = dups.count;
  {
    QuantCellMap map(pts.count / 2);
    for (int i = 0; i < pts.count; ++i)
      if (IsFinite(pts.data[i])) QuantPass(pts, lo, n, side, map, i, dups, reps);
  }
  // Pass 2 on the grid shifted by half the tolerance, over the points pass 1 kept.
  int const pass1End = dups.count;
  float const half = tolerance * 0.5f;
  FVector const shifted(lo.x - half, lo.y - half, lo.z - half);
  QuantCellMap map(pts.count / 2);
  int k = from;
  for (int i = 0; i < pts.count; ++i) {
    if (k < pass1End && dups.data[k] == i) {
      ++k;
      continue;
    }
    if (IsFinite(pts.data[i])) QuantPass(pts, shifted, n, side, map, i, dups, reps);
  }
  SortDuplicates(dups, reps, from);
}

// ---- The mesh forms.

namespace meshproc_detail {

namespace {

// Cell size 2^-19 of the largest side: at most 524,288 cells per axis.
constexpr float kFinestStep = 1.9073486e-06f;

// The grid over a mesh's coordinates: the cached box when it is finite and not empty, else the
// box of the finite coordinates (false when there is none).
bool MeshGridBox(ObjCoords& oc, FVector& origin, float& side) {
  oc.UpdateBBox(false);
  side = LargestSide(oc.bboxMin, oc.bboxMax);
  origin = oc.bboxMin;
  if (side >= 0 && std::isfinite(side) && IsFinite(origin)) return true;
  FVector hi;
  if (!FiniteBox(oc.coords, origin, hi)) return false;
  side = LargestSide(origin, hi);
  return true;
}

// The coordinate of vertex v, or null when it has none or it is not finite.
FVector const* CoordOf(TAry<FVector> const& coords, DuVert const* v) {
  if (static_cast<unsigned>(v->index) >= static_cast<unsigned>(coords.count)) return nullptr;
  FVector const* p = coords.data + v->index;
  return IsFinite(*p) ? p : nullptr;
}

double DistSq(FVector const& a, FVector const& b) {
  double const dx = static_cast<double>(a.x) - b.x;
  double const dy = static_cast<double>(a.y) - b.y;
  double const dz = static_cast<double>(a.z) - b.z;
  return dx * dx + dy * dy + dz * dz;
}

void Identity(TAry<int>& map, int n) {
  map.Flush();
  map.SetSize(n);
  for (int i = 0; i < n; ++i) map.data[i] = i;
}

void LogStaleBox() {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "quant_vecs: bounding box is off"
        << "\r\n";
  unlock_log(entry);
}

// The exact-distance grid of QuantVecsExact: cells of size step from origin, n per axis.
struct ExactGrid {
  FVector origin;
  float step;
  int n;

  // False when p lies outside the grid (the box it was made from is stale).
  bool Cell(FVector const& p, int c[3]) const {
    float const v[3] = {(p.x - origin.x) / step, (p.y - origin.y) / step, (p.z - origin.z) / step};
    for (int k = 0; k < 3; ++k) {
      if (!(v[k] >= 0)) return false;
      if (v[k] >= static_cast<float>(n)) return false;
      c[k] = static_cast<int>(v[k]);
    }
    return true;
  }
  uint64_t Key(int x, int y, int z) const {
    uint64_t const un = static_cast<uint64_t>(n);
    return (static_cast<uint64_t>(x) * un + static_cast<uint64_t>(y)) * un +
           static_cast<uint64_t>(z);
  }
};

int MyQuantVecsOn(ObjCoords& oc, float tolerance, TAry<int>& map) {
  TAry<FVector> const& coords = oc.coords;
  Identity(map, coords.count);
  if (!(tolerance > 0) || coords.count == 0) return 0;
  FVector origin;
  float side = 0;
  if (!MeshGridBox(oc, origin, side)) return 0;
  float step = tolerance;
  if (side / step > 524288.0f) step = side * kFinestStep;
  int const n = static_cast<int>(side / step) + 1;
  auto axis = [&](float c, float o) -> uint64_t {
    float const v = (c - o) / step;
    if (!(v > 0)) return 0;
    if (v >= static_cast<float>(n - 1)) return static_cast<uint64_t>(n - 1);
    return static_cast<uint64_t>(v);
  };
  uint64_t const un = static_cast<uint64_t>(n);
  QuantCellMap cells(coords.count / 2);
  int count = 0;
  for (int i = 0; i < coords.count; ++i) {
    FVector const& p = coords.data[i];
    if (!IsFinite(p)) continue;
    uint64_t const key =
        (axis(p.x, origin.x) * un + axis(p.y, origin.y)) * un + axis(p.z, origin.z);
    bool isNew = false;
    QuantCellMap::Node* const cell = cells.FindOrAdd(key, &isNew);
    if (isNew) {
      cell->value = i;
    } else {
      map.data[i] = cell->value;
      ++count;
    }
  }
  return count;
}

int QuantVecsExactOn(DuTriang* t, ObjCoords& oc, float tolerance, TAry<int>& map, int nearestOnly,
                     int borderOnly) {
  TAry<FVector> const& coords = oc.coords;
  int const nc = coords.count;
  map.Flush();
  map.SetSize(nc);
  map.Fill(-1);
  detail::ClearedVertFlag border(t, 1);
  if (borderOnly) {
    for (DuFace* f = t->faceList; f; f = f->next)
      for (int k = 0; k < 3; ++k) {
        DuEFace const l = f->neigh[k];
        if (l && DuEFace(f, k).IsMutual() && !(l.Face()->flags & kDuHidden)) continue;
        f->vert[next3(k)]->flags |= border.Bits();
        f->vert[prev3(k)]->flags |= border.Bits();
      }
  }
  // Vertices that take part: listed, visible, with a finite coordinate, on the border when asked.
  auto takesPart = [&](DuVert const* v) {
    if ((v->flags & kDuHidden) || !CoordOf(coords, v)) return false;
    return !borderOnly || (v->flags & border.Bits()) != 0;
  };
  auto finish = [&](int count) {
    for (int i = 0; i < nc; ++i)
      if (map.data[i] < 0) map.data[i] = i;
    return count;
  };
  FVector origin;
  float side = 0;
  if (nc == 0 || !MeshGridBox(oc, origin, side)) return finish(0);
  double const tol = tolerance > 0 ? static_cast<double>(tolerance) : 0.0;
  double const tolSq = tol * tol;
  ExactGrid grid{origin, std::max(tolerance > 0 ? tolerance : 0.0f, side * kFinestStep), 0};
  if (!(grid.step > 0)) grid.step = 1;  // every coordinate at the one point of the box
  grid.n = static_cast<int>(side / grid.step) + 1;

  int count = 0;
  if (tolSq == 0 && !nearestOnly) {
    // Exact duplicates share their coordinates: one pass over a map keyed by the point itself
    // (a grid of cells of size zero); every vertex joins the first earlier one with its
    // coordinates, or becomes a centre. The grid is kept for its stale-box test only.
    PointCellMap points(nc / 2);
    // The map's memory is the cost: the bucket of the vertex 16 ahead in the list is fetched
    // early, and the first node of the vertex 8 ahead, so that both are in the cache in time.
    auto bucketOf = [&](DuVert const* w) -> PointCellMap::Node* const* {
      if (static_cast<unsigned>(w->index) >= static_cast<unsigned>(nc)) return nullptr;
      FVector const& q = coords.data[w->index];
      return points.buckets.data +
             GridPoint3Traits::Bucket(GridPoint3{q.x, q.y, q.z},
                                      static_cast<unsigned>(points.buckets.count));
    };
    DuVert* far = t->vertList;
    DuVert* near = t->vertList;
    for (int k = 0; k < 16 && far; ++k) far = far->next;
    for (int k = 0; k < 8 && near; ++k) near = near->next;
    for (DuVert* v = t->vertList; v; v = v->next) {
      if (far) {
        if (auto const* b = bucketOf(far)) __builtin_prefetch(b);
        far = far->next;
      }
      if (near) {
        if (auto const* b = bucketOf(near))
          if (*b) __builtin_prefetch(*b);
        near = near->next;
      }
      if (!takesPart(v)) continue;
      FVector const& p = coords.data[v->index];
      int c[3] = {0, 0, 0};
      if (!grid.Cell(p, c)) {
        LogStaleBox();
        Identity(map, nc);
        return 0;
      }
      bool isNew = false;
      PointCellMap::Node* const same = points.FindOrAdd(GridPoint3{p.x, p.y, p.z}, &isNew);
      if (isNew) {
        same->value = v->index;
        map.data[v->index] = v->index;
      } else {
        map.data[v->index] = same->value;
        ++count;
      }
    }
    return finish(count);
  }
  TAry<int> next(nc, true, -1);
  QuantCellMap cells(nc / 2);
  // Pass 1: every taking vertex at the head of its cell's list.
  for (DuVert* v = t->vertList; v; v = v->next) {
    if (!takesPart(v)) continue;
    int c[3] = {0, 0, 0};
    if (!grid.Cell(coords.data[v->index], c)) {
      LogStaleBox();
      Identity(map, nc);
      return 0;
    }
    PushToCell(cells, grid.Key(c[0], c[1], c[2]), next, v->index, v->index);
  }
  // Pass 2: each vertex not welded yet becomes a centre and welds its unwelded neighbours.
  for (DuVert* v = t->vertList; v; v = v->next) {
    if (!takesPart(v) || map.data[v->index] >= 0) continue;
    int const vi = v->index;
    map.data[vi] = vi;
    FVector const& p = coords.data[vi];
    int c[3] = {0, 0, 0};
    if (!grid.Cell(p, c)) continue;  // never: pass 1 filed every taking vertex
    int best = -1;
    double bestSq = 0;
    for (int x = c[0] - 1; x <= c[0] + 1; ++x) {
      if (x < 0 || x >= grid.n) continue;
      for (int y = c[1] - 1; y <= c[1] + 1; ++y) {
        if (y < 0 || y >= grid.n) continue;
        for (int z = c[2] - 1; z <= c[2] + 1; ++z) {
          if (z < 0 || z >= grid.n) continue;
          QuantCellMap::Node const* cell = cells.Find(grid.Key(x, y, z));
          if (!cell) continue;
          for (int w = cell->value; w >= 0; w = next.data[w]) {
            if (map.data[w] >= 0) continue;
            double const d = DistSq(coords.data[w], p);
            if (!(d <= tolSq)) continue;
            if (!nearestOnly) {
              map.data[w] = vi;
              ++count;
            } else if (best < 0 || d <= bestSq) {
              best = w;
              bestSq = d;
            }
          }
        }
      }
    }
    if (best >= 0) {
      map.data[best] = vi;
      ++count;
    }
  }
  return finish(count);
}

}  // namespace
}  // namespace meshproc_detail

int MyQuantVecs(DuTrans* mesh, float tolerance, TAry<int>& map) {
  return meshproc_detail::MyQuantVecsOn(*mesh, tolerance, map);
}

int QuantVecsExact(DuTrans* mesh, float tolerance, TAry<int>& map, int nearestOnly,
                   int borderOnly) {
  return meshproc_detail::QuantVecsExactOn(mesh, *mesh, tolerance, map, nearestOnly, borderOnly);
}

// ---- The incremental filters.

namespace detail {

void FilterGrid(float tolerance, int& bits, int& mask, float& tolSq) {
  float const tol = tolerance > 0 ? tolerance : 0.0f;
  tolSq = tol * tol;
  float r = tol > 0 ? 1.0f / tol : 2097151.0f;
  if (!(r >= 2)) r = 2;
  if (r > 2097151.0f) r = 2097151.0f;
  bits = n_sig_bits(static_cast<int>(r)) - 1;
  mask = (1 << bits) - 1;
}

}  // namespace detail

namespace {

// The window of cells along one axis around the cell of coordinate v: lo to hi - 1.
void FilterWindow(float v, int mask, int& cell, int& lo, int& hi) {
  float const c = v > 0 ? (v < 1 ? v : 1.0f) : 0.0f;  // a NaN counts as 0
  cell = static_cast<int>(static_cast<float>(mask) * c);
  lo = std::max(cell - 1, 0);
  hi = std::min(lo + 3, mask + 1);
}

}  // namespace

namespace meshproc_detail {

int FilterAddAt(VecFilter& f, FVector const& p, FVector const& cellPoint) {
  int c[3], lo[3], hi[3];
  FilterWindow(cellPoint.x, f.mask, c[0], lo[0], hi[0]);
  FilterWindow(cellPoint.y, f.mask, c[1], lo[1], hi[1]);
  FilterWindow(cellPoint.z, f.mask, c[2], lo[2], hi[2]);
  double const limit = f.tolSq;
  for (int x = lo[0]; x < hi[0]; ++x)
    for (int y = lo[1]; y < hi[1]; ++y)
      for (int z = lo[2]; z < hi[2]; ++z) {
        FilterCellMap::Node const* cell = f.cellTable.Find(GridCell3{x, y, z});
        if (!cell) continue;
        for (int i = cell->value; i >= 0; i = f.next.data[i])
          if (DistSq(f.points.data[i], p) <= limit) {
            ++f.merged;
            return i;
          }
      }
  int const index = f.points.count;
  f.points.Add(p);
  f.next.Add(-1);
  PushToCell(f.cellTable, GridCell3{c[0], c[1], c[2]}, f.next, index, index);
  return index;
}

}  // namespace meshproc_detail

int VecFilter::Add(FVector const& p) { return meshproc_detail::FilterAddAt(*this, p, p); }

int VecFilter2::Add(FPoint const& p) {
  int c[2], lo[2], hi[2];
  FilterWindow(p.x, mask, c[0], lo[0], hi[0]);
  FilterWindow(p.y, mask, c[1], lo[1], hi[1]);
  double const limit = tolSq;
  for (int x = lo[0]; x < hi[0]; ++x)
    for (int y = lo[1]; y < hi[1]; ++y) {
      FilterCellMap2::Node const* cell = cellTable.Find(GridCell2{x, y});
      if (!cell) continue;
      for (int i = cell->value; i >= 0; i = next.data[i]) {
        double const dx = static_cast<double>(points.data[i].x) - p.x;
        double const dy = static_cast<double>(points.data[i].y) - p.y;
        if (dx * dx + dy * dy <= limit) {
          ++merged;
          return i;
        }
      }
    }
  int const index = points.count;
  points.Add(p);
  next.Add(-1);
  PushToCell(cellTable, GridCell2{c[0], c[1]}, next, index, index);
  return index;
}

int VecFilter2::SurelyAdd(FPoint const& p) {
  int const index = points.count;
  points.Add(p);
  next.Add(-1);
  return index;
}

}  // namespace orv
