// Points and vectors: the small value types in which the whole library computes.
//
// FVector (three floats) is the position, normal and direction type; FPoint (two floats) holds
// texture coordinates, planar and screen points; DVector and DPoint are their double forms;
// IVector holds index triples and per-axis counts; IPoint holds sizes and pixel positions.
// All are plain copyable values with public fields and no virtual operations. A default-
// constructed value is uninitialised (like a built-in number); `FVector{}` gives zeros.
//
// Arithmetic on float types is carried out in double and rounded to float only when stored;
// scalar results (dot products, lengths, 2-D cross products) are doubles:
//
//   orv::FVector n = (b - a).Cross(c - a).Normalized();   // unit normal, or (0, 0, 0)
//   double d = n.Dot(p - a);                              // signed distance
//   orv::IPoint px(orv::FPoint(2.5f, -1.5f));             // (2, -2): ties to even
//   cs << n;                                              // cstring: "0 0 1"
#ifndef ORV_GEOMETRY_VECTOR_H
#define ORV_GEOMETRY_VECTOR_H

#include <orv/config.h>
#include <orv/geometry/numeric.h>

#include <cmath>
#include <iosfwd>

namespace orv {

class cstring;

// Three floats: a position, normal or direction.
class ORV_API FVector {
 public:
  float x, y, z;

  FVector() = default;
  constexpr FVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Component access by axis number: 0 is x, 1 is y, any other number z.
  float& operator[](int k) { return k == 0 ? x : k == 1 ? y : z; }
  float operator[](int k) const { return k == 0 ? x : k == 1 ? y : z; }

