// The BMP, PPM/PGM and Targa files: reading and writing modules in the form of libjpeg's
// input and output modules, and the two drivers that run a module over an open stdio file and a
// Snap. The entry points by file name (<orv/imaging/imagefile.h>) pick the module by extension.
//
//   std::FILE* f = win32::fopen("photo.bmp", "rb");
//   orv::Snap* image = orv::ReadImageViaInputModule(f, &orv::jinit_read_bmp);  // throws ErrorX
//   std::fclose(f);
//
//   std::FILE* out = win32::fopen("photo.tga", "wb");
//   bool ok = orv::WriteImageViaOutputModule(out, image, &orv::jinit_write_targa);
//   std::fclose(out);
//
// A reading module is made for a libjpeg compression object, reads its file's header in
// start_input (setting image_width, image_height, input_components, in_color_space and data
// precision 8) and then hands out one row per get_pixel_rows call, the top row of the picture
// first: RGB as R, G, B, grey as one sample. A writing module is made for a libjpeg
// decompression object whose header has been read (it takes output_width, output_height,
// output_components and out_color_space from it), writes its header, receives the rows top
// first through put_pixel_rows and completes the file in finish_output.
//
// Modules report errors through the object's error manager: the library's turns them into
// ErrorX "JPEG: " + libjpeg's text of the code. The module codes below have no text of their
// own, so they read "JPEG: Bogus message code 1007" and the like; a file that ends early reads
// "JPEG: Premature end of input file", a failed write "JPEG: Output file write error --- out of
// disk space?". Images are limited to 65500 pixels a side ("JPEG: Maximum supported image
// dimension is 65500 pixels") and must not be empty ("JPEG: Empty JPEG image (DNL not
// supported)").
//
// Untrusted files: every size read from a header is checked against what the file still holds
// (when the stream can tell its length) before anything is allocated, colour-map indices beyond
// the map give black, samples above a PPM maximum value give 255, and a file that ends inside
// its pixels is an error, never an image with undefined pixels.
#ifndef ORV_IMAGING_IMAGEMODULES_H
#define ORV_IMAGING_IMAGEMODULES_H

#include <orv/config.h>
#include <orv/imaging/snap.h>

#include <cstdio>

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

