// Makes data/bunny.simp from the npm package "bunny" (the Stanford bunny): reads the package's
// index.js, whose arrays "positions" ([[x,y,z],...]) and "cells" ([[a,b,c],...]) hold the
// mesh, and writes the mesh with the library's simp writer. Run once by hand:
//
//   npm install bunny && build/tools/bunny_to_simp node_modules/bunny/index.js data/bunny.simp
#include <orv/orv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The numbers of the array that follows "name=[" in text, up to its closing "]]".
std::vector<double> ArrayAfter(std::string const& text, std::string const& name) {
  std::vector<double> out;
  size_t p = text.find(name + "=[");
  if (p == std::string::npos) return out;
  p += name.size() + 2;
  size_t const end = text.find("]]", p);
  while (p < end) {
    while (p < end && !(text[p] == '-' || (text[p] >= '0' && text[p] <= '9'))) ++p;
    if (p >= end) break;
    char* stop = nullptr;
    out.push_back(std::strtod(text.c_str() + p, &stop));
    p = static_cast<size_t>(stop - text.c_str());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <bunny/index.js> <out.simp>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream buf;
  buf << in.rdbuf();
  std::string const text = buf.str();
  std::vector<double> const pos = ArrayAfter(text, "positions");
  std::vector<double> const cells = ArrayAfter(text, "cells");
  if (pos.empty() || pos.size() % 3 != 0 || cells.empty() || cells.size() % 3 != 0) {
    std::fprintf(stderr, "%s: no positions and cells arrays\n", argv[1]);
    return 1;
  }
  orv::DuTrans mesh;
  for (size_t i = 0; i < pos.size(); i += 3)
    mesh.coords.Add(orv::FVector(float(pos[i]), float(pos[i + 1]), float(pos[i + 2])));
  orv::TAry<orv::IVector> tris;
  for (size_t i = 0; i < cells.size(); i += 3)
    tris.Add(orv::IVector(int(cells[i]), int(cells[i + 1]), int(cells[i + 2])));
  mesh.AddFaces(tris);
  mesh.SetName("Stanford bunny");
  mesh.properties.Add("source", "npm package bunny 1.0.1");
  mesh.creaseAngle = 180;  // a smooth surface: one normal per vertex
  try {
    orv::WriteSimpFile(argv[2], &mesh, orv::SimpWriteOpts());
  } catch (orv::ErrorX const& e) {
    std::fprintf(stderr, "%s\n", e.message.GetChars());
    return 1;
  }
  std::printf("%s: %d vertices, %d faces\n", argv[2], mesh.coords.count, mesh.nFaces);
  return 0;
}
