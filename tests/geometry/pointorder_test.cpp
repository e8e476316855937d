#include <orv/geometry/pointorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using orv::FPoint;
using orv::FVector;
using orv::TAry;

std::vector<int> ToVector(TAry<int> const& a) { return std::vector<int>(a.begin(), a.end()); }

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
  TAry<int> view(raw, 3, false);
  orv::Interleave(0, view);
  EXPECT_EQ(view.count, 0);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(raw[0], 1);
}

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
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 3, 6, 7, 4, 1, 2, 5, 8}));
  EXPECT_EQ(grid[1], FPoint(1, 0));  // the caller's points are not moved

  std::vector<FPoint> line = {FPoint(0, 0), FPoint(3, 0), FPoint(1, 0), FPoint(2, 0)};
  orv::GetOrder(orv::aryptr<FPoint>(line.data(), 4), order);
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 2, 3, 1}));

  // The 3-D form on the same grid in the plane z = 5.
  std::vector<FVector> grid3;
  for (FPoint p : grid) grid3.emplace_back(p.x, p.y, 5.0f);
  orv::GetOrder(orv::aryptr<FVector>(grid3.data(), 9), order);
  EXPECT_EQ(ToVector(order), (std::vector<int>{0, 3, 6, 7, 4, 1, 2, 5, 8}));
}

TEST(Zmej, FlagsStartAtTheHighEnd) {
  std::vector<FPoint> grid = Grid(3);
  std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  orv::Zmej(grid.data(), order.data(), 9, 1);
  EXPECT_EQ(order, (std::vector<int>{2, 5, 8, 7, 4, 1, 0, 3, 6}));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(grid[k], FPoint(float(order[k] % 3), float(order[k] / 3)));

  // Null order: only the points move, the same way.
  std::vector<FPoint> again = Grid(3);
  orv::Zmej(again.data(), nullptr, 9, 1);
  EXPECT_EQ(again, grid);
}

// A serpentine curve over a 3^k grid steps from each cell to a neighbouring one.
TEST(Zmej, GridCurvesStepToNeighbours) {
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
    orv::Zmej(copy.data(), ids.data(), n, 0);
    EXPECT_EQ(ids, ToVector(order));
    for (int i = 0; i < n; ++i) ASSERT_EQ(copy[i], pts[ids[i]]);
  }
}

}  // namespace
