// The C run-time's stdio file opening, as the Windows run-time does it: fopen with a path in
// which "\\" separates components like "/". The image files of the library are read and written
// through stdio streams; everything else on a FILE* is the C library's own.
//
//   std::FILE* f = win32::fopen("tex\\wood.jpg", "rb");   // opens tex/wood.jpg
//   if (!f) return nullptr;                                // errno says why
//   ...
//   std::fclose(f);
#ifndef ORV_PLATFORM_WIN32_STDIO_H
#define ORV_PLATFORM_WIN32_STDIO_H

#include <orv/config.h>

#include <cstdio>

namespace win32 {

// std::fopen(path, mode) with every "\\" of path taken as "/". The modes are those of
// std::fopen; "b" changes nothing, as text and binary streams are the same here. Null for a null
// path or mode (errno EINVAL) and when the file cannot be opened (errno from the system).
ORV_API std::FILE* fopen(char const* path, char const* mode);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_STDIO_H
