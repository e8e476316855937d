// QFlags: a set of enum bits kept in an unsigned integer of a chosen width, passed by value.
//
//   enum MatMaskValEnum { MatNone = 0, MatDiffuse = 1, MatAmbient = 2, MatSpecular = 8 };
//   orv::QFlags<MatMaskValEnum, unsigned char> mask;     // 8 bits, empty
//   mask |= MatDiffuse;
//   mask.Set(MatSpecular);
//   if (mask.Has(MatDiffuse)) ...
//   if (mask & MatAmbient) ...                           // converts to the unsigned value
//   unsigned v = mask.Value();                           // 9
//
// Bits outside the storage width are dropped when a value is stored.
#ifndef ORV_CORE_QFLAGS_H
#define ORV_CORE_QFLAGS_H

#include <orv/config.h>

#include <type_traits>

namespace orv {

template <class E, class S = unsigned int>
class QFlags {
  static_assert(std::is_unsigned_v<S>, "QFlags keeps its bits in an unsigned integer");

 public:
  using enum_type = E;
  using storage_type = S;

  // The empty set.
  constexpr QFlags() noexcept : m_bits(0) {}
  // The bits of one enum value (or of an or-ed combination).
  constexpr QFlags(E e) noexcept : m_bits(static_cast<S>(e)) {}  // NOLINT: implicit by design
  // The given bits.
  constexpr QFlags(S bits) noexcept : m_bits(bits) {}  // NOLINT: implicit by design

  // The bits as the unsigned integer.
  constexpr S Value() const noexcept { return m_bits; }
  constexpr operator S() const noexcept { return m_bits; }  // NOLINT: implicit by design
  constexpr bool IsEmpty() const noexcept { return m_bits == 0; }
  // True when every bit of f is set (true for an empty f).
  constexpr bool Has(QFlags f) const noexcept { return (m_bits & f.m_bits) == f.m_bits; }
  // True when at least one bit of f is set.
  constexpr bool Any(QFlags f) const noexcept { return (m_bits & f.m_bits) != 0; }
  // Sets (on) or clears (not on) the bits of f.
  constexpr QFlags& Set(QFlags f, bool on = true) noexcept {
    m_bits = on ? static_cast<S>(m_bits | f.m_bits) : static_cast<S>(m_bits & ~f.m_bits);
    return *this;
  }
  // Clears the bits of f.
  constexpr QFlags& Clear(QFlags f) noexcept { return Set(f, false); }

  constexpr QFlags operator|(QFlags f) const noexcept { return QFlags(S(m_bits | f.m_bits)); }
  constexpr QFlags operator|(E e) const noexcept { return *this | QFlags(e); }
  constexpr QFlags operator&(QFlags f) const noexcept { return QFlags(S(m_bits & f.m_bits)); }
  constexpr QFlags operator&(E e) const noexcept { return *this & QFlags(e); }
  constexpr QFlags operator^(QFlags f) const noexcept { return QFlags(S(m_bits ^ f.m_bits)); }
  constexpr QFlags operator^(E e) const noexcept { return *this ^ QFlags(e); }
  constexpr QFlags operator~() const noexcept { return QFlags(S(~m_bits)); }
  constexpr QFlags& operator|=(QFlags f) noexcept { return *this = *this | f; }
  constexpr QFlags& operator|=(E e) noexcept { return *this = *this | e; }
  constexpr QFlags& operator&=(QFlags f) noexcept { return *this = *this & f; }
  constexpr QFlags& operator&=(E e) noexcept { return *this = *this & e; }
  constexpr QFlags& operator^=(QFlags f) noexcept { return *this = *this ^ f; }
  constexpr QFlags& operator^=(E e) noexcept { return *this = *this ^ e; }

 private:
  S m_bits;
};

}  // namespace orv

#endif  // ORV_CORE_QFLAGS_H
