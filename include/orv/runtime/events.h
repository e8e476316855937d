// The event dispatcher and watchers: the host publishes events through one process-wide
// EventDispatcher and receives them in Watcher objects.
//
// An event is an EventData of the host's whose type is a GUID. Listeners register for an event
// type or for an integer key chosen by the host; Dispatch(event) calls every listener of the
// event's type, Dispatch(key, event) first those of the key. Listener changes made while an
// event is delivered (a listener that adds or removes listeners, itself included) take effect
// when the outermost delivery on that listener set ends: a listener removed meanwhile is not
// called again, one added is first called by the next delivery.
//
//   struct Saved : orv::EventData {
//     win32::GUID const& GetEventType() const override { return kSavedEvent; }
//   };
//   struct Panel : Watcher {
//     Panel() { AddWatch(kSavedEvent, orv::Hook0V::Bind<&Panel::OnSaved>(this)); }
//     void OnSaved() { Use(GetCurrentEvent()); }
//   } panel;
//   panel.StartWatching();
//   Saved e;
//   orv::GetEventDispatcher()->Dispatch(&e);              // panel.OnSaved()
//
// Threads: the dispatcher's one recursive lock is held through every operation, the OnEvent
// calls included, so other threads wait while an event is delivered and a watcher may call back
// into the dispatcher on the same thread. The core cleanup chain destroys the dispatcher (a
// later GetEventDispatcher makes a new one); the host stops the threads that use it first.
#ifndef ORV_RUNTIME_EVENTS_H
#define ORV_RUNTIME_EVENTS_H

#include <orv/config.h>
#include <orv/core/hooks.h>
#include <orv/core/tary.h>
#include <orv/platform/win32_base.h>

class Watcher;

namespace orv {

// An event of the host's. The library only asks its type.
class ORV_API EventData {
 public:
  virtual ~EventData();
  virtual win32::GUID const& GetEventType() const = 0;
};

// The dispatcher interface; the library implements it (GetEventDispatcher).
class ORV_API EventDispatcher {
 public:
  // The type's listener set (created when absent) gains the watcher (a null watcher adds none).
  // A watcher is listed once.
  virtual void Watch(win32::GUID const& type, Watcher* watcher) = 0;
  // The key's listener set (created when absent) gains the watcher.
  virtual void Watch(int key, Watcher* watcher) = 0;
  // The watcher leaves the type's set; nothing when it is not there.
  virtual void Unwatch(win32::GUID const& type, Watcher* watcher) = 0;
  // The watcher leaves the key's set; nothing when it is not there.
  virtual void Unwatch(int key, Watcher* watcher) = 0;
  // Drops the key's set. During a delivery on it the set is only marked: the delivery stops
  // after the current listener and the set goes when it ends.
  virtual void RemoveKey(int key) = 0;
  // Delivers the event to the listeners of its type, in order. An exception from a listener
  // ends the delivery (the set is brought up to date) and reaches the caller.
  virtual void Dispatch(EventData* event) = 0;
  // Delivers the event to the key's listeners (when the key has a set), then to its type's.
  virtual void Dispatch(int key, EventData* event) = 0;

 protected:
  EventDispatcher() = default;
  ~EventDispatcher() = default;
};

// The process-wide dispatcher, created on the first call (after the cleanup chain destroyed
// it, a new empty one). Throws MemErrorX when it cannot be created.
ORV_API EventDispatcher* GetEventDispatcher();

}  // namespace orv

// A table of event types, each with a member-function callback, registered with the dispatcher
// all at once. Idle until StartWatching.
class ORV_API Watcher {
 public:
  struct WatchEntry {
    win32::GUID type;
    orv::Hook0V callback;
  };

  Watcher() = default;
  // When watching, unregisters every entry's type (through a dispatcher that still exists).
  virtual ~Watcher();
  Watcher(Watcher const&) = delete;
  Watcher& operator=(Watcher const&) = delete;

  // Called by the dispatcher: the first entry whose type is the event's has its callback called
  // (nothing when the callback has no object), with GetCurrentEvent() giving the event meanwhile.
  virtual void OnEvent(orv::EventData* event);

  // Appends an entry (also when the type has one already: only the first is called); when
  // watching, registers the type.
  void AddWatch(win32::GUID const& type, orv::Hook0V const& callback);
  // Removes the first entry of the type; nothing when there is none. When watching, the type is
  // unregistered once no entry of it remains.
  void RemoveWatch(win32::GUID const& type);
  // When not watching: registers every entry's type, in order. Otherwise nothing.
  void StartWatching();
  // When watching: unregisters every entry's type.
  void StopWatching();
  bool IsWatching() const { return watching; }
  // The event being delivered to this watcher; null outside OnEvent.
  orv::EventData* GetCurrentEvent() const { return currentEvent; }

  orv::TAry<WatchEntry> watches;
  bool watching = false;
  orv::EventData* currentEvent = nullptr;
};

#endif  // ORV_RUNTIME_EVENTS_H
