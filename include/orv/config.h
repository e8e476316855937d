// Build-wide definitions shared by every public header of orv_coredll.
//
//   class ORV_API Thing { ... };      // exported from liborv_coredll.so
//   ORV_ASSERT(i < count);            // cheap invariant, on in every build we ship
//   ORV_ASSERT_SLOW(mesh.Validate()); // whole-structure check, on with ORV_DEBUG_CHECKS
#ifndef ORV_CONFIG_H
#define ORV_CONFIG_H

// The library is compiled with -fvisibility=hidden; everything a client may name carries this.
#define ORV_API __attribute__((visibility("default")))

namespace orv {
// Reports a broken invariant (file, line, condition text) on standard error and aborts.
// Never used for outside input: that is an ErrorX in every build.
[[noreturn]] ORV_API void AssertFailed(const char* file, int line, const char* cond) noexcept;
}  // namespace orv

#if defined(ORV_NO_ASSERT)
#define ORV_ASSERT(cond) ((void)0)
#else
#define ORV_ASSERT(cond) ((cond) ? (void)0 : ::orv::AssertFailed(__FILE__, __LINE__, #cond))
#endif

#if defined(ORV_DEBUG_CHECKS)
#define ORV_ASSERT_SLOW(cond) ((cond) ? (void)0 : ::orv::AssertFailed(__FILE__, __LINE__, #cond))
#else
#define ORV_ASSERT_SLOW(cond) ((void)0)
#endif

#endif  // ORV_CONFIG_H
