// Hook lists, the core cleanup chain and the fixed counts of static objects.
#include <orv/core/hooks.h>

#include <orv/config.h>

namespace orv {

void CallHooks_(HookList_& hooks, void* arg) {
  // Taken once: the hooks run over the array as it stood when the call began.
  Hook_ const* const data = hooks.data;
  int const n = hooks.count;
  for (int i = 0; i < n; ++i) {
    data[i].fn(arg, data[i].user, &data[i]);
    ORV_ASSERT_SLOW(hooks.data == data && hooks.count == n);
  }
}

bool RemoveHook_(HookList_& hooks, Hook_::Fn fn, void* user) {
  if (fn == nullptr) {
    hooks.Flush();
    return true;
  }
  for (int i = 0; i < hooks.count; ++i) {
    Hook_ const& h = hooks.data[i];
    if (h.fn != fn || (user != nullptr && h.user != user)) continue;
    for (int k = i + 1; k < hooks.count; ++k) hooks.data[k - 1] = hooks.data[k];
    hooks.SetSize(hooks.count - 1);
    return true;
  }
  return false;
}

FuncChainLink*& GetOrvCoreCleanupFuncs() {
  static FuncChainLink* head = nullptr;
  return head;
}

void CallChain(FuncChainLink* head) {
  TAry<FuncChainLink*> links;
  for (FuncChainLink* l = head; l != nullptr; l = l->next) links.Add(l);
  for (int i = links.count - 1; i >= 0; --i)
    if (links.data[i]->fn != nullptr) links.data[i]->fn();
}

namespace detail {

void InsertOrderedLink(FuncChainLink*& head, FuncChainLink* (&slots)[kCoreCleanupLinks],
                       FuncChainLink& link, int place) {
  ORV_ASSERT(place >= 0 && place < kCoreCleanupLinks);
  ORV_ASSERT(slots[place] == nullptr);
  // The chain lists links newest first and runs them oldest first. A link of a later place runs
  // after this one, so this one goes right behind the nearest such link; with none, at the head.
  FuncChainLink* later = nullptr;
  for (int k = place + 1; k < kCoreCleanupLinks && later == nullptr; ++k) later = slots[k];
  if (later != nullptr) {
    link.next = later->next;
    later->next = &link;
  } else {
    link.next = head;
    head = &link;
  }
  slots[place] = &link;
}

void PushCoreCleanupLink(FuncChainLink& link, CoreCleanupLink which) {
  static FuncChainLink* slots[kCoreCleanupLinks] = {};
  InsertOrderedLink(GetOrvCoreCleanupFuncs(), slots, link, static_cast<int>(which));
}

}  // namespace detail

int StaticAddRef() { return 2; }

int StaticRelease() { return 1; }

}  // namespace orv
