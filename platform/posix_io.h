// Whole reads and writes on POSIX descriptors, shared by the file, shell and console calls.
#ifndef ORV_PLATFORM_POSIX_IO_H
#define ORV_PLATFORM_POSIX_IO_H

#include <cstddef>

namespace win32::detail {

// Writes all n bytes, retrying short writes and EINTR. *done = the bytes written. False with
// errno set when a write fails (EIO when the system writes nothing).
bool WriteAll(int fd, const char* p, std::size_t n, std::size_t* done);

// Reads until n bytes or the end of the stream, retrying EINTR. *done = the bytes read. False
// with errno set when a read fails.
bool ReadAll(int fd, char* p, std::size_t n, std::size_t* done);

}  // namespace win32::detail

#endif  // ORV_PLATFORM_POSIX_IO_H
