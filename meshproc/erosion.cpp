// Border erosion, ear removal, the projection cut of point sets and the edge-path distance map.
#include <orv/meshproc/erosion.h>

#include <orv/core/errorx.h>
#include <orv/core/heap.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/spotedit.h>

#include "scan_util.h"
#include "../mesh/scoped_marks.h"

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

// Removes parts of a mesh and measures distances along it. CutBorderOnce and RemoveEars share one
// order of work: a walk over the face list marks faces with a borrowed flag bit, ExpungeFaces
// deletes the marked ones with these options, and RemoveLoneVerts then runs on what is left. BBcut
// needs no mesh and only lists point indices. DistMap spreads outwards from the sources, reading
// positions and writing distances by vertex index.
constexpr int kDeleteCut = DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks;

// Two kinds of border count: a null link, and a link the far side does not return, as in the ring
// form.
bool IsBorderCorner(DuFace* F, int k) {
  DuEFace const e(F, k);
  return !e.Slot() || !e.IsMutual();
}

// Cuts the link in slot (F, k) and, when the far side names this slot back, the far side too.
void CutBothSides(DuFace* F, int k) {
  // The target of a one-way link is paired with some other slot, so it is cleared only when it
  // points back here.
  DuEFace const l = F->neigh[k];
  if (l && l.Slot() == DuEFace(F, k)) l.Slot() = DuEFace();
  F->neigh[k] = DuEFace();
}

int NullLinks(DuFace const* F) { return !F->neigh[0] + !F->neigh[1] + !F->neigh[2]; }

// Dijkstra's search from all sources at once; FLT_MAX stays where no path arrives. Negative
// indices are passed over, while an index past the coordinates throws before distances is touched.
void DistMap(DuTriang* mesh, PtrTAry<DuVert>& sources, TAry<FVector>& coordinates,
             TAry<float>& distances) {
  int const n = coordinates.count;
  for (DuFace* f = mesh->faceList; f; f = f->next)
    for (int k = 0; k < 3; ++k)
      if (f->vert[k]->index >= n) throw ErrorX("GetDistMap: vertex index outside the coordinates");
  for (DuVert* s : sources)
    if (s && s->index >= n) throw ErrorX("GetDistMap: vertex index outside the coordinates");

  distances.SetSize(n);
  distances.Fill(FLT_MAX);
  bool const ring = detail::InRingForm(mesh);
  TAry<DuEFace> corner;
  if (ring) {
    GetVFacesUMF(mesh, corner);
  } else {
    GetVFaces(mesh, corner);
  }
  TAry<uint8_t> finished;
  finished.SetSize(n);
  finished.Fill(0);
  Heap heap(8);
  for (DuVert* s : sources)
    if (s && s->index >= 0) heap.Add(0.0f, s->index, s);

  PtrTAry<DuVert> around;
  FVector const* const p = coordinates.data;
  while (!heap.IsEmpty()) {
    float const d = heap.GetEntry(0).key;
    DuVert* const v = static_cast<DuVert*>(heap.Remove());
    int const vi = v->index;
    distances.data[vi] = d;
    finished.data[vi] = 1;
    DuEFace const c = vi < corner.count ? corner.data[vi] : DuEFace();
    if (!c) continue;
    if (ring) {
      GetSpotVerts(c, around);
    } else {
      SpotVertsI(c, around, 1);
    }
    for (DuVert* w : around) {
      int const wi = w->index;
      if (wi < 0 || finished.data[wi]) continue;
      // From a vertex at distance 2 over an edge of length 3 the offer is 5. If wi already waits
      // with key 4, then 4 is added, so a longer route cannot raise it.
      double nd = double(d) + std::sqrt(p[vi].DistSqr(p[wi]));
      int const at = heap.GetPosition(wi);
      if (at >= 0 && heap.GetEntry(at).key < nd) nd = heap.GetEntry(at).key;
      heap.Add(static_cast<float>(nd), wi, w);
    }
  }
}

}  // namespace

