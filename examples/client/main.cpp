// The smallest client of an installed orv_coredll, built with its CMake package or with
// pkg-config (README, "Install").
#include <orv/orv.h>

#include <cstdio>

int main() {
  orv::FVector a(0, 0, 0), b(3, 0, 0), c(0, 4, 0);
  double area = (b - a).Cross(c - a).Length() / 2;
  orv::cstring line;
  line << "orv_coredll " << orv::actual_orv_core_version << ": triangle area " << area;
  std::puts(line);
  return area == 6 ? 0 : 1;
}
