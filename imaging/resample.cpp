// Resampling. Resample applies an area-coverage (box) filter in two separable passes. The column
// pass is computed a whole output row at a time (every column of that row accumulates the same
// weighted source rows, in the same order, as walking the columns one by one would), which keeps
// the reads sequential; the results are bit-for-bit those of the column walk.
#include <orv/imaging/resample.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>
#include <orv/platform/win32_drawdib.h>
#include <orv/platform/win32_gdi.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dib_detail.h"
#include "snap_detail.h"

namespace orv {

namespace {

using detail::Row;

// One entry of a weight list: a source index and its covered length. An output sample is
// either several entries closed by {-1, 1 / (sum of lengths)}, or one entry with weight -1
// (a plain copy of that source sample).
struct Weight {
  int index;
  float weight;
};
using WeightList = TAry<Weight>;

// The coverage weights from a source length S to a destination length D (both above 0).
void BuildWeights(int S, int D, WeightList& w) {
  w.Flush();
  float const ratio = static_cast<float>(S) / static_cast<float>(D);
  float const half = ratio * 0.5f;
  float const length = static_cast<float>(S);
  for (int i = 0; i < D; ++i) {
    auto const centre = static_cast<float>((i + 0.5) * static_cast<double>(ratio));
    float lo = centre - half;
    if (lo < 0.0f) lo = 0.0f;
    float hi = centre + half;
    if (hi > length) hi = length;
    auto const first = static_cast<int>(std::ceil(lo));
    auto const last = static_cast<int>(hi);
    w.Reserve(last - first + 4);
    int const start = w.count;
    double sum = 0;
    auto add = [&](int index, float weight) {
      w.qAdd(Weight{index, weight});
      sum += weight;
    };
    if (first > 0 && static_cast<float>(first) - lo != 0.0f)
      add(first - 1, static_cast<float>(first) - lo);
    for (int j = first; j < last; ++j) add(j, 1.0f);
    if (last < S && hi - static_cast<float>(last) != 0.0f) add(last, hi - static_cast<float>(last));
    int const made = w.count - start;
    if (made == 1) {
      w[start].weight = -1.0f;
    } else if (made == 0) {
      // A footprint narrower than float resolution: the sample under its centre.
      int const at = static_cast<int>(centre);
      w.qAdd(Weight{at < 0 ? 0 : at >= S ? S - 1 : at, -1.0f});
    } else {
      w.qAdd(Weight{-1, static_cast<float>(1.0 / (sum + DBL_MIN))});
    }
  }
}

// The weighted sum times the list's closing weight, rounded as a float to the nearest integer
// (ties to even) and limited to 0..255. Adding and taking away 1.5 * 2^23 rounds a float of
// [0, 2^22] to an integer in the current (nearest-even) mode; unlike lrintf it vectorizes, and
// the limits are applied to the integer, so values outside that range still end at 0 or 255.
inline unsigned char RoundToByte(double sum, float closing) {
  auto const p = static_cast<float>(sum * static_cast<double>(closing));
  int v = static_cast<int>((p + 12582912.0f) - 12582912.0f);
  v = v < 0 ? 0 : v;
  v = v > 255 ? 255 : v;
  return static_cast<unsigned char>(v);
}

// One row through the weights: D output pixels of C channels from a row of C-channel pixels.
template <int C>
void ApplyRow(unsigned char const* src, unsigned char* dst, Weight const* w, int D) {
  for (int i = 0; i < D; ++i, dst += C) {
    if (w->weight == -1.0f) {
      std::memcpy(dst, src + static_cast<ptrdiff_t>(w->index) * C, C);
      ++w;
      continue;
    }
    double acc[C] = {};
    for (; w->index != -1; ++w) {
      double const ww = w->weight;
      unsigned char const* p = src + static_cast<ptrdiff_t>(w->index) * C;
      for (int c = 0; c < C; ++c) acc[c] += ww * p[c];
    }
    for (int c = 0; c < C; ++c) dst[c] = RoundToByte(acc[c], w->weight);
    ++w;
  }
}

void ApplyRowComps(int comps, unsigned char const* src, unsigned char* dst, Weight const* w,
                   int D) {
  switch (comps) {
    case 1:
      return ApplyRow<1>(src, dst, w, D);
    case 2:
      return ApplyRow<2>(src, dst, w, D);
    case 3:
      return ApplyRow<3>(src, dst, w, D);
    default:
      return ApplyRow<4>(src, dst, w, D);
  }
}

// The column pass's row loops. Their iterations are independent, so they vectorize (this file
// is built with -O3 for that); each element still goes through exactly the scalar operations.

// a = w * p: the first term (0 + v is v, the same as summing from 0).
void ScaleRow(double* __restrict a, unsigned char const* __restrict p, double w, int n) {
  for (int x = 0; x < n; ++x) a[x] = w * p[x];
}

// a += w * p.
void AccumulateRow(double* __restrict a, unsigned char const* __restrict p, double w, int n) {
  for (int x = 0; x < n; ++x) a[x] += w * p[x];
}

// out = the rounded bytes of a times the closing weight.
void RoundRow(unsigned char* __restrict out, double const* __restrict a, float closing, int n) {
  for (int x = 0; x < n; ++x) out[x] = RoundToByte(a[x], closing);
}

// The column pass: tmp (src's width, dst's height, src's comps) from src through the weights.
void ApplyColumns(Snap const& src, Snap& tmp, WeightList const& weights) {
  int const n = src.width * src.comps;  // every byte of a row is one channel of one column
  TAry<double> acc(n, true);
  Weight const* w = weights.data;
  for (int i = 0; i < tmp.height; ++i) {
    unsigned char* out = Row(tmp, i);
    if (w->weight == -1.0f) {
      std::memcpy(out, Row(src, w->index), static_cast<size_t>(n));
      ++w;
      continue;
    }
    bool firstRow = true;
    for (; w->index != -1; ++w) {
      if (firstRow) {
        ScaleRow(acc.data, Row(src, w->index), w->weight, n);
        firstRow = false;
      } else {
        AccumulateRow(acc.data, Row(src, w->index), w->weight, n);
      }
    }
    RoundRow(out, acc.data, w->weight, n);
    ++w;
  }
}

// A pixel of sc components as IPixel, stored into dc components.
inline void ConvertPixel(unsigned char const* s, int sc, unsigned char* d, int dc) {
  int r, g, b, a;
  if (sc < 3) {
    r = g = b = s[0];
    a = sc == 2 ? s[1] : 255;
  } else {
    r = s[0];
    g = s[1];
    b = s[2];
    a = sc == 4 ? s[3] : 255;
  }
  d[0] = static_cast<unsigned char>(r);
  if (dc == 2) d[1] = static_cast<unsigned char>(a);
  if (dc >= 3) {
    d[1] = static_cast<unsigned char>(g);
    d[2] = static_cast<unsigned char>(b);
  }
  if (dc == 4) d[3] = static_cast<unsigned char>(a);
}

void ConvertRow(unsigned char const* s, int sc, unsigned char* d, int dc, int count) {
  for (int x = 0; x < count; ++x, s += sc, d += dc) ConvertPixel(s, sc, d, dc);
}

void LogDrawingFailure() {
  if (!LogEnabledQ()) return;
  cstring text = errstr();
  cstring& entry = lock_log();
  entry << text << "\r\n";
  unlock_log(entry);
}

// The platform objects of one stretch, released on every path.
struct DrawingObjects {
  win32::HDRAWDIB dd = nullptr;
  win32::HDC dc = nullptr;
  win32::HBITMAP section = nullptr;
  win32::HGDIOBJ previous = nullptr;

