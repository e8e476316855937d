// Image files by name, stream and memory block, and the registry of the host's own formats.
//
// A file's format is chosen by its extension (as GetFileExt gives it, with the dot, compared
// without regard to ASCII case): first a format the host registered for it, then the built-in
// ".jpg" (JPEG), ".tga" (Targa), ".ppm" (PPM/PGM) and ".bmp" (BMP). JPEG data in a stdio file,
// a BitStream, an iostream or a memory block is read and written directly.
//
//   orv::Snap* img = orv::ReadImage("scans/photo.JPG");     // null on failure, errors logged
//   if (img && orv::write_jpeg_snap("out/photo.tga", img, 0, false)) ...  // any format
//   delete img;
//
//   orv::AddImageFormat(".png", new MyPngFormat);   // the registry holds one reference
//   orv::Snap* png = orv::ReadImageX("icon.png");  // MyPngFormat::Read; errors are thrown
//
// Every reader returns a new owned Snap that the caller deletes, stored bottom-up (row 0 is the
// bottom row of the picture); every writer takes a Snap stored that way and leaves it as it is.
// Writers by file name write a temporary file beside the target and put it in the target's
// place only when it is complete: an existing file is never emptied or left half-written, and a
// name whose extension no format claims is not touched at all.
//
// The registry takes no lock: the host registers its formats before image files are read on
// other threads and does not change it while they are. The core cleanup chain destroys it
// (releasing every format) and empties IMG_FORMAT_JPEG and IMG_FORMAT_WAVELETS.
#ifndef ORV_IMAGING_IMAGEFILE_H
#define ORV_IMAGING_IMAGEFILE_H

#include <orv/config.h>
#include <orv/core/bitstream.h>
#include <orv/core/cstring.h>
#include <orv/core/refptr.h>
#include <orv/core/strmap.h>
#include <orv/core/strptr.h>
#include <orv/imaging/imageio.h>
#include <orv/imaging/snap.h>

#include <climits>
#include <cstdio>
#include <iosfwd>

namespace orv {

// The names of the two texture storage formats: "jpeg" and "wavelets" (set when the library is
// loaded, emptied by the core cleanup chain).
extern ORV_API cstring IMG_FORMAT_JPEG;
extern ORV_API cstring IMG_FORMAT_WAVELETS;

// An image format of the host's, registered for a file extension. Reference counted: the
// registry holds one reference while the format is registered.
class ORV_API ImageFormat {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  // Decodes one image; the caller owns the result. Null when nothing could be read; an ErrorX
  // is logged by ReadImage and passed on by ReadImageX.
  virtual Snap* Read(VirtByteSource* src) = 0;
  // Encodes the image; true on success. What quality and progressive mean is the format's.
  virtual bool Write(VirtByteDest* dst, Snap const* snap, int quality, bool progressive) = 0;

 protected:
  virtual ~ImageFormat();
};

// The registry: formats by extension, keys compared without regard to ASCII case. Made on first
// use; the core cleanup chain deletes it, and a later use makes a new, empty one.
ORV_API StrMap<refptr<ImageFormat>>& GetImageFormatRegistry();

// Registers format for ext (with its dot: ".png"), releasing a format registered for it before.
// A null format is ignored.
ORV_API void AddImageFormat(strptr ext, ImageFormat* format);
// Removes the format registered for ext and releases it; an extension without one is ignored.
ORV_API void RemoveImageFormat(strptr ext);

// A stdio file as a byte source: at most `budget` bytes (2147483647 by default) are read.
class ORV_API FileByteSource : public VirtByteSource {
 public:
  explicit FileByteSource(std::FILE* f) : file(f), budget(INT_MAX) {}
  // fread of min(n, budget) bytes; the count read (0 at the end, on an error or once the
  // budget is used up).
  [[nodiscard]] int Read(void* buf, int n) override;

  std::FILE* file;
  int budget;
};

// A stdio file as a byte sink.
class ORV_API FileByteDest : public VirtByteDest {
 public:
  explicit FileByteDest(std::FILE* f) : file(f) {}
  // True when fwrite took all n bytes.
  [[nodiscard]] bool Write(void const* buf, int n) override;
  // True when fflush succeeds.
  [[nodiscard]] bool Sync() override;

