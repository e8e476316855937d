#include "flags_lock.h"

namespace orv::detail {

namespace {
// Only bits 24 to 31 are ever handed out by the process-wide allocators.
BitAllocator32 g_staticFaceFlags{0x00FFFFFFu};
BitAllocator32 g_staticVertFlags{0x00FFFFFFu};
}  // namespace

win32::CRITICAL_SECTION& MeshFlagLock() {
  static win32::CriticalSection lock;
  return lock.Get();
}

BitAllocator32& StaticFaceFlags() { return g_staticFaceFlags; }
BitAllocator32& StaticVertFlags() { return g_staticVertFlags; }

void LoadMeshFlags() { MeshFlagLock(); }

}  // namespace orv::detail
