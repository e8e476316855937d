// Prim's algorithm over the edges around each vertex's corners.
#include <orv/core/errorx.h>
#include <orv/core/heap.h>
#include <orv/mesh/meshquery.h>
#include <orv/mesh/navigation.h>
#include <orv/meshproc/delaunay.h>
#include <orv/meshproc/mst.h>

#include <memory>

namespace orv {

namespace {

// Prim's algorithm on the mesh with the squared distance dist2(u, w) of two vertex indices.
template <class Dist2>
void Prim(DuTriang* mesh, Dist2 dist2, TAry<int>& parent) {
  TAry<DuEFace> table;
  GetVFacesUMF(mesh, table);
  int const n = table.count;
  TAry<int> out(n, true, -1);
  int root = 0;
  while (root < n && !table.data[root]) ++root;
  if (root < n) {
    TAry<char> done(n, true, 0);
    Heap heap(n);
    heap.Add(0.0f, root, nullptr);
    while (!heap.IsEmpty()) {
      int const u = heap.GetEntry(0).id;
      heap.Remove();
      done.data[u] = 1;
      // Every corner of u and the far ends of its two edges. In the ring form the walk goes
      // round all of them (a border fan is closed by a one-way link, and the far vertex of the
      // border edge is offered from the corner next to it); at the end of an open fan in the
      // other forms it goes on backwards from the start.
      auto visit = [&](DuEFace c) {
        DuFace const* H = c.Face();
        for (DuVert const* w : {H->vert[next3(c.Tag())], H->vert[prev3(c.Tag())]}) {
          int const wi = w->index;
          if (wi < 0 || wi >= n || done.data[wi]) continue;
          if (heap.AddOrUpdate(static_cast<float>(dist2(u, wi)), wi, nullptr)) out.data[wi] = u;
        }
      };
      DuEFace const c0 = table.data[u].SpotToCorner();
      DuEFace c = c0;
      bool open = false;
      detail::WalkGuard forward;
      do {
        visit(c);
        c = c.ForwardCorner();
        if (!c) {
          open = true;
          break;
        }
        forward.Step(c);
      } while (c != c0);
      detail::WalkGuard backward;
      for (c = open ? c0.BackwardCorner() : DuEFace(); c; c = c.BackwardCorner()) {
        backward.Step(c);
        visit(c);
      }
    }
  }
  parent = std::move(out);
}

}  // namespace

void MST(TAry<FPoint> const& points, TAry<int>& parent) {
  if (points.count == 0) return;
  // The tree is taken on the framed triangulation, skipping the frame's vertices: every edge of
  // the Euclidean tree joins two points whose diametral circle is empty, and such an edge is
  // also an edge of the triangulation with the frame corners, whose faces may all touch the
  // frame (two points, or points on one line), so that removing the frame first would lose it.
  std::unique_ptr<DuPlaneTriang> t(TriangulatePoints(points));
  FPoint const* p = points.data;
  Prim(
      t.get(),
      [p](int u, int w) {
        double const dx = double(p[u].x) - p[w].x, dy = double(p[u].y) - p[w].y;
        return dx * dx + dy * dy;
      },
      parent);
  // Points the triangulation did not take keep -1; the table is as long as the largest index
  // inserted, so it is padded to one entry per point.
  int const had = parent.count;
  if (had < points.count) {
    parent.SetSize(points.count);
    for (int i = had; i < points.count; ++i) parent.data[i] = -1;
  }
}

void MST(DuTriang* mesh, TAry<FVector> const& coords, TAry<int>& parent) {
  if (!mesh) return;
  if (mesh->GetVIndSpan() > coords.count) throw ErrorX("MST: vertex index beyond the coordinates");
  FVector const* c = coords.data;
  Prim(
      mesh, [c](int u, int w) { return c[u].DistSqr(c[w]); }, parent);
}

}  // namespace orv
