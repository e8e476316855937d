// Fuzz target "imagefile": the entry points that choose the format by the file name
// (ReadImage, ReadImageX) and ReadImageFromMemory.
//
// Input: one control byte choosing the extension (".jpg", ".JPG", ".bmp", ".ppm", ".tga",
// ".Tga", ".jpeg", ".xyz", by its value modulo 8), then the file's bytes, written to a file of
// that name in a temporary directory. JPEG inputs whose frame headers declare pictures above
// kMaxFuzzPixels are skipped.
//
// Properties: an extension no format claims reads as nothing; a picture ReadImageX returns,
// ReadImage returns too, the same; where ReadImageX throws, ReadImage returns nothing, except
// for a JPEG that decodes in part, which it returns with the rows it could not decode zero
// (then the picture has the size of the frame header); a JPEG reads the same from memory as
// from its file.
#include <orv/imaging/imagefile.h>

#include "image_fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

namespace {

// A directory for the input file, removed at exit.
struct TempFile {
  std::string dir;
  TempFile() {
    char const* env = std::getenv("TMPDIR");
    std::string tmpl = std::string(env && *env ? env : "/tmp") + "/orv_fuzz_XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~TempFile() {
    for (char const* ext : kExtensions) ::unlink((dir + "/in" + ext).c_str());
    ::rmdir(dir.c_str());
  }
  static constexpr char const* kExtensions[8] = {".jpg", ".JPG", ".bmp",  ".ppm",
                                                 ".tga", ".Tga", ".jpeg", ".xyz"};
};

TempFile& Temp() {
  static TempFile t;
  return t;
}

bool IsJpeg(std::string const& ext) { return ext == ".jpg" || ext == ".JPG"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ByteReader in(data, size);
  std::string const ext = TempFile::kExtensions[in.Byte() % 8];
  std::vector<uint8_t> bytes = in.Rest();
  if (IsJpeg(ext) &&
      orv::fuzz::LargestJpegFrame(bytes.data(), bytes.size()) > orv::fuzz::kMaxFuzzPixels)
    return 0;
  std::string const path = Temp().dir + "/in" + ext;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
      std::abort();
    std::fclose(f);
  }

  std::unique_ptr<orv::Snap> strict;
  bool threw = false;
  try {
    strict.reset(orv::ReadImageX(path.c_str()));
  } catch (orv::ErrorX const&) {
    threw = true;
  }
  std::unique_ptr<orv::Snap> lenient(orv::ReadImage(path.c_str()));
  if (ext == ".jpeg" || ext == ".xyz") {
    FUZZ_CHECK(!strict && !threw && !lenient);
    return 0;
  }
  if (strict) {
    FUZZ_CHECK(lenient && orv::fuzz::SamePixels(*strict, *lenient));
  } else if (!threw || !IsJpeg(ext)) {
    FUZZ_CHECK(!lenient);
  }
  if (IsJpeg(ext)) {
    if (lenient) FUZZ_CHECK(lenient->comps == 3);
    orv::fuzz::ExactBuffer copy(bytes);
    std::unique_ptr<orv::Snap> memory(orv::ReadImageFromMemory(copy.data(), int(copy.size())));
    FUZZ_CHECK(bool(memory) == bool(lenient));
    if (memory) FUZZ_CHECK(orv::fuzz::SamePixels(*memory, *lenient));
  }
  return 0;
}
