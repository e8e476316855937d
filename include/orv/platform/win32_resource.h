// String resources of modules, the part of the Win32 resource calls the core library needs.
//
// An ELF module carries no Win32 resources, so a module (or a test) registers its string
// table at load and removes it at unload; `LoadStringA` then reads it as on Windows.
//
//   static const win32::StringResource kStrings[] = {{101, "Hello"}, {102, "World"}};
//   win32::RegisterStringTable(module, kStrings, 2);
//   char buf[64];
//   int n = win32::LoadStringA(module, 101, buf, sizeof buf);   // 5, buf = "Hello"
//   win32::UnregisterStringTable(module);
#ifndef ORV_PLATFORM_WIN32_RESOURCE_H
#define ORV_PLATFORM_WIN32_RESOURCE_H

#include <orv/platform/win32_base.h>

namespace win32 {

// One string of a module's string table. The text is not copied: it must stay alive (static
// data, normally) while the table is registered. An empty text is the same as no entry, as in a
// Win32 string table.
struct StringResource {
  UINT id;
  LPCSTR text;
};

// Registers the string table of a module, replacing a table registered before for the same
// handle (a null handle names the main program, as it does for LoadStringA). The array of
// entries is not copied either: it must outlive the registration. count < 0 or a null array with
// count > 0 fails with ERROR_INVALID_PARAMETER and FALSE. Thread-safe.
ORV_API BOOL RegisterStringTable(HINSTANCE module, const StringResource* entries, int count);

// Removes the table of a module; FALSE with ERROR_RESOURCE_DATA_NOT_FOUND when none was
// registered. Thread-safe.
ORV_API BOOL UnregisterStringTable(HINSTANCE module);

// Copies string resource id of the module into buffer: at most bufferMax - 1 characters and a
// NUL; returns the number of characters copied (without the NUL). Returns 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) when the module has no table or the table has no
// non-empty string with that id (buffer[0] is then NUL), and 0 with ERROR_INVALID_PARAMETER
// when buffer is null or bufferMax < 1 (Win32's read-only pointer form is not modelled).
// Thread-safe.
ORV_API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_RESOURCE_H
