// Checked heap memory, fixed-size element pools and the emergency reserve.
//
// Every heap block of the library is taken and given back through malloc_chk, realloc_chk and
// free_chk: they never return null for a non-zero request but throw MemErrorX instead. Small
// records of one size come from a MemMgrBase pool, which carves elements out of large chunks.
//
//   char* buf = static_cast<char*>(orv::malloc_chk(n));   // throws MemErrorX when out of memory
//   buf = static_cast<char*>(orv::realloc_chk(buf, 2 * n));
//   orv::free_chk(buf);
//
//   orv::MemMgrBase pool(sizeof(Node), 64);
//   Node* node = new (pool.New()) Node;   // raw storage; the pool runs no constructor
//   node->~Node();
//   pool.Delete(node);
#ifndef ORV_CORE_MEMORY_H
#define ORV_CORE_MEMORY_H

#include <orv/config.h>

#include <cstddef>
#include <cstdint>

namespace orv {

// Allocates n bytes (contents not initialised). n == 0 gives null and allocates nothing.
// Throws MemErrorX "malloc failed" with size n when the heap cannot supply the block (after the
// emergency reserve has been given back one block at a time) and at once, without touching the
// reserve, when n is negative.
ORV_API void* malloc_chk(int n);

// Resizes p (null p allocates) to n bytes, keeping the common prefix. n == 0 frees p (when not
// null) and returns null. Throws MemErrorX "realloc failed" with size n on failure, and at once
// for a negative n; p stays valid and unchanged then.
ORV_API void* realloc_chk(void* p, int n);

// Frees a block from malloc_chk or realloc_chk; null is ignored.
ORV_API void free_chk(void* p);

// Three running totals that every container's AddMemUsage(used, allocated, buffers) adds to:
// bytes in use, bytes held from the heap, and the number of heap blocks held.
struct ORV_API MemUsageInfo {
  double used;
  double allocated;
  double buffers;

  MemUsageInfo() : used(0), allocated(0), buffers(0) {}
  // Sets all three totals to 0.
  void Reset() { used = allocated = buffers = 0; }
  // Adds the three totals component by component.
  MemUsageInfo& operator+=(MemUsageInfo const& o) {
    used += o.used;
    allocated += o.allocated;
    buffers += o.buffers;
    return *this;
  }
};

// Fixed-size element pool: hands out raw storage of one size from large chunks and recycles
// given-back elements through a free list (last freed, first reused). No constructor or
// destructor runs; chunks are freed only when the pool ends. A pool belongs to one thread at a
// time, like the object that owns it.
class ORV_API MemMgrBase {
 public:
  // Element size: the requested size rounded up to a multiple of 8, at least 8, so that every
  // element can hold the free-list link and is pointer-aligned. Chunk size: at least 10 elements.
  // Allocates nothing until the first New.
  MemMgrBase(int elemSize, int chunkSize);
  // Frees every chunk, whatever elements are still in use.
  ~MemMgrBase();
  MemMgrBase(MemMgrBase const&) = delete;
  MemMgrBase& operator=(MemMgrBase const&) = delete;

  // One element of storage: the most recently freed one, else the next never-used one; a new
  // chunk of the next chunk size when the current one is used up. Throws MemErrorX when a chunk
  // cannot be had; the pool is unchanged then.
  void* New();
  // Gives p back to the free list. p must come from this pool and must not be given back twice.
  void Delete(void* p);
  // Chunk size = max(n, 10); shows from the chunk after next.
  void SetChunkSize(int n);
  // Makes room for n more elements without a second chunk (raises the next chunk size).
  // Allocates nothing.
  void Reserve(int n);
  // Elements handed out and not given back.
  int GetNumAllocatedElems() const;
  // allocated += bytes of every chunk (with its header); buffers += number of chunks;
  // used += those bytes minus the free and never-used elements.
  void AddMemUsage(double& used, double& allocated, double& buffers) const;

  // Exchanges everything the two pools hold (chunks, free lists, sizes).
  void Swap(MemMgrBase& other) noexcept;

  // Bytes per element (after rounding).
  int GetElemSize() const { return m_elemSize; }
  // Elements per chunk.
  int GetChunkSize() const { return m_chunkSize; }

  // The header in front of every chunk's elements.
  struct ChunkHeader {
    ChunkHeader* next;  // the next older chunk
    int64_t bytes;      // bytes of element storage (element size x elements)
  };

 protected:
  // Allocates the next chunk and makes it current (step 2 of New).
  void AllocPool();
  // Frees every chunk, newest first. Only the destructor may follow.
  void DeallocAllPools();

 private:
  int m_freeCount;        // elements on the free list
  int m_elemSize;         // bytes per element
  int m_chunkSize;        // elements per chunk
  int m_nextChunkSize;    // elements in the next chunk to be allocated
  ChunkHeader* m_chunks;  // newest chunk first
  void* m_freeList;       // first word of a free element links to the next
  char* m_bump;           // next never-used element of the newest chunk
  int m_leftInChunk;      // never-used elements at m_bump
};

namespace memtest {
ORV_API void RestoreSafetyPools();  // test-only, see <orv/core/memory_testhooks.h>
}  // namespace memtest

// The process-wide emergency reserve: four blocks (1024, 5120, 30720 and 102400 bytes) set
// aside at load. Each failing allocation anywhere in the process gives one back, largest first,
// before malloc_chk throws or operator new throws std::bad_alloc. The reserve is never rebuilt.
class ORV_API SafetyPools {
 public:
  // Builds the reserve and installs the new handler. The library builds the process-wide
  // instance at load; another instance only holds its own four blocks.
  SafetyPools();
  // Frees every block still held.
  ~SafetyPools();
  SafetyPools(SafetyPools const&) = delete;
  SafetyPools& operator=(SafetyPools const&) = delete;

  // The process-wide instance, built at load.
  static SafetyPools& GetSafetyPools();
  // Frees every remaining block of the process-wide instance; from then on the new handler
  // frees nothing and allocation failures throw at once.
  static void DeleteSafetyPools();
  // Frees the newest (largest) reserved block and returns 1; returns 0 when none is left.
  // The requested size is not looked at. Safe to call from several threads at once.
  static int FreeUpSomeMemory(unsigned size);

  // Number of reserved blocks still held.
  int GetNumBlocks() const;
  // Size of the i-th held block (0 = the oldest, the smallest); 0 when i is out of range.
  int GetBlockSize(int i) const;

  enum { kMaxBlocks = 4 };

 private:
  struct Block {
    void* data;
    int length;
  };
  Block m_blocks[kMaxBlocks];
  int m_count;

  friend void memtest::RestoreSafetyPools();
};

// Asks the system to give back unused memory of the process (the heap's free pages here).
// Does nothing when that is not possible. No result.
ORV_API void ReduceMemUsage();

}  // namespace orv

// Placement new and its matching delete for constructing a record in pool storage:
//   Node* n = new (&pool) Node(args);
// When Node's constructor throws, the element goes back to the pool.
ORV_API void* operator new(std::size_t size, orv::MemMgrBase* pool);
ORV_API void operator delete(void* p, orv::MemMgrBase* pool) noexcept;

#endif  // ORV_CORE_MEMORY_H
