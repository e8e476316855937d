// refptr: an owning reference to a reference-counted object, one that has AddRef and Release.
//
// Holding a pointer takes one reference (AddRef); dropping it gives it back (Release), which
// destroys the object when the count reaches zero. An object made by a factory with a count of
// 0 is owned by the first refptr that takes it.
//
//   orv::refptr<ISymTab> tab = orv::CreateSymTab();   // count 1
//   orv::refptr<ISymTab> other = tab;                  // count 2
//   tab = nullptr;                                     // count 1
//   ISymTab* raw = other;                              // converts to the plain pointer
//
// A refptr is one pointer and relocates as raw bytes, so arrays of refptr elements (A1 traits)
// release each element they destroy. Like the objects it points to, it takes no lock.
#ifndef ORV_CORE_REFPTR_H
#define ORV_CORE_REFPTR_H

#include <orv/config.h>

#include <cstddef>

namespace orv {

template <class T>
class refptr {
 public:
  refptr() noexcept : m_p(nullptr) {}
  refptr(std::nullptr_t) noexcept : m_p(nullptr) {}  // NOLINT: implicit by design
  // Takes one reference to q (AddRef) when q is not null.
  refptr(T* q) : m_p(q) {  // NOLINT: implicit by design
    if (m_p) m_p->AddRef();
  }
  refptr(refptr const& other) : refptr(other.m_p) {}
  // From a reference to a derived type.
  template <class U>
  refptr(refptr<U> const& other) : refptr(other.Get()) {}  // NOLINT: implicit by design
  // Takes over the other's reference; the other becomes null.
  refptr(refptr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
  // Gives the reference back (Release) when not null.
  ~refptr() {
    if (m_p) m_p->Release();
  }

  // Takes a reference to q first, then gives back the old one, so assigning the object held
  // already is safe.
  refptr& operator=(T* q) {
    if (q) q->AddRef();
    T* old = m_p;
    m_p = q;
    if (old) old->Release();
    return *this;
  }
  refptr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }
  refptr& operator=(refptr const& other) { return *this = other.m_p; }
  refptr& operator=(refptr&& other) noexcept {
    if (this != &other) {
      T* old = m_p;
      m_p = other.m_p;
      other.m_p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  T* Get() const noexcept { return m_p; }
  operator T*() const noexcept { return m_p; }  // NOLINT: implicit by design
  T* operator->() const noexcept { return m_p; }
  T& operator*() const noexcept { return *m_p; }

  // Returns the pointer with its reference, leaving this refptr null; the caller must Release it.
  T* Detach() noexcept {
    T* q = m_p;
    m_p = nullptr;
    return q;
  }
  // Holds q, adopting a reference the caller already took (no AddRef); releases the old one.
  void Attach(T* q) {
    T* old = m_p;
    m_p = q;
    if (old) old->Release();
  }

 private:
  T* m_p;
};

}  // namespace orv

#endif  // ORV_CORE_REFPTR_H
