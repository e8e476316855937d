// What the reading and writing modules share: the checked reads of a stdio file, the checks of
// sizes read from headers, the allocation of a module record, and the drivers over the pixel
// interfaces.
//
// The module functions run inside RunJpeg (jpeg_bridge.h) and raise errors through libjpeg's
// error exit, which long-jumps out of them: they keep no object with a destructor alive.
#ifndef ORV_IMAGING_MODULE_SUPPORT_H
#define ORV_IMAGING_MODULE_SUPPORT_H

#include <orv/imaging/imageio.h>
#include <orv/imaging/imagemodules.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>

#include "jpeg_bridge.h"

namespace orv::detail {

// Bytes from the file position to the end of the file, or -1 when the stream cannot tell
// (a pipe). The position is kept.
int64_t FileBytesLeft(std::FILE* file);

// Raises libjpeg's empty-image error for a width or height below 1 and its image-too-big error
// (65500 pixels) above that limit, as a libjpeg compressor would.
void CheckImageSize(j_common_ptr cinfo, int64_t width, int64_t height);
// Raises libjpeg's premature-end error when the file cannot hold `bytes` more bytes; when its
// length is unknown, when `bytes` exceeds 2^31 - 1 (no image of the library is larger).
void CheckDataFits(j_common_ptr cinfo, std::FILE* file, int64_t bytes);

// One byte, or libjpeg's premature-end error at the end of the file.
int ReadByte(j_common_ptr cinfo, std::FILE* file);
// n bytes, or the premature-end error.
void ReadBytes(j_common_ptr cinfo, std::FILE* file, void* buf, size_t n);
// Reads and drops n bytes, or the premature-end error.
void SkipBytes(j_common_ptr cinfo, std::FILE* file, int64_t n);
// Writes n bytes, or libjpeg's file-write error.
void WriteBytes(j_common_ptr cinfo, std::FILE* file, void const* buf, size_t n);
// Flushes the file; libjpeg's file-write error when that fails or the file has an error.
void FinishFile(j_common_ptr cinfo, std::FILE* file);

inline unsigned Le16(unsigned char const* p) { return p[0] | (unsigned{p[1]} << 8); }
inline uint32_t Le32(unsigned char const* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline void PutLe16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void PutLe32(unsigned char* p, uint32_t v) {
  PutLe16(p, v & 0xFFFF);
  PutLe16(p + 2, v >> 16);
}

// A module record of type T (derived from the common part), zeroed, from the object's image
// pool; libjpeg frees the pool without running destructors.
template <class T, class Object>
T* NewModule(Object* cinfo) {
  static_assert(std::is_trivially_destructible_v<T>, "pool records are never destroyed");
  void* p = (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_IMAGE, sizeof(T));
  return ::new (p) T();
}

// One-row sample buffer of `samples` samples from the image pool.
template <class Object>
JSAMPARRAY NewRowBuffer(Object* cinfo, unsigned samples) {
  return (*cinfo->mem->alloc_sarray)(Common(cinfo), JPOOL_IMAGE, samples, 1);
}

// Copies n 3-byte pixels exchanging the first and third bytes (BGR to RGB and back).
inline void CopySwapped3(unsigned char* out, unsigned char const* in, unsigned n) {
  for (unsigned i = 0; i < n; ++i, out += 3, in += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

// finish_input of modules with nothing to finish.
void FinishInputNothing(jpeg_compress_struct* cinfo, ImageInputModule* module);
// finish_output of modules that only flush: FinishFile on the output file.
void FinishOutputFile(jpeg_decompress_struct* cinfo, ImageOutputModule* module);
// What every writing module does first: jpeg_calc_output_dimensions, then the colour space,
// which must be grey (true is returned) or RGB; anything else raises the module's code.
bool GreyOutput(jpeg_decompress_struct* cinfo, int code);

// The drivers of ReadImageViaInputModule and WriteImageViaOutputModule over the pixel
// interfaces: rows go to dst->GetScanline(height - 1 - k) for the k-th file row from the top,
// and come from src->GetScanline(height - 1 - k).
void ReadViaInputModule(std::FILE* file, ImageInputModuleInit init, VirtPixelDest* dst);
[[nodiscard]] bool WriteViaOutputModule(std::FILE* file, VirtPixelSource* src,
                                        ImageOutputModuleInit init);

}  // namespace orv::detail

#endif  // ORV_IMAGING_MODULE_SUPPORT_H