// Takes the whole fan around border vertices, not just the faces with a border edge. Deletion
// waits until the loop ends, because it would expose new border edges to the same pass.
int CutBorderOnce(TAry<int>& removed, DuTriang* mesh) {
  {
    detail::ClearedFaceFlag bit(mesh, 1);
    TAry<DuEFace> fan;
    for (DuFace* F = mesh->faceList; F; F = F->next)
      for (int k = 0; k < 3; ++k) {
        if (!IsBorderCorner(F, k)) continue;
        // The corner of the edge's end vertex in F, and its whole fan.
        SpotFaces(DuEFace(F, prev3(k)), fan, 1);
        for (DuEFace e : fan) e.Face()->flags |= bit.Bits();
      }
    mesh->ExpungeFaces(bit.mask, kDeleteCut, nullptr, nullptr);
  }
  // RemoveLoneVerts starts its list afresh, so that the layers before this one are kept here.
  TAry<int> lone;
  RemoveLoneVerts(mesh, &lone);
  for (int i : lone) removed.Add(i);
  return lone.count;
}

int CutBorder(TAry<int>& removed, DuTriang* mesh, int layers) {
  removed.Flush();
  for (int i = 0; i < layers; ++i) CutBorderOnce(removed, mesh);
  return removed.count;
}

// Lists the points in the two end bands along the direction (cos, sin) of the x-z plane. With
// projections from 0 to 10, low 0.1 and high 0.2, values below 1 or above 8 are listed. A negative
// high takes the value of low.
int BBcut(TAry<FVector>& points, TAry<int>& out, float angle, float low, float high) {
  out.Flush();
  if (!(low >= 0)) return 0;
  if (high < 0) high = low;
  float const s = std::sin(angle), c = std::cos(angle);
  TAry<float> d(points.count);
  float dmin = FLT_MAX, dmax = -FLT_MAX;
  for (FVector const& q : points) {
    float const v = s * q.z + c * q.x;
    d.qAdd(v);
    if (v < dmin) dmin = v;
    if (v > dmax) dmax = v;
  }
  float const r = dmax - dmin;
  float const lower = dmin + r * low, upper = dmax - r * high;
  for (int i = 0; i < d.count; ++i)
    if (d.data[i] < lower || d.data[i] > upper) out.Add(i);
  return out.count;
}

// An ear has at least two null links. Cutting its last link can make the neighbour an ear too, so
// an open strip is eaten whole.
int RemoveEars(DuTriang* mesh, TAry<int>* removed) {
  int count = 0;
  {
    detail::ClearedFaceFlag bit(mesh, 1);
    TAry<DuEFace> cut;  // the far sides of the links cut at ears
    for (DuFace* F = mesh->faceList; F; F = F->next) {
      if (F->vert[0]->index < 0 || F->vert[1]->index < 0 || F->vert[2]->index < 0) continue;
      int const nulls = NullLinks(F);
      if (nulls < 2 || !detail::SetOnce(F->flags, bit.Bits())) continue;
      ++count;
      if (nulls == 2) {
        int const k = F->neigh[0] ? 0 : F->neigh[1] ? 1 : 2;
        // Saved before the cut clears it; the marked faces are deleted only after the chains have
        // run.
        cut.Add(F->neigh[k]);
        CutBothSides(F, k);
      }
    }
    // Each chain eats the faces that became ears; a face reached twice (two ears that shared an
    // edge) counts once.
    for (DuEFace far : cut) {
      DuFace* G = far.Face();
      for (;;) {
        int const nulls = NullLinks(G);
        if (nulls < 2 || !detail::SetOnce(G->flags, bit.Bits())) break;
        ++count;
        if (nulls == 3) break;
        int const k = G->neigh[0] ? 0 : G->neigh[1] ? 1 : 2;
        // Read now, since CutBothSides empties this slot.
        DuFace* const behind = G->neigh[k].Face();
        CutBothSides(G, k);
        G = behind;
      }
    }
    mesh->ExpungeFaces(bit.mask, kDeleteCut, nullptr, nullptr);
  }
  RemoveLoneVerts(mesh, removed);
  return count;
}

void GetDistMap(DuTriang* mesh, PtrTAry<DuVert>& sources, TAry<FVector>& coordinates,
                TAry<float>& distances) {
  DistMap(mesh, sources, coordinates, distances);
}

void GetDistMap2(DuTriang* mesh, PtrTAry<DuVert>& sources, TAry<FVector>& coordinates,
                 TAry<float>& distances) {
  DistMap(mesh, sources, coordinates, distances);
}

}  // namespace orv
