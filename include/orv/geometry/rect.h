// Integer rectangles: TRect (half-open pixel rectangles) and IUpsideRect (window rectangles in
// the platform's window order, y growing downwards), with alignment and power-of-two sizing.
//
//   orv::TRect<int> r(0, 0, 640, 480);          // columns 0..639, rows 0..479
//   orv::IUpsideRect w{0, 0, 5, 3};
//   orv::PositionRectX(w, 10, 0);               // centred on x = 10: left 8, right 13
//   orv::IPoint tex = orv::AdjustToPow2(orv::IPoint(1100, 2200));   // (1024, 2048)
#ifndef ORV_GEOMETRY_RECT_H
#define ORV_GEOMETRY_RECT_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

namespace orv {

// Half-open rectangle over the coordinate type T: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
template <class T>
class TRect {
 public:
  T x0, y0, x1, y1;

  TRect() = default;
  constexpr TRect(T x0_, T y0_, T x1_, T y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {}
  // x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y.
  constexpr TRect(IPoint const& p0, IPoint const& p1) : x0(p0.x), y0(p0.y), x1(p1.x), y1(p1.y) {}

  T Width() const { return x1 - x0; }
  T Height() const { return y1 - y0; }
  bool operator==(TRect const& r) const {
    return x0 == r.x0 && y0 == r.y0 && x1 == r.x1 && y1 == r.y1;
  }
  bool operator!=(TRect const& r) const { return !(*this == r); }
};

// A window or dialog-item rectangle: left, top, right, bottom, y growing downwards.
struct IUpsideRect {
  int left, top, right, bottom;

  bool operator==(IUpsideRect const& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool operator!=(IUpsideRect const& r) const { return !(*this == r); }
};

// Moves r horizontally, keeping its width: align < 0 puts `left` at pos; align = 0 centres it
// (left = pos - width / 2, the division truncated toward zero); align > 0 puts `right` at pos.
ORV_API void PositionRectX(IUpsideRect& r, int pos, int align);

// The same vertically, with `top` and `bottom`.
ORV_API void PositionRectY(IUpsideRect& r, int pos, int align);

// A power-of-two size near `size`, for width and height separately: a side above 100 first
// loses a tenth of itself (n - n / 10), then the result is 1 for a side of at most 1 and
// otherwise the smallest power of two >= the side. So a side somewhat above a power of two
// rounds down to it (1100 -> 1024). A reduced side above 2^30 has no int power of two at or
// above it and gives 2^30.
ORV_API IPoint AdjustToPow2(IPoint const& size);

}  // namespace orv

#endif  // ORV_GEOMETRY_RECT_H
