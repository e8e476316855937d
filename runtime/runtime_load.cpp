#include "runtime_load.h"

#include <orv/runtime/subsystem.h>

#include <cstdlib>

namespace orv::detail {

namespace {
void DeleteSubsystemManagerAtExit() { DeleteSubsystemManager(); }
}  // namespace

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadRuntime() {
  // The global delay server, then the links of the core cleanup chain (which puts them in
  // their places among the library's links, whatever the order of pushing).
  LoadDelayServer();
  LoadEventDispatcher();
  // Exit functions run in reverse order of registration: the subsystem manager's is registered
  // first so that the module manager's, registered after it, runs before it.
  std::atexit(&DeleteSubsystemManagerAtExit);
  LoadDllModules();
}

}  // namespace orv::detail
