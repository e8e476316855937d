// The clean-ups on raw scan points (a planar Delaunay triangulation of their 2-D positions is
// built, cleaned and thrown away) and the erosion of a planar triangulation's hull.
#include <orv/core/errorx.h>
#include <orv/geometry/triangle.h>
#include <orv/mesh/meshquery.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/erosion.h>
#include <orv/meshproc/scanclean.h>

#include "scan_util.h"
#include "../mesh/scoped_marks.h"

#include <memory>

namespace orv {

namespace {

constexpr int kDeleteCut = DuTriang::kExpungeDelete | DuTriang::kExpungeCutLinks;

void CheckLengths(TAry<FPoint> const& points2d, TAry<FVector> const& points3d, char const* what) {
  if (points2d.count != points3d.count)
    throw ErrorX(cstring(what) << ": points2d and points3d differ in length");
}

// removed holds the indices of the vertices that lost all their faces: the frame's own vertices
// (negative indices) are no points of the caller's; the others leave both arrays.
int RemovePoints(TAry<int>& removed, TAry<FPoint>& points2d, TAry<FVector>& points3d) {
  detail::DropNegatives(removed);
  detail::SortAndRemovePoints(removed, points2d, points3d);
  return removed.count;
}

}  // namespace

int RemSpikes(TAry<int>& removed, TAry<FPoint>& points2d, TAry<FVector>& points3d,
              Filt3D const& filter) {
  CheckLengths(points2d, points3d, "RemSpikes");
  std::unique_ptr<DuPlaneTriang> tri(TriangulatePoints(points2d));
  removed.Flush();
  {
    detail::ClearedFaceFlag bit(tri.get(), 1);
    RemSpikes(tri.get(), points3d, filter, bit.mask);
    tri->ExpungeFaces(bit.mask, kDeleteCut, nullptr, nullptr);
  }
  RemoveLoneVerts(tri.get(), &removed);
  return RemovePoints(removed, points2d, points3d);
}

int CutBorder(TAry<int>& removed, TAry<FPoint>& points2d, TAry<FVector>& points3d, int layers) {
  CheckLengths(points2d, points3d, "CutBorder");
  std::unique_ptr<DuPlaneTriang> tri(TriangulatePoints(points2d));
  RemoveSteinerPoints(tri.get(), false);
  CutBorder(removed, tri.get(), layers);
  return RemovePoints(removed, points2d, points3d);
}

void DeleteOuterFaces(DuPlaneTriang* mesh) {
  constexpr double kPi = 3.141592653589793;
  PtrTAry<DuFace> queue;
  for (DuFace* F = mesh->faceList; F; F = F->next)
    if (F->vert[0]->index < 0 || F->vert[1]->index < 0 || F->vert[2]->index < 0) {
      F->flags |= kDuRemoved;
      queue.Add(F);
    }
  for (int i = 0; i < queue.count; ++i) {
    DuFace* const F = queue.data[i];
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = F->neigh[k];
      DuFace* const G = l.Face();
      if (!G || (G->flags & kDuRemoved)) continue;
      int const j = l.Tag();
      FPoint const p = PlanePos(G->vert[j]), q = PlanePos(G->vert[next3(j)]),
                   r = PlanePos(G->vert[prev3(j)]);
      FPoint const qr = q - r, pq = p - q, rp = r - p;
      double const a2 = double(qr.x) * qr.x + double(qr.y) * qr.y;
      double const b2 = double(pq.x) * pq.x + double(pq.y) * pq.y;
      double const c2 = double(rp.x) * rp.x + double(rp.y) * rp.y;
      if (!(a2 > b2 && a2 > c2)) continue;  // the shared edge is not G's strictly longest
      FPoint const o = CircumCenter(p, q, r);
      double const dx = double(o.x) - p.x, dy = double(o.y) - p.y;
      double const area = (q - p).Cross(r - p) / 2;
      // Thin compared with its circumcircle.
      if (10 * area < kPi * (dx * dx + dy * dy)) {
        G->flags |= kDuRemoved;
        queue.Add(G);
      }
    }
  }
  mesh->ExpungeFaces(static_cast<int>(kDuRemoved), kDeleteCut, nullptr, nullptr);
}

}  // namespace orv
