// Image files by name, stream and memory, the stdio and iostream byte adaptors, and the
// registry of host formats.
#include <orv/imaging/imagefile.h>

#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/pathutil.h>
#include <orv/core/safesave.h>
#include <orv/imaging/imagemodules.h>
#include <orv/imaging/jpegglue.h>
#include <orv/platform/win32_stdio.h>

#include <istream>
#include <memory>
#include <ostream>

#include "imagefile_load.h"
#include "jpeg_codec.h"

namespace orv {

// A cstring has no constant initialization, so each name is set by its own initializer: the
// value is there before any code of the library or of a client can read it, whatever the order
// of the initializers of other files.
cstring IMG_FORMAT_JPEG("jpeg");
cstring IMG_FORMAT_WAVELETS("wavelets");

ImageFormat::~ImageFormat() = default;

namespace {

using Registry = StrMap<refptr<ImageFormat>>;

// Null until GetImageFormatRegistry first needs the map, and null again once DestroyRegistry has
// run, so FindFormat and RemoveImageFormat test it before use.
Registry* g_registry = nullptr;

void DestroyRegistry() {
  // Detached first: a format released here may look at the registry again.
  Registry* r = g_registry;
  g_registry = nullptr;
  delete r;
}

void EmptyFormatNames() {
  IMG_FORMAT_JPEG = cstring();
  IMG_FORMAT_WAVELETS = cstring();
}

FuncChainLink g_registryLink{&DestroyRegistry, nullptr};
FuncChainLink g_namesLink{&EmptyFormatNames, nullptr};

// The registered format of an extension, held for the call (null when there is none).
refptr<ImageFormat> FindFormat(strptr ext) {
  if (g_registry == nullptr || ext.length == 0) return nullptr;
  refptr<ImageFormat>* f = g_registry->Find(ext);
  return f ? *f : nullptr;
}

enum class BuiltIn { None, Jpeg, Targa, Ppm, Bmp };

// The comparison ignores case and takes the dot with the extension: ".JPG" gives Jpeg, while
// ".jpeg" matches nothing here and gives None unless a host format is registered for it.
BuiltIn BuiltInFormat(strptr ext) {
  if (ext.CompareNoCase(".jpg") == 0) return BuiltIn::Jpeg;
  if (ext.CompareNoCase(".tga") == 0) return BuiltIn::Targa;
  if (ext.CompareNoCase(".ppm") == 0) return BuiltIn::Ppm;
  if (ext.CompareNoCase(".bmp") == 0) return BuiltIn::Bmp;
  return BuiltIn::None;
}

// The result of fclose is dropped here, which suits files that were read; write_jpeg_snap closes
// its file by hand because there the result matters.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// On return the caller owns the detached Snap. With passErrors an ErrorX leaves before Detach, so
// no partly decoded image is handed out.
Snap* ReadJpegFrom(VirtByteSource* src, bool passErrors) {
  SnapPixelDest dst;
  detail::ReadJpeg(src, &dst, passErrors);
  return dst.Detach();
}

// A registered format is tried before the built-in ones, so a host can replace the reader for
// ".jpg". Null means the file did not open, the extension is unknown, or, without passErrors, an
// ErrorX was logged. A file that does not open gives null even with passErrors.
Snap* ReadImageImpl(strptr path, bool passErrors) {
  cstring const name(path);
  FilePtr file(win32::fopen(name, "rb"));
  if (!file) return nullptr;
  try {
    strptr const ext = GetFileExt(name);
    if (refptr<ImageFormat> format = FindFormat(ext)) {
      FileByteSource src(file.get());
      return format->Read(&src);
    }
    switch (BuiltInFormat(ext)) {
      case BuiltIn::Jpeg: {
        FileByteSource src(file.get());
        return ReadJpegFrom(&src, passErrors);
      }
      case BuiltIn::Targa:
        // The Targa, PPM and BMP modules read the stdio file directly, without a byte source in
        // between; passErrors has its effect on them only in the catch block below.
        return ReadImageViaInputModule(file.get(), &jinit_read_targa);
      case BuiltIn::Ppm:
        return ReadImageViaInputModule(file.get(), &jinit_read_ppm);
      case BuiltIn::Bmp:
        return ReadImageViaInputModule(file.get(), &jinit_read_bmp);
      case BuiltIn::None:
        break;
    }
    return nullptr;
  } catch (ErrorX const& e) {
    if (passErrors) throw;
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << e << "\r\n";
      unlock_log(entry);
    }
    return nullptr;
  }
}

// The null test sits here so that the file, bit stream and ostream overloads can pass their snap
// on unchecked.
bool WriteJpegTo(VirtByteDest* dst, Snap const* snap, int quality, bool progressive) {
  if (snap == nullptr) return false;
  SnapPixelSource src(snap);
  return jpeg_custom::write_jpeg_snap(dst, &src, quality, progressive);
}

}  // namespace

