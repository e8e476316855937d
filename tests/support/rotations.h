// Helpers shared by the rotation tests: quaternions from components and random rotations.
#ifndef ORV_TESTS_SUPPORT_ROTATIONS_H
#define ORV_TESTS_SUPPORT_ROTATIONS_H

#include <orv/geometry/rotation.h>

#include <random>

namespace orv::test {

inline CRotation Quat(float x, float y, float z, float w) {
  CRotation q;
  q.SetQuaternion(x, y, z, w);
  return q;
}

// A rotation drawn uniformly: a normalised quaternion of four normal deviates.
inline CRotation RandomRotation(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  CRotation q = Quat(n(rng), n(rng), n(rng), n(rng));
  q.Normalize();
  return q;
}

// A similarity transform with scale in [0.25, 4], a random rotation and a translation in
// [-5, 5]^3. The draws are made one by one, so the sequence does not depend on the compiler.
inline CTransform RandomTransform(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-5.0f, 5.0f), s(0.25f, 4.0f);
  CRotation const q = RandomRotation(rng);
  float const scale = s(rng);
  float const x = u(rng), y = u(rng), z = u(rng);
  return CTransform(scale, q, FVector(x, y, z));
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_ROTATIONS_H
