// Inputs and measurements of the simplification benchmark: indexed triangle meshes read from OFF
// files and from the `bunny` npm package's JavaScript module (our own small converters), a
// subdivided sphere with bumps, and the sampled distance from a simplified mesh to the original
// surface.
#ifndef ORV_BENCH_SIMPLIFY_SUPPORT_H
#define ORV_BENCH_SIMPLIFY_SUPPORT_H

#include "support/meshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

namespace orv::bench {

// CPU seconds of the calling thread: the machines that run the benchmarks are often shared, and
// a thread's CPU time is far steadier than the wall clock under load.
inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct IndexedMesh {
  std::string name;
  std::vector<float> pos;     // x, y, z per vertex
  std::vector<uint32_t> idx;  // three per triangle
  size_t NumVerts() const { return pos.size() / 3; }
  size_t NumTris() const { return idx.size() / 3; }
};

// Drops triangles that name a vertex twice or out of range.
inline void DropBadTriangles(IndexedMesh& m) {
  std::vector<uint32_t> keep;
  keep.reserve(m.idx.size());
  uint32_t const nv = static_cast<uint32_t>(m.NumVerts());
  for (size_t t = 0; t + 2 < m.idx.size(); t += 3) {
    uint32_t a = m.idx[t], b = m.idx[t + 1], c = m.idx[t + 2];
    if (a >= nv || b >= nv || c >= nv || a == b || b == c || a == c) continue;
    keep.insert(keep.end(), {a, b, c});
  }
  m.idx.swap(keep);
}

// An OFF file ("OFF", counts, vertices, then polygons fanned into triangles). False when the
// file cannot be read or is malformed.
inline bool ReadOff(std::string const& path, IndexedMesh& m) {
  std::ifstream in(path);
  if (!in) return false;
  std::string word;
  in >> word;
  if (word != "OFF") return false;
  long nv = 0, nf = 0, ne = 0;
  if (!(in >> nv >> nf >> ne) || nv <= 0 || nf <= 0 || nv > 50000000 || nf > 100000000)
    return false;
  m.pos.resize(static_cast<size_t>(nv) * 3);
  for (float& x : m.pos)
    if (!(in >> x)) return false;
  m.idx.clear();
  for (long f = 0; f < nf; ++f) {
    int k = 0;
    if (!(in >> k) || k < 3 || k > 1000) return false;
    std::vector<uint32_t> poly(static_cast<size_t>(k));
    for (uint32_t& i : poly)
      if (!(in >> i)) return false;
    for (int i = 2; i < k; ++i) m.idx.insert(m.idx.end(), {poly[0], poly[i - 1], poly[i]});
    in.ignore(1 << 20, '\n');
  }
  DropBadTriangles(m);
  return true;
}

// The `bunny` package's index.js: "exports.positions=[[x,y,z],...]" and "exports.cells=[[a,b,c],
// ...]". False when the file cannot be read or lacks either array.
inline bool ReadBunnyJs(std::string const& path, IndexedMesh& m) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string const text = ss.str();
  auto numbersAfter = [&text](char const* key, std::vector<double>& out) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    at = text.find('[', at);
    if (at == std::string::npos) return false;
    int depth = 0;
    char const* p = text.c_str() + at;
    while (*p) {
      if (*p == '[') {
        ++depth, ++p;
      } else if (*p == ']') {
        ++p;
        if (--depth == 0) break;
      } else if (*p == ',' || *p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') {
        ++p;
      } else {
        char* end = nullptr;
        double const v = std::strtod(p, &end);
        if (end == p) return false;
        out.push_back(v);
        p = end;
      }
    }
    return depth == 0;
  };
  std::vector<double> pos, cells;
  if (!numbersAfter("positions", pos) || !numbersAfter("cells", cells)) return false;
  if (pos.size() % 3 != 0 || cells.size() % 3 != 0 || pos.empty() || cells.empty()) return false;
  m.pos.assign(pos.begin(), pos.end());
  m.idx.clear();
  for (double c : cells) m.idx.push_back(static_cast<uint32_t>(c));
  DropBadTriangles(m);
  return true;
}

