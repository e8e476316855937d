// Segment predicates and nearest points of a triangle.
#include <orv/geometry/segment.h>

#include <cfloat>
#include <cmath>

namespace orv {

namespace {

inline double Cross(DPoint const& u, DPoint const& v) { return u.x * v.y - u.y * v.x; }

// Both strictly on one side. A sign test, not c0 * c1 > 0: the product of two tiny values of
// one sign underflows to 0 and would pass them on as a crossing with a parameter outside [0, 1].
inline bool SameSide(double c0, double c1) { return (c0 > 0 && c1 > 0) || (c0 < 0 && c1 < 0); }

inline bool InUnit(double u) { return u >= 0 && u <= 1; }

// The cell coordinate of x: the truncation of x, or of x - 1 for negative x.
inline double CellOf(double x) { return x >= 0 ? std::trunc(x) : std::trunc(x - 1.0); }

inline double GuardFlt(double d) { return d + std::copysign(double(FLT_MIN), d); }

inline FPoint ToF(double x, double y) { return FPoint(float(x), float(y)); }

inline double Clip01(double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; }

// v0 + e * f, computed in double and rounded to floats.
inline FVector Along(FVector const& v0, FVector const& e, double f) {
  return FVector(float(v0.x + e.x * f), float(v0.y + e.y * f), float(v0.z + e.z * f));
}

// The nearest point of edge k (from vert k to vert k + 1); the parameter is rounded to float
// before it is compared with the squared length.
FVector NearestOnEdge(TriInfo const& tri, int k, FVector const& p) {
  float t = float((p - tri.vert[k]).Dot(tri.edge[k]));
  if (t <= 0) return tri.vert[k];
  if (t < tri.edgeSqr[k]) return Along(tri.vert[k], tri.edge[k], double(t) / tri.edgeSqr[k]);
  return tri.vert[(k + 1) % 3];
}

// The region logic shared by TriInfo::NAT and XTriInfo::NAT; beyond(k) says whether p lies
// beyond edge k.
template <class Beyond>
FVector Nearest(TriInfo const& tri, FVector const& p, Beyond beyond) {
  if (beyond(0)) {
    float t = float((p - tri.vert[0]).Dot(tri.edge[0]));
    if (t <= 0) return NearestOnEdge(tri, 2, p);
    if (t < tri.edgeSqr[0]) return Along(tri.vert[0], tri.edge[0], double(t) / tri.edgeSqr[0]);
    return NearestOnEdge(tri, 1, p);
  }
  if (beyond(1)) {
    float t = float((p - tri.vert[1]).Dot(tri.edge[1]));
    if (t <= 0) return tri.vert[1];
    if (t < tri.edgeSqr[1]) return Along(tri.vert[1], tri.edge[1], double(t) / tri.edgeSqr[1]);
    return NearestOnEdge(tri, 2, p);
  }
  if (beyond(2)) return NearestOnEdge(tri, 2, p);
  double h = (p - tri.vert[0]).Dot(tri.unitNormal);
  return Along(p, tri.unitNormal, -h);
}

}  // namespace

int SegXing(DPoint const& p0, DPoint const& p1, DPoint const& q0, DPoint const& q1, DPoint& s,
            DPoint& t) {
  DPoint d = p1 - p0;
  double L = d.Sqr();
  if (L == 0) {
    s = t = DPoint(0, 0);
    DPoint e = q1 - q0;
    double M = e.Sqr();
    if (M == 0) return p0 == q0 ? 1 : 0;
    DPoint w = p0 - q0;
    if (Cross(w, e) != 0) return 0;
    double u = e.Dot(w) / M;
    s.y = t.y = u;
    return InUnit(u) ? 1 : 0;
  }
  DPoint w0 = q0 - p0, w1 = q1 - p0;
  double c0 = Cross(d, w0), c1 = Cross(d, w1);
  if (SameSide(c0, c1)) return 0;
  if (c0 != 0 || c1 != 0) {
    double r = c0 / (c0 - c1);
    DPoint X = q0 + (q1 - q0) * r;
    double u = d.Dot(X - p0) / L;
    s = DPoint(u, r);
    return InUnit(u) ? 1 : 0;
  }
  double u0 = d.Dot(w0) / L, u1 = d.Dot(w1) / L;
  if (u0 == u1) {
    if (!InUnit(u0)) return 0;
    s = DPoint(u0, 0);
    return 1;
  }
  if (u0 < u1) {
    if (!(u0 <= 1 && u1 >= 0)) return 0;
    s = u0 <= 0 ? DPoint(0, -u0 / (u1 - u0)) : DPoint(u0, 0);
    t = u1 <= 1 ? DPoint(u1, 1) : DPoint(1, (1 - u0) / (u1 - u0));
  } else {
    if (!(u0 >= 0 && u1 <= 1)) return 0;
    s = u1 <= 0 ? DPoint(0, u0 / (u0 - u1)) : DPoint(u1, 1);
    t = u0 <= 1 ? DPoint(u0, 0) : DPoint(1, (1 - u0) / (u1 - u0));
  }
  return s == t ? 1 : 2;
}

int SegLineXing(DPoint const& p0, DPoint const& p1, DPoint const& q, DPoint const& dir, double& s,
                double& t) {
  s = t = 0;
  DPoint d = p1 - p0;
  if (d.Sqr() == 0) return Cross(p0 - q, dir) == 0 ? 1 : 0;
  double c0 = Cross(dir, p0 - q), c1 = Cross(dir, p1 - q);
  if (SameSide(c0, c1)) return 0;
  if (c0 != 0) {
    s = c1 == 0 ? 1.0 : Cross(dir, q - p0) / Cross(dir, d);
    return 1;
  }
  if (c1 == 0) {
    t = 1;
    return 2;
  }
  return 1;
}

bool InSector(DPoint const& a, DPoint const& b, DPoint const& p) {
  double c = Cross(a, b);
  if (c == 0 && a.Dot(b) > 0) return Cross(a, p) == 0 && a.Dot(p) >= 0;
  if (c >= 0) return Cross(a, p) >= 0 && Cross(p, b) >= 0;
  return Cross(a, p) >= 0 || Cross(p, b) >= 0;
}

bool IntersectsQ(FPoint const& p0, FPoint const& p1, FPoint const& q0, FPoint const& q1) {
  DPoint s, t;
  return SegXing(DPoint(p0.x, p0.y), DPoint(p1.x, p1.y), DPoint(q0.x, q0.y), DPoint(q1.x, q1.y), s,
                 t) != 0;
}

void BreakPeriodicSegment(FPoint a, FPoint b, PeriodicSegmentCB* cb) {
  if (!cb) return;
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
    return;
  // Cell-local coordinates in double: a whole-number shift of a float is exact there, so the
  // walk below moves from cell to cell without drift.
  double cx = CellOf(a.x), cy = CellOf(a.y);
  double ax = a.x - cx, ay = a.y - cy, bx = b.x - cx, by = b.y - cy;
  const int kMaxPieces = 1 << 24;
  for (int piece = 1;; ++piece) {
    if (bx >= 0 && bx <= 1 && by >= 0 && by <= 1) {
      cb->Segment(ToF(ax, ay), ToF(bx, by));
      return;
    }
    // Clip the end to the cell border in two rounds; each round applies the first test that
    // holds.
    double ex = bx, ey = by;
    for (int round = 0; round < 2; ++round) {
      if (ex < 0) {
        double k = ax / GuardFlt(ax - ex);
        ey = ay + k * (ey - ay), ex = 0;
      } else if (ex > 1) {
        double k = (1 - ax) / GuardFlt(ex - ax);
        ey = ay + k * (ey - ay), ex = 1;
      } else if (ey < 0) {
        double k = ay / GuardFlt(ay - ey);
        ex = ax + k * (ex - ax), ey = 0;
      } else if (ey > 1) {
        double k = (1 - ay) / GuardFlt(ey - ay);
        ex = ax + k * (ex - ax), ey = 1;
      }
    }
    ex = Clip01(ex), ey = Clip01(ey);  // rounding must not leave the cell
    // A start on the border it leaves through gives no piece of its own.
    if (ex != ax || ey != ay) cb->Segment(ToF(ax, ay), ToF(ex, ey));
    if (piece >= kMaxPieces) return;
    // Go on in the cell beyond the border the piece ended on. The cell follows the direction
    // of travel, so a point on the left or bottom border moving left or down goes to the lower
    // cell (the cell rule for the start alone would keep it where it is).
    bool moved = false;
    if (ex == 1 && bx > 1) {
      cx += 1, bx -= 1, ex = 0, moved = true;
    } else if (ex == 0 && bx < 0) {
      cx -= 1, bx += 1, ex = 1, moved = true;
    }
    if (ey == 1 && by > 1) {
      cy += 1, by -= 1, ey = 0, moved = true;
    } else if (ey == 0 && by < 0) {
      cy -= 1, by += 1, ey = 1, moved = true;
    }
    if (!moved) return;
    ax = ex, ay = ey;
  }
}

void TriInfo::Set(FVector const& a, FVector const& b, FVector const& c) {
  vert[0] = a, vert[1] = b, vert[2] = c;
  edge[0] = b - a, edge[1] = c - b, edge[2] = a - c;
  for (int k = 0; k < 3; ++k) edgeSqr[k] = float(edge[k].Sqr());
  normal = edge[0].Cross(edge[1]);
  double len = normal.Length();
  normalLen = float(len);
  double k = 1.0 / (double(normalLen) + FLT_MIN);
  unitNormal = FVector(float(normal.x * k), float(normal.y * k), float(normal.z * k));
}

FVector TriInfo::NAT(FVector const& p) const {
  return Nearest(*this, p, [&](int k) { return edge[k].Cross(normal).Dot(p - vert[k]) > 0; });
}

bool TriInfo::IsProjEnclosed(FVector const& p) const {
  for (int k = 0; k < 3; ++k)
    if (edge[k].Cross(normal).Dot(p - vert[k]) > 0) return false;
  return true;
}

void XTriInfo::Set(FVector const& a, FVector const& b, FVector const& c) {
  TriInfo::Set(a, b, c);
  for (int k = 0; k < 3; ++k) {
    side[k].sideNormal = edge[k].Cross(normal);
    side[k].sideOffset = float(side[k].sideNormal.Dot(vert[k]));
  }
}

FVector XTriInfo::NAT(FVector const& p) const {
  return Nearest(*this, p, [&](int k) { return side[k].sideNormal.Dot(p) > side[k].sideOffset; });
}

}  // namespace orv
