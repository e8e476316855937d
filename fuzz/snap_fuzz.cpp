// Fuzz target "snap": the stored-form reader of <orv/imaging/snap.h> (ReadSnap, Snap::Read) on
// untrusted streams.
//
// Input: a flags byte (bit 0: the stream hands out at most a few bytes per refill; bit 1: read
// with Snap::Read into an existing image instead of ReadSnap), then the stream's bytes.
//
// Properties: a header check written here independently predicts acceptance exactly (the limits,
// and a body of rowbytes * height bytes present in full). What is accepted writes back (WriteSnap)
// to exactly the bytes it was read from. A refusal gives null from ReadSnap, or ErrorX "bad snap
// data" from Snap::Read with the target image unchanged.
#include <orv/imaging/snap.h>

#include "fuzz_support.h"

#include <algorithm>
#include <istream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

using orv::fuzz::ByteReader;

// A stream buffer over the bytes that refills at most `chunk` bytes at a time.
class TrickleBuf : public std::streambuf {
 public:
  TrickleBuf(char const* data, size_t size, size_t chunk)
      : m_data(data), m_size(size), m_chunk(chunk) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_pos >= m_size) return traits_type::eof();
    size_t const n = std::min(m_chunk, m_size - m_pos);
    char* p = const_cast<char*>(m_data + m_pos);
    setg(p, p, p + n);
    m_pos += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  char const* m_data;
  size_t m_size;
  size_t m_chunk;
  size_t m_pos = 0;
};

int32_t LE32(std::vector<uint8_t> const& b, size_t at) {
  return static_cast<int32_t>(uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 |
                              uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24);
}

// The bytes an accepted stored form occupies, or -1 when it must be refused.
int64_t ExpectedLength(std::vector<uint8_t> const& b) {
  if (b.size() < 16) return -1;
  int64_t const w = LE32(b, 0), h = LE32(b, 4), c = LE32(b, 8);
  int64_t rb = LE32(b, 12);
  if (w < 0 || w > 100000 || h < 0 || h > 100000 || c < 1 || c > 4 || rb < c * w) return -1;
  if (rb == 0) rb = (w * c + 3) / 4 * 4;
  int64_t const body = rb * h;
  if (body > 2147483647) return -1;
  if (static_cast<int64_t>(b.size()) - 16 < body) return -1;
  return 16 + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t const flags = in.Byte();
  std::vector<uint8_t> const bytes = in.Rest();
  orv::fuzz::ExactBuffer buf(bytes);
  int64_t const expected = ExpectedLength(bytes);

  TrickleBuf trickle(buf.chars(), buf.size(), 1 + (flags >> 2) % 7);
  std::istringstream plain(std::string(buf.chars(), buf.size()));
  std::istream trickled(&trickle);
  std::istream& is = (flags & 1) ? trickled : static_cast<std::istream&>(plain);

  std::unique_ptr<orv::Snap> got;
  if (flags & 2) {
    orv::Snap target(2, 1, 0, 3);
    target.data[0] = 17;
    try {
      target.Read(is);
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const& e) {
      FUZZ_CHECK_MSG(expected < 0, "refused a valid stored form: " + orv::fuzz::Message(e));
      FUZZ_CHECK(orv::fuzz::Message(e) == "bad snap data");
      FUZZ_CHECK(target.width == 2 && target.height == 1 && target.comps == 3);
      FUZZ_CHECK(target.data[0] == 17);
      return 0;
    }
    got = std::make_unique<orv::Snap>();
    got->Swap(target);
  } else {
    got.reset(orv::ReadSnap(is));
    if (got == nullptr) {
      FUZZ_CHECK_MSG(expected < 0, "refused a valid stored form");
      return 0;
    }
  }
  FUZZ_CHECK_MSG(expected >= 0, "accepted a stored form the header check refuses");
  FUZZ_CHECK(got->owns && got->comps >= 1 && got->comps <= 4);
  FUZZ_CHECK(got->rowbytes >= got->comps * got->width);

  std::ostringstream os;
  orv::WriteSnap(os, got.get());
  std::string const written = os.str();
  FUZZ_CHECK(static_cast<int64_t>(written.size()) == expected);
  FUZZ_CHECK(std::memcmp(written.data(), buf.chars(), written.size()) == 0);
  return 0;
}
