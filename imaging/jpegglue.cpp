// The JPEG decoder and encoder over the byte and pixel interfaces, and the encoder's own
// progressive scan scripts.
#include <orv/imaging/jpegglue.h>

#include <orv/core/errorx.h>

#include <cstring>

#include "jpeg_bridge.h"
#include "jpeg_codec.h"

namespace orv {

namespace detail {
namespace {

struct DecodeJob {
  jpeg_decompress_struct* cinfo;
  VirtByteSource* src;
  VirtPixelDest* dst;
  int width;
  int height;
  int comps;
  int rowsDone;  // rows delivered to dst, from the top of the picture
  bool infoSet;  // dst->SetInfo has returned
};

void Decode(DecodeJob& job) {
  jpeg_decompress_struct* cinfo = job.cinfo;
  jpeg_create_decompress(cinfo);
  InstallVirtSource(cinfo, job.src);
  jpeg_read_header(cinfo, FALSE);
  cinfo->out_color_space = JCS_RGB;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 1 && cinfo->output_components != 3) return;
  job.width = static_cast<int>(cinfo->output_width);
  job.height = static_cast<int>(cinfo->output_height);
  job.comps = cinfo->output_components;
  job.dst->SetInfo(job.width, job.height, job.comps);
  job.infoSet = true;
  while (cinfo->output_scanline < cinfo->output_height) {
    auto row = static_cast<JSAMPROW>(
        job.dst->GetScanline(job.height - 1 - static_cast<int>(cinfo->output_scanline)));
    // The source manager never suspends libjpeg, so every call gives its row.
    if (jpeg_read_scanlines(cinfo, &row, 1) == 1) {
      job.dst->ScanlineDone();
      ++job.rowsDone;
    }
  }
  jpeg_finish_decompress(cinfo);
}

// The rows a failed decoding did not reach become zero bytes, so that the image holds no
// undefined pixels. A destination that fails again ends the filling.
void ZeroMissingRows(DecodeJob& job) {
  if (!job.infoSet) return;
  size_t const rowBytes = static_cast<size_t>(job.width) * static_cast<size_t>(job.comps);
  try {
    for (int k = job.rowsDone; k < job.height; ++k) {
      std::memset(job.dst->GetScanline(job.height - 1 - k), 0, rowBytes);
      job.dst->ScanlineDone();
    }
  } catch (ErrorX const&) {
  }
}

struct EncodeJob {
  jpeg_compress_struct* cinfo;
  VirtByteDest* dst;
  VirtPixelSource* src;
  int quality;
  bool progressive;
  bool result;
};

void Encode(EncodeJob& job) {
  jpeg_compress_struct* cinfo = job.cinfo;
  int width = 0;
  int height = 0;
  int comps = 0;
  job.src->GetInfo(width, height, comps);
  SetUpCompress(cinfo, job.dst, width, height, comps);
  jpeg_set_quality(cinfo, job.quality, job.progressive ? FALSE : TRUE);
  cinfo->optimize_coding = TRUE;
  if (job.progressive) SetCustomProgression(cinfo, job.quality);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    // libjpeg only reads the rows it is given.
    auto row = const_cast<JSAMPROW>(static_cast<JSAMPLE const*>(
        job.src->GetScanline(height - 1 - static_cast<int>(cinfo->next_scanline))));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  job.result = job.dst->Sync();
}

// One scan of a script: all three DC coefficients (component -1) or the AC coefficients 1 to
// 63 of one component, with the successive-approximation bits Ah, Al.
struct ScanStep {
  signed char component;
  unsigned char ah;
  unsigned char al;
};

constexpr ScanStep kScans9[] = {{-1, 0, 2}, {0, 0, 3}, {-1, 2, 1}, {0, 3, 2}, {-1, 1, 0},
                                {0, 2, 1},  {2, 0, 0}, {1, 0, 0},  {0, 1, 0}};
constexpr ScanStep kScans11[] = {{-1, 0, 3}, {0, 0, 4}, {-1, 3, 2}, {0, 4, 3},
                                 {-1, 2, 1}, {0, 3, 2}, {-1, 1, 0}, {0, 2, 1},
                                 {2, 0, 0},  {1, 0, 0}, {0, 1, 0}};
constexpr ScanStep kScans13[] = {{-1, 0, 4}, {0, 0, 5}, {-1, 4, 3}, {0, 5, 4}, {-1, 3, 2},
                                 {0, 4, 3},  {0, 3, 2}, {-1, 2, 1}, {0, 2, 1}, {-1, 1, 0},
                                 {2, 0, 0},  {1, 0, 0}, {0, 1, 0}};

// libjpeg's global state of a compression object that has not started (CSTATE_START).
constexpr int kCompressStartState = 100;

}  // namespace

void SetUpCompress(jpeg_compress_struct* cinfo, VirtByteDest* dst, int width, int height,
                   int comps) {
  jpeg_create_compress(cinfo);
  InstallVirtDest(cinfo, dst);
  if (comps != 1 && comps != 3) throw ErrorX("write jpeg: snap must have 1 or 3 comps");
  // A negative size becomes one beyond libjpeg's limit, which refuses it.
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = comps;
  cinfo->in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
}

void ReadJpeg(VirtByteSource* src, VirtPixelDest* dst, bool passErrors) {
  DecodeJob job{nullptr, src, dst, 0, 0, 0, 0, false};
  auto body = [&job](jpeg_decompress_struct* cinfo) {
    job.cinfo = cinfo;
    Decode(job);
  };
  try {
    RunOnNewObject<jpeg_decompress_struct>(body);
  } catch (ErrorX const&) {
    if (passErrors) throw;
    ZeroMissingRows(job);
  }
}

}  // namespace detail

