// Registry access for the host: RegKey reads and writes the named values of one key (strings,
// integers, booleans, and floats and doubles as text), RegIter walks the subkeys of a key.
// The registry itself is the layer's hive (<orv/platform/win32_registry.h>).
//
//   RegKey settings("Software\\Acme\\Viewer", win32::HKEY_CURRENT_USER);   // opened, not made
//   int width = 800;
//   settings.GetInt("Width", width);          // false (width unchanged) when absent
//   settings.SetInt("Width", 1024);           // the key is made by the first write
//   for (RegIter it(settings.key); it.valid; it++) Use(it.name);
//
// No member throws for registry errors: reads report failure by returning false, writes by
// returning false and adding the warning "Set: Key <path>; Value <name>; Failed" (with the error
// prefix). Numbers are written and read in the "C" locale, whatever the process's locale. A
// RegKey takes no lock and belongs to one thread; it is not copyable.
#ifndef ORV_RUNTIME_REGKEY_H
#define ORV_RUNTIME_REGKEY_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/platform/win32_registry.h>

class ORV_API RegKey {
 public:
  // Stores path and parent and opens the key when the parent is set and the path not empty;
  // the key stays null when it does not exist.
  RegKey(orv::cstring const& path, win32::HKEY parent);
  RegKey(char const* path, win32::HKEY parent);
  // Closes the open key (never the parent).
  ~RegKey();
  RegKey(RegKey const&) = delete;
  RegKey& operator=(RegKey const&) = delete;

  // Closes the open key, then as the constructor.
  void Open(orv::cstring const& path, win32::HKEY parent);
  // Closes the open key and stores path; a parent that is not open is created first (with its
  // own parent and path, when set); this key's parent becomes the parent's key and the key is
  // opened under it (not created).
  void Open(RegKey& parent, orv::cstring const& path);
  // True when the key is open.
  bool Exists() const { return key != nullptr; }

  // A string value (REG_SZ or REG_EXPAND_SZ), cut at its first NUL. False, out unchanged, when
  // the key is not open, the value is missing or of another type.
  bool GetString(char const* name, orv::cstring& out);
  // REG_SZ with the characters and a terminating NUL.
  bool SetString(char const* name, char const* value);
  bool SetString(char const* name, orv::cstring const& value);
  bool SetString(char const* name, orv::strptr value);
  // A REG_DWORD, or a REG_SZ holding a decimal number (leading blanks and a sign allowed,
  // trailing text ignored). False, out unchanged, otherwise (a number beyond int included).
  bool GetInt(char const* name, int& out);
  // REG_DWORD of 4 bytes.
  bool SetInt(char const* name, int value);
  // GetInt, accepting only 0 and 1.
  bool GetBool(char const* name, bool& out);
  // SetInt with 0 or 1.
  bool SetBool(char const* name, bool value);
  // The string value read as a number ("%f", "%lf": leading blanks, trailing text ignored);
  // false, out unchanged, when no number starts it.
  bool GetFloat(char const* name, float& out);
  bool GetDouble(char const* name, double& out);
  // The number written with "%g" (six significant digits) as a string value.
  bool SetFloat(char const* name, float value);
  bool SetDouble(char const* name, double value);
  // Closes the open key and deletes it under its parent; false for an empty path or when the
  // registry refuses (a key with subkeys, a missing key).
  bool DeleteKey();
  // Deletes a value of the open key; false when not open or on failure.
  bool DeleteValue(char const* name);

  orv::cstring path;          // relative to the parent
  win32::HKEY parent;         // not owned
  win32::HKEY key = nullptr;  // the open key, null when not open

 private:
  // Opens or creates the key for a write: true when it is open.
  bool Ensure();
  bool SetValue(char const* name, win32::DWORD type, void const* data, win32::DWORD size);
  void Close();
};

// Walks the subkeys of a key in the registry's order (names without regard to case).
class ORV_API RegIter {
 public:
  // Reset(parent).
  explicit RegIter(win32::HKEY parent);
  // Index 0 and reads subkey 0: valid when the parent is set and has one.
  void Reset(win32::HKEY parent);
  // The next subkey.
  void operator++(int);

  win32::HKEY parent;
  int index = 0;
  char name[261] = {};
  bool valid = false;

 private:
  void Read();
};

#endif  // ORV_RUNTIME_REGKEY_H
