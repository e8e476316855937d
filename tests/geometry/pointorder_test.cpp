/*
 * Checks two kinds of index order: Interleave, which lists 0 to n-1 from coarse to fine, and the
 * serpentine order of points in the plane or in space, which Zmej applies in place and GetOrder
 * returns without moving the points. Small grids pin down exact orders, larger ones check that the
 * curve moves from cell to cell, and degenerate input checks that the splitting ends. Finally, a
 * simple implementation in namespace reference defines the order, and Zmej must match it index for
 * index and bit for bit on generated point sets.
 */
#include <orv/geometry/pointorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using orv::FPoint;
using orv::FVector;
using orv::TAry;

std::vector<int> ToVector(TAry<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

// Strides halve from pass to pass, each pass adds the multiples not listed yet, and the direction
// alternates. For n = 10: 0, then 8, then 4, then 2 and 6 going up, then 9, 7, 5, 3, 1 going down.
TEST(Interleave, TableOfSizes) {
  struct Case {
    int n;
    std::vector<int> want;
  } cases[] = {
      {0, {}},
      {-3, {}},
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {5, {0, 4, 2, 1, 3}},
      {8, {0, 4, 6, 2, 1, 3, 5, 7}},
      {10, {0, 8, 4, 2, 6, 9, 7, 5, 3, 1}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.n);
    TAry<int> out;
    // Old content must be replaced, not appended to.
    out.Add(42);
    orv::Interleave(c.n, out);
    EXPECT_EQ(ToVector(out), c.want);
  }
}

TEST(Interleave, PermutationWithExactCapacity) {
  for (int n = 1; n <= 300; ++n) {
    TAry<int> out;
    orv::Interleave(n, out);
    ASSERT_EQ(out.count, n);
    EXPECT_EQ(out.capacity, n);
    std::vector<int> v = ToVector(out);
    std::sort(v.begin(), v.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(v[i], i);
  }
  // Emptying drops borrowed storage without freeing it.
  int raw[3] = {1, 2, 3};
  // The flag false marks the storage as borrowed. It is a local array here, so freeing it would be
  // an error.
  TAry<int> view(raw, 3, false);
  orv::Interleave(0, view);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(raw[0], 1);
}

// Points are laid out row by row, so the point with index i lies at (i % side, i / side). The
// expected orders below rely on this.
std::vector<FPoint> Grid(int side) {
  std::vector<FPoint> pts;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) pts.emplace_back(float(x), float(y));
  return pts;
}

TEST(GetOrder, GridAndLine) {
  std::vector<FPoint> grid = Grid(3);
  TAry<int> order;
  orv::GetOrder(orv::aryptr<FPoint>(grid.data(), 9), order);
  // Both extents are 2 and a tie goes to x, so the columns are taken in turn: x = 0 upwards (0, 3,
  // 6), x = 1 downwards (7, 4, 1), x = 2 upwards (2, 5, 8). Reversing the middle column is what
  // keeps consecutive points adjacent.
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 3, 6, 7, 4, 1, 2, 5, 8}));
  EXPECT_EQ(grid[1], FPoint(1, 0));  // the caller's points are not moved

  std::vector<FPoint> line = {FPoint(0, 0), FPoint(3, 0), FPoint(1, 0), FPoint(2, 0)};
  orv::GetOrder(orv::aryptr<FPoint>(line.data(), 4), order);
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 2, 3, 1}));

  // The 3-D form on the same grid in the plane z = 5.
  std::vector<FVector> grid3;
  for (FPoint p : grid) grid3.emplace_back(p.x, p.y, 5.0f);
  // The z extent is 0, so z is never chosen as the split axis and the 2-D order comes back.
  orv::GetOrder(orv::aryptr<FVector>(grid3.data(), 9), order);
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 3, 6, 7, 4, 1, 2, 5, 8}));
}

