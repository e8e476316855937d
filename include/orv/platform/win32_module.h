// Module file names and full paths of the win32 stand-in layer.
//
// A module handle is the base address at which a module (the executable or a shared object) is
// mapped, as on Windows; the null handle names the executable. Paths come back with "/"
// separators.
//
//   char name[4096];
//   win32::DWORD n = win32::GetModuleFileNameA(nullptr, name, sizeof name);  // the executable
//
//   win32::HMODULE self = nullptr;
//   win32::GetModuleHandleExA(win32::GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
//                             reinterpret_cast<char const*>(&SomeFunction), &self);
//
//   char* full = win32::_fullpath(nullptr, "../data/x.jpg", 0);  // malloc'ed; std::free it
#ifndef ORV_PLATFORM_WIN32_MODULE_H
#define ORV_PLATFORM_WIN32_MODULE_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <cstddef>

namespace win32 {

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Copies the full file name of the module into name and returns its length (without the NUL).
// The null module is the executable (/proc/self/exe); another handle is any address inside a
// loaded module, normally its base. When the name does not fit, the first size - 1 characters
// and a NUL are written and size is returned with ERROR_INSUFFICIENT_BUFFER. An address that
// lies in no module gives 0 with ERROR_MOD_NOT_FOUND; size 0 or a null name gives 0 with
// ERROR_INVALID_PARAMETER (nothing written).
ORV_API DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);

// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: *module = the base of the module that contains
// the address `name`, TRUE; FALSE with ERROR_MOD_NOT_FOUND (and a null *module) when no module
// contains it. Without that flag, a null name gives the executable's base; a module name is
// not modelled (FALSE, ERROR_CALL_NOT_IMPLEMENTED). The pin and unchanged-refcount flags are
// accepted; modules are never unloaded through this call. A null module pointer gives FALSE
// with ERROR_INVALID_PARAMETER.
ORV_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

// The absolute form of path, as the run-time's _fullpath: a relative path is joined to the
// current directory; "\\" and "/" both separate, runs of separators collapse, "." components
// are dropped and ".." removes the component before it (never above the root); the result uses
// "/" and keeps a trailing separator. The file need not exist. A null or empty path gives the
// current directory. With a null buffer the result is allocated with malloc at its exact size
// (the caller frees it with std::free; size is ignored); otherwise it is written into buffer,
// and null is returned with errno ERANGE when it needs more than size bytes with its NUL.
// Returns null with errno set when the current directory cannot be read.
ORV_API char* _fullpath(char* buffer, char const* path, std::size_t size);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_MODULE_H
