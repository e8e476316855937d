// The process-wide flag-bit allocators of the meshes and the one lock that guards them.
#ifndef ORV_MESH_FLAGS_LOCK_H
#define ORV_MESH_FLAGS_LOCK_H

#include <orv/core/bits.h>
#include <orv/platform/win32_sync.h>

namespace orv::detail {

// The flag lock, made at load (LoadMeshFlags).
win32::CRITICAL_SECTION& MeshFlagLock();
// The allocators of bits 24 to 31 (0x00FFFFFF used at load); call them under the flag lock.
BitAllocator32& StaticFaceFlags();
BitAllocator32& StaticVertFlags();
// Makes the flag lock; called once from the subsystem's load function.
void LoadMeshFlags();

}  // namespace orv::detail

#endif  // ORV_MESH_FLAGS_LOCK_H
