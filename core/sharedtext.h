// An immutable text with an atomic reference count, for process-wide texts that several threads
// read (the error prefix, the registered error texts).
//
// cstring reference counts are plain integers, so a cstring cannot be shared between threads,
// and copying it under the lock that guards it allocates under that lock. A SharedText is made
// once, never changed, and handed out by taking a reference under the lock; the reader copies
// it after the lock is released:
//
//   SharedText* t;
//   { CriticalSectionLock lock(cs); t = g_text; SharedText::Ref(t); }   // no allocation
//   SharedTextRef hold(t);                                                 // released on exit
//   cstring copy(hold.Text());                                             // may throw
#ifndef ORV_CORE_SHAREDTEXT_H
#define ORV_CORE_SHAREDTEXT_H

#include <orv/core/strptr.h>

#include <atomic>

namespace orv::detail {

struct SharedText {
  std::atomic<int> refs;
  int length;
  char chars[1];  // length characters, then a NUL

  // A new text a + b with one reference; null when both are empty. Throws MemErrorX when out of
  // memory or when the total length does not fit an int.
  static SharedText* Make(strptr a, strptr b = strptr());
  // Adds a reference (null is ignored). Takes no lock and allocates nothing.
  static void Ref(SharedText* t) noexcept {
    if (t != nullptr) t->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Drops a reference and frees the text with the last one (null is ignored).
  static void Release(SharedText* t) noexcept;

  static strptr TextOf(SharedText const* t) noexcept {
    return t != nullptr ? strptr(t->chars, t->length) : strptr();
  }
};

// Owns one reference to a text (or null) and drops it on destruction.
class SharedTextRef {
 public:
  SharedTextRef() noexcept = default;
  // Takes over a reference the caller already holds.
  explicit SharedTextRef(SharedText* t) noexcept : m_text(t) {}
  ~SharedTextRef() { SharedText::Release(m_text); }
  SharedTextRef(SharedTextRef&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
  SharedTextRef& operator=(SharedTextRef&& other) noexcept {
    SharedText* old = m_text;
    m_text = other.m_text;
    other.m_text = nullptr;
    SharedText::Release(old);
    return *this;
  }
  SharedTextRef(SharedTextRef const&) = delete;
  SharedTextRef& operator=(SharedTextRef const&) = delete;

  strptr Text() const noexcept { return SharedText::TextOf(m_text); }
  SharedText* Get() const noexcept { return m_text; }
  // Gives the reference up to the caller.
  SharedText* Detach() noexcept {
    SharedText* t = m_text;
    m_text = nullptr;
    return t;
  }

 private:
  SharedText* m_text = nullptr;
};

}  // namespace orv::detail

#endif  // ORV_CORE_SHAREDTEXT_H
