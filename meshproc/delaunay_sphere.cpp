// Delaunay triangulation on the sphere (the convex hull of the points) by incremental insertion
// from a tetrahedron: location by great-circle walks, 1-to-3 splits and flips of the edges that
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

struct V3 {
  double x, y, z;
};

inline V3 Of(FVector const& v) { return V3{v.x, v.y, v.z}; }
inline V3 Of(DuVert const* v) { return Of(SpherePos(v)); }
inline V3 Plus(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Cross(V3 a, V3 b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr double kArcEps = 1e-10;

// Whether the great-circle arc from m to p leaves the face across its edge (u, v).
inline bool ArcCrosses(V3 u, V3 v, V3 m, V3 p, V3 pm) {
  V3 const n = Cross(u, v);
  return Dot(n, m) >= kArcEps && Dot(n, p) <= -kArcEps && Dot(v, pm) <= -kArcEps &&
         Dot(u, pm) > kArcEps;
}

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
  V3 const p = Of(fp);
  hitCorner = DuEFace();
  DuFace* F = start ? start : faceList;
  if (!F) return nullptr;
  for (int steps = nFaces; steps > 0; --steps) {
    V3 const A = Of(F->vert[0]), B = Of(F->vert[1]), C = Of(F->vert[2]);
    V3 m = Plus(Plus(A, B), C);
    double const len = std::sqrt(Dot(m, m));
    if (len > 0) m = V3{m.x / len, m.y / len, m.z / len};
    V3 const pm = Cross(p, m);
    int k = -1;
    if (ArcCrosses(B, C, m, p, pm)) {
      k = 0;
    } else if (ArcCrosses(C, A, m, p, pm)) {
      k = 1;
    } else if (ArcCrosses(A, B, m, p, pm)) {
      k = 2;
    }
    if (k >= 0) {
      DuEFace const g = F->neigh[k];
      if (!g) return nullptr;
      F = g.Face();
      continue;
    }
    if (!(Dot(Cross(A, B), p) > kArcEps && Dot(Cross(B, C), p) > kArcEps &&
          Dot(Cross(C, A), p) > kArcEps))
      return nullptr;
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

// DuTriang::Add with the flip test called directly (see the planar AddPoint).
DuVert* AddPoint(DuSphereTriang& t, FVector const& p, int index) {
  DuFace* const F = t.DuSphereTriang::InternalFindFace(t.gopher, &p);
  if (!F) return nullptr;
  t.gopher = F;
  DuFace* R = nullptr;
  DuFace* L = nullptr;
  DuVert* V = nullptr;
  t.DuSphereTriang::MakeRLV(&p, index, R, L, V);
  Insert(F, L, R, V, aryptr<DuEFace>());
  int budget = t.nFaces;
  DuEFace const start(R, 0);
  DuEFace e = start;
  do {
    while (OrientTestAcross(e)) {
      if (--budget < 0) throw ErrorX("DuTriang::Add: the flip test does not settle");
      e.Flip(aryptr<DuEFace>());
    }
    e = e.ForwardCorner();
    if (!e) detail::ThrowBadSpot();
  } while (e != start);
  return V;
}

}  // namespace

int SphereOrientTest(DuEFace edge, void*, FlipTestCB*) { return OrientTestAcross(edge); }

DuTriang* TriangulateFVectors(TAry<FVector> const& points, int normalize) {
  std::unique_ptr<DuSphereTriang> t(new DuSphereTriang());
  int const n = points.count;
  if (n == 0) return t.release();
  // The points in curve order, normalized when asked; consecutive insertions then read
  // neighbouring memory.
  TAry<FVector> sorted(points);
  if (normalize) {
    for (FVector& p : sorted) {
      double const k = 1.0 / std::sqrt(p.Sqr() + DBL_MIN);
      p = FVector(float(p.x * k), float(p.y * k), float(p.z * k));
    }
  }
  t->ReserveFacesVerts(2 * n, n);
  TAry<int> ids(n, true);
  for (int i = 0; i < n; ++i) ids[i] = i;
  Zmej(sorted.data, ids.data, n, 0);
  TAry<int> order;
  Interleave(n, order);
  for (int k : order) AddPoint(*t, sorted.data[k], ids[k]);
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
