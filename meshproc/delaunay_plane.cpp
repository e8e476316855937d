// Planar Delaunay triangulation by incremental insertion (Lawson's flips after each 1-to-3
// split), with point location by a visibility walk that pivots around one vertex of the current
// face, and a frame that closes the triangulation into a surface.
#include <orv/meshproc/delaunay.h>

#include <orv/core/errorx.h>
#include <orv/geometry/pointorder.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "delaunay_detail.h"
#include "predicates.h"

namespace orv {

namespace detail {

void LinkClosedSurface(DuFace* const* faces, int n) {
  for (int i = 0; i < n; ++i) faces[i]->setneighs(DuEFace(), DuEFace(), DuEFace());
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      DuFace* const F = faces[i];
      if (F->neigh[k]) continue;
      DuVert* const u = F->vert[next3(k)];
      DuVert* const v = F->vert[prev3(k)];
      for (int j = 0; j < n; ++j)
        for (int m = 0; m < 3; ++m) {
          DuFace* const G = faces[j];
          if (G != F && G->vert[next3(m)] == v && G->vert[prev3(m)] == u) {
            F->neigh[k] = DuEFace(G, m);
            G->neigh[m] = DuEFace(F, k);
          }
        }
    }
}

void WidenRange(double lo, double hi, double m, float& outLo, float& outHi) {
  double const a = std::max(lo - m, -double(FLT_MAX));
  double const b = std::min(hi + m, double(FLT_MAX));
  float fa = static_cast<float>(a);
  float fb = static_cast<float>(b);
  // Rounding may bring a small margin back onto the points themselves.
  if (!(fa < static_cast<float>(lo)) && fa > -FLT_MAX) fa = std::nextafter(fa, -FLT_MAX);
  if (!(fb > static_cast<float>(hi)) && fb < FLT_MAX) fb = std::nextafter(fb, FLT_MAX);
  outLo = fa;
  outHi = fb;
}

double PointBoxMargin(double x0, double y0, double x1, double y1) {
  double const s = std::max({1.0, std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)});
  return 0.05 * s;
}

}  // namespace detail

namespace {

inline double Orient(DuVert const* a, DuVert const* b, FPoint p) {
  FPoint const& pa = PlanePos(a);
  FPoint const& pb = PlanePos(b);
  return detail::Orient2d(pa.x, pa.y, pb.x, pb.y, p.x, p.y);
}

// Starts loading the faces the walk may enter next from F, and the vertex it will read there.
inline void Prefetch(DuFace const* F) {
  for (int k = 0; k < 3; ++k) __builtin_prefetch(F->neigh[k].Face());
}

// A face the walk may enter: present and visible.
inline bool Enterable(DuEFace g) { return g && !(g.Face()->flags & kDuHidden); }

DuFace* FirstVisible(DuFace* f) {
  while (f && (f->flags & kDuHidden)) f = f->next;
  return f;
}

// The visible face of the list that contains p (edges included), by exhaustive search.
DuFace* ScanForFace(DuFace* list, FPoint p) {
  for (DuFace* f = list; f; f = f->next) {
    if (f->flags & kDuHidden) continue;
    if (Orient(f->vert[0], f->vert[1], p) >= 0 && Orient(f->vert[1], f->vert[2], p) >= 0 &&
        Orient(f->vert[2], f->vert[0], p) >= 0)
      return f;
  }
  return nullptr;
}

// The in-circle value of the vertex at corner e against the face across its edge; 0 when that
// face is hidden or missing.
inline double InCircleAcross(DuEFace e) {
  DuFace* const F = e.Face();
  DuEFace const g = F->neigh[e.Tag()];
  if (!g || (g.Face()->flags & kDuHidden)) return 0;
  DuFace const* G = g.Face();
  FPoint const& p = PlanePos(F->vert[e.Tag()]);
  FPoint const& a = PlanePos(G->vert[0]);
  FPoint const& b = PlanePos(G->vert[1]);
  FPoint const& c = PlanePos(G->vert[2]);
  return detail::InCircle(a.x, a.y, b.x, b.y, c.x, c.y, p.x, p.y);
}

inline bool Coincides(FPoint p, DuVert const* v, float eps) {
  FPoint const& q = PlanePos(v);
  return std::fabs(double(p.x) - q.x) + std::fabs(double(p.y) - q.y) <= eps;
}

}  // namespace

// ---- DuPlaneTriang.

