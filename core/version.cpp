#include <orv/core/version.h>

namespace orv {
const int actual_orv_core_version = 633;
}  // namespace orv
