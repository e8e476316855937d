// Snap: the library's one image type, a rectangle of 8-bit pixels with 1 to 4 components that
// either owns its pixel buffer or views pixels that belong to somebody else; the channel copies
// between images of any component count; the checked size arithmetic every image reader uses.
//
//   orv::Snap img(640, 480, 0, 3);            // owned RGB buffer, rows padded to 4 bytes (1920)
//   img.setcomp(1, 0);                         // green off everywhere
//   orv::Snap part = img.GetSubSnap(orv::TRect<int>(10, 10, 20, 20));  // a view, owns nothing
//   orv::Snap grey(640, 480, 0, 1);
//   orv::CopySnap(img, grey, orv::ColorMetricLuminance);               // RGB to grey
//   orv::WriteSnap(os, &img);                  // the stored form
//   orv::Snap* back = orv::ReadSnap(is);       // null on bad data ("bad snap data" logged)
//
// Pixel layout: component k of pixel (x, y) is data[y * rowbytes + x * comps + k]; components
// are grey; grey, alpha; R, G, B; or R, G, B, alpha. A Snap does not record its orientation;
// images made from files and bitmaps are bottom-up (row 0 is the bottom row of the picture).
//
// Ownership: an owned buffer holds rowbytes * height bytes from malloc_chk (not cleared) and is
// freed with the Snap. A view (owns false) points into memory of another Snap or of the caller;
// it must not outlive that memory. Snaps returned by pointer (dup, newtmp, to3, to4, PadSnap,
// DownsampleBy2, ReadSnap) come from plain new; the caller deletes them.
//
// Only the reader of the stored form checks its input: component numbers, rectangles and sizes
// passed to the other operations are the caller's to keep in range. A Snap belongs to one thread
// at a time.
#ifndef ORV_IMAGING_SNAP_H
#define ORV_IMAGING_SNAP_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/geometry/rect.h>

#include <climits>
#include <cstdint>
#include <iosfwd>

namespace orv {

// ---------------------------------------------------------------------------------------------
// Checked sizes of pixel buffers, shared by Snap and every image reader.
//
// A pixel buffer is one malloc_chk block, so it holds at most kSnapMaxBytes (INT_MAX) bytes. Sizes
// read from files go through SnapBytes / CheckSnapBytes before anything is allocated:
//
//   int n = orv::CheckSnapBytes(width, height, comps, "BMP: image too large");  // or ErrorX
//   int64_t rb = orv::SnapDefaultRowBytes(width, comps);                          // -1: too large
//   if (orv::SnapBytes(rb, height) < 0) ...                                       // too large
// ---------------------------------------------------------------------------------------------

// The largest pixel buffer in bytes (the largest block malloc_chk can give).
inline constexpr int64_t kSnapMaxBytes = INT_MAX;

// a * b * c when every factor is >= 0 and the product is at most kSnapMaxBytes; -1 otherwise.
// Computed in 64 bits without overflow, whatever the factors.
[[nodiscard]] constexpr int64_t SnapBytes(int64_t a, int64_t b, int64_t c = 1) noexcept {
  if (a < 0 || b < 0 || c < 0) return -1;
  if (a == 0 || b == 0 || c == 0) return 0;
  if (a > kSnapMaxBytes / b) return -1;
  int64_t const ab = a * b;
  if (ab > kSnapMaxBytes / c) return -1;
  return ab * c;
}

// The default row bytes: width * comps rounded up to a multiple of 4, so that every row starts on
// a 4-byte boundary; -1 when a factor is negative or the result exceeds kSnapMaxBytes.
[[nodiscard]] constexpr int64_t SnapDefaultRowBytes(int64_t width, int64_t comps) noexcept {
  int64_t const n = SnapBytes(width, comps);
  if (n < 0) return -1;
  int64_t const rounded = (n + 3) & ~int64_t{3};
  return rounded > kSnapMaxBytes ? -1 : rounded;
}

// For sizes read from outside input: SnapBytes(a, b, c) as an int, or ErrorX with the given
// message when it is -1 (a negative factor or more than kSnapMaxBytes).
ORV_API int CheckSnapBytes(int64_t a, int64_t b, int64_t c, char const* message);

// How colour becomes grey when an RGB image is copied into a grey one.
enum ColorMetricType {
  ColorMetricMax = 0,        // the largest of R, G and B
  ColorMetricLuminance = 1,  // (19595 R + 38469 G + 7472 B) >> 16; any value but 0 means this
};

class ORV_API Snap {
 public:
  unsigned char* data;  // first byte of row 0
  int width;            // pixels per row
  int height;           // number of rows
  int rowbytes;         // bytes from the start of one row to the start of the next
  int comps;            // bytes per pixel, 1 to 4
  bool owns;            // the buffer belongs to this Snap and is freed with it

