// A host's simplifier on top of orv::DuRemover: vertices are removed cheapest first by a
// quadric error, each removal optionally recorded into a DuHistory, so that the mesh can later
// move between the coarse and the full resolution. The cost is the host's, not the library's;
// this header is shared by the examples and the simplification benchmark.
//
//   orv::DuTriang* mesh = orv::ToTriang(tris, numVerts, split, nullptr);   // manifold form
//   std::vector<orv::FVector> points = ...;     // by vertex index (split vertices included)
//   orv::DuHistory* h = new orv::DuHistory(mesh, true, true);
//   orv_example::QuadricSimplifier simp(mesh, points);
//   simp.Run(targetFaces, h);                   // removed records now belong to the history
//   h->Reverse();                               // position 0 is the coarse mesh
//
// The error measure is Garland and Heckbert's: every vertex carries the quadric of the planes of
// its faces, weighted by their areas, to which the quadric of every vertex removed into it is
// added; p^T Q p is the weighted sum of squared distances of the point p from those planes.
// Removing a vertex V "into" its neighbour u (the neighbour for which (Q_V + Q_u)(u) is least)
// means flopping V's spokes so that every new edge starts at u: the hole is fanned out from u,
// which is the half-edge collapse of V into u, done by flops, so the history can replay it. The
// cost callback prices only the spokes beside u (0) and prices out every other spoke, and the
// spokes whose flop would fold a face over (its normal turned against the face it replaces),
// make a degenerate face or join two vertices already joined; an accept hook checks the last
// face the same way. A vertex that cannot be removed so leaves the queue until a neighbour's
// removal prices it again. Keys are kept at or below the true price: after a removal the former
// neighbours are priced against u alone (the only neighbour they may have gained), and a key
// that a quadric's growth or a lost target made stale (each vertex counts the quadrics it took
// in) is corrected when it reaches the front of the queue.
#ifndef ORV_EXAMPLES_QUADRIC_COST_H
#define ORV_EXAMPLES_QUADRIC_COST_H

#include <orv/core/heap.h>
#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/history.h>
#include <orv/meshproc/remover.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace orv_example {

