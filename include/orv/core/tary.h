// Growable arrays: TAry with its element traits A0 and A1, the view aryptr, the pointer arrays
// PtrTAry and DelPtrAry, and the owning holder delptr.
//
// Every list of values in the library is a TAry {data, count, capacity}. A0 traits keep plain
// values (never constructed or destroyed, copied as raw bytes); A1 traits construct, copy and
// destroy elements in place. Either way elements are relocated as raw bytes when the block
// moves, so an element type must not point into itself. A TAry is empty (data null), owns its
// block (capacity > 0), or borrows memory that somebody else owns (data set, capacity 0).
//
//   orv::TAry<int> a;                  // A0: plain ints
//   a.Add(3); a.Add(1);                // capacities 1, 2, 4, 8, ...
//   a.Add(a[0]);                       // safe although the block moves
//   orv::TAry<orv::cstring> names(10); // A1 (chosen by the element type), room for 10
//   names.SetSize(2);                  // two empty strings
//   orv::aryptr<int> tail = a.From(1); // non-owning view {data + 1, count - 1}
//   int raw[4] = {1, 2, 3, 4};
//   orv::TAry<int> view(raw, 4, false);   // borrowed: never freed by the array
//
// All memory comes from malloc_chk / realloc_chk / free_chk. A failed allocation throws
// MemErrorX ("realloc failed"); the array keeps its old block, capacity and count then (only an
// assignment leaves the count at 0, see operator=). A block whose byte size would exceed the
// allocator's int range throws MemErrorX "realloc failed" with size INT_MAX. Growth: a member that
// needs room for n elements makes the capacity the larger of n and twice the old capacity;
// explicit resizes (the sized constructors, SetSize, Realloc, Compact) set it exactly.
//
// An array belongs to one thread at a time; nothing locks.
#ifndef ORV_CORE_TARY_H
#define ORV_CORE_TARY_H

#include <orv/config.h>
#include <orv/core/memory.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace orv {

namespace detail {

// Throws MemErrorX "realloc failed" with size INT_MAX: the block asked for is larger than the
// allocator can express.
[[noreturn]] ORV_API void ThrowArrayTooLarge();

// Byte size of n elements of elemSize bytes, computed in 64 bits; throws when it exceeds INT_MAX.
inline int ArrayBytes(int64_t n, std::size_t elemSize) {
  int64_t const bytes = n * static_cast<int64_t>(elemSize);
  if (n < 0 || bytes > INT_MAX) ThrowArrayTooLarge();
  return static_cast<int>(bytes);
}

// True when p points into the first n elements starting at base.
template <class T>
inline bool PointsInto(void const* p, T const* base, int n) noexcept {
  auto const a = reinterpret_cast<uintptr_t>(p);
  auto const b = reinterpret_cast<uintptr_t>(base);
  return base != nullptr && a >= b && a - b < static_cast<uintptr_t>(n) * sizeof(T);
}

// Members receive scalars by value and everything else by const reference.
template <class T>
using DefaultArgT = std::conditional_t<std::is_scalar_v<T>, T, T const&>;

}  // namespace detail

// A non-owning view {data, count} of array elements, passed by value. It frees nothing; the
// elements must outlive it. A TAry converts to it, so functions that take an aryptr accept a TAry.
template <class T>
struct aryptr {
  T* data;
  int count;

  constexpr aryptr() noexcept : data(nullptr), count(0) {}
  constexpr aryptr(T* p, int n) noexcept : data(p), count(n) {}

  // Element i; 0 <= i < count (checked by ORV_ASSERT).
  T& operator[](int i) const {
    ORV_ASSERT(static_cast<unsigned>(i) < static_cast<unsigned>(count));
    return data[i];
  }
  T* begin() const noexcept { return data; }
  T* end() const noexcept { return data + count; }
};

// Traits for plain values: elements are never constructed or destroyed (new elements are
// uninitialised), copies are raw memory copies. ArgT is how members receive one element.
template <class T, class ArgT = detail::DefaultArgT<T>>
struct A0 {
  using value_type = T;
  using arg_type = ArgT;

