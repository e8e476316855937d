// The ear-clipping core shared by the polygon triangulator and the polygon breaker (private to
// the geometry subsystem).
#ifndef ORV_GEOMETRY_POLYTRI_DETAIL_H
#define ORV_GEOMETRY_POLYTRI_DETAIL_H

#include <orv/core/heap.h>
#include <orv/core/tary.h>
#include <orv/geometry/polytri.h>

#include <cmath>

namespace orv::detail {

// A uniform grid over the corners still in the ring, for counting the corners inside an ear
// without walking the whole ring. Each cell keeps its corners (a copy of the position and the
// node number) in one stretch of `items`, so that a query reads contiguous memory; a clipped
// corner is taken out by moving the cell's last entry into its place.
class CornerGrid {
 public:
  struct Item {
    FPoint p;
    int node;
  };

  // Spreads the `count` ring nodes starting at `first` over about count cells of their
  // bounding box; nodes are numbered from `base`, `total` nodes in all.
  void Build(EarNode* base, int total, EarNode* first, int count);
  // Takes node number i out of its cell.
  void Remove(int i);

  // Calls f(item) for every corner whose cell meets the convex polygon (vx[i], vy[i]), i < k
  // (k <= 4, in either orientation) grown by `margin` in both coordinates and by 1e-4 of a
  // cell against rounding. Each row of cells is scanned only over the polygon's extent in that
  // row, so that a long thin polygon visits the cells along it, not those of its bounding box.
  template <class F>
  void ForEachNear(double const* wx, double const* wy, int k, double margin, F const& f) const {
    // In cell units, rounding errs by far less than 1e-9 of a cell; an edge steeper than 1e-6
    // is cut by the rows, a flatter one taken whole, so a cut errs by less than 1e-4.
    const double kPad = 1e-4;
    struct Edge {
      double y0, y1, x0, x1, slope;  // y0 <= y1
      bool flat;
    } e[4];
    double mx = margin * m_sx + kPad, my = margin * m_sy + kPad;
    double vx[4], vy[4];
    for (int i = 0; i < k; ++i) vx[i] = CellUnitsX(wx[i]), vy[i] = CellUnitsY(wy[i]);
    double ylo = vy[0], yhi = vy[0];
    for (int i = 0; i < k; ++i) {
      int i1 = i + 1 == k ? 0 : i + 1;
      bool up = vy[i] <= vy[i1];
      Edge& g = e[i];
      g.y0 = up ? vy[i] : vy[i1], g.y1 = up ? vy[i1] : vy[i];
      g.x0 = up ? vx[i] : vx[i1], g.x1 = up ? vx[i1] : vx[i];
      double dy = g.y1 - g.y0, dx = g.x1 - g.x0;
      g.flat = dy < 1e-6 * (1 + std::fabs(dx));
      g.slope = g.flat ? 0.0 : dx / dy;
      ylo = vy[i] < ylo ? vy[i] : ylo, yhi = vy[i] > yhi ? vy[i] : yhi;
    }
    int iy0 = Cell(ylo - my, m_ny), iy1 = Cell(yhi + my, m_ny);
    for (int iy = iy0; iy <= iy1; ++iy) {
      // The rows at both ends also hold everything beyond the grid.
      double lo = iy == 0 ? -1e300 : iy - my;
      double hi = iy == m_ny - 1 ? 1e300 : iy + 1 + my;
      double xmin = 1e300, xmax = -1e300;
      for (int i = 0; i < k; ++i) {
        Edge const& g = e[i];
        if (g.y1 < lo || g.y0 > hi) continue;
        double xa = g.x0, xb = g.x1;
        if (!g.flat) {
          xa = g.x0 + ((lo > g.y0 ? lo : g.y0) - g.y0) * g.slope;
          xb = g.x0 + ((hi < g.y1 ? hi : g.y1) - g.y0) * g.slope;
        }
        if (xa > xb) {
          double t = xa;
          xa = xb, xb = t;
        }
        xmin = xa < xmin ? xa : xmin, xmax = xb > xmax ? xb : xmax;
      }
      if (xmin > xmax) continue;
      int ix0 = Cell(xmin - mx, m_nx), ix1 = Cell(xmax + mx, m_nx);
      int row = iy * m_nx;
      for (int ix = ix0; ix <= ix1; ++ix) {
        int cell = row + ix;
        Item const* it = m_items.data + m_start.data[cell];
        Item const* end = it + m_fill.data[cell];
        for (; it != end; ++it) f(*it);
      }
    }
  }

  int BuiltCount() const { return m_built; }
  // The box of the corners the grid was built over (it holds every corner still in it).
  double MinX() const { return m_x0; }
  double MinY() const { return m_y0; }
  double MaxX() const { return m_x1; }
  double MaxY() const { return m_y1; }

 private:
  double CellUnitsX(double x) const { return (x - m_x0) * m_sx; }
  double CellUnitsY(double y) const { return (y - m_y0) * m_sy; }
  int CellX(double x) const { return Cell(CellUnitsX(x), m_nx); }
  int CellY(double y) const { return Cell(CellUnitsY(y), m_ny); }
  static int Cell(double v, int n) {
    if (!(v > 0)) return 0;
    if (v >= n - 1) return n - 1;
    return static_cast<int>(v);
  }
  int CellOf(FPoint const& p) const { return CellY(p.y) * m_nx + CellX(p.x); }

  EarNode* m_base = nullptr;
  double m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0, m_sx = 0, m_sy = 0;
  int m_nx = 1, m_ny = 1, m_built = 0;
  TAry<int> m_start;   // first item of each cell
  TAry<int> m_fill;    // corners still in each cell
  TAry<Item> m_items;  // corners, grouped by cell
  TAry<int> m_slot;    // position of each node number in m_items, -1 when absent
};

// The clipping core: the node ring, the heap of corner costs and the grid.
class EarClipper : public PolygonTriangulator {
 public:
  EarClipper() : m_heap(8) {}
  virtual ~EarClipper() = default;
  EarClipper(EarClipper const&) = delete;
  EarClipper& operator=(EarClipper const&) = delete;

  void Triangulate(aryptr<FPoint> points, aryptr<int> const& indices, TAry<IVector>& out) override;
  void Triangulate(aryptr<FPoint> polygon, TAry<IVector>& out) override;

 private:
  // Clips the ring already set up in m_nodes (n >= 4 nodes) into out.
  void Clip(int n, TAry<IVector>& out);
  float EarCost(EarNode* c);
  // The number of other ring corners inside the ear of c: from the grid when one is in use,
  // else (and for ears the grid cannot bound) by walking the ring.
  int CountInside(EarNode* c) const;
  int CountInsideByWalk(EarNode* c) const;

  TAry<EarNode> m_nodes;
  PtrHeap<EarNode, &EarNode::cost, &EarNode::heapPos> m_heap;
  CornerGrid m_grid;
  bool m_useGrid = false;
  int m_remaining = 0;
};

}  // namespace orv::detail

#endif  // ORV_GEOMETRY_POLYTRI_DETAIL_H
