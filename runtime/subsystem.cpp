// The subsystem manager: a name-keyed map of entries that are never removed, so that a name keeps
// its dependency lists across registrations.
//
// Initialize and Terminate may call back into the manager. Walks over the map work on a
// snapshot of entry pointers (entries never move or die while the manager lives); walks over a
// live name list go by index and copy each name before calling out, so a list that grows
// meanwhile is re-read rather than read from freed storage.
#include <orv/runtime/subsystem.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/strmap.h>
#include <orv/core/warnings.h>

#include <atomic>

#include "create_once.h"

namespace orv {

struct SubsystemEntry {
  Subsystem* subsystem = nullptr;
  TAry<cstring> prerequisites;
  TAry<cstring> dependents;
  Subsystem** ownerSlot = nullptr;
  bool terminating = false;  // inside TerminateEntry: a callback leading back here stops
};

namespace {

char const* NameOf(Subsystem* s) {
  char const* n = s->GetName();
  return n ? n : "";
}

class SubsystemManagerImpl final : public SubsystemManager {
 public:
  SubsystemManagerImpl() = default;
  ~SubsystemManagerImpl() {
    for (StrMap<SubsystemEntry*>::Iter it(m_map); !it.AtEnd(); it.Next()) delete *it.GetValue();
  }
  SubsystemManagerImpl(SubsystemManagerImpl const&) = delete;
  SubsystemManagerImpl& operator=(SubsystemManagerImpl const&) = delete;

  // Terminates and unregisters every subsystem; the map stays usable for the callbacks.
  void Shutdown() {
    TAry<SubsystemEntry*> all;
    Snapshot(all);
    for (SubsystemEntry* e : all) {
      if (e->subsystem == nullptr) continue;
      TerminateEntry(e);
      Unregister(e);
    }
  }

  Subsystem* Find(strptr name) override {
    SubsystemEntry* e = Lookup(name);
    return e ? e->subsystem : nullptr;
  }

  void Add(Subsystem* s) override { Register(s, nullptr); }

  void AddOwned(Subsystem** holder) override {
    if (holder != nullptr) Register(*holder, holder);
  }

  void Remove(Subsystem* s) override {
    if (s == nullptr) return;
    SubsystemEntry* e = Lookup(NameOf(s));
    // A subsystem that was never taken (its name held another) must not unregister the other.
    if (e == nullptr || e->subsystem != s) return;
    TerminateEntry(e);
    Unregister(e);
  }

  void AddDependency(strptr prerequisite, strptr dependent) override {
    // A dependency that closes a cycle could never be initialized in order: refused.
    TAry<cstring> path;
    if (strptr(prerequisite) == strptr(dependent) || DependsOn(prerequisite, dependent, path)) {
      cstring text("Dependency cycle refused: ");
      text << dependent;
      path.Add(cstring(dependent));
      for (cstring const& name : path) text << " depends on " << name;
      throw ErrorX(text);
    }
    SubsystemEntry* pre = Make(prerequisite);
    SubsystemEntry* dep = Make(dependent);
    cstring const depName(dependent);
    cstring const preName(prerequisite);
    if (pre->dependents.Find(depName) < 0) pre->dependents.Add(depName);
    if (dep->prerequisites.Find(preName) < 0) dep->prerequisites.Add(preName);
  }

  bool Initialize(strptr name) override {
    SubsystemEntry* e = Lookup(name);
    return e != nullptr && TryInitialize(e);
  }

  void Terminate(strptr name) override {
    if (SubsystemEntry* e = Lookup(name)) TerminateEntry(e);
  }

  void RemoveModuleSubsystems(win32::HMODULE module) override {
    TAry<SubsystemEntry*> all;
    Snapshot(all);
    for (SubsystemEntry* e : all) {
      Subsystem* s = e->subsystem;
      if (s == nullptr) continue;
      if (module == nullptr || (s->moduleGetter != nullptr && s->moduleGetter() == module))
        Remove(s);
    }
  }

