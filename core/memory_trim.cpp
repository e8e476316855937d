/*
 * Asks Windows to move the process's pages out of its working set; no heap block is freed.
 */
#include <orv/core/memory.h>

#include <orv/platform/win32_base.h>
#include <orv/platform/win32_handle.h>

namespace orv {

void ReduceMemUsage() {
  win32::HANDLE h = win32::OpenProcess(win32::PROCESS_ALL_ACCESS, 0, win32::GetCurrentProcessId());
  // Without a handle the trim is skipped silently; callers get no error.
  if (h == nullptr) return;
  (void)win32::SetProcessWorkingSetSize(h, win32::SIZE_T(-1), win32::SIZE_T(-1));
  win32::CloseHandle(h);
}

}  // namespace orv
