// The Stanford bunny (the `bunny` npm package, converted into data/bunny.txt by our own code) as
// a mesh object in the ring form, for the main-road tests of the mesh subsystems.
//
//   std::unique_ptr<orv::DuTrans> m = orv::test::LoadBunny();   // null when the file is bad
//
// The test program defines ORV_TEST_SOURCE_DIR, the source tree that holds data/.
#ifndef ORV_TESTS_SUPPORT_BUNNY_H
#define ORV_TESTS_SUPPORT_BUNNY_H

#include <orv/mesh/dutrans.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// The file holds a comment line, the vertex and face counts, the points, then the triples.
inline std::unique_ptr<DuTrans> LoadBunny() {
  std::ifstream in(std::string(ORV_TEST_SOURCE_DIR) + "/data/bunny.txt");
  std::string comment;
  std::getline(in, comment);
  int nv = 0, nf = 0;
  in >> nv >> nf;
  auto m = std::make_unique<DuTrans>();
  for (int i = 0; i < nv; ++i) {
    FVector p;
    in >> p.x >> p.y >> p.z;
    m->coords.Add(p);
  }
  std::vector<IVector> tris(static_cast<size_t>(nf));
  for (IVector& t : tris) in >> t.a >> t.b >> t.c;
  if (!in) return nullptr;
  m->AddFaces(aryptr<IVector>(tris.data(), nf));
  return m;
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_BUNNY_H
