// A client of the installed library: strings, errors thrown by the client and by the library,
// the version, through the public headers and the installed package files only.
#include <orv/orv.h>

#include <cstdio>

// The standard the client's build asked for; nothing the library adds may change it.
#ifdef ORV_CONSUMER_CPLUSPLUS
static_assert(__cplusplus == ORV_CONSUMER_CPLUSPLUS, "the client's C++ standard was overridden");
#endif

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
  // An error raised inside the library is caught here by its type.
  try {
    orv::ParserBase p;
    p.Set("width", 0);
    p.ErrorAt(0, "Number expected");
    return 4;
  } catch (orv::ErrorX const& e) {
    if (e.message == "") return 5;
  }
  std::puts("consumer ok");
  return 0;
}
