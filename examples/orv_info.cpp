// Prints what this build of the library is. Run: orv_info
#include <orv/orv.h>

#include <cstdio>

int main() {
  std::printf("orv_coredll version %d\n", orv::actual_orv_core_version);
  return 0;
}
