// The plug-in module manager: loads the host's plug-ins, counts their references, keeps a module
// loaded for a while after its last reference goes and unloads it once it has had none for more
// than 300 seconds, first terminating and unregistering the subsystems it defined
// (<orv/runtime/subsystem.h>).
//
//   {
//     orv::AutoLib lib("libshapes.so");           // a warning when it cannot be loaded
//     if (lib.GetHandle()) {
//       auto make = reinterpret_cast<Shape* (*)()>(
//           win32::GetProcAddress(lib.GetHandle(), "MakeShape"));
//       ...
//     }
//   }                                               // released; unloaded later by the idle check
//   orv::FreeUnloadedDlls();                        // or now
//
// The idle check runs every 300 seconds on the global delay server (<orv/runtime/delayserver.h>),
// so it needs the host's loop to drive that server. The operating-system work goes through the
// current IDllLoader, by default LoadLibraryA and FreeLibrary (<orv/platform/win32_module.h>).
//
// "dllmap.txt" in the directory of the host's executable, when there is one, maps plug-in names
// to the directories they load from: pairs of double-quoted strings, name then directory,
// "//" and "/* */" comments; inside a string a backslash takes the next character literally
// ("\n", "\r", "\t" give line end, carriage return and tab), so a Windows path doubles its
// backslashes or uses "/". Names match regardless of case, exactly as the caller passes them.
// The file is read once per process. A mapped plug-in is loaded by its full path in that
// directory; the process's current directory never changes.
//
//   "shapes.so"  "/opt/app/plugins"     // libraries the plug-in needs come from its RUNPATH
//
// Threads: loads, releases and the idle check may run on any threads at once. The manager's
// lock is never held while the loader, a subsystem or the delay server is called, so no order of
// calls from several threads can deadlock it.
#ifndef ORV_RUNTIME_DLLMODULE_H
#define ORV_RUNTIME_DLLMODULE_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strmap.h>
#include <orv/core/strptr.h>
#include <orv/platform/win32_base.h>

namespace orv {

// The operating-system side of loading; the host may supply its own.
class ORV_API IDllLoader {
 public:
  // Loads the file (a full path when "dllmap.txt" maps it); null on failure, with the thread's
  // last error telling why.
  virtual win32::HMODULE Load(char const* file) = 0;
  // Gives back one load of the module.
  virtual void Free(win32::HMODULE module) = 0;

 protected:
  virtual ~IDllLoader() = default;
};

// The host's callback of EnumLoadedDlls.
class ORV_API IDllEnumCallback {
 public:
  virtual void OnDll(win32::HMODULE module, int references) = 0;

 protected:
  virtual ~IDllEnumCallback() = default;
};

// Makes loader current (it must outlive its use); null restores the default loader.
ORV_API void SetDllLoader(IDllLoader* loader);

// The host's handle on one loaded plug-in.
class ORV_API AutoLib {
 public:
  // Loads the file through the module manager (made on first use). When that fails, the calling
  // thread's warning text gets the error prefix, "Cannot load DLL <file>: <text of the last
  // error>" and "\r\n"; the handle is null then.
  explicit AutoLib(char const* file);
  // Releases the module when one is held.
  ~AutoLib();
  AutoLib(AutoLib const&) = delete;
  AutoLib& operator=(AutoLib const&) = delete;

  win32::HMODULE GetHandle() const { return m_module; }
  // The module's full file name (as the file system spells it); empty without a module.
  cstring GetDllFileName() const;

 private:
  win32::HMODULE m_module;
};

// Calls OnDll(module, references) for every module the manager tracks, those waiting for the
// idle check with 0 references included. The list is taken under the lock and called outside
// it. Makes the manager when needed.
ORV_API void EnumLoadedDlls(IDllEnumCallback* callback);
// Unloads every module without references now (their subsystems first), forgets every module
// (referenced ones too: their later release only logs "Module <name> was not registered") and
// stops the idle check. Makes the manager when needed.
ORV_API void FreeUnloadedDlls();
// FreeUnloadedDlls, then destroys the manager (a later use makes a new one). Runs by itself when
// the library is unloaded, before the subsystem manager is torn down; a host whose plug-ins
// hold static subsystems calls it before it exits.
ORV_API void DeleteModuleMgr();

// The directory "dllmap.txt" maps the name to (the map read on the first call); empty when none.
ORV_API cstring LookupDllDirectory(char const* dllName);

// Reads "dllmap.txt" text into map (lower-cased name to directory; a later pair for a name
// replaces the earlier one). Reading stops at the first token that is not a quoted string and
// at the end; a name without a directory is dropped. A malformed string ends the reading: the
// pairs before it stay, and the tokenizer's error (logged when a log client is registered) is
// swallowed. Never throws for any text; throws MemErrorX when out of memory.
ORV_API void ReadDllMap(strptr text, StrMap<cstring>& map);

namespace testhooks {
// Test-only: forgets the directory map and reads it again from path (null: "dllmap.txt" beside
// the executable) at the next lookup. Not for production code.
ORV_API void ResetDllMap(char const* path);
}  // namespace testhooks

}  // namespace orv

#endif  // ORV_RUNTIME_DLLMODULE_H
