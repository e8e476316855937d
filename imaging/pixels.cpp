/*
 * Copies and fills runs of pixels whose spacing is given in bytes, and converts colours between
 * RGB, HSV and a flat x, y, v form. The view methods turn a rectangle into row addresses and hand
 * each row to CopyScanline or FillPixelRun, which choose a loop compiled for the pixel size. The
 * float conversions hold the colour arithmetic; the packed and IVector forms scale bytes by 1/256,
 * call them and scale back. Nothing here allocates pixels or keeps state between calls.
 */
#include <orv/imaging/pixels.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace orv {

namespace {

// Steps are in bytes and may exceed kSize; the bytes between pixels stay untouched. With kSize 3
// and dstStep 4, every fourth destination byte keeps its value.
template <int kSize>
void CopyPixels(unsigned char const* src, unsigned char* dst, int count, int srcStep, int dstStep) {
  for (int i = 0; i < count; ++i, src += srcStep, dst += dstStep) std::memcpy(dst, src, kSize);
}

template <int kSize>
void FillPixels(unsigned char* dst, int count, IPixel const& v, int step) {
  auto const r = static_cast<unsigned char>(v.r);
  auto const g = static_cast<unsigned char>(v.g);
  auto const b = static_cast<unsigned char>(v.b);
  auto const a = static_cast<unsigned char>(v.a);
  for (int i = 0; i < count; ++i, dst += step) {
    dst[0] = r;
    // A two-byte pixel takes r and a, not r and g.
    if constexpr (kSize == 2) dst[1] = a;
    if constexpr (kSize >= 3) {
      dst[1] = g;
      dst[2] = b;
    }
    if constexpr (kSize == 4) dst[3] = a;
  }
}

// A byte of a packed colour as a fraction, and a fraction back as a truncated byte (at most 255).
float ByteFraction(int packed, int shift) {
  return static_cast<float>((packed >> shift) & 0xFF) / 256.0f;
}
unsigned FractionByte(float f) {
  int const v = static_cast<int>(f * 256.0f);
  return static_cast<unsigned>(v < 0 ? 0 : v > 255 ? 255 : v);
}
int Pack(float a, float b, float c) {
  // The top byte is set to 255 whatever the packed input held there.
  unsigned const v = FractionByte(a) | FractionByte(b) << 8 | FractionByte(c) << 16 | 255u << 24;
  return static_cast<int>(v);
}

}  // namespace

void CopyScanline(unsigned char* src, unsigned char* dst, int count, int srcStep, int dstStep,
                  int pixelSize) {
  // Rejecting a negative count here matters: the cast to size_t below would make it a huge length.
  if (pixelSize < 1 || pixelSize > 4 || count <= 0) return;
  if (srcStep == pixelSize && dstStep == pixelSize) {
    std::memcpy(dst, src, static_cast<size_t>(count) * static_cast<size_t>(pixelSize));
    return;
  }
  switch (pixelSize) {
    case 1:
      return CopyPixels<1>(src, dst, count, srcStep, dstStep);
    case 2:
      return CopyPixels<2>(src, dst, count, srcStep, dstStep);
    case 3:
      return CopyPixels<3>(src, dst, count, srcStep, dstStep);
    default:
      return CopyPixels<4>(src, dst, count, srcStep, dstStep);
  }
}

void FillPixelRun(unsigned char* dst, int count, IPixel value, int step, int pixelSize) {
  switch (pixelSize) {
    case 1:
      return FillPixels<1>(dst, count, value, step);
    case 2:
      return FillPixels<2>(dst, count, value, step);
    case 3:
      return FillPixels<3>(dst, count, value, step);
    case 4:
      return FillPixels<4>(dst, count, value, step);
    default:
      return;
  }
}

// The view borrows the snap's memory, so the snap must outlive it. x1 and y1 are exclusive. With 3
// comps and rowbytes 300, x0 = 2 and y0 = 1 start at byte 306.
bmpptr::bmpptr(Snap const& snap, TRect<int> const& r)
    : pixels(snap.data + static_cast<ptrdiff_t>(r.y0) * snap.rowbytes +
             static_cast<ptrdiff_t>(r.x0) * snap.comps),
      width(r.x1 - r.x0),
      height(r.y1 - r.y0),
      pixelSize(snap.comps),
      pitch(snap.rowbytes),
      step(snap.comps) {}

bmpptr bmpptr::GetSubRect(TRect<int> const& r) const {
  bmpptr sub = *this;
  sub.pixels = pixels + static_cast<ptrdiff_t>(r.x0) * step + static_cast<ptrdiff_t>(r.y0) * pitch;
  sub.width = r.x1 - r.x0;
  sub.height = r.y1 - r.y0;
  return sub;
}

// Size and pixelSize come from this view alone; dst must have room for as many rows and columns,
// and pixels at least as large.
void bmpptr::CopyTo(bmpptr& dst) const {
  for (int y = 0; y < height; ++y) {
    CopyScanline(pixels + static_cast<ptrdiff_t>(y) * pitch,
                 dst.pixels + static_cast<ptrdiff_t>(y) * dst.pitch, width, step, dst.step,
                 pixelSize);
  }
}

void bmpptr::Fill(IPixel const& value) {
  for (int y = 0; y < height; ++y)
    FillPixelRun(pixels + static_cast<ptrdiff_t>(y) * pitch, width, value, step, pixelSize);
}

