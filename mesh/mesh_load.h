// Load-time set-up of the mesh subsystem, called once from the library's start-up place.
#ifndef ORV_MESH_LOAD_H
#define ORV_MESH_LOAD_H

namespace orv::detail {
void LoadMesh();
}  // namespace orv::detail

#endif
