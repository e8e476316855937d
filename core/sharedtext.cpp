/*
 * Builds a text's counter, length and characters in one heap block, and frees that block when the
 * last reference is dropped.
 */
#include "sharedtext.h"

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

namespace orv::detail {

SharedText* SharedText::Make(strptr a, strptr b) {
  long long const length = static_cast<long long>(a.length) + b.length;
  if (length == 0) return nullptr;
  // Lengths 2 and 3 need the offset of chars plus 6 bytes, the sixth for the NUL.
  long long const bytes = static_cast<long long>(offsetof(SharedText, chars)) + length + 1;
  if (bytes > INT_MAX) throw MemErrorX("malloc failed", INT_MAX);
  void* mem = malloc_chk(static_cast<int>(bytes));
  auto* t = new (mem) SharedText;
  t->refs.store(1, std::memory_order_relaxed);
  t->length = static_cast<int>(length);
  if (a.length > 0) std::memcpy(t->chars, a.chars, static_cast<size_t>(a.length));
  if (b.length > 0) std::memcpy(t->chars + a.length, b.chars, static_cast<size_t>(b.length));
  t->chars[length] = '\0';
  return t;
}

void SharedText::Release(SharedText* t) noexcept {
  // fetch_sub returns the count before the drop, so 1 means this was the last holder.
  if (t == nullptr || t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  t->~SharedText();
  free_chk(t);
}

}  // namespace orv::detail
