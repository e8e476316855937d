// FColor: the RGBA colour of materials and meshes, four floats usually in [0, 1].
//
//   orv::FColor red{1.0f, 0.0f, 0.0f, 1.0f};
//   if (mat.diffuse != red) ...
#ifndef ORV_GEOMETRY_COLOR_H
#define ORV_GEOMETRY_COLOR_H

#include <orv/config.h>

namespace orv {

// Four floats r, g, b, a in that order; an aggregate with no text form.
struct FColor {
  float r, g, b, a;

  bool operator==(FColor const& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(FColor const& c) const { return !(*this == c); }
};

}  // namespace orv

#endif  // ORV_GEOMETRY_COLOR_H