  bool InitializeForced(strptr name) override {
    SubsystemEntry* e = Lookup(name);
    if (e == nullptr || e->subsystem == nullptr) return false;
    if (e->subsystem->state == 2) return true;
    for (int i = 0; i < e->prerequisites.count; ++i) {
      cstring const pre = e->prerequisites.data[i];
      SubsystemEntry* p = Lookup(pre);
      if (p == nullptr || p->subsystem == nullptr) return false;
      if (p->subsystem->state != 2 && !p->subsystem->CallInitialize()) return false;
    }
    if (e->subsystem == nullptr || !e->subsystem->CallInitialize()) return false;
    Cascade(e);
    return true;
  }

  void Reserved() override {}

  void ReportWaiting() override {
    cstring report;
    for (StrMap<SubsystemEntry*>::Iter it(m_map); !it.AtEnd(); it.Next()) {
      SubsystemEntry* e = *it.GetValue();
      Subsystem* s = e->subsystem;
      if (s == nullptr || !s->autoInitialize || s->state == 2) continue;
      report << "Subsystem " << it.GetKey() << " waiting for ";
      char const* sep = "";
      for (cstring const& pre : e->prerequisites) {
        SubsystemEntry* p = Lookup(pre);
        if (p != nullptr && p->subsystem != nullptr && p->subsystem->state == 2) continue;
        report << sep << pre;
        sep = ", ";
      }
      report << "\r\n";
    }
    // Delivered nowhere: hosts that want it read the states themselves.
  }

  void InitializeAll() override {
    TAry<SubsystemEntry*> all;
    Snapshot(all);
    for (SubsystemEntry* e : all) {
      Subsystem* s = e->subsystem;
      if (s == nullptr || !s->autoInitialize || s->state == 2 || !PrerequisitesUp(e)) continue;
      if (s->CallInitialize()) Cascade(e);
    }
  }

  void GetAll(TAry<Subsystem*>& out) override {
    out.Flush();
    out.Reserve(m_map.GetCount());
    for (StrMap<SubsystemEntry*>::Iter it(m_map); !it.AtEnd(); it.Next()) {
      if (Subsystem* s = (*it.GetValue())->subsystem) out.Add(s);
    }
  }

  void TerminateEntry(SubsystemEntry* e) override {
    if (e == nullptr || e->terminating || e->subsystem == nullptr || e->subsystem->state != 2)
      return;
    struct Mark {
      SubsystemEntry* e;
      explicit Mark(SubsystemEntry* entry) : e(entry) { e->terminating = true; }
      ~Mark() { e->terminating = false; }
    } mark(e);
    for (int i = 0; i < e->dependents.count; ++i) {
      cstring const dep = e->dependents.data[i];
      SubsystemEntry* d = Lookup(dep);
      if (d != nullptr && d->subsystem != nullptr) TerminateEntry(d);
    }
    if (e->subsystem != nullptr) e->subsystem->CallTerminate();
  }

 private:
  SubsystemEntry* Lookup(strptr name) const {
    SubsystemEntry** p = m_map.Find(name);
    return p ? *p : nullptr;
  }

  SubsystemEntry* Make(strptr name) {
    bool isNew = false;
    SubsystemEntry** p = m_map.AddNoValue(name, isNew);
    if (isNew) {
      *p = nullptr;
      try {
        *p = new SubsystemEntry;
      } catch (...) {
        m_map.Remove(name);
        throw;
      }
    }
    return *p;
  }

  // True when from depends on target through its prerequisites; path then lists the names
  // from from to target.
  bool DependsOn(strptr from, strptr target, TAry<cstring>& path) const {
    TAry<SubsystemEntry const*> seen;
    return Reach(from, target, path, seen);
  }
  bool Reach(strptr from, strptr target, TAry<cstring>& path,
             TAry<SubsystemEntry const*>& seen) const {
    SubsystemEntry const* e = Lookup(from);
    if (e == nullptr || seen.Find(e) >= 0) return false;
    seen.Add(e);
    path.Add(cstring(from));
    for (cstring const& pre : e->prerequisites) {
      if (pre == target || Reach(pre, target, path, seen)) return true;
    }
    path.SetSize(path.count - 1);
    return false;
  }

