// Fuzz target "tga": the Targa reading module (see image_module_fuzz.h for the input and the
// properties); a run-length packet of two bytes (count and grey pixel) stands for 128 pixels.
#include "image_module_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  return orv::fuzz::RunModuleFuzz(data, size, &orv::jinit_read_targa, &orv::jinit_write_targa, 64);
}
