// The PPM/PGM reading and writing modules.
//
// Reading: "P2" and "P3" hold decimal samples, "P5" and "P6" raw ones (1 byte each when the
// maximum value is below 256, else 2 bytes, the most significant first). Every sample is
// rescaled to 0..255 through a table; raw 1-byte files with a maximum value of 255 are handed
// out as read. Writing: "P5" or "P6" with a maximum value of 255.
#include <orv/imaging/imagemodules.h>

#include <climits>

#include "module_support.h"

namespace orv {

namespace {

using detail::Common;

constexpr unsigned kMaxSample = 65535;

struct PpmReader : ImageInputModule {
  JSAMPROW rawRow;  // one row of a raw file
  unsigned rawRowBytes;
  JSAMPLE* rescale;  // sample value to 0..255 (256 entries for 1-byte raw samples)
  unsigned maxval;
  unsigned width;
  int comps;
  int format;     // '2', '3', '5' or '6'
  bool twoBytes;  // raw samples of 2 bytes
};

// A byte of the header or of a text sample, with a "#" comment to the end of the line read as
// that line end (so a comment also ends a number).
int PpmChar(std::FILE* file) {
  int c = std::getc(file);
  if (c == '#') {
    do {
      c = std::getc(file);
    } while (c != '\n' && c != EOF);
  }
  return c;
}

// An unsigned decimal number after blanks, tabs, line ends and comments; the byte ending it is
// consumed. The value saturates at UINT_MAX.
unsigned ReadPpmNumber(j_common_ptr c, std::FILE* file) {
  int ch;
  do {
    ch = PpmChar(file);
    if (ch == EOF) detail::RaiseJpegError(c, JERR_INPUT_EOF);
  } while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r');
  if (ch < '0' || ch > '9') detail::RaiseJpegError(c, kPpmNotDigit);
  unsigned long long value = static_cast<unsigned>(ch - '0');
  while ((ch = PpmChar(file)) >= '0' && ch <= '9') {
    value = value * 10 + static_cast<unsigned>(ch - '0');
    if (value > UINT_MAX) value = UINT_MAX;
  }
  return static_cast<unsigned>(value);
}

void StartPpm(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* ppm = static_cast<PpmReader*>(module);
  j_common_ptr const c = Common(cinfo);
  std::FILE* const file = ppm->input_file;
  if (std::getc(file) != 'P') detail::RaiseJpegError(c, kPpmNotPpm);
  ppm->format = std::getc(file);
  if (ppm->format != '2' && ppm->format != '3' && ppm->format != '5' && ppm->format != '6') {
    detail::RaiseJpegError(c, kPpmNotPpm);
  }
  unsigned const width = ReadPpmNumber(c, file);
  unsigned const height = ReadPpmNumber(c, file);
  unsigned const maxval = ReadPpmNumber(c, file);
  // A maximum value above 65535 has no sample form; it would also size the rescale table.
  if (width == 0 || height == 0 || maxval == 0 || maxval > kMaxSample) {
    detail::RaiseJpegError(c, kPpmNotPpm);
  }
  detail::CheckImageSize(c, width, height);
  bool const grey = ppm->format == '2' || ppm->format == '5';
  bool const text = ppm->format == '2' || ppm->format == '3';
  int const trace = ppm->format == '5'   ? kPpmTraceRawGrey
                    : ppm->format == '2' ? kPpmTraceTextGrey
                    : ppm->format == '6' ? kPpmTraceRawColor
                                         : kPpmTraceTextColor;
  detail::JpegTrace(c, 1, trace, static_cast<int>(width), static_cast<int>(height));

  ppm->width = width;
  ppm->comps = grey ? 1 : 3;
  ppm->twoBytes = !text && maxval >= 256;
  int64_t const samples = int64_t{width} * ppm->comps;
  // What the pixels need at the least: raw rows, or a digit and a separator per sample.
  detail::CheckDataFits(
      c, file, text ? 2 * samples * height - 1 : samples * (ppm->twoBytes ? 2 : 1) * height);

  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = ppm->comps;
  cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  cinfo->data_precision = 8;

  // A sample above the maximum value is out of range: it reads as full intensity. A 1-byte
  // sample indexes a table of 256 entries; larger ones are compared with the maximum first.
  ppm->maxval = maxval;
  unsigned const entries = !text && !ppm->twoBytes ? 256 : maxval + 1;
  ppm->rescale = static_cast<JSAMPLE*>((*cinfo->mem->alloc_small)(c, JPOOL_IMAGE, entries));
  for (unsigned v = 0; v < entries; ++v) {
    ppm->rescale[v] = static_cast<JSAMPLE>(v > maxval ? 255 : (v * 255 + maxval / 2) / maxval);
  }
  bool const passThrough = !text && maxval == 255;
  if (!text) {
    ppm->rawRowBytes = static_cast<unsigned>(samples * (ppm->twoBytes ? 2 : 1));
    ppm->rawRow = detail::NewRowBuffer(cinfo, ppm->rawRowBytes)[0];
  }
  if (passThrough) {
    ppm->buffer =
        static_cast<JSAMPARRAY>((*cinfo->mem->alloc_small)(c, JPOOL_IMAGE, sizeof(JSAMPROW)));
    ppm->buffer[0] = ppm->rawRow;
  } else {
    ppm->buffer = detail::NewRowBuffer(cinfo, static_cast<unsigned>(samples));
  }
  ppm->buffer_height = 1;
}

unsigned GetPpmRow(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* ppm = static_cast<PpmReader*>(module);
  j_common_ptr const c = Common(cinfo);
  JSAMPROW out = ppm->buffer[0];
  unsigned const samples = ppm->width * static_cast<unsigned>(ppm->comps);
  if (ppm->format == '2' || ppm->format == '3') {
    for (unsigned i = 0; i < samples; ++i) {
      unsigned v = ReadPpmNumber(c, ppm->input_file);
      out[i] = v > ppm->maxval ? 255 : ppm->rescale[v];
    }
    return 1;
  }
  detail::ReadBytes(c, ppm->input_file, ppm->rawRow, ppm->rawRowBytes);
  if (out == ppm->rawRow) return 1;  // maximum value 255: the bytes as stored
  JSAMPROW in = ppm->rawRow;
  if (ppm->twoBytes) {
    for (unsigned i = 0; i < samples; ++i, in += 2) {
      unsigned const v = (unsigned{in[0]} << 8) | in[1];
      out[i] = v > ppm->maxval ? 255 : ppm->rescale[v];
    }
  } else {
    for (unsigned i = 0; i < samples; ++i) out[i] = ppm->rescale[in[i]];
  }
  return 1;
}

struct PpmWriter : ImageOutputModule {
  unsigned rowBytes;
};

void StartPpmOutput(jpeg_decompress_struct* cinfo, ImageOutputModule* module) {
  char const* const form =
      cinfo->out_color_space == JCS_GRAYSCALE ? "P5\n%ld %ld\n%d\n" : "P6\n%ld %ld\n%d\n";
  if (std::fprintf(module->output_file, form, static_cast<long>(cinfo->output_width),
                   static_cast<long>(cinfo->output_height), 255) < 0) {
    detail::RaiseJpegError(Common(cinfo), JERR_FILE_WRITE);
  }
}

void PutPpmRows(jpeg_decompress_struct* cinfo, ImageOutputModule* module, unsigned rows) {
  auto* ppm = static_cast<PpmWriter*>(module);
  for (unsigned r = 0; r < rows; ++r) {
    detail::WriteBytes(Common(cinfo), ppm->output_file, ppm->buffer[r], ppm->rowBytes);
  }
}

}  // namespace

ImageInputModule* jinit_read_ppm(jpeg_compress_struct* cinfo) {
  auto* ppm = detail::NewModule<PpmReader>(cinfo);
  ppm->start_input = &StartPpm;
  ppm->get_pixel_rows = &GetPpmRow;
  ppm->finish_input = &detail::FinishInputNothing;
  return ppm;
}

ImageOutputModule* jinit_write_ppm(jpeg_decompress_struct* cinfo) {
  detail::GreyOutput(cinfo, kPpmWriteColorSpace);
  auto* ppm = detail::NewModule<PpmWriter>(cinfo);
  ppm->start_output = &StartPpmOutput;
  ppm->put_pixel_rows = &PutPpmRows;
  ppm->finish_output = &detail::FinishOutputFile;
  ppm->rowBytes = cinfo->output_width * static_cast<unsigned>(cinfo->output_components);
  ppm->buffer = detail::NewRowBuffer(cinfo, ppm->rowBytes);
  ppm->buffer_height = 1;
  return ppm;
}

}  // namespace orv
