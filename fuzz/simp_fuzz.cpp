// Fuzz target "simp": the simp reader (SimpConvert) on arbitrary text, and the writer on what it
// reads.
//
// Input: an options byte (bit 0: the writer's triangle strips; bit 1: read through a stream
// that hands out one character at a time and can neither seek nor take characters back), then
// the text.
//
// Properties: the reader refuses input only by returning false or with ErrorX; every object it
// returns is written (WriteSimpFile) and read back to exactly one object that is the same mesh
// (tests/support/mesh_compare.h: coordinates, faces by index, every property array, parts,
// materials, texture names, properties; with strips, the same surface as a set of triangles).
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

std::multiset<std::tuple<int, int, int>> Surface(DuTrans const& m) {
  std::multiset<std::tuple<int, int, int>> out;
  for (auto const& entry : orv::test::FaceTriples(m)) {
    orv::IVector const t = entry.second;
    if (t.a <= t.b && t.a <= t.c)
      out.insert({t.a, t.b, t.c});
    else if (t.b <= t.a && t.b <= t.c)
      out.insert({t.b, t.c, t.a});
    else
      out.insert({t.c, t.a, t.b});
  }
  return out;
}

void CheckRoundTrip(DuTrans* first, bool strips) {
  // A texture without a name gets a generated one when written; give it one of its own.
  for (orv::ObjPart& part : first->parts)
    if (part.texture != nullptr && part.texture->GetName().IsEmpty()) part.texture->SetName("t");
  orv::SimpWriteOpts opts;
  opts.writeStrips = strips;
  std::ostringstream out;
  orv::WriteSimpFile(out, first, opts);
  std::string const text = out.str();
  std::istringstream in(text);
  orv::DelPtrAry<DuTrans> again;
  bool const ok = orv::SimpConvert(in, again, nullptr);
  FUZZ_CHECK_MSG(ok && again.count == 1, text);
  DuTrans* second = again[0];
  if (text.find("triangle strips") != std::string::npos) {
    FUZZ_CHECK_MSG(Surface(*first) == Surface(*second), text);
    return;
  }
  std::string const d = orv::test::MeshDifference(*first, *second);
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
