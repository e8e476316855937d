// Comparing two mesh objects property by property, for round trips through a file: the
// difference found first as text, empty when there is none. Free of GoogleTest, so that fuzz
// targets use it too.
//
//   std::string d = orv::test::MeshDifference(*written, *readBack);
//   EXPECT_EQ(d, "");
//
// Compared: the coordinates, the faces as vertex-index triples by face index (hidden and
// removed faces count as no face), the vertex indices in use, texture coordinates and their
// triples, part ids, smoothing ids, the crease angle (a NaN one counting as 0, as for the
// writer), colours, the line segments of a line-segment set, the kind bits, the properties (as
// a set of pairs), and every part's material fields and texture name. Floats compare by their
// bits, so NaN equals NaN and 0 differs from -0, except the crease angle, which compares by
// value. Normals and their triples are not compared: they are derived, and a writer recomputes
// them.
#ifndef ORV_TESTS_SUPPORT_MESH_COMPARE_H
#define ORV_TESTS_SUPPORT_MESH_COMPARE_H

#include <orv/core/strmap.h>
#include <orv/mesh/dutrans.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orv::test {

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool SameBits(FVector const& a, FVector const& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
inline bool SameBits(FPoint const& a, FPoint const& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y);
}
inline bool SameBits(FColor const& a, FColor const& b) {
  return SameBits(a.r, b.r) && SameBits(a.g, b.g) && SameBits(a.b, b.b) && SameBits(a.a, b.a);
}
inline bool SameBits(int a, int b) { return a == b; }
inline bool SameBits(unsigned a, unsigned b) { return a == b; }
inline bool SameBits(IVector const& a, IVector const& b) { return a == b; }

template <class T>
std::string ArrayDifference(char const* name, TAry<T> const& a, TAry<T> const& b) {
  std::ostringstream os;
  if (a.count != b.count) {
    os << name << ": " << a.count << " against " << b.count << " entries";
    return os.str();
  }
  for (int i = 0; i < a.count; ++i) {
    if (!SameBits(a[i], b[i])) {
      os << name << ": entry " << i << " differs";
      return os.str();
    }
  }
  return std::string();
}

// Face index -> vertex-index triple of the visible faces.
inline std::map<int, IVector> FaceTriples(DuTriang const& t) {
  std::map<int, IVector> out;
  for (DuFace const* f = t.faceList; f != nullptr; f = f->next) {
    if ((f->flags & (kDuHidden | kDuRemoved)) != 0) continue;
    out[f->index] = IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index);
  }
  return out;
}

inline std::multiset<int> VertexIndices(DuTriang const& t) {
  std::multiset<int> out;
  for (DuVert const* v = t.vertList; v != nullptr; v = v->next) out.insert(v->index);
  return out;
}

inline std::map<std::string, std::string> Properties(DuTrans const& m) {
  std::map<std::string, std::string> out;
  for (StrMap<cstring>::Iter it(m.properties); !it.AtEnd(); it.Next())
    out[std::string(it.GetKey().GetChars(), it.GetKey().GetLength())] =
        std::string(it.GetValue()->GetChars(), it.GetValue()->GetLength());
  return out;
}

inline std::string MaterialDifference(DuMat const& a, DuMat const& b) {
  if (static_cast<int>(a.mask) != static_cast<int>(b.mask)) return "mask";
  if ((a.mask & MatDiffuse) && !SameBits(a.diffuse, b.diffuse)) return "diffuse";
  if ((a.mask & MatAmbient) && !SameBits(a.ambient, b.ambient)) return "ambient";
  if ((a.mask & MatSpecular) && !SameBits(a.specular, b.specular)) return "specular";
  if ((a.mask & MatShininess) && a.shininess != b.shininess) return "shininess";
  return std::string();
}

