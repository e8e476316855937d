// The process-wide handle table and the wait lock shared by every waitable kind.
#include <orv/platform/win32_handle.h>

#include <unordered_map>

namespace win32 {

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Handles are multiples of 4 from 0x1000 on, as Windows spaces them; counting up in 64 bits
  // means a closed handle is never handed out again, so a stale handle can only fail.
  uintptr_t next = 0x1000;
};

HandleTable& Table() {
  // Never destroyed: handles may be closed by objects torn down on the exit list.
  static HandleTable* table = new HandleTable;
  return *table;
}

struct WaitState {
  std::mutex lock;
  std::condition_variable cond;
};

WaitState& Waits() {
  static WaitState* state = new WaitState;
  return *state;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  HandleTable& t = Table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it != t.objects.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::shared_ptr<KernelObject> UnregisterHandle(HANDLE h) {
  std::shared_ptr<KernelObject> obj;
  HandleTable& t = Table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    obj = std::move(it->second);
    t.objects.erase(it);
  }
  obj->OnClose();
  return obj;
}

BOOL CloseHandle(HANDLE h) {
  std::shared_ptr<KernelObject> obj = LookupHandle(h);
  if (!obj) return 0;
  if (!obj->ClosableByCloseHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Another thread may have closed it between the look-up and here: then this close fails.
  return UnregisterHandle(h) ? 1 : 0;
}

std::mutex& WaitStateMutex() { return Waits().lock; }

void NotifyWaitersLocked() { Waits().cond.notify_all(); }

std::condition_variable& WaitStateCondition() { return Waits().cond; }

}  // namespace win32
