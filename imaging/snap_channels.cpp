// Channel copies between Snaps: CopySnap, CopySnapChannel and MixSnap share one copy job, run
// by a row kernel specialised for the channel counts, so the inner loop tests nothing per pixel.
#include <orv/imaging/snap.h>

#include <cstddef>
#include <cstring>

namespace orv {

namespace {

// One channel group of an image: 1 or 3 bytes per pixel, stride bytes apart, rows rowbytes apart.
struct ChannelView {
  unsigned char const* first = nullptr;
  int channels = 0;
  int stride = 0;
  int rowbytes = 0;

  // A default-constructed view fails here, which is how AlphaView reports that there is no alpha.
  // The row step is only tested against zero, so a negative one passes.
  bool Usable() const { return first != nullptr && channels != 0 && stride != 0 && rowbytes != 0; }
};

bool HasAlphaQ(Snap const& s) { return s.comps == 2 || s.comps == 4; }

// One or two comps give a single grey byte, three or four give three colour bytes. The stride
// stays the full comps, so stepping from pixel to pixel passes over an alpha byte.
ChannelView ColourView(Snap const& s) {
  return ChannelView{s.data, s.comps < 3 ? 1 : 3, s.comps, s.rowbytes};
}

ChannelView AlphaView(Snap const& s) {
  // The null test has to come before the offset below: null plus an offset could look like a
  // usable pointer to Usable().
  if (!HasAlphaQ(s) || s.data == nullptr) return ChannelView{};
  return ChannelView{s.data + s.comps - 1, 1, s.comps, s.rowbytes};
}

template <bool kLuminance>
inline unsigned char Grey(unsigned char const* p) {
  if constexpr (kLuminance) {
    // The weights add up to 65536, so white stays 255. The shift truncates: pure red gives 255 *
    // 19595 >> 16 = 76.
    unsigned const v = (19595u * p[0] + 38469u * p[1] + 7472u * p[2]) >> 16;
    return static_cast<unsigned char>(v);
  } else {
    unsigned char m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
  }
}

// Where the destination's alpha comes from.
enum AlphaMode {
  kNoDestAlpha,  // the destination has no alpha
  kAlphaGrey,    // one byte of the alpha view
  kAlphaRgb,     // the metric of three bytes of the alpha view
  kAlphaOpaque,  // 255
};

struct CopyJob {
  ChannelView src;
  ChannelView alpha;  // usable only in the modes that read it
  unsigned char* dst = nullptr;
  int dstComps = 0;
  int dstRowbytes = 0;
  int width = 0;
  int height = 0;
};

// kSrc and kDst count colour bytes only, 1 or 3. The strides stay run-time values, so one instance
// serves pixels with and without an alpha byte.
template <int kSrc, int kDst, AlphaMode kAlpha, bool kLuminance>
void RunRows(CopyJob const& job) {
  int const ss = job.src.stride;
  int const as = job.alpha.stride;
  int const ds = job.dstComps;
  for (int y = 0; y < job.height; ++y) {
    // Each row is addressed from the first one, and the product is widened so that a large image
    // does not overflow int.
    unsigned char const* s = job.src.first + static_cast<ptrdiff_t>(y) * job.src.rowbytes;
    unsigned char* d = job.dst + static_cast<ptrdiff_t>(y) * job.dstRowbytes;
    unsigned char const* a = nullptr;
    // In the other modes the alpha view may be empty, so its pointer is left alone.
    if constexpr (kAlpha == kAlphaGrey || kAlpha == kAlphaRgb)
      a = job.alpha.first + static_cast<ptrdiff_t>(y) * job.alpha.rowbytes;
    for (int x = 0; x < job.width; ++x) {
      if constexpr (kSrc == 1 && kDst == 1) {
        d[0] = s[0];
      } else if constexpr (kSrc == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if constexpr (kDst == 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      } else {
        d[0] = Grey<kLuminance>(s);
      }
      if constexpr (kAlpha == kAlphaGrey) {
        // Alpha is the last byte of a destination pixel, after the one or three colour bytes
        // written above.
        d[ds - 1] = a[0];
        a += as;
      } else if constexpr (kAlpha == kAlphaRgb) {
        d[ds - 1] = Grey<kLuminance>(a);
        a += as;
      } else if constexpr (kAlpha == kAlphaOpaque) {
        d[ds - 1] = 255;
      }
      s += ss;
      d += ds;
    }
  }
}

template <int kSrc, int kDst, AlphaMode kAlpha>
void RunMetric(CopyJob const& job, bool luminance) {
  if (luminance) {
    RunRows<kSrc, kDst, kAlpha, true>(job);
  } else {
    RunRows<kSrc, kDst, kAlpha, false>(job);
  }
}

template <int kSrc, int kDst>
void RunAlpha(CopyJob const& job, AlphaMode mode, bool luminance) {
  switch (mode) {
    case kNoDestAlpha:
      return RunMetric<kSrc, kDst, kNoDestAlpha>(job, luminance);
    case kAlphaGrey:
      return RunMetric<kSrc, kDst, kAlphaGrey>(job, luminance);
    case kAlphaRgb:
      return RunMetric<kSrc, kDst, kAlphaRgb>(job, luminance);
    case kAlphaOpaque:
      return RunMetric<kSrc, kDst, kAlphaOpaque>(job, luminance);
  }
}

// Runs the job when its source and destination are usable and the region is not empty.
bool Run(ChannelView const& src, ChannelView const* alpha, Snap& dst, int width, int height,
         ColorMetricType metric) {
  ChannelView const dstColour = ColourView(dst);
  // All refusals happen before the first write, so a false result leaves the destination as it
  // was.
  if (!src.Usable() || !dstColour.Usable() || width < 1 || height < 1) return false;
  // A null alpha asks for opaque, but a view that was passed and is empty fails the whole job,
  // even when the destination has no alpha.
  if (alpha != nullptr && !alpha->Usable()) return false;
  CopyJob job;
  job.src = src;
  if (alpha != nullptr) job.alpha = *alpha;
  job.dst = dst.data;
  job.dstComps = dst.comps;
  job.dstRowbytes = dst.rowbytes;
  job.width = width;
  job.height = height;

  bool const dstAlpha = HasAlphaQ(dst);
  AlphaMode const mode = !dstAlpha              ? kNoDestAlpha
                         : alpha == nullptr     ? kAlphaOpaque
                         : alpha->channels == 1 ? kAlphaGrey
                                                : kAlphaRgb;

  // Whole pixels in equal layouts: one block per row gives the same bytes as the pixel rules.
  bool const sameStride = src.stride == dst.comps;
  bool const plainColour = mode == kNoDestAlpha && src.stride == src.channels;
  // The alpha must be the byte right after the colour of the same pixels, as in a copy from 4
  // comps to 4. With a null alpha the mode is opaque, and a block copy would wrongly carry the
  // source's alpha over.
  bool const ownAlpha = mode == kAlphaGrey && alpha->first == src.first + src.channels &&
                        alpha->stride == src.stride && alpha->rowbytes == src.rowbytes;
  if (sameStride && (plainColour || ownAlpha)) {
    size_t const n = static_cast<size_t>(width) * static_cast<size_t>(src.stride);
    for (int y = 0; y < height; ++y) {
      // Only width * stride bytes move, so row padding in the destination is kept. memmove allows
      // a source row to overlap its destination row.
      std::memmove(dst.data + static_cast<ptrdiff_t>(y) * dst.rowbytes,
                   src.first + static_cast<ptrdiff_t>(y) * src.rowbytes, n);
    }
    return true;
  }

  // Every metric except ColorMetricMax selects luminance. The choice matters only where three
  // bytes become one.
  bool const lum = metric != ColorMetricMax;
  int const dstChannels = dstColour.channels;
  if (src.channels == 1) {
    if (dstChannels == 1) {
      RunAlpha<1, 1>(job, mode, lum);
    } else {
      RunAlpha<1, 3>(job, mode, lum);
    }
  } else if (dstChannels == 1) {
    RunAlpha<3, 1>(job, mode, lum);
  } else {
    RunAlpha<3, 3>(job, mode, lum);
  }
  return true;
}

int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

// Copies the top left area common to both images, without scaling. If only the destination has
// alpha, it is filled with 255. Run's result is dropped, so the caller is not told of a refusal.
void CopySnap(Snap const& src, Snap& dst, ColorMetricType metric) {
  ChannelView const alpha = AlphaView(src);
  bool const withAlpha = HasAlphaQ(src) && HasAlphaQ(dst);
  Run(ColourView(src), withAlpha ? &alpha : nullptr, dst, Min(src.width, dst.width),
      Min(src.height, dst.height), metric);
}

// Asking for the alpha of a source without one yields an empty view and so false. A destination
// alpha is set to 255: an alpha of 90 copied into 4 comps gives 90, 90, 90, 255.
bool CopySnapChannel(Snap const& src, bool srcAlpha, Snap& dst, ColorMetricType metric) {
  ChannelView const source = srcAlpha ? AlphaView(src) : ColourView(src);
  return Run(source, nullptr, dst, Min(src.width, dst.width), Min(src.height, dst.height), metric);
}

bool MixSnap(Snap const& a, bool aAlpha, Snap const& b, bool bAlpha, Snap& dst,
             ColorMetricType metric) {
  ChannelView const source = aAlpha ? AlphaView(a) : ColourView(a);
  int width = Min(a.width, dst.width);
  int height = Min(a.height, dst.height);
  ChannelView alpha;
  bool useAlpha = false;
  // When b lacks the requested alpha, the call goes on with an opaque destination alpha, and b's
  // size does not limit the region.
  if (source.Usable() && HasAlphaQ(dst) && (!bAlpha || HasAlphaQ(b))) {
    alpha = bAlpha ? AlphaView(b) : ColourView(b);
    useAlpha = true;
    // The smaller region applies to colour too: with a and dst 100 wide and b 64, columns 64 to 99
    // stay untouched.
    width = Min(width, b.width);
    height = Min(height, b.height);
  }
  return Run(source, useAlpha ? &alpha : nullptr, dst, width, height, metric);
}

}  // namespace orv
