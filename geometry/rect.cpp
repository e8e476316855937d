// Alignment of window rectangles and power-of-two sizes.
#include <orv/geometry/rect.h>

namespace orv {

namespace {

// Moves the span [lo, hi] so that its start (align < 0), centre (0) or end (> 0) is at pos.
void PositionSpan(int& lo, int& hi, int pos, int align) {
  int width = hi - lo;
  if (align < 0) {
    lo = pos;
  } else if (align == 0) {
    lo = pos - width / 2;  // C++ division truncates toward zero
  } else {
    lo = pos - width;
  }
  hi = lo + width;
}

int Pow2Side(int n) {
  if (n > 100) n -= n / 10;
  if (n <= 1) return 1;
  if (n > (1 << 30)) return 1 << 30;
  int p = 2;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

void PositionRectX(IUpsideRect& r, int pos, int align) {
  PositionSpan(r.left, r.right, pos, align);
}

void PositionRectY(IUpsideRect& r, int pos, int align) {
  PositionSpan(r.top, r.bottom, pos, align);
}

IPoint AdjustToPow2(IPoint const& size) { return IPoint(Pow2Side(size.x), Pow2Side(size.y)); }

}  // namespace orv
