// Coordinate, colour and normal quantizers.
#include <orv/geometry/quantizer.h>

#include <orv/core/bitstream.h>
#include <orv/geometry/numeric.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

// Maps coordinates, colours and directions to small integers and back. The coordinate classes
// derive maxQ, scale and unscale in Init from a box and bit counts; Write stores just the box and
// counts, and Read feeds them to Init again, so both ends use the same formulas. Colours keep the
// first channel plus its differences from the other two. A direction becomes three sign bits and a
// path of two-bit child numbers through a subdivided octant, so Encode and Decode need the same
// nbits.
inline int ClampBits(int b) { return b < 0 ? 0 : b > 31 ? 31 : b; }

// 2^bits - 1 for bits 0 ... 31, computed unsigned (1 << 31 does not fit an int).
inline int MaxQOf(int bits) { return static_cast<int>((uint32_t{1} << ClampBits(bits)) - 1u); }

inline unsigned FloatBits(float f) {
  unsigned u;
  std::memcpy(&u, &f, 4);
  return u;
}

// FLT_MIN keeps an empty span from dividing by zero. With maxQ 255 the quotient then exceeds float
// and becomes infinite, so p == lo gives 0 * inf, a NaN that QuantizeAxis turns into 0.
inline float ScaleOf(int maxQ, float lo, float hi) {
  return float(double(maxQ) / ((double(hi) - lo) + FLT_MIN));
}

// The nearest integer of the float product, ties to even, clamped to 0 ... maxQ before any
// conversion (a huge or NaN value never reaches an int).
inline int QuantizeAxis(float p, float lo, float scale, int maxQ) {
  float prod = float((double(p) - lo) * scale);
  double r = RoundHalfEven(prod);
  if (r >= maxQ) return maxQ;
  if (!(r >= 0)) return 0;  // negative or NaN
  return static_cast<int>(r);
}

// Five bits hold 0 to 31, so callers pass clamped counts; an unclamped 32 would be masked to 0.
inline void PutCount(BitStream& s, int bits) { s.PutBits(static_cast<unsigned>(bits) & 31u, 5); }

inline int GetCount(BitStream& s) {
  s.NeedBits(5);
  return static_cast<int>(s.GetBits(5));
}

inline float GetFloat(BitStream& s) {
  float f;
  s.GetFloat(f);
  return f;
}

// The unit vector of v, in double, stored as floats.
inline FVector Unit(FVector const& v) { return v.Normalized(); }

inline int ColorShift(int bits) { return 8 - (bits < 0 ? 0 : bits > 8 ? 8 : bits); }

// Shifts left by multiplying in unsigned arithmetic: defined for negative values (the
// decorrelated channels) and for every int.
inline int ShiftLeft(int v, int s) {
  return static_cast<int>(static_cast<uint32_t>(v) * (uint32_t{1} << s));
}

// Three sign bits plus two per level, with at least one level: nbits 8 gives 2 levels, 7 bits. The
// cap at 32 gives 14 levels, 31 bits, so a code stays non-negative in an int.
int LevelCount(int nbits) {
  if (nbits > 32) nbits = 32;
  int levels = 1;
  for (int k = 3; k + 4 <= nbits; k += 2) ++levels;
  return levels;
}

// One subdivision step of the spherical triangle (P, Q, R) into child 0 (corner R), 1 (corner
// P), 2 (corner Q) or 3 (centre).
void Subdivide(FVector& P, FVector& Q, FVector& R, int child) {
  // The sums are taken before a case overwrites the corners they depend on; Unit makes halving
  // them needless.
  FVector mQR = Q + R, mPR = P + R, mPQ = P + Q;
  switch (child) {
    case 0:
      P = Unit(mPR), Q = Unit(mQR);
      break;
    case 1:
      Q = Unit(mPQ), R = Unit(mPR);
      break;
    case 2:
      P = Unit(mPQ), R = Unit(mQR);
      break;
    default:
      P = Unit(mQR), Q = Unit(mPR), R = Unit(mPQ);
      break;
  }
}

// The sign tells on which side of the plane through the origin, a and b the vector n lies.
// Positive lengths don't change it, so unnormalised edge sums will do.
inline double TripleSign(FVector const& n, FVector const& a, FVector const& b) {
  return ToDVector(n).Dot(ToDVector(a).Cross(ToDVector(b)));
}

}  // namespace

void TxtCoordQuantizer::Init(FPoint const& lo, FPoint const& hi, IPoint const& b) {
  min = lo, max = hi;
  bits = IPoint(ClampBits(b.x), ClampBits(b.y));
  maxQ = IPoint(MaxQOf(bits.x), MaxQOf(bits.y));
  scale = FPoint(ScaleOf(maxQ.x, min.x, max.x), ScaleOf(maxQ.y, min.y, max.y));
  unscale =
      FPoint(float(1.0 / (double(scale.x) + FLT_MIN)), float(1.0 / (double(scale.y) + FLT_MIN)));
  valid = true;
}

void TxtCoordQuantizer::Write(BitStream& s) const {
  s.Put32(FloatBits(min.x));
  s.Put32(FloatBits(min.y));
  s.Put32(FloatBits(max.x));
  s.Put32(FloatBits(max.y));
  PutCount(s, bits.x);
  PutCount(s, bits.y);
}

