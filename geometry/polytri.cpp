// Ear clipping. The costs, the heap order and the re-costing of the two neighbours of each
// clipped corner follow the classic greedy scheme; what makes large polygons fast is the grid
// that counts the corners inside an ear from the cells near it instead of walking the whole
// ring. The grid only chooses which corners to test: every test is the same NotRightQ, so the
// counts, and with them the triangles, are exactly those of the ring walk (checked against the
// walk for every ear when ORV_DEBUG_CHECKS is on).
#include <orv/geometry/polytri.h>

#include <orv/core/errorx.h>
#include <orv/geometry/fitting.h>

#include "polytri_detail.h"
#include "triangle_detail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace orv {

namespace detail {

namespace {

// Below this many corners the ring walk is as fast as the grid.
const int kGridMin = 48;

inline double Max3(double a, double b, double c) {
  double m = a > b ? a : b;
  return m > c ? m : c;
}

// The ear a, b, d as its three orientation tests NotRightQ(a, b, q), NotRightQ(b, d, q) and
// NotRightQ(d, a, q): q is inside or on the border when all three hold.
class EarTest {
 public:
  EarTest(FPoint const& a, FPoint const& b, FPoint const& d) : m_ab(a, b), m_bd(b, d), m_da(d, a) {}
  bool Holds(FPoint const& q) const {
    return m_ab.NotRight(q) && m_bd.NotRight(q) && m_da.NotRight(q);
  }