  static void ConstructRange(T*, int) noexcept {}
  static void DestroyRange(T*, int) noexcept {}
  static void CopyConstructRange(T* dst, T const* src, int n) noexcept {
    if (n > 0) std::memcpy(static_cast<void*>(dst), static_cast<void const*>(src), sizeof(T) * n);
  }
  static void CopyConstruct(T* dst, ArgT v) noexcept {
    std::memmove(static_cast<void*>(dst), static_cast<void const*>(std::addressof(v)), sizeof(T));
  }
  static void Assign(T& dst, ArgT v) noexcept { CopyConstruct(std::addressof(dst), v); }
  // Resizes the block to n elements (n == 0 frees it and gives null).
  static T* ReallocRange(T* data, int /*count*/, int n) {
    return static_cast<T*>(realloc_chk(static_cast<void*>(data), detail::ArrayBytes(n, sizeof(T))));
  }
};

// Traits for elements constructed, copied and destroyed in place (strings, arrays, records with
// constructors, pointers). Constructing gives each element its default value (a pointer becomes
// null, a TAry empty). A copy or construction that throws leaves no half-built element behind.
template <class T, class ArgT = detail::DefaultArgT<T>>
struct A1 {
  using value_type = T;
  using arg_type = ArgT;

  static void ConstructRange(T* p, int n) {
    if (n > 0) std::uninitialized_value_construct_n(p, n);
  }
  static void DestroyRange(T* p, int n) noexcept {
    if (n > 0) std::destroy_n(p, n);
  }
  static void CopyConstructRange(T* dst, T const* src, int n) {
    if (n > 0) std::uninitialized_copy_n(src, n, dst);
  }
  static void CopyConstruct(T* dst, ArgT v) { ::new (static_cast<void*>(dst)) T(v); }
  static void Assign(T& dst, ArgT v) { dst = v; }
  // Destroys the elements from n to count when n < count, then resizes the block to n elements
  // as raw bytes (n == 0 frees it and gives null).
  static T* ReallocRange(T* data, int count, int n) {
    if (n < count) DestroyRange(data + n, count - n);
    return static_cast<T*>(realloc_chk(static_cast<void*>(data), detail::ArrayBytes(n, sizeof(T))));
  }
};

// The traits a TAry<T> uses when none are named: A0 for arithmetic, enum and other trivial
// value types, A1 for pointers (new ones become null) and for every type with a constructor,
// copy or destructor of its own. Owners of a value type may specialise this.
template <class T>
struct ArrayTraitsOf {
  using type = std::conditional_t<std::is_trivially_default_constructible_v<T> &&
                                      std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                                  A0<T>, A1<T>>;
};

template <class T, class A = typename ArrayTraitsOf<T>::type>
class TAry {
 public:
  using value_type = T;
  using traits_type = A;
  using ArgT = typename A::arg_type;

  T* data;
  int count;
  int capacity;

  // Empty: no block.
  TAry() noexcept : data(nullptr), count(0), capacity(0) {}
  // Reserving constructor: a block of exactly n elements (none for n <= 0), count 0.
  explicit TAry(int n) : TAry() {
    if (n > 0) {
      data = A::ReallocRange(nullptr, 0, n);
      capacity = n;
    }
  }
  // A block of exactly n elements; with setCount, count n and (A1) the elements constructed.
  TAry(int n, bool setCount) : TAry(n) {
    if (setCount && n > 0) {
      A::ConstructRange(data, n);
      count = n;
    }
  }
  // As above, every element a copy of value when the count is set.
  TAry(int n, bool setCount, ArgT value) : TAry(n) {
    if (setCount)
      for (; count < n; ++count) A::CopyConstruct(data + count, value);
  }
  // copy true: an own block of exactly n holding copies of p[0..n-1]; false: borrows p (never
  // freed, its elements never destroyed by this array). Count n either way.
  TAry(T* p, int n, bool copy) : TAry() {
    if (!copy) {
      data = p;
      count = n;
      return;
    }
    if (n > 0) {
      data = A::ReallocRange(nullptr, 0, n);
      capacity = n;
      A::CopyConstructRange(data, p, n);
      count = n;
    }
  }
  // An own block of exactly the other's count (none when it is 0) with copies of its elements.
  TAry(TAry const& other) : TAry(other.data, other.count, true) {}
  // Takes the other's block (or borrowed memory); the other becomes empty.
  TAry(TAry&& other) noexcept : data(other.data), count(other.count), capacity(other.capacity) {
    other.data = nullptr;
    other.count = other.capacity = 0;
  }
  // A1: destroys the elements; then frees the block. Does nothing at all when borrowed.
  ~TAry() {
    if (capacity > 0) {
      A::DestroyRange(data, count);
      free_chk(static_cast<void*>(data));
    }
  }

