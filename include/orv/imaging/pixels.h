// Small building blocks for code that works on rectangles of pixels and on colours: IPixel (one
// pixel as four ints), a row copier and a row filler for pixels of 1 to 4 bytes at any steps,
// bmpptr (a view of a pixel rectangle inside a Snap that can be copied and filled), and
// conversions of RGB colours to and from hue-saturation-value and a chroma-plane form.
//
//   orv::Snap img(64, 64, 0, 4);
//   orv::bmpptr all(img, orv::TRect<int>(0, 0, 64, 64));
//   all.Fill(orv::IPixel{255, 0, 0, 128});                    // half-transparent red
//   all.GetSubRect(orv::TRect<int>(0, 0, 8, 8)).CopyTo(other);
//   float h, s, v;
//   orv::rgb_to_hsv(1.0f, 0.5f, 0.0f, h, s, v);              // h in [0, 1)
//
// Nothing here checks its arguments: rectangles must lie inside their images and a destination
// must be large enough for what is copied into it.
#ifndef ORV_IMAGING_PIXELS_H
#define ORV_IMAGING_PIXELS_H

#include <orv/config.h>
#include <orv/geometry/rect.h>
#include <orv/geometry/vector.h>
#include <orv/imaging/snap.h>

namespace orv {

// One pixel as four ints; only the low byte of each is written into images.
struct IPixel {
  int r, g, b, a;
};

// Copies count pixels of pixelSize bytes (1 to 4; other sizes copy nothing), reading every
// srcStep bytes and writing every dstStep bytes; when both steps equal pixelSize the run is one
// block of count * pixelSize bytes. The runs must not overlap.
ORV_API void CopyScanline(unsigned char* src, unsigned char* dst, int count, int srcStep,
                          int dstStep, int pixelSize);

// Writes count pixels every step bytes: size 1 writes r; 2 writes r then a; 3 writes r, g, b; 4
// writes r, g, b, a, each as its low byte. Other sizes write nothing.
ORV_API void FillPixelRun(unsigned char* dst, int count, IPixel value, int step, int pixelSize);

// A view of a pixel rectangle: a plain value that owns nothing.
struct ORV_API bmpptr {
  unsigned char* pixels;  // first byte of the rectangle's first pixel
  int width;              // pixels per row
  int height;             // rows
  int pixelSize;          // bytes copied or written per pixel, 1 to 4
  int pitch;              // bytes from one row to the next
  int step;               // bytes from one pixel to the next

  // The empty view.
  bmpptr() : pixels(nullptr), width(0), height(0), pixelSize(0), pitch(0), step(0) {}
  // The rectangle r of snap: pixels at data + r.y0 * rowbytes + r.x0 * comps, width and height
  // from r, pixel size and step comps, pitch rowbytes. No bounds check.
  bmpptr(Snap const& snap, TRect<int> const& r);

  // The rectangle r inside this view: pixels + r.x0 * step + r.y0 * pitch, width and height from
  // r, the rest unchanged.
  bmpptr GetSubRect(TRect<int> const& r) const;
  // Copies this view's width x height pixels of this view's pixel size row by row into dst, with
  // this view's step for reading and dst's step and pitch for writing. dst's width, height and
  // pixel size are not consulted: dst must hold the rectangle.
  void CopyTo(bmpptr& dst) const;
  // FillPixelRun over every row with the view's width, step and pixel size (a 2-byte pixel gets r
  // as grey and a as alpha).
  void Fill(IPixel const& value);
};

// RGB in [0, 1] to hue, saturation and value; the hue runs over [0, 1) (red 0, green 1/3, blue
// 2/3); grey gives hue and saturation 0.
ORV_API void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v);
// The inverse: hue taken modulo 1 (1.25 is 0.25), saturation 0 or less gives grey v.
ORV_API void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b);

// Packed forms: red (or hue) in bits 0-7, green (saturation) in 8-15, blue (value) in 16-23.
// Each byte is divided by 256, converted, and multiplied by 256 (truncated, at most 255); the
// result has 255 in bits 24-31.
ORV_API int rgb_to_hsv(int rgb);
ORV_API int hsv_to_rgb(int hsv);

// IVector forms: {r, g, b} or {h, s, v} in a, b, c, scaled by 1/256 on the way in and by 256 on
// the way out (truncated, not limited: a full saturation or value gives 256).
ORV_API IVector rgb_to_hsv(IVector rgb);
ORV_API IVector hsv_to_rgb(IVector hsv);

// RGB to the chroma plane: v = max(r, g, b), x = (2r - g - b) / (2v), y = sqrt(3) (g - b) / (2v);
// black gives x = y = 0.
ORV_API void rgb_to_xyv(float r, float g, float b, float& x, float& y, float& v);
// The inverse on the hexagon of chroma.
ORV_API void xyv_to_rgb(float x, float y, float v, float& r, float& g, float& b);

}  // namespace orv

#endif  // ORV_IMAGING_PIXELS_H