 private:
  EdgeSide m_ab, m_bd, m_da;
};

inline bool Finite(FPoint const& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// ---- CornerGrid

void CornerGrid::Build(EarNode* base, int total, EarNode* first, int count) {
  m_base = base;
  m_built = count;
  double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
  EarNode* q = first;
  for (int k = 0; k < count; ++k, q = q->next) {
    x0 = q->p.x < x0 ? q->p.x : x0, x1 = q->p.x > x1 ? q->p.x : x1;
    y0 = q->p.y < y0 ? q->p.y : y0, y1 = q->p.y > y1 ? q->p.y : y1;
  }
  double w = x1 - x0, h = y1 - y0;
  int cells = count > 1 ? count : 1;
  if (w > 0 && h > 0) {
    double nx = std::sqrt(cells * (w / h));
    m_nx = nx < 1 ? 1 : nx > cells ? cells : static_cast<int>(nx);
    m_ny = cells / m_nx;
  } else {
    m_nx = w > 0 ? cells : 1;
    m_ny = h > 0 ? cells : 1;
  }
  m_x0 = x0, m_y0 = y0, m_x1 = x1, m_y1 = y1;
  m_sx = w > 0 ? m_nx / w : 0.0;
  m_sy = h > 0 ? m_ny / h : 0.0;

  int ncell = m_nx * m_ny;
  m_start.SetSize(ncell + 1);
  m_fill.SetSize(ncell);
  m_items.SetSize(count);
  for (int c = 0; c < ncell; ++c) m_fill.data[c] = 0;
  q = first;
  for (int k = 0; k < count; ++k, q = q->next) ++m_fill.data[CellOf(q->p)];
  int at = 0;
  for (int c = 0; c < ncell; ++c) {
    m_start.data[c] = at;
    at += m_fill.data[c];
    m_fill.data[c] = 0;
  }
  m_start.data[ncell] = at;
  // Node numbers run over the whole node array, also over corners already clipped.
  m_slot.SetSize(total);
  for (int i = 0; i < total; ++i) m_slot.data[i] = -1;
  q = first;
  for (int k = 0; k < count; ++k, q = q->next) {
    int c = CellOf(q->p);
    int s = m_start.data[c] + m_fill.data[c]++;
    int i = static_cast<int>(q - base);
    m_items.data[s] = Item{q->p, i};
    m_slot.data[i] = s;
  }
}

void CornerGrid::Remove(int i) {
  if (i < 0 || i >= m_slot.count) return;
  int s = m_slot.data[i];
  if (s < 0) return;
  int c = CellOf(m_base[i].p);
  int last = m_start.data[c] + --m_fill.data[c];
  Item moved = m_items.data[last];
  m_items.data[s] = moved;
  m_slot.data[moved.node] = s;
  m_slot.data[i] = -1;
}

// ---- EarClipper

int EarClipper::CountInsideByWalk(EarNode* c) const {
  FPoint const& a = c->prev->p;
  FPoint const& b = c->p;
  FPoint const& d = c->next->p;
  EarTest ear(a, b, d);
  int k = 0;
  for (EarNode* q = c->next->next; q != c->prev; q = q->next)
    if (ear.Holds(q->p)) ++k;
  return k;
}

// Each orientation test errs only for corners within about 1e-15 |q - base| of its edge's line
// (one rounding per difference and product). The grid therefore answers exactly when it is
// asked for a region that holds every corner the tests could take for inside:
//  - an ear whose smallest angle has a sine s >= 1e-3: such corners lie within about
//    2e-15 L / s of the ear (L its longest edge); the margin is a thousand times that;
//  - a thinner ear, of height h over its longest edge UV: the three lines pushed out by
//    e = 1e-13 D (D the diagonal of the grid's box, which bounds |q - base|) meet in a triangle
//    within h + 3e of the line UV and within 3 L e / h beyond U and V along it (the whole line
//    for a flat ear, h = 0: straight corners and repeated points);
//  - an ear of three equal points holds every other corner (each test passes for any point).
int EarClipper::CountInside(EarNode* c) const {
  if (!m_useGrid) return CountInsideByWalk(c);
  FPoint const& a = c->prev->p;
  FPoint const& b = c->p;
  FPoint const& d = c->next->p;
  double bax = double(b.x) - a.x, bay = double(b.y) - a.y;
  double dax = double(d.x) - a.x, day = double(d.y) - a.y;
  double dbx = double(d.x) - b.x, dby = double(d.y) - b.y;
  double l1 = bax * bax + bay * bay, l2 = dbx * dbx + dby * dby, l3 = dax * dax + day * day;
  double lmax = Max3(l1, l2, l3);
  if (lmax == 0) return m_remaining - 3;
  double cross = bax * day - bay * dax;
  double sine = std::fabs(cross) / std::sqrt(Max3(l1 * l2, l2 * l3, l3 * l1));

  double wx[4], wy[4];
  int k;
  double margin;
  if (sine >= 1e-3) {
    wx[0] = a.x, wy[0] = a.y, wx[1] = b.x, wy[1] = b.y, wx[2] = d.x, wy[2] = d.y;
    k = 3;
    margin = 2e-12 * std::sqrt(lmax) / sine;
  } else {
    // The strip around the longest edge UV; W is the third corner.
    FPoint const *U = &a, *V = &b, *W = &d;
    if (l2 == lmax) {
      U = &b, V = &d, W = &a;
    } else if (l3 == lmax) {
      U = &d, V = &a, W = &b;
    }
    double L = std::sqrt(lmax);
    double tx = (double(V->x) - U->x) / L, ty = (double(V->y) - U->y) / L;
    double nx = -ty, ny = tx;
    double h = std::fabs((double(W->x) - U->x) * nx + (double(W->y) - U->y) * ny);
    double gx = m_grid.MaxX() - m_grid.MinX(), gy = m_grid.MaxY() - m_grid.MinY();
    double e = 1e-13 * std::sqrt(gx * gx + gy * gy);
    double w = h + 3 * e;
    // Along the line: clipped to the projection of the grid's box.
    double s0 = 1e300, s1 = -1e300;
    for (int i = 0; i < 4; ++i) {
      double cx = (i & 1) ? m_grid.MaxX() : m_grid.MinX();
      double cy = (i & 2) ? m_grid.MaxY() : m_grid.MinY();
      double s = (cx - U->x) * tx + (cy - U->y) * ty;
      s0 = s < s0 ? s : s0, s1 = s > s1 ? s : s1;
    }
    double reach = h > 0 ? 3 * L * e / h : 1e300;
    if (-reach > s0) s0 = -reach;
    if (L + reach < s1) s1 = L + reach;
    double ux = U->x, uy = U->y;
    wx[0] = ux + s0 * tx - w * nx, wy[0] = uy + s0 * ty - w * ny;
    wx[1] = ux + s1 * tx - w * nx, wy[1] = uy + s1 * ty - w * ny;
    wx[2] = ux + s1 * tx + w * nx, wy[2] = uy + s1 * ty + w * ny;
    wx[3] = ux + s0 * tx + w * nx, wy[3] = uy + s0 * ty + w * ny;
    k = 4;
    margin = 0;
  }
  // The tests take the base of each edge by the address of a, b and d (node fields); the tested
  // corner may be the grid's copy.
  int ic = static_cast<int>(c - m_nodes.data);
  int ip = static_cast<int>(c->prev - m_nodes.data);
  int in = static_cast<int>(c->next - m_nodes.data);
  EarTest ear(a, b, d);
  int count = 0;
  m_grid.ForEachNear(wx, wy, k, margin, [&](CornerGrid::Item const& q) {
    if (q.node != ic && q.node != ip && q.node != in && ear.Holds(q.p)) ++count;
  });
  ORV_ASSERT_SLOW(count == CountInsideByWalk(c));
  return count;
}

float EarClipper::EarCost(EarNode* c) {
  FPoint const& a = c->prev->p;
  FPoint const& b = c->p;
  FPoint const& d = c->next->p;
  double bax = double(b.x) - a.x, bay = double(b.y) - a.y;
  double dax = double(d.x) - a.x, day = double(d.y) - a.y;
  if (bay * dax > day * bax) return FLT_MAX;  // turns clockwise: reflex
  double w = 1.0 + 10000.0 * CountInside(c);
  FPoint xy = SmallestTanImpl(a, b, d);
  if (xy.y != 0) return float(w * xy.x / (0.0001 * xy.x + xy.y));
  return float(1000.0 * w);
}

void EarClipper::Clip(int n, TAry<IVector>& out) {
  // The heap holds node pointers: empty it on every way out, exceptions included.
  struct FlushOnExit {
    PtrHeap<EarNode, &EarNode::cost, &EarNode::heapPos>& heap;
    ~FlushOnExit() { heap.Flush(); }
  } flush{m_heap};

  EarNode* base = m_nodes.data;
  bool finite = true;
  for (int i = 0; i < n && finite; ++i) finite = Finite(base[i].p);
  m_useGrid = finite && n > kGridMin;
  m_remaining = n;
  if (m_useGrid) m_grid.Build(base, n, base, n);

  for (int i = 0; i < n; ++i) m_heap.AddOrUpdate(base + i, EarCost(base + i));
  for (;;) {
    EarNode* c = m_heap.Remove();
    out.Add(IVector(c->prev->index, c->index, c->next->index));
    c->prev->next = c->next;
    c->next->prev = c->prev;
    if (m_remaining == 3) break;
    --m_remaining;
    if (m_useGrid) {
      m_grid.Remove(static_cast<int>(c - base));
      if (m_remaining <= kGridMin) {
        m_useGrid = false;
      } else if (2 * m_remaining <= m_grid.BuiltCount()) {
        m_grid.Build(base, n, c->next, m_remaining);  // keep the cells dense
      }
    }
    m_heap.AddOrUpdate(c->next, EarCost(c->next));
    m_heap.AddOrUpdate(c->prev, EarCost(c->prev));
  }
}

void EarClipper::Triangulate(aryptr<FPoint> points, aryptr<int> const& indices,
                             TAry<IVector>& out) {
  int n = indices.count;
  if (n >= 3) {
    for (int k = 0; k < n; ++k)
      if (static_cast<unsigned>(indices.data[k]) >= static_cast<unsigned>(points.count))
        throw ErrorX("PolygonTriangulator: corner index out of range");
  }
  out.Flush();
  if (n < 3) return;
  out.Reserve(n - 2);
  if (n == 3) {
    out.Add(IVector(indices.data[0], indices.data[1], indices.data[2]));
    return;
  }
  m_nodes.SetSize(n);
  EarNode* base = m_nodes.data;
  for (int k = 0; k < n; ++k) {
    EarNode& e = base[k];
    e.heapPos = -1;
    e.p = points.data[indices.data[k]];
    e.next = base + (k + 1 == n ? 0 : k + 1);
    e.prev = base + (k == 0 ? n - 1 : k - 1);
    e.index = indices.data[k];
  }
  Clip(n, out);
}

void EarClipper::Triangulate(aryptr<FPoint> polygon, TAry<IVector>& out) {
  int n = polygon.count;
  out.Flush();
  if (n < 3) return;
  out.Reserve(n - 2);
  if (n == 3) {
    out.Add(IVector(0, 1, 2));
    return;
  }
  m_nodes.SetSize(n);
  EarNode* base = m_nodes.data;
  for (int k = 0; k < n; ++k) {
    EarNode& e = base[k];
    e.heapPos = -1;
    e.p = polygon.data[k];
    e.next = base + (k + 1 == n ? 0 : k + 1);
    e.prev = base + (k == 0 ? n - 1 : k - 1);
    e.index = k;
  }
  Clip(n, out);
}

}  // namespace detail

namespace {

// Made by CreatePolygonTriangulator: a plain (not interlocked) count that starts at 0.
class PolygonTriangulatorImpl final : public detail::EarClipper {
 public:
  int AddRef() override { return ++m_refs; }
  int Release() override {
    int r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

 private:
  int m_refs = 0;
};

// The triangulator of TriangulatePolygon, which lives on the stack for one call.
class StackTriangulator final : public detail::EarClipper {
 public:
  int AddRef() override { return 2; }
  int Release() override { return 1; }
};

// Made by CreatePolygonBreaker. Its triangulator is the second base: AddRef and Release of
// either interface are the one pair below, so both share the breaker's count.
class PolygonBreakerImpl final : public PolygonBreaker, public detail::EarClipper {
 public:
  int AddRef() override { return ++m_refs; }
  int Release() override {
    int r = --m_refs;
    if (r == 0) delete this;
    return r;
  }
  void SetPoints(aryptr<FVector> points) override {
    m_points = points.data;
    m_pointCount = points.count;
  }
  bool Break(aryptr<int> polygon, TAry<IVector>& out) override;

