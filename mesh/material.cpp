/*
 * Keeps a surface material as three colours and a shininess, with a mask that records which of
 * them have been set. The setters here store a value and raise its bit together; merging,
 * comparison and averaging go by those bits and pass over unset fields, while the getters return
 * the stored value without looking at the mask. Opacity has no field or bit of its own here: it is
 * the alpha of the diffuse colour. The averager gathers a separate sum and count for each field
 * through += and divides only when asked, so adding can go on after an average is read.
 */
#include <orv/mesh/material.h>

#include "colorpack.h"

#include <cmath>

namespace orv {

// Constant-initialised (constexpr constructor): no load-order dependence.
constexpr float kAmbient12 = 12.0f / 255.0f;  // 0.047058824
DuMat const DuMat::dflt(FColor{0.8f, 0.8f, 0.8f, 1.0f},
                        FColor{kAmbient12, kAmbient12, kAmbient12, 1.0f},
                        FColor{0.0f, 0.0f, 0.0f, 1.0f}, 25);

namespace {

// The colour field a packed-integer or colour selector names; null for any other value.
FColor* ColorField(DuMat& m, unsigned which) {
  switch (which) {
    case MatDiffuse:
      return &m.diffuse;
    case MatAmbient:
      return &m.ambient;
    case MatSpecular:
      return &m.specular;
    default:
      return nullptr;
  }
}

// Copies the fields set in src, each when overwrite is true or the field is not yet set here.
void TakeFrom(DuMat& dst, DuMat const& src, bool overwrite) {
  // With overwrite false, a bit already raised in dst blocks the copy, so the receiver's own
  // values win. With it true, src wins wherever it has a value, and fields src lacks stay as they
  // were.
  auto wanted = [&](MatMaskValEnum bit) {
    return src.mask.Has(bit) && (overwrite || !dst.mask.Has(bit));
  };
  if (wanted(MatAmbient)) dst.ambient = src.ambient, dst.mask.Set(MatAmbient);
  if (wanted(MatDiffuse)) dst.diffuse = src.diffuse, dst.mask.Set(MatDiffuse);
  if (wanted(MatSpecular)) dst.specular = src.specular, dst.mask.Set(MatSpecular);
  if (wanted(MatShininess))
    dst.shininess = detail::ClampShininess(src.shininess), dst.mask.Set(MatShininess);
}

// The alpha of a colour as a shininess: truncated toward zero, clamped to 0..128, NaN 0.
int ShininessFromFloat(float a) {
  // Written as a negated test because every comparison with NaN is false; a <= 0 would let NaN
  // through to the cast.
  if (!(a > 0.0f)) return 0;
  // Must come before the cast: converting a float too large for int, or infinity, is undefined
  // behaviour.
  if (a >= 128.0f) return 128;
  return static_cast<int>(a);
}

void AddColor(float* sum, FColor const& c) {
  sum[0] += c.r;
  sum[1] += c.g;
  sum[2] += c.b;
  sum[3] += c.a;
}

FColor AvgColor(float const* sum, int n) {
  // The caller must pass a nonzero n; GetAvg checks each count first.
  double const k = 1.0 / n;
  return FColor{static_cast<float>(k * sum[0]), static_cast<float>(k * sum[1]),
                static_cast<float>(k * sum[2]), static_cast<float>(k * sum[3])};
}

}  // namespace

void DuMat::TakeAllFrom(DuMat const& src) { TakeFrom(*this, src, true); }

void DuMat::TakeRestFrom(DuMat const& src) { TakeFrom(*this, src, false); }

int DuMat::GetInt(MatMask which) const {
  switch (which.Value()) {
    case MatDiffuse:
      return static_cast<int>(detail::PackColorBits(diffuse));
    case MatAmbient:
      return static_cast<int>(detail::PackColorBits(ambient));
    case MatSpecular:
      return static_cast<int>(detail::PackColorBits(specular));
    case MatShininess:
      return shininess;
    default:
      return 0;
  }
}

void DuMat::SetInt(MatMask which, int value) {
  if (which.Value() == MatShininess) {
    shininess = detail::ClampShininess(value);
    mask.Set(MatShininess);
    return;
  }
  // A selector that names neither shininess nor one of the three colours gives null here, and the
  // material and its mask stay unchanged.
  if (FColor* c = ColorField(*this, which.Value())) {
    *c = detail::UnpackColorBits(static_cast<uint32_t>(value));
    mask.Set(which);
  }
}

bool DuMat::operator==(DuMat const& other) const {
  // Equal masks are settled first, so testing one side's bits below is enough. Values left in
  // unset fields do not make two materials differ.
  if (mask != other.mask) return false;
  if (mask.Has(MatDiffuse) && diffuse != other.diffuse) return false;
  if (mask.Has(MatAmbient) && ambient != other.ambient) return false;
  if (mask.Has(MatSpecular) && specular != other.specular) return false;
  if (mask.Has(MatShininess) && shininess != other.shininess) return false;
  return true;
}

FColor GetColor(DuMat const& m, MatMask which) {
  switch (which.Value()) {
    case MatDiffuse:
      // Alpha is reported as 1 here whatever is stored; the stored alpha is read through
      // MatOpacity.
      return FColor{m.diffuse.r, m.diffuse.g, m.diffuse.b, 1.0f};
    case MatAmbient:
      return m.ambient;
    case MatSpecular:
      return m.specular;
    case MatShininess:
      return FColor{0.0f, 0.0f, 0.0f, static_cast<float>(m.shininess)};
    case MatOpacity:
      return FColor{0.0f, 0.0f, 0.0f, m.diffuse.a};
    default:
      return FColor{0.0f, 0.0f, 0.0f, 1.0f};
  }
}

void SetColor(DuMat& m, MatMask which, FColor const& c) {
  switch (which.Value()) {
    case MatShininess:
      m.shininess = ShininessFromFloat(c.a);
      m.mask.Set(MatShininess);
      return;
    case MatOpacity:
      // Setting the alpha makes diffuse count as set, so its other components must hold a
      // meaningful colour first. They come from the default material, and an already set diffuse
      // keeps its own.
      if (!m.mask.Has(MatDiffuse)) {
        m.diffuse = DuMat::dflt.diffuse;
        m.mask.Set(MatDiffuse);
      }
      m.diffuse.a = c.a;
      return;
    default:
      if (FColor* field = ColorField(m, which.Value())) {
        *field = c;
        m.mask.Set(which);
      }
  }
}

DuMatAvg::DuMatAvg()
    : nAmbient(0),
      nDiffuse(0),
      nShininess(0),
      nSpecular(0),
      ambientSum{0, 0, 0, 0},
      diffuseSum{0, 0, 0, 0},
      specularSum{0, 0, 0, 0},
      shininessSum(0) {}

// Each field counts only the materials that set it, so the others do not pull its average toward
// zero.
DuMatAvg& DuMatAvg::operator+=(DuMat const& m) {
  if (m.mask.Has(MatAmbient)) ++nAmbient, AddColor(ambientSum, m.ambient);
  if (m.mask.Has(MatDiffuse)) ++nDiffuse, AddColor(diffuseSum, m.diffuse);
  if (m.mask.Has(MatSpecular)) ++nSpecular, AddColor(specularSum, m.specular);
  if (m.mask.Has(MatShininess)) ++nShininess, shininessSum += m.shininess;
  return *this;
}

DuMat DuMatAvg::GetAvg() const {
  DuMat out;
  if (nDiffuse != 0) out.diffuse = AvgColor(diffuseSum, nDiffuse), out.mask.Set(MatDiffuse);
  if (nAmbient != 0) out.ambient = AvgColor(ambientSum, nAmbient), out.mask.Set(MatAmbient);
  if (nSpecular != 0) out.specular = AvgColor(specularSum, nSpecular), out.mask.Set(MatSpecular);
  if (nShininess != 0) {
    // The fraction is dropped: shininess 10 and 21 from two materials, with a third that has none,
    // give 31 / 2 = 15.
    int64_t const s = shininessSum / nShininess;
    out.shininess = s < 0 ? 0 : s > 128 ? 128 : static_cast<int>(s);
    out.mask.Set(MatShininess);
  }
  return out;
}

}  // namespace orv