  void Snapshot(TAry<SubsystemEntry*>& all) const {
    all.Reserve(m_map.GetCount());
    for (StrMap<SubsystemEntry*>::Iter it(m_map); !it.AtEnd(); it.Next()) all.Add(*it.GetValue());
  }

  void Register(Subsystem* s, Subsystem** holder) {
    if (s == nullptr) return;
    SubsystemEntry* e = Make(NameOf(s));
    if (e->subsystem != nullptr) return;
    e->subsystem = s;
    e->ownerSlot = holder;
    if (s->autoInitialize) TryInitialize(e);
  }

  // Clears the entry; an owned subsystem is deleted and its holder cleared.
  static void Unregister(SubsystemEntry* e) {
    e->subsystem = nullptr;
    Subsystem** slot = e->ownerSlot;
    e->ownerSlot = nullptr;
    if (slot != nullptr) {
      Subsystem* owned = *slot;
      *slot = nullptr;
      delete owned;
    }
  }

  bool PrerequisitesUp(SubsystemEntry const* e) const {
    for (cstring const& pre : e->prerequisites) {
      SubsystemEntry* p = Lookup(pre);
      if (p == nullptr || p->subsystem == nullptr || p->subsystem->state != 2) return false;
    }
    return true;
  }

  bool TryInitialize(SubsystemEntry* e) {
    Subsystem* s = e->subsystem;
    if (s == nullptr) return false;
    if (s->state == 2) return true;
    if (!PrerequisitesUp(e) || !s->CallInitialize()) return false;
    Cascade(e);
    return true;
  }

  // The auto-initialize dependents, over a copy of the list as it stands now.
  void Cascade(SubsystemEntry* e) {
    TAry<cstring> const deps = e->dependents;
    for (cstring const& name : deps) {
      SubsystemEntry* d = Lookup(name);
      if (d != nullptr && d->subsystem != nullptr && d->subsystem->autoInitialize) TryInitialize(d);
    }
  }

  StrMap<SubsystemEntry*> m_map{true};
};

std::atomic<SubsystemManagerImpl*> g_manager{nullptr};

}  // namespace

Subsystem::~Subsystem() = default;

bool Subsystem::CallInitialize() {
  if (state == 0) {
    state = 1;
    try {
      state = Initialize() ? 2 : 0;
    } catch (ErrorX const& e) {
      state = 0;
      cstring text;
      text << "Subsystem " << NameOf(this) << " failed to initialize: " << e;
      AddWarning(text, true);
    } catch (...) {
      // Left at 1, it could never be initialized again.
      state = 0;
      throw;
    }
  }
  return state == 2;
}

void Subsystem::CallTerminate() {
  if (state != 2) return;
  state = 3;
  try {
    Terminate();
    state = 0;
  } catch (ErrorX const& e) {
    state = 0;
    cstring text;
    text << "Error terminating subsystem " << NameOf(this) << ": " << e;
    AddWarning(text, true);
  } catch (...) {
    state = 0;
    throw;
  }
}

bool Subsystem::Initialize() { return true; }

void Subsystem::Terminate() {}

void Subsystem::DependOnSubsystem(strptr name) {
  GetSubsystemManager()->AddDependency(name, NameOf(this));
}

SubsystemManager* GetSubsystemManager() { return detail::GetOrCreate(g_manager); }

void DeleteSubsystemManager() {
  SubsystemManagerImpl* m = g_manager.load(std::memory_order_acquire);
  if (m == nullptr) return;
  // Callbacks of the teardown still reach this manager; it is forgotten once they are done.
  m->Shutdown();
  g_manager.store(nullptr, std::memory_order_release);
  delete m;
}

void AddSubsystem(Subsystem* s) { GetSubsystemManager()->Add(s); }

void RemoveSubsystem(Subsystem* s) {
  if (SubsystemManagerImpl* m = g_manager.load(std::memory_order_acquire)) m->Remove(s);
}

}  // namespace orv