  std::FILE* file;
};

// An input stream as a byte source: at most `left` bytes are read.
class ORV_API IStreamByteSource : public VirtByteSource {
 public:
  IStreamByteSource(std::istream* s, int bytes) : is(s), left(bytes > 0 ? bytes : 0) {}
  // The stream's read of min(n, left) bytes; the count read (gcount; 0 at the end).
  [[nodiscard]] int Read(void* buf, int n) override;

  std::istream* is;
  int left;
};

// An output stream as a byte sink.
class ORV_API OStreamByteDest : public VirtByteDest {
 public:
  explicit OStreamByteDest(std::ostream* s) : os(s) {}
  // The stream's write; true when the stream is still good.
  [[nodiscard]] bool Write(void const* buf, int n) override;
  // The stream's flush; true when the stream is still good.
  [[nodiscard]] bool Sync() override;

  std::ostream* os;
};

// Reads an image file chosen by extension (see the top of this header). Null when the file
// cannot be opened (nothing is logged), when no format claims its extension, or on an error
// while decoding, which is logged ("\r\n" after the message). A baseline JPEG that decodes
// only in part (a truncated file) gives the image with its missing rows zero.
ORV_API Snap* ReadImage(strptr path);
// As ReadImage, but an ErrorX raised while decoding, a JPEG's included, is passed on (the file
// is closed and nothing is kept).
ORV_API Snap* ReadImageX(strptr path);

// Writes an image file chosen by extension: a registered format's Write, JPEG for ".jpg"
// (quality and progressive as jpeg_custom::write_jpeg_snap takes them), Targa, PPM or BMP for
// ".tga", ".ppm", ".bmp" (quality and progressive do not apply). The file is written beside the
// target under a temporary name and then put in its place; false (and the target as it was) when
// no format claims the extension, when snap is null, when writing fails or the file cannot be
// put in place (see TempSaveFile; a directory or a read-only target cannot be written).
[[nodiscard]] ORV_API bool write_jpeg_snap(strptr path, Snap const* snap, int quality,
                                           bool progressive);

// JPEG from an open stdio file (null for a null file), as jpeg_custom::read_jpeg_snap decodes it.
ORV_API Snap* read_jpeg_snap(std::FILE* file);
// JPEG into an open stdio file. A null file gives false and, when logging is enabled, the log
// entry "write jpeg: file was not opened\r\n".
[[nodiscard]] ORV_API bool write_jpeg_snap(std::FILE* file, Snap const* snap, int quality,
                                           bool progressive);

// JPEG from at most nbytes bytes of a bit stream (BitStreamByteSource). The stream's cursor is
// left where the decoder's reads (of up to 65536 bytes ahead) left it, not at the end of the
// image.
ORV_API Snap* read_jpeg_snap(BitStream& stream, int nbytes);
// JPEG appended to a bit stream (BitStreamByteDest).
[[nodiscard]] ORV_API bool write_jpeg_snap(BitStream& stream, Snap const* snap, int quality,
                                           bool progressive);

// JPEG from at most nbytes bytes of an input stream.
ORV_API Snap* read_jpeg_snap(std::istream& is, int nbytes);
// JPEG into an output stream.
[[nodiscard]] ORV_API bool write_jpeg_snap(std::ostream& os, Snap const* snap, int quality,
                                           bool progressive);

// JPEG held in memory; null for a null pointer or a size of 0 or less.
ORV_API Snap* ReadImageFromMemory(unsigned char const* data, int size);

// A two-dimensional array: width x height values, pitch bytes from one row to the next.
template <class T>
struct TBucket {
  T* data;
  int width;
  int height;
  int pitch;
};

// Writes a packed-colour array as an image file chosen by extension (write_jpeg_snap by name,
// quality 100, progressive): each int gives red (bits 0-7), green (8-15), blue (16-23); row y of
// the array is row y of the image, which the writers treat as the bottom row of the picture.
// True on success.
ORV_API bool Save(TBucket<int>& image, char const* path);

}  // namespace orv

#endif  // ORV_IMAGING_IMAGEFILE_H
