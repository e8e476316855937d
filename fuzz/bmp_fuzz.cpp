// Fuzz target "bmp": the BMP reading module (see image_module_fuzz.h for the input and the
// properties); a BMP byte holds at most one pixel.
#include "image_module_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  return orv::fuzz::RunModuleFuzz(data, size, &orv::jinit_read_bmp, &orv::jinit_write_bmp, 1);
}
