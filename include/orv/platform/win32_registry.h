// The registry of the win32 stand-in layer: an in-memory tree of keys under the predefined
// roots, kept in a text file (the hive) that is rewritten whole and atomically after every
// change (temporary file, fsync, rename; mode 0600).
//
// Key and value names compare without regard to ASCII case and keep the case they were made
// with; "\\" separates the components of a key path. A value keeps its type and its exact bytes
// (a REG_SZ need not end with a NUL). Handles are closed with RegCloseKey; a handle to a key
// that has been deleted fails with ERROR_KEY_DELETED.
//
//   win32::SetRegistryHivePath("/home/me/.config/app/registry.txt");   // before the first use
//   win32::HKEY key;
//   if (win32::RegCreateKeyA(win32::HKEY_CURRENT_USER, "Software\\App", &key) == 0) {
//     win32::DWORD v = 42;
//     win32::RegSetValueExA(key, "Answer", 0, win32::REG_DWORD,
//                           reinterpret_cast<win32::BYTE const*>(&v), 4);
//     win32::RegCloseKey(key);
//   }
//
// One process owns a hive file at a time: binding to it takes an exclusive lock on "<path>.lock".
// A second process that binds to the same file reads it as it was, and its changes fail with
// ERROR_SHARING_VIOLATION. A hive file that cannot be read (damaged, cut short, not a hive) is
// never overwritten: every call fails with ERROR_BADDB, and GetRegistryHiveError says what and
// where. All calls are thread-safe (one process-wide lock, held for the whole call; nothing is
// called back).
#ifndef ORV_PLATFORM_WIN32_REGISTRY_H
#define ORV_PLATFORM_WIN32_REGISTRY_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <cstddef>
#include <string>

namespace win32 {

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});

enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

// Binds the registry to the hive file at path and loads it (a missing file is an empty hive,
// created by the first change; its directory must exist). An empty path keeps the registry in
// memory only. Without a call, the first registry call binds to "orv_coredll/registry.txt"
// under $XDG_CONFIG_HOME (or $HOME/.config). Rebinding drops the keys in memory and closes every
// open handle. Returns ERROR_SUCCESS; ERROR_BADDB when the file cannot be read (the registry is
// then unusable until the next bind); ERROR_SHARING_VIOLATION when another process holds the
// file (the keys are read, changes fail).
ORV_API LONG SetRegistryHivePath(LPCSTR path);
// What is wrong with the bound hive file ("" when nothing is): the line and the reason.
ORV_API std::string GetRegistryHiveError();

// Opens the subkey of parent (parent itself for a null or empty subkey: a new handle to it).
// ERROR_FILE_NOT_FOUND when it does not exist, ERROR_INVALID_HANDLE for a bad parent,
// ERROR_INVALID_PARAMETER for a null result pointer.
ORV_API LONG RegOpenKeyA(HKEY parent, LPCSTR subKey, HKEY* result);
// As RegOpenKeyA, creating the subkey and every missing key on its path.
ORV_API LONG RegCreateKeyA(HKEY parent, LPCSTR subKey, HKEY* result);
// Closes a handle (the predefined roots need none: success). ERROR_INVALID_HANDLE for another.
ORV_API LONG RegCloseKey(HKEY key);
// Reads a value (null or "" name: the key's default value). *type (when given) gets its type.
// With data null: *size gets its byte count. Otherwise, when it fits in *size bytes, the bytes
// are copied and *size set to their count; when not, ERROR_MORE_DATA and *size the count
// needed. ERROR_FILE_NOT_FOUND for a missing value.
ORV_API LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                              DWORD* size);
// Stores size bytes of data as the value, with the type (a new value or replacing one).
ORV_API LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, BYTE const* data,
                            DWORD size);
// Deletes the subkey with its values; ERROR_ACCESS_DENIED when it has subkeys of its own (or is
// a root), ERROR_FILE_NOT_FOUND when it does not exist.
ORV_API LONG RegDeleteKeyA(HKEY parent, LPCSTR subKey);
// Deletes a value; ERROR_FILE_NOT_FOUND when it does not exist.
ORV_API LONG RegDeleteValueA(HKEY key, LPCSTR name);
// The name of subkey number index, in order of names without regard to case, into name
// (size: room in characters with the NUL). ERROR_NO_MORE_ITEMS past the last, ERROR_MORE_DATA
// when the name does not fit.
ORV_API LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD size);

}  // namespace win32

namespace win32test {

// Test-only: parses hive text as the hive file reader does. True and *canonical set to the text
// the hive would write for it; false and *error set to the reason. Not for production code.
ORV_API bool ParseHiveText(char const* text, std::size_t size, std::string* canonical,
                           std::string* error);

}  // namespace win32test

#endif  // ORV_PLATFORM_WIN32_REGISTRY_H
