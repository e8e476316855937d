// The drivers that run a BMP, PPM or Targa module over an open file, and the helpers the
// modules share.
//
// A reading module is made for a compression object, as libjpeg's own input modules are, so
// that it has libjpeg's error and memory managers (its whole-image buffers are libjpeg virtual
// arrays, subject to "JPEGMEM"). No JPEG is coded: the driver realizes the arrays itself and
// checks the image size as a compressor would, so the module's limits and messages stay those of
// libjpeg without the cost of an encoding.
//
// A writing module needs a decompression object configured with the image's size and colour
// layout. The driver gives it one from a JPEG that holds only headers (frame and scan headers
// written by libjpeg for the image's size, no coded pixels), so no pixel is encoded or decoded.
#include "module_support.h"

#include <orv/core/errorx.h>
#include <orv/imaging/jpegglue.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "jpeg_codec.h"

namespace orv {

namespace detail {

int64_t FileBytesLeft(std::FILE* file) {
  long pos = std::ftell(file);
  if (pos < 0) return -1;
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  if (std::fseek(file, pos, SEEK_SET) != 0 || end < 0) return -1;
  return end > pos ? int64_t{end} - pos : 0;
}

void CheckImageSize(j_common_ptr cinfo, int64_t width, int64_t height) {
  if (width < 1 || height < 1) RaiseJpegError(cinfo, JERR_EMPTY_IMAGE);
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    RaiseJpegError(cinfo, JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION);
  }
}

void CheckDataFits(j_common_ptr cinfo, std::FILE* file, int64_t bytes) {
  int64_t left = FileBytesLeft(file);
  if (left >= 0 ? bytes > left : bytes > INT_MAX) RaiseJpegError(cinfo, JERR_INPUT_EOF);
}

int ReadByte(j_common_ptr cinfo, std::FILE* file) {
  int c = std::getc(file);
  if (c == EOF) RaiseJpegError(cinfo, JERR_INPUT_EOF);
  return c;
}

void ReadBytes(j_common_ptr cinfo, std::FILE* file, void* buf, size_t n) {
  if (n > 0 && std::fread(buf, 1, n, file) != n) RaiseJpegError(cinfo, JERR_INPUT_EOF);
}

void SkipBytes(j_common_ptr cinfo, std::FILE* file, int64_t n) {
  unsigned char scratch[4096];
  while (n > 0) {
    size_t step = static_cast<size_t>(std::min<int64_t>(n, sizeof scratch));
    ReadBytes(cinfo, file, scratch, step);
    n -= static_cast<int64_t>(step);
  }
}

void WriteBytes(j_common_ptr cinfo, std::FILE* file, void const* buf, size_t n) {
  if (n > 0 && std::fwrite(buf, 1, n, file) != n) RaiseJpegError(cinfo, JERR_FILE_WRITE);
}

void FinishFile(j_common_ptr cinfo, std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file)) RaiseJpegError(cinfo, JERR_FILE_WRITE);
}

void FinishInputNothing(jpeg_compress_struct*, ImageInputModule*) {}

void FinishOutputFile(jpeg_decompress_struct* cinfo, ImageOutputModule* module) {
  FinishFile(Common(cinfo), module->output_file);
}

bool GreyOutput(jpeg_decompress_struct* cinfo, int code) {
  jpeg_calc_output_dimensions(cinfo);
  if (cinfo->out_color_space == JCS_GRAYSCALE) return true;
  if (cinfo->out_color_space != JCS_RGB) RaiseJpegError(Common(cinfo), code);
  return false;
}

