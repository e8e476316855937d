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
// removal prices it again. Keys are kept at or below the true price. After a removal, u (whose
// quadric grew) and the former neighbours whose target was V are priced in full at once, while
// their fans are still in the cache; the other former neighbours are priced against u alone (the
// only neighbour they may have gained). A key that the growth of its target's quadric made stale
// is corrected when it reaches the front of the queue, against the target alone when the new
// price stays within a bound kept on the prices into the other neighbours.
#ifndef ORV_EXAMPLES_QUADRIC_COST_H
#define ORV_EXAMPLES_QUADRIC_COST_H

#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/history.h>
#include <orv/meshproc/remover.h>

#include <cmath>
#include <cstddef>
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

// The quadric of weighted planes about a vertex's own position: for the offset e of a point from
// the vertex, q(e) = e^T A e + 2 b.e + c is the weighted sum of squared distances of the point
// from the planes. About the vertex, b and c stay as small as the errors and A's terms as small
// as the squared edges, so single precision keeps the small errors of fine meshes and the
// quadric fits one cache line.
struct alignas(64) PlaneQuadric {
  float aa = 0, ab = 0, ac = 0, bb = 0, bc = 0, cc = 0;  // A's upper triangle
  float ad = 0, bd = 0, cd = 0;                          // b
  float dd = 0;                                          // c: the error at the vertex itself

  // Adds the plane n.e + d = 0 (n of unit length) with the weight w.
  void AddPlane(V3 const& n, double d, double w) {
    auto f = [](double x) { return static_cast<float>(x); };
    aa += f(w * n.x * n.x), ab += f(w * n.x * n.y), ac += f(w * n.x * n.z);
    bb += f(w * n.y * n.y), bc += f(w * n.y * n.z), cc += f(w * n.z * n.z);
    ad += f(w * n.x * d), bd += f(w * n.y * d), cd += f(w * n.z * d), dd += f(w * d * d);
  }
  // Adds q, a quadric about a point t away from this one's vertex: q(e + t).
  void AddMoved(PlaneQuadric const& q, V3 const& t) {
    double const bx = q.ad + q.aa * t.x + q.ab * t.y + q.ac * t.z;
    double const by = q.bd + q.ab * t.x + q.bb * t.y + q.bc * t.z;
    double const bz = q.cd + q.ac * t.x + q.bc * t.y + q.cc * t.z;
    dd = static_cast<float>(dd + q.Value(t));
    ad = static_cast<float>(ad + bx), bd = static_cast<float>(bd + by);
    cd = static_cast<float>(cd + bz);
    aa += q.aa, ab += q.ab, ac += q.ac, bb += q.bb, bc += q.bc, cc += q.cc;
  }
  // q(e), not clamped: rounding can take it a little below 0.
  double Value(V3 const& e) const {
    double const x = e.x, y = e.y, z = e.z;
    return (double{aa} * x + 2 * (double{ab} * y + double{ac} * z + double{ad})) * x +
           (double{bb} * y + 2 * (double{bc} * z + double{bd})) * y +
           (double{cc} * z + 2 * double{cd}) * z + double{dd};
  }
};

// The simplifier's queue: a min-heap of (key, vertex index) with four children to a slot, so
// that a key travels half as many levels as in a binary heap and the four children of a slot
// share a cache line. An entry moves only past strictly larger keys; of equal children the
// first is taken.
class VertexQueue {
 public:
  struct Item {
    float key;
    int id;
  };

  // Room for the ids 0 to n - 1, each at most once.
  explicit VertexQueue(size_t n) : m_slot(n, -1) { m_items.reserve(n); }

  bool IsEmpty() const { return m_items.empty(); }
  Item const& Top() const { return m_items.front(); }

  // Inserts the id, or gives the present id the new key.
  void Set(int id, float key) {
    int const s = m_slot[static_cast<size_t>(id)];
    if (s < 0) {
      m_items.push_back(Item{key, id});
      Up(static_cast<int>(m_items.size()) - 1, Item{key, id});
    } else if (key < m_items[static_cast<size_t>(s)].key) {
      Up(s, Item{key, id});
    } else {
      Down(s, Item{key, id});
    }
  }

