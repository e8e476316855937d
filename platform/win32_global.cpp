// Global memory blocks: fixed blocks are their own handles, moveable ones get a handle of their
// own and a lock count; the bytes never move.
#include <orv/platform/win32_global.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {

struct Block {
  void* data;
  SIZE_T size;
  bool moveable;
  int locks;
};

struct Blocks {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> byHandle;
  // Moveable handles are never 16-byte aligned, so they can never equal a fixed block's address.
  uintptr_t next = 0x10004;
};

Blocks& B() {
  // Never destroyed: blocks may be freed by code torn down on the exit list.
  static Blocks* blocks = new Blocks;
  return *blocks;
}

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE;

// The block of a handle, with the table's lock held; null with ERROR_INVALID_HANDLE.
Block* FindLocked(Blocks& b, HGLOBAL mem) {
  auto it = b.byHandle.find(reinterpret_cast<uintptr_t>(mem));
  if (it != b.byHandle.end()) return &it->second;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kKnownFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // One byte at least, so that even an empty block has an address of its own.
  void* data =
      (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool const moveable = (flags & GMEM_MOVEABLE) != 0;
  Blocks& b = B();
  std::lock_guard<std::mutex> guard(b.lock);
  uintptr_t key = reinterpret_cast<uintptr_t>(data);
  if (moveable) {
    key = b.next;
    b.next += 16;
  }
  b.byHandle[key] = Block{data, bytes, moveable, 0};
  return reinterpret_cast<HGLOBAL>(key);
}

LPVOID GlobalLock(HGLOBAL mem) {
  Blocks& b = B();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = FindLocked(b, mem);
  if (block == nullptr) return nullptr;
  if (block->moveable) ++block->locks;
  return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Blocks& b = B();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* found = FindLocked(b, mem);
  if (found == nullptr) return 0;
  Block& block = *found;
  if (!block.moveable) {
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  if (block.locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return 0;
  }
  if (--block.locks > 0) return 1;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  void* data = nullptr;
  {
    Blocks& b = B();
    std::lock_guard<std::mutex> guard(b.lock);
    Block* block = FindLocked(b, mem);
    if (block == nullptr) return mem;
    data = block->data;
    b.byHandle.erase(reinterpret_cast<uintptr_t>(mem));
  }
  std::free(data);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  Blocks& b = B();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = FindLocked(b, mem);
  return block != nullptr ? block->size : 0;
}

}  // namespace win32
