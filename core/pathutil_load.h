// Load-time set-up of the per-thread temporary-string pools (called from LoadCore).
#ifndef ORV_CORE_PATHUTIL_LOAD_H
#define ORV_CORE_PATHUTIL_LOAD_H

namespace orv::detail {
// Allocates the thread-local slot of the temporary-string pools and registers their kind.
void LoadTempStrings();
}  // namespace orv::detail

#endif
