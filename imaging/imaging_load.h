// Load-time set-up of the imaging subsystem, called once from the library's start-up place.
#ifndef ORV_IMAGING_LOAD_H
#define ORV_IMAGING_LOAD_H

namespace orv::detail {
void LoadImaging();
}  // namespace orv::detail

#endif
