// The interfaces through which every image file travels: bytes in (VirtByteSource), bytes out
// (VirtByteDest), pixels in (VirtPixelSource) and pixels out (VirtPixelDest), with the small
// implementations the library uses itself: a memory block as a byte source, a byte sink that
// discards, one that grows a memory block, and a Snap as a pixel source or destination.
//
// The byte interfaces are the core's (<orv/core/bytestream.h>), re-exported here.
//
//   orv::MemoryByteSource in(bytes, size);
//   orv::SnapPixelDest out;
//   orv::jpeg_custom::read_jpeg_snap(&in, &out);     // <orv/imaging/jpegglue.h>
//   orv::Snap* image = out.Detach();                 // null when nothing was decoded
//
//   orv::GrowingMemoryByteDest file;
//   orv::SnapPixelSource pixels(image);
//   if (orv::jpeg_custom::write_jpeg_snap(&file, &pixels, 85, false)) Use(file.data, file.size);
//
// Rows are numbered as the Snap stores them: row 0 is the bottom row of the picture.
#ifndef ORV_IMAGING_IMAGEIO_H
#define ORV_IMAGING_IMAGEIO_H

#include <orv/config.h>
#include <orv/core/bytestream.h>
#include <orv/core/tary.h>
#include <orv/imaging/snap.h>

namespace orv {

// Pixels to be written: the image's size and component count, then its rows.
class ORV_API VirtPixelSource {
 public:
  // The size in pixels and the bytes per pixel (1 to 4).
  virtual void GetInfo(int& width, int& height, int& comps) = 0;
  // The width x comps bytes of row y (0 <= y < height); they stay valid until the next call.
  virtual void const* GetScanline(int y) = 0;
  virtual ~VirtPixelSource();
};

// Pixels being read. SetInfo comes once, before any row; then, for each row, GetScanline gives
// where its width x comps bytes go and ScanlineDone follows once they are there.
class ORV_API VirtPixelDest {
 public:
  virtual void SetInfo(int width, int height, int comps) = 0;
  virtual void* GetScanline(int y) = 0;
  virtual void ScanlineDone() = 0;
  virtual ~VirtPixelDest();
};

// A Snap as a pixel source: its rows as stored. Owns nothing.
class ORV_API SnapPixelSource : public VirtPixelSource {
 public:
  // width or height -1 (or anything outside 0 to the image's own): the image's own. A smaller
  // width or height hands out the first columns or rows only.
  explicit SnapPixelSource(Snap const* snap = nullptr, int width = -1, int height = -1);
  void Init(Snap const* snap, int width = -1, int height = -1);

  // The stored width and height and the image's comps (0, 0, 0 without an image).
  void GetInfo(int& width, int& height, int& comps) override;
  // data + y x rowbytes.
  void const* GetScanline(int y) override;

  Snap const* snap;
  int width;
  int height;
};

// A pixel destination that makes a Snap. The image is held owned until the caller detaches it;
// the destructor deletes an image still held.
class ORV_API SnapPixelDest : public VirtPixelDest {
 public:
  SnapPixelDest() = default;
  SnapPixelDest(SnapPixelDest const&) = delete;
  SnapPixelDest& operator=(SnapPixelDest const&) = delete;
  ~SnapPixelDest() override;

  // A new owned Snap (width, height, default row bytes, comps) replaces the one held (which is
  // deleted when owned); throws what the Snap constructor throws (MemErrorX when the buffer
  // cannot be had), and then keeps the image it held.
  void SetInfo(int width, int height, int comps) override;
  // data + y x rowbytes of the image made by SetInfo.
  void* GetScanline(int y) override;
  void ScanlineDone() override {}

  // Returns the image and gives up ownership of it (null when there is none).
  Snap* Detach() { return snap.Detach(); }

  delptr<Snap> snap;
};

// A memory block as a byte source. Owns nothing; the block must outlive the reading.
class ORV_API MemoryByteSource : public VirtByteSource {
 public:
  MemoryByteSource(void const* data, int size)
      : next(static_cast<unsigned char const*>(data)), left(size > 0 ? size : 0) {}
  // Copies min(n, left) bytes and moves on; 0 at the end.
  [[nodiscard]] int Read(void* buf, int n) override;

  unsigned char const* next;
  int left;
};

// A byte sink that discards everything and never fails.
class ORV_API NullByteDest : public VirtByteDest {
 public:
  [[nodiscard]] bool Write(void const* buf, int n) override;
  [[nodiscard]] bool Sync() override;
};

// A byte sink that appends to a memory block from malloc_chk. The block grows, when needed, to
// the larger of the size needed and twice its capacity. A block lent with capacity 0 (data set)
// is never freed or resized: the first write copies it into a block of its own.
class ORV_API GrowingMemoryByteDest : public VirtByteDest {
 public:
  GrowingMemoryByteDest() = default;
  GrowingMemoryByteDest(GrowingMemoryByteDest const&) = delete;
  GrowingMemoryByteDest& operator=(GrowingMemoryByteDest const&) = delete;
  // Frees an owned block (capacity above 0).
  ~GrowingMemoryByteDest() override;

  // Appends the n bytes; false (nothing appended) when the block would pass 2^31 - 1 bytes.
  // Throws MemErrorX when the heap cannot supply the block.
  [[nodiscard]] bool Write(void const* buf, int n) override;
  [[nodiscard]] bool Sync() override { return true; }

  unsigned char* data = nullptr;
  int size = 0;
  int capacity = 0;
};

}  // namespace orv

#endif  // ORV_IMAGING_IMAGEIO_H