  ~DrawingObjects() {
    if (dd != nullptr) win32::DrawDibClose(dd);
    if (dc != nullptr && previous != nullptr) win32::SelectObject(dc, previous);
    if (dc != nullptr) win32::DeleteDC(dc);
    if (section != nullptr) win32::DeleteObject(section);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scanline

Scanline::Scanline()
    : line(nullptr), end(nullptr), mode(ScanRows), lineStep(0), pixelStep(0), image(nullptr) {}

Scanline::Scanline(Snap* img, int m) : Scanline() { Reset(img, m); }

Scanline::~Scanline() {
  if ((mode & ScanWrite) && !AtEnd()) Put();
}

int Scanline::LineLength() const {
  if (image == nullptr) return 0;
  return (mode & ScanColumns) ? image->height : image->width;
}

int Scanline::LineCount() const {
  if (image == nullptr) return 0;
  return (mode & ScanColumns) ? image->width : image->height;
}

void Scanline::Reset(Snap* img, int m) {
  if ((mode & ScanWrite) && !AtEnd()) Put();
  image = img;
  mode = m;
  line = end = nullptr;
  if (image == nullptr) return;
  bool const columns = (mode & ScanColumns) != 0;
  int const step = columns ? image->comps : image->rowbytes;
  pixelStep = columns ? image->rowbytes : image->comps;
  pixels.SetSize(LineLength() > 0 ? LineLength() : 0);
  if (image->comps == 1 || image->comps == 3)
    for (IPixel& p : pixels) p.a = 255;
  int const count = LineCount();
  if (count <= 0 || image->data == nullptr) return;
  unsigned char* const first = image->data;
  ptrdiff_t const span = static_cast<ptrdiff_t>(count) * step;
  if (mode & ScanLastFirst) {
    lineStep = -step;
    line = first + span - step;
    end = first - step;
  } else {
    lineStep = step;
    line = first;
    end = first + span;
  }
  if (mode & ScanRead) Get();
}

void Scanline::Reset(int m) { Reset(image, m); }

void Scanline::Get() {
  if (AtEnd()) return;
  int const n = LineLength() < pixels.count ? LineLength() : pixels.count;
  unsigned char const* p = line;
  IPixel* out = pixels.data;
  switch (image->comps) {
    case 1:
      for (int i = 0; i < n; ++i, p += pixelStep) out[i].r = out[i].g = out[i].b = p[0];
      break;
    case 2:
      for (int i = 0; i < n; ++i, p += pixelStep) {
        out[i].r = out[i].g = out[i].b = p[0];
        out[i].a = p[1];
      }
      break;
    case 3:
      for (int i = 0; i < n; ++i, p += pixelStep) out[i] = IPixel{p[0], p[1], p[2], out[i].a};
      break;
    case 4:
      for (int i = 0; i < n; ++i, p += pixelStep) out[i] = IPixel{p[0], p[1], p[2], p[3]};
      break;
    default:
      break;
  }
}

void Scanline::Put() {
  if (AtEnd()) return;
  int const n = LineLength() < pixels.count ? LineLength() : pixels.count;
  unsigned char* p = line;
  for (int i = 0; i < n; ++i, p += pixelStep) FillPixelRun(p, 1, pixels.data[i], 0, image->comps);
}

void Scanline::operator++(int) {
  if (AtEnd()) return;
  if (mode & ScanWrite) Put();
  line += lineStep;
  if ((mode & ScanRead) && !AtEnd()) Get();
}

void Scanline::SetScanline(aryptr<IPixel> const& source) { pixels = source; }

// ---------------------------------------------------------------------------------------------
// RGBAAccum

void RGBAAccum::Add(IPixel p, float w) {
  r += static_cast<float>(p.r) * w;
  g += static_cast<float>(p.g) * w;
  b += static_cast<float>(p.b) * w;
  if (alpha) a += static_cast<float>(p.a) * w;
}

void RGBAAccum::Mul(float f, IPixel& out) const {
  auto scaled = [f](float v) {
    float const p = f * v;
    if (!(p > 0.0f)) return 0;
    if (p >= 255.0f) return 255;
    return static_cast<int>(std::lrintf(p));
  };
  out.r = scaled(r);
  out.g = scaled(g);
  out.b = scaled(b);
  out.a = alpha ? scaled(a) : 255;
}

// ---------------------------------------------------------------------------------------------
// Resample

bool Resample(Snap const& src, Snap& dst) {
  if (src.width == dst.width && src.height == dst.height) {
    src.CopyTo(dst);
    return true;
  }
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return false;
  if (src.comps < 1 || src.comps > 4 || dst.comps < 1 || dst.comps > 4) return false;

  WeightList weights;
  Snap tmp;
  Snap const* mid = &src;
  if (src.height != dst.height) {
    tmp.Init(src.width, dst.height, 0, src.comps);
    BuildWeights(src.height, dst.height, weights);
    ApplyColumns(src, tmp, weights);
    mid = &tmp;
  }

  int const sc = src.comps;
  int const dc = dst.comps;
  bool const sameWidth = src.width == dst.width;
  if (!sameWidth) BuildWeights(src.width, dst.width, weights);
  TAry<unsigned char> row;
  if (sc != dc && !sameWidth) row.SetSize(dst.width * sc);
  for (int y = 0; y < dst.height; ++y) {
    unsigned char const* in = Row(*mid, y);
    unsigned char* out = Row(dst, y);
    if (sameWidth) {
      if (sc == dc) {
        std::memcpy(out, in, static_cast<size_t>(dst.width) * static_cast<size_t>(dc));
      } else {
        ConvertRow(in, sc, out, dc, dst.width);
      }
    } else if (sc == dc) {
      ApplyRowComps(sc, in, out, weights.data, dst.width);
    } else {
      ApplyRowComps(sc, in, row.data, weights.data, dst.width);
      ConvertRow(row.data, sc, out, dc, dst.width);
    }
  }
  return true;
}

void ResampleNearestNeighbor(Snap const& src, Snap& dst) {
  if (src.comps != dst.comps || dst.width <= 0 || dst.height <= 0) return;
  if (src.width == dst.width && src.height == dst.height) {
    src.CopyTo(dst);
    return;
  }
  if (src.width <= 0 || src.height <= 0 || src.data == nullptr || dst.data == nullptr) return;
  if (src.comps < 1 || src.comps > 4) return;

  DrawingObjects objects;
  objects.dd = win32::DrawDibOpen();
  if (objects.dd == nullptr) return;
  detail::DibInfo target;
  detail::FillDibInfo(target, dst.width, dst.height, dst.comps * 8);
  void* bits = nullptr;
  objects.section =
      win32::CreateDIBSection(nullptr, target.Get(), win32::DIB_RGB_COLORS, &bits, nullptr, 0);
  objects.dc = win32::CreateCompatibleDC(nullptr);
  if (objects.section == nullptr || objects.dc == nullptr) {
    LogDrawingFailure();
    return;
  }
  objects.previous = win32::SelectObject(objects.dc, objects.section);

  // The scaler reads rows of the DIB stride; any other row bytes go through a copy.
  int const bitCount = src.comps * 8;
  Snap copy;
  Snap const* source = &src;
  if (src.rowbytes != win32::DibRowBytes(src.width, bitCount)) {
    copy.Init(src.width, src.height, 0, src.comps);
    CopySnap(src, copy, ColorMetricMax);
    source = &copy;
  }
  detail::DibInfo sourceInfo;
  detail::FillDibInfo(sourceInfo, src.width, src.height, bitCount);
  bool ok =
      win32::DrawDibDraw(objects.dd, objects.dc, 0, 0, dst.width, dst.height, &sourceInfo.header,
                         source->data, 0, 0, src.width, src.height, 0) != 0;
  if (!ok) LogDrawingFailure();
  win32::DrawDibClose(objects.dd);
  objects.dd = nullptr;
  win32::SelectObject(objects.dc, objects.previous);
  objects.previous = nullptr;
  if (!ok) return;

  int64_t const stride = win32::DibRowBytes(dst.width, bitCount);
  TAry<unsigned char> rows(static_cast<int>(stride * dst.height), true);
  int const got =
      win32::GetDIBits(objects.dc, objects.section, 0, static_cast<win32::UINT>(dst.height),
                       rows.data, target.Get(), win32::DIB_RGB_COLORS);
  if (got != dst.height) {
    LogDrawingFailure();
    return;
  }
  size_t const n = static_cast<size_t>(dst.width) * static_cast<size_t>(dst.comps);
  for (int y = 0; y < dst.height; ++y) std::memcpy(Row(dst, y), rows.data + y * stride, n);
}

}  // namespace orv
