// Module names through the dynamic loader, and a lexical full-path function.
#include <orv/platform/win32_module.h>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace win32 {

namespace {

// The executable's file, of any length; empty when it cannot be read.
std::string ExecutablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", &buf[0], buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// The base of the executable's mapping (its program headers lie inside it).
void* ExecutableBase() {
  Dl_info info;
  auto phdr = reinterpret_cast<void*>(getauxval(AT_PHDR));
  if (phdr && dladdr(phdr, &info) != 0) return info.dli_fbase;
  return nullptr;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  if (name == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path;
  if (module == nullptr) {
    path = ExecutablePath();
  } else {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(module), &info) == 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // The loader names the executable by its command name; /proc gives the real file.
    if (info.dli_fbase == ExecutableBase() || !info.dli_fname || !info.dli_fname[0]) {
      path = ExecutablePath();
    } else {
      path = info.dli_fname;
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(name, path.data(), size - 1);
    name[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(name, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *module = nullptr;
  void* base = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info;
    if (dladdr(name, &info) != 0) base = info.dli_fbase;
  } else if (name == nullptr) {
    base = ExecutableBase();
  } else {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  if (base == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  *module = static_cast<HMODULE>(base);
  return 1;
}

char* _fullpath(char* buffer, char const* path, std::size_t size) {
  std::string in = path ? path : "";
  for (char& c : in) {
    if (c == '\\') c = '/';
  }
  std::string joined;
  if (in.empty() || in[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return nullptr;  // errno from getcwd
    joined = cwd;
    std::free(cwd);
    joined += '/';
  }
  joined += in;
  bool trailing = !in.empty() && in.back() == '/';

  // Lexical normalisation: no component is looked up in the file system.
  std::string out;
  size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && joined[i] == '/') ++i;
    size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    size_t len = end - i;
    if (len == 0 || (len == 1 && joined[i] == '.')) {
      // nothing
    } else if (len == 2 && joined[i] == '.' && joined[i + 1] == '.') {
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else {
      out += '/';
      out.append(joined, i, len);
    }
    i = end;
  }
  if (out.empty()) {
    out = "/";
  } else if (trailing) {
    out += '/';
  }

  if (buffer == nullptr) {
    auto* p = static_cast<char*>(std::malloc(out.size() + 1));
    if (!p) {
      errno = ENOMEM;
      return nullptr;
    }
    std::memcpy(p, out.c_str(), out.size() + 1);
    return p;
  }
  if (out.size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return buffer;
}

}  // namespace win32