TEST(Zmej, FlagsStartAtTheHighEnd) {
  std::vector<FPoint> grid = Grid(3);
  std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Bit 0 of the flags stands for x, bit 1 for y. With only bit 0 set, the curve starts at x = 2
  // and still climbs in y.
  orv::Zmej(grid.data(), order.data(), 9, 1);
  EXPECT_EQ(order, (std::vector<int>{2, 5, 8, 7, 4, 1, 0, 3, 6}));
  // The indices must travel with their points: the point now at place k is the one that started at
  // order[k].
  for (int k = 0; k < 9; ++k) EXPECT_EQ(grid[k], FPoint(float(order[k] % 3), float(order[k] / 3)));

  // Null order: only the points move, the same way.
  std::vector<FPoint> again = Grid(3);
  orv::Zmej(again.data(), nullptr, 9, 1);
  EXPECT_EQ(again, grid);
}

// A serpentine curve over a 3^k grid steps from each cell to a neighbouring one.
TEST(Zmej, GridCurvesStepToNeighbours) {
  // A side of 27 = 3^3 lets each split into thirds fall between whole columns or rows, down to
  // single cells. The shuffle shows that the curve does not depend on the input order.
  std::vector<FPoint> grid = Grid(27);
  std::mt19937 rng(3);
  std::shuffle(grid.begin(), grid.end(), rng);
  orv::Zmej(grid.data(), nullptr, int(grid.size()), 0);
  EXPECT_EQ(grid.front(), FPoint(0, 0));
  for (size_t k = 1; k < grid.size(); ++k) {
    float d = std::fabs(grid[k].x - grid[k - 1].x) + std::fabs(grid[k].y - grid[k - 1].y);
    ASSERT_EQ(d, 1.0f) << k;
  }

  std::vector<FVector> cube;
  for (int z = 0; z < 9; ++z)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) cube.emplace_back(float(x), float(y), float(z));
  std::shuffle(cube.begin(), cube.end(), rng);
  orv::Zmej(cube.data(), nullptr, int(cube.size()), 0);
  EXPECT_EQ(cube.front(), FVector(0, 0, 0));
  for (size_t k = 1; k < cube.size(); ++k) {
    float d = std::fabs(cube[k].x - cube[k - 1].x) + std::fabs(cube[k].y - cube[k - 1].y) +
              std::fabs(cube[k].z - cube[k - 1].z);
    ASSERT_EQ(d, 1.0f) << k;
  }
}

TEST(Zmej, DegenerateInput) {
  // Coincident points keep their order.
  std::vector<FPoint> same(6, FPoint(2, 3));
  std::vector<int> order = {0, 1, 2, 3, 4, 5};
  orv::Zmej(same.data(), order.data(), 6, 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

  // Points closer than 1e-20 count as coincident.
  std::vector<FPoint> close = {FPoint(1e-21f, 0), FPoint(0, 0), FPoint(5e-21f, 0)};
  order = {0, 1, 2};
  orv::Zmej(close.data(), order.data(), 3, 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  // A NaN coordinate falls into no slab of its axis: the point stays in the last group.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<FPoint> withNaN = {FPoint(nan, 0), FPoint(0, 0), FPoint(3, 0), FPoint(1.5f, 0)};
  order = {0, 1, 2, 3};
  // Comparisons with NaN are false, so the extent comes from the other points: 0 to 3. The slab
  // from 0 to 1 takes point 1, the slab from 1 to 2 takes point 3, and points 0 and 2 remain, in
  // an order this test leaves open.
  orv::Zmej(withNaN.data(), order.data(), 4, 0);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 3);
  EXPECT_TRUE((order[2] == 0 && order[3] == 2) || (order[2] == 2 && order[3] == 0));

  // Infinite coordinates stop the splitting instead of recursing forever.
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<FVector> withInf = {FVector(inf, 0, 0), FVector(1, 0, 0), FVector(0, 0, 0)};
  order = {0, 1, 2};
  orv::Zmej(withInf.data(), order.data(), 3, 0);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  // One point or none: nothing changes.
  FPoint one(4, 4);
  int o = 9;
  orv::Zmej(&one, &o, 1, 0);
  orv::Zmej(&one, &o, 0, 0);
  EXPECT_EQ(one, FPoint(4, 4));
  EXPECT_EQ(o, 9);
  TAry<int> empty;
  orv::GetOrder(orv::aryptr<FVector>(), empty);
  EXPECT_EQ(empty.count, 0);
}

TEST(GetOrder, RandomInputGivesPermutations) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-100, 100);
  for (int n : {2, 3, 10, 100, 1000}) {
    std::vector<FVector> pts(n);
    // Flooring leaves z with only a few distinct levels, so many points tie on that axis.
    for (auto& p : pts) p = FVector(u(rng), u(rng), std::floor(u(rng) / 50));
    TAry<int> order;
    orv::GetOrder(orv::aryptr<FVector>(pts.data(), n), order);
    ASSERT_EQ(order.count, n);
    std::vector<int> v = ToVector(order);
    std::sort(v.begin(), v.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(v[i], i);
    // The same order as Zmej on a copy with the identity permutation.
    std::vector<FVector> copy = pts;
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i) ids[i] = i;
    // GetOrder must equal Zmej run on a copy with the identity as order; afterwards ids[i] names
    // the original point now at place i.
    orv::Zmej(copy.data(), ids.data(), n, 0);
    EXPECT_EQ(ids, ToVector(order));
    for (int i = 0; i < n; ++i) ASSERT_EQ(copy[i], pts[ids[i]]);
  }
}

