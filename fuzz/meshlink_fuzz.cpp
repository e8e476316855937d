// Fuzz target "meshlink": the three builders of <orv/mesh/linkforms.h>, the conversions between
// the link forms and the repairs of <orv/mesh/repair.h>, on index triples from the input.
//
// Input: a vertex-count byte (the count is byte - 8, so a few inputs have a negative count), an
// options byte (bit 0: indices of two bytes instead of one; bits 4-7: the FixUMFTriang options),
// then the triples, each index a signed byte (or a signed 16-bit value), so that negative,
// out-of-range and repeated indices all occur.
//
// Properties: every builder takes exactly the triples with three different indices in range;
// the validator (CheckTriang with CheckThrow) accepts every result; an independent check agrees:
// in the manifold and non-manifold forms every link is mutual and consistent and no face holds a
// vertex twice; in the ring form no link is null and each ring link leads to a corner of the same
// vertex index; the split map names indices below each new record's own. The same holds after
// converting each result to the ring form and repairing the ring form back to the manifold form.
#include <orv/mesh/linkforms.h>
#include <orv/mesh/repair.h>
#include <orv/mesh/validate.h>

#include "fuzz_support.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using orv::DuEFace;
using orv::DuFace;
using orv::DuTriang;
using orv::fuzz::ByteReader;

void Validate(DuTriang* t, char const* what) {
  try {
    orv::CheckTriang(t, orv::CheckThrow | orv::CheckHistory, 1);
  } catch (orv::ErrorX const& e) {
    FUZZ_CHECK_MSG(false, std::string(what) + ": " + orv::fuzz::Message(e));
  }
}

void LinksSound(DuTriang const* t, bool ring, char const* what) {
  int faces = 0;
  for (DuFace const* f = t->faceList; f; f = f->next) {
    ++faces;
    FUZZ_CHECK_MSG(f->vert[0] != f->vert[1] && f->vert[1] != f->vert[2] && f->vert[0] != f->vert[2],
                   what);
    for (int k = 0; k < 3; ++k) {
      DuEFace const l = f->neigh[k];
      if (!l) {
        FUZZ_CHECK_MSG(!ring, std::string(what) + ": a null link in the ring form");
        continue;
      }
      DuFace const* G = l.Face();
      int const j = l.Tag();
      bool const mutual = G->neigh[j] == DuEFace(const_cast<DuFace*>(f), k);
      bool const consistent = f->vert[orv::next3(k)] == G->vert[orv::prev3(j)] &&
                              f->vert[orv::prev3(k)] == G->vert[orv::next3(j)];
      if (!ring) {
        FUZZ_CHECK_MSG(mutual && consistent, std::string(what) + ": a bad link");
      } else {
        FUZZ_CHECK_MSG(!mutual || consistent, std::string(what) + ": a bad mutual link");
        FUZZ_CHECK_MSG(f->vert[orv::prev3(k)]->index == G->vert[orv::next3(j)]->index,
                       std::string(what) + ": a ring link to another vertex");
      }
    }
  }
  FUZZ_CHECK_MSG(faces == t->nFaces, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  int const numVerts = static_cast<int>(in.Byte()) - 8;
  int const options = in.Byte();
  bool const wide = (options & 1) != 0;
  std::vector<orv::IVector> tris;
  while (in.Left() >= (wide ? 6u : 3u) && tris.size() < 4096) {
    int v[3];
    for (int& x : v) x = wide ? static_cast<int16_t>(in.U16()) : static_cast<int8_t>(in.Byte());
    tris.push_back(orv::IVector(v[0], v[1], v[2]));
  }
  orv::aryptr<orv::IVector> view(tris.data(), static_cast<int>(tris.size()));
  int taken = 0;
  for (orv::IVector const& t : tris)
    taken += t.a != t.b && t.b != t.c && t.a != t.c && t.a >= 0 && t.b >= 0 && t.c >= 0 &&
                     t.a < numVerts && t.b < numVerts && t.c < numVerts
                 ? 1
                 : 0;
  if (orv::fuzz::Verbose())
    std::fprintf(stderr, "%d vertices, %zu triples, %d taken\n", numVerts, tris.size(), taken);

  orv::TAry<int> split;
  std::unique_ptr<DuTriang> manifold(orv::ToTriang(view, numVerts, split, nullptr));
  FUZZ_CHECK(manifold->nFaces == taken && !manifold->umfMode);
  for (int i = 0; i < split.count; ++i) FUZZ_CHECK(split[i] < numVerts + i);
  LinksSound(manifold.get(), false, "manifold");
  Validate(manifold.get(), "manifold");

  std::unique_ptr<DuTriang> nonManifold(orv::ToNonManifoldTriang(view, nullptr, numVerts));
  FUZZ_CHECK(nonManifold->nFaces == taken && nonManifold->umfMode);
  LinksSound(nonManifold.get(), false, "non-manifold");
  Validate(nonManifold.get(), "non-manifold");

  orv::ToUMFTriang ringMaker(view, nullptr, numVerts);
  std::unique_ptr<DuTriang> ring(ringMaker.triang);
  FUZZ_CHECK(ring->nFaces == taken && ring->umfMode);
  LinksSound(ring.get(), true, "ring");
  Validate(ring.get(), "ring");

  // Conversions: each to the ring form; the ring form back to the manifold form; the manifold
  // form through the ring repair with the input's options.
  orv::ConvertNonManifoldToUMF(nonManifold.get());
  LinksSound(nonManifold.get(), true, "non-manifold to ring");
  Validate(nonManifold.get(), "non-manifold to ring");
  ring->umfMode = false;
  orv::FixTriang(ring.get(), ring->GetVIndSpan(), split, (options & 2) != 0);
  LinksSound(ring.get(), false, "ring to manifold");
  Validate(ring.get(), "ring to manifold");
  orv::FixUMFTriang(manifold.get(), options >> 4);
  LinksSound(manifold.get(), true, "manifold to ring");
  Validate(manifold.get(), "manifold to ring");
  return 0;
}
