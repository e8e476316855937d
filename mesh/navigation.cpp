// The collectors of a vertex's corners and neighbour vertices.
#include <orv/mesh/navigation.h>

#include <orv/core/errorx.h>

namespace orv {

void detail::ThrowBadSpot() { throw ErrorX("Invalid Triangulation: Bad spot"); }

namespace {

// Appends the corner (H, next k) of every spot handle (H, k) of the walk that keep accepts.
template <class Keep>
void CollectCorners(DuEFace e, TAry<DuEFace>& out, int border, Keep keep) {
  out.Flush();
  spot_iterator it;
  it.Reset(e, border);
  do {
    DuEFace const corner = it.current.SpotToCorner();
    if (keep(corner.Face())) out.Add(corner);
  } while (it.Advance());
}

// Appends H.vert[prev k] of the first spot handle, then H.vert[k] of every spot handle (H, k),
// each when keep accepts it.
template <class Keep>
void CollectNeighbours(DuEFace e, PtrTAry<DuVert>& out, int border, Keep keep) {
  out.Flush();
  spot_iterator it;
  it.Reset(e, border);
  DuVert* const first = it.current.Face()->vert[prev3(it.current.Tag())];
  if (keep(first)) out.Add(first);
  do {
    DuVert* const v = it.current.Face()->vert[it.current.Tag()];
    if (keep(v)) out.Add(v);
  } while (it.Advance());
}

}  // namespace

void SpotFaces(DuEFace e, TAry<DuEFace>& out, int border) {
  CollectCorners(e, out, border, [](DuFace const*) { return true; });
}

void SpotFacesFL(DuEFace e, TAry<DuEFace>& out, int mask, int border) {
  uint32_t const m = static_cast<uint32_t>(mask);
  CollectCorners(e, out, border, [m](DuFace const* f) { return !(f->flags & m); });
}

void SpotFacesFI(DuEFace e, TAry<DuEFace>& out, int border) {
  CollectCorners(e, out, border, [](DuFace const* f) { return f->index >= 0; });
}

void SpotFacesVI(DuEFace e, TAry<DuEFace>& out, int border) {
  CollectCorners(e, out, border, [](DuFace const* f) {
    return f->vert[0]->index >= 0 && f->vert[1]->index >= 0 && f->vert[2]->index >= 0;
  });
}

void SpotVerts(DuEFace e, PtrTAry<DuVert>& out, int border) {
  CollectNeighbours(e, out, border, [](DuVert const*) { return true; });
}

void SpotVertsFL(DuEFace e, PtrTAry<DuVert>& out, int mask, int border) {
  uint32_t const m = static_cast<uint32_t>(mask);
  CollectNeighbours(e, out, border, [m](DuVert const* v) { return !(v->flags & m); });
}

void SpotVertsI(DuEFace e, PtrTAry<DuVert>& out, int border) {
  CollectNeighbours(e, out, border, [](DuVert const* v) { return v->index >= 0; });
}

}  // namespace orv
