// Ear clipping. The costs, the heap order and the re-costing of the two neighbours of each
// clipped corner follow the classic greedy scheme; what makes large polygons fast is the grid
// that counts the corners inside an ear from the cells its box meets instead of walking the
// whole ring. The grid only chooses which corners to test: every test is the same NotRightQ, so
// the counts, and with them the triangles, are exactly those of the ring walk.
#include <orv/geometry/polytri.h>

#include <orv/core/errorx.h>

#include "polytri_detail.h"
#include "triangle_detail.h"

#include <cfloat>
#include <cmath>

namespace orv {

namespace detail {

namespace {

// Below this many corners the ring walk is as fast as the grid.
const int kGridMin = 48;

inline double Max3(double a, double b, double c) {
  double m = a > b ? a : b;
  return m > c ? m : c;
}

inline double Min3(double a, double b, double c) {
  double m = a < b ? a : b;
  return m < c ? m : c;
}

// q inside the ear a, b, d or on its border, as the three orientation tests decide it.
inline bool InEar(FPoint const& a, FPoint const& b, FPoint const& d, FPoint const& q) {
  return NotRightQImpl(a, b, q) && NotRightQImpl(b, d, q) && NotRightQImpl(d, a, q);
}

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
  m_x0 = x0, m_y0 = y0;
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
    m_items.data[s] = i;
    m_slot.data[i] = s;
  }
}

void CornerGrid::Remove(int i) {
  if (i < 0 || i >= m_slot.count) return;
  int s = m_slot.data[i];
  if (s < 0) return;
  int c = CellOf(m_base[i].p);
  int last = m_start.data[c] + --m_fill.data[c];
  int moved = m_items.data[last];
  m_items.data[s] = moved;
  m_slot.data[moved] = s;
  m_slot.data[i] = -1;
}

// ---- EarClipper

int EarClipper::CountInsideByWalk(EarNode* c) const {
  FPoint const& a = c->prev->p;
  FPoint const& b = c->p;
  FPoint const& d = c->next->p;
  int k = 0;
  for (EarNode* q = c->next->next; q != c->prev; q = q->next)
    if (InEar(a, b, d, q->p)) ++k;
  return k;
}

float EarClipper::EarCost(EarNode* c) {
  FPoint const& a = c->prev->p;
  FPoint const& b = c->p;
  FPoint const& d = c->next->p;
  double bax = double(b.x) - a.x, bay = double(b.y) - a.y;
  double dax = double(d.x) - a.x, day = double(d.y) - a.y;
  if (bay * dax > day * bax) return FLT_MAX;  // turns clockwise: reflex

  int inside = -1;
  if (m_useGrid) {
    // The grid answers for ears whose smallest angle has a sine of at least 1e-6: a corner
    // that the tests could take for inside (rounding included) then lies within 1e-9 edge
    // lengths of the ear, far inside the box margin. Thinner ears walk the ring.
    double dbx = double(d.x) - b.x, dby = double(d.y) - b.y;
    double l1 = bax * bax + bay * bay, l2 = dbx * dbx + dby * dby, l3 = dax * dax + day * day;
    double cross = bax * day - bay * dax;
    if (cross > 0 && cross * cross >= 1e-12 * Max3(l1 * l2, l2 * l3, l3 * l1)) {
      double margin = 1e-6 * std::sqrt(Max3(l1, l2, l3));
      EarNode* base = m_nodes.data;
      EarNode* prev = c->prev;
      EarNode* next = c->next;
      int k = 0;
      m_grid.ForEachIn(Min3(a.x, b.x, d.x) - margin, Min3(a.y, b.y, d.y) - margin,
                       Max3(a.x, b.x, d.x) + margin, Max3(a.y, b.y, d.y) + margin, [&](int i) {
                         EarNode* q = base + i;
                         if (q != c && q != prev && q != next && InEar(a, b, d, q->p)) ++k;
                       });
      ORV_ASSERT_SLOW(k == CountInsideByWalk(c));
      inside = k;
    }
  }
  if (inside < 0) inside = CountInsideByWalk(c);

  double w = 1.0 + 10000.0 * inside;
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

}  // namespace

PolygonTriangulator* CreatePolygonTriangulator() { return new PolygonTriangulatorImpl(); }

void TriangulatePolygon(aryptr<FPoint> polygon, TAry<IVector>& out) {
  StackTriangulator t;
  t.Triangulate(polygon, out);
}

}  // namespace orv