void rgb_to_hsv(float r, float g, float b, float& h, float& s, float& v) {
  float const mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  float const mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  float const d = mx - mn;
  v = mx;
  s = mx != 0.0f ? d / mx : 0.0f;
  // Covers black and greys alike, so d is not zero in the divisions below.
  if (s == 0.0f) {
    h = 0.0f;
    return;
  }
  float const rc = (mx - r) / d;
  float const gc = (mx - g) / d;
  float const bc = (mx - b) / d;
  float hue;
  // The largest component picks the sector. For (0.5, 0.25, 0.75), blue leads: 4 + 1 - 0.5 = 4.5,
  // then 270 degrees, stored as h = 0.75.
  if (r == mx) {
    hue = bc - gc;
  } else if (g == mx) {
    hue = 2.0f + rc - bc;
  } else {
    hue = 4.0f + gc - rc;
  }
  hue *= 60.0f;
  if (hue < 0.0f) hue += 360.0f;
  h = hue * 0.0027777778f;
}

void hsv_to_rgb(float h, float s, float v, float& r, float& g, float& b) {
  if (!(s > 0.0f)) {
    r = g = b = v;
    return;
  }
  // Hue is periodic: 1.25 and -0.75 both act as 0.25.
  float const f6 = (h - std::floor(h)) * 6.0f;
  float const fi = std::floor(f6);
  // A tiny negative hue can round up to f6 = 6; sector 5 with f = 1 then gives the same colour as
  // hue 0.
  int i = fi < 0.0f ? 0 : fi > 5.0f ? 5 : static_cast<int>(fi);
  float const f = f6 - static_cast<float>(i);
  float const p = (1.0f - s) * v;
  float const q = (1.0f - f * s) * v;
  float const t = (1.0f - (1.0f - f) * s) * v;
  switch (i) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
}

// Red, green and blue sit in bytes 0, 1 and 2, replaced by h, s and v in that order: 0x0000FF
// becomes 0xFFFFFF00.
int rgb_to_hsv(int rgb) {
  float h, s, v;
  rgb_to_hsv(ByteFraction(rgb, 0), ByteFraction(rgb, 8), ByteFraction(rgb, 16), h, s, v);
  return Pack(h, s, v);
}

int hsv_to_rgb(int hsv) {
  float r, g, b;
  hsv_to_rgb(ByteFraction(hsv, 0), ByteFraction(hsv, 8), ByteFraction(hsv, 16), r, g, b);
  return Pack(r, g, b);
}

// Unlike the packed form, results are not clamped to 255: (255, 0, 0) gives (0, 256, 255).
IVector rgb_to_hsv(IVector rgb) {
  float h, s, v;
  rgb_to_hsv(static_cast<float>(rgb.a) / 256.0f, static_cast<float>(rgb.b) / 256.0f,
             static_cast<float>(rgb.c) / 256.0f, h, s, v);
  return IVector(static_cast<int>(h * 256.0f), static_cast<int>(s * 256.0f),
                 static_cast<int>(v * 256.0f));
}

IVector hsv_to_rgb(IVector hsv) {
  float r, g, b;
  hsv_to_rgb(static_cast<float>(hsv.a) / 256.0f, static_cast<float>(hsv.b) / 256.0f,
             static_cast<float>(hsv.c) / 256.0f, r, g, b);
  return IVector(static_cast<int>(r * 256.0f), static_cast<int>(g * 256.0f),
                 static_cast<int>(b * 256.0f));
}

// Dividing by the maximum v makes x and y independent of brightness. Greys land at (0, 0), pure
// red at (1, 0), and green and blue at x = -0.5 with y positive and negative.
void rgb_to_xyv(float r, float g, float b, float& x, float& y, float& v) {
  v = r > g ? (r > b ? r : b) : (g > b ? g : b);
  if (g == b && v == 0.0f) {
    x = y = 0.0f;
    return;
  }
  float const twoV = 2.0f * v;
  x = (2.0f * r - g - b) / twoV;
  y = std::sqrt(3.0f) * (g - b) / twoV;
}

void xyv_to_rgb(float x, float y, float v, float& r, float& g, float& b) {
  float const f = std::sqrt(3.0f) * x;
  // t is (g - b) / v, since 1.1547005 is 2 / sqrt(3).
  float const t = y * 1.1547005f;
  // In terms of the colour sought, A means g > r and B means r > b. Together with the sign of y
  // they tell which component is largest; that one is set to 1 and the others follow from t and x.
  // For x = 0, y = -0.577, v = 0.75 neither holds, so b = 1, g = 0.333, r = 0.667, scaled to (0.5,
  // 0.25, 0.75).
  bool const above = y > f;    // A
  bool const above2 = y > -f;  // B
  if (!above && !above2) {
    b = 1.0f;
    g = 1.0f + t;
    r = 1.0f + t / 2.0f + x;
  } else if (above2 && !above) {
    r = 1.0f;
    if (y <= 0.0f) {
      g = 1.0f - x + t / 2.0f;
      b = g - t;
    } else {
      b = 1.0f - x - t / 2.0f;
      g = b + t;
    }
  } else if (above && !above2) {
    // Red is the smallest here, so the sign of y decides between blue and green as the maximum.
    if (y <= 0.0f) {
      b = 1.0f;
      r = 1.0f + x + t / 2.0f;
      g = 1.0f + t;
    } else {
      g = 1.0f;
      r = 1.0f + x - t / 2.0f;
      b = 1.0f - t;
    }
  } else {
    g = 1.0f;
    b = 1.0f - t;
    r = 1.0f + x - t / 2.0f;
  }
  r *= v;
  g *= v;
  b *= v;
}

}  // namespace orv
