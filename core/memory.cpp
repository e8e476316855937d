#include <orv/core/memory.h>

#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

namespace orv {

namespace {

// Test hooks. Armed only by the test-only calls; production code pays one relaxed load.
std::atomic<bool> g_hooksArmed{false};
std::atomic<long long> g_failNth{0};   // countdown to the call that fails; 0 = none
std::atomic<long long> g_failHeap{0};  // heap requests that still come back empty
std::atomic<int> g_threadsArmed{0};    // threads with a countdown of their own
thread_local long long t_failNth = 0;  // this thread's countdown; 0 = none

void RearmHooks() {
  g_hooksArmed.store(g_failNth.load() > 0 || g_failHeap.load() > 0 || g_threadsArmed.load() > 0,
                     std::memory_order_relaxed);
}

// Cancels the calling thread's own countdown.
void DisarmThread() {
  if (t_failNth == 0) return;
  t_failNth = 0;
  --g_threadsArmed;
  RearmHooks();
}

// True when this call was picked to fail as if heap and reserve were exhausted.
bool InjectedCallFailure() {
  if (!g_hooksArmed.load(std::memory_order_relaxed)) return false;
  if (t_failNth > 0 && --t_failNth == 0) {
    ++t_failNth;
    DisarmThread();
    return true;
  }
  long long left = g_failNth.load();
  while (left > 0 && !g_failNth.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  RearmHooks();
  return true;
}

// True when this heap request is to come back empty.
bool InjectedHeapFailure() {
  if (!g_hooksArmed.load(std::memory_order_relaxed)) return false;
  long long left = g_failHeap.load();
  while (left > 0 && !g_failHeap.compare_exchange_weak(left, left - 1)) {
  }
  if (left <= 0) return false;
  if (left == 1) RearmHooks();
  return true;
}

// The run-time's "new mode 1": a failing malloc gives back one reserved block and retries, as
// long as the reserve has one.
void* HeapAlloc(size_t n) {
  for (;;) {
    void* p = InjectedHeapFailure() ? nullptr : std::malloc(n);
    if (p != nullptr || SafetyPools::FreeUpSomeMemory(unsigned(n)) == 0) return p;
  }
}

void* HeapRealloc(void* old, size_t n) {
  for (;;) {
    void* p = InjectedHeapFailure() ? nullptr : std::realloc(old, n);
    if (p != nullptr || SafetyPools::FreeUpSomeMemory(unsigned(n)) == 0) return p;
  }
}

// The process-wide new handler: one reserved block per failure; once the reserve is gone a
// handler must not return empty-handed (operator new would loop for ever), so it throws.
void SafetyNewHandler() {
  if (SafetyPools::FreeUpSomeMemory(0) == 0) throw std::bad_alloc();
}

// Guards the process-wide reserve: two threads failing at once must not free one block twice.
std::mutex& ReserveMutex() {
  static std::mutex m;
  return m;
}

constexpr int kReserveSizes[SafetyPools::kMaxBlocks] = {1024, 5120, 30720, 102400};

SafetyPools* g_instance = nullptr;

}  // namespace

void* malloc_chk(int n) {
  if (n == 0) return nullptr;
  // A negative size is a corrupt count, not a large request: fail at once and leave the
  // reserve for real shortages.
  if (n < 0 || InjectedCallFailure()) throw MemErrorX("malloc failed", n);
  void* p = HeapAlloc(size_t(n));
  if (p == nullptr) throw MemErrorX("malloc failed", n);
  return p;
}

void* realloc_chk(void* p, int n) {
  if (n == 0) {
    std::free(p);
    return nullptr;
  }
  if (n < 0 || InjectedCallFailure()) throw MemErrorX("realloc failed", n);
  void* q = HeapRealloc(p, size_t(n));
  if (q == nullptr) throw MemErrorX("realloc failed", n);
  return q;
}

void free_chk(void* p) { std::free(p); }

// ---- MemMgrBase ----

namespace {
constexpr int kMinChunk = 10;
int ClampChunk(int n) { return n < kMinChunk ? kMinChunk : n; }
}  // namespace

MemMgrBase::MemMgrBase(int elemSize, int chunkSize)
    : m_freeCount(0),
      m_elemSize(0),
      m_chunkSize(ClampChunk(chunkSize)),
      m_nextChunkSize(m_chunkSize),
      m_chunks(nullptr),
      m_freeList(nullptr),
      m_bump(nullptr),
      m_leftInChunk(0) {
  ORV_ASSERT(elemSize >= 0 && elemSize <= INT_MAX - 7);
  // Every element holds the free-list link and stays pointer-aligned.
  int const rounded = (elemSize + 7) & ~7;
  m_elemSize = rounded < int(sizeof(void*)) ? int(sizeof(void*)) : rounded;
}

MemMgrBase::~MemMgrBase() { DeallocAllPools(); }

void MemMgrBase::AllocPool() {
  long long const elems = m_nextChunkSize;
  long long const bytes = elems * m_elemSize;
  long long const total = bytes + static_cast<long long>(sizeof(ChunkHeader));
  if (total > INT_MAX) throw MemErrorX("malloc failed", INT_MAX);
  auto* chunk = static_cast<ChunkHeader*>(malloc_chk(int(total)));
  chunk->next = m_chunks;
  chunk->bytes = bytes;
  m_chunks = chunk;
  m_bump = reinterpret_cast<char*>(chunk + 1);
  m_leftInChunk = int(elems);
  m_nextChunkSize = m_chunkSize;
}

void* MemMgrBase::New() {
  if (m_freeList != nullptr) {
    void* p = m_freeList;
    m_freeList = *static_cast<void**>(p);
    --m_freeCount;
    return p;
  }
  if (m_leftInChunk == 0) AllocPool();
  void* p = m_bump;
  m_bump += m_elemSize;
  --m_leftInChunk;
  return p;
}

void MemMgrBase::Delete(void* p) {
  ORV_ASSERT(p != nullptr);
  *static_cast<void**>(p) = m_freeList;
  m_freeList = p;
  ++m_freeCount;
}

void MemMgrBase::Swap(MemMgrBase& other) noexcept {
  std::swap(m_freeCount, other.m_freeCount);
  std::swap(m_elemSize, other.m_elemSize);
  std::swap(m_chunkSize, other.m_chunkSize);
  std::swap(m_nextChunkSize, other.m_nextChunkSize);
  std::swap(m_chunks, other.m_chunks);
  std::swap(m_freeList, other.m_freeList);
  std::swap(m_bump, other.m_bump);
  std::swap(m_leftInChunk, other.m_leftInChunk);
}

void MemMgrBase::SetChunkSize(int n) { m_chunkSize = ClampChunk(n); }

void MemMgrBase::Reserve(int n) {
  long long const k = static_cast<long long>(n) - m_leftInChunk - m_freeCount;
  if (k > m_nextChunkSize) {
    m_nextChunkSize = k > INT_MAX ? INT_MAX : int(k);
  }
}

int MemMgrBase::GetNumAllocatedElems() const {
  long long storage = 0;
  for (ChunkHeader const* c = m_chunks; c != nullptr; c = c->next) storage += c->bytes;
  return int(storage / m_elemSize - m_leftInChunk - m_freeCount);
}

void MemMgrBase::AddMemUsage(double& used, double& allocated, double& buffers) const {
  double total = 0;
  int chunks = 0;
  for (ChunkHeader const* c = m_chunks; c != nullptr; c = c->next) {
    total += double(c->bytes) + double(sizeof(ChunkHeader));
    ++chunks;
  }
  allocated += total;
  buffers += chunks;
  used += total - double(m_leftInChunk + m_freeCount) * m_elemSize;
}

void MemMgrBase::DeallocAllPools() {
  ChunkHeader* c = m_chunks;
  while (c != nullptr) {
    ChunkHeader* next = c->next;
    free_chk(c);
    c = next;
  }
  m_chunks = nullptr;
  m_freeList = nullptr;
  m_bump = nullptr;
  m_leftInChunk = 0;
  m_freeCount = 0;
}

// ---- SafetyPools ----

SafetyPools::SafetyPools() : m_blocks(), m_count(0) {
  for (int size : kReserveSizes) {
    m_blocks[m_count].data = realloc_chk(nullptr, size);
    m_blocks[m_count].length = size;
    ++m_count;
  }
  {
    // The first instance is the process-wide one (built at load); another instance only holds
    // its own blocks.
    std::lock_guard<std::mutex> lock(ReserveMutex());
    if (g_instance == nullptr) g_instance = this;
  }
  std::set_new_handler(SafetyNewHandler);
}

SafetyPools::~SafetyPools() {
  bool wasInstance = false;
  {
    std::lock_guard<std::mutex> lock(ReserveMutex());
    wasInstance = g_instance == this;
    if (wasInstance) g_instance = nullptr;
  }
  // No thread reaches this instance's blocks any more: they are freed without the lock.
  for (int i = 0; i < m_count; ++i) free_chk(m_blocks[i].data);
  m_count = 0;
  // Allocation failures after this point get the plain run-time behaviour.
  if (wasInstance && std::get_new_handler() == SafetyNewHandler) std::set_new_handler(nullptr);
}

SafetyPools& SafetyPools::GetSafetyPools() {
  static SafetyPools pools;
  return pools;
}

void SafetyPools::DeleteSafetyPools() {
  SafetyPools& pools = GetSafetyPools();
  void* taken[kMaxBlocks];
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(ReserveMutex());
    for (; n < pools.m_count; ++n) taken[n] = pools.m_blocks[n].data;
    pools.m_count = 0;
  }
  for (int i = 0; i < n; ++i) free_chk(taken[i]);
}

int SafetyPools::FreeUpSomeMemory(unsigned size) {
  (void)size;
  void* block = nullptr;
  {
    // The lock only takes the block off the list; the heap call comes after it is left.
    std::lock_guard<std::mutex> lock(ReserveMutex());
    SafetyPools* pools = g_instance;
    if (pools == nullptr || pools->m_count == 0) return 0;
    --pools->m_count;
    block = pools->m_blocks[pools->m_count].data;
    pools->m_blocks[pools->m_count] = Block{nullptr, 0};
  }
  std::free(block);
  return 1;
}

int SafetyPools::GetNumBlocks() const {
  std::lock_guard<std::mutex> lock(ReserveMutex());
  return m_count;
}

int SafetyPools::GetBlockSize(int i) const {
  std::lock_guard<std::mutex> lock(ReserveMutex());
  return i >= 0 && i < m_count ? m_blocks[i].length : 0;
}

// ---- test hooks ----

namespace memtest {

void FailNthAllocation(int n) {
  g_failNth.store(n > 0 ? n : 0);
  RearmHooks();
}

void FailHeapRequests(int count) {
  g_failHeap.store(count > 0 ? count : 0);
  RearmHooks();
}

void FailNthAllocationOnThisThread(int n) {
  DisarmThread();
  if (n <= 0) return;
  t_failNth = n;
  ++g_threadsArmed;
  RearmHooks();
}

void ClearAllocationFailures() {
  g_failNth.store(0);
  g_failHeap.store(0);
  DisarmThread();
  RearmHooks();
}

void RestoreSafetyPools() {
  SafetyPools& pools = SafetyPools::GetSafetyPools();
  void* blocks[SafetyPools::kMaxBlocks];
  for (int i = 0; i < SafetyPools::kMaxBlocks; ++i)
    blocks[i] = realloc_chk(nullptr, kReserveSizes[i]);
  void* old[SafetyPools::kMaxBlocks];
  int n = 0;
  {
    std::lock_guard<std::mutex> lock(ReserveMutex());
    for (; n < pools.m_count; ++n) old[n] = pools.m_blocks[n].data;
    for (int i = 0; i < SafetyPools::kMaxBlocks; ++i) {
      pools.m_blocks[i] = SafetyPools::Block{blocks[i], kReserveSizes[i]};
    }
    pools.m_count = SafetyPools::kMaxBlocks;
    g_instance = &pools;
  }
  for (int i = 0; i < n; ++i) std::free(old[i]);
  std::set_new_handler(SafetyNewHandler);
}

}  // namespace memtest

}  // namespace orv

void* operator new(std::size_t size, orv::MemMgrBase* pool) {
  ORV_ASSERT(size <= std::size_t(pool->GetElemSize()));
  (void)size;
  return pool->New();
}

void operator delete(void* p, orv::MemMgrBase* pool) noexcept { pool->Delete(p); }
