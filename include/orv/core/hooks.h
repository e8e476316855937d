// Callbacks and the core cleanup chain: Hook_ (a function with a user pointer, kept in lists
// called in order), Hook0V (a member function bound to its object), FuncChainLink and the chain
// the host runs once before it unloads the library, and the fixed reference counts of
// process-wide static objects.
//
//   void OnChange(void* arg, void* user, orv::Hook_ const* self);
//   orv::TAry<orv::Hook_> hooks;
//   hooks.Add(orv::Hook_{&OnChange, this});
//   orv::CallHooks_(hooks, &event);               // OnChange(&event, this, &hooks[0])
//   orv::RemoveHook_(hooks, &OnChange, this);
//
//   orv::Hook0V h = orv::Hook0V::Bind<&Viewer::Redraw>(&viewer);
//   h();                                          // viewer.Redraw(); nothing when unbound
//
//   // the host, before unloading the library:
//   orv::CallChain(orv::GetOrvCoreCleanupFuncs());
//
// Nothing here takes a lock: hook arrays belong to their owner's thread, the chain is built
// while the library loads (one thread) and run by the host once.
#ifndef ORV_CORE_HOOKS_H
#define ORV_CORE_HOOKS_H

#include <orv/config.h>
#include <orv/core/tary.h>

namespace orv {

// A callback: fn receives the argument of the call, the hook's own user pointer and the hook.
struct Hook_ {
  using Fn = void (*)(void* arg, void* user, Hook_ const* self);
  Fn fn = nullptr;
  void* user = nullptr;
};

// The hook list type: TAry<Hook_> uses the in-place traits A1<Hook_, Hook_ const&>.
using HookList_ = TAry<Hook_, A1<Hook_, Hook_ const&>>;
static_assert(std::is_same_v<HookList_, TAry<Hook_>>, "hook lists use in-place traits");

// Calls every hook's fn with (arg, its user pointer, the hook's address), first to last. The
// count and storage are taken once before the first call, so a hook must not change the array
// it is called from (checked after each call when ORV_DEBUG_CHECKS is on). A hook's exception
// passes to the caller; the remaining hooks are not called.
ORV_API void CallHooks_(HookList_& hooks, void* arg);

// fn null: empties the array (count 0; borrowed memory is dropped) and returns true. Otherwise
// removes the first hook whose fn equals fn and, when user is not null, whose user pointer
// equals user (a null user matches any); later hooks move down one place. Returns true, or
// false when no hook matched.
ORV_API bool RemoveHook_(HookList_& hooks, Hook_::Fn fn, void* user);

// A member function taking no argument, bound to its object: {thunk, object, spare}. The thunk
// is a plain function that casts the object back to its class and calls the member there, so the
// record is the same for every class and copies as plain words. It is empty when the object is
// null, and calling an empty one does nothing, whatever its thunk holds. The result of the
// member function is ignored.
struct Hook0V {
  using Thunk = void (*)(void* object);
  Thunk thunk = nullptr;
  void* object = nullptr;
  void* spare = nullptr;  // copied with the record, never read

  // The hook that calls (object->*Method)(); Method may be a member of a base of C, and const.
  template <auto Method, class C>
  static Hook0V Bind(C* object) noexcept {
    Hook0V h;
    h.thunk = &CallMember<Method, C>;
    h.object = const_cast<void*>(static_cast<void const*>(object));
    return h;
  }

  // True when an object is bound.
  bool IsSet() const noexcept { return object != nullptr; }
  // Calls the member function on the object when one is bound; otherwise nothing.
  void operator()() const {
    if (object != nullptr && thunk != nullptr) thunk(object);
  }

 private:
  template <auto Method, class C>
  static void CallMember(void* object) {
    (static_cast<C*>(object)->*Method)();
  }
};

// One link {function, next} of the core cleanup chain. Each link is a static object of the
// source that registers it.
struct FuncChainLink {
  void (*fn)() = nullptr;
  FuncChainLink* next = nullptr;
};

// The head of the core cleanup chain (null before the first push). Registering a link:
// link.next = head; head = &link.
ORV_API FuncChainLink*& GetOrvCoreCleanupFuncs();

// Runs the chain that starts at head: copies the links into a temporary array (head first) and
// calls each link's fn from the last copied to the first, that is in registration order. A link
// with a null fn is skipped. The chain itself is not changed and can be run again. An exception
// from a link ends the run (the later links do not run) and reaches the caller; a failure to
// allocate the temporary array throws MemErrorX before any link runs. A null head does nothing.
ORV_API void CallChain(FuncChainLink* head);

// The library's own links on the core chain, in the order the chain runs them.
enum class CoreCleanupLink {
  DelayServer,          // destroy the global delay server
  EventDispatcher,      // destroy the event dispatcher
  ImageFormatRegistry,  // destroy the image-format registry
  ImageFormatNames,     // empty the two image-format names
  FragmentFactory,      // destroy the fragment factory
  ErrorPrefix,          // empty the error prefix
};
inline constexpr int kCoreCleanupLinks = 6;

namespace detail {

// Pushes one of the library's own links on the core chain at load. Subsystems load lowest
// first, but the chain runs the links of the higher ones first: the link is therefore put where
// its place in CoreCleanupLink puts it among the library's links already pushed (links pushed
// by other code keep their places). Pushing a place twice is a programming error.
ORV_API void PushCoreCleanupLink(FuncChainLink& link, CoreCleanupLink which);

// The same on any chain: slots[k] holds the link already pushed for place k (null when none)
// and is updated. PushCoreCleanupLink calls this on the core chain.
ORV_API void InsertOrderedLink(FuncChainLink*& head, FuncChainLink* (&slots)[kCoreCleanupLinks],
                               FuncChainLink& link, int place);

}  // namespace detail

// The AddRef of process-wide static objects: does nothing, returns 2.
ORV_API int StaticAddRef();
// Their Release: does nothing, returns 1; such an object is never destroyed by counting.
ORV_API int StaticRelease();

}  // namespace orv

#endif  // ORV_CORE_HOOKS_H
