#include <orv/orv.h>

#include <cstdio>

int main() {
  if (orv::actual_orv_core_version != 633) return 1;
  std::puts("consumer ok");
  return 0;
}
