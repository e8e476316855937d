// The event dispatcher: listener sets by integer key and by event-type GUID, each able to take
// changes while it is being delivered to (removals leave null slots, additions wait in a pending
// list; both are applied when the outermost delivery on the set ends).
#include <orv/runtime/events.h>

#include <orv/core/hashmap.h>
#include <orv/core/strmap.h>
#include <orv/platform/win32_sync.h>
#include <orv/runtime/guidmap.h>

#include <atomic>

#include "create_once.h"

#include "runtime_load.h"

namespace orv {

namespace {

struct ListenerSet {
  int depth = 0;             // deliveries running on the set, nested ones each
  TAry<Watcher*> pending;    // added while depth > 0, in order
  TAry<Watcher*> listeners;  // called in order; null while a removal waits
  bool removed = false;      // removed while depth > 0: dropped when it returns to 0
};

void AddTo(ListenerSet& set, Watcher* w) {
  if (w == nullptr || set.listeners.Find(w) >= 0) return;
  if (set.depth > 0) {
    if (set.pending.Find(w) < 0) set.pending.Add(w);
  } else {
    set.listeners.Add(w);
  }
}

void RemoveFrom(ListenerSet& set, Watcher* w) {
  int const i = set.listeners.Find(w);
  if (i >= 0) {
    if (set.depth > 0) {
      set.listeners.data[i] = nullptr;
    } else {
      for (int k = i + 1; k < set.listeners.count; ++k)
        set.listeners.data[k - 1] = set.listeners.data[k];
      set.listeners.SetSize(set.listeners.count - 1);
    }
  } else if (set.depth > 0) {
    int const p = set.pending.Find(w);
    if (p >= 0) {
      for (int k = p + 1; k < set.pending.count; ++k) set.pending.data[k - 1] = set.pending.data[k];
      set.pending.SetSize(set.pending.count - 1);
    }
  }
}

// The end of one delivery: the outermost one squeezes out the removals and appends the
// additions.
void EndDelivery(ListenerSet& set) {
  if (--set.depth > 0) return;
  int kept = 0;
  for (int i = 0; i < set.listeners.count; ++i)
    if (set.listeners.data[i] != nullptr) set.listeners.data[kept++] = set.listeners.data[i];
  set.listeners.SetSize(kept);
  set.listeners.Reserve(set.pending.count);
  for (Watcher* w : set.pending) set.listeners.qAdd(w);
  set.pending.Flush();
}

void Deliver(ListenerSet& set, EventData* event) {
  if (set.removed) return;
  ++set.depth;
  // Listeners added meanwhile wait in the pending list, so the count stays valid.
  int const n = set.listeners.count;
  try {
    for (int i = 0; i < n; ++i) {
      Watcher* w = set.listeners.data[i];
      if (w == nullptr) continue;
      w->OnEvent(event);
      if (set.removed) break;
    }
  } catch (...) {
    EndDelivery(set);
    throw;
  }
  EndDelivery(set);
}

class EventDispatcherImpl final : public EventDispatcher {
 public:
  EventDispatcherImpl() : m_types(0, 32) { win32::InitializeCriticalSection(&m_lock); }
  ~EventDispatcherImpl() { win32::DeleteCriticalSection(&m_lock); }
  EventDispatcherImpl(EventDispatcherImpl const&) = delete;
  EventDispatcherImpl& operator=(EventDispatcherImpl const&) = delete;

  void Watch(win32::GUID const& type, Watcher* watcher) override {
    win32::CriticalSectionLock lock(m_lock);
    AddTo(m_types.FindOrAdd(type)->value, watcher);
  }
  void Watch(int key, Watcher* watcher) override {
    win32::CriticalSectionLock lock(m_lock);
    AddTo(*m_keys.Add(key), watcher);
  }
  void Unwatch(win32::GUID const& type, Watcher* watcher) override {
    win32::CriticalSectionLock lock(m_lock);
    if (auto* node = m_types.Find(type)) RemoveFrom(node->value, watcher);
  }
  void Unwatch(int key, Watcher* watcher) override {
    win32::CriticalSectionLock lock(m_lock);
    if (ListenerSet* set = m_keys.Find(key)) RemoveFrom(*set, watcher);
  }
  void RemoveKey(int key) override {
    win32::CriticalSectionLock lock(m_lock);
    ListenerSet* set = m_keys.Find(key);
    if (set == nullptr) return;
    if (set->depth > 0) {
      set->removed = true;
    } else {
      m_keys.Remove(key);
    }
  }
  void Dispatch(EventData* event) override {
    win32::CriticalSectionLock lock(m_lock);
    DeliverToType(event);
  }
  void Dispatch(int key, EventData* event) override {
    win32::CriticalSectionLock lock(m_lock);
    // A key set keeps its address while it is delivered to: it is removed only afterwards.
    if (ListenerSet* set = m_keys.Find(key)) {
      try {
        Deliver(*set, event);
      } catch (...) {
        DropIfRemoved(key, set);
        throw;
      }
      DropIfRemoved(key, set);
    }
    DeliverToType(event);
  }

