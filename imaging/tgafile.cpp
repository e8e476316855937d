// The Targa reading and writing modules.
//
// Reading: colour-mapped (type 1), true colour (2) and grey (3) images, run-length coded when
// the type is above 8, rows bottom first unless descriptor bit 5 is set. Bottom-up files are
// read whole into a libjpeg virtual array on the first row request, so the rows can be handed
// out from the top. A run or a literal block may continue from one row into the next.
// Writing: uncompressed grey or 24-bit true colour, top row first.
#include <orv/imaging/imagemodules.h>

#include "module_support.h"

namespace orv {

namespace {

using detail::Common;

struct TgaReader : ImageInputModule {
  jvirt_sarray_ptr wholeImage;     // converted rows as stored (bottom-up files)
  JSAMPROW rawRow;                 // one stored row of an uncoded file
  unsigned char colormap[256][3];  // R, G, B; entries past the file's map stay black
  unsigned char pixel[4];          // the last pixel read
  unsigned width;
  unsigned height;
  unsigned rowsOut;
  int pixelSize;  // bytes per stored pixel, 1 to 4
  int comps;
  int blockCount;   // literal pixels left in the current block
  int repeatCount;  // repeats left of the last pixel
  bool mapped;
  bool runLength;
  bool topDown;
};

// The 5-bit channels of a 16-bit pixel, widened to 0..255.
constexpr unsigned char Widen5(unsigned v) {
  return static_cast<unsigned char>((v * 255 + 15) / 31);
}

// The next pixel of a run-length file into tga->pixel: a count byte c starts a run (bit 7 set:
// the next pixel is repeated c & 127 more times) or a literal block (c & 127 more pixels follow).
void ReadTgaPixel(j_common_ptr c, TgaReader* tga) {
  if (tga->repeatCount > 0) {
    --tga->repeatCount;
    return;
  }
  if (--tga->blockCount < 0) {
    int const count = detail::ReadByte(c, tga->input_file);
    if (count & 0x80) {
      tga->repeatCount = count & 0x7F;
      tga->blockCount = 0;
    } else {
      tga->blockCount = count & 0x7F;
    }
  }
  detail::ReadBytes(c, tga->input_file, tga->pixel, static_cast<size_t>(tga->pixelSize));
}

// Reads one stored row and converts it into out (width x comps samples). Uncoded rows are read
// in one piece.
void ReadTgaRow(j_common_ptr c, TgaReader* tga, JSAMPROW out) {
  int const step = tga->runLength ? 0 : tga->pixelSize;
  unsigned char const* p = tga->pixel;
  if (!tga->runLength) {
    detail::ReadBytes(c, tga->input_file, tga->rawRow,
                      static_cast<size_t>(tga->width) * static_cast<size_t>(tga->pixelSize));
    p = tga->rawRow;
  }
  for (unsigned x = 0; x < tga->width; ++x, p += step) {
    if (tga->runLength) ReadTgaPixel(c, tga);
    if (tga->comps == 1) {
      *out++ = p[0];
    } else if (tga->mapped) {
      unsigned char const* rgb = tga->colormap[p[0]];
      *out++ = rgb[0];
      *out++ = rgb[1];
      *out++ = rgb[2];
    } else if (tga->pixelSize == 2) {
      unsigned const v = p[0] | (unsigned{p[1]} << 8);
      *out++ = Widen5((v >> 10) & 31);
      *out++ = Widen5((v >> 5) & 31);
      *out++ = Widen5(v & 31);
    } else {
      *out++ = p[2];
      *out++ = p[1];
      *out++ = p[0];
    }
  }
}

void StartTga(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* tga = static_cast<TgaReader*>(module);
  j_common_ptr const c = Common(cinfo);
  std::FILE* const file = tga->input_file;

  unsigned char h[18];
  detail::ReadBytes(c, file, h, sizeof h);
  unsigned const idLength = h[0];
  unsigned const mapType = h[1];
  unsigned type = h[2];
  unsigned const mapFirst = detail::Le16(h + 3);
  unsigned const mapLength = detail::Le16(h + 5);
  unsigned const mapBits = h[7];
  unsigned const width = detail::Le16(h + 12);
  unsigned const height = detail::Le16(h + 14);
  unsigned bits = h[16];
  unsigned const descriptor = h[17];
  if (bits == 15) bits = 16;
  int const pixelSize = static_cast<int>(bits / 8);
  if (mapType > 1 || pixelSize < 1 || pixelSize > 4 || (bits & 7) != 0 ||
      (descriptor & 0xC0) != 0) {
    detail::RaiseJpegError(c, kTgaUnsupported);
  }
  tga->pixelSize = pixelSize;
  if (type > 8) {
    tga->runLength = true;
    type -= 8;
  }
  int trace = 0;
  switch (type) {
    case 1:
      if (pixelSize != 1 || mapType != 1) detail::RaiseJpegError(c, kTgaUnsupported);
      tga->comps = 3;
      tga->mapped = true;
      trace = kTgaTraceColormapped;
      break;
    case 2:
      if (pixelSize < 2) detail::RaiseJpegError(c, kTgaUnsupported);
      tga->comps = 3;
      trace = kTgaTraceTrueColor;
      break;
    case 3:
      if (pixelSize != 1) detail::RaiseJpegError(c, kTgaUnsupported);
      tga->comps = 1;
      trace = kTgaTraceGrey;
      break;
    default:
      detail::RaiseJpegError(c, kTgaUnsupported);
  }
  detail::JpegTrace(c, 1, trace, static_cast<int>(width), static_cast<int>(height));
  tga->topDown = (descriptor & 0x20) != 0;

  detail::SkipBytes(c, file, idLength);
  if (mapLength > 0) {
    if (mapLength > 256 || mapFirst != 0 || mapBits != 24) {
      detail::RaiseJpegError(c, kTgaBadColormap);
    }
    for (unsigned i = 0; i < mapLength; ++i) {
      unsigned char entry[3];
      detail::ReadBytes(c, file, entry, sizeof entry);
      tga->colormap[i][0] = entry[2];
      tga->colormap[i][1] = entry[1];
      tga->colormap[i][2] = entry[0];
    }
  } else if (tga->mapped) {
    detail::RaiseJpegError(c, kTgaUnsupported);  // a colour-mapped image without its map
  }

  detail::CheckImageSize(c, width, height);
  tga->width = width;
  tga->height = height;
  int64_t const pixels = int64_t{width} * height;
  // What the pixels need at the least: every pixel stored, or one count byte and one pixel for
  // every 128 pixels of a run-length file.
  detail::CheckDataFits(
      c, file, tga->runLength ? (pixels + 127) / 128 * (1 + pixelSize) : pixels * pixelSize);

  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = tga->comps;
  cinfo->in_color_space = tga->comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo->data_precision = 8;
  unsigned const samples = width * static_cast<unsigned>(tga->comps);
  tga->buffer = detail::NewRowBuffer(cinfo, samples);
  tga->buffer_height = 1;
  if (!tga->runLength) tga->rawRow = detail::NewRowBuffer(cinfo, width * pixelSize)[0];
  if (!tga->topDown) {
    tga->wholeImage = (*cinfo->mem->request_virt_sarray)(c, JPOOL_IMAGE, FALSE, samples, height, 1);
  }
}

unsigned GetTgaRow(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* tga = static_cast<TgaReader*>(module);
  j_common_ptr const c = Common(cinfo);
  if (tga->topDown) {
    ReadTgaRow(c, tga, tga->buffer[0]);
  } else {
    if (tga->rowsOut == 0) {
      // The file holds the bottom row first: read it all before the top row can be given.
      for (unsigned row = 0; row < tga->height; ++row) {
        JSAMPARRAY p = (*cinfo->mem->access_virt_sarray)(c, tga->wholeImage, row, 1, TRUE);
        ReadTgaRow(c, tga, p[0]);
      }
    }
    JSAMPARRAY p = (*cinfo->mem->access_virt_sarray)(c, tga->wholeImage,
                                                     tga->height - 1 - tga->rowsOut, 1, FALSE);
    tga->buffer = p;
  }
  ++tga->rowsOut;
  return 1;
}

struct TgaWriter : ImageOutputModule {
  JSAMPROW fileRow;  // one row as stored (blue, green, red for colour)
  unsigned rowBytes;
  bool grey;
};

void StartTgaOutput(jpeg_decompress_struct* cinfo, ImageOutputModule* module) {
  auto* tga = static_cast<TgaWriter*>(module);
  unsigned char h[18] = {};
  h[2] = tga->grey ? 3 : 2;
  detail::PutLe16(h + 12, cinfo->output_width);
  detail::PutLe16(h + 14, cinfo->output_height);
  h[16] = tga->grey ? 8 : 24;
  h[17] = 0x20;  // rows stored top first, not interlaced
  detail::WriteBytes(Common(cinfo), tga->output_file, h, sizeof h);
}

void PutTgaRows(jpeg_decompress_struct* cinfo, ImageOutputModule* module, unsigned rows) {
  auto* tga = static_cast<TgaWriter*>(module);
  for (unsigned r = 0; r < rows; ++r) {
    JSAMPROW src = tga->buffer[r];
    JSAMPROW out = src;
    if (!tga->grey) {
      out = tga->fileRow;
      detail::CopySwapped3(out, src, tga->rowBytes / 3);
    }
    detail::WriteBytes(Common(cinfo), tga->output_file, out, tga->rowBytes);
  }
}

}  // namespace

ImageInputModule* jinit_read_targa(jpeg_compress_struct* cinfo) {
  auto* tga = detail::NewModule<TgaReader>(cinfo);
  tga->start_input = &StartTga;
  tga->get_pixel_rows = &GetTgaRow;
  tga->finish_input = &detail::FinishInputNothing;
  return tga;
}

ImageOutputModule* jinit_write_targa(jpeg_decompress_struct* cinfo) {
  bool const grey = detail::GreyOutput(cinfo, kTgaWriteColorSpace);
  auto* tga = detail::NewModule<TgaWriter>(cinfo);
  tga->grey = grey;
  tga->start_output = &StartTgaOutput;
  tga->put_pixel_rows = &PutTgaRows;
  tga->finish_output = &detail::FinishOutputFile;
  tga->rowBytes = cinfo->output_width * static_cast<unsigned>(cinfo->output_components);
  tga->buffer = detail::NewRowBuffer(cinfo, tga->rowBytes);
  tga->buffer_height = 1;
  if (!tga->grey) tga->fileRow = detail::NewRowBuffer(cinfo, tga->rowBytes)[0];
  return tga;
}

}  // namespace orv