  // Takes out the id; nothing happens when it is absent.
  void Erase(int id) {
    int const s = m_slot[static_cast<size_t>(id)];
    if (s < 0) return;
    m_slot[static_cast<size_t>(id)] = -1;
    Item const last = m_items.back();
    m_items.pop_back();
    if (static_cast<size_t>(s) == m_items.size()) return;
    if (s > 0 && last.key < m_items[static_cast<size_t>((s - 1) / 4)].key)
      Up(s, last);
    else
      Down(s, last);
  }

  void Pop() { Erase(Top().id); }

 private:
  void Put(int s, Item const& item) {
    m_items[static_cast<size_t>(s)] = item;
    m_slot[static_cast<size_t>(item.id)] = s;
  }
  void Up(int s, Item const& item) {
    while (s > 0) {
      int const parent = (s - 1) / 4;
      if (!(item.key < m_items[static_cast<size_t>(parent)].key)) break;
      Put(s, m_items[static_cast<size_t>(parent)]);
      s = parent;
    }
    Put(s, item);
  }
  void Down(int s, Item const& item) {
    int const n = static_cast<int>(m_items.size());
    for (;;) {
      int const first = 4 * s + 1;
      if (first >= n) break;
      int const end = first + 4 < n ? first + 4 : n;
      int best = first;
      for (int c = first + 1; c < end; ++c)
        if (m_items[static_cast<size_t>(c)].key < m_items[static_cast<size_t>(best)].key) best = c;
      if (!(m_items[static_cast<size_t>(best)].key < item.key)) break;
      Put(s, m_items[static_cast<size_t>(best)]);
      s = best;
    }
    Put(s, item);
  }

  std::vector<Item> m_items;
  std::vector<int> m_slot;  // by id: the slot, -1 when absent
};

class QuadricSimplifier {
 public:
  // A cost above every real error: the remover refuses a vertex whose every spoke costs this.
  static constexpr double kForbidden = 1e30;

  // What the simplifier keeps per vertex index, in three arrays by how often a removal touches
  // them: a price reads the quadric of the vertex priced but only the position and own error of
  // each neighbour, so those sit apart in small records (four to a cache line).
  struct VertPos {
    float px, py, pz;  // the position, moved and scaled into the unit cube
    // The vertex's own quadric at its own position: its share of the price of every neighbour
    // removed into it, which only the growth of its quadric changes.
    float self;
    V3 Pos() const { return {px, py, pz}; }
  };
  struct VertKey {
    int target;        // the index of the neighbour the vertex is removed into; -1: stale
    float targetSelf;  // the target's self when the key was set (the key is stale once it grew)
    float key;         // the vertex's key in the queue; kNotQueued when it is not queued
    // At most the price into every neighbour but the target. Prices only grow (a quadric that
    // grows makes its own vertex's key stale) and a new neighbour lowers this bound, so when the
    // target's growth made the key stale, a new price into it not above this bound is the true
    // price again, found without a walk.
    float others;
  };
  static constexpr float kNotQueued = -1.0f;

