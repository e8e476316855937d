// A counted element type for container tests: it tracks how many objects are alive and how
// many were constructed, copied, moved, assigned and destroyed, and it notices use of storage
// that holds no live object (a copy from, assignment to or destruction of a dead object).
//
//   orv::test::Counted::Reset();
//   {
//     orv::TAry<orv::test::Counted> a;
//     a.SetSize(3);
//     EXPECT_EQ(orv::test::Counted::live, 3);
//   }
//   EXPECT_EQ(orv::test::Counted::live, 0);
//   EXPECT_EQ(orv::test::Counted::errors, 0);
//
// The object has no pointer into itself, so containers may relocate it as raw bytes.
// Optionally the n-th copy from now on throws (ThrowOnCopy), for exception-safety tests.
#ifndef ORV_TESTS_SUPPORT_COUNTED_H
#define ORV_TESTS_SUPPORT_COUNTED_H

#include <stdexcept>

namespace orv::test {

struct Counted {
  static constexpr unsigned kAlive = 0xA11CE5EDu;
  static constexpr unsigned kDead = 0xDEADDEADu;

  static inline int live = 0;         // objects constructed and not yet destroyed
  static inline int constructed = 0;  // every constructor (default, value, copy, move)
  static inline int defaults = 0;     // default constructions
  static inline int copies = 0;       // copy constructions and copy assignments
  static inline int moves = 0;        // move constructions and move assignments
  static inline int assignments = 0;  // copy and move assignments
  static inline int destroyed = 0;    // destructor calls
  static inline int errors = 0;       // operations on storage holding no live object
  static inline int throwAfter = -1;  // copies left before one throws; -1 never

  int value;
  unsigned tag;

  Counted() : value(0), tag(kAlive) {
    Born();
    ++defaults;
  }
  explicit Counted(int v) : value(v), tag(kAlive) { Born(); }
  Counted(Counted const& o) : value(o.value), tag(kAlive) {
    Check(o);
    MaybeThrow();
    Born();
    ++copies;
  }
  Counted(Counted&& o) noexcept : value(o.value), tag(kAlive) {
    Check(o);
    Born();
    ++moves;
  }
  Counted& operator=(Counted const& o) {
    Check(*this);
    Check(o);
    MaybeThrow();
    value = o.value;
    ++copies;
    ++assignments;
    return *this;
  }
  Counted& operator=(Counted&& o) noexcept {
    Check(*this);
    Check(o);
    value = o.value;
    ++moves;
    ++assignments;
    return *this;
  }
  ~Counted() {
    Check(*this);
    tag = kDead;
    --live;
    ++destroyed;
  }

  bool operator==(Counted const& o) const { return value == o.value; }
  bool operator>(Counted const& o) const { return value > o.value; }

  // Zeroes every counter and cancels a pending throw.
  static void Reset() {
    live = constructed = defaults = copies = moves = assignments = destroyed = errors = 0;
    throwAfter = -1;
  }
  // The copy after n more successful copies throws std::runtime_error (n = 0: the next one).
  static void ThrowOnCopy(int n) { throwAfter = n; }

 private:
  static void Check(Counted const& c) {
    if (c.tag != kAlive) ++errors;
  }
  static void MaybeThrow() {
    if (throwAfter < 0) return;
    if (throwAfter-- == 0) throw std::runtime_error("Counted: copy failed on purpose");
  }
  static void Born() {
    ++live;
    ++constructed;
  }
};

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_COUNTED_H
