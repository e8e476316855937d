// The per-thread kind that holds the warning text; made at load by LoadCore.
#ifndef ORV_CORE_WARNINGS_KIND_H
#define ORV_CORE_WARNINGS_KIND_H

#include <orv/core/cstring.h>
#include <orv/core/threaddata.h>

namespace orv::detail {

// The kind, created (slot allocated, registered) on the first call.
ThreadLocal<cstring>& WarningKind();

}  // namespace orv::detail

#endif
