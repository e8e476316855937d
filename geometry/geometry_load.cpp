#include "geometry_load.h"

namespace orv::detail {

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadGeometry() {}

}  // namespace orv::detail