// A plain transcription of the order's definition: each range split on the axis of largest
// extent into thirds, each third gathered by the two-cursor exchange scan. The library must
// give exactly this order, however it gets there.
namespace reference {

inline float Coord(FPoint const& p, int axis) { return axis == 0 ? p.x : p.y; }
inline float Coord(FVector const& p, int axis) { return p[axis]; }
// The pointer serves only to select the overload; it is never read.
inline int DimsOf(FPoint const*) { return 2; }
inline int DimsOf(FVector const*) { return 3; }

// Moves the points with lo <= v <= hi to the front and returns their count. The exchanges do not
// keep the order of the rest, and later splits start from that arrangement, so the scan itself is
// part of the definition. Values 0, 2, 1 with bounds 0 and 1: the cursors stop at 2 and 1, swap
// them, cross, and the count is 2.
template <class P>
int Gather(P* pts, int* order, int n, int axis, float lo, float hi) {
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
  // If the cursors meet, that element may not have been tested yet; if they crossed after an
  // exchange, i is already the count.
  return (i == j && inside(i)) ? i + 1 : i;
}

// Recurses into the first and middle thirds and loops on the remainder. The first third contains
// an extreme point of the split axis, so it is never empty and n shrinks on each pass.
template <class P>
void Sort(P* pts, int* order, int n, int flags) {
  int const dims = DimsOf(pts);
  int const full = (1 << dims) - 1;
  // Bits beyond the dimension are dropped: 12 becomes 0 in 2-D and 4 in 3-D.
  flags &= full;
  while (n >= 2) {
    float lo[3], hi[3];
    // NaN fails both comparisons below and leaves the box alone. If all values on an axis are NaN,
    // its extent stays negative and cannot pass the cutoff.
    for (int k = 0; k < dims; ++k) lo[k] = FLT_MAX, hi[k] = -FLT_MAX;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < dims; ++k) {
        float v = Coord(pts[i], k);
        if (v < lo[k]) lo[k] = v;
        if (v > hi[k]) hi[k] = v;
      }
    int axis = 0;
    // Taken in double, since the difference of two finite floats can overflow a float. The strict
    // comparison below gives ties to the lower axis.
    double e = double(hi[0]) - lo[0];
    for (int k = 1; k < dims; ++k)
      if (double(hi[k]) - lo[k] > e) axis = k, e = double(hi[k]) - lo[k];
    // Stops on coincident points and on an infinite extent, for which no slab bounds exist. The
    // negated form stops on a NaN extent too.
    if (!(e >= 1e-20) || !(e <= DBL_MAX)) return;
    // The factor is the float nearest to 1/3, slightly above it, widened to double. Slab bounds
    // decide where points on a boundary go, so a more exact third would define another order.
    double t = e * double(0.33333334f);
    float c1 = float(lo[axis] + t), c2 = float(hi[axis] - t);
    int bit = 1 << axis;
    int k1 = (flags & bit) ? Gather(pts, order, n, axis, c2, hi[axis])
                           : Gather(pts, order, n, axis, lo[axis], c1);
    Sort(pts, order, k1, flags);
    pts += k1, n -= k1;
    if (order) order += k1;
    int k2 = Gather(pts, order, n, axis, c1, c2);
    // full - flags flips all directions and the xor restores the split axis, so the middle third
    // runs backwards along the other axes. In 2-D with flags 0 and a split on x: (3 - 0) ^ 1 = 2,
    // so only y is reversed.
    Sort(pts, order, k2, (full - flags) ^ bit);
    // What remains is the last third plus points that fell into no slab, such as NaN; the loop
    // splits it with the original flags.
    pts += k2, n -= k2;
    if (order) order += k2;
  }
}

}  // namespace reference

