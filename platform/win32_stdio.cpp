// stdio file opening of the win32 layer.
#include <orv/platform/win32_stdio.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace win32 {

std::FILE* fopen(char const* path, char const* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return std::fopen(s.c_str(), mode);
}

}  // namespace win32
