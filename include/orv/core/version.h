// The library's version number, an exported data object that clients compare at run time.
//
//   if (orv::actual_orv_core_version < 633) { ... }
#ifndef ORV_CORE_VERSION_H
#define ORV_CORE_VERSION_H

#include <orv/config.h>

namespace orv {
// 633 for this release.
ORV_API extern const int actual_orv_core_version;
}  // namespace orv

#endif
