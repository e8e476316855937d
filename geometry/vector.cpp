// Free functions and stream forms of the point and vector types.
#include <orv/geometry/vector.h>

#include <orv/core/cstring.h>
#include <orv/core/random.h>

#include "text_input.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace orv {

// Stereographic projection from the south pole (0, 0, -1) onto the plane that touches the unit
// sphere at the north pole. The north pole goes to (0, 0) and the equator to the circle of radius
// 2, so (1, 0, 0) becomes (2, 0).
FPoint FromSphere(FVector const& v) {
  double d = double(v.z) + 1.0;  // unguarded: the south pole has no image
  return FPoint(float(2.0 * v.x / d), float(2.0 * v.y / d));
}

// Inverse of FromSphere. The divisor is at least 4, so there is no point to guard against: (2, 0)
// gives k = 4 / 8 = 0.5 and the sphere point (1, 0, 0).
FVector ToSphere(FPoint const& p) {
  double k = 4.0 / (double(p.x) * p.x + double(p.y) * p.y + 4.0);
  return FVector(float(k * p.x), float(k * p.y), float(2.0 * k - 1.0));
}

// uv[0] is the fraction of a turn about z, starting at +y and going towards +x; uv[1] runs from
// the south pole at 0 to the north pole at 1. The pair (0, 0.5) gives (0, 1, 0).
void Spherize(double const* uv, FVector& out) {
  const double pi = 3.141592653589793;
  double theta = 2.0 * pi * uv[0];
  double phi = pi * uv[1];
  double sp = std::sin(phi);
  out = FVector(float(std::sin(theta) * sp), float(std::cos(theta) * sp), float(-std::cos(phi)));
}

void Rotate(float* v, int axis, float angle) {
  static const int kFirst[3] = {1, 2, 0};
  static const int kSecond[3] = {2, 0, 1};
  if (axis < 0 || axis > 2) return;
  int i = kFirst[axis], j = kSecond[axis];
  double s = std::sin(double(angle));
  float c = float(std::cos(double(angle)));
  // Both old values are taken before either is overwritten, since each result needs both.
  double vi = v[i], vj = v[j];
  v[i] = float(c * vi - s * vj);
  v[j] = float(s * vi + c * vj);
}

// Separate statements fix the order of the draws as x, y, z; as constructor arguments their order
// would be unspecified.
FVector RandFVector() {
  double x = RandomNumber() - 0.5;
  double y = RandomNumber() - 0.5;
  double z = RandomNumber() - 0.5;
  double k = UnitScale(x * x + y * y + z * z);
  return FVector(float(x * k), float(y * k), float(z * k));
}

cstring& operator<<(cstring& s, IVector const& v) { return s << v.a << ' ' << v.b << ' ' << v.c; }
cstring& operator<<(cstring& s, IPoint const& p) { return s << p.x << ' ' << p.y; }
cstring& operator<<(cstring& s, FVector const& v) { return s << v.x << ' ' << v.y << ' ' << v.z; }
cstring& operator<<(cstring& s, FPoint const& p) { return s << p.x << ' ' << p.y; }
cstring& operator<<(cstring& s, DVector const& v) { return s << v.x << ' ' << v.y << ' ' << v.z; }
cstring& operator<<(cstring& s, DPoint const& p) { return s << p.x << ' ' << p.y; }

std::ostream& operator<<(std::ostream& os, IVector const& v) {
  return os << v.a << ' ' << v.b << ' ' << v.c;
}
std::ostream& operator<<(std::ostream& os, IPoint const& p) { return os << p.x << ' ' << p.y; }
std::ostream& operator<<(std::ostream& os, FVector const& v) {
  return os << v.x << ' ' << v.y << ' ' << v.z;
}
std::ostream& operator<<(std::ostream& os, FPoint const& p) { return os << p.x << ' ' << p.y; }
std::ostream& operator<<(std::ostream& os, DVector const& v) {
  return os << v.x << ' ' << v.y << ' ' << v.z;
}
std::ostream& operator<<(std::ostream& os, DPoint const& p) { return os << p.x << ' ' << p.y; }

// If a component fails to parse, the stream's fail state makes the later extractions do nothing,
// so the components after it keep their old values.
std::istream& operator>>(std::istream& is, IVector& v) { return is >> v.a >> v.b >> v.c; }
std::istream& operator>>(std::istream& is, IPoint& p) { return is >> p.x >> p.y; }

std::istream& operator>>(std::istream& is, FVector& v) {
  detail::ReadReal(is, v.x);
  detail::ReadReal(is, v.y);
  return detail::ReadReal(is, v.z);
}
std::istream& operator>>(std::istream& is, FPoint& p) {
  detail::ReadReal(is, p.x);
  return detail::ReadReal(is, p.y);
}
std::istream& operator>>(std::istream& is, DVector& v) {
  detail::ReadReal(is, v.x);
  detail::ReadReal(is, v.y);
  return detail::ReadReal(is, v.z);
}
std::istream& operator>>(std::istream& is, DPoint& p) {
  detail::ReadReal(is, p.x);
  return detail::ReadReal(is, p.y);
}

}  // namespace orv
