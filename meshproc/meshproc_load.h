// Load-time set-up of the meshproc subsystem, called once from the library's start-up place.
#ifndef ORV_MESHPROC_LOAD_H
#define ORV_MESHPROC_LOAD_H

namespace orv::detail {
void LoadMeshproc();
}  // namespace orv::detail

#endif
