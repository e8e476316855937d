#include <orv/core/errcodes.h>

#include <orv/core/hashmap.h>
#include <orv/core/pathutil.h>
#include <orv/core/sort.h>
#include <orv/core/strmap.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_debug.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "errcodes_load.h"

namespace orv {

namespace {

// ---- the error-code registry ----

constexpr int kFirstCode = -65536;  // 0xFFFF0000 as a 32-bit pattern
constexpr int kCodeStep = -1;
constexpr int kMaxTexts = 10000;  // one more triggers a trim

struct Entry {
  cstring text;     // an unshared copy: reference counts are not atomic
  long long order;  // registration order, so that a trim can keep the newest texts
};

struct Registry {
  HashMap<int, Entry> map{0, 32};
  int next = kFirstCode;
  int step = kCodeStep;
  TAry<int> freeCodes;  // a stack: the last one pushed is handed out first
  long long added = 0;  // registrations so far
  ~Registry();
};

// Set when the exit list destroys the object; later calls find nothing instead of touching it.
std::atomic<bool> g_registryGone{false};
std::atomic<bool> g_lockGone{false};

Registry::~Registry() { g_registryGone.store(true, std::memory_order_release); }

// The lock is made at load (LoadErrorCodes), before the registry, so the exit list destroys it
// after the registry.
struct RegistryLock {
  win32::CriticalSection cs;
  ~RegistryLock() { g_lockGone.store(true, std::memory_order_release); }
};

win32::CriticalSection* Lock() {
  if (g_lockGone.load(std::memory_order_acquire)) return nullptr;
  static RegistryLock lock;
  return &lock.cs;
}

// Call under the lock.
Registry* GetRegistry() {
  if (g_registryGone.load(std::memory_order_acquire)) return nullptr;
  static Registry registry;
  return &registry;
}

// Drops the older half of the texts and frees their codes. Everything that can fail (the
// temporary arrays, room on the free list) is done before the registry changes.
void Trim(Registry& r) {
  int const n = r.map.GetCount();
  TAry<long long> order(n);
  TAry<int> codes(n);
  for (HashMap<int, Entry>::Iter it(r.map); !it.AtEnd(); it.Next()) {
    order.qAdd(it->value.order);
    codes.qAdd(it->key);
  }
  CoSort(order, codes);  // oldest first
  int const half = n / 2;
  // The freed codes go onto the stack in ascending order, so the highest of them comes back
  // first.
  IntroSort(codes.data, codes.data + half, kSortBudget);
  r.freeCodes.Reserve(half);
  for (int i = 0; i < half; ++i) {
    r.map.Remove(codes[i]);
    r.freeCodes.qAdd(codes[i]);
  }
}

// ---- failure sites ----

// Created on first use and never freed: an assertion may fail during the exit list too.
struct SiteSet {
  win32::CriticalSection cs;
  StrMap<bool> sites{true};
};

SiteSet* Sites() {
  static SiteSet* const set = new SiteSet;
  return set;
}

// TacBck running on this thread (a failure inside it must not recurse). Per thread, so that
// another thread's report is not refused meanwhile.
thread_local int t_tacBckDepth = 0;

struct DepthScope {
  DepthScope() { ++t_tacBckDepth; }
  ~DepthScope() { --t_tacBckDepth; }
  DepthScope(DepthScope const&) = delete;
  DepthScope& operator=(DepthScope const&) = delete;
};

}  // namespace

namespace detail {

void LoadErrorCodes() { (void)Lock(); }

}  // namespace detail

int AddComErr(cstring const& text) {
  cstring copy{strptr(text)};  // built outside the lock
  win32::CriticalSection* cs = Lock();
  if (cs == nullptr) throw ErrorX("Error codes: the registry is gone (library unloading)");
  win32::CriticalSectionLock lock(cs->Get());
  Registry* r = GetRegistry();
  if (r == nullptr) throw ErrorX("Error codes: the registry is gone (library unloading)");
  if (r->map.GetCount() > kMaxTexts) Trim(*r);
  bool const reuse = r->freeCodes.count > 0;
  int const code = reuse ? r->freeCodes[r->freeCodes.count - 1] : r->next;
  bool isNew = false;
  HashMap<int, Entry>::Node* node = r->map.FindOrAdd(code, &isNew);
  // Nothing below can fail: the code is taken only now that its entry exists.
  node->value.text = std::move(copy);
  node->value.order = r->added++;
  if (reuse)
    r->freeCodes.SetCount(r->freeCodes.count - 1);
  else
    r->next += r->step;
  return code;
}

cstring LookupComErr(int code) {
  win32::CriticalSection* cs = Lock();
  if (cs == nullptr) return cstring();
  win32::CriticalSectionLock lock(cs->Get());
  Registry* r = GetRegistry();
  if (r == nullptr) return cstring();
  HashMap<int, Entry>::Node const* node = r->map.Find(code);
  if (node == nullptr) return cstring();
  return cstring(strptr(node->value.text));  // an unshared copy, made under the lock
}

cstring errstr(int code) {
  SaveLastError keep;
  // errstr() looks the registry up first, then asks the system.
  win32::SetLastError(static_cast<win32::DWORD>(code));
  return errstr();
}

void wincheck(int failed, char const* caption) {
  if (failed == 0) return;
  cstring const text = errstr(static_cast<int>(win32::GetLastError()));
  throw ErrorX(FormatMsg("%1: %2", caption != nullptr ? caption : "", text));
}

bool TacBck(char const* file, int line, char const* /*message*/) {
  if (t_tacBckDepth != 0) return false;
  DepthScope depth;
  try {
    SiteSet* set = Sites();
    cstring key;
    key << (file != nullptr ? file : "") << ":" << line;
    win32::CriticalSectionLock lock(set->cs.Get());
    return set->sites.MaybeAdd(key, false);
  } catch (...) {
    return false;
  }
}

void Fail(long line, char const* file) { Fail("", line, file); }

void Fail(char const* message, long line, char const* file) {
  if (!TacBck(file, static_cast<int>(line), message)) return;
  // Trapping without a debugger would end the process (SIGTRAP's default action), so the
  // first failure of a site is logged instead.
  if (win32::IsDebuggerPresent()) {
    win32::DebugBreak();
    return;
  }
  try {
    if (!LogEnabledQ()) return;
    cstring text;
    text << "Failure at " << (file != nullptr ? file : "") << ":" << line;
    if (message != nullptr && message[0] != '\0') text << ": " << message;
    text << "\r\n";
    cstring& entry = lock_log();
    entry = std::move(text);
    unlock_log(entry);
  } catch (...) {
    // An assertion site must not throw.
  }
}

cstring& operator<<(cstring& s, aryptr<ErrorX> errors) {
  for (ErrorX const& e : errors) s << e << "\r\n";
  return s;
}

}  // namespace orv