namespace orv {

// The module codes, raised through the error manager of the object a module was made for.
// The trace codes are notices of level 1, which the library's error manager does not show.
enum ImageModuleCode {
  kBmpColormapTooLong = 1001,   // the colour map declares more than 256 entries
  kBmpBadDepth = 1002,          // bits per pixel neither 8 nor 24
  kBmpBadHeader = 1003,         // info-header size not 12, 40 or 64, or data before the map ends
  kBmpBadPlanes = 1004,         // plane count not 1
  kBmpWriteColorSpace = 1005,   // writer: output neither grey nor RGB
  kBmpCompressed = 1006,        // compression not 0
  kBmpNotBmp = 1007,            // the file does not begin with "BM"
  kBmpTraceWindows24 = 1008,    // trace: Windows header, 24 bits; width, height
  kBmpTraceWindows8 = 1009,     // trace: Windows header, 8 bits with map; width, height
  kBmpTraceCore24 = 1010,       // trace: 12-byte core header, 24 bits; width, height
  kBmpTraceCore8 = 1011,        // trace: 12-byte core header, 8 bits with map; width, height
  kPpmWriteColorSpace = 1025,   // writer: output neither grey nor RGB
  kPpmNotDigit = 1026,          // a header number does not start with a digit
  kPpmNotPpm = 1027,            // not "P2", "P3", "P5" or "P6", or a zero size or maximum value
  kPpmTraceRawGrey = 1028,      // trace: "P5"; width, height
  kPpmTraceTextGrey = 1029,     // trace: "P2"; width, height
  kPpmTraceRawColor = 1030,     // trace: "P6"; width, height
  kPpmTraceTextColor = 1031,    // trace: "P3"; width, height
  kTgaBadColormap = 1032,       // map above 256 entries, first index not 0, entries not 24 bits
  kTgaUnsupported = 1033,       // any other unsupported header combination
  kTgaWriteColorSpace = 1034,   // writer: output neither grey nor RGB
  kTgaTraceTrueColor = 1035,    // trace: true colour; width, height
  kTgaTraceGrey = 1036,         // trace: grey; width, height
  kTgaTraceColormapped = 1037,  // trace: colour-mapped; width, height
};

// A reading module. Its record comes from the compression object's image pool; a module's own
// fields follow this common part.
struct ImageInputModule {
  // Reads the header and sets the object's image fields (see above).
  void (*start_input)(jpeg_compress_struct* cinfo, ImageInputModule* module);
  // Places the next row in buffer[0] and returns the number of rows placed (1 here).
  unsigned (*get_pixel_rows)(jpeg_compress_struct* cinfo, ImageInputModule* module);
  // Ends the reading (nothing to do for the modules here).
  void (*finish_input)(jpeg_compress_struct* cinfo, ImageInputModule* module);
  std::FILE* input_file;   // set by the driver before start_input
  unsigned char** buffer;  // row pointers; row 0 takes image_width x input_components samples
  unsigned buffer_height;  // 1
};

// A writing module; its record comes from the decompression object's image pool.
struct ImageOutputModule {
  // Writes or prepares the header.
  void (*start_output)(jpeg_decompress_struct* cinfo, ImageOutputModule* module);
  // Takes the rows in buffer[0] onwards (always 1 row here).
  void (*put_pixel_rows)(jpeg_decompress_struct* cinfo, ImageOutputModule* module, unsigned rows);
  // Completes and flushes the file.
  void (*finish_output)(jpeg_decompress_struct* cinfo, ImageOutputModule* module);
  std::FILE* output_file;  // set by the driver
  unsigned char** buffer;  // row 0 holds output_width x output_components samples
  unsigned buffer_height;  // 1
};

using ImageInputModuleInit = ImageInputModule* (*)(jpeg_compress_struct* cinfo);
using ImageOutputModuleInit = ImageOutputModule* (*)(jpeg_decompress_struct* cinfo);

// The reading modules. BMP: Windows (40- and 64-byte) and core (12-byte) headers, 8 bits with a
// colour map or 24 bits, uncompressed, rows bottom first (a negative height: top first); always
// 3 components. PPM/PGM: "P2", "P3" (text) and "P5", "P6" (raw, 1- or 2-byte samples, the most
// significant first), maximum value 1 to 65535, samples rescaled to 0..255; 1 component for
// grey, 3 for colour. Targa: colour-mapped (24-bit map), true colour (15/16, 24, 32 bits; the
// fourth byte is ignored) and grey, each uncompressed or run-length coded, rows bottom or top
// first; 1 component for grey, 3 otherwise.
ORV_API ImageInputModule* jinit_read_bmp(jpeg_compress_struct* cinfo);
ORV_API ImageInputModule* jinit_read_ppm(jpeg_compress_struct* cinfo);
ORV_API ImageInputModule* jinit_read_targa(jpeg_compress_struct* cinfo);

// The writing modules, for grey or RGB output. BMP: the Windows form, 8 bits with a grey map or
// 24 bits, bottom row first. PPM: "P5" or "P6" with maximum value 255. Targa: uncompressed grey
// (type 3) or true colour (type 2, 24 bits), top row first (descriptor 0x20).
ORV_API ImageOutputModule* jinit_write_bmp(jpeg_decompress_struct* cinfo);
ORV_API ImageOutputModule* jinit_write_ppm(jpeg_decompress_struct* cinfo);
ORV_API ImageOutputModule* jinit_write_targa(jpeg_decompress_struct* cinfo);

// Runs a reading module over an open file and returns a new owned Snap (default row bytes,
// input_components components) with the file's k-th row from the top in row height - 1 - k
// (bottom-up). Throws ErrorX for what the module or libjpeg reports (the file position is then
// undefined) and MemErrorX when the image cannot be had; nothing is kept on failure. Null for
// a null file or initializer.
ORV_API Snap* ReadImageViaInputModule(std::FILE* file, ImageInputModuleInit init);

// Runs a writing module over an open file with the rows of snap (1 or 3 components), top of the
// picture (row height - 1) first. True on success; false on any ErrorX (a snap without 1 or 3
// components, a write error, a module error), after which the file holds whatever the module had
// written. The file is not closed.
[[nodiscard]] ORV_API bool WriteImageViaOutputModule(std::FILE* file, Snap const* snap,
                                                     ImageOutputModuleInit init);

}  // namespace orv

#endif  // ORV_IMAGING_IMAGEMODULES_H
