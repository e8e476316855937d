#include "core_load.h"

#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/memory.h>

#include "errcodes_load.h"
#include "fragments_load.h"
#include "pathutil_load.h"
#include "timer_load.h"
#include "warnings_kind.h"

namespace orv::detail {

namespace {
// The core cleanup chain's link that empties the error prefix.
FuncChainLink g_errorPrefixLink{&ClearErrorPrefix, nullptr};
}  // namespace

// Objects this subsystem creates at load are made here, in a fixed order.
void LoadCore() {
  // The emergency reserve and the new handler, before anything else can run short.
  SafetyPools::GetSafetyPools();
  // The per-thread kind of the temporary-string pools (slot allocated, registered).
  LoadTempStrings();
  // The per-thread kind of the warning text (slot allocated, registered).
  WarningKind();
  // The lock of the error-code registry (the registry itself is made on first use).
  LoadErrorCodes();
  // The performance-counter period.
  LoadTimers();
  PushCoreCleanupLink(g_errorPrefixLink, CoreCleanupLink::ErrorPrefix);
  PushFragmentFactoryCleanupLink();
}

}  // namespace orv::detail
