// The BMP reading and writing modules.
//
// Reading: the 14-byte file header, a 12-byte core or 40/64-byte Windows info header, an
// optional colour map, then the rows, bottom row first unless the Windows height is negative.
// Bottom-up files are read whole into a libjpeg virtual array on the first row request, so the
// rows can be handed out from the top. Writing: the rows are kept in a virtual array and written
// bottom first, after the headers, when the file is finished.
#include <orv/imaging/imagemodules.h>

#include <cstring>

#include "module_support.h"

namespace orv {

namespace {

using detail::Common;

// StartBmp fills this state and GetBmpRow consumes it. topDown decides which of wholeImage and
// fileRow is allocated; the other must not be used.
struct BmpReader : ImageInputModule {
  jvirt_sarray_ptr wholeImage;     // the file's rows as stored (bottom-up files)
  JSAMPROW fileRow;                // one file row (top-down files)
  unsigned char colormap[256][3];  // R, G, B; entries past the file's map stay black
  int bitsPerPixel;
  unsigned width;
  unsigned height;
  unsigned rowWidth;  // bytes per file row, padded to a multiple of 4
  unsigned rowsOut;   // rows handed out so far
  bool topDown;
};

// Parses and checks the headers, sets the image parameters that libjpeg compresses with, and
// leaves the file positioned at the first stored row. GetBmpRow reads on from there without
// seeking, so nothing else may move the file position in between.
void StartBmp(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* bmp = static_cast<BmpReader*>(module);
  j_common_ptr const c = Common(cinfo);
  std::FILE* const file = bmp->input_file;

  unsigned char fileHeader[14];
  detail::ReadBytes(c, file, fileHeader, sizeof fileHeader);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') detail::RaiseJpegError(c, kBmpNotBmp);
  int64_t const dataOffset = detail::Le32(fileHeader + 10);

  unsigned char info[64];
  detail::ReadBytes(c, file, info, 4);
  uint32_t const headerSize = detail::Le32(info);
  // This bound protects info, which has 64 bytes and receives headerSize in total. Sizes between
  // 12 and 64 other than 40 pass here and are refused by the last branch below.
  if (headerSize < 12 || headerSize > 64) detail::RaiseJpegError(c, kBmpBadHeader);
  detail::ReadBytes(c, file, info + 4, headerSize - 4);

  int64_t width = 0;
  int64_t height = 0;
  int entrySize = 0;
  int64_t colorsUsed = 0;
  if (headerSize == 12) {
    // Core headers have unsigned 16-bit dimensions, so such a file can't be top-down. Its colour
    // map entries are 3 bytes, against 4 in the Windows form.
    width = detail::Le16(info + 4);
    height = detail::Le16(info + 6);
    unsigned const planes = detail::Le16(info + 8);
    bmp->bitsPerPixel = static_cast<int>(detail::Le16(info + 10));
    if (bmp->bitsPerPixel == 8) {
      entrySize = 3;
      detail::JpegTrace(c, 1, kBmpTraceCore8, static_cast<int>(width), static_cast<int>(height));
    } else if (bmp->bitsPerPixel == 24) {
      detail::JpegTrace(c, 1, kBmpTraceCore24, static_cast<int>(width), static_cast<int>(height));
    } else {
      detail::RaiseJpegError(c, kBmpBadDepth);
    }
    if (planes != 1) detail::RaiseJpegError(c, kBmpBadPlanes);
  } else if (headerSize == 40 || headerSize == 64) {
    width = static_cast<int32_t>(detail::Le32(info + 4));
    // The sign carries the row order. Holding it in 64 bits lets the later negation work even for
    // -2^31.
    height = static_cast<int32_t>(detail::Le32(info + 8));
    unsigned const planes = detail::Le16(info + 12);
    bmp->bitsPerPixel = static_cast<int>(detail::Le16(info + 14));
    uint32_t const compression = detail::Le32(info + 16);
    colorsUsed = static_cast<int32_t>(detail::Le32(info + 32));
    if (bmp->bitsPerPixel == 8) {
      entrySize = 4;
      detail::JpegTrace(c, 1, kBmpTraceWindows8, static_cast<int>(width), static_cast<int>(height));
    } else if (bmp->bitsPerPixel == 24) {
      detail::JpegTrace(c, 1, kBmpTraceWindows24, static_cast<int>(width),
                        static_cast<int>(height));
    } else {
      detail::RaiseJpegError(c, kBmpBadDepth);
    }
    if (planes != 1) detail::RaiseJpegError(c, kBmpBadPlanes);
    if (compression != 0) detail::RaiseJpegError(c, kBmpCompressed);
  } else {
    detail::RaiseJpegError(c, kBmpBadHeader);
  }

  int64_t entries = 0;
  if (entrySize > 0) {
    // A count of zero or less stands for the full map of 256 entries.
    entries = colorsUsed <= 0 ? 256 : colorsUsed;
    if (entries > 256) detail::RaiseJpegError(c, kBmpColormapTooLong);
    for (int64_t i = 0; i < entries; ++i) {
      unsigned char entry[4];
      detail::ReadBytes(c, file, entry, static_cast<size_t>(entrySize));
      // The file stores blue, green, red; the map is kept as red, green, blue. The fourth byte of
      // a Windows entry is ignored.
      bmp->colormap[i][0] = entry[2];
      bmp->colormap[i][1] = entry[1];
      bmp->colormap[i][2] = entry[0];
    }
  }

  // Bytes between the end of the colour map and the pixels. With a 40-byte header and 256 entries
  // of 4 bytes, pixels at offset 1078 leave a gap of 1078 - 54 - 1024 = 0. A negative gap means
  // that the offset points back into the headers or the map.
  int64_t const gap = dataOffset - (14 + int64_t{headerSize}) - entries * entrySize;
  if (gap < 0) detail::RaiseJpegError(c, kBmpBadHeader);
  detail::CheckDataFits(c, file, gap);
  detail::SkipBytes(c, file, gap);

  bmp->topDown = height < 0;
  if (height < 0) height = -height;
  detail::CheckImageSize(c, width, height);
  bmp->width = static_cast<unsigned>(width);
  bmp->height = static_cast<unsigned>(height);
  // 8-bit rows hold one index per pixel, 24-bit rows three bytes. Rounding up to a multiple of 4
  // gives 16 bytes for a 24-bit row of 5 pixels (15 bytes of data) and 8 for an 8-bit one.
  int64_t const dataWidth = bmp->bitsPerPixel == 8 ? width : 3 * width;
  bmp->rowWidth = static_cast<unsigned>((dataWidth + 3) & ~int64_t{3});
  detail::CheckDataFits(c, file, int64_t{bmp->rowWidth} * height);

  cinfo->image_width = bmp->width;
  cinfo->image_height = bmp->height;
  // 8-bit files are also delivered as RGB, because GetBmpRow looks each index up in the colour
  // map.
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  cinfo->data_precision = 8;
  bmp->buffer = detail::NewRowBuffer(cinfo, bmp->width * 3);
  bmp->buffer_height = 1;
  if (bmp->topDown) {
    bmp->fileRow = detail::NewRowBuffer(cinfo, bmp->rowWidth)[0];
  } else {
    // The array is only requested here. libjpeg must realize its virtual arrays before they can be
    // accessed, which is why the rows are loaded on the first row request instead of at this
    // point.
    bmp->wholeImage =
        (*cinfo->mem->request_virt_sarray)(c, JPOOL_IMAGE, FALSE, bmp->rowWidth, bmp->height, 1);
  }
}

// Delivers one RGB row per call, from the top of the picture down. It must be called no more than
// height times: past that the array index below would wrap around.
unsigned GetBmpRow(jpeg_compress_struct* cinfo, ImageInputModule* module) {
  auto* bmp = static_cast<BmpReader*>(module);
  j_common_ptr const c = Common(cinfo);
  JSAMPROW source;
  if (bmp->topDown) {
    detail::ReadBytes(c, bmp->input_file, bmp->fileRow, bmp->rowWidth);
    source = bmp->fileRow;
  } else {
    if (bmp->rowsOut == 0) {
      // The file holds the bottom row first: read it all before the top row can be given.
      for (unsigned row = 0; row < bmp->height; ++row) {
        JSAMPARRAY p = (*cinfo->mem->access_virt_sarray)(c, bmp->wholeImage, row, 1, TRUE);
        detail::ReadBytes(c, bmp->input_file, p[0], bmp->rowWidth);
      }
    }
    // Array row 0 is the bottom of the picture, so a height of 4 is read as rows 3, 2, 1, 0.
    source = (*cinfo->mem->access_virt_sarray)(c, bmp->wholeImage, bmp->height - 1 - bmp->rowsOut,
                                               1, FALSE)[0];
  }
  JSAMPROW out = bmp->buffer[0];
  if (bmp->bitsPerPixel == 8) {
    for (unsigned x = 0; x < bmp->width; ++x, out += 3) {
      // The map has 256 entries, so a byte index can't run past it even when the file's own map is
      // shorter.
      unsigned char const* rgb = bmp->colormap[source[x]];
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    }
  } else {
    // Only width pixels are converted, so the padding at the end of the file row is never copied
    // out.
    detail::CopySwapped3(out, source, bmp->width);
  }
  ++bmp->rowsOut;
  return 1;
}

// Rows are collected from the top down at index rowsIn; the order is reversed only when
// FinishBmpOutput writes them.
struct BmpWriter : ImageOutputModule {
  jvirt_sarray_ptr wholeImage;  // the rows as they will be stored, padding included
  unsigned dataWidth;           // output_width x output_components
  unsigned rowWidth;            // padded to a multiple of 4
  unsigned rowsIn;
  bool grey;
};

// Nothing is written at the start, but the hook has to point to a function. The headers go out in
// FinishBmpOutput, just ahead of the rows.
void StartBmpOutput(jpeg_decompress_struct*, ImageOutputModule*) {}

// Moves the rows that the decompressor has put into buffer to the virtual array, already in file
// form: grey bytes as they are, colour with red and blue exchanged.
void PutBmpRows(jpeg_decompress_struct* cinfo, ImageOutputModule* module, unsigned rows) {
  auto* bmp = static_cast<BmpWriter*>(module);
  for (unsigned r = 0; r < rows; ++r) {
    JSAMPROW dst =
        (*cinfo->mem->access_virt_sarray)(Common(cinfo), bmp->wholeImage, bmp->rowsIn, 1, TRUE)[0];
    JSAMPROW src = bmp->buffer[r];
    if (bmp->grey) {
      std::memcpy(dst, src, bmp->dataWidth);
    } else {
      detail::CopySwapped3(dst, src, bmp->dataWidth / 3);
    }
    // The array was requested without pre-zeroing, so the padding must be cleared or stray memory
    // contents would reach the file.
    std::memset(dst + bmp->dataWidth, 0, bmp->rowWidth - bmp->dataWidth);
    ++bmp->rowsIn;
  }
}

void FinishBmpOutput(jpeg_decompress_struct* cinfo, ImageOutputModule* module) {
  auto* bmp = static_cast<BmpWriter*>(module);
  j_common_ptr const c = Common(cinfo);
  std::FILE* const file = bmp->output_file;
  uint32_t const mapEntries = bmp->grey ? 256 : 0;
  // Also the offset of the pixels: 54 for colour and 54 + 1024 = 1078 for grey.
  uint32_t const headerBytes = 14 + 40 + 4 * mapEntries;
  // The image is below 2^31 bytes (a Snap's limit), so the file size fits its 32 bits.
  uint32_t const fileSize = headerBytes + bmp->rowWidth * cinfo->output_height;
  uint32_t xDensity = 0;
  uint32_t yDensity = 0;
  if (cinfo->density_unit == 2) {  // dots per centimetre
    // The header wants dots per metre, so 118 per centimetre becomes 11800. With other density
    // units both fields stay zero, which means unspecified.
    xDensity = uint32_t{cinfo->X_density} * 100;
    yDensity = uint32_t{cinfo->Y_density} * 100;
  }
  unsigned char fileHeader[14] = {'B', 'M'};
  detail::PutLe32(fileHeader + 2, fileSize);
  detail::PutLe32(fileHeader + 10, headerBytes);
  // Fields not set below stay zero: no compression, and an image size that may be left at zero for
  // uncompressed data.
  unsigned char info[40] = {};
  detail::PutLe32(info, 40);
  detail::PutLe32(info + 4, cinfo->output_width);
  // The height is written as positive, which declares the rows bottom-up and must match the loop
  // that writes them.
  detail::PutLe32(info + 8, cinfo->output_height);
  detail::PutLe16(info + 12, 1);
  detail::PutLe16(info + 14, bmp->grey ? 8 : 24);
  detail::PutLe32(info + 24, xDensity);
  detail::PutLe32(info + 28, yDensity);
  detail::PutLe32(info + 32, mapEntries);
  detail::WriteBytes(c, file, fileHeader, sizeof fileHeader);
  detail::WriteBytes(c, file, info, sizeof info);
  if (bmp->grey) {
    unsigned char map[256 * 4];
    for (int i = 0; i < 256; ++i) {
      // An identity ramp, so that each grey sample serves as its own index.
      map[4 * i] = map[4 * i + 1] = map[4 * i + 2] = static_cast<unsigned char>(i);
      map[4 * i + 3] = 0;
    }
    detail::WriteBytes(c, file, map, sizeof map);
  }
  // Testing before decrementing lets the unsigned counter reach row 0 and stop; a height of 3
  // visits 2, 1, 0.
  for (unsigned row = cinfo->output_height; row-- > 0;) {
    JSAMPROW p = (*cinfo->mem->access_virt_sarray)(c, bmp->wholeImage, row, 1, FALSE)[0];
    detail::WriteBytes(c, file, p, bmp->rowWidth);
  }
  detail::FinishFile(c, file);
}

}  // namespace

// Only installs the hooks. input_file must be set before start_input is called, because StartBmp
// reads from it at once.
ImageInputModule* jinit_read_bmp(jpeg_compress_struct* cinfo) {
  auto* bmp = detail::NewModule<BmpReader>(cinfo);
  bmp->start_input = &StartBmp;
  bmp->get_pixel_rows = &GetBmpRow;
  bmp->finish_input = &detail::FinishInputNothing;
  return bmp;
}

ImageOutputModule* jinit_write_bmp(jpeg_decompress_struct* cinfo) {
  bool const grey = detail::GreyOutput(cinfo, kBmpWriteColorSpace);
  auto* bmp = detail::NewModule<BmpWriter>(cinfo);
  bmp->grey = grey;
  bmp->start_output = &StartBmpOutput;
  bmp->put_pixel_rows = &PutBmpRows;
  bmp->finish_output = &FinishBmpOutput;
  // The output size and component count must be final by now, since the array and the row buffer
  // are sized from them.
  bmp->dataWidth = cinfo->output_width * static_cast<unsigned>(cinfo->output_components);
  bmp->rowWidth = (bmp->dataWidth + 3) & ~3u;
  // Requested at creation, so that libjpeg can realize the array before PutBmpRows first accesses
  // it.
  bmp->wholeImage = (*cinfo->mem->request_virt_sarray)(Common(cinfo), JPOOL_IMAGE, FALSE,
                                                       bmp->rowWidth, cinfo->output_height, 1);
  bmp->buffer = detail::NewRowBuffer(cinfo, bmp->dataWidth);
  bmp->buffer_height = 1;
  return bmp;
}

}  // namespace orv
