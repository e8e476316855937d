// Exact geometric predicates on float coordinates for tests, written independently of the
// library: every float is an integer multiple of 2^-149, so after scaling by a common power of
// two all coordinates are integers, and the orientation and in-circle determinants are evaluated
// in plain big-integer arithmetic (sign and magnitude in 32-bit limbs).
//
//   orv::test::ExactFrame ex({points...});          // picks the common scale
//   int s = ex.Orient2d(a, b, c);                   // -1, 0, +1
//   int in = ex.InCircle(a, b, c, d);               // +1: d strictly inside circle(a, b, c)
#ifndef ORV_TESTS_SUPPORT_EXACT_ORACLE_H
#define ORV_TESTS_SUPPORT_EXACT_ORACLE_H

#include <orv/geometry/vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::test {

// A signed big integer, just enough for determinants: +, -, *.
class BigInt {
 public:
  BigInt() = default;
  explicit BigInt(int64_t v) {
    neg_ = v < 0;
    uint64_t m = neg_ ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    while (m) {
      mag_.push_back(uint32_t(m));
      m >>= 32;
    }
    if (mag_.empty()) neg_ = false;
  }
  // m * 2^shift, shift >= 0.
  static BigInt Shifted(int64_t m, int shift) {
    BigInt r(m);
    if (r.mag_.empty()) return r;
    int const words = shift / 32, bits = shift % 32;
    std::vector<uint32_t> out(words, 0);
    uint32_t carry = 0;
    for (uint32_t w : r.mag_) {
      uint64_t const x = (uint64_t(w) << bits) | carry;
      out.push_back(uint32_t(x));
      carry = bits ? uint32_t(uint64_t(w) >> (32 - bits)) : 0;
    }
    if (carry) out.push_back(carry);
    r.mag_ = out;
    return r;
  }
  int Sign() const { return mag_.empty() ? 0 : (neg_ ? -1 : 1); }

  friend BigInt operator-(BigInt a) {
    if (!a.mag_.empty()) a.neg_ = !a.neg_;
    return a;
  }
  friend BigInt operator+(BigInt const& a, BigInt const& b) {
    if (a.neg_ == b.neg_) {
      BigInt r;
      r.mag_ = AddMag(a.mag_, b.mag_);
      r.neg_ = a.neg_;
      return r;
    }
    int const c = CmpMag(a.mag_, b.mag_);
    if (c == 0) return BigInt();
    BigInt r;
    if (c > 0) {
      r.mag_ = SubMag(a.mag_, b.mag_);
      r.neg_ = a.neg_;
    } else {
      r.mag_ = SubMag(b.mag_, a.mag_);
      r.neg_ = b.neg_;
    }
    return r;
  }
  friend BigInt operator-(BigInt const& a, BigInt const& b) { return a + (-b); }
  friend BigInt operator*(BigInt const& a, BigInt const& b) {
    BigInt r;
    if (a.mag_.empty() || b.mag_.empty()) return r;
    r.mag_.assign(a.mag_.size() + b.mag_.size(), 0);
    for (size_t i = 0; i < a.mag_.size(); ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.mag_.size(); ++j) {
        uint64_t const t = uint64_t(a.mag_[i]) * b.mag_[j] + r.mag_[i + j] + carry;
        r.mag_[i + j] = uint32_t(t);
        carry = t >> 32;
      }
      size_t k = i + b.mag_.size();
      while (carry) {
        uint64_t const t = uint64_t(r.mag_[k]) + carry;
        r.mag_[k++] = uint32_t(t);
        carry = t >> 32;
      }
    }
    Trim(r.mag_);
    r.neg_ = a.neg_ != b.neg_;
    return r;
  }

 private:
  static void Trim(std::vector<uint32_t>& m) {
    while (!m.empty() && m.back() == 0) m.pop_back();
  }
  static int CmpMag(std::vector<uint32_t> const& a, std::vector<uint32_t> const& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  }
  static std::vector<uint32_t> AddMag(std::vector<uint32_t> const& a,
                                      std::vector<uint32_t> const& b) {
    std::vector<uint32_t> r(std::max(a.size(), b.size()) + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < r.size(); ++i) {
      uint64_t const t = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
      r[i] = uint32_t(t);
      carry = t >> 32;
    }
    Trim(r);
    return r;
  }
  static std::vector<uint32_t> SubMag(std::vector<uint32_t> const& a,
                                      std::vector<uint32_t> const& b) {  // |a| >= |b|
    std::vector<uint32_t> r(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      int64_t t = int64_t(a[i]) - borrow - (i < b.size() ? int64_t(b[i]) : 0);
      borrow = t < 0;
      if (t < 0) t += int64_t(1) << 32;
      r[i] = uint32_t(t);
    }
    Trim(r);
    return r;
  }

  bool neg_ = false;
  std::vector<uint32_t> mag_;
};

// Exact predicates on floats: each coordinate becomes the integer x * 2^shift, with shift large
// enough for every float given at construction (or any float when none is given).
class ExactFrame {
 public:
  ExactFrame() : shift_(149) {}
  explicit ExactFrame(std::vector<float> const& coords) {
    int lowest = 0;  // smallest binary exponent of a unit in the last place
    for (float x : coords) {
      if (x == 0 || !std::isfinite(x)) continue;
      int e;
      std::frexp(x, &e);
      lowest = std::min(lowest, e - 24);
    }
    shift_ = -lowest;
  }
  BigInt Int(float x) const {
    if (x == 0) return BigInt();
    int e;
    double const m = std::frexp(double(x), &e);  // x = m 2^e, 0.5 <= |m| < 1
    int64_t const mant = int64_t(std::ldexp(m, 24));
    int const s = e - 24 + shift_;
    if (s >= 0) return BigInt::Shifted(mant, s);
    return BigInt(mant >> -s);  // exact: the shift covers every given float
  }
  int Orient2d(FPoint a, FPoint b, FPoint c) const {
    BigInt const ax = Int(a.x) - Int(c.x), ay = Int(a.y) - Int(c.y);
    BigInt const bx = Int(b.x) - Int(c.x), by = Int(b.y) - Int(c.y);
    return (ax * by - ay * bx).Sign();
  }
  int InCircle(FPoint a, FPoint b, FPoint c, FPoint d) const {
    BigInt const ax = Int(a.x) - Int(d.x), ay = Int(a.y) - Int(d.y);
    BigInt const bx = Int(b.x) - Int(d.x), by = Int(b.y) - Int(d.y);
    BigInt const cx = Int(c.x) - Int(d.x), cy = Int(c.y) - Int(d.y);
    BigInt const a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return (a2 * (bx * cy - by * cx) + b2 * (cx * ay - cy * ax) + c2 * (ax * by - ay * bx)).Sign();
  }
  // Sign of det[a - d; b - d; c - d].
  int Orient3d(FVector a, FVector b, FVector c, FVector d) const {
    BigInt const ax = Int(a.x) - Int(d.x), ay = Int(a.y) - Int(d.y), az = Int(a.z) - Int(d.z);
    BigInt const bx = Int(b.x) - Int(d.x), by = Int(b.y) - Int(d.y), bz = Int(b.z) - Int(d.z);
    BigInt const cx = Int(c.x) - Int(d.x), cy = Int(c.y) - Int(d.y), cz = Int(c.z) - Int(d.z);
    return (az * (bx * cy - by * cx) + bz * (cx * ay - ax * cy) + cz * (ax * by - bx * ay)).Sign();
  }

 private:
  int shift_;
};

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_EXACT_ORACLE_H
