// The thread-local data registry and the base of the per-thread kinds.
#include <orv/core/threaddata.h>

#include <orv/core/errorx.h>

namespace orv {

namespace {

constexpr win32::DWORD kNoSlot = static_cast<win32::DWORD>(-1);

}  // namespace

ThreadLocalData::ThreadLocalData() : tlsIndex(win32::TlsAlloc()) {
  if (tlsIndex == win32::TLS_OUT_OF_INDEXES) {
    tlsIndex = kNoSlot;
    throw ErrorX("Cannot allocate a thread-local storage slot");
  }
  try {
    GetTLDRegistry().Register(this);
  } catch (...) {
    win32::TlsFree(tlsIndex);
    tlsIndex = kNoSlot;
    throw;
  }
}

ThreadLocalData::~ThreadLocalData() {
  GetTLDRegistry().Unregister(this);
  if (tlsIndex != kNoSlot) win32::TlsFree(tlsIndex);
  tlsIndex = kNoSlot;
}

void ThreadLocalData::DeleteThreadObject() noexcept {}

void* ThreadLocalData::GetValue() const noexcept {
  // The slot call resets the last error on success; callers may be in the middle of reporting one.
  win32::DWORD const lastError = win32::GetLastError();
  void* value = win32::TlsGetValue(tlsIndex);
  win32::SetLastError(lastError);
  return value;
}

void ThreadLocalData::SetValue(void* value) noexcept { win32::TlsSetValue(tlsIndex, value); }

ThreadLocalDataRegistry::ThreadLocalDataRegistry() { win32::InitializeCriticalSection(&lock); }

ThreadLocalDataRegistry::~ThreadLocalDataRegistry() {
  win32::DeleteCriticalSection(&lock);
  kinds.Dealloc();
}

void ThreadLocalDataRegistry::Register(ThreadLocalData* kind) {
  win32::CriticalSectionLock guard(lock);
  kinds.Add(kind);
}

void ThreadLocalDataRegistry::Unregister(ThreadLocalData* kind) {
  win32::CriticalSectionLock guard(lock);
  int const i = kinds.Find(kind);
  if (i >= 0) kinds.data[i] = nullptr;
}

void ThreadLocalDataRegistry::DeleteThreadObjects() {
  win32::CriticalSectionLock guard(lock);
  for (int i = 0; i < kinds.count; ++i)
    if (kinds.data[i] != nullptr) kinds.data[i]->DeleteThreadObject();
}

void ThreadLocalDataRegistry::Dealloc() {
  win32::CriticalSectionLock guard(lock);
  DeleteThreadObjects();
  kinds.Dealloc();
}

ThreadLocalDataRegistry& GetTLDRegistry() {
  static ThreadLocalDataRegistry registry;
  return registry;
}

Hook0V& GetTLDCreationHook() {
  static Hook0V hook;
  return hook;
}

void SetTLDCreationHook(Hook0V const& hook) { GetTLDCreationHook() = hook; }

}  // namespace orv