DuPlaneTriang::DuPlaneTriang(FPoint const& lo, FPoint const& hi, int init)
    : DuTriang(static_cast<int>(sizeof(FPoint)), 0), hitCorner(), epsilon(2e-8f), min(lo), max(hi) {
  flipTest.function = PlaneInCircleTest;
  flipTest.context = nullptr;
  if (init) Init();
}

DuPlaneTriang::~DuPlaneTriang() = default;

void DuPlaneTriang::MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V) {
  DuTriang::MakeRLV(point, index, R, L, V);
  PlanePos(V) = *static_cast<FPoint const*>(point);
}

DuFace* DuPlaneTriang::InternalFindFace(DuFace* start, void const* point) {
  FPoint const p = *static_cast<FPoint const*>(point);
  hitCorner = DuEFace();
  // Also false for coordinates that are not numbers.
  if (!(p.x > min.x && p.y > min.y && p.x < max.x && p.y < max.y)) return nullptr;
  DuFace* F = start;
  if (!F || (F->flags & kDuHidden)) F = FirstVisible(faceList);
  if (!F) return nullptr;

  // Pivot A at corner c; B follows it and C precedes it in F. s = orient(A, B, p) and
  // t = orient(A, C, p): p lies inside the wedge of F at A when s >= 0 and t <= 0.
  int c = 0;
  DuVert* A = F->vert[0];
  DuVert* B = F->vert[1];
  DuVert* C = F->vert[2];
  double s = Orient(A, B, p);
  double t = Orient(A, C, p);
  bool found = false;
  for (int steps = nFaces + 1; steps > 0; --steps) {
    if (s < 0) {  // p right of A -> B: cross A-B, A stays the pivot
      DuEFace const g = F->neigh[prev3(c)];
      if (!Enterable(g)) return nullptr;
      F = g.Face();
      Prefetch(F);
      c = prev3(g.Tag());
      C = B;
      B = F->vert[g.Tag()];
      t = s;
      s = Orient(A, B, p);
    } else if (t > 0) {  // p left of A -> C: cross A-C
      DuEFace const g = F->neigh[next3(c)];
      if (!Enterable(g)) return nullptr;
      F = g.Face();
      Prefetch(F);
      c = next3(g.Tag());
      B = C;
      C = F->vert[g.Tag()];
      s = t;
      t = Orient(A, C, p);
    } else {
      double const d = Orient(C, B, p);
      if (d <= 0) {
        found = true;
        break;
      }
      // p beyond B-C: cross it; C becomes the pivot.
      DuEFace const g = F->neigh[c];
      if (!Enterable(g)) return nullptr;
      F = g.Face();
      Prefetch(F);
      c = next3(g.Tag());
      A = C;
      C = F->vert[g.Tag()];
      s = d;
      t = Orient(A, C, p);
    }
  }
  if (!found) {
    // Visibility walks end in every Delaunay triangulation; a constrained one may lead the walk
    // round in a cycle.
    F = ScanForFace(faceList, p);
    if (!F) return nullptr;
    c = 0;
    A = F->vert[0];
    B = F->vert[1];
    C = F->vert[2];
  }
  if (Coincides(p, A, epsilon)) {
    hitCorner = DuEFace(F, c);
    return nullptr;
  }
  if (Coincides(p, B, epsilon)) {
    hitCorner = DuEFace(F, next3(c));
    return nullptr;
  }
  if (Coincides(p, C, epsilon)) {
    hitCorner = DuEFace(F, prev3(c));
    return nullptr;
  }
  return F;
}

void DuPlaneTriang::Init() {
  if (nVerts != 0 || nFaces != 0) return;
  DuVert* v[5] = {};
  DuFace* f[6] = {};
  try {
    for (int i = 0; i < 4; ++i) v[i] = NewVert(kDuEdgeFlag, -1);
    v[4] = NewVert(kDuHidden, -1);
    for (int i = 0; i < 6; ++i) f[i] = NewFace(i < 2 ? 0 : kDuHidden, -1);
  } catch (...) {
    for (DuVert* x : v)
      if (x) DeleteVert(x);
    for (DuFace* x : f)
      if (x) DeleteFace(x);
    throw;
  }
  PlanePos(v[0]) = FPoint(min.x, min.y);
  PlanePos(v[1]) = FPoint(max.x, min.y);
  PlanePos(v[2]) = FPoint(max.x, max.y);
  PlanePos(v[3]) = FPoint(min.x, max.y);
  PlanePos(v[4]) = FPoint(100, 100);
  TwoFaces(f, v);
  // Listed so that the visible faces and P0 head the lists.
  DuFace* fr[6] = {f[5], f[4], f[3], f[2], f[1], f[0]};
  DuVert* vr[5] = {v[4], v[3], v[2], v[1], v[0]};
  PtrTAry<DuFace> faces(fr, 6, false);
  PtrTAry<DuVert> verts(vr, 5, false);
  DuTriang::Init(faces, verts);
  gopher = f[0];
}

