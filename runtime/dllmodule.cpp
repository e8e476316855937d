// The plug-in module manager and "dllmap.txt".
//
// Lock order: the idle check is a delay-server client, so it runs inside the global delay
// server's lock and then takes the manager's. Nothing here ever takes the delay server's lock
// (scheduling, descheduling) while holding the manager's, and the manager's lock is never held
// across a call of the loader, of a subsystem or of the log: those run after it is left, on the
// decisions taken under it.
#include <orv/runtime/dllmodule.h>

#include <orv/core/errorx.h>
#include <orv/core/fileutil.h>
#include <orv/core/hashmap.h>
#include <orv/core/parser.h>
#include <orv/core/pathutil.h>
#include <orv/core/tary.h>
#include <orv/core/textfuncs.h>
#include <orv/core/timer.h>
#include <orv/core/warnings.h>
#include <orv/platform/win32_module.h>
#include <orv/platform/win32_sync.h>
#include <orv/runtime/delayserver.h>
#include <orv/runtime/subsystem.h>

#include <atomic>

#include "create_once.h"
#include <cstdint>

#include "runtime_load.h"

namespace orv {

namespace {

constexpr double kIdleSeconds = 300.0;

class DefaultDllLoader final : public IDllLoader {
 public:
  win32::HMODULE Load(char const* file) override { return win32::LoadLibraryA(file); }
  void Free(win32::HMODULE module) override { win32::FreeLibrary(module); }
};

DefaultDllLoader g_defaultLoader;
std::atomic<IDllLoader*> g_loader{nullptr};

IDllLoader* CurrentLoader() { return g_loader.load(std::memory_order_acquire); }

uintptr_t Key(win32::HMODULE module) { return reinterpret_cast<uintptr_t>(module); }

void LogLine(cstring const& text) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << text << "\r\n";
  unlock_log(entry);
}

// ---- The directory map: built once, then read without a lock (it never changes again).

using DirMap = StrMap<cstring>;

std::atomic<DirMap*> g_dirMap{nullptr};
// The file the map is read from; empty: "dllmap.txt" beside the executable.
cstring g_dirMapFile;

DirMap* GetDirMap() {
  DirMap* map = g_dirMap.load(std::memory_order_acquire);
  if (map != nullptr) return map;
  auto* made = new DirMap(false);
  try {
    // A deep copy: the global string is read by every thread that loads, and a shared copy
    // would bump its reference count from several threads at once.
    cstring const file = g_dirMapFile.IsEmpty() ? DirFileJoin(GetModulePath(), "dllmap.txt")
                                                : cstring(strptr(g_dirMapFile));
    cstring const text = FileToString(file);
    ReadDllMap(text, *made);
  } catch (...) {
    delete made;
    throw;
  }
  if (g_dirMap.compare_exchange_strong(map, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread was first
  return map;
}

struct ModuleRecord {
  double lastRelease = 0;  // time of the last release; 0 until then
  int references = 0;
  cstring fileName;  // the name given to the load that took the first reference
};

class ModuleMgr final : public DelayClient, public IDllLoader {
 public:
  ModuleMgr() {
    win32::InitializeCriticalSection(&m_lock);
    // Made after the cleanup chain there is no server: then no idle check runs.
    if (DelayServer* global = GetGlobalDelayServer())
      DelayClient::Schedule(global, kIdleSeconds, false);
  }
  ~ModuleMgr() override {
    Deschedule();
    win32::DeleteCriticalSection(&m_lock);
  }
  ModuleMgr(ModuleMgr const&) = delete;
  ModuleMgr& operator=(ModuleMgr const&) = delete;

  win32::HMODULE Load(char const* file) override {
    IDllLoader* loader = CurrentLoader();
    if (loader == nullptr || file == nullptr) return nullptr;
    cstring const dir = LookupDllDirectory(file);
    cstring path(file);
    if (!dir.IsEmpty()) {
      LogLine(cstring("Loading file ")
              << file << " from directory " << dir << " as specified in dllmap.txt");
      if (!DirectoryQ(dir)) {
        GetWarningLog() << GetErrorPrefix() << "Error: Directory " << dir << " for DLL " << file
                        << " doesn't exist\r\n";
        win32::SetLastError(win32::ERROR_PATH_NOT_FOUND);
        return nullptr;
      }
      // By its full path: switching the process's current directory would move every other
      // thread's relative paths too.
      path = DirFileJoin(dir, file);
    }
    win32::HMODULE const module = loader->Load(path);
    if (module == nullptr) return nullptr;
    bool freeKept = false;
    {
      win32::CriticalSectionLock lock(m_lock);
      bool isNew = false;
      ModuleRecord& r = m_records.FindOrAdd(Key(module), &isNew)->value;
      // A record without references still holds the load its last release kept: the new load
      // stands in for it.
      if (!isNew && r.references == 0) freeKept = true;
      if (++r.references == 1) r.fileName = file;
    }
    if (freeKept) loader->Free(module);
    return module;
  }

  void Free(win32::HMODULE module) override {
    bool known = false;
    bool freeNow = false;
    {
      win32::CriticalSectionLock lock(m_lock);
      if (auto* node = m_records.Find(Key(module))) {
        ModuleRecord& r = node->value;
        if (r.references > 0) {
          known = true;
          r.lastRelease = ~AbsRealTimer();
          freeNow = --r.references > 0;
        }
      }
    }
    if (!known) {
      LogLine(cstring("Module ") << StripDirName(GetModuleFileNameA(module))
                                 << " was not registered");
      return;
    }
    // The load of the last reference stays until the idle check or FreeUnloadedDlls.
    if (freeNow) {
      if (IDllLoader* loader = CurrentLoader()) loader->Free(module);
    }
  }

  // The idle check: modules released more than the delay ago are unloaded.
  bool HookProc() override {
    double const now = ~AbsRealTimer();
    TAry<win32::HMODULE> idle;
    {
      win32::CriticalSectionLock lock(m_lock);
      idle.Reserve(m_records.GetCount());
      for (Records::Iter it(m_records); !it.AtEnd(); it.Next()) {
        if (it->value.references == 0 && now - it->value.lastRelease > delay)
          idle.qAdd(reinterpret_cast<win32::HMODULE>(it->key));
      }
      for (win32::HMODULE m : idle) m_records.Remove(Key(m));
    }
    Unload(idle);
    return true;
  }

  void UnloadAll() {
    // Off the delay server before the manager's lock is taken (the idle check takes them in the
    // other order).
    Deschedule();
    TAry<win32::HMODULE> idle;
    {
      win32::CriticalSectionLock lock(m_lock);
      idle.Reserve(m_records.GetCount());
      for (Records::Iter it(m_records); !it.AtEnd(); it.Next()) {
        if (it->value.references == 0) idle.qAdd(reinterpret_cast<win32::HMODULE>(it->key));
      }
      m_records.Flush();
    }
    Unload(idle);
  }

  struct Entry {
    win32::HMODULE module;
    int references;
  };
  void Snapshot(TAry<Entry>& out) {
    win32::CriticalSectionLock lock(m_lock);
    out.Reserve(m_records.GetCount());
    for (Records::Iter it(m_records); !it.AtEnd(); it.Next())
      out.qAdd(Entry{reinterpret_cast<win32::HMODULE>(it->key), it->value.references});
  }

 private:
  // Each module's subsystems go first, while its code is still loaded.
  static void Unload(TAry<win32::HMODULE> const& modules) {
    for (win32::HMODULE m : modules) {
      GetSubsystemManager()->RemoveModuleSubsystems(m);
      if (IDllLoader* loader = CurrentLoader()) loader->Free(m);
    }
  }

  using Records = HashMap<uintptr_t, ModuleRecord>;
  win32::CRITICAL_SECTION m_lock;
  Records m_records;
};

std::atomic<ModuleMgr*> g_moduleMgr{nullptr};

ModuleMgr* GetModuleMgr() { return detail::GetOrCreate(g_moduleMgr); }

void DeleteModuleMgrAtExit() { DeleteModuleMgr(); }

}  // namespace

void SetDllLoader(IDllLoader* loader) {
  g_loader.store(loader != nullptr ? loader : &g_defaultLoader, std::memory_order_release);
}

AutoLib::AutoLib(char const* file) : m_module(GetModuleMgr()->Load(file)) {
  if (m_module != nullptr) return;
  cstring const why = errstr();
  GetWarningLog() << GetErrorPrefix() << FormatMsg("Cannot load DLL %1: %2", file ? file : "", why)
                  << "\r\n";
}

AutoLib::~AutoLib() {
  if (m_module == nullptr) return;
  if (ModuleMgr* m = g_moduleMgr.load(std::memory_order_acquire)) {
    m->Free(m_module);
  } else {
    GetModuleMgr()->Free(m_module);  // a new manager logs that it does not know the module
  }
}

cstring AutoLib::GetDllFileName() const {
  if (m_module == nullptr) return cstring();
  return GetModuleFileNameA(m_module);
}

void EnumLoadedDlls(IDllEnumCallback* callback) {
  TAry<ModuleMgr::Entry> entries;
  GetModuleMgr()->Snapshot(entries);
  if (callback == nullptr) return;
  for (ModuleMgr::Entry const& e : entries) callback->OnDll(e.module, e.references);
}

void FreeUnloadedDlls() { GetModuleMgr()->UnloadAll(); }

void DeleteModuleMgr() {
  ModuleMgr* m = g_moduleMgr.exchange(nullptr, std::memory_order_acq_rel);
  if (m == nullptr) return;
  m->UnloadAll();
  delete m;
}

cstring LookupDllDirectory(char const* dllName) {
  if (dllName == nullptr) return cstring();
  cstring const* dir = GetDirMap()->Find(dllName);
  // A copy of its own: the map's strings are shared by every thread.
  return dir ? cstring(strptr(*dir)) : cstring();
}

void ReadDllMap(strptr text, StrMap<cstring>& map) {
  ParserBase p;
  p.comments.SetLanguage(CommentInfo::LangC);
  p.Set(text, 0);
  try {
    for (;;) {
      cstring name, dir;
      if (!p.MaybeParseString(name) || !p.MaybeParseString(dir)) break;
      // Every byte, NULs included, folded as the map compares names (ASCII letters only).
      for (int i = 0; i < name.GetLength(); ++i) {
        char const c = name.GetChars()[i];
        if (c >= 'A' && c <= 'Z') name.SetAt(i, static_cast<char>(c - 'A' + 'a'));
      }
      map.Add(name, dir);
    }
  } catch (MemErrorX const&) {
    throw;
  } catch (ErrorX const&) {
    // A malformed string: what was read before it stays.
  }
}

namespace testhooks {

void ResetDllMap(char const* path) {
  g_dirMapFile = path ? cstring(path) : cstring();
  delete g_dirMap.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace testhooks

namespace detail {

void LoadDllModules() {
  SetDllLoader(nullptr);
  std::atexit(&DeleteModuleMgrAtExit);
}

}  // namespace detail

}  // namespace orv
