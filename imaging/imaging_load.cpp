#include "imaging_load.h"

#include "txtinfo_load.h"

namespace orv::detail {

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadImaging() {
  // Texture records: the lock of the client-flag allocator, the cleanup link of the format names.
  LoadTxtInfo();
}

}  // namespace orv::detail