  // mesh: the manifold form (a DuTriang, or the DuTriang of a DuTrans), every vertex index
  // below points.size(). The mesh must outlive the simplifier.
  QuadricSimplifier(orv::DuTriang* mesh, std::vector<orv::FVector> const& points)
      : m_mesh(mesh), m_remover(mesh) {
    int const n = static_cast<int>(points.size());
    m_table = orv::TAry<orv::DuEFace>(n, true, orv::DuEFace());
    m_pos.resize(points.size());
    m_quad.resize(points.size());
    m_keys.assign(points.size(), VertKey{-1, 0.0f, kNotQueued, 0.0f});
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
      VertPos& d = m_pos[i];
      d.px = static_cast<float>((points[i].x - lo.x) * scale);
      d.py = static_cast<float>((points[i].y - lo.y) * scale);
      d.pz = static_cast<float>((points[i].z - lo.z) * scale);
    }
    for (orv::DuFace* f = mesh->faceList; f; f = f->next) {
      V3 const a = Pos(f->vert[0]);
      V3 const cross = (Pos(f->vert[1]) - a).Cross(Pos(f->vert[2]) - a);
      double const len = std::sqrt(cross.Dot(cross));
      for (int c = 0; c < 3; ++c) m_table.data[f->vert[c]->index] = orv::DuEFace(f, c);
      if (!(len > 0)) continue;
      V3 const u = cross * (1 / len);
      // About each corner the plane passes through the corner, up to rounding.
      for (int c = 0; c < 3; ++c) {
        V3 const p = Pos(f->vert[c]);
        m_quad[Index(f->vert[c])].AddPlane(u, u.Dot(p) - u.Dot(a), len / 2);
      }
    }
    for (size_t i = 0; i < points.size(); ++i) m_pos[i].self = Self(i);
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
    VertexQueue queue(static_cast<size_t>(m_table.count));
    PriceAll(queue);
    int faces = m_mesh->nFaces;
    int removed = 0;
    while (faces > targetFaces && !queue.IsEmpty()) {
      int const v = queue.Top().id;
      VertKey& kv = m_keys[static_cast<size_t>(v)];
      // A key is at most the true price; a stale one is priced in full and goes back when it
      // has become dearer.
      if (kv.target < 0 || m_pos[static_cast<size_t>(kv.target)].self != kv.targetSelf) {
        float const key = queue.Top().key;
        if (!Reprice(queue, v) || queue.Top().id != v || queue.Top().key > key) continue;
      }
      queue.Pop();
      kv.key = kNotQueued;
      m_v = v;
      m_uNbFlops = -1;
      if (m_remover.Remove(m_table.data[v], history, &m_table) == 0) continue;
      faces -= 2;
      ++removed;
      m_table.data[v] = orv::DuEFace();
      int const u = kv.target;
      VertPos& pu = m_pos[static_cast<size_t>(u)];
      m_quad[static_cast<size_t>(u)].AddMoved(m_quad[static_cast<size_t>(v)],
                                              pu.Pos() - m_pos[static_cast<size_t>(v)].Pos());
      pu.self = Self(static_cast<size_t>(u));
      // u's quadric grew: price it again now, while its fan is still in the cache.
      if (m_keys[static_cast<size_t>(u)].key != kNotQueued) Price(queue, u);
      // V's former neighbours lost V and may have gained u: a key may now be too high only
      // through u, and a key whose target was V is stale. A vertex out of the queue (refused
      // before) is priced in full again.
      orv::TAry<orv::DuEFace> const& ring = m_remover.spotRing;
      for (int k = 0; k < ring.count; ++k) {
        int const a = ring.data[k].CornerVert()->index;
        if (a == u) continue;
        VertKey& ka = m_keys[static_cast<size_t>(a)];
        if (ka.key == kNotQueued || ka.target == v) {
          Price(queue, a);
          continue;
        }
        float const err = PriceInto(a, pu);
        if (err < ka.key) {
          queue.Set(a, err);
          ka = VertKey{u, pu.self, err, ka.key};
        } else if (ka.target != u && err < ka.others) {
          ka.others = err;
        }
      }
    }
    m_remover.ClearFlags();
    return removed;
  }

 private:
  static int Index(orv::DuVert const* v) { return v->index; }
  V3 Pos(orv::DuVert const* v) const { return m_pos[static_cast<size_t>(v->index)].Pos(); }
  static float Clamped(double e) { return e > 0 ? static_cast<float>(e) : 0.0f; }
  float Self(size_t i) const { return Clamped(m_quad[i].dd); }
  // The price of removing vertex i into the vertex at pu: (Q_i + Q_u)(u).
  float PriceInto(int i, VertPos const& pu) const {
    size_t const k = static_cast<size_t>(i);
    return Clamped(m_quad[k].Value(pu.Pos() - m_pos[k].Pos()) + pu.self);
  }

  // Queues vertex i with the key `key`, the target t and the bound on the other prices.
  void Queue(VertexQueue& queue, int i, float key, int t, float others) {
    float const targetSelf = t >= 0 ? m_pos[static_cast<size_t>(t)].self : 0.0f;
    m_keys[static_cast<size_t>(i)] = VertKey{t, targetSelf, key, others};
    queue.Set(i, key);
  }

  // Prices the queued vertex i again after its key went stale: into its target alone when only
  // the target's growth made it stale and the new price stays within the bound on the others,
  // else in full.
  bool Reprice(VertexQueue& queue, int i) {
    VertKey& k = m_keys[static_cast<size_t>(i)];
    if (k.target >= 0) {
      VertPos const& pt = m_pos[static_cast<size_t>(k.target)];
      float const e = PriceInto(i, pt);
      if (e <= k.others) {
        Queue(queue, i, e, k.target, k.others);
        return true;
      }
    }
    return Price(queue, i);
  }

  // Price for every vertex, face by face in list order rather than by walks around each vertex
  // (which visit every face three times, each time elsewhere in memory): the edges from v to its
  // neighbours are the edges (v, next v) of its faces. The first of equal prices in face order
  // wins. A vertex with an open spot (a null link at one of its edges) is not queued.
  void PriceAll(VertexQueue& queue) {
    size_t const n = m_pos.size();
    std::vector<float> best(n, static_cast<float>(kForbidden));
    std::vector<float> second(n, static_cast<float>(kForbidden));
    std::vector<int> target(n, -1);
    std::vector<char> open(n, 0);
    for (orv::DuFace* f = m_mesh->faceList; f; f = f->next) {
      size_t idx[3];
      for (int c = 0; c < 3; ++c) idx[c] = static_cast<size_t>(f->vert[c]->index);
      for (int c = 0; c < 3; ++c) {
        int const k = orv::next3(c);
        size_t const v = idx[c];
        VertPos const& pk = m_pos[idx[k]];
        float const e = PriceInto(static_cast<int>(v), pk);
        if (e < best[v]) {
          second[v] = best[v], best[v] = e, target[v] = static_cast<int>(idx[k]);
        } else if (e < second[v]) {
          second[v] = e;
        }
        if (!f->neigh[c]) open[idx[k]] = open[idx[orv::prev3(c)]] = 1;
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (!open[i] && target[i] >= 0)
        Queue(queue, static_cast<int>(i), best[i], target[i], second[i]);
  }

  // Puts vertex i in the queue with its key, the least (Q_i + Q_u)(u) over its neighbours u,
  // which becomes its target; true when it is queued. Border vertices (an open spot) are left
  // out: the remover refuses them.
  bool Price(VertexQueue& queue, int i) {
    orv::DuEFace const start = m_table.data[i];
    if (!start) return false;
    PlaneQuadric const& qi = m_quad[static_cast<size_t>(i)];
    V3 const pi = m_pos[static_cast<size_t>(i)].Pos();
    float best = static_cast<float>(kForbidden), second = best;
    int target = -1;
    // The walk first only collects the neighbours (a chain of face loads), then reads their
    // records, whose loads no longer wait for each other.
    constexpr int kBatch = 32;
    orv::DuVert const* nb[kBatch];
    int count = 0;
    auto price = [&] {
      int idx[kBatch];
      for (int k = 0; k < count; ++k) idx[k] = nb[k]->index;
      for (int k = 0; k < count; ++k) {
        VertPos const& pu = m_pos[static_cast<size_t>(idx[k])];
        float const e = Clamped(qi.Value(pu.Pos() - pi) + pu.self);
        if (e < best) {
          second = best, best = e, target = idx[k];
        } else if (e < second) {
          second = e;
        }
      }
      count = 0;
    };
    orv::DuEFace h = start;
    int guard = 0;
    do {
      orv::DuFace const* f = h.Face();
      nb[count++] = f->vert[orv::next3(h.Tag())];
      if (count == kBatch) price();
      h = f->neigh[orv::next3(h.Tag())];
      if (!h || ++guard > 4096) {
        queue.Erase(i);
        m_keys[static_cast<size_t>(i)].key = kNotQueued;
        return false;
      }
      h = h.Next();
    } while (h != start);
    price();
    Queue(queue, i, best, target, second);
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
    int const target = self->m_keys[static_cast<size_t>(self->m_v)].target;
    bool const atA = A->index == target, atB = B->index == target;
    if (!atA && !atB) return kForbidden;
    V3 const pa = self->Pos(A);
    V3 const ps = self->Pos(S);
    V3 const pb = self->Pos(B);
    V3 const pv = self->m_pos[static_cast<size_t>(self->m_v)].Pos();
    V3 const n = Normal(pa, pb, ps);
    V3 const old = atA ? Normal(pv, pb, ps) : Normal(pv, ps, pa);
    if (!(n.Dot(n) > 0) || n.Dot(old) <= 0) return kForbidden;
    if (self->m_remover.exhaustive != 0) {
      return Joined(orv::DuEFace(X, orv::prev3(x)), B) ? kForbidden : 0;
    }
    // u's neighbours, collected at the first spoke priced and then kept: a spoke priced 0 is
    // flopped at once, which joins u to `other`; any other flop (hidden faces) collects again.
    orv::DuVert const* const other = atA ? B : A;
    int const flops = self->m_remover.flopLog.count;
    if (self->m_uNbFlops != flops) {
      if (!self->CollectNeighbours(atA ? orv::DuEFace(X, orv::prev3(x)) : g)) {
        self->m_uNbFlops = -1;
        return Joined(orv::DuEFace(X, orv::prev3(x)), B) ? kForbidden : 0;
      }
      self->m_uNbFlops = flops;
    }
    for (orv::DuVert const* w : self->m_uNb)
      if (w == other) return kForbidden;
    self->m_uNb.push_back(other);
    ++self->m_uNbFlops;
    return 0;
  }

  // Collects into m_uNb the vertices joined to the corner's vertex (a walk around its fan, both
  // ways when it is open); false when the fan is too long to walk.
  bool CollectNeighbours(orv::DuEFace corner) {
    m_uNb.clear();
    orv::DuEFace h = corner;
    int guard = 0;
    do {
      orv::DuFace const* f = h.Face();
      m_uNb.push_back(f->vert[orv::next3(h.Tag())]);
      m_uNb.push_back(f->vert[orv::prev3(h.Tag())]);
      h = h.ForwardCorner();
      if (++guard > 4096) return false;
    } while (h && h != corner);
    if (!h)
      for (orv::DuEFace k = corner.BackwardCorner(); k; k = k.BackwardCorner()) {
        orv::DuFace const* f = k.Face();
        m_uNb.push_back(f->vert[orv::next3(k.Tag())]);
        m_uNb.push_back(f->vert[orv::prev3(k.Tag())]);
        if (++guard > 8192) return false;
      }
    return true;
  }

  // At valence 3 the face opposite u, (V, a, b), becomes (u, a, b): refuse a fold there.
  static void AcceptHook(void* arg, void* user, orv::Hook_ const*) {
    auto* rem = static_cast<orv::DuRemover*>(arg);
    auto* self = static_cast<QuadricSimplifier*>(user);
    int const target = self->m_keys[static_cast<size_t>(self->m_v)].target;
    for (orv::DuEFace c : rem->lastCorners) {
      orv::DuFace* const f = c.Face();
      orv::DuVert* const a = f->vert[orv::next3(c.Tag())];
      orv::DuVert* const b = f->vert[orv::prev3(c.Tag())];
      if (a->index == target || b->index == target) continue;
      V3 const pa = self->Pos(a);
      V3 const pb = self->Pos(b);
      V3 const n = Normal(self->m_pos[static_cast<size_t>(target)].Pos(), pa, pb);
      V3 const pv = self->m_pos[static_cast<size_t>(self->m_v)].Pos();
      if (!(n.Dot(n) > 0) || n.Dot(Normal(pv, pa, pb)) <= 0) rem->accept = 0;
      return;
    }
    rem->accept = 0;  // u is not a neighbour any more
  }

  orv::DuTriang* m_mesh;
  orv::DuRemover m_remover;
  orv::TAry<orv::DuEFace> m_table;        // by vertex index: a corner of every vertex in the mesh
  std::vector<VertPos> m_pos;             // by vertex index
  std::vector<PlaneQuadric> m_quad;       // by vertex index
  std::vector<VertKey> m_keys;            // by vertex index
  int m_v = -1;                           // the index of the vertex being removed
  std::vector<orv::DuVert const*> m_uNb;  // the vertices joined to V's target (SpokeCost)
  int m_uNbFlops = -1;  // the remover's flop count m_uNb is up to date with; -1: none
};

}  // namespace orv_example

#endif  // ORV_EXAMPLES_QUADRIC_COST_H
