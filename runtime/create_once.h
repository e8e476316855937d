// The first-use creation of the subsystem's process-wide objects, safe when two threads come
// first at once: both may build one, only one is published, the other is destroyed again.
#ifndef ORV_RUNTIME_CREATE_ONCE_H
#define ORV_RUNTIME_CREATE_ONCE_H

#include <atomic>

namespace orv::detail {

// The object slot points to; when null, a new T is made and published there.
template <class T>
T* GetOrCreate(std::atomic<T*>& slot) {
  T* current = slot.load(std::memory_order_acquire);
  if (current != nullptr) return current;
  T* made = new T;
  if (slot.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread was first
  return current;
}

}  // namespace orv::detail

#endif  // ORV_RUNTIME_CREATE_ONCE_H
