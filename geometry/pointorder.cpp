// Serpentine point order (recursive three-slab splitting) and the coarse-to-fine interleave.
#include <orv/geometry/pointorder.h>

#include <cfloat>
#include <cstdint>
#include <utility>

namespace orv {

namespace {

template <class P>
struct Dims;
template <>
struct Dims<FPoint> {
  static constexpr int kCount = 2;
};
template <>
struct Dims<FVector> {
  static constexpr int kCount = 3;
};

inline float Coord(FPoint const& p, int axis) { return axis == 0 ? p.x : p.y; }
inline float Coord(FVector const& p, int axis) { return p[axis]; }

// Moves the points whose coordinate lies in [lo, hi] to the front of the range and returns
// their number: i scans up over inside points, j down over outside ones, and each pair where
// both stop is swapped (with the order entries). Not stable.
template <class P>
int Partition(P* pts, int* order, int n, int axis, float lo, float hi) {
  auto inside = [&](int k) {
    float v = Coord(pts[k], axis);
    return v >= lo && v <= hi;
  };
  int i = 0, j = n - 1;
  for (;;) {
    while (i < j && inside(i)) ++i;
    while (i < j && !inside(j)) --j;
    if (i >= j) break;
    std::swap(pts[i], pts[j]);
    if (order) std::swap(order[i], order[j]);
    ++i, --j;
  }
  return (i == j && inside(i)) ? i + 1 : i;
}

template <class P>
void Serpentine(P* pts, int* order, int n, int flags) {
  constexpr int kDims = Dims<P>::kCount;
  constexpr int kFull = (1 << kDims) - 1;
  while (n >= 2) {
    float lo[kDims], hi[kDims];
    for (int k = 0; k < kDims; ++k) lo[k] = FLT_MAX, hi[k] = -FLT_MAX;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < kDims; ++k) {
        float v = Coord(pts[i], k);
        if (v < lo[k]) lo[k] = v;
        if (v > hi[k]) hi[k] = v;
      }
    }
    int axis = 0;
    double e = double(hi[0]) - lo[0];
    for (int k = 1; k < kDims; ++k) {
      double ek = double(hi[k]) - lo[k];
      if (ek > e) axis = k, e = ek;
    }
    // Too small, NaN, or infinite: an infinite extent would put every point in the first slab
    // and recurse forever.
    if (!(e >= 1e-20) || !(e <= DBL_MAX)) return;
    double t = e * double(0.33333334f);
    float c1 = float(lo[axis] + t), c2 = float(hi[axis] - t);
    int bit = 1 << axis;
    int k1 = (flags & bit) ? Partition(pts, order, n, axis, c2, hi[axis])
                           : Partition(pts, order, n, axis, lo[axis], c1);
    Serpentine(pts, order, k1, flags);
    pts += k1, n -= k1;
    if (order) order += k1;
    int k2 = Partition(pts, order, n, axis, c1, c2);
    Serpentine(pts, order, k2, (kFull - flags) ^ bit);
    pts += k2, n -= k2;
    if (order) order += k2;
  }
}

template <class P>
void OrderOf(aryptr<P> points, TAry<int>& order) {
  int n = points.count;
  TAry<P> copy(points.data, n, true);
  order.SetSize(n);
  for (int i = 0; i < n; ++i) order.data[i] = i;
  Serpentine(copy.data, order.data, n, 0);
}

}  // namespace

void Interleave(int n, TAry<int>& out) {
  if (n < 1) {
    out.Flush();
    return;
  }
  out.SetSize(n);
  int64_t P = 2;
  while (P < n) P *= 2;
  int w = 0;
  out.data[w++] = 0;
  bool up = true;
  for (int64_t d = 2; d <= P; d *= 2, up = !up) {
    int64_t s = P / d;
    // The odd multiples of s below n: s, 3s, 5s, ...
    int64_t count = n > s ? (n - 1 - s) / (2 * s) + 1 : 0;
    for (int64_t m = 0; m < count; ++m) {
      int64_t k = up ? m : count - 1 - m;
      out.data[w++] = static_cast<int>(s + 2 * s * k);
    }
  }
  ORV_ASSERT(w == n);
}

void GetOrder(aryptr<FVector> points, TAry<int>& order) { OrderOf(points, order); }

void GetOrder(aryptr<FPoint> points, TAry<int>& order) { OrderOf(points, order); }

void Zmej(FVector* points, int* order, int n, int flags) {
  Serpentine(points, order, n, flags & 7);
}

void Zmej(FPoint* points, int* order, int n, int flags) { Serpentine(points, order, n, flags & 3); }

}  // namespace orv
