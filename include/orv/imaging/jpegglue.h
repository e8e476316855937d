// JPEG through libjpeg: one image decoded from a byte source into a pixel destination, one
// image encoded from a pixel source into a byte destination, and the encoder's own progressive
// scan scripts. The file and stream entry points a host usually calls are in
// <orv/imaging/imagefile.h>; the byte and pixel interfaces in <orv/imaging/imageio.h>.
//
//   orv::MemoryByteSource in(bytes, size);
//   orv::SnapPixelDest out;
//   orv::jpeg_custom::read_jpeg_snap(&in, &out);   // errors are logged, never thrown
//   std::unique_ptr<orv::Snap> image(out.Detach());
//
//   orv::GrowingMemoryByteDest jpeg;
//   orv::SnapPixelSource pixels(image.get());
//   bool ok = orv::jpeg_custom::write_jpeg_snap(&jpeg, &pixels, 90, true);   // progressive
//
// Images are stored bottom-up: the first row decoded (the top of the picture) goes to row
// height - 1, and the encoder takes its first row from row height - 1.
//
// libjpeg errors become ErrorX "JPEG: " followed by libjpeg's message. No C++ exception ever
// crosses a libjpeg frame: libjpeg's error exit returns to the glue, and the byte managers keep
// what a byte source or destination throws and hand it on once libjpeg has been left. libjpeg's
// warnings (corrupt data it decodes all the same) go to the log as "JPEG: " + message + "\r\n",
// never to the standard error stream. libjpeg reads the environment variable "JPEGMEM" (its
// memory limit) as it always does.
#ifndef ORV_IMAGING_JPEGGLUE_H
#define ORV_IMAGING_JPEGGLUE_H

#include <orv/config.h>
#include <orv/imaging/imageio.h>

// libjpeg's objects, for the few functions here that take one (include <jpeglib.h> to use them).
struct jpeg_common_struct;
struct jpeg_compress_struct;
struct jpeg_decompress_struct;

namespace orv {
namespace jpeg_custom {

// Decodes one JPEG image from src into dst: dst->SetInfo(width, height, 3), then every row, top
// of the picture first, into dst row height - 1 - k. Grey images come as three equal
// components; four-component (CMYK, YCCK) files end in libjpeg's unsupported-conversion error.
//
// Nothing is thrown for a bad image: an ErrorX from libjpeg, src or dst (MemErrorX included)
// ends the decoding (it was logged when it was made). The rows that were not decoded by then are
// delivered as zero bytes, so dst never holds undefined pixels once SetInfo has been called;
// when the error came before SetInfo, dst is not called at all. Other exceptions pass through.
//
// The byte source is asked for 8192 bytes at a time (again while it delivers them in full, up
// to 65536 bytes ahead of the decoder). Read returning 0 is a failed read, and so is -1 ("no
// data yet": this reader runs to the end at once and cannot come back later, so a source that
// waits for data must block in Read). A failed read is asked again at once; with the 100th
// failure in all the decoding ends with ErrorX "Tried to read from broken pipe ZILLION times".
// A truncated baseline file therefore gives the rows it holds and zero rows after them; a
// truncated progressive file gives nothing (libjpeg reads all its scans before the first row).
ORV_API void read_jpeg_snap(VirtByteSource* src, VirtPixelDest* dst);

// Encodes the rows of src as one JPEG image with optimized Huffman tables: baseline at the given
// quality (clamped to 1..100), or, with progressive, a progressive file whose scan script is
// chosen by the quality (see SetCustomProgression). The first row written is src row
// height - 1; dst gets the file in pieces of at most 8192 bytes. True when libjpeg finished and
// dst->Sync() succeeded. False on any ErrorX: a component count other than 1 or 3 ("write jpeg:
// snap must have 1 or 3 comps", and nothing is written), a refused write or sync ("Write to
// stream failed"), a libjpeg error ("JPEG: ...", for example an empty image or one beyond 65500
// pixels). Other exceptions pass through.
[[nodiscard]] ORV_API bool write_jpeg_snap(VirtByteDest* dst, VirtPixelSource* src, int quality,
                                           bool progressive);

}  // namespace jpeg_custom

// Installs a progressive scan script in a compression object after jpeg_set_defaults and
// returns the number of scans. Three components in YCbCr get the library's own script, chosen
// by selector (write_jpeg_snap passes its quality): below 41 nine scans, 41 to 70 eleven,
// 71 and above thirteen; anything else gets libjpeg's jpeg_simple_progression. A compression
// object that has already started raises libjpeg's bad-state error through its error manager.
ORV_API int SetCustomProgression(jpeg_compress_struct* cinfo, int selector);

// The error exit the library installs in every libjpeg object it makes: it formats libjpeg's
// message and returns control to the glue that is running the object, which destroys the object
// and throws ErrorX "JPEG: " + message from its own frame. Installed in an error manager that
// the library is not running (a host's own object), it destroys the object and throws that
// ErrorX from where it was called.
ORV_API void JpegErrorExit(jpeg_common_struct* cinfo);

}  // namespace orv

#endif  // ORV_IMAGING_JPEGGLUE_H
