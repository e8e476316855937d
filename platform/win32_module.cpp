// Module names through the dynamic loader, and a lexical full-path function.
#include <orv/platform/win32_module.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

namespace {

// The executable's file, of any length; empty when it cannot be read.
std::string ExecutablePath() {
  // readlink neither adds a NUL nor reports truncation, so a result that fills the buffer may be
  // cut short. A path of exactly 256 bytes therefore takes a second round with 512.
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
  // size includes the NUL. With size 10, a 9-character path fits and returns 9; a 10-character one
  // is cut to 9 plus NUL and returns 10, so a result equal to size means truncation.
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
    // With this flag name is not a string but an address inside the wanted module.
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
  // Remembered here because the loop below drops every slash it passes.
  bool trailing = !in.empty() && in.back() == '/';

  // Lexical normalisation: no component is looked up in the file system.
  std::string out;
  // Rebuilds the path one component at a time, each added with its leading slash. In "/a/b", the
  // input "../c/" is joined to "/a/b/../c/"; out grows to "/a/b", falls back to "/a", becomes
  // "/a/c" and gets its trailing slash at the end.
  size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && joined[i] == '/') ++i;
    size_t end = joined.find('/', i);
    if (end == std::string::npos) end = joined.size();
    size_t len = end - i;
    if (len == 0 || (len == 1 && joined[i] == '.')) {
      // nothing
    } else if (len == 2 && joined[i] == '.' && joined[i + 1] == '.') {
      // out is either empty or starts with a slash, so cutting at the last slash removes one whole
      // component, and ".." at the root leaves it empty.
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

  // Without a buffer the size is ignored and the result comes from malloc, so the caller releases
  // it with free.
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

// ---- Loading modules

namespace win32 {

namespace {

// One module loaded through LoadLibraryA: its base (the handle), the loader's handle and the
// loads not yet freed. Nodes are made and freed outside the table's mutex.
struct LoadedModule {
  void* base;
  // Loads of the same object share this handle; FreeLibrary passes it to dlclose once for each
  // load.
  void* dl;
  int loads;
  LoadedModule* next;
};

// Guards g_loaded and the nodes linked from it.
std::mutex g_loadedMutex;
LoadedModule* g_loaded = nullptr;

thread_local std::string t_loadError;

bool IsFile(std::string const& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Goes through the address of the object's dynamic section, which lies inside its mapping, so the
// base is the same one dladdr reports for other addresses in the module. GetProcAddress relies on
// that match.
void* BaseOf(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  Dl_info info;
  if (dladdr(map->l_ld, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Registers one more load of dl; returns its base, or null when it has none (the dl handle is
// then closed again).
void* Register(void* dl) {
  void* base = BaseOf(dl);
  if (base == nullptr) {
    dlclose(dl);
    return nullptr;
  }
  // Made before the lock is taken; if the base is already listed, the spare node is deleted after
  // the lock is released.
  auto* fresh = new LoadedModule{base, dl, 1, nullptr};
  {
    std::lock_guard<std::mutex> lock(g_loadedMutex);
    LoadedModule* known = g_loaded;
    while (known != nullptr && known->base != base) known = known->next;
    if (known != nullptr) {
      ++known->loads;  // the loader counts its own loads of the same object
    } else {
      fresh->next = g_loaded;
      g_loaded = fresh;
      fresh = nullptr;
    }
  }
  delete fresh;
  return base;
}

}  // namespace

// A name with a slash or backslash is tried only as that path. A bare name is tried beside the
// executable, then in the current directory, and goes to the system's search only if neither place
// has such a file.
HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr || name[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string given = name;
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> candidates;
  bool const isPath = given.find('/') != std::string::npos;
  if (isPath) {
    char* full = _fullpath(nullptr, given.c_str(), 0);
    candidates.push_back(full ? full : given);
    std::free(full);
  } else {
    std::string exe = ExecutablePath();
    size_t const slash = exe.rfind('/');
    if (slash != std::string::npos) candidates.push_back(exe.substr(0, slash + 1) + given);
    char* cwd = getcwd(nullptr, 0);
    if (cwd != nullptr) {
      candidates.push_back(std::string(cwd) + "/" + given);
      std::free(cwd);
    }
  }
  // Separates "no such module" from "present but not loadable" when the error code is chosen, and
  // keeps a bare name from reaching the system's search once a local file was seen.
  bool foundFile = false;
  std::string error;
  for (std::string const& path : candidates) {
    if (!IsFile(path)) continue;
    foundFile = true;
    if (void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* base = Register(dl)) return static_cast<HMODULE>(base);
    } else {
      char const* e = dlerror();
      error = e ? e : "";
    }
  }
  if (!isPath && !foundFile) {
    // The system's search (library paths, the loader's cache).
    if (void* dl = dlopen(given.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      if (void* base = Register(dl)) return static_cast<HMODULE>(base);
    } else {
      char const* e = dlerror();
      error = e ? e : "";
      // The loader's message is the only clue here: this wording counts as not found, any other as
      // a module that was found but failed to load.
      foundFile = error.find("cannot open shared object file") == std::string::npos;
    }
  }
  t_loadError = error.empty() ? std::string("module not found: ") + given : error;
  if (!foundFile) {
    SetLastError(ERROR_MOD_NOT_FOUND);
  } else if (error.find("undefined symbol") != std::string::npos) {
    SetLastError(ERROR_PROC_NOT_FOUND);
  } else {
    SetLastError(ERROR_BAD_EXE_FORMAT);
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  void* dl = nullptr;
  LoadedModule* gone = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_loadedMutex);
    // link points at the pointer that leads to the node, so unlinking the first node needs no
    // special case.
    for (LoadedModule** link = &g_loaded; *link; link = &(*link)->next) {
      LoadedModule* m = *link;
      if (m->base != static_cast<void*>(module)) continue;
      dl = m->dl;
      if (--m->loads == 0) {
        *link = m->next;
        gone = m;
      }
      break;
    }
  }
  // Only modules in the table can be freed; the base of the executable or of a library linked at
  // startup ends here unless LoadLibraryA also loaded it.
  if (dl == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  delete gone;
  // Outside the mutex: unloading runs the module's destructors.
  dlclose(dl);
  return 1;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Windows lets an ordinal below 0x10000 stand in place of the name pointer; such values are
  // refused before they could be read as a string.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  void* base = module != nullptr ? static_cast<void*>(module) : ExecutableBase();
  Dl_info info;
  // The handle must be the exact base of a mapped object; an address further inside a module is
  // refused.
  if (base == nullptr || dladdr(base, &info) == 0 || info.dli_fbase != base) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A handle of the object already loaded (no new load: RTLD_NOLOAD), given back at once.
  void* dl = base == ExecutableBase() ? dlopen(nullptr, RTLD_NOW)
                                      : dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(dl, name);
  // Drops only the reference taken above; the symbol stays valid for as long as the module itself
  // remains loaded.
  dlclose(dl);
  if (sym == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

// The text belongs to the calling thread and changes only when a load fails there, so a later
// success leaves it in place. The pointer should not be kept across another LoadLibraryA call.
LPCSTR GetLastLoadErrorText() { return t_loadError.c_str(); }

}  // namespace win32
