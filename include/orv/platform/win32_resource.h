// Module resources of the win32 stand-in layer: string tables and typed resources.
//
// An ELF module carries no Win32 resources. A module lists its resource files with the CMake
// function `orv_add_resources` (cmake/orv_resources.cmake); the generated table is registered
// when the module is loaded and removed when it is unloaded, so the resources live and die with
// their module, as on Windows. A test or a module may also register tables by hand.
//
//   // CMakeLists.txt: orv_add_resources(my_tool RESOURCE help text help.txt
//   //                                             RESOURCE 101 BITMAP logo.bmp
//   //                                             STRING 7 "Ready")
//   win32::HRSRC info = win32::FindResourceA(nullptr, "help", "text");  // null: the executable
//   win32::HGLOBAL block = win32::LoadResource(nullptr, info);
//   const void* bytes = win32::LockResource(block);
//   win32::DWORD size = win32::SizeofResource(nullptr, info);
//
//   static const win32::StringResource kStrings[] = {{101, "Hello"}, {102, "World"}};
//   win32::RegisterStringTable(module, kStrings, 2);
//   char buf[64];
//   int n = win32::LoadStringA(module, 101, buf, sizeof buf);   // 5, buf = "Hello"
//   win32::UnregisterStringTable(module);
//
// Module handles are those of win32_module.h (a module's base address); the null handle is the
// executable, for registration and lookup alike. Every call here is thread-safe.
#ifndef ORV_PLATFORM_WIN32_RESOURCE_H
#define ORV_PLATFORM_WIN32_RESOURCE_H

#include <orv/platform/win32_base.h>

namespace win32 {

// A resource name or type is a text or an integer identifier: a "pointer" whose value is
// below 0x10000 holds the identifier itself.
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }
inline LPSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPSTR>(uintptr_t{id}); }

// Integer resource types.
inline LPCSTR const RT_BITMAP = reinterpret_cast<LPCSTR>(uintptr_t{2});
inline LPCSTR const RT_RCDATA = reinterpret_cast<LPCSTR>(uintptr_t{10});

// One string of a module's string table. The text is not copied: it must stay alive (static
// data, normally) while the table is registered. An empty text is the same as no entry, as in a
// Win32 string table.
struct StringResource {
  UINT id;
  LPCSTR text;
};

// Registers the string table of a module, replacing a table registered before for the same
// handle. The array of entries is not copied either: it must outlive the registration.
// count < 0 or a null array with count > 0 fails with ERROR_INVALID_PARAMETER and FALSE.
ORV_API BOOL RegisterStringTable(HINSTANCE module, const StringResource* entries, int count);

// Removes the string table of a module; FALSE with ERROR_RESOURCE_DATA_NOT_FOUND when none was
// registered.
ORV_API BOOL UnregisterStringTable(HINSTANCE module);

// Copies string resource id of the module into buffer: at most bufferMax - 1 characters and a
// NUL; returns the number of characters copied (without the NUL). Returns 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) when the module has no table or the table has no
// non-empty string with that id (buffer[0] is then NUL), and 0 with ERROR_INVALID_PARAMETER
// when buffer is null or bufferMax < 1 (Win32's read-only pointer form is not modelled).
ORV_API int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax);

// One typed resource of a module: its type and its name, each an integer identifier (when the
// text is null) or a text, and its bytes. Nothing is copied: the texts and the bytes must
// outlive the registration. Texts are matched without regard to ASCII case, as Win32 matches
// resource names.
struct ResourceEntry {
  WORD typeId;
  LPCSTR typeName;  // null: the type is typeId
  WORD nameId;
  LPCSTR nameText;  // null: the name is nameId
  const BYTE* data;
  DWORD size;
};

// Registers the typed resources of a module, replacing what was registered before for that
// handle. FALSE with ERROR_INVALID_PARAMETER for count < 0, a null array with count > 0, or an
// entry with a null data pointer and a non-zero size, or with an integer type or name of 0.
ORV_API BOOL RegisterResourceTable(HMODULE module, const ResourceEntry* entries, int count);

// Removes the typed resources of a module; FALSE with ERROR_RESOURCE_DATA_NOT_FOUND when none
// were registered. Handles from FindResourceA and LoadResource for that module stop working
// (the calls below fail with ERROR_INVALID_HANDLE).
ORV_API BOOL UnregisterResourceTable(HMODULE module);

// The resource of that name and type in the module. A name or type is an integer identifier
// (MAKEINTRESOURCEA) or a text; a text "#123" means the identifier 123. Null with
// ERROR_RESOURCE_DATA_NOT_FOUND (1812) when the module has no typed resources, with
// ERROR_RESOURCE_TYPE_NOT_FOUND (1813) when it has none of that type, with
// ERROR_RESOURCE_NAME_NOT_FOUND (1814) when none of that type has that name, and with
// ERROR_INVALID_PARAMETER for a null name or type. Resource languages are not modelled.
ORV_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// The loaded resource: a handle for LockResource. Null with ERROR_INVALID_HANDLE when info is
// not a live resource of that module.
ORV_API HGLOBAL LoadResource(HMODULE module, HRSRC info);

// The first byte of a loaded resource (never null for a live resource, also when its size is 0);
// null with ERROR_INVALID_HANDLE for anything else. The bytes are read-only and live as long as
// the module's registration.
ORV_API LPVOID LockResource(HGLOBAL resource);

// The size in bytes of the resource; 0 with ERROR_INVALID_HANDLE when info is not a live
// resource of that module.
ORV_API DWORD SizeofResource(HMODULE module, HRSRC info);

// Nothing to free: resources stay with their module. Returns FALSE, as Win32 does.
ORV_API BOOL FreeResource(HGLOBAL resource);

// Registers a generated resource table for the module that contains `self` (an object of the
// generated source) at construction and removes it at destruction: the code that
// orv_add_resources generates holds one static instance.
class ORV_API ModuleResourceRegistrar {
 public:
  ModuleResourceRegistrar(const void* self, const ResourceEntry* entries, int entryCount,
                          const StringResource* strings, int stringCount);
  ~ModuleResourceRegistrar();
  ModuleResourceRegistrar(const ModuleResourceRegistrar&) = delete;
  ModuleResourceRegistrar& operator=(const ModuleResourceRegistrar&) = delete;

  // The module the tables were registered for (null when the address lay in no module).
  HMODULE module() const { return m_module; }

 private:
  HMODULE m_module;
  bool m_entries;
  bool m_strings;
};

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_RESOURCE_H