 private:
  void DeliverToType(EventData* event) {
    if (event == nullptr) return;
    if (auto* node = m_types.Find(event->GetEventType())) Deliver(node->value, event);
  }
  void DropIfRemoved(int key, ListenerSet* set) {
    if (set->depth < 1 && set->removed) m_keys.Remove(key);
  }

  IntMap<ListenerSet> m_keys;
  HashMap<win32::GUID, ListenerSet, GuidHashTraits> m_types;
  win32::CRITICAL_SECTION m_lock;
};

std::atomic<EventDispatcherImpl*> g_dispatcher{nullptr};

// The dispatcher when it exists; never creates one.
EventDispatcherImpl* ExistingDispatcher() { return g_dispatcher.load(std::memory_order_acquire); }

void DestroyEventDispatcher() { delete g_dispatcher.exchange(nullptr, std::memory_order_acq_rel); }

FuncChainLink g_dispatcherLink{&DestroyEventDispatcher, nullptr};

}  // namespace

EventData::~EventData() = default;

EventDispatcher* GetEventDispatcher() { return detail::GetOrCreate(g_dispatcher); }

namespace detail {

void LoadEventDispatcher() {
  PushCoreCleanupLink(g_dispatcherLink, CoreCleanupLink::EventDispatcher);
}

}  // namespace detail

}  // namespace orv

Watcher::~Watcher() {
  if (!watching) return;
  // After the cleanup chain there is no dispatcher to leave, and none must be made now.
  if (orv::EventDispatcher* d = orv::ExistingDispatcher()) {
    for (WatchEntry const& e : watches) d->Unwatch(e.type, this);
  }
}

void Watcher::OnEvent(orv::EventData* event) {
  if (event == nullptr) return;
  win32::GUID const& type = event->GetEventType();
  for (WatchEntry const& e : watches) {
    if (!orv::SameGuid(e.type, type)) continue;
    // A copy: the callback may change the table.
    orv::Hook0V const callback = e.callback;
    orv::EventData* const outer = currentEvent;
    currentEvent = event;
    try {
      callback();
    } catch (...) {
      currentEvent = outer;
      throw;
    }
    currentEvent = outer;
    return;
  }
}

void Watcher::AddWatch(win32::GUID const& type, orv::Hook0V const& callback) {
  watches.Add(WatchEntry{type, callback});
  if (watching) orv::GetEventDispatcher()->Watch(type, this);
}

void Watcher::RemoveWatch(win32::GUID const& type) {
  int at = -1;
  for (int i = 0; i < watches.count && at < 0; ++i)
    if (orv::SameGuid(watches.data[i].type, type)) at = i;
  if (at < 0) return;
  for (int k = at + 1; k < watches.count; ++k) watches.data[k - 1] = watches.data[k];
  watches.SetSize(watches.count - 1);
  if (!watching) return;
  for (WatchEntry const& e : watches)
    if (orv::SameGuid(e.type, type)) return;  // another entry still wants the type
  if (orv::EventDispatcher* d = orv::ExistingDispatcher()) d->Unwatch(type, this);
}

void Watcher::StartWatching() {
  if (watching) return;
  watching = true;
  orv::EventDispatcher* d = orv::GetEventDispatcher();
  for (WatchEntry const& e : watches) d->Watch(e.type, this);
}

void Watcher::StopWatching() {
  if (!watching) return;
  watching = false;
  if (orv::EventDispatcher* d = orv::ExistingDispatcher()) {
    for (WatchEntry const& e : watches) d->Unwatch(e.type, this);
  }
}
