// The library's one start-up place: a single static initializer runs each subsystem's load
// function in layer order, so no behaviour depends on the order of static initializers
// across files.
#include "platform/platform_load.h"
#include "core/core_load.h"
#include "geometry/geometry_load.h"
#include "imaging/imaging_load.h"
#include "mesh/mesh_load.h"
#include "meshproc/meshproc_load.h"
#include "textformats/textformats_load.h"
#include "runtime/runtime_load.h"

namespace {

struct LibraryStartup {
  LibraryStartup() {
    orv::detail::LoadPlatform();
    orv::detail::LoadCore();
    orv::detail::LoadGeometry();
    orv::detail::LoadImaging();
    orv::detail::LoadMesh();
    orv::detail::LoadMeshproc();
    orv::detail::LoadTextformats();
    orv::detail::LoadRuntime();
  }
};

// Runs before any client code: the loader initializes a shared library before its users.
const LibraryStartup g_startup;

}  // namespace
