// Point insertion into a DuTriang: locate the face (through the triangulator's override), split
// it around the new vertex and flip the edges around the vertex that the flip test asks for.
#include <orv/mesh/dutriang.h>

#include <orv/core/errorx.h>
#include <orv/mesh/flips.h>
#include <orv/mesh/navigation.h>

namespace orv {

DuFace* DuTriang::FindFace(void const* point, int) {
  DuFace* const f = InternalFindFace(gopher, point);
  if (f) gopher = f;
  return f;
}

DuVert* DuTriang::Add(void const* point, int index) { return Add(point, gopher, index); }

DuVert* DuTriang::Add(void const* point, DuFace* start, int index) {
  DuFace* const F = InternalFindFace(start, point);
  if (!F) return nullptr;
  if (!flipTest.function) throw ErrorX("DuTriang::Add: no flip test");
  gopher = F;
  return InsertAndFlip(F, point, index);
}

DuVert* DuTriang::AddInto(DuFace* F, void const* point, int index) {
  return InsertAndFlip(F, point, index);
}

DuVert* DuTriang::InsertAndFlip(DuFace* F, void const* point, int index) {
  if (!flipTest.function) throw ErrorX("DuTriang::Add: no flip test");
  DuFace* R = nullptr;
  DuFace* L = nullptr;
  DuVert* V = nullptr;
  MakeRLV(point, index, R, L, V);
  Insert(F, L, R, V, aryptr<DuEFace>());
  // Every flip gives the new vertex one more face, so a sound flip test asks for fewer flips
  // than the mesh has faces.
  int budget = nFaces;
  DuEFace const start(R, 0);
  DuEFace e = start;
  detail::WalkGuard guard;
  do {
    // The flips put each new face of V's spot after the current corner, so the walk meets each
    // of them once and ends back at R.
    while (e.Slot() && flipTest.function(e, flipTest.context, &flipTest) != 0) {
      if (--budget < 0) throw ErrorX("DuTriang::Add: the flip test does not settle");
      e.Flip(aryptr<DuEFace>());
    }
    e = e.ForwardCorner();
    if (!e) detail::ThrowBadSpot();
    guard.Step(e);
  } while (e != start);
  return V;
}

}  // namespace orv