struct V3 {
  double x, y, z;
  V3 operator+(V3 const& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(V3 const& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(V3 const& o) const { return x * o.x + y * o.y + z * o.z; }
  V3 Cross(V3 const& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

// The quadric of weighted planes n.p + d = 0: the upper triangle of sum(w [n d][n d]^T), in
// double precision (single precision loses the small errors of fine meshes).
struct PlaneQuadric {
  double aa = 0, ab = 0, ac = 0, ad = 0, bb = 0, bc = 0, bd = 0, cc = 0, cd = 0, dd = 0;

  void AddPlane(V3 const& n, double d, double w) {
    aa += w * n.x * n.x, ab += w * n.x * n.y, ac += w * n.x * n.z, ad += w * n.x * d;
    bb += w * n.y * n.y, bc += w * n.y * n.z, bd += w * n.y * d;
    cc += w * n.z * n.z, cd += w * n.z * d, dd += w * d * d;
  }
  void Add(PlaneQuadric const& q) {
    aa += q.aa, ab += q.ab, ac += q.ac, ad += q.ad, bb += q.bb;
    bc += q.bc, bd += q.bd, cc += q.cc, cd += q.cd, dd += q.dd;
  }
  // The weighted sum of squared distances of p from the planes of this and of q.
  double Error(V3 const& p, PlaneQuadric const& q) const {
    double const x = p.x, y = p.y, z = p.z;
    double const e = (aa + q.aa) * x * x + (bb + q.bb) * y * y + (cc + q.cc) * z * z +
                     2 * ((ab + q.ab) * x * y + (ac + q.ac) * x * z + (bc + q.bc) * y * z) +
                     2 * ((ad + q.ad) * x + (bd + q.bd) * y + (cd + q.cd) * z) + (dd + q.dd);
    return e > 0 ? e : 0;
  }
};

class QuadricSimplifier {
 public:
  // A cost above every real error: the remover refuses a vertex whose every spoke costs this.
  static constexpr double kForbidden = 1e30;

  // What the simplifier keeps per vertex index.
  struct VertData {
    PlaneQuadric q;
    float px, py, pz;        // the position, moved and scaled into the unit cube
    int target;              // the index of the neighbour the vertex is removed into; -1 none
    uint32_t version;        // grows with every quadric taken in
    uint32_t targetVersion;  // the target's version when the key was set; kStale: stale
    V3 Pos() const { return {px, py, pz}; }
  };
  static constexpr uint32_t kStale = 0xFFFFFFFFu;

  // mesh: the manifold form (a DuTriang, or the DuTriang of a DuTrans), every vertex index
  // below points.size(). The mesh must outlive the simplifier.
  QuadricSimplifier(orv::DuTriang* mesh, std::vector<orv::FVector> const& points)
      : m_mesh(mesh), m_remover(mesh) {
    int const n = static_cast<int>(points.size());
    m_table = orv::TAry<orv::DuEFace>(n, true, orv::DuEFace());
    m_data.resize(points.size());
    // Errors only compare with each other: working in the unit cube keeps their magnitudes the
    // same for every mesh without changing their order.
    V3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (orv::FVector const& p : points) {
      lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    double const extent = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    double const scale = extent > 0 ? 1 / extent : 1;
    for (size_t i = 0; i < points.size(); ++i) {
      VertData& d = m_data[i];
      d.px = static_cast<float>((points[i].x - lo.x) * scale);
      d.py = static_cast<float>((points[i].y - lo.y) * scale);
      d.pz = static_cast<float>((points[i].z - lo.z) * scale);
      d.target = -1;
      d.version = 0;
      d.targetVersion = kStale;
    }
    for (orv::DuFace* f = mesh->faceList; f; f = f->next) {
      V3 const a = Data(f->vert[0]).Pos();
      V3 const cross = (Data(f->vert[1]).Pos() - a).Cross(Data(f->vert[2]).Pos() - a);
      double const len = std::sqrt(cross.Dot(cross));
      for (int c = 0; c < 3; ++c) m_table.data[f->vert[c]->index] = orv::DuEFace(f, c);
      if (!(len > 0)) continue;
      V3 const u = cross * (1 / len);
      double const d = -u.Dot(a);
      for (int c = 0; c < 3; ++c) Data(f->vert[c]).q.AddPlane(u, d, len / 2);
    }
    m_remover.costCB.function = &SpokeCost;
    m_remover.costCB.data = this;
    m_remover.costThreshold = 1e20f;
    m_remover.acceptHooks.Add(orv::Hook_{&AcceptHook, this});
  }

  orv::DuRemover& Remover() { return m_remover; }

  // Removes vertices, cheapest first, until at most targetFaces faces remain or no vertex can
  // be removed; records each removal in history when it is not null. Afterwards the removed
  // records are out of the mesh's lists (the history owns them; without a history the remover
  // deletes them when the simplifier ends). Returns the number of vertices removed.
  int Run(int targetFaces, orv::DuHistory* history) {
    orv::Heap heap(m_table.count);
    PriceAll(heap);
    int faces = m_mesh->nFaces;
    int removed = 0;
    while (faces > targetFaces && !heap.IsEmpty()) {
      int const v = heap.GetEntry(0).id;
      orv::DuEFace const e = m_table.data[v];
      m_v = e.CornerVert();
      VertData& dv = Data(m_v);
      // A key is at most the true price; a stale one is priced in full and goes back when it
      // has become dearer.
      if (dv.target < 0 || m_data[static_cast<size_t>(dv.target)].version != dv.targetVersion) {
        float const key = heap.GetEntry(0).key;
        if (!Price(heap, v) || heap.GetEntry(0).id != v || heap.GetEntry(0).key > key) continue;
      }
      heap.Remove();
      if (m_remover.Remove(e, history, &m_table) == 0) continue;
      faces -= 2;
      ++removed;
      m_table.data[v] = orv::DuEFace();
      int const u = dv.target;
      VertData& du = m_data[static_cast<size_t>(u)];
      du.q.Add(dv.q);
      ++du.version;
      du.targetVersion = kStale;
      // V's former neighbours lost V and may have gained u: a key may now be too high only
      // through u, and a key whose target was V is stale. A vertex out of the queue (refused
      // before) is priced in full again.
      V3 const pu = du.Pos();
      orv::TAry<orv::DuEFace> const& ring = m_remover.spotRing;
      for (int k = 0; k < ring.count; ++k) {
        int const a = ring.data[k].CornerVert()->index;
        if (a == u) continue;
        if (!heap.Contains(a)) {
          Price(heap, a);
          continue;
        }
        VertData& da = m_data[static_cast<size_t>(a)];
        if (da.target == v) da.targetVersion = kStale;
        double const err = da.q.Error(pu, du.q);
        if (err < heap.GetEntry(heap.GetPosition(a)).key) {
          heap.SetKey(a, static_cast<float>(err));
          da.target = u;
          da.targetVersion = du.version;
        }
      }
    }
    m_remover.ClearFlags();
    return removed;
  }

 private:
  VertData& Data(orv::DuVert const* v) { return m_data[static_cast<size_t>(v->index)]; }

  // Price for every vertex, face by face in list order rather than by walks around each vertex
  // (which visit every face three times, each time elsewhere in memory): the edges from v to its
  // neighbours are the edges (v, next v) of its faces. The first of equal prices in face order
  // wins. A vertex with an open spot (a null link at one of its edges) is not queued.
  void PriceAll(orv::Heap& heap) {
    size_t const n = m_data.size();
    std::vector<double> best(n, kForbidden);
    std::vector<int> target(n, -1);
    std::vector<char> open(n, 0);
    for (orv::DuFace* f = m_mesh->faceList; f; f = f->next) {
      VertData const* d[3];
      int idx[3];
      for (int c = 0; c < 3; ++c) {
        idx[c] = f->vert[c]->index;
        d[c] = &m_data[static_cast<size_t>(idx[c])];
      }
      for (int c = 0; c < 3; ++c) {
        int const k = orv::next3(c);
        size_t const v = static_cast<size_t>(idx[c]);
        double const e = d[c]->q.Error(d[k]->Pos(), d[k]->q);
        if (e < best[v]) best[v] = e, target[v] = idx[k];
        if (!f->neigh[c])
          open[static_cast<size_t>(idx[k])] = open[static_cast<size_t>(idx[orv::prev3(c)])] = 1;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (open[i] || target[i] < 0) continue;
      VertData& di = m_data[i];
      di.target = target[i];
      di.targetVersion = m_data[static_cast<size_t>(target[i])].version;
      heap.Add(static_cast<float>(best[i]), static_cast<int>(i), nullptr);
    }
  }

  // Puts vertex i in the queue with its key, the least (Q_i + Q_u)(u) over its neighbours u,
  // which becomes its target; true when it is queued. Border vertices (an open spot) are left
  // out: the remover refuses them.
  bool Price(orv::Heap& heap, int i) {
    orv::DuEFace const start = m_table.data[i];
    if (!start) return false;
    VertData& di = m_data[static_cast<size_t>(i)];
    double best = kForbidden;
    int target = -1;
    orv::DuEFace h = start;
    int guard = 0;
    do {
      orv::DuFace const* f = h.Face();
      int const u = f->vert[orv::next3(h.Tag())]->index;
      VertData const& du = m_data[static_cast<size_t>(u)];
      double const e = di.q.Error(du.Pos(), du.q);
      if (e < best) best = e, target = u;
      h = f->neigh[orv::next3(h.Tag())];
      if (!h || ++guard > 4096) {
        heap.Remove(i);
        return false;
      }
      h = h.Next();
    } while (h != start);
    di.target = target;
    di.targetVersion = m_data[static_cast<size_t>(target)].version;
    heap.Add(static_cast<float>(best), i, nullptr);
    return true;
  }

  static V3 Normal(V3 const& a, V3 const& b, V3 const& c) { return (b - a).Cross(c - a); }

  // True when the vertices a and b are joined by an edge (a walk around a's fan).
  static bool Joined(orv::DuEFace aCorner, orv::DuVert const* b) {
    orv::DuEFace h = aCorner;
    int guard = 0;
    do {
      orv::DuFace const* f = h.Face();
      if (f->vert[orv::next3(h.Tag())] == b || f->vert[orv::prev3(h.Tag())] == b) return true;
      h = h.ForwardCorner();
      if (++guard > 4096) return true;
    } while (h && h != aCorner);
    if (!h)
      for (orv::DuEFace k = aCorner.BackwardCorner(); k; k = k.BackwardCorner()) {
        orv::DuFace const* f = k.Face();
        if (f->vert[orv::next3(k.Tag())] == b || f->vert[orv::prev3(k.Tag())] == b) return true;
        if (++guard > 8192) return true;
      }
    return false;
  }

  // The price of flopping the spoke of V's corner (X, x): the spoke V-S lies between the faces
  // X = (V, S, A) and G = (V, B, S); the flop makes the face (A, B, S). Only a spoke beside the
  // target u (A or B is u) is flopped: the new face is then the face of the collapse that
  // replaces G (A = u) or X (B = u), and must not turn over against it.
  static double SpokeCost(orv::DuEFace e, void* data, orv::FlopCostCB*) {
    auto* self = static_cast<QuadricSimplifier*>(data);
    orv::DuFace* const X = e.Face();
    int const x = e.Tag();
    orv::DuEFace const g = X->neigh[orv::prev3(x)];
    orv::DuVert* const A = X->vert[orv::prev3(x)];
    orv::DuVert* const S = X->vert[orv::next3(x)];
    orv::DuVert* const B = g.Face()->vert[g.Tag()];
    VertData const& dv = self->Data(self->m_v);
    bool const atA = A->index == dv.target, atB = B->index == dv.target;
    if (!atA && !atB) return kForbidden;
    V3 const pa = self->Data(A).Pos();
    V3 const ps = self->Data(S).Pos();
    V3 const pb = self->Data(B).Pos();
    V3 const pv = dv.Pos();
    V3 const n = Normal(pa, pb, ps);
    V3 const old = atA ? Normal(pv, pb, ps) : Normal(pv, ps, pa);
    if (!(n.Dot(n) > 0) || n.Dot(old) <= 0) return kForbidden;
    if (Joined(orv::DuEFace(X, orv::prev3(x)), B)) return kForbidden;
    return 0;
  }

  // At valence 3 the face opposite u, (V, a, b), becomes (u, a, b): refuse a fold there.
  static void AcceptHook(void* arg, void* user, orv::Hook_ const*) {
    auto* rem = static_cast<orv::DuRemover*>(arg);
    auto* self = static_cast<QuadricSimplifier*>(user);
    VertData const& dv = self->Data(self->m_v);
    for (orv::DuEFace c : rem->lastCorners) {
      orv::DuFace* const f = c.Face();
      orv::DuVert* const a = f->vert[orv::next3(c.Tag())];
      orv::DuVert* const b = f->vert[orv::prev3(c.Tag())];
      if (a->index == dv.target || b->index == dv.target) continue;
      V3 const pa = self->Data(a).Pos();
      V3 const pb = self->Data(b).Pos();
      V3 const n = Normal(self->m_data[static_cast<size_t>(dv.target)].Pos(), pa, pb);
      if (!(n.Dot(n) > 0) || n.Dot(Normal(dv.Pos(), pa, pb)) <= 0) rem->accept = 0;
      return;
    }
    rem->accept = 0;  // u is not a neighbour any more
  }

  orv::DuTriang* m_mesh;
  orv::DuRemover m_remover;
  orv::TAry<orv::DuEFace> m_table;  // by vertex index: a corner of every vertex in the mesh
  std::vector<VertData> m_data;     // by vertex index
  orv::DuVert* m_v = nullptr;       // the vertex being removed
};

}  // namespace orv_example

#endif  // ORV_EXAMPLES_QUADRIC_COST_H
