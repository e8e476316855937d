// Fuzz target "jpeg": jpeg_custom::read_jpeg_snap over any bytes, and write_jpeg_snap on what it
// decodes.
//
// Input: one control byte (0: the source delivers everything at once; n: n bytes per read), then
// the JPEG bytes. Inputs whose frame headers declare pictures above kMaxFuzzPixels are skipped
// (libjpeg sizes its buffers by the header).
//
// Properties: SetInfo comes at most once, with 3 components, and once it has come every row is
// handed out exactly once (decoded, or zero after an error); the source's piece size changes
// nothing; a decoded picture encodes again, baseline and progressive, and reads back with its
// size.
#include <orv/imaging/jpegglue.h>

#include "image_fuzz_support.h"

#include <algorithm>

namespace {

class PieceSource : public orv::VirtByteSource {
 public:
  PieceSource(orv::fuzz::ExactBuffer& bytes, int piece) : m_bytes(bytes), m_piece(piece) {}
  int Read(void* buf, int n) override {
    int k = std::min<int>({n, m_piece > 0 ? m_piece : n, int(m_bytes.size() - m_pos)});
    if (k <= 0) return 0;
    std::memcpy(buf, m_bytes.data() + m_pos, size_t(k));
    m_pos += size_t(k);
    return k;
  }

 private:
  orv::fuzz::ExactBuffer& m_bytes;
  int m_piece;
  size_t m_pos = 0;
};

void Decode(orv::fuzz::ExactBuffer& bytes, int piece, orv::fuzz::RecordingDest& dst) {
  PieceSource src(bytes, piece);
  orv::jpeg_custom::read_jpeg_snap(&src, &dst);
  FUZZ_CHECK(dst.infos <= 1);
  if (dst.infos == 1 && dst.width > 0) {
    FUZZ_CHECK(dst.comps == 3);
    FUZZ_CHECK_MSG(dst.EveryRowOnce(), "a row was not delivered exactly once");
  }
}

// The recorded picture as a Snap view (rows as delivered, bottom-up).
orv::Snap View(orv::fuzz::RecordingDest& d) {
  return orv::Snap(d.pixels.data(), d.width, d.height, d.width * d.comps, d.comps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ByteReader in(data, size);
  int const piece = in.Byte();
  std::vector<uint8_t> rest = in.Rest();
  if (orv::fuzz::LargestJpegFrame(rest.data(), rest.size()) > orv::fuzz::kMaxFuzzPixels) return 0;
  orv::fuzz::ExactBuffer bytes(rest);

  orv::fuzz::RecordingDest whole;
  Decode(bytes, 0, whole);
  if (piece > 0) {
    orv::fuzz::RecordingDest pieces;
    Decode(bytes, piece, pieces);
    FUZZ_CHECK(pieces.infos == whole.infos && pieces.pixels == whole.pixels);
  }
  if (whole.infos != 1 || whole.width == 0) return 0;

  orv::Snap picture = View(whole);
  for (bool progressive : {false, true}) {
    orv::GrowingMemoryByteDest out;
    orv::SnapPixelSource src(&picture);
    FUZZ_CHECK(orv::jpeg_custom::write_jpeg_snap(&out, &src, 75, progressive));
    orv::MemoryByteSource back(out.data, out.size);
    orv::fuzz::RecordingDest again;
    orv::jpeg_custom::read_jpeg_snap(&back, &again);
    FUZZ_CHECK(again.infos == 1 && again.width == whole.width && again.height == whole.height);
    FUZZ_CHECK(again.EveryRowOnce());
  }
  return 0;
}