  // Self-assignment keeps the contents; otherwise as operator=(aryptr).
  TAry& operator=(TAry const& other) {
    if (this != &other) *this = aryptr<T>(other.data, other.count);
    return *this;
  }
  TAry& operator=(TAry&& other) noexcept {
    if (this != &other) {
      Dealloc();
      Swap(other);
    }
    return *this;
  }
  // Makes the elements copies of src, which may be a view into this array itself.
  // Borrowed target: an own block of exactly src.count. Owned or empty target: grows to
  // src.count (doubling); A0 copies the elements as one block, A1 assigns over the first
  // min(count, src.count) elements, copy-constructs the rest and destroys the surplus.
  // When the block cannot grow, MemErrorX is thrown and the array is left with count 0
  // (A1 elements destroyed) and its old block.
  TAry& operator=(aryptr<T> src) {
    if (IsBorrowed()) {
      TAry copy(src.data, src.count, true);
      data = nullptr;
      count = 0;
      Swap(copy);
      return *this;
    }
    if (src.data == data && data != nullptr) {  // a prefix of this array: keep it
      ORV_ASSERT(src.count <= count);
      SetSize(src.count);
      return *this;
    }
    if (src.count > capacity) {  // src cannot lie in this block
      try {
        GrowTo(src.count);
      } catch (...) {
        A::DestroyRange(data, count);
        count = 0;
        throw;
      }
    }
    if constexpr (std::is_same_v<A, A0<T, ArgT>>) {
      if (src.count > 0)
        std::memmove(static_cast<void*>(data), static_cast<void const*>(src.data),
                     sizeof(T) * src.count);
      count = src.count;
    } else {
      // src lies after data when it views this block, so a forward copy reads each source
      // element before it is overwritten.
      int const common = count < src.count ? count : src.count;
      for (int i = 0; i < common; ++i) A::Assign(data[i], src.data[i]);
      if (src.count > count) {
        A::CopyConstructRange(data + count, src.data + count, src.count - count);
      } else {
        A::DestroyRange(data + src.count, count - src.count);
      }
      count = src.count;
    }
    return *this;
  }

  // The first count elements as a view.
  operator aryptr<T>() const noexcept { return aryptr<T>(data, count); }  // NOLINT: by design

  // Element i; 0 <= i < count (checked by ORV_ASSERT).
  T& operator[](int i) {
    ORV_ASSERT(static_cast<unsigned>(i) < static_cast<unsigned>(count));
    return data[i];
  }
  T const& operator[](int i) const {
    ORV_ASSERT(static_cast<unsigned>(i) < static_cast<unsigned>(count));
    return data[i];
  }
  T* begin() noexcept { return data; }
  T* end() noexcept { return data + count; }
  T const* begin() const noexcept { return data; }
  T const* end() const noexcept { return data + count; }

  // Grows to count + 1 and copies v to the end. v may be an element of this array.
  void Add(ArgT v) {
    if (int64_t{count} + 1 > capacity) {
      if constexpr (std::is_reference_v<ArgT>) {
        if (detail::PointsInto(std::addressof(v), data, count)) {
          int64_t const at = std::addressof(v) - data;
          GrowTo(int64_t{count} + 1);
          A::CopyConstruct(data + count, data[at]);
          ++count;
          return;
        }
      }
      GrowTo(int64_t{count} + 1);
    }
    A::CopyConstruct(data + count, v);
    ++count;
  }
  // Copies v to the end without a capacity test: the caller has reserved room.
  void qAdd(ArgT v) {
    ORV_ASSERT(count < capacity);
    A::CopyConstruct(data + count, v);
    ++count;
  }
  // Grows to count + 1, count + 1; returns the new element (uninitialised with A0, default
  // constructed with A1).
  T* AddNew() {
    GrowTo(int64_t{count} + 1);
    A::ConstructRange(data + count, 1);
    return data + count++;
  }
  // Grows to count + n, count + n; returns the n new elements (as AddNew).
  aryptr<T> AddN(int n) {
    ORV_ASSERT(n >= 0);
    GrowTo(int64_t{count} + n);
    A::ConstructRange(data + count, n);
    aryptr<T> added(data + count, n);
    count += n;
    return added;
  }
  // Grows to count + idx.count, then appends a copy of element idx[k] for each k in order.
  // Indices name positions of the grown array: below the old count the old elements, above it
  // the ones this call appended already. Nothing happens when the array or idx is empty.
  void AddElems(aryptr<int> idx) {
    if (idx.count <= 0 || count == 0) return;
    // idx may be a view of this very array (an array of ints): find it again after growth.
    int64_t idxAt = -1;
    if (capacity > 0 && detail::PointsInto(idx.data, data, capacity))
      idxAt = reinterpret_cast<char const*>(idx.data) - reinterpret_cast<char const*>(data);
    GrowTo(int64_t{count} + idx.count);
    if (idxAt >= 0) idx.data = reinterpret_cast<int*>(reinterpret_cast<char*>(data) + idxAt);
    for (int k = 0; k < idx.count; ++k) {
      int const from = idx.data[k];
      ORV_ASSERT(static_cast<unsigned>(from) < static_cast<unsigned>(count));
      A::CopyConstruct(data + count, data[from]);
      ++count;
    }
  }

