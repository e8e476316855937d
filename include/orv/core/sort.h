// Sorting templates: in-place sorts of keys that carry a parallel payload along, and the byte
// permutations of fixed-size records by an index order.
//
// The payload element at position i follows the key at position i through every move, so after
// the sort payload[i] still belongs to keys[i]. The sort is a quicksort with a median of three
// and a budget of partition passes, finished by insertion sort for small parts and by heap sort
// when the budget is spent. It is not stable, but the order it gives equal keys is fixed by the
// algorithm, and callers' output depends on it: never replace it by another sort.
//
//   orv::TAry<int> keys, ids;               // keys {3, 1, 2}, ids {10, 11, 12}
//   orv::CoSort(keys, ids);                 // keys {1, 2, 3}, ids {11, 12, 10}
//   orv::QuickSort(keys);                   // without payload
//   orv::QuickCoSort(names, names + n, 70, ops, orv::ShorterGreater());  // longest first
//
// The order is a strict greater-than test, by default the key type's operator>; the sort is
// ascending in it. A float NaN compares false both ways, so NaN keys leave the result unordered
// (the scans stay in bounds). Keys and payload are moved by value (std::swap and moves). The
// sorts allocate nothing and throw only what the key and payload types throw. Nothing is
// validated: the payload must hold as many elements as there are keys.
#ifndef ORV_CORE_SORT_H
#define ORV_CORE_SORT_H

#include <orv/config.h>
#include <orv/core/tary.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace orv {

// The default order: a > b.
template <class K>
struct SortGreater {
  bool operator()(K const& a, K const& b) const { return a > b; }
};

// NUL-terminated strings in strcmp order (bytes compared as unsigned).
struct StrcmpGreater {
  bool operator()(char const* a, char const* b) const { return std::strcmp(a, b) > 0; }
};

// Strings by descending length: a string counts as greater when it is shorter, so the sort puts
// longer strings first. Works for any key with GetLength() (cstring, strptr).
struct ShorterGreater {
  template <class S>
  bool operator()(S const& a, S const& b) const {
    return a.GetLength() < b.GetLength();
  }
};

// Parts of up to this many elements are finished by insertion sort.
inline constexpr int kSortInsertionLimit = 20;
// Partition passes before heap sort takes over.
inline constexpr int kSortBudget = 70;

namespace detail {

// Payload type of the sorts without payload: never touched.
struct NoPayload {};

template <class K, class P>
inline void SortSwap(K* k, P* p, std::ptrdiff_t i, std::ptrdiff_t j) {
  using std::swap;
  swap(k[i], k[j]);
  if constexpr (!std::is_same_v<P, NoPayload>) swap(p[i], p[j]);
}

// Straight insertion sort of n keys; equal keys keep their relative order.
template <class K, class P, class G>
void InsertionRange(K* k, P* p, std::ptrdiff_t n, G& greater) {
  for (std::ptrdiff_t i = 1; i < n; ++i) {
    if (!greater(k[i - 1], k[i])) continue;  // already in place: nothing would shift
    K held = std::move(k[i]);
    std::ptrdiff_t h = i;
    if constexpr (std::is_same_v<P, NoPayload>) {
      do {
        k[h] = std::move(k[h - 1]);
        --h;
      } while (h > 0 && greater(k[h - 1], held));
      k[h] = std::move(held);
    } else {
      P heldPayload = std::move(p[i]);
      do {
        k[h] = std::move(k[h - 1]);
        p[h] = std::move(p[h - 1]);
        --h;
      } while (h > 0 && greater(k[h - 1], held));
      k[h] = std::move(held);
      p[h] = std::move(heldPayload);
    }
  }
}

// Heap sort of n keys on a max-heap: build by sifting each element up, then move the maximum
// down the path of larger children to the last place while the old last element fills the hole.
template <class K, class P, class G>
void HeapRange(K* k, P* p, std::ptrdiff_t n, G& greater) {
  for (std::ptrdiff_t c = 1; c < n; ++c) {
    std::ptrdiff_t x = c;
    while (x > 0) {
      std::ptrdiff_t const parent = (x - 1) / 2;
      if (!greater(k[x], k[parent])) break;
      SortSwap(k, p, x, parent);
      x = parent;
    }
  }
  for (std::ptrdiff_t last = n - 1; last >= 0; --last) {
    std::ptrdiff_t h = 0;
    std::ptrdiff_t c = 1;
    while (c < last) {
      if (c + 1 < last && greater(k[c + 1], k[c])) ++c;
      if (greater(k[last], k[c])) break;
      SortSwap(k, p, h, c);
      h = c;
      c = 2 * h + 1;
    }
    if (h != last) SortSwap(k, p, last, h);
  }
}

// The quicksort loop on n keys with a budget of partition passes. Recursion goes only into the
// left part; the right part is handled by the loop.
template <class K, class P, class G>
void QuickRange(K* k, P* p, std::ptrdiff_t n, int budget, G& greater) {
  // The partition needs two keys (one key would send the scan past the end); a spent budget
  // heap-sorts whatever is left, whatever its size, so that nothing stays unsorted.
  if (n < 2) return;
  for (int b = budget; b > 0; --b) {
    std::ptrdiff_t const mid = n / 2;
    std::ptrdiff_t const last = n - 1;
    if (greater(k[0], k[mid])) SortSwap(k, p, 0, mid);
    if (greater(k[0], k[last])) SortSwap(k, p, 0, last);
    if (greater(k[mid], k[last])) SortSwap(k, p, mid, last);
    K const pivot = k[mid];
    std::ptrdiff_t i = 0;
    std::ptrdiff_t j = last;
    for (;;) {
      do ++i;
      while (greater(pivot, k[i]));
      do --j;
      while (greater(k[j], pivot));
      if (j <= i) break;
      SortSwap(k, p, i, j);
    }
    if (i < kSortInsertionLimit)
      InsertionRange(k, p, i, greater);
    else
      QuickRange(k, p, i, b - 1, greater);
    k += i;
    if constexpr (!std::is_same_v<P, NoPayload>) p += i;
    n -= i;
    if (n <= kSortInsertionLimit) {
      InsertionRange(k, p, n, greater);
      return;
    }
  }
  HeapRange(k, p, n, greater);
}

}  // namespace detail