// The map is made on first use, so registering a format does not depend on the load order. The
// reference is good until DestroyRegistry deletes the map.
StrMap<refptr<ImageFormat>>& GetImageFormatRegistry() {
  if (g_registry == nullptr) g_registry = new Registry(false);
  return *g_registry;
}

// The extension must be spelled as GetFileExt returns it, since FindFormat looks it up with that.
// The map's reference keeps the format alive until it is removed or the registry is destroyed. A
// null format changes nothing.
void AddImageFormat(strptr ext, ImageFormat* format) {
  if (format == nullptr) return;
  refptr<ImageFormat> held(format);
  GetImageFormatRegistry().Add(ext, held);
}

// Tests the pointer instead of calling GetImageFormatRegistry, so a removal never creates the map.
// A read or write already under way holds its own reference from FindFormat and can finish.
void RemoveImageFormat(strptr ext) {
  if (g_registry != nullptr) g_registry->Remove(ext);
}

// The budget caps the total over all calls: with 100 left, a request for 8192 reads at most 100
// bytes, and once it is used up each call returns 0. VirtSourceFill counts a 0 with nothing
// buffered as a failed read.
int FileByteSource::Read(void* buf, int n) {
  int const k = n < budget ? n : budget;
  if (k <= 0) return 0;
  int const got = static_cast<int>(std::fread(buf, 1, static_cast<size_t>(k), file));
  budget -= got;
  return got;
}

// Zero bytes succeed without touching the file, a negative count fails, and a short write counts
// as failure.
bool FileByteDest::Write(void const* buf, int n) {
  if (n <= 0) return n == 0;
  return std::fwrite(buf, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n);
}

bool FileByteDest::Sync() { return std::fflush(file) == 0; }

int IStreamByteSource::Read(void* buf, int n) {
  int const k = n < left ? n : left;
  if (k <= 0) return 0;
  is->read(static_cast<char*>(buf), k);
  // A short read sets the stream's fail bit, yet the bytes before the end were delivered; gcount
  // tells how many, so the tail of the data is not lost.
  int const got = static_cast<int>(is->gcount());
  left -= got;
  return got;
}

bool OStreamByteDest::Write(void const* buf, int n) {
  if (n > 0) os->write(static_cast<char const*>(buf), n);
  return os->good();
}

bool OStreamByteDest::Sync() {
  os->flush();
  return os->good();
}

Snap* ReadImage(strptr path) { return ReadImageImpl(path, false); }

Snap* ReadImageX(strptr path) { return ReadImageImpl(path, true); }

bool write_jpeg_snap(strptr path, Snap const* snap, int quality, bool progressive) {
  if (snap == nullptr) return false;
  cstring const name(path);
  strptr const ext = GetFileExt(name);
  refptr<ImageFormat> format = FindFormat(ext);
  // A registered format wins, and builtIn then stays None, so the branches below test format
  // first.
  BuiltIn const builtIn = format ? BuiltIn::None : BuiltInFormat(ext);
  if (!format && builtIn == BuiltIn::None) return false;  // nothing is created or emptied
  try {
    // The image goes to a temporary name and takes the real one only in Finish, so a failed
    // encoding leaves an existing file as it was.
    TempSaveFile save(name);
    cstring const temp = save.SaveToName();
    FilePtr file(win32::fopen(temp, "wb"));
    if (!file) return false;
    bool ok = false;
    if (format) {
      FileByteDest dst(file.get());
      ok = format->Write(&dst, snap, quality, progressive);
    } else if (builtIn == BuiltIn::Jpeg) {
      FileByteDest dst(file.get());
      ok = WriteJpegTo(&dst, snap, quality, progressive);
    } else {
      // None has already returned and Jpeg has its own branch, so the last arm can only be Bmp.
      // These modules get neither quality nor progressive.
      ImageOutputModuleInit const init = builtIn == BuiltIn::Targa ? &jinit_write_targa
                                         : builtIn == BuiltIn::Ppm ? &jinit_write_ppm
                                                                   : &jinit_write_bmp;
      ok = WriteImageViaOutputModule(file.get(), snap, init);
    }
    // Closing flushes the last buffered bytes, so a full disk may show up only here. It must come
    // before Finish, as Windows does not normally rename an open file; release keeps FilePtr from
    // closing it twice.
    if (std::fclose(file.release()) != 0) ok = false;
    // A failed write leaves the temporary file to the destructor, which deletes it.
    return ok && save.Finish();
  } catch (ErrorX const&) {
    return false;
  }
}

