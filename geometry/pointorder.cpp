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

template <int kAxis>
inline float AxisCoord(FPoint const& p) {
  return kAxis == 0 ? p.x : p.y;
}
template <int kAxis>
inline float AxisCoord(FVector const& p) {
  return kAxis == 0 ? p.x : kAxis == 1 ? p.y : p.z;
}

// Moves the points whose coordinate lies in [lo, hi] to the front of the range and returns
// their number. The result is that of the classic two-cursor scan (i up over inside points, j
// down over outside ones, each pair where both stop swapped, with the order entries), which
// pairs the m-th outside point from the front with the m-th inside point from the back, for as
// long as the first lies before the second. Here blocks at either end are classified without
// branches and their misplaced points swapped in that same pairing; the middle left over is
// finished by counting its inside points and pairing its misplaced points the same way. This
// avoids a mispredicted branch per point. Not stable.
template <class P, int kAxis>
int PartitionOn(P* pts, int* order, int n, float lo, float hi) {
  auto inside = [&](int k) {
    float v = AxisCoord<kAxis>(pts[k]);
    return int(v >= lo) & int(v <= hi);
  };
  auto swapAt = [&](int a, int b) {
    std::swap(pts[a], pts[b]);
    if (order) std::swap(order[a], order[b]);
  };
  constexpr int kBlock = 64;
  uint8_t offL[2 * kBlock], offR[2 * kBlock];
  int i = 0, j = n - 1;
  int numL = 0, numR = 0, startL = 0, startR = 0;
  // The held blocks are [i, i + kBlock) and (j - kBlock, j]: they stay apart while the range
  // holds two blocks.
  while (j - i + 1 >= 2 * kBlock) {
    if (numL == 0) {
      startL = 0;
      for (int t = 0; t < kBlock; ++t) {
        offL[numL] = uint8_t(t);
        numL += 1 - inside(i + t);
      }
    }
    if (numR == 0) {
      startR = 0;
      for (int t = 0; t < kBlock; ++t) {
        offR[numR] = uint8_t(t);
        numR += inside(j - t);
      }
    }
    int const m = numL < numR ? numL : numR;
    for (int k = 0; k < m; ++k) swapAt(i + offL[startL + k], j - offR[startR + k]);
    numL -= m, numR -= m, startL += m, startR += m;
    if (numL == 0) i += kBlock;
    if (numR == 0) j -= kBlock;
  }
  // Everything before i is inside and everything after j outside; a held block's remaining
  // misplaced points are the next ones met from its end. The rest, [i, j], is shorter than two
  // blocks: with c inside points, its outside points before i + c pair with its inside points
  // from i + c on, taken from the back.
  int const len = j - i + 1;
  if (len <= 0) return i;
  int c = 0;
  for (int t = 0; t < len; ++t) c += inside(i + t);
  int nl = 0, nr = 0;
  for (int t = 0; t < c; ++t) {
    offL[nl] = uint8_t(t);
    nl += 1 - inside(i + t);
  }
  for (int t = len - 1; t >= c; --t) {
    offR[nr] = uint8_t(t);
    nr += inside(i + t);
  }
  for (int k = 0; k < nl; ++k) swapAt(i + offL[k], i + offR[k]);
  return i + c;
}

template <class P>
int Partition(P* pts, int* order, int n, int axis, float lo, float hi) {
  switch (axis) {
    case 0:
      return PartitionOn<P, 0>(pts, order, n, lo, hi);
    case 1:
      return PartitionOn<P, 1>(pts, order, n, lo, hi);
    default:
      return PartitionOn<P, Dims<P>::kCount - 1>(pts, order, n, lo, hi);
  }
}

// The bounding box of the points, NaN coordinates left out. Four independent running minima
// and maxima keep the loop from waiting on one chain of comparisons; the minimum of a set does
// not depend on the order it is taken in.
template <class P>
void Bounds(P const* pts, int n, float* lo, float* hi) {
  constexpr int kDims = Dims<P>::kCount;
  constexpr int kWays = 4;
  float l[kWays][kDims], h[kWays][kDims];
  for (int u = 0; u < kWays; ++u)
    for (int k = 0; k < kDims; ++k) l[u][k] = FLT_MAX, h[u][k] = -FLT_MAX;
  int i = 0;
  for (; i + kWays <= n; i += kWays) {
    for (int u = 0; u < kWays; ++u) {
      for (int k = 0; k < kDims; ++k) {
        float v = Coord(pts[i + u], k);
        l[u][k] = v < l[u][k] ? v : l[u][k];
        h[u][k] = v > h[u][k] ? v : h[u][k];
      }
    }
  }
  for (; i < n; ++i) {
    for (int k = 0; k < kDims; ++k) {
      float v = Coord(pts[i], k);
      l[0][k] = v < l[0][k] ? v : l[0][k];
      h[0][k] = v > h[0][k] ? v : h[0][k];
    }
  }
  for (int k = 0; k < kDims; ++k) {
    lo[k] = l[0][k], hi[k] = h[0][k];
    for (int u = 1; u < kWays; ++u) {
      lo[k] = l[u][k] < lo[k] ? l[u][k] : lo[k];
      hi[k] = h[u][k] > hi[k] ? h[u][k] : hi[k];
    }
  }
}

template <class P>
void Serpentine(P* pts, int* order, int n, int flags) {
  constexpr int kDims = Dims<P>::kCount;
  constexpr int kFull = (1 << kDims) - 1;
  while (n >= 2) {
    float lo[kDims], hi[kDims];
    Bounds(pts, n, lo, hi);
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
    if (k1 >= 2) Serpentine(pts, order, k1, flags);
    pts += k1, n -= k1;
    if (order) order += k1;
    int k2 = Partition(pts, order, n, axis, c1, c2);
    if (k2 >= 2) Serpentine(pts, order, k2, (kFull - flags) ^ bit);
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