 private:
  // The distinct corners in order of first appearance, into m_corners.
  void CollectCorners(aryptr<int> polygon);

  FVector* m_points = nullptr;  // the caller's, borrowed
  int m_pointCount = 0;
  TAry<FVector> m_corners;
  TAry<FPoint> m_flat;
  struct Seen {
    int vertex;
    int position;  // in m_corners
  };
  TAry<Seen> m_seen;
  TAry<uint64_t> m_keys;        // (vertex, position) pairs of long polygons
  TAry<unsigned char> m_first;  // per position: the vertex's first appearance
  int m_refs = 0;
  PlaneProjector m_projector;
};

void PolygonBreakerImpl::CollectCorners(aryptr<int> polygon) {
  int n = polygon.count;
  m_corners.Flush();
  m_seen.Flush();
  if (n <= 32) {
    for (int i = 0; i < n; ++i) {
      int v = polygon.data[i];
      bool seen = false;
      for (int k = 0; k < m_seen.count && !seen; ++k) seen = m_seen.data[k].vertex == v;
      if (seen) continue;
      m_seen.Add(Seen{v, m_corners.count});
      m_corners.Add(m_points[v]);
    }
    return;
  }
  // Long polygons: sorting (vertex, position) pairs finds the first appearance of every vertex
  // in O(n log n) instead of a linear search per entry; the corners come out the same.
  m_keys.SetSize(n);
  for (int i = 0; i < n; ++i)
    m_keys.data[i] = (uint64_t(uint32_t(polygon.data[i])) << 32) | uint32_t(i);
  std::sort(m_keys.data, m_keys.data + n);
  // The first key of each run of one vertex holds its first position.
  m_first.SetSize(n);
  for (int i = 0; i < n; ++i) m_first.data[i] = 0;
  for (int k = 0; k < n; ++k)
    if (k == 0 || (m_keys.data[k] >> 32) != (m_keys.data[k - 1] >> 32))
      m_first.data[m_keys.data[k] & 0xFFFFFFFFu] = 1;
  for (int i = 0; i < n; ++i) {
    if (!m_first.data[i]) continue;
    m_seen.Add(Seen{polygon.data[i], m_corners.count});
    m_corners.Add(m_points[polygon.data[i]]);
  }
}

bool PolygonBreakerImpl::Break(aryptr<int> polygon, TAry<IVector>& out) {
  int n = polygon.count;
  if (n >= 3) {
    for (int k = 0; k < n; ++k)
      if (static_cast<unsigned>(polygon.data[k]) >= static_cast<unsigned>(m_pointCount))
        throw ErrorX("PolygonBreaker: vertex index out of range");
  }
  out.Flush();
  if (n < 3) return false;
  out.Reserve(n - 2);
  if (n == 3) {
    out.Add(IVector(0, 1, 2));
    return true;
  }
  CollectCorners(polygon);
  if (m_projector.Project(m_corners, m_flat)) {
    EarClipper::Triangulate(m_flat, out);
    return true;
  }
  for (int i = 1; i <= n - 2; ++i) out.Add(IVector(0, i, i + 1));
  return false;
}

}  // namespace

PolygonTriangulator* CreatePolygonTriangulator() { return new PolygonTriangulatorImpl(); }

PolygonBreaker* CreatePolygonBreaker() { return new PolygonBreakerImpl(); }

void TriangulatePolygon(aryptr<FPoint> polygon, TAry<IVector>& out) {
  StackTriangulator t;
  t.Triangulate(polygon, out);
}

}  // namespace orv
