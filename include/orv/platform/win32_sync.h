// Critical sections, thread-local storage slots and thread ids of the win32 stand-in layer.
//
// A critical section is recursive, as on Windows: the owning thread may enter it again and must
// leave it as often as it entered.
//
//   win32::CRITICAL_SECTION cs;
//   win32::InitializeCriticalSection(&cs);
//   { win32::CriticalSectionLock lock(cs); ... }   // entered here, left at the end of scope
//   win32::DeleteCriticalSection(&cs);
//
//   win32::DWORD slot = win32::TlsAlloc();         // TLS_OUT_OF_INDEXES when none is free
//   win32::TlsSetValue(slot, p);                   // per thread; every thread starts with null
//   void* q = win32::TlsGetValue(slot);
//   win32::TlsFree(slot);
#ifndef ORV_PLATFORM_WIN32_SYNC_H
#define ORV_PLATFORM_WIN32_SYNC_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

namespace win32 {

// A recursive lock. Opaque storage; use it only through the calls below. Not copyable once
// initialised (copying an initialised one is undefined, as on Windows).
struct CRITICAL_SECTION {
  alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

// Makes cs ready for use. Every initialised critical section must be deleted once.
ORV_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
// Waits until the calling thread owns cs (immediately when it owns it already).
ORV_API void EnterCriticalSection(CRITICAL_SECTION* cs);
// Takes cs without waiting: TRUE (non-zero) when the calling thread now owns it, FALSE when
// another thread holds it.
ORV_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
// Leaves cs once; the owner must leave as often as it entered.
ORV_API void LeaveCriticalSection(CRITICAL_SECTION* cs);
// Frees what InitializeCriticalSection set up. cs must not be owned by any thread.
ORV_API void DeleteCriticalSection(CRITICAL_SECTION* cs);

// Enters a critical section for the lifetime of the guard (also when the scope is left by an
// exception).
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION& cs) : m_cs(&cs) { EnterCriticalSection(m_cs); }
  ~CriticalSectionLock() { LeaveCriticalSection(m_cs); }
  CriticalSectionLock(CriticalSectionLock const&) = delete;
  CriticalSectionLock& operator=(CriticalSectionLock const&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

// A critical section that initialises itself on construction and is deleted on destruction.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&m_cs); }
  ~CriticalSection() { DeleteCriticalSection(&m_cs); }
  CriticalSection(CriticalSection const&) = delete;
  CriticalSection& operator=(CriticalSection const&) = delete;

  void Enter() { EnterCriticalSection(&m_cs); }
  [[nodiscard]] bool TryEnter() { return TryEnterCriticalSection(&m_cs) != 0; }
  void Leave() { LeaveCriticalSection(&m_cs); }
  CRITICAL_SECTION& Get() { return m_cs; }

 private:
  CRITICAL_SECTION m_cs;
};

// Thread-local storage slots.
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A new slot whose value is null in every thread, or TLS_OUT_OF_INDEXES (last error
// ERROR_NOT_ENOUGH_MEMORY) when no slot is free.
ORV_API DWORD TlsAlloc();
// The calling thread's value of the slot (null when never set). Sets the last error to
// ERROR_SUCCESS on success; null with ERROR_INVALID_PARAMETER for a slot not allocated.
ORV_API LPVOID TlsGetValue(DWORD index);
// Sets the calling thread's value of the slot. FALSE with ERROR_INVALID_PARAMETER for a slot
// not allocated.
ORV_API BOOL TlsSetValue(DWORD index, LPVOID value);
// Frees the slot (the values of all threads are dropped; nothing is called for them). FALSE
// with ERROR_INVALID_PARAMETER for a slot not allocated.
ORV_API BOOL TlsFree(DWORD index);

// The calling thread's system-wide id (never 0).
ORV_API DWORD GetCurrentThreadId();

}  // namespace win32

#endif  // ORV_PLATFORM_WIN32_SYNC_H
