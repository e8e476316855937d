#include <orv/platform/win32_base.h>
#include <orv/platform/win32_handle.h>
#include <orv/platform/win32test.h>

#include <malloc.h>

#include <atomic>
#include <memory>

namespace win32 {

namespace {

// The object behind every handle OpenProcess gives: only the calling process can be opened.
class ProcessObject : public KernelObject {};

std::atomic<long long> g_trims{0};

}  // namespace

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) {
  (void)desiredAccess;
  (void)inheritHandle;
  if (processId != GetCurrentProcessId()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<ProcessObject>());
}

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimumSize, SIZE_T maximumSize) {
  if (!LookupHandleAs<ProcessObject>(process)) return 0;  // ERROR_INVALID_HANDLE is set
  if (minimumSize != SIZE_T(-1) || maximumSize != SIZE_T(-1)) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  // Linux has no working set to trim; the nearest thing is giving the heap's free pages back.
  ::malloc_trim(0);
  ++g_trims;
  return 1;
}

}  // namespace win32

long long win32test::WorkingSetTrims() { return win32::g_trims.load(); }
