// Meshes shared by the mesh benchmarks, each built once per size.
#ifndef ORV_BENCH_BENCH_MESHES_H
#define ORV_BENCH_BENCH_MESHES_H

#include "support/meshes.h"

#include <cmath>
#include <cstdint>
#include <map>

namespace orv::bench {

// The geodesic sphere with about n faces (20 f^2 for the frequency f).
inline test::TestMesh const& Sphere(int64_t n) {
  static std::map<int64_t, test::TestMesh> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    int const freq = static_cast<int>(std::lround(std::sqrt(static_cast<double>(n) / 20.0)));
    it = cache.emplace(n, test::Icosphere(freq)).first;
  }
  return it->second;
}

}  // namespace orv::bench

#endif  // ORV_BENCH_BENCH_MESHES_H
