#include "mesh_load.h"

#include "flags_lock.h"

namespace orv::detail {

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadMesh() {
  // The lock of the process-wide face and vertex flag allocators.
  LoadMeshFlags();
}

}  // namespace orv::detail
