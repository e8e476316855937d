/*
 * Fills the caller's buffer with random bytes from the kernel's getrandom, looping since one call
 * may return fewer than asked.
 */
#include <orv/platform/win32_random.h>

#include <sys/random.h>

#include <cerrno>

namespace win32 {

NTSTATUS BCryptGenRandom(void* algorithm, BYTE* buf, ULONG n, ULONG flags) {
  if (algorithm || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (!buf && n)) {
    return STATUS_INVALID_PARAMETER;
  }
  ULONG done = 0;
  while (done < n) {
    ssize_t r = ::getrandom(buf + done, n - done, 0);
    if (r < 0) {
      // A signal interrupted the call; ask again.
      if (errno == EINTR) continue;
      return STATUS_UNSUCCESSFUL;
    }
    done += static_cast<ULONG>(r);
  }
  return STATUS_SUCCESS;
}

}  // namespace win32
