// The common scale and offset of a set of meshes.
#include <orv/mesh/normalize.h>

#include <orv/core/sort.h>
#include <orv/geometry/bbox.h>
#include <orv/geometry/numeric.h>
#include <orv/mesh/dutrans.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace orv {

namespace {

// The distinct non-null meshes in their first order of appearance.
PtrTAry<DuTrans> Distinct(aryptr<DuTrans*> meshes) {
  PtrTAry<DuTrans> sorted(meshes.count);
  for (DuTrans* m : meshes)
    if (m) sorted.qAdd(m);
  std::sort(sorted.begin(), sorted.end());
  TAry<uint8_t> taken(sorted.count, true, 0);
  PtrTAry<DuTrans> out(sorted.count);
  for (DuTrans* m : meshes) {
    if (!m) continue;
    int const at =
        static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), m) - sorted.begin());
    if (taken.data[at]) continue;
    taken.data[at] = 1;
    out.qAdd(m);
  }
  return out;
}

FVector Clamped(FVector p) { return FVector(Clamp01(p.x), Clamp01(p.y), Clamp01(p.z)); }

void Move(PtrTAry<DuTrans> const& meshes, float s, bool scaled, FVector offset, bool clamp) {
  for (DuTrans* mesh : meshes) {
    for (FVector& p : mesh->coords) {
      FVector const q = (scaled ? p * s : p) + offset;
      p = clamp ? Clamped(q) : q;
    }
    mesh->bboxValid = false;
  }
}

}  // namespace

void NormalizeMeshes(aryptr<DuTrans*> meshes, NormalizeRule const& rule, FVector* offset,
                     float* scale) {
  PtrTAry<DuTrans> const set = Distinct(meshes);
  TVBBox<float> box;
  for (DuTrans* mesh : set) {
    mesh->UpdateBBox(false);
    box.Extend(TVBBox<float>(mesh->bboxMin, mesh->bboxMax));
  }
  FVector const e = box.max - box.min;
  float const m = std::max(e.x, std::max(e.y, e.z));
  float const least = std::min(e.x, std::min(e.y, e.z));
  if (!(m > 0) || !std::isfinite(m) || (rule.needEveryAxis && !(least > 0))) {
    if (offset) *offset = FVector(0, 0, 0);
    if (scale) *scale = 1;
    return;
  }
  float const s = rule.size / (m + FLT_MIN);
  float const h = s * 0.5f;
  FVector const off = rule.centre - (box.max + box.min) * h;
  float written = 1;
  if (std::fabs(double(s) - 1.0) > 1e-8) {
    Move(set, s, true, off, rule.clampToUnitCube);
    written = s;
  } else if (off.Sqr() > 1e-16) {
    Move(set, 1, false, off, rule.clampToUnitCube);
  }
  if (scale) *scale = written;
  if (offset) *offset = off;
}

}  // namespace orv