inline std::string MeshDifference(DuTrans const& a, DuTrans const& b) {
  std::string d;
  if (!(d = ArrayDifference("coordinates", a.coords, b.coords)).empty()) return d;
  if (FaceTriples(a) != FaceTriples(b)) return "faces";
  if (VertexIndices(a) != VertexIndices(b)) return "vertex indices";
  if (!(d = ArrayDifference("texture coordinates", a.tcs, b.tcs)).empty()) return d;
  if (!(d = ArrayDifference("texture triples", a.tcIdx, b.tcIdx)).empty()) return d;
  if (!(d = ArrayDifference("part ids", a.partIds, b.partIds)).empty()) return d;
  if (!(d = ArrayDifference("smoothing ids", a.smoothIds, b.smoothIds)).empty()) return d;
  float const ca = std::isnan(a.creaseAngle) ? 0.0f : a.creaseAngle;
  float const cb = std::isnan(b.creaseAngle) ? 0.0f : b.creaseAngle;
  if (ca != cb) return "crease angle";
  if (!(d = ArrayDifference("vertex colours", a.vertColors, b.vertColors)).empty()) return d;
  if (!(d = ArrayDifference("face colours", a.faceColors, b.faceColors)).empty()) return d;
  if (a.IsLineSegs() && !(d = ArrayDifference("line segments", a.lineSegs, b.lineSegs)).empty())
    return d;
  if ((a.kindFlags & kDuTransKindBits) != (b.kindFlags & kDuTransKindBits)) return "kind";
  if (Properties(a) != Properties(b)) return "properties";
  if (a.parts.count != b.parts.count) return "part count";
  for (int i = 0; i < a.parts.count; ++i) {
    ObjPart const& p = a.parts[i];
    ObjPart const& q = b.parts[i];
    if (!(d = MaterialDifference(p.mat, q.mat)).empty())
      return "part " + std::to_string(i) + " material " + d;
    if ((p.texture == nullptr) != (q.texture == nullptr))
      return "part " + std::to_string(i) + " texture";
    if (p.texture != nullptr && !(p.texture->GetName() == q.texture->GetName()))
      return "part " + std::to_string(i) + " texture name";
  }
  return std::string();
}

// The surface as a set of triangles of positions, each triangle rotated to start at its
// smallest position (by x, then y, then z), so that renumbered vertices and faces compare alike.
inline std::multiset<std::vector<float>> SurfaceByPositions(DuTrans const& m) {
  std::multiset<std::vector<float>> out;
  for (auto const& entry : FaceTriples(m)) {
    IVector const t = entry.second;
    FVector p[3];
    for (int k = 0; k < 3; ++k) {
      int const i = t[k];
      p[k] = i >= 0 && i < m.coords.count ? m.coords[i] : FVector(NAN, NAN, NAN);
    }
    auto less = [](FVector const& a, FVector const& b) {
      return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    int first = 0;
    for (int k = 1; k < 3; ++k)
      if (less(p[k], p[first])) first = k;
    std::vector<float> key;
    for (int k = 0; k < 3; ++k) {
      FVector const& q = p[(first + k) % 3];
      key.insert(key.end(), {q.x, q.y, q.z});
    }
    out.insert(key);
  }
  return out;
}

// The same mesh up to the numbering of its vertices and faces: the same multiset of positions,
// the same surface as triangles of positions, and the same kind, parts and properties.
inline std::string GeometryDifference(DuTrans const& a, DuTrans const& b) {
  std::multiset<std::vector<float>> pa, pb;
  for (FVector const& p : a.coords) pa.insert({p.x, p.y, p.z});
  for (FVector const& p : b.coords) pb.insert({p.x, p.y, p.z});
  if (pa != pb) return "positions";
  if (SurfaceByPositions(a) != SurfaceByPositions(b)) return "surface";
  if ((a.kindFlags & kDuTransKindBits) != (b.kindFlags & kDuTransKindBits)) return "kind";
  if (Properties(a) != Properties(b)) return "properties";
  if (a.parts.count != b.parts.count) return "part count";
  return std::string();
}

}  // namespace orv::test

#endif  // ORV_TESTS_SUPPORT_MESH_COMPARE_H