// Straight insertion sort of [begin, end) with the payload that starts at payload.
template <class K, class P, class G = SortGreater<K>>
void InsertionCoSort(K* begin, K* end, P* payload, G greater = G()) {
  detail::InsertionRange(begin, payload, end - begin, greater);
}

// Heap sort of [begin, end) with the payload.
template <class K, class P, class G = SortGreater<K>>
void HeapCoSort(K* begin, K* end, P* payload, G greater = G()) {
  detail::HeapRange(begin, payload, end - begin, greater);
}

// The quicksort loop on [begin, end) with the given budget of partition passes. A range of 0 or
// 1 keys is left alone; a budget of 0 (or less) heap-sorts the whole range.
template <class K, class P, class G = SortGreater<K>>
void QuickCoSort(K* begin, K* end, int budget, P* payload, G greater = G()) {
  detail::QuickRange(begin, payload, end - begin, budget, greater);
}

// The quicksort loop without payload (callers pass kSortBudget = 70).
template <class T, class G = SortGreater<T>>
void IntroSort(T* begin, T* end, int budget, G greater = G()) {
  detail::QuickRange(begin, static_cast<detail::NoPayload*>(nullptr), end - begin, budget, greater);
}

// Sorts all keys.count keys with the payload: fewer than 20 keys by insertion sort, else by the
// quicksort loop with a budget of 70. payload.count must be at least keys.count.
template <class K, class P, class AK, class AP, class G = SortGreater<K>>
void CoSort(TAry<K, AK>& keys, TAry<P, AP>& payload, G greater = G()) {
  ORV_ASSERT(payload.count >= keys.count);
  if (keys.count < kSortInsertionLimit)
    detail::InsertionRange(keys.data, payload.data, keys.count, greater);
  else
    detail::QuickRange(keys.data, payload.data, keys.count, kSortBudget, greater);
}

// CoSort without payload.
template <class T, class A, class G = SortGreater<T>>
void QuickSort(TAry<T, A>& keys, G greater = G()) {
  auto* none = static_cast<detail::NoPayload*>(nullptr);
  if (keys.count < kSortInsertionLimit)
    detail::InsertionRange(keys.data, none, keys.count, greater);
  else
    detail::QuickRange(keys.data, none, keys.count, kSortBudget, greater);
}

// Gathers records: record k of the result is record perm[k] of the input. perm must be a
// permutation of 0 .. count - 1 (each entry checked by ORV_ASSERT). Works through a temporary
// block of count x recordSize bytes; throws MemErrorX ("malloc failed") before the data changes
// when it cannot be had.
ORV_API void PermuteBytes(unsigned char* data, int const* perm, int count, int recordSize);

// Scatters records: record perm[k] of the result is record k of the input; undoes PermuteBytes
// with the same perm. Same requirements and failure as PermuteBytes.
ORV_API void UnpermuteBytes(unsigned char* data, int const* perm, int count, int recordSize);

}  // namespace orv

#endif  // ORV_CORE_SORT_H