void DuPlaneTriang::ResetLimits(FPoint const& lo, FPoint const& hi, bool margin) {
  if (nVerts != 0 || nFaces != 0) return;
  if (!margin) {
    min = lo;
    max = hi;
  } else {
    double const dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y;
    double m = 0.05 * std::sqrt(dx * dx + dy * dy);
    if (!(m > 0)) m = detail::PointBoxMargin(lo.x, lo.y, hi.x, hi.y);
    detail::WidenRange(lo.x, hi.x, m, min.x, max.x);
    detail::WidenRange(lo.y, hi.y, m, min.y, max.y);
  }
  Init();
}

// ---- Flip tests.

double PlaneFlipValue(DuEFace edge) { return edge ? InCircleAcross(edge) : 0; }

int PlaneFlipTest(DuEFace edge) { return edge && InCircleAcross(edge) > 0 ? 1 : 0; }

int PlaneInCircleTest(DuEFace edge, void*, FlipTestCB*) { return InCircleAcross(edge) > 0 ? 1 : 0; }

// ---- Building from point lists.

void GetPlaneLimits(aryptr<FPoint> points, FPoint& min, FPoint& max) {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (FPoint const& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    if (!any) {
      x0 = x1 = p.x;
      y0 = y1 = p.y;
      any = true;
      continue;
    }
    x0 = std::min(x0, double(p.x));
    x1 = std::max(x1, double(p.x));
    y0 = std::min(y0, double(p.y));
    y1 = std::max(y1, double(p.y));
  }
  double mx = 0.05 * (x1 - x0);
  double my = 0.05 * (y1 - y0);
  // A set without width or height (collinear along an axis) would lie on its own frame.
  if (!(mx > 0)) mx = my;
  if (!(my > 0)) my = mx;
  if (!(mx > 0)) mx = my = detail::PointBoxMargin(x0, y0, x1, y1);
  detail::WidenRange(x0, x1, mx, min.x, max.x);
  detail::WidenRange(y0, y1, my, min.y, max.y);
}

DuPlaneTriang* TriangulatePoints(TAry<FPoint> const& points) {
  FPoint lo, hi;
  GetPlaneLimits(points, lo, hi);
  return TriangulatePoints(points, lo, hi);
}

DuPlaneTriang* TriangulatePoints(TAry<FPoint> const& points, FPoint const& min, FPoint const& max) {
  std::unique_ptr<DuPlaneTriang> t(new DuPlaneTriang(min, max, 1));
  int const n = points.count;
  if (n > 0) {
    t->ReserveFacesVerts(2 * n, n);
    // Points with a coordinate that is not finite are never inserted, and one infinite
    // coordinate would stop the spatial sort at its first split: they are left out here.
    TAry<FPoint> sorted(n);
    TAry<int> ids(n);
    for (int i = 0; i < n; ++i) {
      FPoint const& p = points.data[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      sorted.Add(p);
      ids.Add(i);
    }
    Zmej(sorted.data, ids.data, sorted.count, 0);
    TAry<int> order;
    Interleave(sorted.count, order);
    // The sorted copy holds the same points in curve order, so that consecutive insertions
    // read neighbouring memory.
    for (int k : order)
      detail::AddPointDirect(*t, sorted.data[k], ids[k],
                             [](DuEFace e) { return InCircleAcross(e) > 0; });
  }
  return t.release();
}

void TwoFaces(DuFace* faces[6], DuVert* verts[5]) {
  DuVert* const* P = verts;
  faces[0]->setverts(P[0], P[1], P[2]);
  faces[1]->setverts(P[0], P[2], P[3]);
  faces[2]->setverts(P[4], P[2], P[1]);
  faces[3]->setverts(P[4], P[3], P[2]);
  faces[4]->setverts(P[4], P[0], P[3]);
  faces[5]->setverts(P[4], P[1], P[0]);
  detail::LinkClosedSurface(faces, 6);
}

}  // namespace orv