// The geodesic sphere of the test meshes (20 freq^2 triangles, points on the unit sphere) with
// smooth bumps of amplitude 0.05.
inline IndexedMesh BumpySphere(int freq) {
  orv::test::TestMesh const sphere = orv::test::Icosphere(freq);
  IndexedMesh m;
  m.name = "bumpy sphere";
  for (orv::FVector const& p : sphere.points) {
    double const x = p.x, y = p.y, z = p.z;
    double const r = 1 + 0.05 * std::sin(9 * x) * std::sin(7 * y + 1) * std::sin(8 * z + 2);
    m.pos.insert(m.pos.end(),
                 {static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)});
  }
  for (orv::IVector const& t : sphere.tris)
    m.idx.insert(m.idx.end(), {static_cast<uint32_t>(t.a), static_cast<uint32_t>(t.b),
                               static_cast<uint32_t>(t.c)});
  return m;
}

// ---- The distance from points to a triangle surface.

struct P3 {
  double x, y, z;
};
inline P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Squared distance from p to the triangle abc (closest point by Voronoi regions).
inline double PointTriangleDist2(P3 p, P3 a, P3 b, P3 c) {
  P3 const ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  double const d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  auto d2of = [&p](P3 q) {
    P3 const d = Sub(p, q);
    return Dot(d, d);
  };
  if (d1 <= 0 && d2 <= 0) return d2of(a);
  P3 const bp = Sub(p, b);
  double const d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return d2of(b);
  double const vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    double const v = d1 / (d1 - d3);
    return d2of({a.x + v * ab.x, a.y + v * ab.y, a.z + v * ab.z});
  }
  P3 const cp = Sub(p, c);
  double const d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return d2of(c);
  double const vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    double const w = d2 / (d2 - d6);
    return d2of({a.x + w * ac.x, a.y + w * ac.y, a.z + w * ac.z});
  }
  double const va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    double const w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return d2of({b.x + w * (c.x - b.x), b.y + w * (c.y - b.y), b.z + w * (c.z - b.z)});
  }
  double const denom = 1 / (va + vb + vc);
  double const v = vb * denom, w = vc * denom;
  return d2of({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

// A uniform grid over the triangles of a mesh for nearest-surface queries.
class SurfaceGrid {
 public:
  explicit SurfaceGrid(IndexedMesh const& m) : m_mesh(m) {
    lo = {1e300, 1e300, 1e300};
    P3 hi{-1e300, -1e300, -1e300};
    for (size_t i = 0; i < m.NumVerts(); ++i) {
      P3 const p = Vert(static_cast<uint32_t>(i));
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    P3 const ext = Sub(hi, lo);
    diagonal = std::sqrt(Dot(ext, ext));
    double const volume = std::max(ext.x, 1e-9) * std::max(ext.y, 1e-9) * std::max(ext.z, 1e-9);
    cell = std::cbrt(volume / std::max<double>(1, m.NumTris()));
    cell = std::max(cell, diagonal * 1e-4);
    for (int k = 0; k < 3; ++k) {
      double const e = k == 0 ? ext.x : k == 1 ? ext.y : ext.z;
      dims[k] = std::max(1, std::min(1024, static_cast<int>(e / cell) + 1));
    }
    std::vector<uint32_t> counts(static_cast<size_t>(dims[0]) * dims[1] * dims[2] + 1, 0);
    auto forCells = [&](uint32_t t, auto fn) {
      int a[3], b[3];
      Bounds(t, a, b);
      for (int z = a[2]; z <= b[2]; ++z)
        for (int y = a[1]; y <= b[1]; ++y)
          for (int x = a[0]; x <= b[0]; ++x) fn(CellIndex(x, y, z));
    };
    uint32_t const nt = static_cast<uint32_t>(m.NumTris());
    for (uint32_t t = 0; t < nt; ++t) forCells(t, [&](size_t c) { ++counts[c + 1]; });
    for (size_t i = 1; i < counts.size(); ++i) counts[i] += counts[i - 1];
    m_start = counts;
    m_tris.resize(counts.back());
    for (uint32_t t = 0; t < nt; ++t) forCells(t, [&](size_t c) { m_tris[counts[c]++] = t; });
  }

  // The distance from p to the nearest triangle.
  double Distance(P3 p) const {
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = Clamp(static_cast<int>(Coord(p, k) / cell), k);
    double best = 1e300;
    for (int r = 0;; ++r) {
      // Every triangle within r cells has been seen; stop once the best is within the shell.
      for (int z = c[2] - r; z <= c[2] + r; ++z)
        for (int y = c[1] - r; y <= c[1] + r; ++y)
          for (int x = c[0] - r; x <= c[0] + r; ++x) {
            if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r)
              continue;
            if (x < 0 || y < 0 || z < 0 || x >= dims[0] || y >= dims[1] || z >= dims[2]) continue;
            size_t const ci = CellIndex(x, y, z);
            for (uint32_t i = m_start[ci]; i < m_start[ci + 1]; ++i) {
              uint32_t const t = m_tris[i];
              double const d =
                  PointTriangleDist2(p, Vert(m_mesh.idx[3 * t]), Vert(m_mesh.idx[3 * t + 1]),
                                     Vert(m_mesh.idx[3 * t + 2]));
              best = std::min(best, d);
            }
          }
      double const reach = r * cell;
      if (best <= reach * reach) return std::sqrt(best);
      if (r > std::max({dims[0], dims[1], dims[2]})) return std::sqrt(best);
    }
  }

  P3 lo;
  double diagonal = 0;
  double cell = 1;
  int dims[3] = {1, 1, 1};

 private:
  P3 Vert(uint32_t i) const {
    return {m_mesh.pos[3 * i], m_mesh.pos[3 * i + 1], m_mesh.pos[3 * i + 2]};
  }
  double Coord(P3 p, int k) const { return k == 0 ? p.x - lo.x : k == 1 ? p.y - lo.y : p.z - lo.z; }
  int Clamp(int v, int k) const { return std::max(0, std::min(dims[k] - 1, v)); }
  size_t CellIndex(int x, int y, int z) const {
    return (static_cast<size_t>(z) * dims[1] + y) * dims[0] + x;
  }
  void Bounds(uint32_t t, int* a, int* b) const {
    for (int k = 0; k < 3; ++k) {
      double mn = 1e300, mx = -1e300;
      for (int j = 0; j < 3; ++j) {
        double const v = Coord(Vert(m_mesh.idx[3 * t + j]), k);
        mn = std::min(mn, v), mx = std::max(mx, v);
      }
      a[k] = Clamp(static_cast<int>(mn / cell), k);
      b[k] = Clamp(static_cast<int>(mx / cell), k);
    }
  }

  IndexedMesh const& m_mesh;
  std::vector<uint32_t> m_start;
  std::vector<uint32_t> m_tris;
};

struct SurfaceError {
  double mean = 0;  // as fractions of the original's bounding-box diagonal
  double max = 0;
};

// Samples the result's triangles (about `samples` points spread by area, each triangle's
// corners, edge midpoints and centre included) and measures their distance to the original.
inline SurfaceError MeasureError(SurfaceGrid const& original, std::vector<float> const& pos,
                                 std::vector<uint32_t> const& idx, int samples = 300000) {
  SurfaceError e;
  size_t const nt = idx.size() / 3;
  if (nt == 0) return e;
  auto vert = [&pos](uint32_t i) { return P3{pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]}; };
  double total = 0;
  std::vector<double> area(nt);
  for (size_t t = 0; t < nt; ++t) {
    P3 const a = vert(idx[3 * t]), b = vert(idx[3 * t + 1]), c = vert(idx[3 * t + 2]);
    P3 const u = Sub(b, a), v = Sub(c, a);
    P3 const n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    area[t] = std::sqrt(Dot(n, n)) / 2;
    total += area[t];
  }
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uni(0, 1);
  double sum = 0;
  long count = 0;
  auto sample = [&](P3 p) {
    double const d = original.Distance(p);
    sum += d;
    ++count;
    e.max = std::max(e.max, d);
  };
  for (size_t t = 0; t < nt; ++t) {
    P3 const a = vert(idx[3 * t]), b = vert(idx[3 * t + 1]), c = vert(idx[3 * t + 2]);
    auto at = [&](double u, double v) {
      return P3{a.x + u * (b.x - a.x) + v * (c.x - a.x), a.y + u * (b.y - a.y) + v * (c.y - a.y),
                a.z + u * (b.z - a.z) + v * (c.z - a.z)};
    };
    sample(at(1.0 / 3, 1.0 / 3));
    sample(at(0.5, 0));
    sample(at(0, 0.5));
    sample(at(0.5, 0.5));
    int const k = total > 0 ? static_cast<int>(samples * area[t] / total) : 0;
    for (int i = 0; i < k; ++i) {
      double u = uni(rng), v = uni(rng);
      if (u + v > 1) u = 1 - u, v = 1 - v;
      sample(at(u, v));
    }
  }
  e.mean = sum / static_cast<double>(count) / original.diagonal;
  e.max /= original.diagonal;
  return e;
}

}  // namespace orv::bench

#endif  // ORV_BENCH_SIMPLIFY_SUPPORT_H
