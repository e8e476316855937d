// The ear-clipping core shared by the polygon triangulator and the polygon breaker (private to
// the geometry subsystem).
#ifndef ORV_GEOMETRY_POLYTRI_DETAIL_H
#define ORV_GEOMETRY_POLYTRI_DETAIL_H

#include <orv/core/heap.h>
#include <orv/core/tary.h>
#include <orv/geometry/polytri.h>

namespace orv::detail {

// A uniform grid over the corners still in the ring, for counting the corners inside an ear
// without walking the whole ring. Each cell keeps the node numbers of its corners in one
// stretch of `items`; a clipped corner is taken out by moving the cell's last entry into its
// place.
class CornerGrid {
 public:
  // Spreads the `count` ring nodes starting at `first` over about count cells of their
  // bounding box; nodes are numbered from `base`, `total` nodes in all.
  void Build(EarNode* base, int total, EarNode* first, int count);
  // Takes node number i out of its cell.
  void Remove(int i);
  // Calls f(node number) for every corner whose cell meets the box [x0, x1] x [y0, y1].
  template <class F>
  void ForEachIn(double x0, double y0, double x1, double y1, F const& f) const {
    int ix0 = CellX(x0), ix1 = CellX(x1), iy0 = CellY(y0), iy1 = CellY(y1);
    for (int iy = iy0; iy <= iy1; ++iy) {
      int row = iy * m_nx;
      for (int ix = ix0; ix <= ix1; ++ix) {
        int cell = row + ix;
        int const* it = m_items.data + m_start.data[cell];
        int const* end = it + m_fill.data[cell];
        for (; it != end; ++it) f(*it);
      }
    }
  }
  int BuiltCount() const { return m_built; }

 private:
  int CellX(double x) const { return Cell((x - m_x0) * m_sx, m_nx); }
  int CellY(double y) const { return Cell((y - m_y0) * m_sy, m_ny); }
  static int Cell(double v, int n) {
    if (!(v > 0)) return 0;
    if (v >= n - 1) return n - 1;
    return static_cast<int>(v);
  }
  int CellOf(FPoint const& p) const { return CellY(p.y) * m_nx + CellX(p.x); }

  EarNode* m_base = nullptr;
  double m_x0 = 0, m_y0 = 0, m_sx = 0, m_sy = 0;
  int m_nx = 1, m_ny = 1, m_built = 0;
  TAry<int> m_start;  // first item of each cell
  TAry<int> m_fill;   // corners still in each cell
  TAry<int> m_items;  // node numbers, grouped by cell
  TAry<int> m_slot;   // position of each node number in m_items, -1 when absent
};

// The clipping core: the node ring, the heap of corner costs and the grid.
class EarClipper : public PolygonTriangulator {
 public:
  EarClipper() : m_heap(8) {}
  virtual ~EarClipper() = default;
  EarClipper(EarClipper const&) = delete;
  EarClipper& operator=(EarClipper const&) = delete;

  void Triangulate(aryptr<FPoint> points, aryptr<int> const& indices,
                   TAry<IVector>& out) override;
  void Triangulate(aryptr<FPoint> polygon, TAry<IVector>& out) override;

 private:
  // Clips the ring already set up in m_nodes (n >= 4 nodes) into out.
  void Clip(int n, TAry<IVector>& out);
  float EarCost(EarNode* c);
  int CountInsideByWalk(EarNode* c) const;

  TAry<EarNode> m_nodes;
  PtrHeap<EarNode, &EarNode::cost, &EarNode::heapPos> m_heap;
  CornerGrid m_grid;
  bool m_useGrid = false;
  int m_remaining = 0;
};

}  // namespace orv::detail

#endif  // ORV_GEOMETRY_POLYTRI_DETAIL_H
