// Load-time step of the error codes: creates the registry's lock.
#ifndef ORV_CORE_ERRCODES_LOAD_H
#define ORV_CORE_ERRCODES_LOAD_H

namespace orv::detail {
// Creates the critical section that guards the error-code registry (called once, from LoadCore).
void LoadErrorCodes();
}  // namespace orv::detail

#endif
