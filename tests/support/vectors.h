// Helpers shared by the geometry tests: vector comparison with a tolerance and random points.
#ifndef ORV_TESTS_SUPPORT_VECTORS_H
#define ORV_TESTS_SUPPORT_VECTORS_H

#include <orv/geometry/vector.h>

#include <gtest/gtest.h>

#include <random>

namespace orv::test {

inline void ExpectNear(FVector const& a, FVector const& b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// A point drawn uniformly from [-3, 3]^3.
inline FVector RandomPoint(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  return FVector(u(rng), u(rng), u(rng));
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_VECTORS_H
