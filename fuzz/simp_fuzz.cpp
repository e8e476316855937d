// Fuzz target "simp": the simp reader (SimpConvert) on arbitrary text, and the writer on what it
// reads.
//
// Input: an options byte (bit 0: the writer's triangle strips; bit 1: read through a stream
// that hands out one character at a time and can neither seek nor take characters back), then
// the text.
//
// Properties: the reader refuses input only by returning false or with ErrorX; every object it
// returns is written (WriteSimpFile) and read back to exactly one object with the same
// positions, surface, kind, parts and properties (tests/support/mesh_compare.h; reading
// compacts, so vertices and faces may be renumbered once), and that object makes the round
// trip exactly: coordinates, faces by index, every property array, parts, materials, texture
// names and properties (with strips, which renumber the faces, the same surface).
#include <orv/core/errorx.h>
#include <orv/meshproc/simpread.h>
#include <orv/meshproc/simpwrite.h>

#include "../tests/support/mesh_compare.h"
#include "fuzz_support.h"

#include <memory>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>

namespace {

using orv::DuTrans;

// A pipe: one character at a time, no seeking, no putting back.
class PipeBuf : public std::streambuf {
 public:
  PipeBuf(char const* p, size_t n) : m_p(p), m_n(n) {}

 protected:
  int_type underflow() override {
    if (m_pos >= m_n) return traits_type::eof();
    m_ch = m_p[m_pos++];
    setg(&m_ch, &m_ch, &m_ch + 1);
    return traits_type::to_int_type(m_ch);
  }
  int_type pbackfail(int_type) override { return traits_type::eof(); }

 private:
  char const* m_p;
  size_t m_n;
  size_t m_pos = 0;
  char m_ch = 0;
};

// Writes the mesh and reads it back: exactly one object.
std::unique_ptr<DuTrans> WriteAndRead(DuTrans* m, bool strips, std::string& text) {
  orv::SimpWriteOpts opts;
  opts.writeStrips = strips;
  std::ostringstream out;
  orv::WriteSimpFile(out, m, opts);
  text = out.str();
  std::istringstream in(text);
  orv::DelPtrAry<DuTrans> again;
  bool const ok = orv::SimpConvert(in, again, nullptr);
  FUZZ_CHECK_MSG(ok && again.count == 1, text);
  std::unique_ptr<DuTrans> back(again[0]);
  again.SetCount(0);
  return back;
}

void CheckRoundTrip(DuTrans* first, bool strips) {
  // A texture without a name gets a generated one when written; give it one of its own.
  for (orv::ObjPart& part : first->parts)
    if (part.texture != nullptr && part.texture->GetName().IsEmpty()) part.texture->SetName("t");
  // Reading compacts: the first round may renumber vertices and faces (it is the same mesh
  // then); from then on a round trip gives exactly the mesh it wrote.
  std::string text;
  std::unique_ptr<DuTrans> second = WriteAndRead(first, strips, text);
  std::string d = orv::test::GeometryDifference(*first, *second);
  FUZZ_CHECK_MSG(d.empty(), d + "\n" + text);
  std::unique_ptr<DuTrans> third = WriteAndRead(second.get(), strips, text);
  if (text.find("triangle strips") != std::string::npos)
    d = orv::test::GeometryDifference(*second, *third);
  else
    d = orv::test::MeshDifference(*second, *third);
  FUZZ_CHECK_MSG(d.empty(), d + "\n" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  orv::fuzz::ByteReader bytes(data, size);
  uint8_t const options = bytes.Byte();
  std::vector<uint8_t> const rest = bytes.Rest();
  orv::fuzz::ExactBuffer text(rest);
  orv::DelPtrAry<DuTrans> meshes;
  try {
    if (options & 2) {
      PipeBuf buf(text.chars(), text.size());
      std::istream in(&buf);
      (void)orv::SimpConvert(in, meshes, nullptr);
    } else {
      std::istringstream in(std::string(text.chars(), text.size()));
      (void)orv::SimpConvert(in, meshes, nullptr);
    }
  } catch (orv::ErrorX const& e) {
    if (orv::fuzz::Verbose()) std::fprintf(stderr, "refused: %s\n", e.message.GetChars());
  }
  for (DuTrans* m : meshes) CheckRoundTrip(m, (options & 1) != 0);
  return 0;
}
