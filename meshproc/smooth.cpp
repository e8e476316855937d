// Angle-weighted smoothing, principal axes of a surface, and normalisation to a centre and size.
#include <orv/meshproc/smooth.h>

#include <orv/geometry/tensor.h>
#include <orv/geometry/triangle.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/navigation.h>
#include <orv/mesh/normalize.h>
#include <orv/mesh/normals.h>

#include "scan_util.h"
#include "../mesh/scoped_marks.h"

#include <cmath>

namespace orv {

namespace {

bool HasCoords(DuVert const* v, int n) { return v->index >= 0 && v->index < n; }

bool FaceHasCoords(DuFace const* f, int n) {
  return HasCoords(f->vert[0], n) && HasCoords(f->vert[1], n) && HasCoords(f->vert[2], n);
}

// The angle-weighted average of the midpoints of the edges opposite the vertex of corner (F, k)
// in its fan, or its own position. border: the spot walk's option (0 in the ring form, where
// the links close every fan; 1 elsewhere, to start an open fan at its first corner).
FVector Target(DuTrans* mesh, DuFace* F, int k, int border) {
  FVector const* const c = mesh->coords.data;
  int const n = mesh->coords.count;
  DVector const P = ToDVector(c[F->vert[k]->index]);
  DVector S(0, 0, 0);
  double W = 0;
  spot_iterator it;
  it.Reset(DuEFace(F, k), border);
  do {
    // Spot handle (G, j): the vertex sits at G's corner next j, the other two at j and prev j.
    DuFace* const G = it.current.Face();
    int const j = it.current.Tag();
    DuVert const* const a = G->vert[j];
    DuVert const* const b = G->vert[prev3(j)];
    if (!HasCoords(a, n) || !HasCoords(b, n)) continue;
    DVector const A = ToDVector(c[a->index]), B = ToDVector(c[b->index]);
    DVector const e1 = A - P, e2 = B - P;
    double const theta = std::atan2(e2.Cross(e1).Length(), e2.Dot(e1));
    W += theta;
    S += (A + B) * theta;
  } while (it.Advance());
  if (W <= 1e-10) return P.ToFVector();
  return (S * (1.0 / (2.0 * W))).ToFVector();
}

}  // namespace

void DuTransSmoother::DoSmooth() {
  if (!mesh) return;
  int const n = mesh->coords.count;
  targets.SetSize(n);
  detail::ClearedVertFlag done(mesh, 1);
  int const border = detail::InRingForm(mesh) ? 0 : 1;
  for (DuFace* F = mesh->faceList; F; F = F->next)
    for (int k = 0; k < 3; ++k) {
      DuVert* const V = F->vert[k];
      if (!HasCoords(V, n) || !detail::SetOnce(V->flags, done.Bits())) continue;
      targets.data[V->index] = Target(mesh, F, k, border);
    }
  if (alongNormals) ComputeNormals(mesh, mesh->coords, normals);
  FVector* const p = mesh->coords.data;
  for (DuVert* V = mesh->vertList; V; V = V->next) {
    if (!HasCoords(V, n) || !(V->flags & done.Bits())) continue;
    FVector& P = p[V->index];
    FVector const T = targets.data[V->index];
    FVector const moved = P + (T - P) * factor;
    if (!alongNormals) {
      P = moved;
    } else {
      FVector const N = normals.data[V->index];
      FVector const D = moved - P;
      P = P + N * static_cast<float>(N.Dot(D));
    }
  }
  mesh->GeometryChanged();
}

void GetSurfacePrincipalAxis(DuTrans& mesh, FVector& centre, FVector* axes) {
  FVector const* const p = mesh.coords.data;
  int const n = mesh.coords.count;
  FVector sum(0, 0, 0);
  double total = 0;
  for (DuFace* F = mesh.faceList; F; F = F->next) {
    if (!FaceHasCoords(F, n)) continue;
    FVector const &p0 = p[F->vert[0]->index], &p1 = p[F->vert[1]->index],
                  &p2 = p[F->vert[2]->index];
    double const a = Area(p1, p0, p2);
    sum += (p0 + p1 + p2) * static_cast<float>(a);
    total += a;
  }
  if (total != 0) {
    centre = sum * static_cast<float>(1.0 / (3.0 * total));
  } else {
    DVector mean(0, 0, 0);
    int count = 0;
    for (DuVert* V = mesh.vertList; V; V = V->next)
      if (HasCoords(V, n)) {
        mean += ToDVector(p[V->index]);
        ++count;
      }
    centre = count ? (mean * (1.0 / count)).ToFVector() : FVector(0, 0, 0);
  }
  Tensor M;
  M.Set(0);
  for (DuFace* F = mesh.faceList; F; F = F->next) {
    if (!FaceHasCoords(F, n)) continue;
    FVector const &p0 = p[F->vert[0]->index], &p1 = p[F->vert[1]->index],
                  &p2 = p[F->vert[2]->index];
    double const a = Area(p1, p0, p2);
    FVector const r0 = p0 - centre, r1 = p1 - centre, r2 = p2 - centre;
    M += (Tensor::Square(r0) + Tensor::Square(r1) + Tensor::Square(r2) + Tensor::Product(r0, r1) +
          Tensor::Product(r2, r1) + Tensor::Product(r0, r2)) *
         a;
  }
  M += M.Transposed();
  M.EigenSystem(axes, nullptr);
}

void Normalize(aryptr<DuTrans*> meshes, FVector const& centre, float size, FVector* offset,
               float* scale) {
  NormalizeMeshes(meshes, centre, size, false, offset, scale);
}

}  // namespace orv
