// The log: a process-wide fan-out of entries to the registered clients, and the category bits.
#include <orv/core/errorx.h>

#include <orv/core/memory.h>
#include <orv/platform/win32_sync.h>

#include <atomic>
#include <new>

namespace orv {

namespace {

struct LogState {
  win32::CriticalSection cs;
  // Read without the lock by LogEnabledQ, hence atomic; changed only under the lock.
  std::atomic<uint32_t> enabled{0};
  std::atomic<uint32_t> allocated{0};
  std::atomic<int> count{0};
  ErrLogClient** clients = nullptr;
  int capacity = 0;

  LogState() = default;
  LogState(LogState const&) = delete;
  LogState& operator=(LogState const&) = delete;
  ~LogState();
};

// Set once the log state is destroyed at unload: from then on nothing is delivered.
std::atomic<bool> g_logGone{false};

LogState::~LogState() {
  g_logGone.store(true);
  count.store(0);
  free_chk(clients);
  clients = nullptr;
}

LogState* LogStateOf() {
  if (g_logGone.load(std::memory_order_acquire)) return nullptr;
  static LogState state;
  return &state;
}

// Set while this thread delivers an entry. An entry written from inside a client (an ErrorX
// built there logs) would re-enter the recursive log lock and could recurse without end, so it
// is dropped.
thread_local bool t_delivering = false;

struct DeliveringScope {
  DeliveringScope() { t_delivering = true; }
  ~DeliveringScope() { t_delivering = false; }
  DeliveringScope(DeliveringScope const&) = delete;
  DeliveringScope& operator=(DeliveringScope const&) = delete;
};

// Owns a string that lock_log made: destroyed and freed on every path out of unlock_log.
struct EntryOwner {
  cstring* entry;
  ~EntryOwner() {
    entry->~cstring();
    free_chk(entry);
  }
};

}  // namespace

ErrLogClient::~ErrLogClient() = default;

void AddErrLogClient(ErrLogClient* client) {
  LogState* st = LogStateOf();
  if (st == nullptr || client == nullptr) return;
  // A larger list is allocated outside the lock (a failure there logs, which takes the lock) and
  // swapped in when the list did not grow meanwhile; the old one is freed after the lock is left.
  ErrLogClient** spare = nullptr;
  int spareCapacity = 0;
  for (;;) {
    ErrLogClient** old = nullptr;
    long long wanted = 0;
    {
      win32::CriticalSectionLock lock(st->cs.Get());
      int const n = st->count.load(std::memory_order_relaxed);
      bool present = false;
      for (int i = 0; i < n && !present; ++i) present = st->clients[i] == client;
      if (!present && n == st->capacity && spareCapacity > n) {
        for (int i = 0; i < n; ++i) spare[i] = st->clients[i];
        old = st->clients;
        st->clients = spare;
        st->capacity = spareCapacity;
        spare = old;  // freed below
        spareCapacity = 0;
      }
      if (!present && n < st->capacity) {
        st->clients[n] = client;
        st->count.store(n + 1, std::memory_order_release);
      } else if (!present) {
        wanted = 2LL * st->capacity > n + 1 ? 2LL * st->capacity : n + 1;
      }
    }
    free_chk(spare);
    spare = nullptr;
    spareCapacity = 0;
    if (wanted == 0) return;
    long long const bytes = wanted * static_cast<long long>(sizeof(ErrLogClient*));
    if (bytes > 0x7FFFFFFF) throw MemErrorX("realloc failed", 0x7FFFFFFF);
    spare = static_cast<ErrLogClient**>(malloc_chk(int(bytes)));
    spareCapacity = int(wanted);
  }
}

void RemoveErrLogClient(ErrLogClient* client) {
  LogState* st = LogStateOf();
  if (st == nullptr) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  int const n = st->count.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i) {
    if (st->clients[i] != client) continue;
    for (int j = i + 1; j < n; ++j) st->clients[j - 1] = st->clients[j];
    st->count.store(n - 1, std::memory_order_release);
    return;
  }
}

cstring& lock_log() {
  void* mem = malloc_chk(int(sizeof(cstring)));
  return *new (mem) cstring();
}

void unlock_log(cstring& entry) {
  EntryOwner owner{&entry};
  if (t_delivering) return;
  LogState* st = LogStateOf();
  if (st == nullptr) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  DeliveringScope delivering;
  // The walk covers the list as it stood when delivery began.
  int const n = st->count.load(std::memory_order_relaxed);
  for (int i = 0; i < n && i < st->count.load(std::memory_order_relaxed); ++i) {
    st->clients[i]->Log(entry.GetChars(), entry.GetLength());
  }
}

bool LogEnabledQ() {
  LogState* st = LogStateOf();
  return st != nullptr && st->count.load(std::memory_order_acquire) > 0;
}

bool LogEnabledQ(LogCategory const& category) {
  LogState* st = LogStateOf();
  return st != nullptr && (st->enabled.load(std::memory_order_acquire) & category.GetBit()) != 0;
}

LogCategory::LogCategory(char const* name) : m_name(name), m_bit(0) {
  LogState* st = LogStateOf();
  if (st == nullptr) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  uint32_t const taken = st->allocated.load(std::memory_order_relaxed);
  if (taken == 0xFFFFFFFFu) return;           // all 32 bits in use: bit 0, never enabled
  uint32_t const bit = ~taken & (taken + 1);  // lowest clear bit
  st->allocated.store(taken | bit, std::memory_order_relaxed);
  st->enabled.fetch_or(bit, std::memory_order_release);
  m_bit = bit;
}

LogCategory::~LogCategory() {
  LogState* st = LogStateOf();
  if (st == nullptr || m_bit == 0) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  st->allocated.fetch_and(~m_bit, std::memory_order_relaxed);
}

void LogCategory::Enable() {
  LogState* st = LogStateOf();
  if (st == nullptr || m_bit == 0) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  st->enabled.fetch_or(m_bit, std::memory_order_release);
}

void LogCategory::Disable() {
  LogState* st = LogStateOf();
  if (st == nullptr || m_bit == 0) return;
  win32::CriticalSectionLock lock(st->cs.Get());
  st->enabled.fetch_and(~m_bit, std::memory_order_release);
}

}  // namespace orv
