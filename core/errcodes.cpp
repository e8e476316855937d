#include <orv/core/errcodes.h>

#include <orv/core/memory.h>
#include <orv/core/pathutil.h>
#include <orv/core/sort.h>
#include <orv/platform/win32_base.h>
#include <orv/platform/win32_debug.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "errcodes_load.h"
#include "sharedtext.h"

namespace orv {

namespace {

// ---- the error-code registry ----

constexpr int kFirstCode = -65536;  // 0xFFFF0000 as a 32-bit pattern
constexpr int kCodeStep = -1;
constexpr int kMaxTexts = 10000;  // one more triggers a trim
// Codes are handed out one after another, so the low bits spread them evenly over the buckets.
constexpr int kCodeBuckets = 4096;
// A trim frees count / 2 codes and a new code is issued only when none is free, so at most half
// of the 10001 texts' codes are ever free at once.
constexpr int kMaxFreeCodes = kMaxTexts / 2 + 1;

// One registered text. Entries are allocated before the lock is taken and freed after it is
// left; the lock only links and unlinks them.
struct Entry {
  int code;
  Entry* nextInBucket;
  Entry* newer;              // registration order: the next entry registered after this one
  detail::SharedText* text;  // null for an empty text
};

void FreeEntries(Entry* e) noexcept {
  while (e != nullptr) {
    Entry* next = e->newer;
    detail::SharedText::Release(e->text);
    free_chk(e);
    e = next;
  }
}

struct Registry {
  Entry* buckets[kCodeBuckets] = {};
  Entry* oldest = nullptr;  // the registration-order list, oldest first
  Entry* newest = nullptr;
  int count = 0;
  int next = kFirstCode;
  int step = kCodeStep;
  int freeCodes[kMaxFreeCodes];  // a stack: the last one pushed is handed out first
  int freeCount = 0;
  ~Registry();

  Entry*& Bucket(int code) { return buckets[static_cast<unsigned>(code) % kCodeBuckets]; }

  Entry* Find(int code) {
    for (Entry* e = Bucket(code); e != nullptr; e = e->nextInBucket)
      if (e->code == code) return e;
    return nullptr;
  }

  void Unlink(Entry* entry) {
    for (Entry** p = &Bucket(entry->code); *p != nullptr; p = &(*p)->nextInBucket) {
      if (*p == entry) {
        *p = entry->nextInBucket;
        return;
      }
    }
  }

  // Drops the older half of the texts (in order of registration) and frees their codes, so that
  // the highest of them comes back first. Allocates nothing: the dropped entries are returned as
  // a list, for the caller to free after the lock is left.
  Entry* Trim() {
    int const half = count / 2;
    Entry* dropped = oldest;
    Entry* last = nullptr;
    int const base = freeCount;
    for (int i = 0; i < half; ++i) {
      last = oldest;
      oldest = oldest->newer;
      Unlink(last);
      if (freeCount < kMaxFreeCodes) freeCodes[freeCount++] = last->code;
    }
    count -= half;
    if (last == nullptr) return nullptr;
    last->newer = nullptr;
    if (oldest == nullptr) newest = nullptr;
    IntroSort(freeCodes + base, freeCodes + freeCount, kSortBudget);  // ascending
    return dropped;
  }
};

// Set when the exit list destroys the object; later calls find nothing instead of touching it.
std::atomic<bool> g_registryGone{false};
std::atomic<bool> g_lockGone{false};

Registry::~Registry() {
  g_registryGone.store(true, std::memory_order_release);
  FreeEntries(oldest);
}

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

// ---- failure sites ----

// A site key "<file>:<line>", allocated before the lock is taken.
struct Site {
  Site* next;
  uint32_t hash;
  int length;
  char key[1];
};

uint32_t HashKey(strptr key) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (int i = 0; i < key.length; ++i)
    h = (h ^ static_cast<unsigned char>(key.chars[i])) * 16777619u;
  return h;
}

constexpr int kSiteBuckets = 1024;

// Created on first use and never freed: an assertion may fail during the exit list too. The
// sites only grow, and the lock is held only to search a chain and link a node made before.
struct SiteSet {
  win32::CriticalSection cs;
  Site* buckets[kSiteBuckets] = {};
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
  // Everything that can fail is done before the lock is taken.
  detail::SharedTextRef copy(detail::SharedText::Make(strptr(text)));
  auto* entry = static_cast<Entry*>(malloc_chk(int(sizeof(Entry))));
  *entry = Entry{0, nullptr, nullptr, copy.Detach()};
  Entry* dropped = nullptr;
  int code = 0;
  bool gone = false;
  win32::CriticalSection* cs = Lock();
  if (cs == nullptr) {
    gone = true;
  } else {
    win32::CriticalSectionLock lock(cs->Get());
    Registry* r = GetRegistry();
    if (r == nullptr) {
      gone = true;
    } else {
      if (r->count > kMaxTexts) dropped = r->Trim();
      bool const reuse = r->freeCount > 0;
      code = reuse ? r->freeCodes[r->freeCount - 1] : r->next;
      // A code is never handed out while its entry exists; should one still be present, the new
      // text replaces it.
      if (Entry* present = r->Find(code)) {
        std::swap(present->text, entry->text);
        entry->newer = dropped;  // freed below with the dropped ones
        dropped = entry;
      } else {
        entry->code = code;
        entry->nextInBucket = r->Bucket(code);
        r->Bucket(code) = entry;
        if (r->newest != nullptr)
          r->newest->newer = entry;
        else
          r->oldest = entry;
        r->newest = entry;
        ++r->count;
      }
      if (reuse)
        --r->freeCount;
      else
        r->next += r->step;
    }
  }
  if (gone) {
    FreeEntries(entry);
    throw ErrorX("Error codes: the registry is gone (library unloading)");
  }
  FreeEntries(dropped);
  return code;
}

cstring LookupComErr(int code) {
  win32::CriticalSection* cs = Lock();
  if (cs == nullptr) return cstring();
  detail::SharedText* text = nullptr;
  {
    win32::CriticalSectionLock lock(cs->Get());
    Registry* r = GetRegistry();
    if (r == nullptr) return cstring();
    Entry const* entry = r->Find(code);
    if (entry == nullptr) return cstring();
    text = entry->text;
    detail::SharedText::Ref(text);
  }
  // Copied after the lock is left: another thread's trim may drop the entry meanwhile, but the
  // text lives until this reference goes.
  detail::SharedTextRef hold(text);
  return cstring(hold.Text());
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
    auto* site = static_cast<Site*>(malloc_chk(int(offsetof(Site, key)) + key.GetLength() + 1));
    site->next = nullptr;
    site->hash = HashKey(key);
    site->length = key.GetLength();
    std::memcpy(site->key, key.GetChars(), static_cast<size_t>(key.GetLength()) + 1);
    bool added = true;
    {
      win32::CriticalSectionLock lock(set->cs.Get());
      Site*& bucket = set->buckets[site->hash % kSiteBuckets];
      for (Site const* s = bucket; s != nullptr && added; s = s->next) {
        added = !(s->hash == site->hash && s->length == site->length &&
                  std::memcmp(s->key, site->key, static_cast<size_t>(site->length)) == 0);
      }
      if (added) {
        site->next = bucket;
        bucket = site;
      }
    }
    if (!added) free_chk(site);
    return added;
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
