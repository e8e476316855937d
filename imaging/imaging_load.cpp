#include "imaging_load.h"

#include "imagefile_load.h"
#include "txtinfo_load.h"

namespace orv::detail {

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadImaging() {
  // The image-format registry's and the format names' links on the core cleanup chain.
  LoadImageFiles();
  // Texture records: the lock of the client-flag allocator.
  LoadTxtInfo();
}

}  // namespace orv::detail
