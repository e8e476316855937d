// Load-time step of the texture records.
#ifndef ORV_IMAGING_TXTINFO_LOAD_H
#define ORV_IMAGING_TXTINFO_LOAD_H

namespace orv::detail {
// Creates the lock of the client-flag allocator (called once, from LoadImaging).
void LoadTxtInfo();
}  // namespace orv::detail

#endif  // ORV_IMAGING_TXTINFO_LOAD_H
