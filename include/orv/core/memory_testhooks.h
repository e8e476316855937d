// Test-only hooks into the checked allocation functions: fault injection and the reserve.
// Not for production code. Every hook is process-wide; a test that sets one clears it again
// (MemoryHooksGuard does that on every path).
//
//   // Every allocation of an operation fails in turn; after each MemErrorX the object must still
//   // be valid and nothing may leak.
//   for (int n = 1;; ++n) {
//     orv::memtest::MemoryHooksGuard guard;
//     orv::memtest::FailNthAllocation(n);
//     try { RunOperation(); } catch (orv::MemErrorX const&) { CheckStillValid(); continue; }
//     break;  // the operation needed fewer than n allocations
//   }
#ifndef ORV_CORE_MEMORY_TESTHOOKS_H
#define ORV_CORE_MEMORY_TESTHOOKS_H

#include <orv/config.h>

namespace orv::memtest {

// Makes the n-th next call of malloc_chk or realloc_chk with a positive size (1 = the very next)
// fail as if the heap and the reserve were exhausted: it throws MemErrorX without touching the
// reserve. n <= 0 cancels a pending failure.
ORV_API void FailNthAllocation(int n);

// Like FailNthAllocation, but counts and fails only the calling thread's calls; other threads
// allocate as usual meanwhile. n <= 0 cancels the calling thread's pending failure.
ORV_API void FailNthAllocationOnThisThread(int n);

// Makes the next `count` heap requests inside malloc_chk and realloc_chk come back empty, as a
// real heap failure does: each failure gives back one block of the reserve and retries, and
// MemErrorX is thrown when the reserve is gone. count <= 0 cancels.
ORV_API void FailHeapRequests(int count);

// Cancels every pending injected failure (of the threads' own countdowns, the calling thread's).
ORV_API void ClearAllocationFailures();

// Gives the process-wide reserve back its four blocks (1024, 5120, 30720 and 102400 bytes),
// freeing what it still held, so that one test's failures do not leak into the next.
ORV_API void RestoreSafetyPools();

// Clears every injected failure and restores the reserve on construction and on destruction.
class MemoryHooksGuard {
 public:
  MemoryHooksGuard() { Reset(); }
  ~MemoryHooksGuard() { Reset(); }
  MemoryHooksGuard(MemoryHooksGuard const&) = delete;
  MemoryHooksGuard& operator=(MemoryHooksGuard const&) = delete;

 private:
  static void Reset() {
    ClearAllocationFailures();
    RestoreSafetyPools();
  }
};

}  // namespace orv::memtest

#endif  // ORV_CORE_MEMORY_TESTHOOKS_H
