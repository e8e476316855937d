// Fuzz target "hive": the registry hive file reader of <orv/platform/win32_registry.h>.
//
// Input: the whole text of a hive file.
//
// Properties: the reader accepts the text or gives a reason, never more; what it accepts, written
// as the hive writes it, reads back and writes the very same text again (keys, value names, types
// and bytes all survive).
#include <orv/platform/win32_registry.h>

#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Exactly sized, so that a read past the end is seen.
  orv::fuzz::ExactBuffer text(reinterpret_cast<char const*>(data), size);
  std::string canonical, error;
  if (!win32test::ParseHiveText(text.chars(), text.size(), &canonical, &error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  std::string again;
  FUZZ_CHECK_MSG(win32test::ParseHiveText(canonical.data(), canonical.size(), &again, &error),
                 error + "\n" + canonical);
  FUZZ_CHECK_MSG(again == canonical, canonical + "\n--\n" + again);
  return 0;
}