  // Room for n more elements (grows to count + n).
  void Reserve(int n) { GrowTo(int64_t{count} + n); }
  // Room for n elements in all (grows to n).
  void AbsReserve(int n) { GrowTo(n); }
  // When n differs from the capacity: the block becomes exactly n elements (n == 0 frees it),
  // the count is clipped to n (A1 destroys the elements cut off first).
  void Realloc(int n) {
    ORV_ASSERT(n >= 0);
    if (n == capacity) return;
    if (IsBorrowed()) {
      TAry copy(data, count < n ? count : n, true);
      copy.SetCapacityExactly(n);
      data = nullptr;
      count = 0;
      Swap(copy);
      return;
    }
    if (n < count) {
      A::DestroyRange(data + n, count - n);
      count = n;
    }
    data = A::ReallocRange(data, count, n);
    capacity = n;
  }
  // Count n. When n > count and n > capacity the block becomes exactly n first (no doubling).
  // A1: n < count destroys the elements from n on, n > count constructs the new ones. The
  // elements of borrowed memory are never destroyed.
  void SetSize(int n) {
    ORV_ASSERT(n >= 0);
    if (n > count) {
      if (n > capacity) SetCapacityExactly(n);
      A::ConstructRange(data + count, n - count);
    } else if (n < count && !IsBorrowed()) {
      A::DestroyRange(data + n, count - n);
    }
    count = n;
  }
  // Stores n as the count; storage untouched. With A1 the caller constructs or destroys the
  // elements concerned itself.
  void SetCount(int n) { count = n; }
  // When the count differs from the capacity, the block becomes exactly count elements (freed
  // when the count is 0).
  void Compact() {
    if (count == capacity) return;
    if (IsBorrowed()) {
      TAry copy(data, count, true);
      data = nullptr;
      count = 0;
      Swap(copy);
      return;
    }
    data = A::ReallocRange(data, count, count);
    capacity = count;
  }
  // Count 0; owned storage stays for reuse (A1 destroys the elements); a borrowed array forgets
  // its memory (data null).
  void Flush() noexcept {
    if (IsBorrowed()) {
      data = nullptr;
    } else {
      A::DestroyRange(data, count);
    }
    count = 0;
  }
  // Destroys the elements, frees the block and leaves the array empty; a borrowed array just
  // forgets its memory.
  void Dealloc() noexcept {
    if (capacity > 0) {
      A::DestroyRange(data, count);
      free_chk(static_cast<void*>(data));
    }
    data = nullptr;
    count = capacity = 0;
  }
  // Exchanges the three fields.
  void Swap(TAry& other) noexcept {
    std::swap(data, other.data);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
  }

  // Every element from 0 to count - 1 becomes v.
  void Fill(ArgT v) {
    for (int i = 0; i < count; ++i) A::Assign(data[i], v);
  }
  // The view {data + count - n, n}; n <= count (not checked).
  aryptr<T> LastN(int n) const noexcept { return aryptr<T>(data + count - n, n); }
  // The view {data + i, count - i}; i <= count (not checked).
  aryptr<T> From(int i) const noexcept { return aryptr<T>(data + i, count - i); }
  // Index of the first element equal to v, -1 when there is none.
  int Find(ArgT v) const {
    for (int i = 0; i < count; ++i)
      if (data[i] == v) return i;
    return -1;
  }
  // True when data is set and the capacity is 0.
  bool IsBorrowed() const noexcept { return data != nullptr && capacity == 0; }

  // used += count x element size, allocated += capacity x element size, blocks += 1, for an
  // array that holds a block; nothing for an empty or borrowed one.
  void AddMemUsage(double& used, double& allocated, double& blocks) const noexcept {
    if (capacity <= 0) return;
    used += static_cast<double>(count) * sizeof(T);
    allocated += static_cast<double>(capacity) * sizeof(T);
    blocks += 1;
  }

