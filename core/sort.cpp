// Byte permutations of fixed-size records (the sorting templates themselves are header-only).
#include <orv/core/sort.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <climits>

#include <cstdint>
#include <cstring>

namespace orv {

namespace {

// Frees the temporary block on every path.
struct TempBlock {
  unsigned char* p;
  explicit TempBlock(int bytes) : p(static_cast<unsigned char*>(malloc_chk(bytes))) {}
  ~TempBlock() { free_chk(p); }
  TempBlock(TempBlock const&) = delete;
  TempBlock& operator=(TempBlock const&) = delete;
};

// Copies the records into a temporary block in the permuted order, then back over the data.
// gather: record k of the result is record perm[k]; otherwise record perm[k] is record k.
void Permute(unsigned char* data, int const* perm, int count, int recordSize, bool gather) {
  if (count <= 0 || recordSize <= 0) return;
  std::size_t const rec = static_cast<std::size_t>(recordSize);
  int64_t const bytes = int64_t{count} * recordSize;
  if (bytes > INT_MAX) throw MemErrorX("malloc failed", INT_MAX);
  TempBlock tmp(static_cast<int>(bytes));
  for (int k = 0; k < count; ++k) {
    int const other = perm[k];
    ORV_ASSERT(static_cast<unsigned>(other) < static_cast<unsigned>(count));
    unsigned char* dst = tmp.p + (gather ? k : other) * rec;
    unsigned char const* src = data + (gather ? other : k) * rec;
    std::memcpy(dst, src, rec);
  }
  std::memcpy(data, tmp.p, rec * static_cast<std::size_t>(count));
}

}  // namespace

void PermuteBytes(unsigned char* data, int const* perm, int count, int recordSize) {
  Permute(data, perm, count, recordSize, true);
}

void UnpermuteBytes(unsigned char* data, int const* perm, int count, int recordSize) {
  Permute(data, perm, count, recordSize, false);
}

}  // namespace orv
