// Load-time set-up of the geometry subsystem, called once from the library's start-up place.
#ifndef ORV_GEOMETRY_LOAD_H
#define ORV_GEOMETRY_LOAD_H

namespace orv::detail {
void LoadGeometry();
}  // namespace orv::detail

#endif