  // The empty Snap: every field zero.
  Snap() noexcept : data(nullptr), width(0), height(0), rowbytes(0), comps(0), owns(false) {}
  // An owned buffer of rowbytes * height bytes, not cleared; rowbytes 0 means the default row
  // bytes (SnapDefaultRowBytes). Throws MemErrorX "malloc failed" when out of memory, and with
  // size INT_MAX when a size is negative or the buffer would exceed kSnapMaxBytes.
  Snap(int width, int height, int rowbytes, int comps);
  // A view on the given memory, every field stored as given (no default for rowbytes; a negative
  // rowbytes walks the memory downwards), owns false.
  Snap(unsigned char* data, int width, int height, int rowbytes, int comps) noexcept;
  // Copying an owning Snap makes a deep copy: a new owned buffer of the same size and comps with
  // default row bytes, the pixels copied row by row. Copying a view makes another view on the
  // same memory, all six fields copied.
  Snap(Snap const& s);
  // As the copy constructor, but a deep copy also when force is true.
  Snap(Snap const& s, bool force);
  // Copies s by the rule of the copy constructor and frees the old buffer when it was owned.
  // The new state is built first: self-assignment keeps the image, and when the copy cannot be
  // allocated (MemErrorX) this Snap is unchanged.
  Snap& operator=(Snap const& s);
  // Frees the buffer when owned.
  ~Snap();

  // Becomes an owned image as the first constructor; the old buffer (when owned) is freed after
  // the new one exists, so a MemErrorX leaves this Snap unchanged.
  void Init(int width, int height, int rowbytes, int comps);
  // Frees the own buffer when owned, then becomes a view as the second constructor.
  void Init(unsigned char* data, int width, int height, int rowbytes, int comps);
  // Frees the own buffer when owned; every field becomes zero.
  void Dealloc() noexcept;
  // Exchanges all six fields.
  void Swap(Snap& s) noexcept;

  // A view on the region r (columns r.x0 .. r.x1 - 1, rows r.y0 .. r.y1 - 1): data + r.y0 *
  // rowbytes + r.x0 * comps, the region's width and height, the same rowbytes and comps. The
  // region must lie inside the image (not checked).
  Snap GetSubSnap(TRect<int> const& r) const;
  // A new owned Snap with the same width, height, rowbytes and comps (default row bytes when
  // rowbytes is 0 or below width * comps) holding a copy of the pixels. From an owning Snap the
  // rowbytes * height bytes are copied as one block; from a view only the pixels of each row are
  // read (nothing outside the view's rectangle), and the row padding of the copy is zeroed.
  Snap* dup() const;
  // A new owned Snap of the geometry dup gives, contents not initialised.
  Snap* newtmp() const;
  // CopySnap(*this, dst, ColorMetricMax): the overlapping region, converted to dst's comps.
  void CopyTo(Snap& dst) const;
  // Only when owning: used and allocated += height * rowbytes, blocks += 1.
  void AddMemUsage(double& used, double& allocated, double& blocks) const;

  // This Snap when comps is 3; otherwise a new owned 3-component Snap (default row bytes) with the
  // image converted as CopySnap converts it: a 4-component pixel gives components 0, 1, 2 (alpha
  // dropped), a grey one its grey value three times.
  Snap* to3();
  // This Snap when comps is 3; otherwise a new owned 3-component Snap as to3 makes it, with the
  // first and third components exchanged (R, G, B, A gives B, G, R).
  Snap* to3_();
  // This Snap when comps is 4; otherwise a new owned 4-component Snap with rowbytes 4 * width:
  // the colour as CopySnap converts it (grey three times) and alpha 255, or the image's own
  // alpha for a grey-alpha image.
  Snap* to4();
  // Call to3() / to4(); when a new Snap came back, this Snap takes its fields (the old buffer is
  // freed when owned). The argument is not used. This Snap changes only after the new one exists.
  void to3(int unused);
  void to4(int unused);

