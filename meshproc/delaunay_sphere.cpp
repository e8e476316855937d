// Delaunay triangulation on the sphere (the convex hull of the points) by incremental insertion
// from a tetrahedron: location by visibility walks, 1-to-3 splits and flips of the edges that
// are not locally convex.
#include <orv/core/errorx.h>
#include <orv/geometry/pointorder.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>
#include <orv/meshproc/delaunay.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "delaunay_detail.h"
#include "predicates.h"

namespace orv {

namespace {

// Orientation of the face (a, b, c) seen from the origin: positive when it faces away from it.
inline double OrientFromOrigin(FVector const& a, FVector const& b, FVector const& c) {
  double const pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
  double const o[3] = {0, 0, 0};
  return detail::Orient3d(pa, pb, pc, o);
}

}  // namespace

DuSphereTriang::DuSphereTriang()
    : DuTriang(static_cast<int>(sizeof(FVector)), 0), hitCorner(), tolerance(0) {
  flipTest.function = SphereOrientTest;
  flipTest.context = nullptr;
  DuVert* v[4] = {};
  DuFace* f[4] = {};
  // The records come from this container's pools, which its destructor frees if this throws.
  for (int i = 0; i < 4; ++i) v[i] = NewVert(0, -1);
  for (int i = 0; i < 4; ++i) f[i] = NewFace(0, -1);
  float const a = static_cast<float>(std::sqrt(2.0 / 3.0));
  float const b = static_cast<float>(-std::sqrt(2.0) / 3.0);
  float const c = static_cast<float>(std::sqrt(8.0) / 3.0);
  float const third = static_cast<float>(-1.0 / 3.0);
  SpherePos(v[0]) = FVector(-a, b, third);
  SpherePos(v[1]) = FVector(a, b, third);
  SpherePos(v[2]) = FVector(0, c, third);
  SpherePos(v[3]) = FVector(0, 0, 1);
  Tetrahedron(f, v);
  DuFace* fr[4] = {f[3], f[2], f[1], f[0]};
  DuVert* vr[4] = {v[3], v[2], v[1], v[0]};
  PtrTAry<DuFace> faces(fr, 4, false);
  PtrTAry<DuVert> verts(vr, 4, false);
  DuTriang::Init(faces, verts);
}

DuSphereTriang::~DuSphereTriang() = default;

void DuSphereTriang::MakeRLV(void const* point, int index, DuFace*& R, DuFace*& L, DuVert*& V) {
  DuTriang::MakeRLV(point, index, R, L, V);
  SpherePos(V) = *static_cast<FVector const*>(point);
}

DuFace* DuSphereTriang::InternalFindFace(DuFace* start, void const* point) {
  FVector const& fp = *static_cast<FVector const*>(point);
  hitCorner = DuEFace();
  if (!std::isfinite(fp.x) || !std::isfinite(fp.y) || !std::isfinite(fp.z)) return nullptr;
  DuFace* F = start ? start : faceList;
  if (!F) return nullptr;
  double const P[3] = {fp.x, fp.y, fp.z};
  // A visibility walk: from F, cross an edge whose plane through the origin has p strictly on
  // its outer side (det[u, v, p] < 0 for the edge from u to v), trying the edges after the one
  // the walk came in by first (that one last: in a sound mesh p lies inside it), until p lies
  // inside the face or on its boundary.
  int from = 2;
  for (int steps = nFaces; steps > 0; --steps) {
    int exit = -1;
    bool onEdge = false;
    for (int i = 1; i <= 3 && exit < 0; ++i) {
      int const k = (from + i) % 3;
      FVector const& u = SpherePos(F->vert[next3(k)]);
      FVector const& v = SpherePos(F->vert[prev3(k)]);
      double const U[3] = {u.x, u.y, u.z}, V[3] = {v.x, v.y, v.z}, O[3] = {0, 0, 0};
      double const d = detail::Orient3d(U, V, P, O);
      if (d < 0) {
        exit = k;
      } else if (d == 0) {
        onEdge = true;
      }
    }
    if (exit >= 0) {
      DuEFace const g = F->neigh[exit];
      if (!g) return nullptr;
      F = g.Face();
      from = g.Tag();
      continue;
    }
    // Inside F, or on an edge's plane (a vertex included): such a point is not inserted.
    if (onEdge) return nullptr;
    if (tolerance > 0) {
      for (int i = 0; i < 3; ++i)
        if (SpherePos(F->vert[i]).DistSqr(fp) < double(tolerance) * tolerance) {
          hitCorner = DuEFace(F, i);
          return nullptr;
        }
    }
    return F;
  }
  throw ErrorX("findface: infinite loop.");
}

namespace {

// SphereOrientTest.
inline int OrientTestAcross(DuEFace edge) {
  DuFace* const F = edge.Face();
  DuEFace const g = F->neigh[edge.Tag()];
  if (!g) return 0;
  DuFace* const G = g.Face();
  int const j = g.Tag();
  FVector const& p = SpherePos(F->vert[edge.Tag()]);
  FVector const& q = SpherePos(G->vert[j]);
  FVector const& r = SpherePos(G->vert[next3(j)]);
  FVector const& s = SpherePos(G->vert[prev3(j)]);
  double const P[3] = {p.x, p.y, p.z}, Q[3] = {q.x, q.y, q.z}, R[3] = {r.x, r.y, r.z},
               S[3] = {s.x, s.y, s.z};
  // det[q - p; s - p; r - p] > 0: q lies above the plane of F = (p, s, r).
  if (!(detail::Orient3d(Q, S, R, P) > 0)) return 0;
  return OrientFromOrigin(p, s, q) > 0 && OrientFromOrigin(q, r, p) > 0 ? 1 : 0;
}

}  // namespace

int SphereOrientTest(DuEFace edge, void*, FlipTestCB*) { return OrientTestAcross(edge); }

DuTriang* TriangulateFVectors(TAry<FVector> const& points, int normalize) {
  std::unique_ptr<DuSphereTriang> t(new DuSphereTriang());
  int const n = points.count;
  if (n == 0) return t.release();
  // The points in curve order, normalized when asked; consecutive insertions then read
  // neighbouring memory. Points with a coordinate that is not finite are never inserted, and an
  // infinite one would stop the sort at its first split: they are left out.
  TAry<FVector> sorted(n);
  TAry<int> ids(n);
  for (int i = 0; i < n; ++i) {
    FVector p = points.data[i];
    if (normalize) {
      double const k = 1.0 / std::sqrt(p.Sqr() + DBL_MIN);
      p = FVector(float(p.x * k), float(p.y * k), float(p.z * k));
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
    sorted.Add(p);
    ids.Add(i);
  }
  t->ReserveFacesVerts(2 * sorted.count, sorted.count);
  Zmej(sorted.data, ids.data, sorted.count, 0);
  // Copies of one vector end up next to each other in the sorted order. Only the first is
  // inserted in list order, and only it can be inserted at all (the others lie on its edges):
  // it alone is kept, so that the copy of the lowest index wins, as in list order.
  int m = 0;
  for (int i = 0; i < sorted.count;) {
    int keep = i, j = i + 1;
    for (; j < sorted.count && sorted.data[j] == sorted.data[i]; ++j)
      if (ids.data[j] < ids.data[keep]) keep = j;
    sorted.data[m] = sorted.data[keep];
    ids.data[m] = ids.data[keep];
    ++m;
    i = j;
  }
  sorted.SetSize(m);
  ids.SetSize(m);
  TAry<int> order;
  Interleave(m, order);
  for (int k : order)
    detail::AddPointDirect(*t, sorted.data[k], ids[k],
                           [](DuEFace e) { return OrientTestAcross(e) != 0; });
  return t.release();
}

void Tetrahedron(DuFace* faces[4], DuVert* verts[4]) {
  DuVert* const* T = verts;
  faces[0]->setverts(T[1], T[3], T[0]);
  faces[1]->setverts(T[2], T[3], T[1]);
  faces[2]->setverts(T[0], T[3], T[2]);
  faces[3]->setverts(T[0], T[2], T[1]);
  detail::LinkClosedSurface(faces, 4);
}

}  // namespace orv
