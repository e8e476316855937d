/*
 * Repeats write or read until the whole count is moved, an error stops it or the input ends. *done
 * is set on every return, so partial progress shows even after a failure.
 */
#include "posix_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace win32::detail {

bool WriteAll(int fd, const char* p, std::size_t n, std::size_t* done) {
  std::size_t total = 0;
  while (total < n) {
    ssize_t w = ::write(fd, p + total, std::min<std::size_t>(n - total, std::size_t{1} << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      *done = total;
      return false;
    }
    total += static_cast<std::size_t>(w);
  }
  *done = total;
  return true;
}

bool ReadAll(int fd, char* p, std::size_t n, std::size_t* done) {
  std::size_t total = 0;
  while (total < n) {
    ssize_t r = ::read(fd, p + total, std::min<std::size_t>(n - total, std::size_t{1} << 30));
    if (r < 0) {
      if (errno == EINTR) continue;
      *done = total;
      return false;
    }
    // End of input counts as success; the caller detects a short read by *done < n.
    if (r == 0) break;
    total += static_cast<std::size_t>(r);
  }
  *done = total;
  return true;
}

}  // namespace win32::detail
