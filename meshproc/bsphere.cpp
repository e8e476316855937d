// Bounding spheres in mesh and in world coordinates.
#include <orv/meshproc/bsphere.h>

#include <orv/geometry/triangle.h>
#include <orv/mesh/dutrans.h>

#include <cmath>

namespace orv {

namespace {

constexpr uint32_t kNotVisible = kDuHidden | kDuRemoved;

// The three corner positions of a visible face whose vertices all have coordinates.
bool VisibleCorners(DuTrans const* mesh, DuFace const* f, FVector const*& p0, FVector const*& p1,
                    FVector const*& p2) {
  if (f->flags & kNotVisible) return false;
  int const n = mesh->coords.count;
  int const i0 = f->vert[0]->index, i1 = f->vert[1]->index, i2 = f->vert[2]->index;
  // A negative index or one past the coordinates rejects the face, so the pointers set below stay
  // inside the array.
  if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) return false;
  p0 = mesh->coords.data + i0;
  p1 = mesh->coords.data + i1;
  p2 = mesh->coords.data + i2;
  return true;
}

// Three times the centroid, added in double; the callers divide by 3 once, after accumulating.
DVector Sum(FVector const& a, FVector const& b, FVector const& c) {
  return ToDVector(a) + ToDVector(b) + ToDVector(c);
}

// The box of the mesh's coordinates, brought up to date; false when it is empty.
bool MeshBox(DuTrans* mesh, FVector& lo, FVector& hi) {
  mesh->UpdateBBox(false);
  TVBBox<float> const box(mesh->bboxMin, mesh->bboxMax);
  if (!box.IsValid()) return false;
  lo = box.min;
  hi = box.max;
  return true;
}

void Grow(double& r, double v) {
  if (v > r) r = v;
}

// The largest distance from c to a point: the largest squared distance, rounded to float, then
// its square root.
double FarthestDistance(DVector const& c, aryptr<FVector> points) {
  // An empty list gives 0.
  double best = 0;
  for (FVector const& p : points) {
    double const d = (ToDVector(p) - c).Sqr();
    if (d > best) best = d;
  }
  return std::sqrt(double(static_cast<float>(best)));
}

double FarthestCorner(DVector const& c, TVBBox<float> const& box) {
  FVector corners[8];
  // Bits 0, 1 and 2 of i pick max over min in x, y and z: i = 5 gives (max.x, min.y, max.z).
  for (int i = 0; i < 8; ++i)
    corners[i] = FVector(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                         i & 4 ? box.max.z : box.min.z);
  return FarthestDistance(c, aryptr<FVector>(corners, 8));
}

}  // namespace

// ---- DuBSphereComputer.

void DuBSphereComputer::UpdateCenter(DuTrans* mesh) {
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    FVector const *p0, *p1, *p2;
    if (!VisibleCorners(mesh, f, p0, p1, p2)) continue;
    DVector const a = ToDVector(*p0);
    // The cross product's length is twice the area. The factor cancels because totalWeight carries
    // it too, and a degenerate face weighs 0.
    double const w = (ToDVector(*p2) - a).Cross(ToDVector(*p1) - a).Length();
    weightedSum += Sum(*p0, *p1, *p2) * w;
    totalWeight += w;
  }
}

void DuBSphereComputer::EndUpdateCenter() {
  // One face (0,0,0), (3,0,0), (0,3,0) has weight 9 and weighted sum (27,27,0); dividing by 3 * 9
  // gives (1,1,0). Without any area the centre keeps its previous value.
  if (totalWeight != 0) centre = (weightedSum * (1.0 / (3.0 * totalWeight))).ToFVector();
}

// Needs the final centre. The maximum stays squared across meshes, and ComputeBSphere takes the
// root at the end. Unlike the centre, it counts every coordinate, including those of hidden faces.
void DuBSphereComputer::UpdateRadius(DuTrans* mesh) {
  DVector const c = ToDVector(centre);
  for (FVector const& p : mesh->coords) {
    double const d = (ToDVector(p) - c).Sqr();
    if (d > sqrRadius) sqrRadius = static_cast<float>(d);
  }
}

// Two passes, since no distance can be measured until every mesh has contributed to the centre.
// Mesh transforms are not applied here.
void ComputeBSphere(aryptr<DuTrans*> meshes, DuBSphere& out) {
  DuBSphereComputer c;
  for (DuTrans* m : meshes)
    if (m) c.UpdateCenter(m);
  c.EndUpdateCenter();
  for (DuTrans* m : meshes)
    if (m) c.UpdateRadius(m);
  out.centre = c.centre;
  out.radius = std::sqrt(c.sqrRadius);
}