// Reads from the file's current position and leaves the file open for the caller.
Snap* read_jpeg_snap(std::FILE* file) {
  if (file == nullptr) return nullptr;
  FileByteSource src(file);
  return ReadJpegFrom(&src, false);
}

bool write_jpeg_snap(std::FILE* file, Snap const* snap, int quality, bool progressive) {
  if (file == nullptr) {
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "write jpeg: file was not opened\r\n";
      unlock_log(entry);
    }
    return false;
  }
  FileByteDest dst(file);
  return WriteJpegTo(&dst, snap, quality, progressive);
}

Snap* read_jpeg_snap(BitStream& stream, int nbytes) {
  BitStreamByteSource src(&stream, nbytes);
  return ReadJpegFrom(&src, false);
}

bool write_jpeg_snap(BitStream& stream, Snap const* snap, int quality, bool progressive) {
  BitStreamByteDest dst(&stream);
  return WriteJpegTo(&dst, snap, quality, progressive);
}

Snap* read_jpeg_snap(std::istream& is, int nbytes) {
  IStreamByteSource src(&is, nbytes);
  return ReadJpegFrom(&src, false);
}

bool write_jpeg_snap(std::ostream& os, Snap const* snap, int quality, bool progressive) {
  OStreamByteDest dst(&os);
  return WriteJpegTo(&dst, snap, quality, progressive);
}

// Decodes JPEG data only: with no name there is no extension to choose by, and registered formats
// are not asked.
Snap* ReadImageFromMemory(unsigned char const* data, int size) {
  if (data == nullptr || size <= 0) return nullptr;
  MemoryByteSource src(data, size);
  return ReadJpegFrom(&src, false);
}

bool Save(TBucket<int>& image, char const* path) {
  if (image.data == nullptr || image.width <= 0 || image.height <= 0 || path == nullptr) {
    return false;
  }
  Snap snap;
  try {
    snap.Init(image.width, image.height, 0, 3);
  } catch (ErrorX const&) {
    return false;
  }
  for (int y = 0; y < image.height; ++y) {
    // The pitch counts bytes, not ints, hence the step through a char pointer: with a pitch of 16
    // and a width of 3, row 2 starts at byte 32.
    auto const* row = reinterpret_cast<int const*>(reinterpret_cast<char const*>(image.data) +
                                                   static_cast<ptrdiff_t>(y) * image.pitch);
    unsigned char* out = snap.data + static_cast<ptrdiff_t>(y) * snap.rowbytes;
    for (int x = 0; x < image.width; ++x, out += 3) {
      int const v = row[x];
      // The low byte becomes the first component and the top byte is dropped: 0x00112233 is stored
      // as 0x33, 0x22, 0x11.
      out[0] = static_cast<unsigned char>(v & 255);
      out[1] = static_cast<unsigned char>((v >> 8) & 255);
      out[2] = static_cast<unsigned char>((v >> 16) & 255);
    }
  }
  // The path's extension still picks the format, so quality 100 and progressive count only where
  // the chosen writer uses them.
  return write_jpeg_snap(strptr(path), &snap, 100, true);
}

namespace detail {

void LoadImageFiles() {
  PushCoreCleanupLink(g_registryLink, CoreCleanupLink::ImageFormatRegistry);
  PushCoreCleanupLink(g_namesLink, CoreCleanupLink::ImageFormatNames);
}

}  // namespace detail

}  // namespace orv
