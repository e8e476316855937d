/*
 * Keeps a list of points together with a cached bounding box. ApplyXForm moves the points and
 * marks the box stale, and UpdateBBox rebuilds it only when it is stale or force is set. Any other
 * change to the points needs bboxValid cleared or force passed, or the old box stays.
 */
#include <orv/mesh/coords.h>

#include <orv/geometry/viewmat.h>

#include <cfloat>

namespace orv {

ObjCoords::ObjCoords()
    : bboxMin(FLT_MAX, FLT_MAX, FLT_MAX), bboxMax(-FLT_MAX, -FLT_MAX, -FLT_MAX), bboxValid(false) {}

ObjCoords::ObjCoords(ObjCoords const& other)
    : bboxMin(other.bboxMin),
      bboxMax(other.bboxMax),
      bboxValid(other.bboxValid),
      coords(other.coords) {}

ObjCoords& ObjCoords::operator=(ObjCoords const& other) {
  if (this != &other) {
    TAry<FVector> copy(other.coords);  // capacity = count, like the copy constructor
    // The copy is complete before anything here changes, so a failed allocation leaves this object
    // as it was.
    coords.Swap(copy);
    bboxMin = other.bboxMin;
    bboxMax = other.bboxMax;
    bboxValid = other.bboxValid;
  }
  return *this;
}

void ObjCoords::ApplyXForm(CTransform const& t) {
  ViewMat m;
  m.Set(t);
  for (FVector& p : coords) p = m * p;
  bboxValid = false;
}

void ObjCoords::UpdateBBox(bool force) {
  if (bboxValid && !force) return;
  // The box starts inside out so that the first point replaces both corners. With no points it
  // stays that way, yet still counts as valid.
  bboxMin = FVector(FLT_MAX, FLT_MAX, FLT_MAX);
  bboxMax = FVector(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (FVector const& p : coords) {
    FVector::SetMin(bboxMin, p);
    FVector::SetMax(bboxMax, p);
  }
  bboxValid = true;
}

}  // namespace orv
