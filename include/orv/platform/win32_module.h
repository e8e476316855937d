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
#include <cstdint>

namespace win32 {

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// A function found in a module, cast by the caller to its real type (void (*)() casts to any
// function type without a warning).
using FARPROC = void (*)();

// Loads a shared object (dlopen, symbols bound at once, kept local) and returns its handle (its
// base address); the same object loaded again gives the same handle and one more load to free.
// A name with a "/" (or "\\") is taken as a path, relative ones from the current directory.
// Otherwise the executable's directory is tried first, then the current directory, then the
// system's default search. On failure null: ERROR_MOD_NOT_FOUND (126) when no such file was
// found, ERROR_PROC_NOT_FOUND (127) when it needs a symbol that nothing defines,
// ERROR_BAD_EXE_FORMAT (193) for a file that cannot be loaded otherwise, ERROR_INVALID_PARAMETER
// for a null or empty name. The loader's own text of the last failure is kept for the thread
// (GetLastLoadErrorText).
ORV_API HMODULE LoadLibraryA(LPCSTR name);
// Gives back one load of a module that LoadLibraryA loaded; the last one unloads it (its static
// destructors run). FALSE with ERROR_INVALID_HANDLE for any other handle.
ORV_API BOOL FreeLibrary(HMODULE module);
// The address of the exported function (or object) of that name in the module; the null module
// is the executable. Null with ERROR_PROC_NOT_FOUND when it exports no such name,
// ERROR_MOD_NOT_FOUND when the handle lies in no module, ERROR_CALL_NOT_IMPLEMENTED for an
// ordinal (a "name" below 0x10000).
ORV_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The dynamic loader's text of the calling thread's last failed LoadLibraryA ("" when none).
ORV_API LPCSTR GetLastLoadErrorText();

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
