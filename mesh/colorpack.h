// The packed-integer form of a colour, shared by the material setters and the part hash.
#ifndef ORV_MESH_COLORPACK_H
#define ORV_MESH_COLORPACK_H

#include <orv/geometry/color.h>
#include <orv/geometry/numeric.h>

#include <cstdint>

namespace orv::detail {

// One component: c x 255 in single precision, rounded to the nearest integer (ties to even,
// whatever the rounding mode) and limited to 0..255, so that an out-of-range component cannot spill
// into its neighbours' bytes; a NaN gives 0.
inline uint32_t PackComponent(float c) {
  float const v = c * 255.0f;
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint32_t>(RoundHalfEven(v));
}

// ((a << 8 | b) << 8 | g) << 8 | r.
inline uint32_t PackColorBits(FColor const& c) {
  return (((PackComponent(c.a) << 8 | PackComponent(c.b)) << 8 | PackComponent(c.g)) << 8) |
         PackComponent(c.r);
}

inline FColor UnpackColorBits(uint32_t v) {
  float const k = 0.003921569f;  // 1 / 255 as a float
  return FColor{static_cast<float>(v & 255u) * k, static_cast<float>((v >> 8) & 255u) * k,
                static_cast<float>((v >> 16) & 255u) * k, static_cast<float>(v >> 24) * k};
}

// Clamped to 0..128.
inline int ClampShininess(int s) { return s < 0 ? 0 : s > 128 ? 128 : s; }

}  // namespace orv::detail

#endif  // ORV_MESH_COLORPACK_H