 private:
  // Makes room for need elements: capacity max(need, 2 x capacity), clipped to what the
  // allocator can express. A borrowed array first moves into an own block.
  void GrowTo(int64_t need) {
    if (need <= capacity) return;
    int64_t n = 2 * int64_t{capacity};
    if (need > n) n = need;
    int64_t const most = INT_MAX / static_cast<int64_t>(sizeof(T));
    if (need > most) detail::ThrowArrayTooLarge();
    if (n > most) n = most;
    SetCapacityExactly(static_cast<int>(n));
  }
  // The block becomes exactly n >= count elements.
  void SetCapacityExactly(int n) {
    if (IsBorrowed()) {
      T* own = A::ReallocRange(nullptr, 0, n);
      try {
        A::CopyConstructRange(own, data, count);
      } catch (...) {
        free_chk(static_cast<void*>(own));
        throw;
      }
      data = own;
    } else {
      data = A::ReallocRange(data, count, n);
    }
    capacity = n;
  }
};

// A growable array of T* that frees its block but never the objects pointed to. New elements
// are null.
template <class T>
using PtrTAry = TAry<T*>;

// An array of pointers that owns the objects: destroying or emptying it (Flush, Dealloc, or a
// SetSize / Realloc below the count) deletes every non-null object concerned, in index order.
// It cannot be copied, since two arrays would delete the same objects.
template <class X>
class DelPtrAry : public TAry<X*> {
  using Base = TAry<X*>;

 public:
  DelPtrAry() noexcept = default;
  explicit DelPtrAry(int n) : Base(n) {}
  DelPtrAry(DelPtrAry const&) = delete;
  DelPtrAry& operator=(DelPtrAry const&) = delete;
  DelPtrAry& operator=(aryptr<X*>) = delete;
  DelPtrAry(DelPtrAry&& other) noexcept : Base(std::move(other)) {}
  DelPtrAry& operator=(DelPtrAry&& other) noexcept {
    if (this != &other) {
      Dealloc();
      Base::Swap(other);
    }
    return *this;
  }
  ~DelPtrAry() { DeleteFrom(0); }

  void Flush() noexcept {
    DeleteFrom(0);
    Base::Flush();
  }
  void Dealloc() noexcept {
    DeleteFrom(0);
    Base::Dealloc();
  }
  void SetSize(int n) {
    if (n < this->count) DeleteFrom(n);
    Base::SetSize(n);
  }
  void Realloc(int n) {
    if (n < this->count) DeleteFrom(n);
    Base::Realloc(n);
  }

 private:
  void DeleteFrom(int from) noexcept {
    for (int i = from; i < this->count; ++i) {
      delete this->data[i];
      this->data[i] = nullptr;
    }
  }
};

// Deletion policy of delptr: deletes one object (through its virtual destructor when T is
// polymorphic).
template <class T>
struct AL_1 {
  static void Delete(T* p) noexcept { delete p; }
};

// A pointer with an ownership flag {p, owns}: deletes the object when it owns it.
template <class T, class AL = AL_1<T>>
class delptr {
 public:
  T* p;
  bool owns;

  delptr() noexcept : p(nullptr), owns(false) {}
  // Holds q, owning it when own is true and q is not null.
  explicit delptr(T* q, bool own = true) noexcept : p(q), owns(own && q != nullptr) {}
  delptr(delptr const&) = delete;
  delptr& operator=(delptr const&) = delete;
  // Deletes the held object when it is owned and not null.
  ~delptr() {
    if (owns && p) AL::Delete(p);
  }

  // Deletes the held object when it is owned, not null and not q; then holds q, owning it
  // exactly when q is not null.
  delptr& operator=(T* q) {
    Set(q, q != nullptr);
    return *this;
  }
  // Deletes as operator=, then holds q with own as the ownership flag.
  void Set(T* q, bool own) {
    if (owns && p && p != q) AL::Delete(p);
    p = q;
    owns = own;
  }
  // Set(q, q != null).
  void Set(T* q) { Set(q, q != nullptr); }
  // Returns the pointer and leaves the holder null and not owning; the caller takes over.
  T* Detach() noexcept {
    T* q = p;
    p = nullptr;
    owns = false;
    return q;
  }

  T* Get() const noexcept { return p; }
  T* operator->() const noexcept { return p; }
  T& operator*() const noexcept { return *p; }
  explicit operator bool() const noexcept { return p != nullptr; }
};

}  // namespace orv

#endif  // ORV_CORE_TARY_H
