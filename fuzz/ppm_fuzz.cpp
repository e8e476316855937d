// Fuzz target "ppm": the PPM/PGM reading module (see image_module_fuzz.h for the input and the
// properties); a PPM byte holds at most one sample.
#include "image_module_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  return orv::fuzz::RunModuleFuzz(data, size, &orv::jinit_read_ppm, &orv::jinit_write_ppm, 1);
}
