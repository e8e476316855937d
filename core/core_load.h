// Load-time set-up of the core subsystem, called once from the library's start-up place.
#ifndef ORV_CORE_LOAD_H
#define ORV_CORE_LOAD_H

namespace orv::detail {
void LoadCore();
}  // namespace orv::detail

#endif
