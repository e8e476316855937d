// The body of the fuzz targets "bmp", "ppm" and "tga": one reading module over any bytes, and
// its format's writer on what it reads.
//
// Input: the file's bytes.
//
// Properties: a file the module refuses gives ErrorX "JPEG: ..." (or MemErrorX); a picture it
// reads holds no more pixels than the file can describe (sizes from headers are checked against
// the file before anything is allocated), and written by the format's writer and read back it is
// the same picture, byte for byte.
#ifndef ORV_FUZZ_IMAGE_MODULE_FUZZ_H
#define ORV_FUZZ_IMAGE_MODULE_FUZZ_H

#include "image_fuzz_support.h"

namespace orv {
namespace fuzz {

// maxPixelsPerByte: the most pixels one byte of the format can stand for (a run-length byte).
inline int RunModuleFuzz(uint8_t const* data, size_t size, ImageInputModuleInit read,
                         ImageOutputModuleInit write, int64_t maxPixelsPerByte) {
  std::vector<uint8_t> bytes(data, data + size);
  std::unique_ptr<Snap> picture;
  {
    InputFile file(bytes);
    try {
      picture.reset(ReadImageViaInputModule(file.get(), read));
    } catch (MemErrorX const&) {
      return 0;
    } catch (ErrorX const& e) {
      FUZZ_CHECK_MSG(Text(e).compare(0, 6, "JPEG: ") == 0, Text(e));
      return 0;
    }
  }
  FUZZ_CHECK(picture != nullptr);
  FUZZ_CHECK(picture->comps == 1 || picture->comps == 3);
  FUZZ_CHECK_MSG(int64_t{picture->width} * picture->height <= maxPixelsPerByte * int64_t(size),
                 std::to_string(picture->width) + "x" + std::to_string(picture->height) + " from " +
                     std::to_string(size) + " bytes");
  bool ok = false;
  std::string written = WriteWith(*picture, write, ok);
  FUZZ_CHECK(ok);
  InputFile again(std::vector<uint8_t>(written.begin(), written.end()));
  std::unique_ptr<Snap> back(ReadImageViaInputModule(again.get(), read));
  FUZZ_CHECK_MSG(back && SamePixels(*picture, *back), "the written picture reads back otherwise");
  return 0;
}

}  // namespace fuzz
}  // namespace orv

#endif  // ORV_FUZZ_IMAGE_MODULE_FUZZ_H
