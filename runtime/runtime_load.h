// Load-time set-up of the runtime subsystem, called once from the library's start-up place.
#ifndef ORV_RUNTIME_LOAD_H
#define ORV_RUNTIME_LOAD_H

namespace orv::detail {
void LoadRuntime();
}  // namespace orv::detail

#endif
