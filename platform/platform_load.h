// Load-time set-up of the platform subsystem, called once from the library's start-up place.
#ifndef ORV_PLATFORM_LOAD_H
#define ORV_PLATFORM_LOAD_H

namespace orv::detail {
void LoadPlatform();
}  // namespace orv::detail

#endif
