// Fuzz target "jpegreadermt": the progressive threaded JPEG reader (JpegReaderMT) fed any bytes,
// whole and in pieces.
//
// Input: one control byte (0: pieces of 1 byte; n: pieces of n bytes), then the JPEG bytes.
// Inputs whose frame headers declare pictures above kMaxPixels are skipped (libjpeg keeps the
// whole coefficient buffer of a buffered-image decode).
//
// Properties: FeedBytes throws nothing but ErrorX, and after an error the reader stays broken (a
// later FeedBytes returns at once, the images published before stay). Fed whole or in pieces, the
// reader ends in the same state: the same error or none (bytes of an arithmetic-coded file fed in
// pieces excepted: see below). Every image it publishes has the frame's
// size and component count. When libjpeg itself decodes the bytes in one pass without an error
// or a warning, both feedings end with exactly libjpeg's picture.
#include <orv/core/bitstream.h>
#include <orv/core/errorx.h>
#include <orv/imaging/jpegreadermt.h>
#include <orv/imaging/snap.h>

#include "image_fuzz_support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// After <cstdio>, which it needs.
#include <jpeglib.h>

namespace {

using orv::Snap;
using SnapPtr = std::unique_ptr<Snap>;

constexpr int64_t kMaxPixels = int64_t{1} << 16;

// libjpeg's own one-pass decode of the bytes, bottom-up, in the file's component count; null
// unless it ran without an error or a warning.
struct QuietErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void QuietExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<QuietErrors*>(cinfo->err)->jump, 1);
}
void QuietMessage(j_common_ptr) {}

// The decoding itself, in a function of its own that keeps no object with a destructor alive
// across the long jump.
bool ReferenceDecode(std::vector<uint8_t> const& bytes, Snap* out, int& width, int& height,
                     int& comps, bool sizeOnly) {
  jpeg_decompress_struct cinfo;
  QuietErrors err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &QuietExit;
  err.pub.output_message = &QuietMessage;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  comps = cinfo.output_components;
  if (sizeOnly) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        out->data + static_cast<ptrdiff_t>(height - 1 - int(cinfo.output_scanline)) * out->rowbytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  bool const clean = err.pub.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return clean;
}

SnapPtr Reference(std::vector<uint8_t> const& bytes) {
  int width = 0, height = 0, comps = 0;
  if (!ReferenceDecode(bytes, nullptr, width, height, comps, true)) return nullptr;
  if (comps != 1 && comps != 3) return nullptr;
  auto s = std::make_unique<Snap>(width, height, 0, comps);
  if (!ReferenceDecode(bytes, s.get(), width, height, comps, false)) return nullptr;
  return s;
}

// How one feeding ended.
struct Outcome {
  bool threw = false;
  std::string error;
  SnapPtr last;  // the newest image at the end, taken over from the reader
};

// Appends bytes as a host does: the consumed bytes are dropped first.
void Append(orv::BitStream& bs, uint8_t const* data, int n) {
  bs.DiscardReadBytes(bs.bits.pos / 8);
  bs.SetMinBufferSize(bs.bits.size / 8 + n + 1);
  bs.SupplyBytes(data, n);
}

void CheckImage(Snap const* s, int width, int height) {
  if (s == nullptr) return;
  FUZZ_CHECK(s->owns && s->data != nullptr);
  FUZZ_CHECK(s->comps == 1 || s->comps == 3);
  FUZZ_CHECK(s->rowbytes == orv::SnapDefaultRowBytes(s->width, s->comps));
  if (width > 0) FUZZ_CHECK(s->width == width && s->height == height);
}

// Feeds the bytes in pieces (piece 0: all at once); with display set, the display takes every
// new image after each FeedBytes, as a prompt one would.
Outcome Feed(std::vector<uint8_t> const& bytes, size_t piece, bool display, int width, int height) {
  Outcome out;
  orv::JpegReaderMT reader;
  orv::BitStream bs;
  reader.BeginFeeding(bs);
  bool published = false;
  size_t const step = piece > 0 ? piece : std::max<size_t>(bytes.size(), 1);
  for (size_t at = 0; at < bytes.size(); at += step) {
    int const n = static_cast<int>(std::min(step, bytes.size() - at));
    Append(bs, bytes.data() + at, n);
    try {
      reader.FeedBytes(bs);
    } catch (orv::ErrorX const& e) {
      FUZZ_CHECK_MSG(!out.threw, "FeedBytes threw again after an error");
      out.threw = true;
      out.error = orv::fuzz::Text(e);
    }
    if (reader.HaveNewSnap()) published = true;
    if (display && reader.HaveNewSnap()) CheckImage(reader.LockSnap(), width, height);
  }
  out.last.reset(reader.DetachSnap());
  CheckImage(out.last.get(), width, height);
  // What was published stays available, an error or not.
  if (published) FUZZ_CHECK(out.last != nullptr);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ByteReader in(data, size);
  size_t const piece = std::max<size_t>(in.Byte(), 1);
  std::vector<uint8_t> const bytes = in.Rest();
  if (bytes.empty() || orv::fuzz::LargestJpegFrame(bytes.data(), bytes.size()) > kMaxPixels)
    return 0;

  SnapPtr const reference = Reference(bytes);
  int const width = reference ? reference->width : 0;
  int const height = reference ? reference->height : 0;

  Outcome whole = Feed(bytes, 0, false, width, height);
  Outcome pieces = Feed(bytes, piece, true, width, height);
  // libjpeg's arithmetic decoder cannot suspend: bytes that end inside an arithmetic-coded scan
  // end the feeding with this error, wherever the pieces happen to end.
  bool const suspended = pieces.error == "JPEG: Suspension not allowed here";
  if (!suspended) {
    FUZZ_CHECK_MSG(whole.threw == pieces.threw && whole.error == pieces.error,
                   "whole: '" + whole.error + "', in pieces: '" + pieces.error + "'");
  }
  if (reference == nullptr) return 0;
  FUZZ_CHECK_MSG(!whole.threw, whole.error);
  FUZZ_CHECK(whole.last != nullptr && orv::fuzz::SamePixels(*whole.last, *reference));
  if (!suspended)
    FUZZ_CHECK(pieces.last != nullptr && orv::fuzz::SamePixels(*pieces.last, *reference));
  return 0;
}