  FVector operator+(FVector const& v) const { return FVector(x + v.x, y + v.y, z + v.z); }
  FVector operator-(FVector const& v) const { return FVector(x - v.x, y - v.y, z - v.z); }
  FVector operator-() const { return FVector(-x, -y, -z); }
  FVector operator*(float s) const { return FVector(x * s, y * s, z * s); }
  FVector& operator+=(FVector const& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  FVector& operator-=(FVector const& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  FVector& operator*=(float s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  bool operator==(FVector const& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(FVector const& v) const { return !(*this == v); }

  // Dot product, in double.
  double Dot(FVector const& v) const { return double(x) * v.x + double(y) * v.y + double(z) * v.z; }
  // this x v = (y v.z - z v.y, z v.x - x v.z, x v.y - y v.x), in double, rounded to float.
  FVector Cross(FVector const& v) const {
    return FVector(float(double(y) * v.z - double(z) * v.y),
                   float(double(z) * v.x - double(x) * v.z),
                   float(double(x) * v.y - double(y) * v.x));
  }
  // Squared length, in double.
  double Sqr() const { return Dot(*this); }
  double Length() const { return std::sqrt(Sqr()); }
  // Squared distance to v, in double.
  double DistSqr(FVector const& v) const {
    double dx = double(x) - v.x, dy = double(y) - v.y, dz = double(z) - v.z;
    return dx * dx + dy * dy + dz * dz;
  }
  // The vector scaled by sqrt(r / (|v|^2 + DBL_MIN)): length sqrt(r), and the zero vector
  // stays zero.
  FVector Normalized(double r = 1.0) const {
    double k = UnitScale(Sqr(), r);
    return FVector(float(x * k), float(y * k), float(z * k));
  }

  // Lower (SetMin) or raise (SetMax) each component of a to that of p where p is beyond it.
  static void SetMin(FVector& a, FVector const& p) {
    if (p.x < a.x) a.x = p.x;
    if (p.y < a.y) a.y = p.y;
    if (p.z < a.z) a.z = p.z;
  }
  static void SetMax(FVector& a, FVector const& p) {
    if (p.x > a.x) a.x = p.x;
    if (p.y > a.y) a.y = p.y;
    if (p.z > a.z) a.z = p.z;
  }
};

inline FVector operator*(float s, FVector const& v) { return v * s; }

// Three doubles: double-precision geometry (fitting, minimisation, eigenvectors).
class ORV_API DVector {
 public:
  double x, y, z;

  DVector() = default;
  constexpr DVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  double& operator[](int k) { return k == 0 ? x : k == 1 ? y : z; }
  double operator[](int k) const { return k == 0 ? x : k == 1 ? y : z; }

  DVector operator+(DVector const& v) const { return DVector(x + v.x, y + v.y, z + v.z); }
  DVector operator-(DVector const& v) const { return DVector(x - v.x, y - v.y, z - v.z); }
  DVector operator-() const { return DVector(-x, -y, -z); }
  DVector operator*(double s) const { return DVector(x * s, y * s, z * s); }
  // Division multiplies by the reciprocal 1/d; it is not guarded (d = 0 gives infinities).
  DVector operator/(double d) const { return *this * (1.0 / d); }
  DVector& operator+=(DVector const& v) {
    x += v.x, y += v.y, z += v.z;
    return *this;
  }
  DVector& operator-=(DVector const& v) {
    x -= v.x, y -= v.y, z -= v.z;
    return *this;
  }
  DVector& operator*=(double s) {
    x *= s, y *= s, z *= s;
    return *this;
  }
  DVector& operator/=(double d) { return *this *= 1.0 / d; }
  bool operator==(DVector const& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(DVector const& v) const { return !(*this == v); }

  double Dot(DVector const& v) const { return x * v.x + y * v.y + z * v.z; }
  // this x v, the same formula as FVector::Cross.
  DVector Cross(DVector const& v) const {
    return DVector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  double Sqr() const { return Dot(*this); }
  double Length() const { return std::sqrt(Sqr()); }
  // Scales in place by sqrt(r / (|v|^2 + DBL_MIN)); the zero vector stays zero.
  DVector& Normalize(double r = 1.0) { return *this *= UnitScale(Sqr(), r); }
  DVector Normalized(double r = 1.0) const { return *this * UnitScale(Sqr(), r); }

  // The vector with each component rounded to float.
  FVector ToFVector() const { return FVector(float(x), float(y), float(z)); }
};

inline DVector operator*(double s, DVector const& v) { return v * s; }

// Each component rounded to float.
inline FVector ToFVector(DVector const& v) { return v.ToFVector(); }
// Exact widening.
inline DVector ToDVector(FVector const& v) { return DVector(v.x, v.y, v.z); }

// Three ints: vertex-index triples of triangles, per-axis counts, RGB triples.
class ORV_API IVector {
 public:
  int a, b, c;

  IVector() = default;
  constexpr IVector(int a_, int b_, int c_) : a(a_), b(b_), c(c_) {}

  void Set(int a_, int b_, int c_) { a = a_, b = b_, c = c_; }
  int& operator[](int k) { return k == 0 ? a : k == 1 ? b : c; }
  int operator[](int k) const { return k == 0 ? a : k == 1 ? b : c; }
  bool operator==(IVector const& v) const { return a == v.a && b == v.b && c == v.c; }
  bool operator!=(IVector const& v) const { return !(*this == v); }
};

// Two floats: texture coordinates, planar and screen points.
class ORV_API FPoint {
 public:
  float x, y;

  FPoint() = default;
  constexpr FPoint(float x_, float y_) : x(x_), y(y_) {}

  FPoint operator+(FPoint const& p) const { return FPoint(x + p.x, y + p.y); }
  FPoint operator-(FPoint const& p) const { return FPoint(x - p.x, y - p.y); }
  FPoint operator-() const { return FPoint(-x, -y); }
  FPoint operator*(float s) const { return FPoint(x * s, y * s); }
  bool operator==(FPoint const& p) const { return x == p.x && y == p.y; }
  bool operator!=(FPoint const& p) const { return !(*this == p); }

  // The 2-D cross product x p.y - y p.x, in double.
  double Cross(FPoint const& p) const { return double(x) * p.y - double(y) * p.x; }

  static void SetMin(FPoint& a, FPoint const& p) {
    if (p.x < a.x) a.x = p.x;
    if (p.y < a.y) a.y = p.y;
  }
  static void SetMax(FPoint& a, FPoint const& p) {
    if (p.x > a.x) a.x = p.x;
    if (p.y > a.y) a.y = p.y;
  }
};

// Two doubles: double-precision planar points.
class ORV_API DPoint {
 public:
  double x, y;

  DPoint() = default;
  constexpr DPoint(double x_, double y_) : x(x_), y(y_) {}

  DPoint operator+(DPoint const& p) const { return DPoint(x + p.x, y + p.y); }
  DPoint operator-(DPoint const& p) const { return DPoint(x - p.x, y - p.y); }
  DPoint operator-() const { return DPoint(-x, -y); }
  DPoint operator*(double s) const { return DPoint(x * s, y * s); }
  bool operator==(DPoint const& p) const { return x == p.x && y == p.y; }
  bool operator!=(DPoint const& p) const { return !(*this == p); }

  double Dot(DPoint const& p) const { return x * p.x + y * p.y; }
  double Sqr() const { return Dot(*this); }
  double Length() const { return std::sqrt(Sqr()); }
  // The vector turned by +90 degrees: (-y, x).
  DPoint Perp() const { return DPoint(-y, x); }
};

// Two ints: image and viewport sizes, pixel positions.
class ORV_API IPoint {
 public:
  int x, y;

  IPoint() = default;
  constexpr IPoint(int x_, int y_) : x(x_), y(y_) {}
  // Each coordinate rounded to the nearest integer, ties to even ((2.5, -1.5) -> (2, -2));
  // NaN gives 0 and values beyond the int range saturate.
  explicit IPoint(FPoint const& p) : x(RoundToInt(p.x)), y(RoundToInt(p.y)) {}

  IPoint operator+(IPoint const& p) const { return IPoint(x + p.x, y + p.y); }
  IPoint operator-(IPoint const& p) const { return IPoint(x - p.x, y - p.y); }
  bool operator==(IPoint const& p) const { return x == p.x && y == p.y; }
  bool operator!=(IPoint const& p) const { return !(*this == p); }
};

// Stereographic projection of a unit vector from the south pole onto the plane z = 1:
// (2x / (z + 1), 2y / (z + 1)), in double. The north pole gives (0, 0). The division is not
// guarded: at the south pole (0, 0, -1) it is 0/0 and the result is (NaN, NaN); near it the
// coordinates grow without bound.
ORV_API FPoint FromSphere(FVector const& v);

// Inverse of FromSphere: with k = 4 / (x^2 + y^2 + 4), (k x, k y, 2k - 1). (0, 0) gives the
// north pole (0, 0, 1).
ORV_API FVector ToSphere(FPoint const& p);

// Maps the unit square onto the unit sphere: with theta = 2 pi uv[0] and phi = pi uv[1],
// out = (sin theta sin phi, cos theta sin phi, -cos phi). uv[1] = 0 is the south pole.
ORV_API void Spherize(double const* uv, FVector& out);

// Rotates the 3-vector v in place about coordinate axis 0 (x), 1 (y) or 2 (z) by `angle`
// radians, right-handed: axis 0 turns y toward z, axis 1 turns z toward x, axis 2 turns x
// toward y. An axis outside 0..2 leaves v unchanged.
ORV_API void Rotate(float* v, int axis, float angle);

// A random direction of unit length from three draws of the process-wide random source (x, y,
// z in that order, each minus 0.5). It is uniform in the cube, not on the sphere.
ORV_API FVector RandFVector();

// Text forms. The cstring writers append the components in field order, each as "%d" (ints)
// or "%g" (floats and doubles), separated by one blank, with nothing before or after. The
// stream writers use the stream's own number inserters (its precision and flags apply). The
// readers chain one extractor per component, so the numbers may be separated by any white
// space and a failure shows only in the stream's state (failbit, the component 0, the rest
// untouched). Ints go through the stream's int extractor; reals are read as that extractor
// reads them (a value beyond the range sets failbit and gives the largest value), but in the
// "C" locale and also accepting "inf", "infinity", "nan" (any case) and the Windows forms
// "1.#INF", "-1.#IND", "1.#QNAN", so that every text the library writes reads back.
ORV_API cstring& operator<<(cstring& s, IVector const& v);
ORV_API cstring& operator<<(cstring& s, IPoint const& p);
ORV_API cstring& operator<<(cstring& s, FVector const& v);
ORV_API cstring& operator<<(cstring& s, FPoint const& p);
ORV_API cstring& operator<<(cstring& s, DVector const& v);
ORV_API cstring& operator<<(cstring& s, DPoint const& p);

ORV_API std::ostream& operator<<(std::ostream& os, IVector const& v);
ORV_API std::ostream& operator<<(std::ostream& os, IPoint const& p);
ORV_API std::ostream& operator<<(std::ostream& os, FVector const& v);
ORV_API std::ostream& operator<<(std::ostream& os, FPoint const& p);
ORV_API std::ostream& operator<<(std::ostream& os, DVector const& v);
ORV_API std::ostream& operator<<(std::ostream& os, DPoint const& p);

ORV_API std::istream& operator>>(std::istream& is, IVector& v);
ORV_API std::istream& operator>>(std::istream& is, IPoint& p);
ORV_API std::istream& operator>>(std::istream& is, FVector& v);
ORV_API std::istream& operator>>(std::istream& is, FPoint& p);
ORV_API std::istream& operator>>(std::istream& is, DVector& v);
ORV_API std::istream& operator>>(std::istream& is, DPoint& p);

}  // namespace orv

#endif  // ORV_GEOMETRY_VECTOR_H