  // Sets component c (0 <= c < comps) of every pixel to the byte v.
  void setcomp(int c, int v);
  // Exchanges components c1 and c2 (both below comps) in every pixel.
  void swapcomp(int c1, int c2);
  // swapcomp(0, 2): RGB becomes BGR.
  void swap_RB();
  // Reverses the 4 bytes of every pixel (R, G, B, A becomes A, B, G, R); does nothing unless
  // comps is 4.
  void toABGR();
  // Exchanges row y with row height - 1 - y for every y below height / 2; an odd height keeps its
  // middle row. An owning Snap moves whole rows of rowbytes bytes, a view only the pixels of its
  // rectangle.
  void flipV();
  // Sets the pixels to 0: an owning Snap clears its rowbytes * height bytes, a view only the
  // pixels of its rectangle.
  void bzero();

  // Writes the stored form (WriteSnap).
  void Write(std::ostream& os) const;
  // Reads the stored form; on success this Snap takes the new image (the old buffer is freed
  // when owned). On bad data this Snap is unchanged and ErrorX "bad snap data" is thrown (no
  // other log entry is written); MemErrorX when out of memory.
  void Read(std::istream& is);
};

// Pads to power-of-two sides: s itself when its width and height are powers of two (and, with
// square, equal); otherwise a new owned 3-component Snap of W x H (each side the smallest power
// of two at least the image's, 1 for a side of at most 1; with square both the larger of the two)
// holding s in its first columns and rows, converted to 3 components as CopySnap converts; the
// rest of the new image is zero. Throws MemErrorX when a padded side would not fit.
ORV_API Snap* PadSnap(Snap* s, bool square);

// A new owned Snap of width / 2 x height / 2 (integer division), s->comps components and default
// row bytes: each component the truncated mean of the 2 x 2 source block (2i, 2j) .. (2i + 1,
// 2j + 1). A last column or row without a partner is not used.
ORV_API Snap* DownsampleBy2(Snap* s);

// The stored form: four signed 32-bit little-endian integers (width, height, comps, rowbytes),
// then rowbytes * height bytes, the rows in stored order with their padding. Writes nothing for
// a null s. A view is written row by row, its row padding as zero bytes (nothing outside its
// rectangle is read); a view whose rowbytes is below comps * width is written with the default
// row bytes.
ORV_API void WriteSnap(std::ostream& os, Snap const* s);

// Reads the stored form into a new owned Snap. Returns null, after one log entry "bad snap
// data\r\n" when logging is enabled, when the stream fails while the header is read, width or
// height lies outside 0..100000, comps outside 1..4, rowbytes is below comps * width, rowbytes *
// height exceeds kSnapMaxBytes, or the stream ends before rowbytes * height bytes arrived. The
// buffer grows with the bytes that actually arrive, so a lying header in a short stream never
// causes a large allocation. Throws only MemErrorX.
ORV_API Snap* ReadSnap(std::istream& is);

// The text form: "snap: size: W x H; comps: C; extra: E", E = rowbytes - comps * width (the
// padding bytes per row). No line end.
ORV_API cstring& operator<<(cstring& out, Snap const& s);
ORV_API std::ostream& operator<<(std::ostream& os, Snap const& s);

// ---------------------------------------------------------------------------------------------
// Channel copies between Snaps of any component counts. The copied region is the overlap of the
// images from pixel (0, 0) on; destination bytes outside it are left alone. Grey becomes RGB by
// repeating it; RGB becomes grey by the metric. A destination with alpha (2 or 4 components)
// gets the alpha the function names, or 255 when there is none. Source and destination may
// overlap only when they are the same pixels.
// ---------------------------------------------------------------------------------------------

// Copies the colour of src, and its alpha when both src and dst have alpha. Nothing happens when
// either image is empty (no pixels or no buffer).
ORV_API void CopySnap(Snap const& src, Snap& dst, ColorMetricType metric);

// Copies the alpha of src (srcAlpha true; src must have alpha) or its colour into the colour of
// dst; a dst with alpha gets 255. Returns false and changes nothing when src has no alpha but
// srcAlpha is set, or when either image is empty; true when the copy ran.
ORV_API bool CopySnapChannel(Snap const& src, bool srcAlpha, Snap& dst, ColorMetricType metric);

// Colour of dst from a (a's alpha when aAlpha is true, else its colour); when dst has alpha, its
// alpha from b: b's alpha when bAlpha is true (255 when b has none), else b's colour (grey, or the
// metric of b's RGB); the region is then also limited to b's size. A dst without alpha ignores b.
// Returns false and changes nothing when aAlpha is set but a has no alpha, when a, dst or (when
// its pixels are used) b is empty; true when the copy ran.
ORV_API bool MixSnap(Snap const& a, bool aAlpha, Snap const& b, bool bAlpha, Snap& dst,
                     ColorMetricType metric);

}  // namespace orv

#endif  // ORV_IMAGING_SNAP_H
