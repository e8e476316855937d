// Axis-aligned bounding boxes in 3-D (TVBBox) and 2-D (TPBBox).
//
// The empty value has min = the largest finite coordinate (FLT_MAX for float boxes) on every
// axis and max = its negative; a box is valid when max >= min on every axis, so the empty box
// is invalid and a box around one point is valid with extent 0:
//
//   orv::TVBBox<float> box;            // starts empty
//   for (auto& p : points) box.Extend(p);
//   if (box.IsValid()) centre = (box.min + box.max) * 0.5f;
#ifndef ORV_GEOMETRY_BBOX_H
#define ORV_GEOMETRY_BBOX_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

#include <limits>

namespace orv {

namespace detail {
template <class T>
struct BoxCoords;
template <>
struct BoxCoords<float> {
  using Vector = FVector;
  using Point = FPoint;
};
template <>
struct BoxCoords<double> {
  using Vector = DVector;
  using Point = DPoint;
};
}  // namespace detail

// 3-D box over the coordinate type T (float: corners are FVectors; double: DVectors).
template <class T>
class TVBBox {
 public:
  using Vector = typename detail::BoxCoords<T>::Vector;

  Vector min, max;

  // The empty box.
  TVBBox() { Reset(); }
  TVBBox(Vector const& lo, Vector const& hi) : min(lo), max(hi) {}

  // Sets the empty value.
  void Reset() {
    T big = std::numeric_limits<T>::max();
    min = Vector(big, big, big);
    max = Vector(-big, -big, -big);
  }
  // True when every extent max.k - min.k is >= 0 (false when any coordinate is NaN).
  bool IsValid() const { return max.x - min.x >= 0 && max.y - min.y >= 0 && max.z - min.z >= 0; }
  // Component-wise min(min, p) and max(max, p); NaN components of p are ignored.
  void Extend(Vector const& p) {
    Vector::SetMin(min, p);
    Vector::SetMax(max, p);
  }
  // Extends by b.min and b.max when b is valid; an invalid b changes nothing.
  void Extend(TVBBox const& b) {
    if (!b.IsValid()) return;
    Extend(b.min);
    Extend(b.max);
  }
};

// 2-D box over the coordinate type T: minx, miny, maxx, maxy.
template <class T>
class TPBBox {
 public:
  using Point = typename detail::BoxCoords<T>::Point;

  T minx, miny, maxx, maxy;

  // The empty box.
  TPBBox() { Reset(); }
  TPBBox(T x0, T y0, T x1, T y1) : minx(x0), miny(y0), maxx(x1), maxy(y1) {}

  // Sets the empty value.
  void Reset() {
    minx = miny = std::numeric_limits<T>::max();
    maxx = maxy = -std::numeric_limits<T>::max();
  }
  // True when maxx >= minx and maxy >= miny.
  bool IsValid() const { return maxx - minx >= 0 && maxy - miny >= 0; }
  // Lowers minx, miny and raises maxx, maxy to include p.
  void Extend(Point const& p) {
    if (p.x < minx) minx = p.x;
    if (p.y < miny) miny = p.y;
    if (p.x > maxx) maxx = p.x;
    if (p.y > maxy) maxy = p.y;
  }
};

}  // namespace orv

#endif  // ORV_GEOMETRY_BBOX_H
