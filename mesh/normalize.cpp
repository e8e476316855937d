// Normalisation of sets of meshes: the joint box, the common scale and offset, and the pass
// over every coordinate array.
#include <orv/mesh/normalize.h>

#include <orv/mesh/dutrans.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orv {

namespace {

float ClampUnit(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // below 0, or not a number
  return v > 1.0f ? 1.0f : v;
}

// The distinct non-null meshes of the list (the order does not matter: every mesh gets the same
// map, and the joint box is a minimum and a maximum).
TAry<DuTrans*> Distinct(aryptr<DuTrans*> meshes) {
  TAry<DuTrans*> out;
  out.AbsReserve(meshes.count);
  for (DuTrans* m : meshes)
    if (m) out.qAdd(m);
  std::sort(out.begin(), out.end());
  out.SetSize(static_cast<int>(std::unique(out.begin(), out.end()) - out.begin()));
  return out;
}

// p -> s * p + offset (withScale) or p + offset, clamped when asked; the box becomes invalid.
void MoveAll(aryptr<DuTrans*> meshes, bool withScale, float s, FVector const& offset, bool clamp) {
  for (DuTrans* m : meshes) {
    for (FVector& p : m->coords) {
      FVector q = withScale ? FVector(s * p.x + offset.x, s * p.y + offset.y, s * p.z + offset.z)
                            : FVector(p.x + offset.x, p.y + offset.y, p.z + offset.z);
      if (clamp) q = FVector(ClampUnit(q.x), ClampUnit(q.y), ClampUnit(q.z));
      p = q;
    }
    m->bboxValid = false;
  }
}

}  // namespace

void WidenByMeshBoxes(aryptr<DuTrans*> meshes, TVBBox<float>& box) {
  for (DuTrans* m : meshes) {
    if (!m) continue;
    m->UpdateBBox(false);
    box.Extend(TVBBox<float>(m->bboxMin, m->bboxMax));  // an empty box adds nothing
  }
}

void NormalizeMeshes(aryptr<DuTrans*> meshes, FVector const& centre, float size, bool clampToUnit,
                     FVector* offset, float* scale) {
  TAry<DuTrans*> const set = Distinct(meshes);
  TVBBox<float> box;
  WidenByMeshBoxes(set, box);

  FVector const E = box.max - box.min;
  float const m = std::max(E.x, std::max(E.y, E.z));
  // No extent at all (an empty set, or a single point) gives no scale: 1 / FLT_MIN would carry
  // every coordinate to infinity. A set flat along one or two axes is scaled by its largest side.
  if (!box.IsValid() || !(m > 0.0f)) {
    if (offset) *offset = FVector(0, 0, 0);
    if (scale) *scale = 1.0f;
    return;
  }

  float const s = size / (m + FLT_MIN);
  float const h = s * 0.5f;
  FVector const off(centre.x - (box.min.x + box.max.x) * h, centre.y - (box.min.y + box.max.y) * h,
                    centre.z - (box.min.z + box.max.z) * h);
  // An infinite coordinate gives the scale 0 and an offset of inf x 0; a size too large for the
  // extent an infinite scale: either map would turn every coordinate into a NaN or an infinity.
  if (!std::isfinite(s) || !std::isfinite(off.x) || !std::isfinite(off.y) ||
      !std::isfinite(off.z)) {
    if (offset) *offset = FVector(0, 0, 0);
    if (scale) *scale = 1.0f;
    return;
  }
  if (std::fabs(s - 1.0f) > 1e-8) {
    MoveAll(set, true, s, off, clampToUnit);
    if (scale) *scale = s;
  } else {
    if (off.Sqr() > 1e-16) MoveAll(set, false, 1.0f, off, clampToUnit);
    if (scale) *scale = 1.0f;
  }
  if (offset) *offset = off;
}

void Normalize(aryptr<DuTrans*> meshes, FVector* offset, float* scale) {
  NormalizeMeshes(meshes, FVector(0.5f, 0.5f, 0.5f), 1.0f, true, offset, scale);
}

}  // namespace orv