void TxtCoordQuantizer::Read(BitStream& s) {
  FPoint lo, hi;
  lo.x = GetFloat(s), lo.y = GetFloat(s);
  hi.x = GetFloat(s), hi.y = GetFloat(s);
  int bx = GetCount(s);
  int by = GetCount(s);
  Init(lo, hi, IPoint(bx, by));
}

void CoordQuantizer::Init(FVector const& lo, FVector const& hi, IVector const& b) {
  min = lo, max = hi, bits = b;
  for (int k = 0; k < 3; ++k) {
    int m = MaxQOf(bits[k]);
    maxQ[k] = m;
    scale[k] = ScaleOf(m, min[k], max[k]);
    // 0 bits: every value restores as min (the plain quotient would be 0 / 0 or x / 0).
    unscale[k] = m == 0 ? 0.0f : float((double(max[k]) - min[k]) / m);
  }
  valid = true;
}

void CoordQuantizer::Write(BitStream& s) const {
  s.Put32(FloatBits(min.x));
  s.Put32(FloatBits(min.y));
  s.Put32(FloatBits(min.z));
  s.Put32(FloatBits(max.x));
  s.Put32(FloatBits(max.y));
  s.Put32(FloatBits(max.z));
  for (int k = 0; k < 3; ++k) PutCount(s, ClampBits(bits[k]));
}

void CoordQuantizer::Read(BitStream& s) {
  FVector lo, hi;
  lo.x = GetFloat(s), lo.y = GetFloat(s), lo.z = GetFloat(s);
  hi.x = GetFloat(s), hi.y = GetFloat(s), hi.z = GetFloat(s);
  IVector b;
  b.a = GetCount(s);
  b.b = GetCount(s);
  b.c = GetCount(s);
  Init(lo, hi, b);
}

void CoordQuantizer::Quantize(FVector const& p, IVector& q) const {
  for (int k = 0; k < 3; ++k) q[k] = QuantizeAxis(p[k], min[k], scale[k], maxQ[k]);
}

void CoordQuantizer::QuantizeInPlace(FVector& p) const {
  for (int k = 0; k < 3; ++k) {
    int q = QuantizeAxis(p[k], min[k], scale[k], maxQ[k]);
    p[k] = float(double(q) * unscale[k] + min[k]);
  }
}

void ColorQuantizer::Quantize(IVector& c) const {
  int s = ColorShift(bits);
  int r = c.a >> s;
  c = IVector(r, r - (c.b >> s), r - (c.c >> s));
}

void ColorQuantizer::QuantizeInPlace(IVector& c) const {
  int s = ColorShift(bits);
  c = IVector(ShiftLeft(c.a >> s, s), ShiftLeft(c.b >> s, s), ShiftLeft(c.c >> s, s));
}

void ColorQuantizer::Unquantize(IVector const& q, IVector& c) const {
  int s = ColorShift(bits);
  // With 5 bits (200, 100, 50) is stored as (25, 13, 19); here r = 200, g = 200 - 104 = 96 and b =
  // 200 - 152 = 48, the same as QuantizeInPlace gives.
  uint32_t r = static_cast<uint32_t>(ShiftLeft(q.a, s));
  uint32_t g = r - static_cast<uint32_t>(ShiftLeft(q.b, s));
  uint32_t b = r - static_cast<uint32_t>(ShiftLeft(q.c, s));
  c = IVector(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

int Encode(FVector const& n, int nbits) {
  int code = 0;
  if (n.x < 0) code |= 1;
  if (n.y < 0) code |= 2;
  if (n.z < 0) code |= 4;
  FVector N(std::fabs(n.x), std::fabs(n.y), std::fabs(n.z));
  FVector P(1, 0, 0), Q(0, 1, 0), R(0, 0, 1);
  int levels = LevelCount(nbits);
  for (int l = 0; l < levels; ++l) {
    FVector mQR = Q + R, mPR = P + R, mPQ = P + Q;
    int child;
    // Each test asks whether N lies beyond the edge that cuts off one corner; a result of 0, on
    // the edge itself, does not count. (1, 0, 0) fails the first test and passes the second, so
    // child 1 sets code 8 at level 0.
    if (TripleSign(N, mPR, mQR) > 0) {
      child = 0;
    } else if (TripleSign(N, mPQ, mPR) > 0) {
      child = 1;
    } else if (TripleSign(N, mQR, mPQ) > 0) {
      child = 2;
    } else {
      child = 3;
    }
    Subdivide(P, Q, R, child);
    code |= child << (3 + 2 * l);
  }
  return code;
}

FVector Decode(int code, int nbits) {
  FVector P(1, 0, 0), Q(0, 1, 0), R(0, 0, 1);
  int levels = LevelCount(nbits);
  for (int l = 0; l < levels; ++l) Subdivide(P, Q, R, (code >> (3 + 2 * l)) & 3);
  // The centre of the last triangle stands for every direction inside it. Signs come afterwards
  // because the descent covers just the positive octant.
  FVector v = Unit(P + Q + R);
  if (code & 1) v.x = -v.x;
  if (code & 2) v.y = -v.y;
  if (code & 4) v.z = -v.z;
  return v;
}

}  // namespace orv
