// Resizing a Snap: Resample, a separable area-coverage (box) filter in which every output pixel
// is the coverage-weighted mean of the source pixels under its footprint (first down the
// columns, then along the rows); ResampleNearestNeighbor, a nearest-neighbour stretch through the
// platform's DrawDib scaler; and the two helpers built for this work, the row and column walker
// Scanline and the accumulator RGBAAccum.
//
//   orv::Snap big(4096, 4096, 0, 3), small(1024, 1024, 0, 3);
//   orv::Resample(big, small);                         // false only for an empty side
//
//   orv::Scanline rows(&img, orv::ScanRead | orv::ScanRows);
//   for (; !rows.AtEnd(); rows++) use(rows.pixels);    // one row of IPixel at a time
//
// Pixels travel as IPixel: a source without alpha reads as alpha 255, a grey source as r = g =
// b; a grey destination receives r, so resampling RGB into grey keeps the red channel (only the
// equal-size copy of Resample converts with CopySnap's maximum of R, G and B).
#ifndef ORV_IMAGING_RESAMPLE_H
#define ORV_IMAGING_RESAMPLE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/imaging/pixels.h>
#include <orv/imaging/snap.h>

namespace orv {

// Mode bits of a Scanline.
enum ScanlineMode {
  ScanRead = 1,       // read each line into the pixels when it becomes current
  ScanWrite = 2,      // write the pixels back when the walker leaves a line
  ScanRows = 4,       // walk the rows (the default when neither 4 nor 8 is given)
  ScanColumns = 8,    // walk the columns
  ScanLastFirst = 16  // start at the last line and walk backwards
};

// A walker over the rows or the columns of one Snap, holding the current line as an array of
// IPixel. Reading converts the image's components to IPixel (1: r = g = b = the byte; 2: r = g =
// b = byte 0, a = byte 1; 3: r, g, b; 4: r, g, b, a); writing stores them back (1: r; 2: r, a; 3:
// r, g, b; 4: r, g, b, a, each as its low byte). The image must outlive the walker.
class ORV_API Scanline {
 public:
  unsigned char* line;  // first pixel of the current line; equals end when no line is current
  unsigned char* end;   // one line step past the last line
  int mode;             // ScanlineMode bits
  int lineStep;         // bytes from one line to the next (negative with ScanLastFirst)
  int pixelStep;        // bytes from one pixel of a line to the next
  Snap* image;          // the image walked, null before the first Reset
  TAry<IPixel> pixels;  // the current line

  // A walker without image; Reset gives it one.
  Scanline();
  // Reset(image, mode).
  Scanline(Snap* image, int mode);
  // Writes the current line when the mode has ScanWrite and a line is current; frees the pixels
  // unless they are borrowed memory.
  ~Scanline();
  Scanline(Scanline const&) = delete;
  Scanline& operator=(Scanline const&) = delete;

  // Leaves the current line (writing it first when the old mode has ScanWrite and a line is
  // current), then starts on image at its first line (the last with ScanLastFirst): the pixels
  // are sized to the line length (width for rows, height for columns), every a is set to 255 when
  // the image has 1 or 3 components, and with ScanRead the line is read. Throws MemErrorX when
  // the pixels cannot be had.
  void Reset(Snap* image, int mode);
  // Reset(image, mode) on the same image.
  void Reset(int mode);
  // Reads the current line into the pixels (nothing when no line is current).
  void Get();
  // Writes the pixels into the current line (nothing when no line is current). At most the line
  // length is written, however many pixels the array holds.
  void Put();
  // Writes the line when the mode has ScanWrite, steps to the next line, and reads it when the
  // mode has ScanRead and a line remains.
  void operator++(int);
  // True when no line is current (the walk is over, or the image has no lines).
  bool AtEnd() const { return line == end; }
  // Replaces the pixels by a copy of line (borrowed memory is first replaced by an own block; a
  // full array grows to the larger of the new length and twice its capacity).
  void SetScanline(aryptr<IPixel> const& line);

 private:
  int LineLength() const;
  int LineCount() const;
};

// Sums of weighted pixel channels, alpha only when alpha is set.
struct ORV_API RGBAAccum {
  float r, g, b, a;
  bool alpha;

  explicit RGBAAccum(bool withAlpha = true) : r(0), g(0), b(0), a(0), alpha(withAlpha) {}
  // r, g, b and a become 0.
  void Reset() { r = g = b = a = 0; }
  // Adds p.r w, p.g w and p.b w to r, g and b; p.a w to a only when alpha is set.
  void Add(IPixel p, float w);
  // out.r, out.g, out.b = f r, f g, f b rounded to the nearest integer (ties to even) and limited
  // to 0..255; out.a the same from a when alpha is set, else 255.
  void Mul(float f, IPixel& out) const;
};

// Fills dst, whose size and component count the caller has set, from src. Equal sizes copy with
// CopyTo (CopySnap, ColorMetricMax) and return true. Returns false, leaving dst unchanged, when a
// width or height of either image is 0. Otherwise resamples with the area-coverage filter: the
// columns from src's height to dst's height into a temporary image, then its rows from src's
// width to dst's width into dst; each output channel is the double-precision sum of weight x
// channel over the covered source pixels, times the reciprocal of the covered length, rounded as
// a float to the nearest integer (ties to even) and limited to 0..255, and an output pixel that
// lies inside one source pixel copies it. Throws MemErrorX when out of memory (temporaries are
// released first).
ORV_API bool Resample(Snap const& src, Snap& dst);

// Stretches src onto dst with nearest-neighbour sampling through the platform's DrawDib scaler
// (see <orv/platform/win32_drawdib.h> for which source pixel each destination pixel takes, rows
// counted from the top of the picture: the Snaps are bottom-up). Nothing happens when the
// component counts differ or dst has a width or height of 0; equal sizes copy with CopyTo. A
// failure of the drawing service is logged (its error text and "\r\n") when logging is enabled
// and leaves dst unchanged. Throws MemErrorX when out of memory.
ORV_API void ResampleNearestNeighbor(Snap const& src, Snap& dst);

}  // namespace orv

#endif  // ORV_IMAGING_RESAMPLE_H