namespace jpeg_custom {

void read_jpeg_snap(VirtByteSource* src, VirtPixelDest* dst) { detail::ReadJpeg(src, dst, false); }

bool write_jpeg_snap(VirtByteDest* dst, VirtPixelSource* src, int quality, bool progressive) {
  detail::EncodeJob job{nullptr, dst, src, quality, progressive, false};
  auto body = [&job](jpeg_compress_struct* cinfo) {
    job.cinfo = cinfo;
    detail::Encode(job);
  };
  try {
    detail::RunOnNewObject<jpeg_compress_struct>(body);
  } catch (ErrorX const&) {
    return false;
  }
  return job.result;
}

}  // namespace jpeg_custom

int SetCustomProgression(jpeg_compress_struct* cinfo, int selector) {
  if (cinfo->global_state != detail::kCompressStartState) {
    detail::RaiseJpegError(detail::Common(cinfo), JERR_BAD_STATE, cinfo->global_state);
  }
  if (cinfo->num_components != 3 || cinfo->jpeg_color_space != JCS_YCbCr) {
    jpeg_simple_progression(cinfo);
    return cinfo->num_scans;
  }
  detail::ScanStep const* steps = detail::kScans13;
  int count = 13;
  if (selector < 41) {
    steps = detail::kScans9;
    count = 9;
  } else if (selector < 71) {
    steps = detail::kScans11;
    count = 11;
  }
  constexpr int kRoom = 20;
  auto* scans = static_cast<jpeg_scan_info*>((*cinfo->mem->alloc_small)(
      detail::Common(cinfo), JPOOL_PERMANENT, kRoom * sizeof(jpeg_scan_info)));
  for (int i = 0; i < count; ++i) {
    jpeg_scan_info& scan = scans[i];
    if (steps[i].component < 0) {
      scan.comps_in_scan = 3;
      for (int k = 0; k < 3; ++k) scan.component_index[k] = k;
      scan.Ss = 0;
      scan.Se = 0;
    } else {
      scan.comps_in_scan = 1;
      scan.component_index[0] = steps[i].component;
      scan.Ss = 1;
      scan.Se = 63;
    }
    scan.Ah = steps[i].ah;
    scan.Al = steps[i].al;
  }
  cinfo->scan_info = scans;
  cinfo->num_scans = count;
  return count;
}

}  // namespace orv
