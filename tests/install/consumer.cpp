// A client of the installed library: strings, errors and the version, through the public
// headers and the exported CMake package only.
#include <orv/orv.h>

#include <cstdio>

int main() {
  if (orv::actual_orv_core_version != 633) return 1;
  orv::cstring s("consumer");
  s << ' ' << 633;
  if (s != "consumer 633") return 2;
  try {
    throw orv::ErrorX(orv::cstring("expected"));
  } catch (orv::ErrorX const& e) {
    if (e.message != "expected") return 3;
  }
  std::puts("consumer ok");
  return 0;
}