// ---- XFormedBSphere.

void XFormedBSphere::Reset() {
  // The centre mode is a setting rather than a result, so it survives the reset.
  bool const keep = boxCentres;
  *this = XFormedBSphere();
  boxCentres = keep;
}

void XFormedBSphere::UpdateCenter(DuTrans* mesh) {
  // In this mode each mesh with a valid box counts once, whatever its size.
  if (boxCentres) {
    FVector lo, hi;
    if (!MeshBox(mesh, lo, hi)) return;
    centre += ToDVector(mesh->xform.Apply((lo + hi) * 0.5f));
    weight += 1;
    return;
  }
  DVector s(0, 0, 0);
  double area = 0;
  for (DuFace* f = mesh->faceList; f; f = f->next) {
    FVector const *p0, *p1, *p2;
    if (!VisibleCorners(mesh, f, p0, p1, p2)) continue;
    double const a = Area(*p1, *p0, *p2);
    s += Sum(*p0, *p1, *p2) * a;
    area += a;
  }
  if (area == 0) return;
  FVector const c = mesh->xform.Apply((s * (1.0 / (3.0 * area))).ToFVector());
  // Area weights faces within a mesh, but nFaces weights the mesh against others: centres at x = 0
  // with 100 faces and x = 4 with 300 average to x = 3.
  centre += ToDVector(c) * double(mesh->nFaces);
  weight += mesh->nFaces;
}

void XFormedBSphere::UpdateCenter(aryptr<DuTrans*> meshes) {
  for (DuTrans* m : meshes)
    if (m) UpdateCenter(m);
}

void XFormedBSphere::EndUpdateCenter() {
  centre *= 1.0 / weight;
  // With the weight back at 1, a repeated call leaves the centre unchanged.
  weight = 1;
  centreReady = true;
}

// Bounds each distance by the triangle inequality: centre to transformed box centre, plus the
// reach from there times the scale. With d = 5, scale 2, box diagonal 6 and the farthest vertex 2
// from the box centre, decorRadius grows to 11 and radius to 9.
void XFormedBSphere::UpdateRadius(DuTrans* mesh) {
  FVector lo, hi;
  if (!MeshBox(mesh, lo, hi)) return;
  FVector const c = (lo + hi) * 0.5f;
  double const d = (ToDVector(mesh->xform.Apply(c)) - centre).Length();
  // A negative scale must not shrink the reach, hence the absolute value.
  double const s = std::fabs(double(mesh->xform.scale));
  double const h = (hi - lo).Length() * s * 0.5;
  Grow(decorRadius, d + h);
  if (boxCentres) {
    Grow(radius, d + h);
  } else {
    Grow(radius, d + FarthestDistance(ToDVector(c), mesh->coords) * s);
  }
}

void XFormedBSphere::UpdateRadius(aryptr<DuTrans*> meshes) {
  for (DuTrans* m : meshes)
    if (m) UpdateRadius(m);
}

// Points are compared with the centre directly, so they must already be in world coordinates;
// decorRadius is not touched.
void XFormedBSphere::UpdateRadius(aryptr<FVector> points) {
  if (points.count > 0) Grow(radius, FarthestDistance(centre, points));
}

void XFormedBSphere::UpdateRadius(TVBBox<float> const& box) {
  if (box.IsValid()) Grow(radius, FarthestCorner(centre, box));
}

void XFormedBSphere::UpdateDecorRadius(aryptr<FVector> points) {
  if (points.count > 0) Grow(decorRadius, FarthestDistance(centre, points));
}

// Grows decorRadius alone; radius keeps its value.
void XFormedBSphere::UpdateDecorRadius(TVBBox<float> const& box) {
  if (box.IsValid()) Grow(decorRadius, FarthestCorner(centre, box));
}

// The sphere is not reset first, so its boxCentres setting applies and anything accumulated
// earlier still counts.
void ComputeXFormedBSphere(aryptr<DuTrans*> meshes, XFormedBSphere& sphere) {
  sphere.UpdateCenter(meshes);
  sphere.EndUpdateCenter();
  sphere.UpdateRadius(meshes);
}

}  // namespace orv