namespace {

struct ReadJob {
  jpeg_compress_struct* cinfo;
  std::FILE* file;
  ImageInputModuleInit init;
  VirtPixelDest* dst;
};

void ReadRows(ReadJob& job) {
  jpeg_compress_struct* cinfo = job.cinfo;
  jpeg_create_compress(cinfo);
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  ImageInputModule* module = job.init(cinfo);
  module->input_file = job.file;
  (*module->start_input)(cinfo, module);
  CheckImageSize(Common(cinfo), cinfo->image_width, cinfo->image_height);
  int const comps = cinfo->input_components;
  if (comps < 1) RaiseJpegError(Common(cinfo), JERR_EMPTY_IMAGE);
  if (comps > 4) {
    cinfo->err->msg_parm.i[1] = 4;
    RaiseJpegError(Common(cinfo), JERR_COMPONENT_COUNT, comps);
  }
  (*cinfo->mem->realize_virt_arrays)(Common(cinfo));
  int const width = static_cast<int>(cinfo->image_width);
  int const height = static_cast<int>(cinfo->image_height);
  size_t const rowBytes = static_cast<size_t>(width) * static_cast<size_t>(comps);
  job.dst->SetInfo(width, height, comps);
  for (int k = 0; k < height;) {
    unsigned rows = (*module->get_pixel_rows)(cinfo, module);
    if (rows == 0) RaiseJpegError(Common(cinfo), JERR_INPUT_EOF);  // a module that stalls
    for (unsigned r = 0; r < rows && k < height; ++r, ++k) {
      std::memcpy(job.dst->GetScanline(height - 1 - k), module->buffer[r], rowBytes);
      job.dst->ScanlineDone();
    }
  }
  (*module->finish_input)(cinfo, module);
}

struct HeaderJob {
  jpeg_compress_struct* cinfo;
  VirtByteDest* dst;
  int width;
  int height;
  int comps;
};

// Frame and scan headers for the image's size and layout, without coded pixels: libjpeg writes
// them on the first jpeg_write_scanlines of a single-pass compression, here one with no rows.
void WriteHeaders(HeaderJob& job) {
  jpeg_compress_struct* cinfo = job.cinfo;
  SetUpCompress(cinfo, job.dst, job.width, job.height, job.comps);
  jpeg_set_quality(cinfo, 5, TRUE);
  cinfo->optimize_coding = FALSE;
  jpeg_start_compress(cinfo, TRUE);
  JSAMPROW none = nullptr;
  jpeg_write_scanlines(cinfo, &none, 0);
  FlushVirtDest(cinfo);
}

struct WriteJob {
  jpeg_decompress_struct* cinfo;
  VirtByteSource* headers;
  std::FILE* file;
  ImageOutputModuleInit init;
  VirtPixelSource* src;
  int width;
  int height;
  int comps;
};

void WriteRows(WriteJob& job) {
  jpeg_decompress_struct* cinfo = job.cinfo;
  jpeg_create_decompress(cinfo);
  InstallVirtSource(cinfo, job.headers);
  jpeg_read_header(cinfo, FALSE);
  ImageOutputModule* module = job.init(cinfo);
  module->output_file = job.file;
  jpeg_start_decompress(cinfo);  // realizes the module's arrays; reads no coded data
  (*module->start_output)(cinfo, module);
  size_t const rowBytes = static_cast<size_t>(job.width) * static_cast<size_t>(job.comps);
  for (int y = 0; y < job.height; ++y) {
    std::memcpy(module->buffer[0], job.src->GetScanline(job.height - 1 - y), rowBytes);
    (*module->put_pixel_rows)(cinfo, module, 1);
  }
  (*module->finish_output)(cinfo, module);
}

}  // namespace

void ReadViaInputModule(std::FILE* file, ImageInputModuleInit init, VirtPixelDest* dst) {
  ReadJob job{nullptr, file, init, dst};
  auto body = [&job](jpeg_compress_struct* cinfo) {
    job.cinfo = cinfo;
    ReadRows(job);
  };
  RunOnNewObject<jpeg_compress_struct>(body);
}

bool WriteViaOutputModule(std::FILE* file, VirtPixelSource* src, ImageOutputModuleInit init) {
  int width = 0;
  int height = 0;
  int comps = 0;
  src->GetInfo(width, height, comps);
  try {
    GrowingMemoryByteDest headers;
    HeaderJob header{nullptr, &headers, width, height, comps};
    auto writeHeaders = [&header](jpeg_compress_struct* cinfo) {
      header.cinfo = cinfo;
      WriteHeaders(header);
    };
    RunOnNewObject<jpeg_compress_struct>(writeHeaders);

    MemoryByteSource headerBytes(headers.data, headers.size);
    WriteJob job{nullptr, &headerBytes, file, init, src, width, height, comps};
    auto writeRows = [&job](jpeg_decompress_struct* cinfo) {
      job.cinfo = cinfo;
      WriteRows(job);
    };
    RunOnNewObject<jpeg_decompress_struct>(writeRows);
  } catch (ErrorX const&) {
    return false;
  }
  return true;
}

}  // namespace detail

Snap* ReadImageViaInputModule(std::FILE* file, ImageInputModuleInit init) {
  if (file == nullptr || init == nullptr) return nullptr;
  SnapPixelDest dst;
  detail::ReadViaInputModule(file, init, &dst);
  return dst.Detach();
}

bool WriteImageViaOutputModule(std::FILE* file, Snap const* snap, ImageOutputModuleInit init) {
  if (file == nullptr || snap == nullptr || init == nullptr) return false;
  SnapPixelSource src(snap);
  return detail::WriteViaOutputModule(file, &src, init);
}

}  // namespace orv
