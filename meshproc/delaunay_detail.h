// Pieces shared by the planar and the spherical triangulators.
#ifndef ORV_MESHPROC_DELAUNAY_DETAIL_H
#define ORV_MESHPROC_DELAUNAY_DETAIL_H

#include <orv/core/errorx.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>

namespace orv::detail {

// Links the n faces of a small closed surface to each other: every edge (u, v) of one face is
// joined to the face that holds (v, u). Quadratic in n; meant for the start surfaces.
void LinkClosedSurface(DuFace* const* faces, int n);

// The range lo - m .. hi + m rounded to floats, at least one float step beyond lo and hi and
// clamped to the finite floats, so that every value of lo .. hi lies strictly inside.
void WidenRange(double lo, double hi, double m, float& outLo, float& outHi);

// The margin of a box without extent around the given coordinates: 0.05 x their largest
// magnitude, at least 0.05.
double PointBoxMargin(double x0, double y0, double x1, double y1);

// DuTriang::Add for the triangulator T (DuPlaneTriang or DuSphereTriang) with its own flip test
// flipTest(e) called directly: the same location, split and flips, without the virtual and
// indirect calls of the inner loop. The faces the flips test next are loaded ahead.
template <class T, class P, class FlipTest>
DuVert* AddPointDirect(T& t, P const& p, int index, FlipTest flipTest) {
  DuFace* const F = t.T::InternalFindFace(t.gopher, &p);
  if (!F) return nullptr;
  t.gopher = F;
  for (int k = 0; k < 3; ++k) __builtin_prefetch(F->neigh[k].Face());
  DuFace* R = nullptr;
  DuFace* L = nullptr;
  DuVert* V = nullptr;
  t.T::MakeRLV(&p, index, R, L, V);
  Insert(F, L, R, V, aryptr<DuEFace>());
  int budget = t.nFaces;
  DuEFace const start(R, 0);
  DuEFace e = start;
  do {
    while (flipTest(e)) {
      if (--budget < 0) throw ErrorX("DuTriang::Add: the flip test does not settle");
      DuEFace const g = e.Slot();
      __builtin_prefetch(g.Face()->neigh[prev3(g.Tag())].Face());
      e.Flip(aryptr<DuEFace>());
    }
    e = e.ForwardCorner();
    if (!e) ThrowBadSpot();
  } while (e != start);
  return V;
}

}  // namespace orv::detail

#endif  // ORV_MESHPROC_DELAUNAY_DETAIL_H