// Point sets that stress the splitting: uniform, clustered, on a coarse lattice (many points on
// slab boundaries and many duplicates), all on one line, and with scattered NaN and infinite
// coordinates.
template <class P>
std::vector<P> StressSet(int kind, int n, std::mt19937& rng);

// One coordinate of a stress point; centre matters only for kind 1. In the last kind about one
// value in 50 is NaN and one in 50 is minus infinity, which gives its range an infinite extent on
// that axis.
float StressCoord(int kind, std::mt19937& rng, float centre) {
  std::uniform_real_distribution<float> u(-1000, 1000);
  std::normal_distribution<float> g(0, 0.5f);
  switch (kind) {
    case 0:
      return u(rng);
    case 1:
      return centre + g(rng);
    case 2:
      return float(int(rng() % 9));
    case 3:
      return 7.0f;
    default: {
      unsigned r = rng() % 50;
      if (r == 0) return std::numeric_limits<float>::quiet_NaN();
      if (r == 1) return -std::numeric_limits<float>::infinity();
      return u(rng);
    }
  }
}

template <>
std::vector<FPoint> StressSet<FPoint>(int kind, int n, std::mt19937& rng) {
  std::vector<FPoint> pts(n);
  float cx = 0, cy = 0;
  for (int i = 0; i < n; ++i) {
    // A new cluster centre for each run of 97 points.
    if (i % 97 == 0) cx = float(rng() % 100), cy = float(rng() % 100);
    pts[i] = FPoint(StressCoord(kind, rng, cx),
                    kind == 3 ? StressCoord(0, rng, 0) : StressCoord(kind, rng, cy));
  }
  return pts;
}

template <>
std::vector<FVector> StressSet<FVector>(int kind, int n, std::mt19937& rng) {
  std::vector<FVector> pts(n);
  float c = 0;
  for (int i = 0; i < n; ++i) {
    if (i % 97 == 0) c = float(rng() % 100);
    pts[i] = FVector(StressCoord(kind, rng, c), StressCoord(kind, rng, -c),
                     kind == 3 ? StressCoord(0, rng, 0) : StressCoord(kind, rng, c));
  }
  return pts;
}

template <class P>
void ExpectSameAsReference() {
  std::mt19937 rng(29);
  for (int kind = 0; kind < 5; ++kind) {
    for (int n : {0, 1, 2, 3, 5, 17, 127, 128, 129, 255, 256, 300, 1000, 4099, 60000}) {
      for (int flags : {0, 1, 2, 5, 7, 12}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n << " flags " << flags);
        std::vector<P> pts = StressSet<P>(kind, n, rng);
        // The same points go to the reference, to Zmej with indices and to Zmej with a null order,
        // since moving the points must not depend on having indices.
        std::vector<P> want = pts, got = pts, bare = pts;
        std::vector<int> wantIds(n), gotIds(n);
        for (int i = 0; i < n; ++i) wantIds[i] = gotIds[i] = i;
        reference::Sort(want.data(), wantIds.data(), n, flags);
        orv::Zmej(got.data(), gotIds.data(), n, flags);
        // Duplicate points differ only in their index, so this catches a swap of equal points that
        // the coordinates cannot show.
        ASSERT_EQ(gotIds, wantIds);
        orv::Zmej(bare.data(), nullptr, n, flags);
        for (int i = 0; i < n; ++i) {
          // Bitwise, so that NaN coordinates compare too.
          ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(P)), 0) << i;
          ASSERT_EQ(std::memcmp(&bare[i], &want[i], sizeof(P)), 0) << i;
        }
      }
    }
  }
}

TEST(Zmej, SameOrderAsPlainDefinition2D) { ExpectSameAsReference<FPoint>(); }

// Bit 2 is live here: flags 5 start high in x and z, while in 2-D they reduce to 1.
TEST(Zmej, SameOrderAsPlainDefinition3D) { ExpectSameAsReference<FVector>(); }

}  // namespace
